/*
 * Derives keys and seals data for the sync service. A password (through Argon2id) or a recovery
 * secret (through HKDF) gives a key-encryption key, which wraps the master key; the master key in
 * turn gives separate subkeys for record bodies and device names. All sealing goes through
 * seal_box and open_box, which use XChaCha20-Poly1305 and tie each box to its place by associated
 * data, so both sides must build the same text. The last part converts recovery secrets to and
 * from typed text and hashes installation ids.
 */
#include "murvale/cloud/crypto.h"

#include "murvale/cloud/build_settings.h"
#include "murvale/core/text.h"

#include <argon2.h>
#include <sodium.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <cstring>

namespace murvale::cloud {

namespace {

// The box layout and the buffer arithmetic below rely on these sizes; a library with other ones
// must fail the build rather than write boxes that cannot be read elsewhere.
static_assert(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES == 24);
static_assert(crypto_aead_xchacha20poly1305_ietf_ABYTES == 16);
static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == 32);
constexpr std::size_t kNonceBytes = 24;

std::span<const unsigned char> bytes_of(std::string_view text) { return platform::as_bytes(text); }

// sodium_init returns 0 on first success and 1 when already initialized, so both count as ready.
// The static runs it once, even with several threads, and a failure is remembered for the life of
// the process.
bool sodium_ready() {
    static const bool ready = ::sodium_init() >= 0;
    return ready;
}

Error message(std::string_view text) { return make_error(std::string(text)); }

// NFC of a UTF-8 text, in buffers that are zeroed when released.
Result<SecureString> to_nfc(std::string_view text) {
    using U16 = std::vector<UChar, platform::ZeroingAllocator<UChar>>;
    // Each conversion below runs twice: once without a buffer to learn the length, where
    // U_BUFFER_OVERFLOW_ERROR is the expected answer, then into a buffer of that length plus one.
    // ICU functions return at once when err already holds a failure, so it is reset before each
    // call.
    UErrorCode err = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&err);
    if (U_FAILURE(err)) return message(kKdfFailed);
    // Keeps the cast to ICU's int32_t lengths in range, with a factor of four to spare.
    if (text.size() > static_cast<std::size_t>(INT32_MAX / 4)) return message(kKdfFailed);
    const auto in_len = static_cast<int32_t>(text.size());

    int32_t len16 = 0;
    err = U_ZERO_ERROR;
    u_strFromUTF8(nullptr, 0, &len16, text.data(), in_len, &err);
    if (U_FAILURE(err) && err != U_BUFFER_OVERFLOW_ERROR) return message(kKdfFailed);
    // The extra unit leaves room for the terminator and gives an empty text a buffer with a valid
    // address.
    U16 utf16(static_cast<std::size_t>(len16) + 1);
    err = U_ZERO_ERROR;
    u_strFromUTF8(utf16.data(), static_cast<int32_t>(utf16.size()), &len16, text.data(), in_len, &err);
    // Malformed UTF-8 is an error here, so such a password is refused instead of being hashed with
    // replaced characters.
    if (U_FAILURE(err)) return message(kKdfFailed);

    err = U_ZERO_ERROR;
    int32_t norm_len = unorm2_normalize(nfc, utf16.data(), len16, nullptr, 0, &err);
    if (U_FAILURE(err) && err != U_BUFFER_OVERFLOW_ERROR) return message(kKdfFailed);
    U16 normalized(static_cast<std::size_t>(norm_len) + 1);
    err = U_ZERO_ERROR;
    norm_len = unorm2_normalize(nfc, utf16.data(), len16, normalized.data(), static_cast<int32_t>(normalized.size()), &err);
    if (U_FAILURE(err)) return message(kKdfFailed);

    int32_t len8 = 0;
    err = U_ZERO_ERROR;
    u_strToUTF8(nullptr, 0, &len8, normalized.data(), norm_len, &err);
    if (U_FAILURE(err) && err != U_BUFFER_OVERFLOW_ERROR) return message(kKdfFailed);
    SecureString out(static_cast<std::size_t>(len8) + 1, '\0');
    err = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &len8, normalized.data(), norm_len, &err);
    if (U_FAILURE(err)) {
        platform::wipe_string(out);
        return message(kKdfFailed);
    }
    // Drops the terminator's place, which must not become part of the password that is hashed.
    out.resize(static_cast<std::size_t>(len8));
    return out;
}

