#include "../args.h"
#include "operations.h"

namespace murvale::gateway::ops {

IpcResult<Value> handle_keys_init(GatewayState& state, const Value& args) {
    if (!read_keys_init_args(args)) return sync::generic_protocol_error();
    if (auto s = require_session(state); !s) return std::move(s).error();
    return reach_cloud(state);
}

IpcResult<Value> handle_keys_unlock(GatewayState& state, const Value& args) {
    if (!read_keys_secret_args(args)) return sync::generic_protocol_error();
    if (auto s = require_session(state); !s) return std::move(s).error();
    return reach_cloud(state);
}

IpcResult<Value> handle_keys_verify_secret(GatewayState& state, const Value& args) {
    if (!read_keys_secret_args(args)) return sync::generic_protocol_error();
    if (auto s = require_session(state); !s) return std::move(s).error();
    return reach_cloud(state);
}

IpcResult<Value> handle_keys_change_password(GatewayState& state, const Value& args) {
    if (!read_keys_change_password_args(args)) return sync::generic_protocol_error();
    if (auto key = require_unlocked(state); !key) return std::move(key).error();
    return reach_cloud(state);
}

IpcResult<Value> handle_keys_new_recovery(GatewayState& state, const Value&) {
    if (auto key = require_unlocked(state); !key) return std::move(key).error();
    return reach_cloud(state);
}

}  // namespace murvale::gateway::ops
