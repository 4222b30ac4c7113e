/*
 * Pins down how a version text becomes a channel, a release sequence number and a signing
 * requirement, and which message comes back when it cannot. The tests are tables run through
 * parse_version, comparing the parsed fields on success and the full message text on failure. The
 * sequence number carries the ordering, so several expectations compare sequences rather than
 * texts. Further tests cover the channel names on their own, the shortening of quoted input in
 * messages, and the version constant the program itself carries.
 */
#include "murvale/core/version.h"

#include <gtest/gtest.h>

namespace murvale {
namespace {

TEST(Version, ReadsChannelSequenceAndSigningRequirement) {
    struct Case {
        const char* text;
        ReleaseChannel channel;
        std::uint32_t sequence;
        bool require_signed;
    };
    // The sequence is decimal fields side by side: major * 100000000 + minor * 1000000 + patch *
    // 10000 + kind * 1000 + ordinal, with kind 1 for alpha, 2 for beta, 3 for rc and 9 for stable.
    // So 1.2.3-beta.4 gives 100000000 + 2000000 + 30000 + 2000 + 4 = 102032004. Stable and rc
    // require signing; alpha and beta do not.
    const Case cases[] = {
        {"0.5.0", ReleaseChannel::stable, 5009000, true},
        {"0.5.0-beta.1", ReleaseChannel::beta, 5002001, false},
        {"0.5.0-rc.2", ReleaseChannel::rc, 5003002, true},
        {"0.5.0-alpha.0", ReleaseChannel::alpha, 5001000, false},
        {"1.2.3-beta.4", ReleaseChannel::beta, 102032004, false},
        {"1.2.3-rc.0", ReleaseChannel::rc, 102033000, true},
        {"20.99.99", ReleaseChannel::stable, 2099999000, true},
        {"20.99.99-rc.999", ReleaseChannel::rc, 2099993999, true},
        {"01.002.0003", ReleaseChannel::stable, 102039000, true},
        // Nothing after the dash: the stable version before it.
        {"1.0.0-", ReleaseChannel::stable, 100009000, true},
    };
    for (const auto& c : cases) {
        auto v = parse_version(c.text);
        ASSERT_TRUE(v.ok()) << c.text << ": " << v.message();
        // The text is kept as given: leading zeros and a trailing dash survive here even though
        // they do not affect the sequence.
        EXPECT_EQ(v->version, c.text);
        EXPECT_EQ(v->channel, c.channel) << c.text;
        EXPECT_EQ(v->release_sequence, c.sequence) << c.text;
        EXPECT_EQ(v->require_signed, c.require_signed) << c.text;
    }
    // Equal sequences are the same version whatever the text; a final release ranks last.
    EXPECT_EQ(parse_version("1.0.0-rc.1")->release_sequence, parse_version("1.0.0-rc.01")->release_sequence);
    EXPECT_LT(parse_version("1.0.0-rc.999")->release_sequence, parse_version("1.0.0")->release_sequence);
    // Holds because an ordinal stops at 999 and so cannot carry into the kind digit: 100001999
    // against 100002000.
    EXPECT_LT(parse_version("1.0.0-alpha.999")->release_sequence, parse_version("1.0.0-beta.0")->release_sequence);
}

TEST(Version, ReportsTheFirstFaultInReadingOrder) {
    struct Case {
        const char* text;
        const char* message;
    };
    // A row may hold several faults, and the expected message names the one met first: "x.2" also
    // lacks a patch, but major is reported. 4294967296 is 2^32 and fails as a single number,
    // whereas 21.0.0 reads fine and fails only once the sequence range is checked.
    const Case cases[] = {
        {"", "版本 major 无效："},
        {" 1.0.0", "版本 major 无效： 1"},
        {"+1.0.0", "版本 major 无效：+1"},
        {"1.2", "版本缺少 patch"},
        {"x.2", "版本 major 无效：x"},
        {"1..2", "版本 minor 无效："},
        {"1.2.3.4", "不支持的 Murvale 版本格式：1.2.3.4"},
        {"21.0.0", "版本超出 release sequence 范围：21.0.0"},
        {"1.100.0", "版本超出 release sequence 范围：1.100.0"},
        {"1.0.100", "版本超出 release sequence 范围：1.0.100"},
        {"4294967296.0.0", "版本 major 超出范围：4294967296"},
        {"1.0.0-beta", "版本缺少 prerelease ordinal"},
        {"1.0.0-beta.", "版本 prerelease ordinal 无效："},
        {"1.0.0-beta.1000", "不支持的 Murvale 预发布版本格式：1.0.0-beta.1000"},
        {"1.0.0-beta.1.2", "不支持的 Murvale 预发布版本格式：1.0.0-beta.1.2"},
        {"1.0.0-Beta.1", "不支持的 Murvale 发布通道：Beta"},
        {"1.0.0-stable.1", "不支持的 Murvale 发布通道：stable"},
        {"1.0.0-rc.1-x", "版本 prerelease ordinal 无效：1-x"},
        // The ordinal is read before the kind is judged.
        {"1.0.0-gamma.x", "版本 prerelease ordinal 无效：x"},
    };
    for (const auto& c : cases) {
        auto v = parse_version(c.text);
        ASSERT_FALSE(v.ok()) << c.text;
        EXPECT_EQ(v.message(), c.message) << c.text;
    }
}

TEST(Version, ChannelNamesMatchExactly) {
    EXPECT_EQ(*parse_release_channel("rc"), ReleaseChannel::rc);
    EXPECT_EQ(*parse_release_channel("stable"), ReleaseChannel::stable);
    // Matching is case-sensitive and does not trim. "stable" is accepted here, yet parse_version
    // refuses it as a prerelease kind.
    for (const char* bad : {"RC", "", " beta", "final"}) {
        EXPECT_EQ(parse_release_channel(bad).message(), std::string("不支持的 Murvale 发布通道：") + bad);
    }
    EXPECT_EQ(channel_name(ReleaseChannel::alpha), "alpha");
    EXPECT_EQ(channel_name(ReleaseChannel::stable), "stable");
}

}  // namespace
}  // namespace murvale

namespace murvale {
namespace {

TEST(Version, MessagesQuoteALongVersionOnlyInPart) {
    const std::string digits(30000, '9');
    const std::string cut = std::string(80, '9') + "…";
    const std::pair<std::string, std::string> cases[] = {
        {digits, "版本 major 超出范围：" + cut},
        {"1." + digits + ".0", "版本 minor 超出范围：" + cut},
        {"1.0." + digits + "x", "版本 patch 无效：" + cut},
        {"1.0.0.0" + digits, "不支持的 Murvale 版本格式：" + std::string("1.0.0.0") + std::string(73, '9') + "…"},
        {"1.0.0-" + digits + ".1", "不支持的 Murvale 发布通道：" + cut},
    };
    for (const auto& [text, message] : cases) {
        auto v = parse_version(text);
        ASSERT_FALSE(v.ok());
        EXPECT_EQ(v.message(), message);
    }
}

TEST(Version, TheProgramsOwnVersionIsAStableRelease) {
    // A version bump has to change this text and the sequence below together; 0.5.0 gives 5 *
    // 1000000 + 9000.
    EXPECT_EQ(kProgramVersion, "0.5.0");
    auto v = parse_version(kProgramVersion);
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v->channel, ReleaseChannel::stable);
    EXPECT_EQ(v->release_sequence, 5009000u);
    EXPECT_TRUE(v->require_signed);
}

}  // namespace
}  // namespace murvale