// Feeds the parts one after another, which equals the HMAC of their concatenation without building
// a joined copy of secret data. out is written after the last part has been read, so a part may
// point at the same memory; hkdf_sha256 relies on that.
void hmac_sha256(std::span<const unsigned char> key, std::initializer_list<std::span<const unsigned char>> parts,
                 unsigned char out[crypto_auth_hmacsha256_BYTES]) {
    static const unsigned char empty = 0;
    crypto_auth_hmacsha256_state state;
    // An empty span may carry a null pointer, so an address is supplied with length zero. HMAC
    // pads short keys with zero bytes, so the empty key acts like the 32 zero bytes HKDF
    // prescribes for a missing salt.
    crypto_auth_hmacsha256_init(&state, key.empty() ? &empty : key.data(), key.size());
    for (const auto& part : parts) {
        if (!part.empty()) crypto_auth_hmacsha256_update(&state, part.data(), part.size());
    }
    crypto_auth_hmacsha256_final(&state, out);
    platform::secure_zero(&state, sizeof state);
}

// One master key gives independent keys for different labels, so record bodies and device names do
// not share an encryption key. Changing a label makes the boxes sealed under it unreadable.
Key32 subkey(const MasterKey& master_key, std::string_view label) {
    return hkdf_sha256_32(master_key.span(), {}, bytes_of(label));
}

}  // namespace

// --- derivation ------------------------------------------------------------------------------

Result<KdfParams> default_kdf_params() {
    KdfParams params;
    params.salt.resize(kDefaultSaltBytes);
    // The salt is drawn anew for each set of parameters, so equal passwords give different keys.
    // It has to be stored with the parameters, or the key cannot be derived again.
    MURVALE_TRY(fill_random_bytes(params.salt));
    params.memory_kib = kDefaultMemoryKiB;
    params.iterations = kDefaultIterations;
    params.parallelism = kDefaultParallelism;
    return params;
}

// The limits themselves are allowed. The lower ones keep guessing expensive; the upper ones bound
// the memory and time that parameters read from an envelope can demand. Minimums are tested first,
// so a set that breaks both kinds reports the minimum.
Status check_kdf_params(const KdfParams& p) {
    if (p.memory_kib < kMinMemoryKiB || p.iterations < kMinIterations || p.parallelism < kMinParallelism ||
        p.salt.size() < kMinSaltBytes) {
        return message(kKdfBelowMinimum);
    }
    if (p.memory_kib > kMaxMemoryKiB || p.iterations > kMaxIterations || p.parallelism > kMaxParallelism ||
        p.salt.size() > kMaxSaltBytes) {
        return message(kKdfAboveMaximum);
    }
    return {};
}

Kdf new_argon2id_kdf(const KdfParams& params) {
    return Kdf{"argon2id", params.memory_kib, params.iterations, params.parallelism, params.salt};
}

Result<KdfParams> kdf_params_from_envelope(const Kdf& kdf) {
    if (kdf.alg != "argon2id") return message(kUnsupportedKdf);
    // The fields are filled by position, so salt, memory, iterations and parallelism must stay in
    // the order KdfParams declares them.
    KdfParams params{kdf.salt, kdf.memory_kib, kdf.iterations, kdf.parallelism};
    MURVALE_TRY(check_kdf_params(params));
    return params;
}

// The checks on the parameters come first, before any costly work. Normalizing to NFC makes the
// same password typed on different systems give the same key: "e" with a combining acute accent
// and the single letter "é" become equal bytes.
Result<Key32> derive_password_kek(std::string_view password, const KdfParams& params) {
    MURVALE_TRY(check_kdf_params(params));
    auto normalized = to_nfc(password);
    if (!normalized) return normalized.error();
    SecureString& pwd = *normalized;
    // Counts after normalization, so the outcome does not depend on how an accent was typed. The
    // normalized copy is wiped on this path as well as after hashing.
    if (text::char_count(std::string_view(pwd.data(), pwd.size())) < kMinPasswordChars) {
        platform::wipe_string(pwd);
        return message(kPasswordTooShort);
    }
    Key32 kek;
    // Argon2 takes iterations before memory, the reverse of the order in KdfParams; swapping them
    // would compile and silently give other keys.
    const int rc = argon2id_hash_raw(params.iterations, params.memory_kib, params.parallelism, pwd.data(), pwd.size(),
                                     params.salt.data(), params.salt.size(), kek.data(), kek.size());
    platform::wipe_string(pwd);
    if (rc == ARGON2_OK) return kek;
    kek.clear();
    // Allocation and thread failures are the computation failing; everything else is a refusal
    // of the parameters by the implementation.
    if (rc == ARGON2_MEMORY_ALLOCATION_ERROR || rc == ARGON2_THREAD_FAIL) return message(kKdfFailed);
    return message(kKdfInvalid);
}

