// The detached-signature stand-in for the Authenticode check: every status the trust provider
// would give, the thumbprint, the trust list and the streaming digest.

#include "murvale/platform/code_signature.h"
#include "murvale/platform/test_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace murvale::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

TEST(CodeSignatureTest, Sha256OfKnownContentsAndAMissingFile) {
    TempDir dir;
    write_text(dir.path() / "abc", "abc");
    EXPECT_EQ(*sha256_file_hex(dir.path() / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    write_text(dir.path() / "empty", "");
    EXPECT_EQ(*sha256_file_hex(dir.path() / "empty"),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // Larger than one block.
    write_text(dir.path() / "big", std::string(262144 * 2 + 7, 'x'));
    EXPECT_EQ(sha256_file_hex(dir.path() / "big")->size(), 64u);
    auto missing = sha256_file_hex(dir.path() / "nope");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.message().rfind("无法打开 " + (dir.path() / "nope").string() + "：", 0), 0u);
}

TEST(CodeSignatureTest, StatusesOfEverySignatureCase) {
    TempDir dir;
    const fs::path file = dir.path() / "Setup.exe";
    const std::string trusted = testing::test_public_key_hex(1);
    auto verifier = detached_signature_verifier({trusted});
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::int32_t status;
        bool timestamp;
    };
    const std::vector<Case> cases = {
        {"no signature", [] {}, kTrustNoSignature, false},
        {"valid without time stamp", [&] { ASSERT_TRUE(testing::write_test_signature(file, 1, "CN=Murvale").ok()); }, 0,
         false},
        {"valid with time stamp",
         [&] { ASSERT_TRUE(testing::write_test_signature(file, 1, "CN=Murvale", testing::TestTimestamp{9}).ok()); }, 0,
         true},
        {"file changed after signing",
         [&] {
             ASSERT_TRUE(testing::write_test_signature(file, 1, "CN=Murvale").ok());
             write_text(file, "installer bytes, changed");
         },
         kTrustBadDigest, false},
        {"counter-signature that does not hold",
         [&] {
             testing::TestTimestamp ts{9};
             ts.corrupt = true;
             ASSERT_TRUE(testing::write_test_signature(file, 1, "CN=Murvale", ts).ok());
         },
         kTrustBadDigest, false},
        {"unlisted key", [&] { ASSERT_TRUE(testing::write_test_signature(file, 2, "CN=Other").ok()); },
         kTrustUntrustedRoot, false},
        {"not JSON", [&] { write_text(fs::path(file.string() + ".sig"), "garbage"); }, kTrustBadDigest, false},
        {"an extra key",
         [&] {
             write_text(fs::path(file.string() + ".sig"),
                        R"({"subject":"a","public_key":")" + trusted + R"(","signature":")" + std::string(128, '0') +
                            R"(","x":1})");
         },
         kTrustBadDigest, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(file, "installer bytes");
        std::error_code ignored;
        fs::remove(fs::path(file.string() + ".sig"), ignored);
        c.prepare();
        auto report = verifier->verify_file(file);
        ASSERT_TRUE(report.ok()) << report.message();
        EXPECT_EQ(report->status_code, c.status);
        EXPECT_EQ(report->valid, c.status == 0);
        EXPECT_EQ(report->timestamp_present, c.timestamp);
        if (c.status == 0) {
            EXPECT_EQ(report->signer_subject, std::optional<std::string>("CN=Murvale"));
            ASSERT_TRUE(report->signer_thumbprint);
            EXPECT_EQ(report->signer_thumbprint->size(), 40u);
            EXPECT_EQ(report->signer_thumbprint->find_first_not_of("0123456789abcdef"), std::string::npos);
        } else {
            EXPECT_FALSE(report->signer_subject);
            EXPECT_FALSE(report->signer_thumbprint);
        }
    }
    // The status codes as signed numbers.
    EXPECT_EQ(kTrustNoSignature, -2146762496);
    EXPECT_EQ(kTrustBadDigest, -2146869232);
    EXPECT_EQ(kTrustUntrustedRoot, -2146762487);

    auto folder = verifier->verify_file(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.message(), "Authenticode 目标不是普通文件：" + dir.path().string());
}

TEST(CodeSignatureTest, TrustListsAndTheThumbprint) {
    const std::string a = testing::test_public_key_hex(1), b = testing::test_public_key_hex(2);
    auto list = parse_trust_list("# release keys\n" + a + "\n\n" + b + " # second\n");
    ASSERT_TRUE(list.ok());
    EXPECT_EQ(*list, (std::vector<std::string>{a, b}));
    EXPECT_EQ(*parse_trust_list(a + ";" + b), (std::vector<std::string>{a, b}));
    EXPECT_TRUE(parse_trust_list("")->empty());
    auto bad = parse_trust_list(a + "\nnot-a-key\n");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.message(), "受信任签名密钥清单第 2 行无效");

    std::uint8_t key[32] = {};
    EXPECT_EQ(key_thumbprint(key).size(), 40u);
    std::uint8_t other[32] = {1};
    EXPECT_NE(key_thumbprint(key), key_thumbprint(other));
}

}  // namespace
}  // namespace murvale::platform
