#pragma once
// Desktop events: what the desktop thread, the tray and other processes want from the UI,
// each one code, acted on by handle_desktop_event on the UI thread.

#include "shell/launcher_link.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>

class QWindow;

namespace murvale::app {

namespace desktop_event {
inline constexpr std::uint32_t hotkey_pressed = 786;  // WM_HOTKEY
inline constexpr std::uint32_t tray_callback = 0x8001;
inline constexpr std::uint32_t show_launcher = 0x8002;
inline constexpr std::uint32_t open_manager = 0x8003;
inline constexpr std::uint32_t open_about = 0x8004;
inline constexpr std::uint32_t hide_launcher = 0x8005;
inline constexpr std::uint32_t quit = 0x8006;
inline constexpr std::uint32_t open_settings = 0x8007;
inline constexpr std::uint32_t wake = 0x8008;
inline constexpr std::uint32_t system_theme_changed = 0x8009;
inline constexpr std::uint32_t tray_click = 0x800A;
inline constexpr std::uint32_t open_account = 0x800B;
}  // namespace desktop_event

// How long after the launcher lost the focus a tray click still counts as "it was in front".
inline constexpr std::uint64_t kTrayClickFocusGraceMs = 600;

// UI thread: acts on one code (toggle rules for the hotkey and the tray click, the launcher's
// requests for the others). Nothing happens when the launcher is gone or the code is unknown.
void handle_desktop_event(LauncherLink* launcher, std::uint32_t code);

// Any thread: queues handle_desktop_event into the UI event loop. False when no loop exists.
bool post_to_ui_event_loop(QPointer<LauncherLink> launcher, std::uint32_t code);

// The launcher's focus-loss time (monotonic ms), written by the launcher's window-event hook.
void set_launcher_focus_lost_at(std::optional<std::uint64_t> monotonic_ms);
std::optional<std::uint64_t> launcher_focus_lost_at();

// The account window entry (0x800B); installed by the account controller.
void set_open_account_handler(std::function<void()> handler);

// Tests and the latency measurement see every handled code first.
void set_desktop_event_observer(std::function<void(std::uint32_t)> observer);

// Window helpers used by every window after showing itself.
bool is_window_minimized(const QWindow* window);
// The native (X11) window id; nothing before the window exists or off the xcb platform.
std::optional<unsigned long long> window_native_id(const QWindow* window);
// Focuses the window; when the window system still has not put it in front shortly after,
// marks it as wanting attention (the taskbar flash).
void bring_window_to_front(QWindow* window);

}  // namespace murvale::app
