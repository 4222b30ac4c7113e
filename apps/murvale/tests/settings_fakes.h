/*
 * Stands in for the settings window so that code driving a SettingsView can be tested without a
 * real one. A setter compares, stores and logs, the matching getter reads the stored value back,
 * and the button and version texts are worked out from those stored values on each call. Showing,
 * hiding and theme changes are recorded outside the log, so the log alone doesn't tell their order
 * relative to property changes. Tests steer the fake through its public fields, for example by
 * setting show_fails before show_window().
 */
#pragma once
// A recording settings window: every property in a plain member, every real change logged as
// "name=value", the operations counted.

#include "settings/settings_view.h"

#include <QWindow>

#include <memory>
#include <string>
#include <vector>

namespace murvale::app::testing {

class FakeSettingsWindow final : public SettingsView {
public:
    // A QWindow needs a running QGuiApplication, so it is made only on request; otherwise
    // toolkit_window() returns null.
    explicit FakeSettingsWindow(bool with_toolkit_window = false) {
        if (with_toolkit_window) window_ = std::make_unique<QWindow>();
    }

    Status show_window() override {
        ++shows;
        // The attempt is counted before this check, so a failed show still raises shows while
        // visible keeps its earlier value.
        if (show_fails) return make_error("no native window");
        visible = true;
        return ok_status();
    }
    Status hide_window() override {
        ++hides;
        visible = false;
        return ok_status();
    }
    QWindow* toolkit_window() const override { return window_.get(); }
    // Repeats are kept: two calls with true give two entries, unlike the properties below, which
    // drop an unchanged value.
    void set_theme_dark(bool dark) override { dark_calls.push_back(dark); }

    double content_height() const override { return content; }
    double visible_height() const override { return viewport; }
    double update_section_top() const override { return section_top; }
    double scroll_position() const override { return scroll; }
    void set_scroll_position(double v) override { scroll = v; }

// Setting theme_index from 0 to 2 logs "theme_index=2", and setting 2 again logs nothing. The
// stored member is public too; writing to it directly, as in theme_index_ = 2, bypasses the log.
#define FAKE_PROPERTY(Type, Param, name, initial)                  \
    Type name##_ = initial;                                        \
    Type name() const override { return name##_; }                 \
    void set_##name(Param v) override {                            \
        if (name##_ == v) return;                                  \
        name##_ = v;                                               \
        log.push_back(std::string(#name "=") + text_of(v));        \
    }

    // A first set to the initial value leaves no log entry: set_max_results_index(1) on a new
    // window is silent, set_max_results_index(0) is logged.
    FAKE_PROPERTY(QString, const QString&, hotkey_text, {})
    FAKE_PROPERTY(QString, const QString&, hotkey_status, {})
    FAKE_PROPERTY(bool, bool, hotkey_recording, false)
    FAKE_PROPERTY(bool, bool, hotkey_edited, false)
    FAKE_PROPERTY(bool, bool, saving, false)
    FAKE_PROPERTY(bool, bool, clear_on_hide, false)
    FAKE_PROPERTY(bool, bool, sound_enabled, true)
    FAKE_PROPERTY(bool, bool, show_app_icons, false)
    FAKE_PROPERTY(bool, bool, account_entry_hidden, false)
    FAKE_PROPERTY(bool, bool, auto_check_updates, false)
    FAKE_PROPERTY(int, int, launcher_position_index, 0)
    FAKE_PROPERTY(int, int, max_results_index, 1)
    FAKE_PROPERTY(int, int, file_picker_index, 0)
    FAKE_PROPERTY(int, int, theme_index, 0)
    FAKE_PROPERTY(QString, const QString&, error_text, {})
    FAKE_PROPERTY(QString, const QString&, notice_title, {})
    FAKE_PROPERTY(QString, const QString&, notice_message, {})
    FAKE_PROPERTY(int, int, notice_serial, 0)
    FAKE_PROPERTY(bool, bool, toast_visible, false)
    FAKE_PROPERTY(QString, const QString&, toast_text, {})
    FAKE_PROPERTY(QString, const QString&, app_version, {})
    FAKE_PROPERTY(bool, bool, update_available, false)
    FAKE_PROPERTY(bool, bool, update_checking, false)
    FAKE_PROPERTY(QString, const QString&, update_status_text, {})
    FAKE_PROPERTY(QString, const QString&, update_version, {})
    FAKE_PROPERTY(QString, const QString&, update_detail, {})
    FAKE_PROPERTY(QString, const QString&, update_download_url, {})
    FAKE_PROPERTY(QString, const QString&, update_command, {})
    FAKE_PROPERTY(int, int, repaint_serial, 0)
#undef FAKE_PROPERTY

    QString hotkey_button_text() const override {
        // Recording wins over edited when both flags are set.
        return hotkey_recording_ ? QStringLiteral("取消录入")
               : hotkey_edited_  ? QStringLiteral("重新录入")
                                 : QStringLiteral("修改");
    }
    QString version_text() const override { return QStringLiteral("版本 ") + app_version_; }
    QString update_button_text() const override {
        return update_checking_ ? QStringLiteral("检查中…") : QStringLiteral("检查更新");
    }

    // The log since the last call.
    std::vector<std::string> take_log() { return std::exchange(log, {}); }

    std::vector<std::string> log;
    std::vector<bool> dark_calls;
    int shows = 0, hides = 0;
    bool visible = false, show_fails = false;
    // Layout numbers for a test to fill in; the scroll position is stored as given, with no
    // clamping to content or viewport.
    double content = 0, viewport = 0, section_top = 0, scroll = 0;

private:
    // The overload follows the property's type, so a bool is logged as true or false and not as 1
    // or 0.
    static std::string text_of(const QString& v) { return v.toStdString(); }
    static std::string text_of(bool v) { return v ? "true" : "false"; }
    static std::string text_of(int v) { return std::to_string(v); }
    std::unique_ptr<QWindow> window_;
};

}  // namespace murvale::app::testing
