#pragma once
// The settings window as the application sees it. The window itself is SettingsWindow.qml; this
// adapter is the only way in: it implements the controller's SettingsView (one getter and one
// setter per property, the callbacks' installers and invokers), and hands out the two narrower
// views the shell uses: SettingsShellView (quit, restart and the update scroll ask whether a save
// is in flight) and HotkeyEditor (the key capture filter and the hotkey check write through it).
//
// - Setters change nothing when the value is already there, so nothing re-evaluates.
// - The window's close button raises close_requested and never closes by itself: the controller
//   decides (it keeps the window open while a save is in flight).
// - UI thread only.

#include "murvale/core/result.h"
#include "services/ui_state.h"
#include "settings/settings_view.h"
#include "shell/hotkey_capture.h"
#include "shell/settings_file.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <memory>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace murvale::app {

class SettingsWindow;

namespace settings_detail {

// The shell's view of the open settings window.
class ShellView final : public SettingsShellView {
    Q_OBJECT
public:
    explicit ShellView(SettingsWindow& window);
    bool saving() const override;
    void invoke_save_changed_setting(std::uint32_t index) override;
    bool update_available() const override;
    double content_height() const override;
    double visible_height() const override;
    double update_section_top() const override;
    // A viewport position: 0 is the page's start, -h shows the page h pixels further down.
    void set_vertical_offset(double offset) override;

private:
    SettingsWindow& window_;
};

// The hotkey row as the capture filter and the hotkey check see it.
class HotkeyView final : public HotkeyEditor {
    Q_OBJECT
public:
    explicit HotkeyView(SettingsWindow& window);
    QString hotkey_text() const override;
    void set_hotkey_text(const QString& text) override;
    void set_hotkey_status(const QString& text) override;
    void set_hotkey_error(const QString& text) override;  // the window's error text
    bool capturing() const override;
    void set_capturing(bool on) override;

private:
    SettingsWindow& window_;
};

}  // namespace settings_detail

class SettingsWindow final : public SettingsView {
    Q_OBJECT

public:
    ~SettingsWindow() override;

    QQuickWindow* quick_window() const;
    QObject* root() const;
    SettingsShellView& shell_view() { return *shell_view_; }
    HotkeyEditor& hotkey_editor() { return *hotkey_view_; }

    // --- SettingsView --------------------------------------------------------------------------
    Status show_window() override;
    Status hide_window() override;
    QWindow* toolkit_window() const override;
    void set_theme_dark(bool dark) override;

    double content_height() const override;
    double visible_height() const override;
    double update_section_top() const override;
    double scroll_position() const override;
    void set_scroll_position(double value) override;

    QString hotkey_text() const override;
    void set_hotkey_text(const QString& value) override;
    QString hotkey_status() const override;
    void set_hotkey_status(const QString& value) override;
    bool hotkey_recording() const override;
    void set_hotkey_recording(bool value) override;
    bool hotkey_edited() const override;
    void set_hotkey_edited(bool value) override;
    QString hotkey_button_text() const override;

    bool saving() const override;
    void set_saving(bool value) override;
    bool clear_on_hide() const override;
    void set_clear_on_hide(bool value) override;
    bool sound_enabled() const override;
    void set_sound_enabled(bool value) override;
    bool show_app_icons() const override;
    void set_show_app_icons(bool value) override;
    bool account_entry_hidden() const override;
    void set_account_entry_hidden(bool value) override;
    bool auto_check_updates() const override;
    void set_auto_check_updates(bool value) override;
    int launcher_position_index() const override;
    void set_launcher_position_index(int value) override;
    int max_results_index() const override;
    void set_max_results_index(int value) override;
    int file_picker_index() const override;
    void set_file_picker_index(int value) override;
    int theme_index() const override;
    void set_theme_index(int value) override;

    QString error_text() const override;
    void set_error_text(const QString& value) override;
    QString notice_title() const override;
    void set_notice_title(const QString& value) override;
    QString notice_message() const override;
    void set_notice_message(const QString& value) override;
    int notice_serial() const override;
    void set_notice_serial(int value) override;
    bool toast_visible() const override;
    void set_toast_visible(bool value) override;
    QString toast_text() const override;
    void set_toast_text(const QString& value) override;

    QString app_version() const override;
    void set_app_version(const QString& value) override;
    QString version_text() const override;
    bool update_available() const override;
    void set_update_available(bool value) override;
    bool update_checking() const override;
    void set_update_checking(bool value) override;
    QString update_button_text() const override;
    QString update_status_text() const override;
    void set_update_status_text(const QString& value) override;
    QString update_version() const override;
    void set_update_version(const QString& value) override;
    QString update_detail() const override;
    void set_update_detail(const QString& value) override;
    QString update_download_url() const override;
    void set_update_download_url(const QString& value) override;
    QString update_command() const override;
    void set_update_command(const QString& value) override;

    int repaint_serial() const override;
    void set_repaint_serial(int value) override;

    // --- the window's own state (read only) ----------------------------------------------------
    int current_section() const;  // 0 常规 .. 4 关于
    QString hotkey_hint() const;
    bool update_button_enabled() const;
    int toast_remaining_ms() const;

    // --- what a click, Space / Return or the accessibility action does -------------------------
    // The sidebar entry k (0 to 4): selects it and scrolls its card to the top.
    void activate_section(int k);
    // The hotkey change button's click (ignored while saving) and its key action.
    void invoke_hotkey_button_clicked();
    void invoke_toggle_hotkey_recording();

private Q_SLOTS:
    void window_save_setting(int code) { invoke_save_setting(code); }
    void window_check_hotkey() { invoke_check_hotkey(); }
    void window_open_about() { invoke_open_about(); }
    void window_check_update() { invoke_check_update(); }
    void window_copy_update_command() { invoke_copy_update_command(); }
    void window_open_account() { invoke_open_account(); }
    void window_open_download_page() { invoke_open_download_page(); }
    void window_open_integration() { invoke_open_integration(); }
    void window_close_requested() { invoke_close_requested(); }

private:
    friend Result<std::unique_ptr<SettingsWindow>> new_settings_window(QQmlEngine& engine);
    explicit SettingsWindow(QQuickWindow* root);
    Status connect_signals();

    QVariant read(const char* name) const;
    void write(const char* name, const QVariant& value);
    template <class T>
    void write_if_changed(const char* name, const T& value) {
        if (read(name).value<T>() != value) write(name, QVariant::fromValue(value));
    }
    void call(const char* function, const QVariant& arg);

    QPointer<QQuickWindow> root_;
    std::unique_ptr<settings_detail::ShellView> shell_view_;
    std::unique_ptr<settings_detail::HotkeyView> hotkey_view_;
};

// Builds the settings window, hidden, with every property at its initial value, in `engine` (the
// engine every window of the program is built by, so that they share one Theme). The toolkit's
// error sentence when it cannot.
Result<std::unique_ptr<SettingsWindow>> new_settings_window(QQmlEngine& engine);
// The same as the controller's factory. `engine` must outlive every window it builds.
SettingsViewFactory settings_window_factory(QQmlEngine& engine);

}  // namespace murvale::app
