#pragma once
// Selects the operation that a request names and turns its outcome into the reply.

#include "murvale/sync/protocol.h"
#include "murvale/sync_gateway/gateway_state.h"

#include <span>
#include <string_view>

namespace murvale::gateway {

using OperationHandler = sync::IpcResult<sync::Value> (*)(GatewayState& state, const sync::Value& args);

struct Operation {
    std::string_view name;
    OperationHandler handler;
};

// Every operation of the protocol, `hello` and `shutdown` included.
std::span<const Operation> operations();

struct DispatchOutcome {
    sync::Response response;
    bool stop = false;  // set only by `shutdown`, once its reply is written
};

DispatchOutcome dispatch_request(GatewayState& state, const sync::Request& request);

}  // namespace murvale::gateway
