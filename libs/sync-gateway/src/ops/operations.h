#pragma once
// The handlers behind the dispatcher, grouped by what they concern.

#include "murvale/cloud/cloud_client.h"
#include "murvale/sync/protocol.h"
#include "murvale/sync_gateway/gateway_state.h"

#include <optional>
#include <string_view>

namespace murvale::gateway::ops {

using sync::IpcResult;
using sync::Value;

using Handler = IpcResult<Value>(GatewayState& state, const Value& args);

Handler handle_hello;
Handler handle_shutdown;

Handler handle_status;
Handler handle_me;
Handler handle_auth_start;
Handler handle_auth_verify;
Handler handle_auth_password;
Handler handle_auth_logout;
Handler handle_account_delete;

Handler handle_keys_init;
Handler handle_keys_unlock;
Handler handle_keys_verify_secret;
Handler handle_keys_change_password;
Handler handle_keys_new_recovery;

Handler handle_records_pull;
Handler handle_records_push;

Handler handle_snapshots_list;
Handler handle_snapshots_get;
Handler handle_trash_list;
Handler handle_space_delete;

Handler handle_device_list;
Handler handle_device_register;
Handler handle_device_attach;
Handler handle_device_rename;
Handler handle_device_remove;

Handler handle_update_check;

// A cloud failure as the reply carries it: code, message and details unchanged.
sync::ErrorBody cloud_error_body(cloud::CloudError error);
// The same for a request made on behalf of the session: a refused token ends the session first.
sync::ErrorBody session_cloud_error(GatewayState& state, cloud::CloudError error);

// The body text of a sealed record, or the message why it cannot be read.
Result<platform::SecureString> open_record_text(const cloud::MasterKey& master_key, std::string_view space_id,
                                                std::string_view record_id, std::span<const unsigned char> sealed);

inline Value empty_object() { return Value::object(); }
inline Value nullable_string(const std::optional<std::string>& text) {
    return text ? sync::make_string(*text) : Value(nullptr);
}

}  // namespace murvale::gateway::ops
