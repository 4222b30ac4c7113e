#pragma once
// Small jobs that other windows hand to the UI thread so that they run on a later turn of the
// event loop. Each carries only a weak handle of its window (or a shared flag) and does nothing
// once that window has gone.

#include "shell/launcher_link.h"
#include "services/ui_state.h"

#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace murvale::app {

inline constexpr int kQuitRetryAfterDialogMs = 1200;
inline constexpr int kScrollToUpdateDelayMs = 30;
inline constexpr std::uint32_t kHotkeySettingIndex = 6;

// Settings changed while a save was in flight, as a set of indices 0 to 31. The hotkey is never
// collected: it is saved only by its own button.
class PendingSettingSaves {
public:
    void record(std::uint32_t index);
    // The lowest index, removed from the set.
    std::optional<std::uint32_t> take_lowest();
    void clear() { bits_ = 0; }
    bool empty() const { return bits_ == 0; }
    std::uint32_t bits() const { return bits_; }

private:
    std::uint32_t bits_ = 0;
};

// After a successful save reply: takes the lowest pending index and saves it on the next turn.
void schedule_resume_pending_setting_save(QPointer<SettingsShellView> window, PendingSettingSaves& pending);
// The job itself.
void resume_pending_setting_save(QPointer<SettingsShellView> window, std::uint32_t index);

// After a confirmed save is reported done: carries out the held-back navigation.
void schedule_continue_after_confirmed_save(QPointer<ManagerShellView> window);

// The quit request while a system file dialog is open: asks again every 1200 ms until it closed.
void schedule_retry_quit_after_dialog(QPointer<LauncherLink> launcher);

// Icon wake-up between the icon worker and the UI thread: at most one pass is on its way.
using IconWakeFlag = std::shared_ptr<std::atomic<bool>>;
// Worker thread, after handing over an icon. False when the UI loop took nothing.
bool post_icon_wake(const IconWakeFlag& flag, std::function<void()> pass);
// UI thread: the posted job.
void wake_icon_pass(const IconWakeFlag& flag, const std::function<void()>& pass);

// After an update check turned the settings window's update-available flag on.
void schedule_scroll_settings_to_update();
void scroll_settings_to_update();

}  // namespace murvale::app
