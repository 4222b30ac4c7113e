/*
 * Turns version text into a ReleaseVersion whose release_sequence packs the whole version into one
 * ordered number, and maps release channels to and from their names. parse_version cuts the text
 * at its first dash, splits each half at its dots and reads the numbers through
 * parse_version_part, returning the first error it meets. The sequence is built from decimal
 * fields, so the range checks ahead of the arithmetic are what keep one field from spilling into
 * the next.
 */
#include "murvale/core/version.h"

#include "murvale/core/text.h"

#include <array>
#include <vector>

namespace murvale {

#ifndef MURVALE_VERSION_TEXT
#error "MURVALE_VERSION_TEXT comes from the build"
#endif
constinit const std::string_view kProgramVersion = MURVALE_VERSION_TEXT;

namespace {

// Indexed by the numeric value of ReleaseChannel in both directions, so the order here has to
// match the enumerators.
constexpr std::array<std::string_view, 4> kChannelNames{"alpha", "beta", "rc", "stable"};

// The pieces are views into the caller's text, which must outlive them. Empty pieces are kept:
// "1." gives "1" and "", and an empty text gives one empty piece.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const std::size_t dot = s.find('.');
        pieces.push_back(s.substr(0, dot));
        if (dot == std::string_view::npos) return pieces;
        s.remove_prefix(dot + 1);
    }
}

std::optional<std::string_view> piece_at(const std::vector<std::string_view>& pieces, std::size_t i) {
    if (i < pieces.size()) return pieces[i];
    return std::nullopt;
}

}  // namespace

std::string_view channel_name(ReleaseChannel channel) { return kChannelNames[static_cast<std::size_t>(channel)]; }

Result<ReleaseChannel> parse_release_channel(std::string_view text) {
    for (std::size_t i = 0; i < kChannelNames.size(); ++i) {
        if (kChannelNames[i] == text) return static_cast<ReleaseChannel>(i);
    }
    return make_error("不支持的 Murvale 发布通道：" + text::quoted_value(text));
}

// An absent piece and an empty one fail differently: "1.2" lacks its patch, while "1.2." has an
// invalid one. Leading zeros pass, so "007" reads as 7.
Result<std::uint32_t> parse_version_part(std::optional<std::string_view> piece, std::string_view part) {
    if (!piece) return make_error("版本缺少 " + std::string(part));
    const std::string_view p = *piece;
    bool digits = !p.empty();
    for (const char c : p) digits = digits && c >= '0' && c <= '9';
    if (!digits) return make_error("版本 " + std::string(part) + " 无效：" + text::quoted_value(p));
    std::uint64_t value = 0;
    // Checking after each digit keeps value within 32 bits before the next multiplication, so the
    // 64-bit value cannot wrap however long the text is.
    for (const char c : p) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > UINT32_MAX) return make_error("版本 " + std::string(part) + " 超出范围：" + text::quoted_value(p));
    }
    return static_cast<std::uint32_t>(value);
}

Result<ReleaseVersion> parse_version(std::string_view text) {
    const std::size_t dash = text.find('-');
    const std::string_view core = text.substr(0, dash);
    // A text that ends in "-" has no pre-release: it reads as the version before it.
    const std::string_view pre = dash == std::string_view::npos ? std::string_view() : text.substr(dash + 1);

    const auto pieces = split_dots(core);
    auto major = parse_version_part(piece_at(pieces, 0), "major");
    if (!major) return major.error();
    auto minor = parse_version_part(piece_at(pieces, 1), "minor");
    if (!minor) return minor.error();
    auto patch = parse_version_part(piece_at(pieces, 2), "patch");
    if (!patch) return patch.error();
    if (pieces.size() > 3) return make_error("不支持的 Murvale 版本格式：" + text::quoted_value(text));
    if (*major > 20 || *minor > 99 || *patch > 99)
        return make_error("版本超出 release sequence 范围：" + text::quoted_value(text));

    ReleaseChannel channel = ReleaseChannel::stable;
    std::uint32_t base = 9000;
    std::uint32_t ordinal = 0;
    if (!pre.empty()) {
        const auto pre_pieces = split_dots(pre);
        // The ordinal is read before the kind is looked at, so "1.2.3-foo" fails for its missing
        // ordinal and not for its channel.
        auto number = parse_version_part(piece_at(pre_pieces, 1), "prerelease ordinal");
        if (!number) return number.error();
        // Three digits at most keep the channels apart: beta.999 adds 2999, still below the 3000
        // where rc starts.
        if (*number > 999 || pre_pieces.size() > 2)
            return make_error("不支持的 Murvale 预发布版本格式：" + text::quoted_value(text));
        const std::string_view kind = pre_pieces[0];
        if (kind == "alpha") {
            channel = ReleaseChannel::alpha;
            base = 1000;
        } else if (kind == "beta") {
            channel = ReleaseChannel::beta;
            base = 2000;
        } else if (kind == "rc") {
            channel = ReleaseChannel::rc;
            base = 3000;
        } else {
            return make_error("不支持的 Murvale 发布通道：" + text::quoted_value(kind));
        }
        ordinal = *number;
    }

    ReleaseVersion out;
    out.version = std::string(text);
    // 1.2.3-rc.4 gives 102033004 and the final 1.2.3 gives 102039000, so a release sorts after its
    // own pre-releases. The largest result, for 20.99.99, is 2099999000 and fits in 32 bits.
    out.release_sequence = *major * 100000000u + *minor * 1000000u + *patch * 10000u + base + ordinal;
    out.channel = channel;
    // Compares enumerator values, so it relies on rc and stable coming after alpha and beta.
    out.require_signed = channel >= ReleaseChannel::rc;
    return out;
}

}  // namespace murvale
