#pragma once
// Argument records of the operations, read from `args` under the protocol's reading rules.
// A failure is never described to the caller: every operation answers it with the generic
// protocol error.

#include "murvale/core/result.h"
#include "murvale/sync/value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace murvale::gateway {

using platform::SecureString;
using sync::Value;

struct AuthStartArgs { std::string email; };
struct AuthVerifyArgs { std::string email; SecureString code; };
struct AuthPasswordArgs { std::string email; SecureString password; };
struct AccountDeleteArgs { std::string confirm_email; };

struct KeysInitArgs { SecureString password; };
// Exactly one of the two must be given; that is judged after the envelope was fetched.
struct KeysSecretArgs {
    std::optional<SecureString> password;
    std::optional<SecureString> recovery_key;
};
struct KeysChangePasswordArgs { SecureString new_password; };

struct RecordsPullArgs {
    std::string space_id;
    std::uint64_t since = 0;
    std::uint32_t limit = 0;
};
struct PushChange {
    std::string record_id;
    std::int64_t base_rev = 0;
    bool deleted = false;
    std::optional<SecureString> body;
};
struct RecordsPushArgs {
    std::string space_id;
    std::vector<PushChange> changes;
};

struct SpaceArgs { std::string space_id; };
struct SnapshotsGetArgs { std::string space_id; std::string snapshot_id; };

struct DeviceRegisterArgs { std::string name; std::string install_id; };
struct DeviceAttachArgs { std::string device_id; std::string install_id; bool takeover = false; };
struct DeviceRenameArgs { std::string device_id; std::string name; };
struct DeviceRemoveArgs { std::string device_id; };

struct UpdateCheckArgs {
    std::string current_version;
    std::string channel;
    std::optional<std::string> base_url;
};

Result<AuthStartArgs> read_auth_start_args(const Value& args);
Result<AuthVerifyArgs> read_auth_verify_args(const Value& args);
Result<AuthPasswordArgs> read_auth_password_args(const Value& args);
Result<AccountDeleteArgs> read_account_delete_args(const Value& args);
Result<KeysInitArgs> read_keys_init_args(const Value& args);
Result<KeysSecretArgs> read_keys_secret_args(const Value& args);
Result<KeysChangePasswordArgs> read_keys_change_password_args(const Value& args);
Result<RecordsPullArgs> read_records_pull_args(const Value& args);
// `changes` is checked to be an array of at most what the caller reads; its elements later.
Result<RecordsPushArgs> read_records_push_args(const Value& args);
Result<SpaceArgs> read_space_args(const Value& args);
Result<SnapshotsGetArgs> read_snapshots_get_args(const Value& args);
Result<DeviceRegisterArgs> read_device_register_args(const Value& args);
Result<DeviceAttachArgs> read_device_attach_args(const Value& args);
Result<DeviceRenameArgs> read_device_rename_args(const Value& args);
Result<DeviceRemoveArgs> read_device_remove_args(const Value& args);
Result<UpdateCheckArgs> read_update_check_args(const Value& args);

}  // namespace murvale::gateway