// HKDF (RFC 5869) over libsodium's HMAC-SHA-256: Debian's libsodium 1.0.18 has no HKDF of its
// own (crypto_kdf_hkdf_sha256_* arrived in 1.0.19).
SecureBytes hkdf_sha256(std::span<const unsigned char> ikm, std::span<const unsigned char> salt,
                        std::span<const unsigned char> info, std::size_t length) {
    constexpr std::size_t kHash = crypto_auth_hmacsha256_BYTES;
    SecureBytes out;
    // HKDF can give at most 255 blocks of 32 bytes, 8160 in all, since its counter is one byte.
    // Zero or a larger length returns an empty result, which callers with a variable length must
    // check.
    if (length == 0 || length > 255 * kHash) return out;
    platform::SecretArray<kHash> prk;
    hmac_sha256(salt, {ikm}, prk.data());
    out.reserve(length);
    platform::SecretArray<kHash> block;
    std::size_t block_len = 0;
    // Starts at 1 as the standard demands. A length of 40 takes two rounds, using 32 bytes of the
    // first block and 8 of the second; at the greatest length the counter ends at 255 and the loop
    // stops before it is used again.
    for (unsigned char counter = 1; out.size() < length; ++counter) {
        const unsigned char c[1] = {counter};
        // Each block is the HMAC of the previous block, info and the counter. block_len is 0 in
        // the first round, when there is no previous block.
        hmac_sha256(prk.span(), {std::span<const unsigned char>(block.data(), block_len), info, c}, block.data());
        block_len = kHash;
        const std::size_t take = std::min(kHash, length - out.size());
        out.insert(out.end(), block.data(), block.data() + take);
    }
    return out;
}

Key32 hkdf_sha256_32(std::span<const unsigned char> ikm, std::span<const unsigned char> salt,
                     std::span<const unsigned char> info) {
    SecureBytes okm = hkdf_sha256(ikm, salt, info, 32);
    Key32 key;
    // The fixed length 32 lies within HKDF's range, so okm is filled and the copy cannot read past
    // it.
    std::memcpy(key.data(), okm.data(), 32);
    return key;
}

// Uses plain HKDF without the slow Argon2 step of the password path. The two labels act as salt
// and info and must stay the same, or existing recovery keys stop opening their wrapped master
// key.
Key32 derive_recovery_kek(const RecoverySecret& secret) {
    return hkdf_sha256_32(secret.span(), bytes_of(build::kRecoveryLabel), bytes_of(build::kKekLabel));
}

// --- sealed boxes ----------------------------------------------------------------------------

std::string record_associated_data(std::string_view space_id, std::string_view record_id) {
    // For space "s1" and record "r9" this gives the label followed by "|s1|r9". The text is not
    // stored in the box, so a box moved to another record or space fails to open.
    std::string ad(build::kRecordLabel);
    ad += '|';
    ad += space_id;
    ad += '|';
    ad += record_id;
    return ad;
}

std::string device_name_associated_data(std::string_view account_id) {
    std::string ad(build::kDeviceNameLabel);
    ad += '|';
    ad += account_id;
    return ad;
}

std::string wrap_associated_data(std::string_view slot, std::string_view account_id) {
    std::string ad(build::kWrapLabel);
    ad += '|';
    // The slot is part of the text, so a box wrapped for one slot does not open as another, even
    // with the same key.
    ad += slot;
    ad += '|';
    ad += account_id;
    return ad;
}

