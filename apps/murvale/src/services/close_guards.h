#pragma once
// What closing a window with its title-bar button does (hide and release, refuse while busy, or
// hand the close to the window's controller), and the placement retries that fit a freshly shown
// window into its work area once its native window exists. The launcher's own guard is in
// event_hooks.h.

#include <QPointer>
#include <QString>
#include <QWindow>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace murvale::app {

enum class CloseResponse { hide, keep_shown };

using CloseGuard = std::function<CloseResponse()>;

// Runs `guard` for every close request of `window`: "hide" hides it (the window object stays),
// "keep shown" leaves it on screen. The guard lives as long as the window.
void install_close_guard(QWindow* window, CloseGuard guard);

// A release slot is emptied after the close request has finished.
using ReleaseSlot = std::function<void()>;

// Settings: refused while saving; otherwise hidden and released.
CloseGuard settings_close_guard(std::function<bool()> saving, ReleaseSlot release);
// About: hidden and released.
CloseGuard about_close_guard(ReleaseSlot release);

// Startup recovery: its controller's exit rule decides (refused while a restore is written, an
// abandoned pick or check keeps running on its own).
inline constexpr std::string_view kRecoveryCommitRunning = "安全写入正在完成，当前不能中断或退出；请等待结果。";
CloseGuard recovery_close_guard(std::function<bool()> exit_rule);

// Windows integration: refused while busy; otherwise its close routine decides (an error keeps it).
CloseGuard integration_close_guard(std::function<bool()> busy, std::function<std::optional<std::string>()> close_routine);
// Local file browser: a close is a cancel of the choice.
CloseGuard picker_close_guard(std::function<void()> cancel);
// Import review: the review session decides on the next turn.
CloseGuard review_close_guard(std::function<void()> close_review_session);

// Fits a shown window into its work area, retrying on later turns while its native window is
// missing: the first call and at most 10 retries.
using WorkAreaFitter = std::function<bool(QWindow* window, bool centre)>;
void place_window_with_retries(QWindow* window, bool centre, WorkAreaFitter fit = {});

}  // namespace murvale::app
