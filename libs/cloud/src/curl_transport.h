#pragma once
// How libcurl's failures are described in transport texts. Kept apart so the mapping can be
// checked without a network.

#include <string_view>

namespace murvale::cloud::detail {

// The reason text for a CURLcode.
std::string_view curl_reason(int curl_code);

// Where an exchange stood when it failed.
enum class Phase { sending, awaiting_response, reading_headers, reading_body };
// The step label of a failure with `curl_code` in `phase`.
std::string_view failure_step(int curl_code, Phase phase);

}  // namespace murvale::cloud::detail
