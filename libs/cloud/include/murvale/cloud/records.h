#pragma once
// Records of the cloud service that the gateway state works with.

#include "murvale/platform/secure_memory.h"

#include <cstdint>
#include <optional>
#include <string>

namespace murvale::cloud {

// The signed-in account as the cloud reports it (GET /v1/me, and inside a sign-in reply).
struct Me {
    std::string id;
    std::string email;
    std::uint64_t storage_used_bytes = 0;
    bool has_password = false;
    bool has_key_envelope = false;
    std::optional<std::string> session_device_id;
};

// The reply to a successful sign-in.
struct LoginResponse {
    platform::SecureString token;
    bool is_new_account = false;
    Me me;
};

}  // namespace murvale::cloud
