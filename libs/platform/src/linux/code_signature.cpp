/*
 * Checks detached Ed25519 signatures stored as JSON in a .sig file beside the signed one, and
 * computes SHA-256 digests. The system verifier gets its keys from the build setting or from a
 * list file named by an environment variable; a list that cannot be read or parsed yields a
 * verifier that answers each check with an error. A check hashes the file, verifies the signature
 * over that digest, then an optional time stamp over the signature, and last looks the key up in
 * the trusted list. A fake verifier and signing helpers with keys derived from one byte serve
 * tests.
 */
#include "murvale/platform/code_signature.h"
#include "murvale/platform/file_gate.h"

#include "murvale/core/json.h"
#include "murvale/platform/fs.h"

#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifndef MURVALE_CODESIGN_TRUSTED_KEYS
// A build may define this as key text in the format parse_trust_list reads. A file named by the
// environment variable replaces it, it does not add to it.
#define MURVALE_CODESIGN_TRUSTED_KEYS ""
#endif

namespace murvale::platform {

namespace {

constexpr std::size_t kHashBlock = 262144;

// sodium_init returns 1 when the library was already initialised, which counts as success. The
// static runs it once per process, so a failure is remembered too.
bool sodium_ready() {
    static const bool ready = ::sodium_init() >= 0;
    return ready;
}

std::string hex_of(const unsigned char* bytes, std::size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0x0f]);
    }
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Exactly `n` bytes written as 2n hex digits, either case.
bool bytes_of_hex(std::string_view text, unsigned char* out, std::size_t n) {
    // The exact length is required up front, so the indexing below stays inside `text`. A bad
    // digit can leave `out` partly filled, so callers must drop it on false.
    if (text.size() != n * 2) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const int hi = hex_value(text[2 * i]), lo = hex_value(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        // For "4a" this is 4 * 16 + 10 = 74.
        out[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return true;
}

bool regular_file_at(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct Digest {
    unsigned char bytes[crypto_hash_sha256_BYTES];
    std::uint64_t length = 0;  // bytes hashed
};

// Reads no further than `limit` bytes.
Result<Digest> sha256_file(const std::filesystem::path& path, std::uint64_t limit = UINT64_MAX) {
    const std::string shown = path.string();
    auto file = open_outside_file(path);
    if (!file.ok()) return make_error("无法打开 " + shown + "：" + file.message());
    // release() hands the descriptor over, so each way out from here has to close it.
    const int fd = file->release();
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<unsigned char> block(kHashBlock);
    std::uint64_t length = 0;
    while (length < limit) {
        // Caps the last read at the limit: with 300000 the first read asks for up to 262144 bytes
        // and, if it is filled, the second for 37856.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), limit - length));
        const ssize_t got = ::read(fd, block.data(), want);
        if (got < 0) {
            if (errno == EINTR) continue;
            const std::string why = last_error_text();
            ::close(fd);
            return make_error("读取 " + shown + " 失败：" + why);
        }
        // The file may end before `limit`; `length` then tells how much was really hashed.
        if (got == 0) break;
        crypto_hash_sha256_update(&state, block.data(), static_cast<unsigned long long>(got));
        length += static_cast<std::uint64_t>(got);
    }
    ::close(fd);
    Digest d{};
    crypto_hash_sha256_final(&state, d.bytes);
    d.length = length;
    return d;
}

struct SignatureFile {
    std::string subject;
    unsigned char key[crypto_sign_PUBLICKEYBYTES];
    unsigned char signature[crypto_sign_BYTES];
    bool has_timestamp = false;
    std::string time_utc;
    unsigned char ts_key[crypto_sign_PUBLICKEYBYTES];
    unsigned char ts_signature[crypto_sign_BYTES];
};

// Nothing for a file that does not read as a signature: the caller reports it as a bad one.
std::optional<SignatureFile> read_signature_file(std::string_view text) {
    auto parsed = json::parse_strict(text);
    if (!parsed) return std::nullopt;
    static const json::RecordSpec spec{"struct CodeSignature", {"subject", "public_key", "signature", "timestamp"}};
    auto rec = json::Record::open(*parsed, spec);
    if (!rec) return std::nullopt;
    auto subject = rec->string("subject");
    auto key = rec->string("public_key");
    auto signature = rec->string("signature");
    // Two layers: the outer one fails on a bad record, the inner one is empty when there is no
    // time stamp, which is allowed.
    auto ts = rec->opt_value("timestamp");
    if (!subject || !key || !signature || !ts) return std::nullopt;
    SignatureFile f{};
    f.subject = std::move(*subject);
    // Raw sizes are fixed, so the key must be 64 hex digits and the signature 128.
    if (!bytes_of_hex(*key, f.key, sizeof f.key) || !bytes_of_hex(*signature, f.signature, sizeof f.signature))
        return std::nullopt;
    if (*ts) {
        static const json::RecordSpec ts_spec{"struct CodeTimestamp", {"time_utc", "public_key", "signature"}};
        auto ts_rec = json::Record::open(**ts, ts_spec, "timestamp");
        if (!ts_rec) return std::nullopt;
        auto time = ts_rec->string("time_utc");
        auto ts_key = ts_rec->string("public_key");
        auto ts_sig = ts_rec->string("signature");
        if (!time || !ts_key || !ts_sig) return std::nullopt;
        if (!bytes_of_hex(*ts_key, f.ts_key, sizeof f.ts_key) ||
            !bytes_of_hex(*ts_sig, f.ts_signature, sizeof f.ts_signature))
            return std::nullopt;
        f.has_timestamp = true;
        f.time_utc = std::move(*time);
    }
    return f;
}

// The signed message is the label followed directly by the data. With a different label for each
// purpose, a file signature cannot pass as a time stamp.
bool verify(const unsigned char (&key)[32], const unsigned char (&sig)[64], std::string_view label,
            std::string_view tail) {
    std::string message(label);
    message.append(tail);
    return crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                       key) == 0;
}

class DetachedSignatureVerifier final : public CodeSignatureVerifier {
public:
    explicit DetachedSignatureVerifier(std::vector<std::string> keys) {
        for (const std::string& k : keys) {
            std::array<unsigned char, 32> bytes{};
            // Text that is not 64 hex digits adds no key. parse_trust_list has already rejected
            // such entries for the system verifier.
            if (bytes_of_hex(k, bytes.data(), bytes.size())) trusted_.push_back(bytes);
        }
    }

    Result<CodeSignatureReport> verify_file(const std::filesystem::path& path) override {
        if (!regular_file_at(path)) return make_error("Authenticode 目标不是普通文件：" + path.string());
        if (!sodium_ready()) return make_error("无法初始化签名校验");
        CodeSignatureReport report;
        std::filesystem::path sig_path = path;
        // Appends to the whole name, so setup.exe is paired with setup.exe.sig.
        sig_path += ".sig";
        auto state = path_state(sig_path);
        if (!state || *state == PathState::missing) return report;  // unsigned
        // From here a signature file exists, so the verdict is preset to bad: the early returns
        // below for unreadable, malformed or mismatching data report this code.
        report.status_code = kTrustBadDigest;
        auto text = read_file(sig_path, kMaxSignatureFileBytes);
        if (!text) return report;
        auto sig = read_signature_file(*text);
        if (!sig) return report;
        auto digest = sha256_file(path);
        // A file that cannot be hashed is an error, not a verdict about its signature.
        if (!digest) return digest.error();
        const std::string_view digest_bytes(reinterpret_cast<const char*>(digest->bytes), sizeof digest->bytes);
        if (!verify(sig->key, sig->signature, kCodeSignatureLabel, digest_bytes)) return report;
        if (sig->has_timestamp) {
            // The time stamp covers the 64 raw signature bytes plus the time text, which ties it
            // to this one signature.
            std::string tail(reinterpret_cast<const char*>(sig->signature), sizeof sig->signature);
            tail.append(sig->time_utc);
            // A counter-signature that does not hold makes the whole signature bad.
            if (!verify(sig->ts_key, sig->ts_signature, kTimestampLabel, tail)) return report;
        }
        // Trust is looked at after the mathematics, so an altered file reports a bad digest even
        // when its key is unknown, and kTrustUntrustedRoot means the signature itself matches.
        if (!trusted(sig->key)) {
            report.status_code = kTrustUntrustedRoot;
            return report;
        }
        report.status_code = 0;
        report.valid = true;
        // A time stamp counts only from a key the list trusts: anyone can sign a time text.
        report.timestamp_present = sig->has_timestamp && trusted(sig->ts_key);
        report.signer_thumbprint = key_thumbprint(sig->key);
        if (!sig->subject.empty()) report.signer_subject = sig->subject;
        return report;
    }

private:
    bool trusted(const unsigned char (&key)[32]) const {
        for (const auto& k : trusted_)
            if (std::memcmp(k.data(), key, k.size()) == 0) return true;
        return false;
    }

    std::vector<std::array<unsigned char, 32>> trusted_;
};

// A verifier whose trust list could not be read refuses every check with the reason.
class BrokenTrustList final : public CodeSignatureVerifier {
public:
    explicit BrokenTrustList(std::string why) : why_(std::move(why)) {}
    Result<CodeSignatureReport> verify_file(const std::filesystem::path&) override { return make_error(why_); }

private:
    std::string why_;
};

// An exposure other than a foreign owner is worded as writable by others; callers rule out
// WriteExposure::none first.
std::string exposure_text(WriteExposure exposure, std::string_view what, const std::string& shown) {
    const char* why = exposure == WriteExposure::other_owner ? "属于其他用户" : "可被其他用户写入";
    return std::string(what) + why + "，拒绝使用：" + shown;
}

}  // namespace

// Checks the path first, then opens it and repeats the checks on the descriptor, so that owner,
// mode and type are those of the file whose bytes are read.
Result<std::string> read_trust_list_file(const std::filesystem::path& path) {
    const std::string shown = path.string();
    // Whoever can change the list, or the folder it lies in, decides which installers are trusted.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return make_error("无法读取受信任签名密钥清单：" + last_error_text());
    if (S_ISLNK(st.st_mode)) return make_error("受信任签名密钥清单不能是链接，拒绝使用：" + shown);
    // A bare file name has no parent part, so its folder is the current directory.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0) return make_error("无法读取受信任签名密钥清单：" + last_error_text());
    if (auto e = write_exposure(dir.st_uid, dir.st_mode, true); e != WriteExposure::none)
        return make_error(exposure_text(e, "受信任签名密钥清单所在的文件夹", folder.string()));
    auto file = open_outside_file(path, OutsideOpen{UINT64_MAX, Links::refuse});
    if (!file.ok()) return make_error("无法读取受信任签名密钥清单：" + file.message());
    const int fd = file->release();
    std::string text;
    // Holds the first reason to refuse; while set, reading is skipped and the single close below
    // still runs.
    std::optional<std::string> refused;
    if (::fstat(fd, &st) != 0) refused = "无法读取受信任签名密钥清单：" + last_error_text();
    else if (!S_ISREG(st.st_mode)) refused = "无法读取受信任签名密钥清单：" + std::string(kNotRegularFilePrefix) + shown;
    else if (auto e = write_exposure(st.st_uid, st.st_mode, true); e != WriteExposure::none)
        refused = exposure_text(e, "受信任签名密钥清单", shown);
    else if (static_cast<std::uint64_t>(st.st_size) > kMaxSignatureFileBytes)
        refused = "无法读取受信任签名密钥清单：文件过大：" + shown;
    char buf[4096];
    while (!refused) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) refused = "无法读取受信任签名密钥清单：" + last_error_text();
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        // The file can grow after fstat, so the limit is applied to the bytes received as well.
        if (text.size() > kMaxSignatureFileBytes) refused = "无法读取受信任签名密钥清单：文件过大：" + shown;
    }
    ::close(fd);
    if (refused) return make_error(*refused);
    return text;
}