Result<SealedBox> seal_box(const Key32& key, std::string_view associated_data, std::span<const unsigned char> plaintext) {
    if (!sodium_ready()) return message(kRandomUnavailable);
    // Layout: one version byte, 24 nonce bytes, then the ciphertext with its 16-byte tag. A
    // plaintext of 32 bytes gives 1 + 24 + 32 + 16 = 73 bytes.
    SealedBox box(kSealedBoxOverhead + plaintext.size());
    box[0] = kSealedBoxVersion;
    // A nonce must not repeat under the same key. At 24 bytes random values are long enough for
    // that, so no counter has to be stored.
    MURVALE_TRY(fill_random_bytes(std::span<unsigned char>(box.data() + 1, kNonceBytes)));
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(box.data() + 1 + kNonceBytes, &written, plaintext.data(),
                                               plaintext.size(), reinterpret_cast<const unsigned char*>(associated_data.data()),
                                               associated_data.size(), nullptr, box.data() + 1, key.data());
    box.resize(1 + kNonceBytes + static_cast<std::size_t>(written));
    return box;
}

Result<SecureBytes> open_box(const Key32& key, std::string_view associated_data, std::span<const unsigned char> box) {
    if (!sodium_ready()) return message(kCannotDecrypt);
    // The length test comes first because it guards the read of box[0] and the subtractions below,
    // which would wrap around on a short box.
    if (box.size() < kSealedBoxOverhead || box[0] != kSealedBoxVersion) return message(kCannotDecrypt);
    const unsigned char* nonce = box.data() + 1;
    const unsigned char* cipher = nonce + kNonceBytes;
    const std::size_t cipher_len = box.size() - 1 - kNonceBytes;
    SecureBytes plain(cipher_len - crypto_aead_xchacha20poly1305_ietf_ABYTES);
    unsigned long long got = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &got, nullptr, cipher, cipher_len,
                                                   reinterpret_cast<const unsigned char*>(associated_data.data()),
                                                   associated_data.size(), nonce, key.data()) != 0) {
        // Wrong key, other associated data and altered bytes all give this one message, and no
        // plaintext is handed out.
        return message(kCannotDecrypt);
    }
    plain.resize(static_cast<std::size_t>(got));
    return plain;
}

Result<SealedBox> wrap_master_key(const Key32& kek, std::string_view slot, std::string_view account_id,
                                  const MasterKey& master_key) {
    return seal_box(kek, wrap_associated_data(slot, account_id), master_key.span());
}

Result<MasterKey> unwrap_master_key(const Key32& kek, std::string_view slot, std::string_view account_id,
                                    std::span<const unsigned char> box) {
    auto plain = open_box(kek, wrap_associated_data(slot, account_id), box);
    if (!plain) return plain.error();
    // A box can be authentic and still hold something of another length; this test keeps the copy
    // below within both buffers.
    if (plain->size() != MasterKey::size()) return message(kCannotDecrypt);
    MasterKey key;
    std::memcpy(key.data(), plain->data(), MasterKey::size());
    return key;
}

Result<SealedBox> encrypt_record_body(const MasterKey& master_key, std::string_view space_id, std::string_view record_id,
                                      std::span<const unsigned char> body) {
    const Key32 record_key = subkey(master_key, build::kRecordLabel);
    return seal_box(record_key, record_associated_data(space_id, record_id), body);
}

Result<SecureBytes> decrypt_record_body(const MasterKey& master_key, std::string_view space_id,
                                        std::string_view record_id, std::span<const unsigned char> box) {
    const Key32 record_key = subkey(master_key, build::kRecordLabel);
    return open_box(record_key, record_associated_data(space_id, record_id), box);
}

Result<SealedBox> encrypt_meta(const MasterKey& master_key, std::string_view account_id, std::string_view name) {
    // The limit is in characters, not bytes, so a name in Chinese may be as long as one in Latin
    // letters. decrypt_meta does not apply it.
    if (text::char_count(name) > kMaxDeviceNameChars)
        return make_error("设备名最多 " + std::to_string(kMaxDeviceNameChars) + " 个字符");
    const Key32 meta_key = subkey(master_key, build::kMetaLabel);
    return seal_box(meta_key, device_name_associated_data(account_id), bytes_of(name));
}

