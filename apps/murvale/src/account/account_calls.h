#pragma once
// The account controller's background work: everything a `murvale-account` thread runs. These
// functions never touch a window; they take a clone of the account context and return a value or
// a SyncError. They block on the sync component and on the runtime data service.

#include "account/account_sync_port.h"

#include "murvale/runtime/service.h"
#include "murvale/sync/value.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvale::app::account {

inline constexpr std::string_view kCodeProtocol = "protocol";
inline constexpr std::string_view kCommunicationError = "同步组件通信出错，请重启 Murvale 后重试";
inline constexpr std::string_view kMissingInstallId = "命令库缺少安装标识，请重启 Murvale 后重试";
inline constexpr std::string_view kNoRecoveryKey = "同步组件没有返回恢复密钥";
inline constexpr std::string_view kNoDeviceInfo = "同步组件没有返回设备信息";
inline constexpr std::string_view kNoDeviceRecorded = "本机没有记录设备信息，请退出登录后重新登录再开通。";
// The platform every computer of this program registers under.
inline constexpr std::string_view kPlatformId = "windows";

// The controller's handle on the program: cloned into every job.
struct AccountContext {
    runtime::RuntimeService service;
    std::filesystem::path data_dir;
    std::optional<std::string> sync_server;
    std::shared_ptr<AccountSyncPort> sync;
};

// The counts the window shows are 32-bit: larger ones read as the largest.
int clamp_count(std::uint64_t count);

// ---- sync_kv through the runtime data service (failures are code "local") ----

SyncOutcome<std::optional<std::string>> read_kv(const runtime::RuntimeService& service, std::string key);
SyncOutcome<std::monostate> write_kv(const runtime::RuntimeService& service, std::vector<runtime::SyncKeyEntry> entries);
SyncError local_error(std::string_view message);

// ---- The sync component ----

SyncOutcome<std::monostate> ensure_sync_client(const AccountContext& context);
SyncOutcome<sync::Value> call_sync_component(const AccountContext& context, std::string_view op, sync::Value args,
                                             std::vector<std::string_view> unique_keys = {});
// The arguments object of an operation.
sync::Value empty_args();
sync::Value args_of(std::initializer_list<std::pair<std::string_view, std::string_view>> members);

// ---- Status ----

struct StatusResult {
    bool loggedIn = false;
    std::optional<std::string> email;
    bool unlocked = false;
    std::optional<std::string> deviceId;
    bool hasKeyEnvelope = false;
    bool operator==(const StatusResult&) const = default;
};

struct AccountStatus {
    std::string email;
    bool logged_in = false;
    bool unlocked = false;
    bool has_key_envelope = false;
    bool sync_enabled = false;
    bool device_id_known = false;
    // This computer's device name as stored here (empty without one).
    std::string device_name;
    bool operator==(const AccountStatus&) const = default;
};

Result<StatusResult> parse_status_reply(const sync::Value& result);
// `status`, decoded (an invalid reply is the communication error).
SyncOutcome<StatusResult> read_status(const AccountContext& context);
SyncOutcome<AccountStatus> fetch_account_status(const AccountContext& context);
SyncOutcome<std::uint64_t> count_local_commands(const AccountContext& context);

// What the library records of the account: the address stored at sign-in (empty once signed out)
// and whether sync is on here; what the window goes by while the sync component cannot answer.
struct RecordedAccount {
    std::string email;
    bool sync_enabled = false;
    bool operator==(const RecordedAccount&) const = default;
};
// The status check of an opening: the status, and when it fails, what the library records (none
// when that cannot be read either).
struct InitialStatus {
    SyncOutcome<AccountStatus> status;
    std::optional<RecordedAccount> recorded;
};
InitialStatus check_account_status_job(const AccountContext& context);

// ---- Sign-in and sign-out ----

SyncOutcome<std::monostate> clear_local_sync_binding(const AccountContext& context);
SyncOutcome<AccountStatus> remember_account_email(const AccountContext& context, const std::string& email);
SyncOutcome<std::monostate> send_login_code_job(const AccountContext& context, const std::string& email);
SyncOutcome<AccountStatus> verify_login_code_job(const AccountContext& context, const std::string& email,
                                                 const std::string& code);
SyncOutcome<AccountStatus> password_login_job(const AccountContext& context, const std::string& email,
                                              const platform::SecureString& password);

struct LogoutResult {
    // The component's sign-out; a failure still signs out here.
    SyncOutcome<std::monostate> call = std::monostate{};
    // Clearing this computer's binding failed: it is still bound, so it is not signed out here.
    std::optional<SyncError> clear_error;
    // Read after a failed clearing, to show what is true.
    std::optional<SyncOutcome<AccountStatus>> status_after;
};
LogoutResult logout_job(const AccountContext& context);

// ---- Unlock ----

struct UnlockSuccess {
    AccountStatus status;
    std::uint64_t local_count = 0;
};
SyncOutcome<UnlockSuccess> unlock_job(const AccountContext& context, sync::Value args);

// ---- Keys ----

std::size_t recovery_key_group_count(std::string_view key);
SyncOutcome<std::string> init_keys_job(const AccountContext& context, const platform::SecureString& password);
SyncOutcome<std::string> new_recovery_key_job(const AccountContext& context);

// ---- Registration and sync ----

SyncOutcome<std::string> read_install_id(const AccountContext& context);
SyncOutcome<std::monostate> start_sync_for_space(const AccountContext& context, const std::string& install_id);
// Sync turned on for this computer's device: the name the device goes by now.
using SyncTurnedOn = SyncOutcome<std::string>;
SyncTurnedOn register_device_with_cloud(const AccountContext& context, std::string_view op, sync::Value args,
                                        const std::string& name, const std::string& email);
SyncTurnedOn enable_sync_for_device(const AccountContext& context);
SyncTurnedOn register_after_status_job(const AccountContext& context, const std::string& name,
                                       const std::string& email);
SyncTurnedOn register_device_job(const AccountContext& context, const std::string& name, const std::string& email);
SyncOutcome<std::monostate> start_sync_job(const AccountContext& context);

}  // namespace murvale::app::account