Result<std::string> sha256_file_hex(const std::filesystem::path& path) {
    if (!sodium_ready()) return make_error("无法初始化 SHA-256");
    auto digest = sha256_file(path);
    if (!digest) return digest.error();
    return hex_of(digest->bytes, sizeof digest->bytes);
}

// The returned length is below `limit` when the file is shorter, so a caller can tell a full
// prefix from a short one.
Result<PrefixDigest> sha256_file_prefix_hex(const std::filesystem::path& path, std::uint64_t limit) {
    if (!sodium_ready()) return make_error("无法初始化 SHA-256");
    auto digest = sha256_file(path, limit);
    if (!digest) return digest.error();
    return PrefixDigest{hex_of(digest->bytes, sizeof digest->bytes), digest->length};
}

// An unkeyed 20-byte BLAKE2b hash, hence 40 hex digits.
std::string key_thumbprint(const std::uint8_t (&public_key)[32]) {
    (void)sodium_ready();
    unsigned char out[20];
    crypto_generichash(out, sizeof out, public_key, sizeof public_key, nullptr, 0);
    return hex_of(out, sizeof out);
}

// Keys are separated by line ends, semicolons, commas, spaces or tabs, and "#" starts a comment
// that runs to the end of the line. One malformed key rejects the whole list with its line number,
// and a key cannot continue on the next line.
Result<std::vector<std::string>> parse_trust_list(std::string_view text) {
    std::vector<std::string> keys;
    std::size_t line_no = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++line_no;
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        std::string item;
        auto flush = [&]() -> Status {
            if (item.empty()) return ok_status();
            // Decoded just to validate; the text form is what gets stored.
            unsigned char bytes[32];
            if (!bytes_of_hex(item, bytes, sizeof bytes))
                return make_error("受信任签名密钥清单第 " + std::to_string(line_no) + " 行无效");
            keys.push_back(item);
            item.clear();
            return ok_status();
        };
        for (char c : line) {
            if (c == ';' || c == ',' || c == ' ' || c == '\t' || c == '\r') {
                MURVALE_TRY(flush());
            } else {
                item.push_back(c);
            }
        }
        // The last key of a line may have no separator after it.
        MURVALE_TRY(flush());
    }
    return keys;
}

