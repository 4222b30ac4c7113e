#pragma once
// Version texts of Murvale releases and the release sequence that orders them. Pure functions.

#include "murvale/core/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murvale {

// The program's own version text ("0.5.0"), taken from the build's project version. The
// settings and About windows, the update check and the release checks all show this one.
extern const std::string_view kProgramVersion;

// In this order: a channel at or after `rc` is a release candidate or a stable release.
enum class ReleaseChannel { alpha, beta, rc, stable };

struct ReleaseVersion {
    std::string version;  // the text as given, never normalised
    std::uint32_t release_sequence = 0;
    bool require_signed = false;  // rc and stable
    ReleaseChannel channel = ReleaseChannel::stable;
};

// major.minor.patch, optionally "-" kind "." ordinal with kind alpha, beta or rc.
Result<ReleaseVersion> parse_version(std::string_view text);
// The channel whose name is exactly `text`.
Result<ReleaseChannel> parse_release_channel(std::string_view text);
// One numeric piece of a version; `piece` is none when the piece is missing. `part` names it in
// messages ("major", "minor", "patch", "prerelease ordinal").
Result<std::uint32_t> parse_version_part(std::optional<std::string_view> piece, std::string_view part);

std::string_view channel_name(ReleaseChannel channel);

}  // namespace murvale
