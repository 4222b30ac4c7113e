#pragma once
// A recording stand-in for the account window: every property as a plain value, a log of the
// property writes that changed something, and a real (offscreen) toolkit window so that showing,
// hiding and the release after a close behave as with the real window. Like the real window it
// raises update_password_strength whenever setup_password changes.

#include "account/account_view.h"

#include "murvale/core/result.h"

#include <QWindow>

#include <memory>
#include <string>
#include <vector>

namespace murvale::app::account::testing {

class FakeAccountView final : public AccountView {
public:
    FakeAccountView() : window_(std::make_unique<QWindow>()) { window_->resize(760, 560); }

    Status show_window() override {
        ++shows;
        if (!show_error.empty()) return make_error(show_error);
        window_->show();
        return ok_status();
    }
    Status hide_window() override {
        window_->hide();
        return ok_status();
    }
    QWindow* toolkit_window() const override { return window_.get(); }
    void set_theme_dark(bool dark) override { theme_dark = dark; }

#define FAKE_ACCOUNT_PROPERTY(Type, name, qml, start)                 \
    Type name() const override { return name##_; }                    \
    void set_##name(const Type& value) override {                     \
        if (name##_ == value) return;                                 \
        name##_ = value;                                              \
        writes.push_back(#name);                                      \
        changed(#name);                                               \
    }
    MURVALE_ACCOUNT_PROPERTIES(FAKE_ACCOUNT_PROPERTY)
#undef FAKE_ACCOUNT_PROPERTY

    QString page_title() const override { return QString(); }
    bool code_sent_matches() const override { return code_sent_email_ == login_email_; }

    void set_account_devices_model(DeviceRows rows) override { devices_ = std::move(rows); ++model_sets; }
    DeviceRows account_devices_model() const override { return devices_; }
    void set_account_history_model(HistoryRows rows) override { history_ = std::move(rows); ++model_sets; }
    HistoryRows account_history_model() const override { return history_; }
    void set_account_restore_sources_model(RestoreSourceRows rows) override { sources_ = std::move(rows); }
    RestoreSourceRows account_restore_sources_model() const override { return sources_; }
    void set_account_restore_versions_model(VersionRows rows) override { versions_ = std::move(rows); }
    VersionRows account_restore_versions_model() const override { return versions_; }

    // The user closes the window.
    void close() { invoke_close_requested(); }
    bool visible() const { return window_->isVisible(); }
    void hide_for_tests() { window_->hide(); }

    // What the message area shows: nothing while the title is empty.
    std::string message() const {
        return message_title_.isEmpty() ? std::string("|") : (message_title_ + "|" + message_detail_).toStdString();
    }
    std::string notice() const { return notice_shown_ ? notice_text_.toStdString() : std::string(); }

    std::vector<std::string> writes;
    int shows = 0;
    int model_sets = 0;
    bool theme_dark = false;
    std::string show_error;

private:
    void changed(const char* name) {
        if (std::string(name) == "setup_password") invoke_update_password_strength();
    }

#define FAKE_ACCOUNT_FIELD(Type, name, qml, start) Type name##_ = start;
    MURVALE_ACCOUNT_PROPERTIES(FAKE_ACCOUNT_FIELD)
#undef FAKE_ACCOUNT_FIELD
    DeviceRows devices_;
    HistoryRows history_;
    RestoreSourceRows sources_;
    VersionRows versions_;
    std::unique_ptr<QWindow> window_;
};

}  // namespace murvale::app::account::testing
