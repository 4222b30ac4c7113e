#pragma once
// The murvale-sync program: command line, start-up and the request loop.

#include "murvale/sync_gateway/gateway_state.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvale::gateway {

inline constexpr int kExitOk = 0;
inline constexpr int kExitIoFailure = 1;
inline constexpr int kExitStartupError = 2;

// The program's streams; the real program uses its standard input, output and error.
struct ComponentIo {
    // Bytes read, 0 at the end of input, negative on failure.
    std::function<std::int64_t(char* data, std::size_t size)> read;
    // Writes everything (and flushes); false on failure.
    std::function<bool(std::string_view bytes)> write;
    std::function<void(std::string_view line)> error_line;
};

ComponentIo standard_io();

struct ComponentOptions {
    std::string data_dir;
    std::optional<std::string> install_id;
    ServerAddress server;
};

// The accepted command line, or the start-up message.
Result<ComponentOptions> parse_component_args(const std::vector<std::string>& args, std::string_view default_server);

bool is_valid_install_id(std::string_view id);

// The whole program; returns the exit code.
int sync_component_main(const std::vector<std::string>& args, const GatewayConfig& config, ComponentIo& io);

// Serves requests until `shutdown`, the end of input or a stream failure; returns the exit code.
int run_request_loop(GatewayState& state, ComponentIo& io);

}  // namespace murvale::gateway
