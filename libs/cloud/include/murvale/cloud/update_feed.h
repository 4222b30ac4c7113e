#pragma once
// The signed update feed: one JSON document per release channel with a detached Ed25519
// signature beside it. The signature covers the signing prefix followed by the feed's bytes
// exactly as served, and is checked before any of the JSON is read.

#include "murvale/cloud/release_key.h"
#include "murvale/core/result.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace murvale::cloud {

inline constexpr std::size_t kMaxFeedBytes = 1048576;
inline constexpr std::size_t kMaxSignatureBytes = 4096;

struct UpdateArtifact {
    std::string kind;
    std::string name;
    std::string path;
    std::uint64_t bytes = 0;
    std::string sha256;
};

struct UpdatePlatformEntry {
    std::string version;
    std::uint32_t release_sequence = 0;
    std::uint32_t min_data_schema = 0;
    std::string notes_summary;
    std::string notes_url;
    std::string install_cmd;
    std::optional<std::string> scoop_cmd;
    std::vector<UpdateArtifact> artifacts;
};

struct UpdateMirror {
    std::string id;
    std::string region;
    std::string base_url;
    std::uint32_t priority = 0;
};

struct UpdateFeed {
    std::uint32_t schema = 0;
    std::string product;
    std::string channel;
    std::string key_id;
    std::string generated_utc;
    std::string download_page;
    std::vector<UpdateMirror> mirrors;
    std::map<std::string, UpdatePlatformEntry> platforms;  // ascending byte order of the name
};

// "https://", at least one more character that is not "/", and no white space or control
// character anywhere. Nothing is trimmed first.
bool is_https_address(std::string_view text);

// The checked feed, or the first failed check's message.
Result<UpdateFeed> verify_update_feed(std::span<const unsigned char> feed, std::string_view signature_text,
                                      std::string_view expected_channel, std::string_view expected_key_id,
                                      const PublicKey& release_key);

}  // namespace murvale::cloud
