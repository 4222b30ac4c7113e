#include "operations.h"

namespace murvale::gateway::ops {

IpcResult<Value> handle_hello(GatewayState&, const Value& args) {
    // The protocol number sent is not compared: the main program checks the one we answer.
    if (!sync::read_hello_args(args)) return sync::generic_protocol_error();
    return sync::hello_result_value();
}

IpcResult<Value> handle_shutdown(GatewayState&, const Value&) { return empty_object(); }

sync::ErrorBody cloud_error_body(cloud::CloudError error) {
    sync::ErrorBody body;
    body.code = std::move(error.code);
    body.message = std::move(error.message);
    body.details = std::move(error.details);
    return body;
}

sync::ErrorBody session_cloud_error(GatewayState& state, cloud::CloudError error) {
    if (error.code == sync::kCodeUnauthorized) clear_session_state(state);
    return cloud_error_body(std::move(error));
}

}  // namespace murvale::gateway::ops
