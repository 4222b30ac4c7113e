#pragma once
// The release key that the update feed is signed with, built in as RELEASE_PUBLIC_KEY_HEX.

#include "murvale/core/result.h"

#include <array>
#include <string_view>

namespace murvale::cloud {

using PublicKey = std::array<unsigned char, 32>;

inline constexpr std::string_view kReleaseKeyId = "mv-release-2026-1";
inline constexpr std::string_view kBadEmbeddedReleaseKey = "embedded RELEASE_PUBLIC_KEY_HEX must be valid 32-byte hex";

// 64 hex digits, white space around them allowed.
Result<PublicKey> decode_public_key_hex(std::string_view text);
// The built-in key; a failure is a defect of the build.
Result<PublicKey> load_release_public_key();

// The signing prefix of the update feed: the fixed label and one line feed.
std::string_view update_signing_prefix();

}  // namespace murvale::cloud
