#pragma once
// What the devices, history, restore and security pages and the confirmed actions share among
// their own files. UI thread unless a function says otherwise.

#include "account/account_controller.h"
#include "account/account_devices.h"
#include "account/account_history.h"
#include "account/account_restore.h"

#include <cstdint>
#include <vector>

namespace murvale::app::account {

// ---- Confirmed jobs (account_devices.cpp) ----
// After this computer left the account (removed, or the account deleted): the window's entries,
// lists and e-mail emptied, the sign-in page and `notice`.
void show_signed_out_here(AccountView& window, std::string_view notice);
void start_remove_device(AccountView& window, const ConfirmAction& action);
void start_delete_space(AccountView& window, const ConfirmAction& action);

// ---- History and versions (account_history.cpp; the fetches block on murvale-account threads) ----
SyncOutcome<std::vector<SnapshotInfo>> fetch_snapshot_list(const AccountContext& context, const std::string& space_id);
SyncOutcome<std::vector<VersionEntry>> list_source_versions(const AccountContext& context, const SourceDeviceRow& row);
void build_version_rows(AccountView& window, const std::vector<VersionEntry>& versions);
std::optional<HistoryEntry> history_entry_at(int index);
void forget_history_entries();

// The restore page's sources: this computer's device first, the local command count and
// whether this computer already is a device of the account. Blocking.
struct StatusAndDevices {
    std::vector<SourceDeviceRow> sources;
    std::uint64_t local_count = 0;
    bool device_id_known = false;
};
SyncOutcome<StatusAndDevices> fetch_status_and_devices(const AccountContext& context);

// ---- Restore (account_restore.cpp) ----
void forget_restore_state();
// The fetch of the chosen version, blocking.
SyncOutcome<RestoreFetchResult> fetch_snapshot_job(const AccountContext& context, const RestoreFetchInput& input);

// ---- Security (account_security.cpp) ----
bool require_verified_identity(AccountView& window);
// Success carries the failure of the local clearing after the cloud deleted the account.
SyncOutcome<std::optional<SyncError>> delete_account_job(const AccountContext& context, const std::string& typed_email);

}  // namespace murvale::app::account