Result<SecureString> decrypt_meta(const MasterKey& master_key, std::string_view account_id,
                                  std::span<const unsigned char> box) {
    const Key32 meta_key = subkey(master_key, build::kMetaLabel);
    auto plain = open_box(meta_key, device_name_associated_data(account_id), box);
    if (!plain) return plain.error();
    const std::string_view name = platform::as_text(*plain);
    // Decryption proves who sealed the bytes, not that they are text, so the encoding is checked
    // before the name is returned.
    if (!text::is_valid_utf8(name)) return message(kCannotDecrypt);
    return SecureString(name.data(), name.size());
}

// --- recovery key and installation id --------------------------------------------------------

namespace {
constexpr char kCrockford[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
// 32 symbols of 5 bits carry 160 bits, which is exactly 20 bytes with no padding.
constexpr std::size_t kRecoverySymbols = 32;

int crockford_value(char32_t c) {
    if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
    if (c == 'I' || c == 'L') c = '1';
    if (c == 'O') c = '0';
    for (int i = 0; i < 32; ++i) {
        if (static_cast<char32_t>(kCrockford[i]) == c) return i;
    }
    return -1;
}
}  // namespace

// Collects bytes in buffer and takes symbols of 5 bits from the top. The bytes FF 00 start with
// "ZW0": 31, then the 3 bits left over with two zeros (28), then 0. A dash precedes each further
// group of four, so 32 symbols need 7 dashes.
SecureString format_recovery_key(const RecoverySecret& secret) {
    SecureString out;
    out.reserve(kRecoverySymbols + 7);
    unsigned buffer = 0;
    int bits = 0;
    std::size_t symbols = 0;
    for (std::size_t i = 0; i < RecoverySecret::size(); ++i) {
        buffer = (buffer << 8) | secret.data()[i];
        bits += 8;
        while (bits >= 5) {
            if (symbols != 0 && symbols % 4 == 0) out.push_back('-');
            out.push_back(kCrockford[(buffer >> (bits - 5)) & 31]);
            bits -= 5;
            ++symbols;
        }
        // Keeps just the bits not yet written, at most 4, so the next shift cannot push old bits
        // out of range.
        buffer &= (1u << bits) - 1;
    }
    platform::secure_zero(&buffer, sizeof buffer);
    return out;
}

Result<RecoverySecret> parse_recovery_key(std::string_view typed) {
    platform::SecretArray<kRecoverySymbols> symbols;
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < typed.size()) {
        const char32_t c = text::next_code_point(typed, pos);
        // Dashes and white space may stand anywhere or be left out; the grouping is for the reader
        // alone.
        if (c == U'-' || text::is_white_space(c)) continue;
        const int v = crockford_value(c);
        // The count is tested before the store, so a 33rd symbol is refused instead of written
        // past the array.
        if (v < 0 || count == kRecoverySymbols) return message(kRecoveryKeyFormat);
        symbols.data()[count++] = static_cast<unsigned char>(v);
    }
    if (count != kRecoverySymbols) return message(kRecoveryKeyFormat);
    RecoverySecret secret;
    unsigned buffer = 0;
    int bits = 0;
    std::size_t out = 0;
    for (std::size_t i = 0; i < kRecoverySymbols; ++i) {
        buffer = (buffer << 5) | symbols.data()[i];
        bits += 5;
        // The reverse of format_recovery_key: "ZW" holds 10 bits, of which the top 8 give FF and 2
        // stay for the next byte. At most 7 bits remain after a step, so each symbol completes no
        // more than one byte.
        if (bits >= 8) {
            secret.data()[out++] = static_cast<unsigned char>((buffer >> (bits - 8)) & 0xFF);
            bits -= 8;
            buffer &= (1u << bits) - 1;
        }
    }
    platform::secure_zero(&buffer, sizeof buffer);
    return secret;
}

// Gives 64 lower-case hex digits of the SHA-256 of label, "|" and id. The same id gives the same
// digest each time, and the label keeps it apart from a plain hash of the id.
std::string hash_install_id(std::string_view install_id) {
    std::string input(build::kInstallLabel);
    input += '|';
    input += install_id;
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(input.data()), input.size());
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * sizeof digest);
    for (unsigned char b : digest) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

}  // namespace murvale::cloud