std::unique_ptr<CodeSignatureVerifier> detached_signature_verifier(std::vector<std::string> trusted_keys) {
    return std::make_unique<DetachedSignatureVerifier>(std::move(trusted_keys));
}

std::unique_ptr<CodeSignatureVerifier> system_code_signature_verifier() {
    std::string_view source = MURVALE_CODESIGN_TRUSTED_KEYS;
    // Declared outside the block because `source` points into it until the list is parsed.
    std::string from_file;
    // An empty variable counts as unset.
    if (const char* named = std::getenv(std::string(kTrustListVariable).c_str()); named && *named) {
        auto text = read_trust_list_file(named);
        if (!text) return std::make_unique<BrokenTrustList>(text.message());
        from_file = std::move(*text);
        source = from_file;
    }
    auto keys = parse_trust_list(source);
    if (!keys) return std::make_unique<BrokenTrustList>(keys.message());
    return detached_signature_verifier(std::move(*keys));
}

Result<CodeSignatureReport> FakeCodeSignatureVerifier::verify_file(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    calls_.push_back(path);
    // Paths compare by their spelling, so a test must set the report under the same form it later
    // checks; other paths get a default report.
    for (const auto& [p, r] : reports_)
        if (p == path) return r;
    return CodeSignatureReport{};
}

