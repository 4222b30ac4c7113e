// The signed update feed, signed here with the test key pair of the test data.

#include "update_feed_signing.h"

#include "murvale/cloud/update_feed.h"
#include "murvale/platform/secure_memory.h"

#include <gtest/gtest.h>

namespace murvale::cloud {
namespace {

using nlohmann::json;
using testing::FeedSigner;

// Pins the expected key id to kReleaseKeyId and defaults the channel to "stable", so a test varies
// only the bytes, the signature, the key and, where it matters, the channel.
Result<UpdateFeed> verify(const std::string& feed, const std::string& signature, const PublicKey& key,
                          std::string_view channel = "stable") {
    return verify_update_feed(platform::as_bytes(feed), signature, channel, kReleaseKeyId, key);
}

// One signer serves a whole test, so the signatures and the public key handed to verify belong
// together. A test that wants a mismatch makes a second FeedSigner of its own.
class UpdateFeedCheck : public ::testing::Test {
protected:
    // Verifies `feed` signed as it is.
    Result<UpdateFeed> signed_check(const json& feed, std::string_view channel = "stable") {
        // Dumped once and kept: the string that is signed has to be the very string that is
        // verified.
        const std::string bytes = feed.dump();
        return verify(bytes, signer_.sign(bytes), signer_.public_key(), channel);
    }
    // Folds both outcomes into one string, so the case table can list accepted feeds beside
    // refused ones.
    std::string message_for(const json& feed) {
        auto r = signed_check(feed);
        return r.ok() ? std::string("<accepted>") : r.message();
    }
    FeedSigner signer_;
};

TEST_F(UpdateFeedCheck, ASoundSignedFeedIsReadWhole) {
    json feed = testing::sample_feed("stable");
    feed["platforms"]["macos_universal"] = feed["platforms"]["windows_x64"];
    // A null scoop_cmd must read as no command, which the EXPECT_FALSE below checks; the copy in
    // windows_x64 keeps its text.
    feed["platforms"]["macos_universal"]["scoop_cmd"] = nullptr;
    // A member the reader does not know must not make the feed fail.
    feed["unlisted"] = {{"anything", 1}};
    auto r = signed_check(feed);
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r->schema, 1u);
    EXPECT_EQ(r->download_page, "https://murvale.example/download");
    ASSERT_EQ(r->mirrors.size(), 2u);
    EXPECT_EQ(r->mirrors[1].id, "cn");
    EXPECT_EQ(r->mirrors[1].priority, 1u);
    ASSERT_EQ(r->platforms.size(), 2u);
    EXPECT_EQ(r->platforms.begin()->first, "macos_universal") << "iterated in byte order";
    EXPECT_FALSE(r->platforms.at("macos_universal").scoop_cmd);
    EXPECT_EQ(*r->platforms.at("windows_x64").scoop_cmd, "scoop update murvale");
    EXPECT_EQ(r->platforms.at("windows_x64").artifacts.at(0).bytes, 1234u);

