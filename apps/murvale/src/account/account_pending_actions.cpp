// The handlers of the devices, history, restore and security pages and of the confirmed actions,
// until their own files land: each does the least a user would expect (the page opens, nothing
// is sent).

#include "account/account_controller.h"

namespace murvale::app::account {

void open_restore_page(AccountView& window) { window.set_page(4); }
void ask_disable_sync(AccountView&) {}
void advance_restore(AccountView&) {}
void restore_step_back(AccountView&) {}
void select_restore_source(AccountView&, int) {}
void open_devices_page(AccountView& window, bool) { window.set_page(5); }
void begin_rename_device(AccountView&, int) {}
void save_device_name(AccountView&) {}
void ask_remove_device(AccountView&, int) {}
void ask_delete_device_data(AccountView&, int) {}
void start_history_load(AccountView&) {}
void restore_history_version(AccountView&, int) {}
void verify_identity(AccountView&) {}
void change_encryption_password(AccountView&) {}
void ask_regenerate_recovery_key(AccountView&) {}
void delete_cloud_account(AccountView&) {}
void clear_device_and_version_caches() {}

void run_confirmed_action(AccountView& window) {
    auto action = std::move(pending_confirm_action());
    pending_confirm_action().reset();
    if (!action) return;
    switch (action->kind) {
        case ConfirmAction::Kind::Logout: logout_account(window); return;
        case ConfirmAction::Kind::RegenerateRecoveryKey: start_new_recovery_key(window); return;
        default: return;
    }
}

}  // namespace murvale::app::account
