#include "../args.h"
#include "operations.h"

namespace murvale::gateway::ops {

IpcResult<Value> handle_snapshots_list(GatewayState& state, const Value& args) {
    if (!read_space_args(args)) return sync::generic_protocol_error();
    if (auto s = require_session(state); !s) return std::move(s).error();
    return reach_cloud(state);
}

IpcResult<Value> handle_snapshots_get(GatewayState& state, const Value& args) {
    if (!read_snapshots_get_args(args)) return sync::generic_protocol_error();
    if (auto key = require_unlocked(state); !key) return std::move(key).error();
    return reach_cloud(state);
}

IpcResult<Value> handle_trash_list(GatewayState& state, const Value& args) {
    if (!read_space_args(args)) return sync::generic_protocol_error();
    if (auto key = require_unlocked(state); !key) return std::move(key).error();
    return reach_cloud(state);
}

IpcResult<Value> handle_space_delete(GatewayState& state, const Value& args) {
    if (!read_space_args(args)) return sync::generic_protocol_error();
    if (auto s = require_session(state); !s) return std::move(s).error();
    return reach_cloud(state);
}

}  // namespace murvale::gateway::ops
