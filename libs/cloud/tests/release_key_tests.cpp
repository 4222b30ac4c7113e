/*
 * Checks the decoding of hex public keys, the built-in release key with its signing prefix, and
 * the key pair fixture that signing tests rely on. The fixture test works in two steps: it derives
 * the public key from the stored seed and compares it with the stored one, then signs a small
 * message and verifies it under the stored key.
 */
#include "murvale/cloud/build_settings.h"
#include "murvale/cloud/release_key.h"
#include "murvale/core/json.h"
#include "murvale/platform/fs.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>

namespace murvale::cloud {
namespace {

TEST(ReleaseKey, DecodesHexWithSurroundingWhiteSpace) {
    const std::string hex = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";
    auto key = decode_public_key_hex("  " + hex + "\n");
    ASSERT_TRUE(key.ok());
    EXPECT_EQ((*key)[0], 0x00);
    // Byte 10 comes from digits 20 and 21. The second half of the input uses capitals, so both
    // cases are covered.
    EXPECT_EQ((*key)[10], 0xaa);
    EXPECT_EQ((*key)[31], 0xff);

    // 63, 65 and 0 digits fail on length, which is reported separately from bad characters.
    EXPECT_EQ(decode_public_key_hex(hex.substr(1)).message(), "更新公钥长度无效");
    EXPECT_EQ(decode_public_key_hex(hex + "0").message(), "更新公钥长度无效");
    EXPECT_EQ(decode_public_key_hex("").message(), "更新公钥长度无效");
    // Both inputs here have the right length of 64, so the character check has to catch them.
    // White space is trimmed at the ends, but a space inside the digits is an error.
    EXPECT_EQ(decode_public_key_hex("g" + hex.substr(1)).message(), "更新公钥包含非法十六进制字符");
    EXPECT_EQ(decode_public_key_hex(hex.substr(0, 62) + " 0").message(), "更新公钥包含非法十六进制字符");
}

TEST(ReleaseKey, BuiltInKeyAndSigningPrefixAreUsable) {
    EXPECT_TRUE(load_release_public_key().ok());
    // 26 characters of label and the closing line feed.
    EXPECT_EQ(update_signing_prefix().size(), 27u);
    EXPECT_EQ(update_signing_prefix().back(), '\n');
    EXPECT_EQ(update_signing_prefix().substr(0, 26), build::kUpdateSigningLabel);
}

// The tests' key pair must be a real pair: a feed signed with its seed verifies under its public key.
TEST(ReleaseKey, TestKeyPairFixtureIsConsistent) {
    auto text = platform::read_file(std::string(MURVALE_TEST_DATA) + "/release-test-key.json", 4096);
    ASSERT_TRUE(text.ok()) << text.message();
    auto doc = json::parse_strict(*text);
    ASSERT_TRUE(doc.ok());
    auto pk = decode_public_key_hex((*doc)["public_key_hex"].get<std::string>());
    const std::string seed_hex = (*doc)["seed_hex"].get<std::string>();
    ASSERT_TRUE(pk.ok());
    unsigned char seed[32];
    // With no end pointer given, the call fails on a character that is not hex instead of stopping
    // there.
    ASSERT_EQ(sodium_hex2bin(seed, sizeof seed, seed_hex.data(), seed_hex.size(), nullptr, nullptr, nullptr), 0);
    ASSERT_GE(sodium_init(), 0);
    unsigned char derived_pk[32], sk[64];
    crypto_sign_seed_keypair(derived_pk, sk, seed);
    EXPECT_EQ(std::memcmp(derived_pk, pk->data(), 32), 0);

    // The content need not be a complete feed, since the signature covers bytes and not meaning.
    const std::string message = std::string(update_signing_prefix()) + "{\"schema\":1}";
    unsigned char sig[64];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(), sk);
    EXPECT_EQ(crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                          pk->data()),
              0);
}

}  // namespace
}  // namespace murvale::cloud
