// The confirmation dialog's answer and turning sync off on this computer.

#include "account/account_pages.h"

#include "sync/sync_status.h"

namespace murvale::app::account {

namespace {

SyncOutcome<AccountStatus> disable_sync_job(const AccountContext& context) {
    context.sync->stop_sync_runner();
    auto written = write_kv(context.service, {{"sync_enabled", std::nullopt}, {"last_error", std::nullopt}});
    if (!written) return std::move(written).error();
    return fetch_account_status(context);
}

// Runs also for a window that is gone: the status line must stop saying sync is on.
void apply_sync_disabled(AccountView* window, SyncOutcome<AccountStatus> result) {
    if (!window) {
        if (result) apply_status_to_snapshot(*result);
        return;
    }
    AccountView& w = *window;
    w.set_busy(false);
    if (!result) {
        show_account_error(w, "没能关闭同步", result.error().message);
        return;
    }
    apply_account_status(w, *result);
    show_account_notice(w, "已关闭同步，本机和云端的数据都保留");
}

void start_disable_sync(AccountView& window) {
    auto context = account_context();
    if (!context) return;
    using R = SyncOutcome<AccountStatus>;
    spawn_account_action<R>(
        window, [c = *context] { return disable_sync_job(c); },
        [](AccountView& w, R r) { apply_sync_disabled(&w, std::move(r)); },
        [](const R& r) { apply_sync_disabled(nullptr, r); });
}

}  // namespace

void ask_disable_sync(AccountView& window) {
    ConfirmAction action;
    action.kind = ConfirmAction::Kind::DisableSync;
    show_confirm_dialog(window, std::move(action), 3, "关闭同步？",
                        "这台电脑不再自动同步。本机命令和云端数据都保留，以后可以在这里重新开通。", "关闭同步");
}

void run_confirmed_action(AccountView& window) {
    if (window.busy()) {
        // The answer waits for the running call, in the window opened again if it was closed
        // meanwhile. A newer question shown meanwhile replaced the action; what it holds is not
        // confirmed yet, so this answer ends.
        show_in_account_window([](AccountView& w) {
            if (!w.confirm_shown()) run_confirmed_action(w);
        });
        return;
    }
    std::optional<ConfirmAction> action = std::exchange(pending_confirm_action(), std::nullopt);
    if (!action) return;
    switch (action->kind) {
        case ConfirmAction::Kind::RemoveDevice: start_remove_device(window, *action); return;
        case ConfirmAction::Kind::DeleteDeviceData: start_delete_space(window, *action); return;
        case ConfirmAction::Kind::DisableSync: start_disable_sync(window); return;
        case ConfirmAction::Kind::RegenerateRecoveryKey:
            if (!require_verified_identity(window)) return;
            start_new_recovery_key(window);
            return;
        case ConfirmAction::Kind::Logout: logout_account(window); return;
    }
}

void clear_device_and_version_caches() {
    forget_device_rows();
    forget_history_entries();
    forget_restore_state();
}

}  // namespace murvale::app::account
