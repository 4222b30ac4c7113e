#include "murvale/cloud/cloud_client.h"

namespace murvale::cloud {

CloudClient::~CloudClient() {
    if (token_) platform::wipe_string(*token_);
}

void CloudClient::set_bearer_token(std::optional<std::string_view> token) {
    if (token_) platform::wipe_string(*token_);
    token_.reset();
    if (token) token_.emplace(token->data(), token->size());
}

}  // namespace murvale::cloud
