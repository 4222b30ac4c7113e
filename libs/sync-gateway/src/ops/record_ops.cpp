#include "../args.h"
#include "operations.h"

namespace murvale::gateway::ops {

namespace {
constexpr std::size_t kMaxPushChanges = 500;
}  // namespace

IpcResult<Value> handle_records_pull(GatewayState& state, const Value& args) {
    if (!read_records_pull_args(args)) return sync::generic_protocol_error();
    if (auto key = require_unlocked(state); !key) return std::move(key).error();
    return reach_cloud(state);
}

IpcResult<Value> handle_records_push(GatewayState& state, const Value& args) {
    auto push = read_records_push_args(args);
    if (!push) return sync::generic_protocol_error();
    // Comes before every other check, so a signed-out caller learns the limit too.
    if (push->changes.size() > kMaxPushChanges)
        return sync::ipc_error(sync::kCodeProtocol, "一次最多上传 " + std::to_string(kMaxPushChanges) + " 条记录");
    if (auto key = require_unlocked(state); !key) return std::move(key).error();
    for (const auto& change : push->changes) {
        // Nothing of a batch is sent when one change has nothing to upload.
        if (!change.deleted && !change.body) return sync::generic_protocol_error();
    }
    return reach_cloud(state);
}

}  // namespace murvale::gateway::ops
