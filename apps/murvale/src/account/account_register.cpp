// Registering this computer, turning sync on, and asking the engine for a run.

#include "account/account_controller.h"
#include "account/account_key_file.h"

#include "sync/sync_status.h"

namespace murvale::app::account {

namespace {

constexpr std::string_view kCodeDeviceLimit = "device_limit_reached";

void apply_register_result(AccountView& window, SyncTurnedOn result) {
    window.set_busy(false);
    if (!result) {
        show_registration_error(window, "没能开通同步", result.error());
        return;
    }
    apply_sync_enabled(window, *result);
}

void apply_sync_start_result(AccountView& window, SyncOutcome<std::monostate> result) {
    window.set_busy(false);
    if (!result) show_account_error(window, "没能开始同步", result.error().message);
}

}  // namespace

void register_this_computer(AccountView& window) {
    // A fresh key still waiting for its confirmation: the computer is registered only after it.
    if (const auto& pending = pending_recovery_key(); pending && !pending->regenerating) return;
    const std::string name = default_device_name();
    const std::string email = utf8(window.account_email());
    auto context = account_context();
    if (!context) return;
    spawn_account_action<SyncTurnedOn>(
        window, [c = *context, name, email] { return register_after_status_job(c, name, email); },
        &apply_register_result);
}

void sync_now(AccountView& window) {
    auto context = account_context();
    // A running engine was asked for a run: nothing else to do.
    if (context && context->sync->request_sync_now()) return;
    if (!context) return;
    spawn_account_action<SyncOutcome<std::monostate>>(
        window, [c = *context] { return start_sync_job(c); }, &apply_sync_start_result);
}

void show_registration_error(AccountView& window, std::string_view title, const SyncError& error) {
    if (error.code == kCodeDeviceLimit) open_devices_page(window, true);
    show_account_error(window, title, error.message);
}

void apply_sync_enabled(AccountView& window, const std::string& device_name) {
    // Sync is on here now: back from a sub-page leads to the overview, not to the unlock choice.
    window.set_unlock_choice_pending(false);
    window.set_page(3);
    SyncStatusSnapshot& s = sync_status_snapshot();
    s.email = utf8(window.account_email());
    s.device_name = device_name;
    s.sync_enabled = true;
    s.text = "正在同步…";
    s.state = SyncStatusState::syncing;
    s.last_sync_ms = 0;
    s.minute_refresh = false;
    publish_status_line();
    show_account_notice(window, "已开通同步");
}

void apply_restore_sync_start(AccountView& window, SyncTurnedOn result) {
    window.set_busy(false);
    if (!result) {
        show_account_error(window, "命令已恢复，但没能开始同步", result.error().message);
        return;
    }
    apply_sync_enabled(window, *result);
    show_account_notice(window, "命令已恢复，正在同步");
}

}  // namespace murvale::app::account
