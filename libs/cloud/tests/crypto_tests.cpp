#include "murvale/cloud/base64.h"
#include "murvale/cloud/build_settings.h"
#include "murvale/cloud/crypto.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <set>
#include <string>

namespace murvale::cloud {
namespace {

std::string to_hex(std::span<const unsigned char> bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

Bytes range_bytes(int from, int to) {
    Bytes out;
    for (int i = from; i < to; ++i) out.push_back(static_cast<unsigned char>(i));
    return out;
}

Key32 key_of(unsigned char fill) {
    Key32 k;
    std::memset(k.data(), fill, k.size());
    return k;
}

std::span<const unsigned char> bytes(std::string_view s) { return platform::as_bytes(s); }

// The minimum parameters the checks allow keep every derivation in the tests cheap.
KdfParams cheap_params(unsigned char salt_fill = 7) {
    return KdfParams{Bytes(kMinSaltBytes, salt_fill), kMinMemoryKiB, kMinIterations, kMinParallelism};
}

// --- HKDF ------------------------------------------------------------------------------------

TEST(Hkdf, MatchesTheRfc5869Sha256Vectors) {
    struct Case {
        Bytes ikm, salt, info;
        std::size_t length;
        const char* okm;
    };
    const Case cases[] = {
        {Bytes(22, 0x0b), range_bytes(0, 13), range_bytes(0xf0, 0xfa), 42,
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {range_bytes(0, 0x50), range_bytes(0x60, 0xb0), range_bytes(0xb0, 0x100), 82,
         "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09da3275600c2f"
         "09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
        {Bytes(22, 0x0b), {}, {}, 42,
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    for (const auto& c : cases) {
        SecureBytes okm = hkdf_sha256(c.ikm, c.salt, c.info, c.length);
        EXPECT_EQ(to_hex(okm), c.okm);
        // The 32-byte form is the first block of the same expansion.
        Key32 k = hkdf_sha256_32(c.ikm, c.salt, c.info);
        EXPECT_EQ(to_hex(k.span()), std::string(c.okm).substr(0, 64));
    }
}

// --- sealed boxes ----------------------------------------------------------------------------

TEST(SealedBox, RoundTripsAndHasTheDocumentedLayout) {
    const Key32 key = key_of(1);
    for (std::string_view plain : {std::string_view(), std::string_view("x"), std::string_view("一条记录的正文")}) {
        auto box = seal_box(key, "ad", bytes(plain));
        ASSERT_TRUE(box.ok());
        EXPECT_EQ(box->size(), plain.size() + kSealedBoxOverhead);
        EXPECT_EQ((*box)[0], 0x01);
        auto opened = open_box(key, "ad", *box);
        ASSERT_TRUE(opened.ok()) << opened.message();
        EXPECT_EQ(platform::as_text(*opened), plain);
    }
}

TEST(SealedBox, SameInputSealsDifferentlyEachTime) {
    const Key32 key = key_of(2);
    auto a = seal_box(key, "ad", bytes("same"));
    auto b = seal_box(key, "ad", bytes("same"));
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_NE(*a, *b);
    EXPECT_TRUE(open_box(key, "ad", *a).ok());
    EXPECT_TRUE(open_box(key, "ad", *b).ok());
}

TEST(SealedBox, EveryTamperedByteWrongKeyOrDataOrLengthIsRefused) {
    const Key32 key = key_of(3);
    auto box = seal_box(key, "label|space|record", bytes("body"));
    ASSERT_TRUE(box.ok());
    for (std::size_t i = 0; i < box->size(); ++i) {
        Bytes tampered = *box;
        tampered[i] ^= 0x01;
        auto r = open_box(key, "label|space|record", tampered);
        ASSERT_FALSE(r.ok()) << "byte " << i;
        EXPECT_EQ(r.message(), kCannotDecrypt);
    }
    EXPECT_FALSE(open_box(key_of(4), "label|space|record", *box).ok());
    EXPECT_FALSE(open_box(key, "label|space|recorD", *box).ok());
    Bytes shorter(box->begin(), box->end() - 1);
    EXPECT_FALSE(open_box(key, "label|space|record", shorter).ok());
    Bytes longer = *box;
    longer.push_back(0);
    EXPECT_FALSE(open_box(key, "label|space|record", longer).ok());
    EXPECT_FALSE(open_box(key, "x", Bytes(40, 0x01)).ok());
    EXPECT_FALSE(open_box(key, "x", Bytes()).ok());

    // Another version byte is refused even when the rest is intact.
    auto empty = seal_box(key, "x", {});
    ASSERT_TRUE(empty.ok());
    (*empty)[0] = 0x02;
    EXPECT_EQ(open_box(key, "x", *empty).message(), kCannotDecrypt);
}

TEST(SealedBox, AssociatedDataBindsEachValueToItsPlace) {
    auto master = generate_master_key();
    ASSERT_TRUE(master.ok());

    auto body = encrypt_record_body(*master, "space-1", "rec-1", bytes("{}"));
    ASSERT_TRUE(body.ok());
    EXPECT_TRUE(decrypt_record_body(*master, "space-1", "rec-1", *body).ok());
    EXPECT_FALSE(decrypt_record_body(*master, "space-1", "rec-2", *body).ok());
    EXPECT_FALSE(decrypt_record_body(*master, "space-2", "rec-1", *body).ok());
    // The separator cannot be shifted between space and record id.
    EXPECT_FALSE(decrypt_record_body(*master, "space-1|rec", "1", *body).ok());

    auto name = encrypt_meta(*master, "acct-a", "办公室电脑");
    ASSERT_TRUE(name.ok());
    auto opened = decrypt_meta(*master, "acct-a", *name);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(std::string_view(opened->data(), opened->size()), "办公室电脑");
    EXPECT_FALSE(decrypt_meta(*master, "acct-b", *name).ok());

    const Key32 kek = key_of(9);
    auto wrapped = wrap_master_key(kek, kSlotPassword, "acct-a", *master);
    ASSERT_TRUE(wrapped.ok());
    EXPECT_EQ(wrapped->size(), 73u);
    auto unwrapped = unwrap_master_key(kek, kSlotPassword, "acct-a", *wrapped);
    ASSERT_TRUE(unwrapped.ok());
    EXPECT_EQ(std::memcmp(unwrapped->data(), master->data(), 32), 0);
    EXPECT_EQ(unwrap_master_key(kek, kSlotRecovery, "acct-a", *wrapped).message(), kCannotDecrypt);
    EXPECT_EQ(unwrap_master_key(kek, kSlotPassword, "acct-b", *wrapped).message(), kCannotDecrypt);

    // Keys are separated: a body does not open as a device name under the same master key.
    EXPECT_FALSE(decrypt_meta(*master, "acct-a", *body).ok());
}

TEST(SealedBox, UnwrapRefusesAPlaintextOfAnotherLength) {
    const Key32 kek = key_of(5);
    auto box = seal_box(kek, wrap_associated_data(kSlotPassword, "a"), Bytes(31, 1));
    ASSERT_TRUE(box.ok());
    EXPECT_EQ(unwrap_master_key(kek, kSlotPassword, "a", *box).message(), kCannotDecrypt);
}

TEST(SealedBox, DeviceNamesAreCountedInCharactersAndMustBeUtf8) {
    auto master = generate_master_key();
    ASSERT_TRUE(master.ok());
    std::string chinese64;
    for (int i = 0; i < 64; ++i) chinese64 += "电";
    EXPECT_TRUE(encrypt_meta(*master, "a", chinese64).ok());
    EXPECT_TRUE(encrypt_meta(*master, "a", std::string(64, 'x')).ok());
    auto too_long = encrypt_meta(*master, "a", chinese64 + "脑");
    ASSERT_FALSE(too_long.ok());
    EXPECT_EQ(too_long.message(), "设备名最多 64 个字符");

    // Bytes that are not UTF-8 sealed under the meta key read as undecryptable.
    const Key32 meta = hkdf_sha256_32(master->span(), {}, bytes(build::kMetaLabel));
    auto box = seal_box(meta, device_name_associated_data("a"), Bytes{0xff, 0xfe});
    ASSERT_TRUE(box.ok());
    EXPECT_EQ(decrypt_meta(*master, "a", *box).message(), kCannotDecrypt);
}

// --- random source ---------------------------------------------------------------------------

bool failing_source(unsigned char*, std::size_t) { return false; }

TEST(RandomSource, FailureGivesItsSentenceAndSealsNothing) {
    const RandomSource previous = set_random_source(&failing_source);
    EXPECT_EQ(generate_master_key().message(), kRandomUnavailable);
    EXPECT_EQ(generate_recovery_secret().message(), kRandomUnavailable);
    EXPECT_EQ(default_kdf_params().message(), kRandomUnavailable);
    EXPECT_EQ(seal_box(key_of(1), "x", bytes("p")).message(), kRandomUnavailable);
    unsigned char none[1];
    EXPECT_TRUE(fill_random_bytes(std::span<unsigned char>(none, 0)).ok());
    set_random_source(previous);
    EXPECT_TRUE(generate_master_key().ok());
}

// --- derivation parameters -------------------------------------------------------------------

TEST(KdfParams, DefaultsAreFreshAndWithinLimits) {
    auto a = default_kdf_params();
    auto b = default_kdf_params();
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a->salt.size(), 16u);
    EXPECT_EQ(a->memory_kib, 65536u);
    EXPECT_EQ(a->iterations, 3u);
    EXPECT_EQ(a->parallelism, 1u);
    EXPECT_NE(a->salt, b->salt);
    EXPECT_TRUE(check_kdf_params(*a).ok());
}

TEST(KdfParams, LimitsAreInclusiveAndTheLowerLimitMessageWins) {
    struct Case {
        std::size_t salt;
        std::uint32_t memory, iterations, parallelism;
        std::string_view expected;  // empty: accepted
    };
    const Case cases[] = {
        {16, 19456, 2, 1, ""},
        {64, 1048576, 20, 8, ""},
        {15, 65536, 3, 1, kKdfBelowMinimum},
        {16, 19455, 3, 1, kKdfBelowMinimum},
        {16, 65536, 1, 1, kKdfBelowMinimum},
        {16, 65536, 3, 0, kKdfBelowMinimum},
        {65, 65536, 3, 1, kKdfAboveMaximum},
        {16, 1048577, 3, 1, kKdfAboveMaximum},
        {16, 65536, 21, 1, kKdfAboveMaximum},
        {16, 65536, 3, 9, kKdfAboveMaximum},
        {16, 19455, 21, 1, kKdfBelowMinimum},
        {65, 65536, 1, 1, kKdfBelowMinimum},
    };
    for (const auto& c : cases) {
        const KdfParams p{Bytes(c.salt, 1), c.memory, c.iterations, c.parallelism};
        auto st = check_kdf_params(p);
        if (c.expected.empty()) {
            EXPECT_TRUE(st.ok()) << c.salt << " " << c.memory << " " << c.iterations << " " << c.parallelism;
        } else {
            ASSERT_FALSE(st.ok());
            EXPECT_EQ(st.message(), c.expected) << c.salt << " " << c.memory << " " << c.iterations << " " << c.parallelism;
        }
        // The envelope's copy is checked the same way.
        auto from = kdf_params_from_envelope(new_argon2id_kdf(p));
        EXPECT_EQ(from.ok(), c.expected.empty());
    }
}

TEST(KdfParams, OnlyArgon2idIsAccepted) {
    Kdf kdf = new_argon2id_kdf(cheap_params());
    EXPECT_EQ(kdf.alg, "argon2id");
    EXPECT_TRUE(kdf_params_from_envelope(kdf).ok());
    for (const char* alg : {"Argon2id", "ARGON2ID", "argon2i", "argon2d", "", "argon2id "}) {
        kdf.alg = alg;
        EXPECT_EQ(kdf_params_from_envelope(kdf).message(), kUnsupportedKdf) << alg;
    }
    // The algorithm is judged before the bounds.
    kdf.memory_kib = 1;
    EXPECT_EQ(kdf_params_from_envelope(kdf).message(), kUnsupportedKdf);
}

// --- password KEK ----------------------------------------------------------------------------

TEST(PasswordKek, CountsCharactersAfterNfcAndMatchesAnIndependentArgon2id) {
    EXPECT_EQ(derive_password_kek("123456789", cheap_params()).message(), kPasswordTooShort);
    // Nine letters with a combining accent: ten code points typed, nine after NFC.
    EXPECT_EQ(derive_password_kek("abcdefghe\xCC\x81", cheap_params()).message(), kPasswordTooShort);
    // Parameters are checked before anything else.
    KdfParams weak = cheap_params();
    weak.iterations = 1;
    EXPECT_EQ(derive_password_kek("1234567890", weak).message(), kKdfBelowMinimum);

    auto composed = derive_password_kek("caf\xC3\xA9-pass-123", cheap_params());
    auto decomposed = derive_password_kek("cafe\xCC\x81-pass-123", cheap_params());
    ASSERT_TRUE(composed.ok() && decomposed.ok()) << composed.message();
    EXPECT_EQ(to_hex(composed->span()), to_hex(decomposed->span()));

    // libsodium's Argon2id (one lane, 16-byte salt) is a second implementation to compare with:
    // it catches parameters passed in the wrong order.
    ASSERT_GE(sodium_init(), 0);
    const std::string nfc = "caf\xC3\xA9-pass-123";
    unsigned char expected[32];
    const KdfParams p = cheap_params();
    ASSERT_EQ(crypto_pwhash(expected, sizeof expected, nfc.data(), nfc.size(), p.salt.data(), p.iterations,
                            static_cast<std::size_t>(p.memory_kib) * 1024, crypto_pwhash_ALG_ARGON2ID13),
              0);
    EXPECT_EQ(to_hex(composed->span()), to_hex(std::span<const unsigned char>(expected, 32)));

    auto other_salt = derive_password_kek(nfc, cheap_params(8));
    ASSERT_TRUE(other_salt.ok());
    EXPECT_NE(to_hex(other_salt->span()), to_hex(composed->span()));
}

// --- recovery key ----------------------------------------------------------------------------

TEST(RecoveryKey, FormatsAsEightGroupsAndParsesBack) {
    for (int round = 0; round < 20; ++round) {
        auto secret = generate_recovery_secret();
        ASSERT_TRUE(secret.ok());
        SecureString text = format_recovery_key(*secret);
        const std::string_view t(text.data(), text.size());
        ASSERT_EQ(t.size(), 39u);
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (i % 5 == 4) {
                EXPECT_EQ(t[i], '-');
            } else {
                EXPECT_NE(std::string_view("0123456789ABCDEFGHJKMNPQRSTVWXYZ").find(t[i]), std::string_view::npos);
            }
        }
        auto parsed = parse_recovery_key(t);
        ASSERT_TRUE(parsed.ok());
        EXPECT_EQ(std::memcmp(parsed->data(), secret->data(), 20), 0);
    }
}

TEST(RecoveryKey, KnownBitOrderMostSignificantFirst) {
    RecoverySecret s;
    for (std::size_t i = 0; i < 20; ++i) s.data()[i] = 0;
    s.data()[0] = 0x08;   // 00001 000...
    s.data()[19] = 0x1f;  // last symbol 11111
    SecureString text = format_recovery_key(s);
    EXPECT_EQ(std::string_view(text.data(), text.size()), "1000-0000-0000-0000-0000-0000-0000-000Z");
}

TEST(RecoveryKey, TypingVariantsParseToTheSameSecret) {
    RecoverySecret s;
    for (std::size_t i = 0; i < 20; ++i) s.data()[i] = static_cast<unsigned char>(i * 13 + 1);
    SecureString canonical_text = format_recovery_key(s);
    const std::string canonical(canonical_text.data(), canonical_text.size());
    std::string lower;
    for (char c : canonical) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    std::string no_dashes;
    for (char c : canonical) if (c != '-') no_dashes.push_back(c);
    std::string spaced;
    for (char c : canonical) spaced += c == '-' ? std::string(" \t") : std::string(1, c);
    std::string wide_spaces;
    for (char c : canonical) wide_spaces += c == '-' ? std::string("\u3000\u00A0") : std::string(1, c);
    std::string look_alikes;
    for (char c : canonical) look_alikes.push_back(c == '0' ? 'O' : c == '1' ? 'l' : c);

    for (const std::string& typed : {canonical, lower, no_dashes, spaced, wide_spaces, look_alikes, "  " + canonical + "\n",
                                     no_dashes.substr(0, 3) + "--" + no_dashes.substr(3)}) {
        auto parsed = parse_recovery_key(typed);
        ASSERT_TRUE(parsed.ok()) << typed;
        EXPECT_EQ(std::memcmp(parsed->data(), s.data(), 20), 0) << typed;
    }
}

TEST(RecoveryKey, MalformedTextGivesTheFormatMessage) {
    const std::string good = "0000-0000-0000-0000-0000-0000-0000-0000";
    const std::string bad[] = {
        "",
        good.substr(0, good.size() - 1),       // 31 symbols
        good + "0",                              // 33 symbols
        "U" + good.substr(1),                    // U is not in the alphabet
        good.substr(0, 38) + "!",
        "\xEF\xBC\xA1" + good.substr(1),         // full-width A
        good.substr(0, 38) + "\xFF",             // not UTF-8
    };
    for (const auto& text : bad) {
        auto r = parse_recovery_key(text);
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.message(), kRecoveryKeyFormat);
    }
}

TEST(RecoveryKey, KekDependsOnTheSecretOnly) {
    RecoverySecret a, b;
    for (std::size_t i = 0; i < 20; ++i) a.data()[i] = b.data()[i] = static_cast<unsigned char>(i);
    EXPECT_EQ(to_hex(derive_recovery_kek(a).span()), to_hex(derive_recovery_kek(b).span()));
    b.data()[19] ^= 1;
    EXPECT_NE(to_hex(derive_recovery_kek(a).span()), to_hex(derive_recovery_kek(b).span()));
}

// --- installation id and labels --------------------------------------------------------------

TEST(InstallIdHash, IsTheLowerHexSha256OfLabelAndId) {
    const std::string h = hash_install_id("install-1");
    EXPECT_EQ(h.size(), 64u);
    EXPECT_EQ(h, hash_install_id("install-1"));
    EXPECT_NE(h, hash_install_id("install-2"));
    for (char c : h) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    const std::string input = std::string(build::kInstallLabel) + "|install-1";
    unsigned char digest[32];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(input.data()), input.size());
    EXPECT_EQ(h, to_hex(std::span<const unsigned char>(digest, 32)));
}

TEST(Labels, HaveTheirLengthsAndAreAllDifferent) {
    const std::string_view labels[] = {build::kRecordLabel, build::kMetaLabel,    build::kDeviceNameLabel,
                                       build::kWrapLabel,   build::kRecoveryLabel, build::kKekLabel,
                                       build::kInstallLabel};
    std::set<std::string_view> unique(std::begin(labels), std::end(labels));
    EXPECT_EQ(unique.size(), 7u);
    for (auto l : labels) {
        for (char c : l) EXPECT_TRUE(c >= 0x20 && c < 0x7f);
    }
}

// --- Base64 ----------------------------------------------------------------------------------

TEST(Base64, RoundTripsAndRefusesNonCanonicalText) {
    for (std::size_t n = 0; n < 10; ++n) {
        const Bytes b = range_bytes(200, static_cast<int>(200 + n));
        auto back = base64_decode(base64_encode(b));
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(*back, b);
    }
    EXPECT_EQ(base64_encode(bytes("foobar")), "Zm9vYmFy");
    EXPECT_EQ(base64_encode(bytes("fo")), "Zm8=");
    for (const char* bad : {"Zm8", "Zm8==", "Zm9=", "Zg=a", "Z===", "====", "Zm-8", "Zm_8", "Zm8=Zm8=", " Zm8=", "Zh=="}) {
        EXPECT_FALSE(base64_decode(bad).ok()) << bad;
    }
    EXPECT_TRUE(base64_decode("").ok());
    EXPECT_TRUE(base64_decode("Zg==").ok());
}

}  // namespace
}  // namespace murvale::cloud
