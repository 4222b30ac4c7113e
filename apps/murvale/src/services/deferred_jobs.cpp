#include "services/deferred_jobs.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <bit>

namespace murvale::app {

void PendingSettingSaves::record(std::uint32_t index) {
    if (index >= 32 || index == kHotkeySettingIndex) return;
    bits_ |= 1u << index;
}

std::optional<std::uint32_t> PendingSettingSaves::take_lowest() {
    if (bits_ == 0) return std::nullopt;
    const auto index = static_cast<std::uint32_t>(std::countr_zero(bits_));
    bits_ &= bits_ - 1;
    return index;
}

void resume_pending_setting_save(QPointer<SettingsShellView> window, std::uint32_t index) {
    if (window) window->invoke_save_changed_setting(index);
}

void schedule_resume_pending_setting_save(QPointer<SettingsShellView> window, PendingSettingSaves& pending) {
    const auto index = pending.take_lowest();
    if (!index) return;
    QTimer::singleShot(0, QCoreApplication::instance(), [window, i = *index] { resume_pending_setting_save(window, i); });
}

void schedule_continue_after_confirmed_save(QPointer<ManagerShellView> window) {
    QTimer::singleShot(0, QCoreApplication::instance(), [window] {
        if (window) window->invoke_discard();
    });
}

void schedule_retry_quit_after_dialog(QPointer<LauncherLink> launcher) {
    QTimer::singleShot(kQuitRetryAfterDialogMs, QCoreApplication::instance(), [launcher] {
        if (!launcher) return;  // the window has gone: nothing is left to quit from
        if (dialog_helper_running().load()) {
            schedule_retry_quit_after_dialog(launcher);
            return;
        }
        launcher->request_quit();
    });
}

bool post_icon_wake(const IconWakeFlag& flag, std::function<void()> pass) {
    if (flag->exchange(true)) return true;  // a pass is already on its way and takes this icon too
    QCoreApplication* app = QCoreApplication::instance();
    const bool posted =
        app && QMetaObject::invokeMethod(app, [flag, pass = std::move(pass)] { wake_icon_pass(flag, pass); },
                                         Qt::QueuedConnection);
    if (!posted) flag->store(false);
    return posted;
}

void wake_icon_pass(const IconWakeFlag& flag, const std::function<void()>& pass) {
    // Cleared first: an icon arriving during the pass posts a new one.
    flag->store(false);
    if (pass) pass();
}

void scroll_settings_to_update() {
    SettingsShellView* settings = current_settings_view();
    if (!settings || !settings->update_available()) return;
    // The section's top goes to the top of the view, as far as the page can scroll.
    const double furthest = std::max(0.0, settings->content_height() - settings->visible_height());
    settings->set_vertical_offset(std::clamp(settings->update_section_top(), 0.0, furthest));
}

void schedule_scroll_settings_to_update() {
    QTimer::singleShot(kScrollToUpdateDelayMs, QCoreApplication::instance(), [] { scroll_settings_to_update(); });
}

}  // namespace murvale::app
