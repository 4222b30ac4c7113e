#include "operations.h"

namespace murvale::gateway::ops {

IpcResult<Value> handle_hello(GatewayState&, const Value& args) {
    // The protocol number sent is not compared: the main program checks the one we answer.
    if (!sync::read_hello_args(args)) return sync::generic_protocol_error();
    return sync::hello_result_value();
}

IpcResult<Value> handle_shutdown(GatewayState&, const Value&) { return empty_object(); }

IpcResult<Value> reach_cloud(GatewayState& state) {
    auto client = get_api_client(state);
    if (!client) return std::move(client).error();
    return sync::generic_protocol_error();
}

}  // namespace murvale::gateway::ops
