/*
 * Lets controller tests drive a ManagerView and read back what was done to it. Two macros generate
 * the property getters and setters; a setter compares, stores and then appends text built by
 * fake_text to a shared ManagerViewRecord. Showing, hiding and theming go to a separate list in
 * that record, and row models are only counted. A test passes in its own record or fetches it with
 * record() while the view exists, and sets show_error or hide_error before the call that should
 * fail.
 */
#pragma once
// A manager window without a window: every property is a plain value with the window's default,
// every real change is recorded as "name=value" in the order it happened, and the operations
// (show, hide, theme) are recorded too. The record outlives the view, so a test can still read it
// after the controller dropped its window.

#include "manager/manager_view.h"

#include <QWindow>

#include <memory>
#include <string>
#include <vector>

namespace murvale::app::testing {

// Writes and operations are separate lists, so the record does not tell how a write and an
// operation were ordered against each other.
struct ManagerViewRecord {
    std::vector<std::string> writes;  // "name=value" per real change
    std::vector<std::string> operations;  // "show", "hide", "theme:dark" / "theme:light"
    bool alive = true;
    int rows_models = 0;  // set_rows calls

    // Returns the values written to one property, oldest first. The "=" is part of the prefix, so
    // "draft_args" does not match "draft_args[0]=x"; ask for "draft_args[0]" to get the row
    // writes. A value may contain "=" itself, because only the prefix is cut off.
    std::vector<std::string> writes_of(const std::string& name) const {
        std::vector<std::string> out;
        for (const auto& w : writes)
            if (w.rfind(name + "=", 0) == 0) out.push_back(w.substr(name.size() + 1));
        return out;
    }
    // Leaves alive and rows_models as they are, so model counts run on across a clear.
    void clear() { writes.clear(); operations.clear(); }
};

inline std::string fake_text(const QString& v) { return v.toStdString(); }
inline std::string fake_text(bool v) { return v ? "true" : "false"; }
inline std::string fake_text(int v) { return std::to_string(v); }
// std::to_string prints six decimals, so a scroll of 1.5 is recorded as "1.500000".
inline std::string fake_text(double v) { return std::to_string(v); }
// Two items become "[a|b]" and an empty list "[]".
inline std::string fake_text(const QStringList& v) {
    std::string out = "[";
    for (qsizetype i = 0; i < v.size(); ++i) out += (i ? "|" : "") + v[i].toStdString();
    return out + "]";
}
inline std::string fake_text(const QList<int>& v) {
    std::string out = "[";
    for (qsizetype i = 0; i < v.size(); ++i) out += (i ? "," : "") + std::to_string(v[i]);
    return out + "]";
}

class FakeManagerView final : public ManagerView {
public:
    // The default argument is evaluated on each call, so every view built without a record gets
    // its own. A QWindow needs a running QGuiApplication, so it is created only on request.
    explicit FakeManagerView(std::shared_ptr<ManagerViewRecord> record = std::make_shared<ManagerViewRecord>(),
                             bool with_window = false)
        : record_(std::move(record)) {
        if (with_window) window_ = std::make_unique<QWindow>();
    }
    // The record may be shared with the test, which can then see that the controller destroyed its
    // view.
    ~FakeManagerView() override { record_->alive = false; }

    std::shared_ptr<ManagerViewRecord> record() const { return record_; }

    // Recorded before the error check, so a failed show still appears in operations while shown
    // keeps its value.
    Status show_window() override {
        record_->operations.push_back("show");
        if (show_error) return make_error(*show_error);
        shown = true;
        return ok_status();
    }
    // Unlike a failed show, a failed hide has already changed shown to false.
    Status hide_window() override {
        record_->operations.push_back("hide");
        shown = false;
        if (hide_error) return make_error(*hide_error);
        return ok_status();
    }
    QWindow* toolkit_window() const override { return window_.get(); }
    // Records each call, even when the theme stays the same.
    void set_theme_dark(bool dark) override { record_->operations.push_back(dark ? "theme:dark" : "theme:light"); }

