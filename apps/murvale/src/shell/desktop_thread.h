#pragma once
// The desktop thread: the program's presence on the desktop. It owns the instance window (the
// socket a second instance talks to), the global hotkey registration and every write of
// settings.json; the tray icon it asks for lives on the UI thread (QSystemTrayIcon).
// It reaches the UI thread only by posting desktop events and by answering settings requests.

#include "murvale/core/channel.h"
#include "murvale/core/cli.h"
#include "murvale/core/result.h"
#include "murvale/core/settings.h"
#include "murvale/platform/desktop_loop.h"
#include "shell/launcher_link.h"

#include <QPointer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace murvale::app {

class TrayIcon;

using DesktopReply = Result<AppSettings>;

struct DesktopRequest {
    AppSettings settings;
    ReplySender<DesktopReply> reply;
};

inline constexpr std::string_view kHotkeyTakenNotice = "热键已被占用 · 从托盘打开设置可修改";
inline constexpr std::string_view kTestNoTrayMisuse = "--test-no-tray 只能配合隔离 --data-dir 和 --no-hotkey/--demo 测试运行";
inline constexpr std::string_view kDesktopClassFailed = "注册桌面消息窗口失败";
inline constexpr std::string_view kDesktopWindowFailed = "创建桌面消息窗口失败";
inline constexpr std::string_view kTrayAddFailed = "添加托盘图标失败";
inline constexpr std::string_view kDesktopThreadGone = "桌面线程已退出";
inline constexpr std::string_view kDesktopWakeFailed = "无法通知桌面线程";
// A refused hotkey registration: what the key grab met, and the code the settings keep showing.
std::string hotkey_register_failure(std::uint32_t code);
inline constexpr std::string_view kReadyTimedOut = "timed out waiting on channel";
inline constexpr std::string_view kReadyGone = "channel is empty and sending half is closed";

struct DesktopStartOptions {
    cli::Args args;  // the process's arguments, program path first
    std::function<std::optional<std::string>(const char*)> getenv;  // default: the environment
    // Default: the Linux loop on $DISPLAY. Tests give a fake.
    std::function<Result<std::unique_ptr<platform::DesktopLoop>>()> make_loop;
    std::optional<std::filesystem::path> runtime_dir;  // default: the per-user instance folder
    std::chrono::milliseconds ready_timeout{5000};
    // Where the hotkey lines go; default standard error.
    std::function<void(const std::string&)> diagnostic;
    bool allow_tray = true;  // tests that must not show an icon
};

class DesktopHandle {
public:
    DesktopHandle() = default;
    DesktopHandle(const DesktopHandle&) = delete;
    DesktopHandle& operator=(const DesktopHandle&) = delete;
    ~DesktopHandle();

    bool no_tray() const { return no_tray_; }
    bool no_hotkey() const { return no_hotkey_; }
    TrayIcon* tray() const { return tray_.get(); }

private:
    friend Result<std::unique_ptr<DesktopHandle>> start_desktop_thread(QPointer<LauncherLink>, std::string,
                                                                       std::filesystem::path, const AppSettings&,
                                                                       DesktopStartOptions);
    friend void stop_desktop_thread(DesktopHandle&);
    friend Result<ReplyReceiver<DesktopReply>> send_settings_to_desktop_thread(DesktopHandle&, const AppSettings&);

    std::shared_ptr<BoundedChannel<DesktopRequest>> requests_;
    std::optional<std::thread> thread_;
    std::shared_ptr<platform::DesktopPoster> poster_;
    std::unique_ptr<TrayIcon> tray_;
    bool no_tray_ = false;
    bool no_hotkey_ = false;
};

// UI thread. Returns once the thread has answered (at most the ready time-out).
Result<std::unique_ptr<DesktopHandle>> start_desktop_thread(QPointer<LauncherLink> launcher, std::string window_title,
                                                            std::filesystem::path data_dir, const AppSettings& settings,
                                                            DesktopStartOptions options = {});

// Posts WM_QUIT and joins; a second call does nothing.
void stop_desktop_thread(DesktopHandle& handle);

// UI thread. The receiver gets exactly one reply, or disconnects when the thread has gone.
Result<ReplyReceiver<DesktopReply>> send_settings_to_desktop_thread(DesktopHandle& handle, const AppSettings& settings);

// The WM_COPYDATA receiver's checks: the marker, 1 byte to 1 MiB, UTF-8.
bool accept_handover_bytes(std::uint64_t marker, std::string_view bytes);

}  // namespace murvale::app
