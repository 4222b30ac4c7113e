#pragma once
// The component's client of the cloud service (one per process) or of the download server.
// The transport builds on this; the gateway only sets the bearer token before every use.

#include "murvale/platform/secure_memory.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murvale::cloud {

class CloudClient {
public:
    virtual ~CloudClient();

    // The token sent with authenticated requests; none after sign-out. The old one is wiped.
    void set_bearer_token(std::optional<std::string_view> token);
    const std::optional<platform::SecureString>& bearer_token() const { return token_; }

private:
    std::optional<platform::SecureString> token_;
};

}  // namespace murvale::cloud
