#include "../args.h"
#include "operations.h"

#include "murvale/core/text.h"
#include "murvale/sync_gateway/build_settings.h"

namespace murvale::gateway::ops {

IpcResult<Value> handle_update_check(GatewayState& state, const Value& args) {
    auto a = read_update_check_args(args);
    if (!a) return sync::generic_protocol_error();
    if (a->channel != "stable" && a->channel != "beta") return sync::ipc_error(sync::kCodeProtocol, "不支持的更新通道");
    const std::string base = a->base_url && !text::trim_view(*a->base_url).empty() ? *a->base_url
                                                                                   : std::string(build::kDefaultUpdateBaseUrl);
    auto address = parse_server_address(base);
    if (!address) return sync::ipc_error(sync::kCodeProtocol, "更新源地址无效");
    if (!state.client_factory) return sync::ipc_error(sync::kCodeNetwork, "无法连接到同步服务（网络错误，错误 0，初始化）");
    // The check's own client: not the session's, and it carries no token.
    auto client = state.client_factory(*address);
    if (!client) return sync::ipc_error(sync::kCodeNetwork, client.message());
    return sync::generic_protocol_error();
}

}  // namespace murvale::gateway::ops
