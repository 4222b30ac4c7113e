#pragma once
// The devices page of the account window: reading the `device.list` reply, the page's rows and
// the row cache they come from.

#include "murvale/core/result.h"
#include "murvale/sync_host/sync_client.h"
#include "murvale/sync/value.h"
#include "murvale/sync_host/account_texts.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace murvale::app::account {

// One device of the account exactly as the sync component reports it.
using DeviceInfo = sync_host::DeviceRow;

// The reply's `devices` in reply order; any unreadable part makes the whole reply unreadable.
Result<std::vector<DeviceInfo>> read_device_list(const sync::Value& result);

// What one row of the devices page shows.
struct DeviceRowText {
    std::string id;
    std::string name;
    std::string platform_label;
    std::string last_sync_text;
    std::int32_t record_count = 0;
    std::string joined_date;
    bool is_current = false;
    bool is_removed = false;
    bool operator==(const DeviceRowText&) const = default;
};

// Removed devices whose cloud data is gone are dropped; the rest sorted for the page.
std::vector<DeviceInfo> devices_for_page(std::vector<DeviceInfo> devices, bool oldest_sync_first);
std::vector<DeviceRowText> device_row_texts(const std::vector<DeviceInfo>& devices, std::int64_t now_ms);

// ---- The page's background work and its UI-thread cache ----------------------------------------

struct AccountContext;

// `device.list` (blocking; murvale-account threads only).
sync_host::SyncOutcome<std::vector<DeviceInfo>> fetch_device_list(const AccountContext& context);
sync_host::SyncOutcome<std::monostate> rename_device_job(const AccountContext& context, const std::string& device_id,
                                                         const std::string& name, bool this_computer);
sync_host::SyncOutcome<std::monostate> remove_device_job(const AccountContext& context, const std::string& device_id,
                                                         bool this_computer);
sync_host::SyncOutcome<std::monostate> delete_space_job(const AccountContext& context, const std::string& space_id);

// Row i of the devices page as it was loaded; none outside the cache. UI thread only.
std::optional<DeviceInfo> device_row_at(int index);
void forget_device_rows();

}  // namespace murvale::app::account