    IconRows* rows() const override { return rows_.get(); }
    // The previous model is destroyed here, so pointers obtained from rows() before this call are
    // no longer valid.
    void set_rows(std::unique_ptr<IconRows> rows) override {
        ++record_->rows_models;
        rows_ = std::move(rows);
    }
    // A row outside the list is ignored without a trace. There is no comparison with the old text,
    // so setting the same text again is recorded, unlike with the whole-list setter.
    void set_draft_arg_row(int row, const QString& text) override {
        if (row < 0 || row >= draft_args_.size()) return;
        draft_args_[row] = text;
        record_->writes.push_back("draft_args[" + std::to_string(row) + "]=" + text.toStdString());
    }
    void set_draft_extra_alias_row(int row, const QString& text) override {
        if (row < 0 || row >= draft_extra_aliases_.size()) return;
        draft_extra_aliases_[row] = text;
        record_->writes.push_back("draft_extra_aliases[" + std::to_string(row) + "]=" + text.toStdString());
    }

// For class types, whose setter takes a const reference. Setting the current value returns early
// and records nothing. Each expansion ends under private:, so the next one has to open with
// public: again. A type with a comma in its template arguments would be split into two macro
// arguments.
#define FAKE_PROPERTY(Type, name, initial)                                        \
public:                                                                           \
    Type name() const override { return name##_; }                                \
    void set_##name(const Type& value) override {                                 \
        if (name##_ == value) return;                                             \
        name##_ = value;                                                          \
        record_->writes.push_back(std::string(#name) + "=" + fake_text(name##_)); \
    }                                                                             \
                                                                                  \
private:                                                                          \
    Type name##_ = initial;

// The same for plain values, passed by value. The override keyword makes the compiler reject a
// property declared with the macro whose parameter form does not match ManagerView.
#define FAKE_VALUE(Type, name, initial)                                           \
public:                                                                           \
    Type name() const override { return name##_; }                                \
    void set_##name(Type value) override {                                        \
        if (name##_ == value) return;                                             \
        name##_ = value;                                                          \
        record_->writes.push_back(std::string(#name) + "=" + fake_text(name##_)); \
    }                                                                             \
                                                                                  \
private:                                                                          \
    Type name##_ = initial;

    // The starting values matter to the record: on a new view set_current_row(-1) or
    // set_draft_enabled(true) leaves no entry, because the value is already there.
    FAKE_PROPERTY(QString, draft_alias, {})
    FAKE_PROPERTY(QString, draft_title, {})
    FAKE_PROPERTY(QString, draft_category, {})
    FAKE_PROPERTY(QString, draft_target, {})
    FAKE_PROPERTY(QString, draft_workdir, {})
    FAKE_VALUE(int, draft_kind, 0)
    FAKE_VALUE(bool, draft_enabled, true)
    FAKE_PROPERTY(QStringList, draft_args, {})
    FAKE_PROPERTY(QStringList, draft_extra_aliases, {})
    FAKE_PROPERTY(QString, draft_env, {})
    FAKE_PROPERTY(QString, alias_suggestion, {})
    FAKE_VALUE(bool, dirty, false)
    FAKE_VALUE(bool, draft_is_saved, false)
    FAKE_VALUE(bool, advanced_expanded, false)
    FAKE_VALUE(bool, extra_aliases_expanded, false)
    FAKE_PROPERTY(QString, editor_title, QStringLiteral("新建命令"))
    FAKE_VALUE(double, editor_scroll, 0)
    FAKE_VALUE(int, current_row, -1)
    FAKE_PROPERTY(QString, search_text, {})
    FAKE_VALUE(int, status_filter, 0)
    FAKE_PROPERTY(QStringList, category_options, {})
    FAKE_PROPERTY(QList<int>, category_counts, {})
    FAKE_VALUE(int, category_filter_index, 0)
    FAKE_VALUE(int, total_count, 0)
    FAKE_VALUE(int, enabled_count, 0)
    FAKE_VALUE(int, disabled_count, 0)
    FAKE_VALUE(bool, batch_mode, false)
    FAKE_VALUE(int, selected_count, 0)
    FAKE_PROPERTY(QString, bulk_category, {})
    FAKE_VALUE(bool, busy, false)
    FAKE_PROPERTY(QString, status_text, QStringLiteral("选择一条命令编辑，或新建命令。"))
    FAKE_VALUE(int, notice_kind, 1)
    FAKE_PROPERTY(QString, notice_title, {})
    FAKE_PROPERTY(QString, notice_message, {})
    FAKE_PROPERTY(QString, notice_action_text, {})
    FAKE_VALUE(bool, notice_opens_review, false)
    FAKE_VALUE(int, notice_serial, 0)
    FAKE_VALUE(bool, toast_visible, false)
    FAKE_PROPERTY(QString, toast_text, {})
    FAKE_VALUE(bool, show_elevated_warning, false)
    FAKE_VALUE(bool, confirm_visible, false)
    FAKE_VALUE(int, confirm_kind, 3)
    FAKE_PROPERTY(QString, confirm_title, {})
    FAKE_PROPERTY(QString, confirm_message, {})
    FAKE_PROPERTY(QString, confirm_accept_text, {})
    FAKE_PROPERTY(QString, confirm_discard_text, {})
    FAKE_PROPERTY(QString, confirm_cancel_text, QStringLiteral("返回编辑"))
    FAKE_VALUE(bool, account_available, true)
    FAKE_VALUE(bool, signed_in, false)
    FAKE_PROPERTY(QString, account_email, {})
    FAKE_PROPERTY(QString, account_initial, {})
    FAKE_PROPERTY(QString, device_name, {})
    FAKE_PROPERTY(QString, sync_status_text, {})
    FAKE_VALUE(int, sync_state, 0)
    FAKE_VALUE(bool, drop_hover, false)
    FAKE_VALUE(int, drop_count, 0)
    FAKE_VALUE(int, theme_tick, 0)

#undef FAKE_PROPERTY
#undef FAKE_VALUE

public:
    bool shown = false;
    // Stays in force for every later call until the test resets it.
    std::optional<std::string> show_error;
    std::optional<std::string> hide_error;

private:
    // Shared ownership is what lets the record outlive the view.
    std::shared_ptr<ManagerViewRecord> record_;
    std::unique_ptr<QWindow> window_;
    std::unique_ptr<IconRows> rows_;
};

}  // namespace murvale::app::testing
