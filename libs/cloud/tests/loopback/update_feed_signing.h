/*
 * Produces signed update feeds for tests. test_key_seed() reads a 32-byte seed from a JSON
 * fixture, FeedSigner expands it into an Ed25519 key pair, and sign() returns the text of a
 * signature over a prefix and the feed. sample_feed() builds a JSON document to start from; a test
 * dumps it to a string and must deliver exactly the string it signed, since another dump format
 * would change the bytes.
 */
#pragma once
// Signs update feeds with the test key pair of libs/cloud's test data, the way the release tool
// signs real ones: Ed25519 over the signing prefix followed by the feed's exact bytes.

#include "loopback_cloud.h"
#include "murvale/cloud/release_key.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include <fstream>
#include <string>

#ifndef MURVALE_CLOUD_TEST_DATA
// Lets a target that defines only MURVALE_TEST_DATA use this header unchanged.
#define MURVALE_CLOUD_TEST_DATA MURVALE_TEST_DATA
#endif

namespace murvale::testing {

// Decodes two hex digits per byte, so "7f" becomes 127 and 64 digits give the 32 bytes expected. A
// missing or malformed file yields an empty seed and a recorded failure, not a parse exception.
inline std::string test_key_seed() {
    std::ifstream in(std::string(MURVALE_CLOUD_TEST_DATA) + "/release-test-key.json");
    const auto doc = nlohmann::json::parse(in, nullptr, false);
    const std::string hex = doc.is_object() ? doc.value("seed_hex", "") : "";
    std::string seed;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) seed.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    EXPECT_EQ(seed.size(), 32u) << "release-test-key.json";
    return seed;
}

class FeedSigner {
public:
    explicit FeedSigner(const std::string& seed = test_key_seed()) {
        // sodium_init returns 1 when the library was already set up, which is as good as 0; only a
        // negative value is a failure.
        EXPECT_GE(sodium_init(), 0);
        // The call receives a bare pointer and reads 32 bytes from it, so the seed must be that
        // long.
        crypto_sign_seed_keypair(pk_.data(), sk_, reinterpret_cast<const unsigned char*>(seed.data()));
    }
    // Unlike a plain memset, this wipe is not dropped by the optimizer although sk_ is dying.
    ~FeedSigner() { sodium_memzero(sk_, sizeof sk_); }
    FeedSigner(const FeedSigner&) = delete;
    FeedSigner& operator=(const FeedSigner&) = delete;

    const cloud::PublicKey& public_key() const { return pk_; }
    std::string public_key_hex() const {
        static const char* hex = "0123456789abcdef";
        std::string out;
        for (unsigned char b : pk_) out += {hex[b >> 4], hex[b & 15]};
        return out;
    }

    // The signature file's text: Base64 and a line feed.
    std::string sign(const std::string& feed) const {
        // A verifier has to put the same prefix in front of the feed; a signature over the feed
        // alone does not match.
        const std::string message = std::string(cloud::update_signing_prefix()) + feed;
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(), sk_);
        // 64 signature bytes make 88 Base64 characters, so the text is 89 characters long with the
        // line feed.
        return base64_of(std::string(reinterpret_cast<const char*>(sig), sizeof sig)) + "\n";
    }

private:
    cloud::PublicKey pk_{};
    unsigned char sk_[crypto_sign_SECRETKEYBYTES]{};
};

// A sound feed for `channel` with one Windows entry of version 1.4.0 and two mirrors.
inline nlohmann::json sample_feed(const std::string& channel, const std::string& version = "1.4.0") {
    using nlohmann::json;
    // The version argument changes just the version field; release_sequence and notes_url stay
    // fixed. The mirrors are listed with priority 5 before priority 1, so list order differs from
    // ascending priority.
    return json{
        {"schema", 1},
        {"product", "Murvale"},
        {"channel", channel},
        {"key_id", std::string(cloud::kReleaseKeyId)},
        {"generated_utc", "2026-03-05T10:00:00Z"},
        {"download_page", "https://murvale.example/download"},
        {"mirrors", json::array({json{{"id", "global"}, {"region", "全球"}, {"base_url", "https://dl.murvale.example"}, {"priority", 5}},
                                 json{{"id", "cn"}, {"region", "中国"}, {"base_url", "https://cn.murvale.example"}, {"priority", 1}}})},
        {"platforms",
         {{"windows_x64",
           {{"version", version},
            {"release_sequence", 104009000},
            {"min_data_schema", 5},
            {"notes_summary", "更快的搜索"},
            {"notes_url", "https://murvale.example/notes/1.4.0"},
            {"install_cmd", "winget install Murvale"},
            {"scoop_cmd", "scoop update murvale"},
            {"artifacts", json::array({json{{"kind", "installer"}, {"name", "Murvale.msi"}, {"path", "/r/Murvale.msi"},
                                            {"bytes", 1234}, {"sha256", std::string(64, 'a')}}})}}}}},
    };
}

}  // namespace murvale::testing
