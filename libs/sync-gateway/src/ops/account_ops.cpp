#include "../args.h"
#include "operations.h"

namespace murvale::gateway::ops {

namespace {
Value nullable(const std::optional<std::string>& text) { return text ? sync::make_string(*text) : Value(nullptr); }
}  // namespace

IpcResult<Value> handle_status(GatewayState& state, const Value&) {
    Value out = Value::object();
    const SyncSession* s = state.session ? &*state.session : nullptr;
    out["loggedIn"] = s != nullptr;
    out["email"] = s != nullptr ? sync::make_string(s->email) : Value(nullptr);
    out["unlocked"] = state.master_key.has_value();
    out["deviceId"] = s != nullptr ? nullable(s->device_id) : Value(nullptr);
    out["hasKeyEnvelope"] = s != nullptr && s->has_key_envelope;
    return out;
}

IpcResult<Value> handle_me(GatewayState& state, const Value&) {
    if (auto s = require_session(state); !s) return std::move(s).error();
    return reach_cloud(state);
}

IpcResult<Value> handle_auth_start(GatewayState& state, const Value& args) {
    if (!read_auth_start_args(args)) return sync::generic_protocol_error();
    return reach_cloud(state);
}

IpcResult<Value> handle_auth_verify(GatewayState& state, const Value& args) {
    if (!read_auth_verify_args(args)) return sync::generic_protocol_error();
    if (auto store = require_secret_store(state); !store) return std::move(store).error();
    return reach_cloud(state);
}

IpcResult<Value> handle_auth_password(GatewayState& state, const Value& args) {
    if (!read_auth_password_args(args)) return sync::generic_protocol_error();
    if (auto store = require_secret_store(state); !store) return std::move(store).error();
    return reach_cloud(state);
}

IpcResult<Value> handle_auth_logout(GatewayState& state, const Value&) {
    // The cloud is told when it can be reached; signing out here never depends on it.
    if (state.session) (void)get_api_client(state);
    if (auto st = forget_session(state); !st) return std::move(st).error();
    return empty_object();
}

IpcResult<Value> handle_account_delete(GatewayState& state, const Value& args) {
    if (!read_account_delete_args(args)) return sync::generic_protocol_error();
    if (auto s = require_session(state); !s) return std::move(s).error();
    return reach_cloud(state);
}

}  // namespace murvale::gateway::ops
