#include "../args.h"
#include "operations.h"

namespace murvale::gateway::ops {

IpcResult<Value> handle_device_list(GatewayState& state, const Value&) {
    if (auto key = require_unlocked(state); !key) return std::move(key).error();
    return reach_cloud(state);
}

IpcResult<Value> handle_device_register(GatewayState& state, const Value& args) {
    auto a = read_device_register_args(args);
    if (!a) return sync::generic_protocol_error();
    auto key = require_unlocked(state);
    if (!key) return std::move(key).error();
    // A name that is too long is refused before anything is sent.
    if (auto sealed = cloud::encrypt_meta(*key, state.session->account_id, a->name); !sealed)
        return sync::ipc_error(sync::kCodeProtocol, sealed.message());
    return reach_cloud(state);
}

IpcResult<Value> handle_device_attach(GatewayState& state, const Value& args) {
    if (!read_device_attach_args(args)) return sync::generic_protocol_error();
    if (auto key = require_unlocked(state); !key) return std::move(key).error();
    return reach_cloud(state);
}

IpcResult<Value> handle_device_rename(GatewayState& state, const Value& args) {
    auto a = read_device_rename_args(args);
    if (!a) return sync::generic_protocol_error();
    auto key = require_unlocked(state);
    if (!key) return std::move(key).error();
    if (auto sealed = cloud::encrypt_meta(*key, state.session->account_id, a->name); !sealed)
        return sync::ipc_error(sync::kCodeProtocol, sealed.message());
    return reach_cloud(state);
}

IpcResult<Value> handle_device_remove(GatewayState& state, const Value& args) {
    if (!read_device_remove_args(args)) return sync::generic_protocol_error();
    if (auto s = require_session(state); !s) return std::move(s).error();
    return reach_cloud(state);
}

}  // namespace murvale::gateway::ops
