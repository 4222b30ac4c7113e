#pragma once
// The key hierarchy and sealed records. Pure functions of their inputs and of the system random
// source; every failure is a message text and the calling operation chooses the error code.
//
//   master key (32 random bytes)
//     ├─ record key = HKDF(master, info: record label)      seals record bodies
//     ├─ meta key   = HKDF(master, info: meta label)        seals device names
//     ├─ wrapped under the password KEK (Argon2id of the encryption password)
//     └─ wrapped under the recovery KEK (HKDF of the 20-byte recovery secret)

#include "murvale/core/result.h"
#include "murvale/platform/secure_memory.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace murvale::cloud {

using Bytes = std::vector<unsigned char>;
using platform::SecureBytes;
using platform::SecureString;
using Key32 = platform::SecretArray<32>;
using MasterKey = Key32;
using RecoverySecret = platform::SecretArray<20>;
// 0x01, 24-byte nonce, ciphertext, 16-byte tag.
using SealedBox = Bytes;

inline constexpr std::string_view kRandomUnavailable = "系统随机数不可用，无法生成密钥";
inline constexpr std::string_view kUnsupportedKdf = "云端密钥使用了不支持的算法，请升级 Murvale";
inline constexpr std::string_view kKdfBelowMinimum = "云端密钥参数低于安全下限，已拒绝使用";
inline constexpr std::string_view kKdfAboveMaximum = "云端密钥参数超出允许范围，已拒绝使用";
inline constexpr std::string_view kPasswordTooShort = "加密密码至少需要 10 个字符";
inline constexpr std::string_view kKdfInvalid = "云端密钥参数无效";
inline constexpr std::string_view kKdfFailed = "无法从加密密码派生密钥";
inline constexpr std::string_view kCannotDecrypt = "云端数据无法解密：密码或恢复密钥不对，或者数据已损坏";
inline constexpr std::string_view kRecoveryKeyFormat =
    "恢复密钥格式不对：应为 32 个字符（8 组，每组 4 个），只含数字和字母";

inline constexpr std::size_t kSealedBoxOverhead = 41;
inline constexpr std::uint8_t kSealedBoxVersion = 0x01;
inline constexpr std::size_t kMaxDeviceNameChars = 64;
inline constexpr std::size_t kMinPasswordChars = 10;

inline constexpr std::string_view kSlotPassword = "password";
inline constexpr std::string_view kSlotRecovery = "recovery";

// Derivation parameters and their limits.
inline constexpr std::uint32_t kDefaultMemoryKiB = 65536;
inline constexpr std::uint32_t kDefaultIterations = 3;
inline constexpr std::uint32_t kDefaultParallelism = 1;
inline constexpr std::size_t kDefaultSaltBytes = 16;
inline constexpr std::uint32_t kMinMemoryKiB = 19456;
inline constexpr std::uint32_t kMaxMemoryKiB = 1048576;
inline constexpr std::uint32_t kMinIterations = 2;
inline constexpr std::uint32_t kMaxIterations = 20;
inline constexpr std::uint32_t kMinParallelism = 1;
inline constexpr std::uint32_t kMaxParallelism = 8;
inline constexpr std::size_t kMinSaltBytes = 16;
inline constexpr std::size_t kMaxSaltBytes = 64;

struct KdfParams {
    Bytes salt;
    std::uint32_t memory_kib = kDefaultMemoryKiB;
    std::uint32_t iterations = kDefaultIterations;
    std::uint32_t parallelism = kDefaultParallelism;
    bool operator==(const KdfParams&) const = default;
};

// The parameters as the key envelope keeps them.
struct Kdf {
    std::string alg;  // always "argon2id" when written
    std::uint32_t memory_kib = 0;
    std::uint32_t iterations = 0;
    std::uint32_t parallelism = 0;
    Bytes salt;
    bool operator==(const Kdf&) const = default;
};

// --- random source ---------------------------------------------------------------------------

// Fills the buffer from the system generator in one request; an empty buffer needs no call.
Status fill_random_bytes(std::span<unsigned char> out);
Result<MasterKey> generate_master_key();
Result<RecoverySecret> generate_recovery_secret();

// Tests replace the generator to exercise its failure; returns the previous one.
using RandomSource = bool (*)(unsigned char* out, std::size_t size);
RandomSource set_random_source(RandomSource source);
RandomSource system_random_source();

// --- derivation ------------------------------------------------------------------------------

Result<KdfParams> default_kdf_params();
Status check_kdf_params(const KdfParams& params);
Kdf new_argon2id_kdf(const KdfParams& params);
Result<KdfParams> kdf_params_from_envelope(const Kdf& kdf);

// Argon2id (version 0x13) over the NFC form of the password; at least 10 characters after NFC.
Result<Key32> derive_password_kek(std::string_view password, const KdfParams& params);

// HKDF-SHA256 (RFC 5869); `length` up to 255 * 32 bytes.
SecureBytes hkdf_sha256(std::span<const unsigned char> ikm, std::span<const unsigned char> salt,
                        std::span<const unsigned char> info, std::size_t length);
Key32 hkdf_sha256_32(std::span<const unsigned char> ikm, std::span<const unsigned char> salt,
                     std::span<const unsigned char> info);

// HKDF(recovery secret, salt: recovery label, info: KEK label).
Key32 derive_recovery_kek(const RecoverySecret& secret);

// --- sealed boxes ----------------------------------------------------------------------------

Result<SealedBox> seal_box(const Key32& key, std::string_view associated_data, std::span<const unsigned char> plaintext);
Result<SecureBytes> open_box(const Key32& key, std::string_view associated_data, std::span<const unsigned char> box);

Result<SealedBox> wrap_master_key(const Key32& kek, std::string_view slot, std::string_view account_id,
                                  const MasterKey& master_key);
Result<MasterKey> unwrap_master_key(const Key32& kek, std::string_view slot, std::string_view account_id,
                                    std::span<const unsigned char> box);

Result<SealedBox> encrypt_record_body(const MasterKey& master_key, std::string_view space_id, std::string_view record_id,
                                      std::span<const unsigned char> body);
Result<SecureBytes> decrypt_record_body(const MasterKey& master_key, std::string_view space_id,
                                        std::string_view record_id, std::span<const unsigned char> box);

Result<SealedBox> encrypt_meta(const MasterKey& master_key, std::string_view account_id, std::string_view name);
Result<SecureString> decrypt_meta(const MasterKey& master_key, std::string_view account_id,
                                  std::span<const unsigned char> box);

// --- recovery key and installation id --------------------------------------------------------

// 32 Crockford base-32 symbols in 8 groups of 4 joined by "-".
SecureString format_recovery_key(const RecoverySecret& secret);
// Ignores "-" and white space, accepts lower case and I/L/O for 1/1/0.
Result<RecoverySecret> parse_recovery_key(std::string_view text);

// 64 lower-case hex digits: SHA-256 of install label "|" installation id.
std::string hash_install_id(std::string_view install_id);

// The associated data of each kind of sealed value.
std::string record_associated_data(std::string_view space_id, std::string_view record_id);
std::string device_name_associated_data(std::string_view account_id);
std::string wrap_associated_data(std::string_view slot, std::string_view account_id);

}  // namespace murvale::cloud
