#pragma once
// The handlers behind the dispatcher, grouped by what they concern.

#include "murvale/sync/protocol.h"
#include "murvale/sync_gateway/gateway_state.h"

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

// The step every cloud operation takes once its local checks passed: obtaining the cloud client.
// The exchange itself belongs to the HTTPS client; until an operation has one, a created client
// still cannot serve it and the request is refused as one the component cannot serve.
IpcResult<Value> reach_cloud(GatewayState& state);

inline Value empty_object() { return Value::object(); }

}  // namespace murvale::gateway::ops
