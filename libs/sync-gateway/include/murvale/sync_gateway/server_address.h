#pragma once
// The address of the cloud service or the download server: https with a host and an optional
// port, nothing else; plain http only for a test service on this computer with an explicit port.

#include "murvale/core/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace murvale::gateway {

struct ServerAddress {
    std::string host;  // ASCII lower case
    std::uint16_t port = 443;
    bool secure = true;
    bool operator==(const ServerAddress&) const = default;
};

// The failure message ends with the whole address, unchanged.
Result<ServerAddress> parse_server_address(std::string_view address);

}  // namespace murvale::gateway
