#pragma once
// Code signatures of release files. Windows asks its trust provider for the Authenticode verdict;
// here a detached "<file>.sig" beside the file stands for it:
//
//   {"subject": "CN=...", "public_key": "<64 hex>", "signature": "<128 hex>",
//    "timestamp": {"time_utc": "...", "public_key": "<64 hex>", "signature": "<128 hex>"}}
//
// strict JSON, no other keys, "timestamp" optional. "signature" is an Ed25519 signature by
// "public_key" over kCodeSignatureLabel followed by the file's 32-byte SHA-256; the time stamp's
// signature is by the time-stamping key over kTimestampLabel, the file signature's 64 bytes and
// the time text. Trusted keys stand for the system's roots, for signers and time stamps alike.
// The report keeps the trust provider's status codes, so callers cannot tell the two apart.

#include "murvale/core/result.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvale::platform {

// TRUST_E_NOSIGNATURE, TRUST_E_BAD_DIGEST and CERT_E_UNTRUSTEDROOT, as signed numbers.
inline constexpr std::int32_t kTrustNoSignature = static_cast<std::int32_t>(0x800B0100u);
inline constexpr std::int32_t kTrustBadDigest = static_cast<std::int32_t>(0x80096010u);
inline constexpr std::int32_t kTrustUntrustedRoot = static_cast<std::int32_t>(0x800B0109u);

inline constexpr std::string_view kCodeSignatureLabel = "murvale-code-signature-v1";
inline constexpr std::string_view kTimestampLabel = "murvale-code-timestamp-v1";
inline constexpr std::string_view kTrustListVariable = "MURVALE_CODESIGN_TRUST_LIST";
inline constexpr std::size_t kMaxSignatureFileBytes = 65536;

struct CodeSignatureReport {
    std::optional<std::string> signer_subject;
    std::optional<std::string> signer_thumbprint;  // 40 lower-case hex digits
    std::int32_t status_code = kTrustNoSignature;
    bool valid = false;
    bool timestamp_present = false;
    bool operator==(const CodeSignatureReport&) const = default;
};

class CodeSignatureVerifier {
public:
    virtual ~CodeSignatureVerifier() = default;
    // A report for any regular file, signed or not; an error only for a path that is no regular
    // file or a trust list that cannot be read.
    virtual Result<CodeSignatureReport> verify_file(const std::filesystem::path& path) = 0;
};

// The streaming SHA-256 of a file (262144-byte blocks) in lower-case hex.
Result<std::string> sha256_file_hex(const std::filesystem::path& path);
// The digest of a file's first `limit` bytes at most, and how many bytes it covers: a file
// longer than the limit is read no further.
struct PrefixDigest {
    std::string sha256;
    std::uint64_t bytes = 0;
};
Result<PrefixDigest> sha256_file_prefix_hex(const std::filesystem::path& path, std::uint64_t limit);
// The thumbprint of a signing key: 20-byte BLAKE2b of the 32 key bytes, lower-case hex.
std::string key_thumbprint(const std::uint8_t (&public_key)[32]);

// Trusted keys as hex text, one per line ('#' starts a comment), or separated by ';' or ','.
Result<std::vector<std::string>> parse_trust_list(std::string_view text);

// The text of a trust list file. Refused: a link in its place, and a list or folder that another
// user owns (root excepted) or that the group or others may write.
Result<std::string> read_trust_list_file(const std::filesystem::path& path);

// The detached-signature verifier over a fixed list of trusted keys (hex). A time stamp counts
// (timestamp_present) only when its key is in the list too.
std::unique_ptr<CodeSignatureVerifier> detached_signature_verifier(std::vector<std::string> trusted_keys);
// The program's verifier: the list in the file named by MURVALE_CODESIGN_TRUST_LIST, else the
// list built in (empty unless the build set one).
std::unique_ptr<CodeSignatureVerifier> system_code_signature_verifier();

// Records the paths asked and answers with the report set for each (unsigned otherwise).
class FakeCodeSignatureVerifier final : public CodeSignatureVerifier {
public:
    Result<CodeSignatureReport> verify_file(const std::filesystem::path& path) override;
    void set_report(const std::filesystem::path& path, CodeSignatureReport report);
    std::vector<std::filesystem::path> calls();

private:
    std::mutex mutex_;
    std::vector<std::pair<std::filesystem::path, CodeSignatureReport>> reports_;
    std::vector<std::filesystem::path> calls_;
};

namespace testing {
// For tests only: keys from a 32-byte seed (the same seed gives the same key), and a detached
// signature written beside `file`, optionally time-stamped by a second key.
std::string test_public_key_hex(std::uint8_t seed_byte);
struct TestTimestamp {
    std::uint8_t seed_byte = 0;
    std::string time_utc = "2026-12-27T00:00:00Z";
    bool corrupt = false;  // a counter-signature that does not verify
};
Status write_test_signature(const std::filesystem::path& file, std::uint8_t seed_byte, const std::string& subject,
                            const std::optional<TestTimestamp>& timestamp = std::nullopt);
}  // namespace testing

}  // namespace murvale::platform