void FakeCodeSignatureVerifier::set_report(const std::filesystem::path& path, CodeSignatureReport report) {
    std::lock_guard lock(mutex_);
    reports_.emplace_back(path, std::move(report));
}

std::vector<std::filesystem::path> FakeCodeSignatureVerifier::calls() {
    std::lock_guard lock(mutex_);
    return calls_;
}

namespace testing {

namespace {

struct KeyPair {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
};

// The seed is one byte repeated, so the same `seed_byte` gives the same pair each time and a test
// can trust test_public_key_hex(7) and sign with 7.
KeyPair key_pair(std::uint8_t seed_byte) {
    (void)sodium_ready();
    unsigned char seed[crypto_sign_SEEDBYTES];
    std::memset(seed, seed_byte, sizeof seed);
    KeyPair k{};
    crypto_sign_seed_keypair(k.pk, k.sk, seed);
    return k;
}

// Builds the same label-plus-data message that verify checks.
std::string sign_hex(const KeyPair& k, std::string_view label, std::string_view tail) {
    std::string message(label);
    message.append(tail);
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(), k.sk);
    return hex_of(sig, sizeof sig);
}

}  // namespace

std::string test_public_key_hex(std::uint8_t seed_byte) {
    const KeyPair k = key_pair(seed_byte);
    return hex_of(k.pk, sizeof k.pk);
}

Status write_test_signature(const std::filesystem::path& file, std::uint8_t seed_byte, const std::string& subject,
                            const std::optional<TestTimestamp>& timestamp) {
    auto digest = sha256_file(file);
    if (!digest) return digest.error();
    const KeyPair k = key_pair(seed_byte);
    const std::string signature =
        sign_hex(k, kCodeSignatureLabel, std::string_view(reinterpret_cast<const char*>(digest->bytes), 32));
    json::Json doc = {{"subject", subject}, {"public_key", hex_of(k.pk, sizeof k.pk)}, {"signature", signature}};
    if (timestamp) {
        const KeyPair t = key_pair(timestamp->seed_byte);
        // The time stamp signs the raw signature bytes, as verify_file expects, so the hex text is
        // decoded again.
        unsigned char raw[64];
        (void)bytes_of_hex(signature, raw, sizeof raw);
        std::string tail(reinterpret_cast<const char*>(raw), sizeof raw);
        // A corrupt stamp signs a different time than the document states, which makes verify_file
        // report a bad signature.
        tail.append(timestamp->corrupt ? timestamp->time_utc + "x" : timestamp->time_utc);
        doc["timestamp"] = {{"time_utc", timestamp->time_utc},
                            {"public_key", hex_of(t.pk, sizeof t.pk)},
                            {"signature", sign_hex(t, kTimestampLabel, tail)}};
    }
    auto text = json::write(doc);
    if (!text) return text.error();
    std::filesystem::path sig = file;
    sig += ".sig";
    std::error_code ignored;
    std::filesystem::remove(sig, ignored);
    return write_new_file(sig, *text);
}

}  // namespace testing

}  // namespace murvale::platform
