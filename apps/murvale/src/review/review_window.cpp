/*
 * Builds the review window from its QML and carries values between it and the session. A build
 * creates the QML root, hands it to the adapter, links the signals and only then adds the repaint
 * hook, tree dump and close guard; once the adapter holds the root, an error destroys both. After
 * that, setters go through one compare-then-write helper, getters read the QML root directly, and
 * rows go to the model the root received at construction. The root can vanish before the adapter,
 * so the property helpers check for it first.
 */
#include "review/review_window.h"

#include "review/review_window_factory.h"
#include "services/close_guards.h"
#include "ui/item_tree.h"
#include "ui/repaint_hook.h"
#include "ui/window_root.h"
#include "ui/window_theme.h"

#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickWindow>

#include <algorithm>
#include <climits>

namespace murvale::app {

namespace {

constexpr const char* kWindowUrl = "qrc:/qt/qml/Murvale/ReviewWindow.qml";
constexpr const char* kFailure = "无法创建导入检查窗口：";

}  // namespace

// `root` must not be null, since the body uses it at once. QML receives a pointer to a member of
// the adapter, which the destructor has to take back.
ReviewWindow::ReviewWindow(QQuickWindow* root) : root_(root) {
    root_->setProperty("rows", QVariant::fromValue(static_cast<QObject*>(&rows_)));
}

ReviewWindow::~ReviewWindow() {
    if (root_) {
        // Disconnect first, so that nothing the root emits while its rows are cleared or it is
        // deleted reaches an adapter that is already being torn down.
        root_->disconnect(this);
        // The list must let go of the model before the model goes.
        root_->setProperty("rows", QVariant::fromValue(static_cast<QObject*>(nullptr)));
        // The adapter owns the window. Deleting it in the body puts its end before that of
        // `rows_`, which is destroyed only after the body returns.
        delete root_.data();
    }
}

Status ReviewWindow::connect_signals() {
    // Signals and slots are paired by text signature, which the compiler does not check. Renaming
    // a slot or changing its parameters means editing this table too.
    static const SignalLink links[] = {
        {SIGNAL(searchChanged(QString)), SLOT(window_search_changed(QString))},
        {SIGNAL(filterChanged(int)), SLOT(window_filter_changed(int))},
        {SIGNAL(modeChanged(int)), SLOT(window_mode_changed(int))},
        {SIGNAL(chooseFile()), SLOT(window_choose_file())},
        {SIGNAL(checkAllChanged(bool)), SLOT(window_check_all_changed(bool))},
        {SIGNAL(rowChecked(int,bool)), SLOT(window_row_checked(int,bool))},
        {SIGNAL(rowSelected(int)), SLOT(window_row_selected(int))},
        {SIGNAL(rowChoiceChanged(int,int)), SLOT(window_row_choice_changed(int,int))},
        {SIGNAL(bulkChoice(int)), SLOT(window_bulk_choice(int))},
        {SIGNAL(removeChecked()), SLOT(window_remove_checked())},
        {SIGNAL(resetDetail()), SLOT(window_reset_detail())},
        {SIGNAL(detailEdited()), SLOT(window_detail_edited())},
        {SIGNAL(bannerAction()), SLOT(window_banner_action())},
        {SIGNAL(commitClicked()), SLOT(window_commit_clicked())},
        {SIGNAL(confirmCommit()), SLOT(window_confirm_commit())},
        {SIGNAL(cancelClicked()), SLOT(window_cancel_clicked())},
    };
    return connect_signal_links(root_.data(), this, links, kFailure);
}

QQuickWindow* ReviewWindow::quick_window() const { return root_.data(); }
QWindow* ReviewWindow::toolkit_window() const { return root_.data(); }

Status ReviewWindow::show_window() {
    QQuickWindow* w = quick_window();
    if (!w) return make_error("无法显示导入检查窗口：窗口已不存在");
    // A window has no platform handle until it is created. Creating it explicitly before show()
    // lets a platform that provides none be reported as an error.
    if (!w->handle()) {
        w->create();
        if (!w->handle()) return make_error("无法显示导入检查窗口：界面平台没有提供窗口");
    }
    w->show();
    return ok_status();
}

Status ReviewWindow::hide_window() { return hide_toolkit_window(quick_window(), "无法隐藏导入检查窗口：窗口已不存在"); }

void ReviewWindow::set_theme_dark(bool dark) { set_review_window_theme(root_.data(), dark); }

// With the window gone this yields an invalid QVariant, which the getters convert to an empty
// string, 0 or false.
QVariant ReviewWindow::read(const char* name) const { return root_ ? root_->property(name) : QVariant(); }

template <class T>
void ReviewWindow::write_if_changed(const char* name, const T& value) {
    if (!root_) return;
    const QVariant next = QVariant::fromValue(value);
    // The comparison is with the live property, not with the last value written from here. If the
    // session wrote 2 and the window has since moved to 3, writing 2 again goes through; writing 3
    // would do nothing.
    if (root_->property(name) == next) return;
    root_->setProperty(name, next);
}

// One getter and one setter per property; the QML names are the camelCase forms.
#define MURVALE_REVIEW_PROPERTY(Type, getter, qml, convert)                                     \
    Type ReviewWindow::getter() const { return read(qml).convert(); }                           \
    void ReviewWindow::set_##getter(const Type& value) { write_if_changed(qml, value); }
#define MURVALE_REVIEW_VALUE_PROPERTY(Type, getter, qml, convert)                               \
    Type ReviewWindow::getter() const { return read(qml).convert(); }                           \
    void ReviewWindow::set_##getter(Type value) { write_if_changed(qml, value); }

// The QML name is given apart from the C++ one, so the two may differ: redraw_counter() and
// set_redraw_counter() work on "repaintTick". A misspelled QML name still compiles.
MURVALE_REVIEW_PROPERTY(QString, header_title, "headerTitle", toString)
MURVALE_REVIEW_PROPERTY(QString, header_subtitle, "headerSubtitle", toString)
MURVALE_REVIEW_VALUE_PROPERTY(int, redraw_counter, "repaintTick", toInt)
MURVALE_REVIEW_VALUE_PROPERTY(bool, source_panel_visible, "sourcePanelVisible", toBool)
MURVALE_REVIEW_PROPERTY(QString, source_file_name, "sourceFileName", toString)
MURVALE_REVIEW_PROPERTY(QString, source_file_detail, "sourceFileDetail", toString)
MURVALE_REVIEW_VALUE_PROPERTY(int, import_mode, "importMode", toInt)

MURVALE_REVIEW_VALUE_PROPERTY(int, filter_index, "filterIndex", toInt)
MURVALE_REVIEW_VALUE_PROPERTY(int, all_count, "allCount", toInt)
MURVALE_REVIEW_VALUE_PROPERTY(int, ready_count, "readyCount", toInt)
MURVALE_REVIEW_VALUE_PROPERTY(int, conflict_count, "conflictCount", toInt)
MURVALE_REVIEW_VALUE_PROPERTY(int, blocked_count, "blockedCount", toInt)
MURVALE_REVIEW_PROPERTY(QString, search_text, "searchText", toString)
MURVALE_REVIEW_VALUE_PROPERTY(int, checked_count, "checkedCount", toInt)
QString ReviewWindow::checked_text() const { return read("checkedText").toString(); }
// The getter reads `checkedText`, while the setter stores into `checkedTextOverride` and then sets
// `checkedTextWritten`. The early return needs both equal text and that mark, so a first write of
// the text already being read is still recorded.
void ReviewWindow::set_checked_text(const QString& value) {
    if (checked_text() == value && read("checkedTextWritten").toBool()) return;
    write_if_changed("checkedTextOverride", value);
    write_if_changed("checkedTextWritten", true);
}
MURVALE_REVIEW_VALUE_PROPERTY(bool, all_checked, "allChecked", toBool)
MURVALE_REVIEW_VALUE_PROPERTY(int, selected_row, "selectedRow", toInt)

MURVALE_REVIEW_PROPERTY(QString, detail_heading, "detailHeading", toString)
MURVALE_REVIEW_PROPERTY(QString, detail_status, "detailStatus", toString)
MURVALE_REVIEW_VALUE_PROPERTY(int, detail_status_tone, "detailStatusTone", toInt)
MURVALE_REVIEW_PROPERTY(QString, detail_alias, "detailAlias", toString)
MURVALE_REVIEW_PROPERTY(QString, detail_title, "detailTitle", toString)
MURVALE_REVIEW_PROPERTY(QString, detail_target, "detailTarget", toString)
MURVALE_REVIEW_PROPERTY(QString, detail_category, "detailCategory", toString)
MURVALE_REVIEW_VALUE_PROPERTY(int, detail_choice, "detailChoice", toInt)
MURVALE_REVIEW_PROPERTY(QString, detail_message, "detailMessage", toString)
MURVALE_REVIEW_PROPERTY(QString, detail_note, "detailNote", toString)
MURVALE_REVIEW_PROPERTY(QString, detail_existing, "detailExisting", toString)
MURVALE_REVIEW_PROPERTY(QString, detail_incoming, "detailIncoming", toString)
MURVALE_REVIEW_PROPERTY(QString, detail_error, "detailError", toString)
MURVALE_REVIEW_PROPERTY(QString, detail_hint, "detailHint", toString)

MURVALE_REVIEW_PROPERTY(QString, summary_text, "summaryText", toString)
MURVALE_REVIEW_PROPERTY(QString, commit_hint, "commitHint", toString)
MURVALE_REVIEW_PROPERTY(QString, commit_text, "commitText", toString)
MURVALE_REVIEW_PROPERTY(QString, cancel_text, "cancelText", toString)
MURVALE_REVIEW_VALUE_PROPERTY(bool, can_commit, "canCommit", toBool)
MURVALE_REVIEW_VALUE_PROPERTY(bool, busy, "busy", toBool)

MURVALE_REVIEW_VALUE_PROPERTY(bool, confirm_visible, "confirmVisible", toBool)
MURVALE_REVIEW_PROPERTY(QString, confirm_title, "confirmTitle", toString)
MURVALE_REVIEW_PROPERTY(QString, confirm_message, "confirmMessage", toString)
MURVALE_REVIEW_PROPERTY(QString, confirm_ok_text, "confirmOkText", toString)
MURVALE_REVIEW_VALUE_PROPERTY(int, confirm_focus_index, "confirmFocusIndex", toInt)

MURVALE_REVIEW_PROPERTY(QString, banner_title, "bannerTitle", toString)
MURVALE_REVIEW_PROPERTY(QString, banner_text, "bannerText", toString)
MURVALE_REVIEW_PROPERTY(QString, banner_action_text, "bannerActionText", toString)
MURVALE_REVIEW_VALUE_PROPERTY(int, banner_tone, "bannerTone", toInt)
MURVALE_REVIEW_VALUE_PROPERTY(int, banner_serial, "bannerSerial", toInt)
MURVALE_REVIEW_PROPERTY(QString, toast_text, "toastText", toString)
MURVALE_REVIEW_VALUE_PROPERTY(bool, toast_visible, "toastVisible", toBool)

#undef MURVALE_REVIEW_PROPERTY
#undef MURVALE_REVIEW_VALUE_PROPERTY

// The window counts in whole milliseconds well inside an int; larger values are clamped.
qint64 ReviewWindow::toast_remaining_ms() const { return read("toastRemainingMs").toLongLong(); }
void ReviewWindow::set_toast_remaining_ms(qint64 value) {
    // Clamp before narrowing: 3,000,000,000 is stored as 2,147,483,647, whereas a plain cast would
    // wrap to -1,294,967,296.
    write_if_changed("toastRemainingMs", int(std::clamp<qint64>(value, INT_MIN, INT_MAX)));
}

QList<ReviewRowView> ReviewWindow::rows() const { return rows_.rows(); }
// Rows bypass the property helpers: the QML root already points at this model, so changing its
// contents needs no property write.
void ReviewWindow::set_rows(const QList<ReviewRowView>& value) { rows_.set_rows(value); }
bool ReviewWindow::update_row(const ReviewRowView& value) { return rows_.update_row(value); }

Result<std::unique_ptr<ReviewView>> create_review_window(QQmlEngine& engine) {
    auto root = create_window_root(engine, kWindowUrl, kFailure);
    if (!root) return root.error();
    // The adapter takes the window before linking can fail, so the early return below cleans up
    // both. Plain `new` is needed because std::make_unique cannot reach the private constructor.
    std::unique_ptr<ReviewWindow> adapter(new ReviewWindow(*root));
    if (Status linked = adapter->connect_signals(); !linked) return linked.error();
    install_repaint_hook(*root);
    install_item_tree_dump(*root, kReviewTreeFileVariable, QStringLiteral("review."));
    // The frame's close button never closes the review: the session decides, on the next turn.
    install_close_guard(*root, review_close_guard([view = QPointer<ReviewWindow>(adapter.get())] {
        // This runs on a later turn, by which time the adapter may have been destroyed; the
        // guarded pointer is then null and the request is dropped.
        if (view) view->invoke_close_requested();
    }));
    return std::unique_ptr<ReviewView>(std::move(adapter));
}

ReviewViewFactory review_window_factory(QQmlEngine& engine) {
    // The engine is held through a guarded pointer and tested on each call, so a factory that
    // outlives it returns an error instead of using a dead reference.
    return [engine = QPointer<QQmlEngine>(&engine)]() -> Result<std::unique_ptr<ReviewView>> {
        if (!engine) return make_error(std::string(kFailure) + "界面引擎已关闭");
        return create_review_window(*engine);
    };
}

}  // namespace murvale::app