    // The array form of a record is read too.
    json as_array = json::array({1, "Murvale", "stable", kReleaseKeyId, "t", "https://d.example", feed["mirrors"],
                                 json::object()});
    // The values stand by position: schema, product, channel, key id, generated_utc, download
    // page, mirrors, platforms. The last one is an empty object, so a feed naming no platform is
    // accepted as well.
    EXPECT_TRUE(signed_check(as_array).ok()) << signed_check(as_array).message();
}

TEST_F(UpdateFeedCheck, TheSignatureIsCheckedOverTheExactBytesBeforeAnythingElse) {
    const std::string feed = testing::sample_feed("stable").dump();
    const std::string sig = signer_.sign(feed);
    // A signature is 64 bytes. Base64 turns 3 bytes into 4 characters, so 21 full groups and one
    // left-over byte give 22 * 4 = 88, the last two being "=".
    ASSERT_EQ(sig.size(), 89u) << "88 Base64 characters and a line feed";
    EXPECT_TRUE(verify(feed, sig, signer_.public_key()).ok());
    // Blanks around the signature are dropped, the wide space U+3000 (E3 80 80) included, and the
    // line feed that sign adds is not required.
    EXPECT_TRUE(verify(feed, "\xE3\x80\x80 " + sig.substr(0, 88) + "\r\n\t", signer_.public_key()).ok());

    std::string changed = feed;
    // 1.4.0 becomes 2.4.0: the length and the JSON form stay as they were, so only the signature
    // can give the change away.
    changed[changed.find("1.4.0")] = '2';
    EXPECT_EQ(verify(changed, sig, signer_.public_key()).message(), "更新清单签名校验失败，已拒绝加载");
    // A line feed at the end means nothing to a JSON parser, yet it is a byte the signature does
    // not cover.
    EXPECT_EQ(verify(feed + "\n", sig, signer_.public_key()).message(), "更新清单签名校验失败，已拒绝加载");

    // Cutting at the first "=" leaves 86 characters. Missing padding is a decoding error and not a
    // wrong length.
    const std::string unpadded = sig.substr(0, sig.find('='));
    EXPECT_EQ(verify(feed, unpadded, signer_.public_key()).message(), "更新签名解码失败，已拒绝加载");
    EXPECT_EQ(verify(feed, "!" + sig, signer_.public_key()).message(), "更新签名解码失败，已拒绝加载");
    EXPECT_EQ(verify(feed, testing::base64_of(std::string(63, 'x')), signer_.public_key()).message(),
              "更新签名长度无效，已拒绝加载");
    // 65 bytes also encode to 88 characters, just as 64 do, so the length has to be judged on the
    // decoded bytes and not on the text.
    EXPECT_EQ(verify(feed, testing::base64_of(std::string(65, 'x')), signer_.public_key()).message(),
              "更新签名长度无效，已拒绝加载");

    // Another sound key did not sign it; a key that is no curve point is refused as such.
    FeedSigner other(std::string(32, '\x07'));
    EXPECT_EQ(verify(feed, sig, other.public_key()).message(), "更新清单签名校验失败，已拒绝加载");
    PublicKey not_a_point{};
    not_a_point.fill(0xFF);
    EXPECT_EQ(verify(feed, sig, not_a_point).message(), "更新公钥无效");

    // The size comes first, then the signature's form, then the key, then the signature.
    EXPECT_EQ(verify("", "", not_a_point).message(), "更新清单大小无效，已拒绝加载");
    // Each call in this group mends the fault the previous one was refused for, so the next check
    // in the order is the one that answers.
    EXPECT_EQ(verify(feed, "", not_a_point).message(), "更新签名长度无效，已拒绝加载");
    EXPECT_EQ(verify(feed, sig, not_a_point).message(), "更新公钥无效");
    // A signed document that is not a feed is refused only after the signature held.
    const std::string junk = "{\"schema\":1";
    EXPECT_EQ(verify(junk, sig, signer_.public_key()).message(), "更新清单签名校验失败，已拒绝加载");
    // The same junk as above, now with a signature of its own: the message moves on from the
    // signature to the JSON, which shows that the parser runs second.
    EXPECT_EQ(verify(junk, signer_.sign(junk), signer_.public_key()).message(), "更新清单 JSON 格式无效");
}

TEST_F(UpdateFeedCheck, TheFeedMayBeExactlyOneMebibyte) {
    std::string feed = testing::sample_feed("stable").dump();
    // Spaces after the closing brace are legal JSON, so the feed can grow to the limit and still
    // parse. The sample must be shorter than kMaxFeedBytes, as the subtraction is unsigned.
    feed.append(kMaxFeedBytes - feed.size(), ' ');
    EXPECT_TRUE(verify(feed, signer_.sign(feed), signer_.public_key()).ok());
    // One byte over the limit. The longer text is signed afresh, so its signature is good and the
    // size alone refuses it.
    feed.push_back(' ');
    EXPECT_EQ(verify(feed, signer_.sign(feed), signer_.public_key()).message(), "更新清单大小无效，已拒绝加载");
}

TEST_F(UpdateFeedCheck, EachCheckHasItsMessageInOrder) {
    // Builds each case from a fresh sample, so a case differs from an acceptable feed only by its
    // own change and no change leaks into the next one.
    const auto with = [](const std::function<void(json&)>& change) {
        json f = testing::sample_feed("stable");
        change(f);
        return f;
    };
    struct Case {
        json feed;
        std::string message;
    };
    // A member that is missing or does not fit its type counts as bad JSON: schema -1 gets that
    // message and not the version one, and priority 4294967296 is 2^32, one more than 32 unsigned
    // bits hold. Addresses are compared as they stand, so a leading blank or a capital scheme is
    // refused, while an empty or absent optional text passes.
    const Case cases[] = {
        {with([](json& f) { f["schema"] = 2; }), "不支持的更新清单版本：2"},
        // The first failed check wins.
        {with([](json& f) { f["schema"] = 3; f["product"] = "x"; }), "不支持的更新清单版本：3"},
        {with([](json& f) { f["schema"] = -1; }), "更新清单 JSON 格式无效"},
        {with([](json& f) { f.erase("generated_utc"); }), "更新清单 JSON 格式无效"},
        {with([](json& f) { f["mirrors"][0]["priority"] = 4294967296; }), "更新清单 JSON 格式无效"},
        {with([](json& f) { f["platforms"]["windows_x64"]["artifacts"][0].erase("sha256"); }), "更新清单 JSON 格式无效"},
        {with([](json& f) { f["product"] = "murvale"; }), "更新清单产品不匹配：murvale"},
        {with([](json& f) { f["channel"] = "beta"; }), "更新清单通道不匹配：期望 stable，实际 beta"},
        {with([](json& f) { f["key_id"] = "mv-release-2025-9"; }),
         "更新清单签名密钥标识不匹配：期望 mv-release-2026-1，实际 mv-release-2025-9"},
        {with([](json& f) { f["download_page"] = " https://d.example"; }), "更新清单下载地址必须以 https:// 开头"},
        {with([](json& f) { f["download_page"] = "http://d.example"; }), "更新清单下载地址必须以 https:// 开头"},
        {with([](json& f) { f["download_page"] = "HTTPS://d.example"; }), "更新清单下载地址必须以 https:// 开头"},
        {with([](json& f) { f["download_page"] = "https:///d.example"; }), "更新清单下载地址必须以 https:// 开头"},
        {with([](json& f) { f["download_page"] = "https://d"; }), "<accepted>"},
        {with([](json& f) { f["mirrors"] = json::array(); }), "更新清单缺少下载镜像配置"},
        {with([](json& f) { f["mirrors"][1]["id"] = " \t"; }), "更新清单镜像地址必须以 https:// 开头"},
        {with([](json& f) { f["mirrors"][1]["base_url"] = "http://m.example"; }), "更新清单镜像地址必须以 https:// 开头"},
        {with([](json& f) {
             // Two platforms with only the copy broken: the message has to name the one at fault.
             f["platforms"]["macos_universal"] = f["platforms"]["windows_x64"];
             // A version made of blanks counts as missing, like the empty one in the last case.
             f["platforms"]["macos_universal"]["version"] = "  ";
         }),
         "更新清单平台 macos_universal 缺少版本号"},
        {with([](json& f) { f["platforms"]["windows_x64"]["notes_url"] = "http://n.example"; }),
         "更新清单平台 windows_x64 的更新说明链接必须以 https:// 开头"},
        {with([](json& f) { f["platforms"]["windows_x64"]["notes_url"] = ""; }), "<accepted>"},
        {with([](json& f) { f["platforms"]["windows_x64"].erase("scoop_cmd"); }), "<accepted>"},
        // A huge value quoted back is cut.
        {with([](json& f) { f["product"] = std::string(30000, 'm'); }),
         "更新清单产品不匹配：" + std::string(80, 'm') + "…"},
        {with([](json& f) { f["channel"] = std::string(30000, 'b'); }),
         "更新清单通道不匹配：期望 stable，实际 " + std::string(80, 'b') + "…"},
        {with([](json& f) { f["key_id"] = std::string(30000, 'k'); }),
         "更新清单签名密钥标识不匹配：期望 mv-release-2026-1，实际 " + std::string(80, 'k') + "…"},
        {with([](json& f) {
             // The platform name comes from the feed too, so it is cut like the other quoted
             // values: 80 of the 30000 characters, then an ellipsis.
             const std::string name(30000, 'p');
             f["platforms"][name] = f["platforms"]["windows_x64"];
             f["platforms"][name]["version"] = "";
         }),
         "更新清单平台 " + std::string(80, 'p') + "… 缺少版本号"},
    };
    for (const auto& c : cases) EXPECT_EQ(message_for(c.feed), c.message) << c.feed.dump();

    // A repeated member, at any level, is no feed.
    for (const std::string& doc : {std::string(R"({"schema":1,"schema":1})"),
                                   testing::sample_feed("stable").dump().replace(1, 0, R"("product":"Murvale",)")}) {
        // A json object holds a name once, so the repeats are written into the text; replace(1, 0,
        // ...) inserts a second "product" right after the opening brace. Signing the result lets
        // it get as far as the parser.
        EXPECT_EQ(verify(doc, signer_.sign(doc), signer_.public_key()).message(), "更新清单 JSON 格式无效");
    }
    json without = testing::sample_feed("stable");
    const std::string entry = without["platforms"]["windows_x64"].dump();
    without.erase("platforms");
    std::string twice = without.dump();
    // Takes off the closing brace so that a "platforms" member can be added by hand; the "}}" at
    // the end closes that object and then the feed. Both entries are identical, so even a repeat
    // that changes nothing is refused.
    twice.pop_back();
    twice += R"(,"platforms":{"windows_x64":)" + entry + R"(,"windows_x64":)" + entry + "}}";
    EXPECT_EQ(verify(twice, signer_.sign(twice), signer_.public_key()).message(), "更新清单 JSON 格式无效")
        << "a platform named twice";
}

TEST(HttpsRule, NeedsTheSchemeAHostAndNoBlankOrControl) {
    // Blanks and controls beyond ASCII count as well: C2 85 is the control U+0085, E3 80 80 the
    // wide space U+3000 and C2 A0 the no-break space U+00A0. 7F is the ASCII delete character.
    const std::pair<const char*, bool> cases[] = {
        {"https://a", true},          {"https://a.example/x?y", true}, {"https://", false},
        {"https:///a", false},        {"http://a", false},             {"HTTPS://a", false},
        {" https://a", false},        {"https://a b", false},          {"https://a\x7f", false},
        {"https://a\xC2\x85", false}, {"https://a\xE3\x80\x80", false}, {"https://a\xC2\xA0", false},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(is_https_address(text), want) << text;
}

}  // namespace
}  // namespace murvale::cloud
