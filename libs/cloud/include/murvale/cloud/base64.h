#pragma once
// Base64 with the standard alphabet and "=" padding. Decoding is canonical: every character in
// the alphabet, padding present and correct, and no stray bits after the last byte.

#include "murvale/core/result.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace murvale::cloud {

std::string base64_encode(std::span<const unsigned char> bytes);
Result<std::vector<unsigned char>> base64_decode(std::string_view text);

}  // namespace murvale::cloud
