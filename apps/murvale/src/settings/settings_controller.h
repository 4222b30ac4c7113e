#pragma once
// The settings window's controller: one window in its slot, filled from the live settings,
// every change saved at once through the desktop thread and applied after the file was written,
// or refused with every control put back. UI thread only.

#include "murvale/core/channel.h"
#include "murvale/core/result.h"
#include "murvale/core/settings.h"
#include "services/deferred_jobs.h"
#include "services/ui_state.h"
#include "settings/settings_fields.h"
#include "settings/settings_view.h"
#include "shell/desktop_thread.h"
#include "shell/hotkey_capture.h"
#include "shell/settings_file.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWindow;

namespace murvale::app {

inline constexpr int kSettingsPollMs = 20;
inline constexpr int kSettingsFitRetries = 10;

inline constexpr std::string_view kSettingsNotSaved = "设置未保存";
inline constexpr std::string_view kHotkeyNotSaved = "热键未保存";
inline constexpr std::string_view kOldSettingsKept = " · 原设置保留";
inline constexpr std::string_view kSavedToast = "已保存";
inline constexpr std::string_view kCopiedCommandToast = "已复制更新命令";
inline constexpr std::string_view kHttpsOnly = "只能打开 https 链接。";
inline constexpr std::string_view kIntegrationFailedPrefix = "无法打开 Windows 集成：";

// The toast of a theme save.
std::string_view theme_toast(ThemeMode mode);

// What the controller reaches beyond the window. Every entry may be left empty: it then does
// nothing (or, for the sender, refuses with "桌面线程已退出").
struct SettingsServices {
    SharedSettings live;
    // Hands one whole record to the desktop thread; the reply arrives once.
    std::function<Result<ReplyReceiver<DesktopReply>>(const AppSettings&)> send_settings;
    // Builds a new window.
    SettingsViewFactory make_window;
    HotkeyProbe probe;
    // Effects of a successful save beyond the live record (see apply_saved_field).
    std::function<void(ThemeMode)> set_theme_mode;
    std::function<void(const AppSettings&)> publish_flags;  // file picker, icons, account flag, result limit
    std::function<Status()> start_icon_worker;
    std::function<void()> refresh_launcher_results;
    std::function<void()> refresh_manager_rows;
    std::function<void()> refresh_status_line;
    std::function<void(const QString&)> set_launcher_status;
    // Actions.
    std::function<void()> open_about;
    std::function<Status()> open_account;
    std::function<void()> check_update;  // a manual update check
    std::function<Status()> show_integration_window;
    std::function<Status(std::string)> open_link;  // the https opener; the check is ours
    // Placement and theme.
    std::function<bool(QWindow*, bool centre)> fit_window;
    std::function<void(QWindow*)> bring_to_front;
    std::function<void(std::function<bool(bool)>)> register_theme_hook;
    // Writes the update state into the window (the update check's fill_update_panel).
    std::function<void(SettingsView&)> fill_update_panel;
};

class SettingsController final : public QObject {
    Q_OBJECT

public:
    explicit SettingsController(SettingsServices services, QObject* parent = nullptr);
    ~SettingsController() override;

    // Builds the window when there is none, refills it unless a save is in flight, copies the
    // update state, shows, places and raises it. A window that cannot be built is dropped
    // silently; the next request tries again.
    void open_settings_window();

    // The open window, or null.
    SettingsView* window() const { return window_.get(); }
    bool saving() const { return window_ && window_->saving(); }

    // The handlers the window's callbacks reach (public for the update check and the tests).
    void save_setting(int code);
    void check_hotkey();
    // The close request: refused while saving; otherwise hidden now, released on the next turn.
    void close_requested();

    // The open window as the shell's quit, restart and scroll jobs see it; null without one.
    SettingsShellView* shell_view() const;

private:
    void build_window();
    void wire(SettingsView& window);
    void refill(SettingsView& window);
    void place(bool centre, int attempt);
    void finish_settings_save();
    void apply_saved_field(SettingField field, const AppSettings& saved);
    void show_directly(const QString& title, const QString& message);
    void pulse_toast(const QString& text);
    void release_window();

    SettingsServices services_;
    std::unique_ptr<SettingsView> window_;
    std::unique_ptr<HotkeyEditor> editor_;  // the window's hotkey parts as the capture sees them
    std::unique_ptr<QObject> capture_;      // the key capture filter on its toolkit window
    std::unique_ptr<SettingsShellView> shell_view_;
    QTimer poll_;
    std::optional<ReplyReceiver<DesktopReply>> reply_;
    SettingField saving_field_ = SettingField::theme;
    PendingSettingSaves pending_;
    bool release_pending_ = false;
};

}  // namespace murvale::app
