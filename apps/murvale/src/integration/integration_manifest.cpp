/*
 * Keeps the small JSON record that names a data directory's owner token and says whether
 * onboarding is complete. Reading passes the bytes through a strict hand-written parser and then a
 * version and token check; a file that fails either is reported and left alone, never replaced.
 * When there is no file, a token is made by hashing the path, process id and time, and the record
 * is written through a temporary file and a rename. Completing onboarding goes through the same
 * read-or-create step before it rewrites the record.
 */
#include "integration/integration_manifest.h"

#include "murvale/core/text.h"
#include "murvale/platform/desktop_entry.h"
#include "murvale/platform/fs.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <thread>

namespace murvale::app::integration {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kReadFailed = "无法读取 Windows 集成清单：";
constexpr std::string_view kDamaged = "Windows 集成清单损坏，拒绝覆盖：";
constexpr std::string_view kInvalid = "Windows 集成清单版本或 owner 无效，拒绝覆盖";
constexpr std::string_view kExpecting = "struct IntegrationManifest";
constexpr std::string_view kExpectingRecord = " struct IntegrationManifest";  // after "应为"
constexpr std::uint64_t kMaxManifestBytes = 64 * 1024;
// The fixed key of the token's hash states.
constexpr std::uint64_t kTokenKey0 = 0x6d757276616c652dULL;  // "murvale-"
constexpr std::uint64_t kTokenKey1 = 0x696e746567726174ULL;  // "integrat"

platform::FileLayer& files_of(const ManifestIo& io) { return io.files ? *io.files : platform::system_file_layer(); }

// Gives 0 when the clock fails or stands before 1970, so callers get a usable number in any case.
// One second and 5 ns gives 1000000005.
std::uint64_t clock_nanos() {
    timespec ts{};
    if (::clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
}

std::uint64_t nanos_of(const ManifestIo& io) { return io.now_nanos ? io.now_nanos() : clock_nanos(); }

void escape_json_string(std::string& out, std::string_view s) {
    out += '"';
    // Bytes are taken as unsigned so that UTF-8 bytes from 0x80 up are copied through; as negative
    // chars they would pass the `< 0x20` test and be escaped.
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

// A reader of exactly this record, with the fault descriptions of a typed JSON reader: what went
// wrong, after where ("第 L 行第 C 列", the column of the last byte read).
class ManifestParser {
public:
    // Keeps a view, not a copy, so the bytes must outlive the parser. The position only moves
    // forward, which makes one parser good for one `parse` call.
    explicit ManifestParser(std::string_view s) : s_(s) {}

    Result<IntegrationManifest> parse() {
        // Checked before anything else, so the string reader can later copy bytes above 0x7f one
        // at a time without looking at them.
        if (!text::is_valid_utf8(s_)) return fail_at_invalid_utf8();
        skip_ws();
        if (at_end()) return fail("内容意外结束，此处应为 JSON 值");
        Result<IntegrationManifest> r = make_error("");
        const char c = peek();
        // The record may be an object with named fields or an array with the fields in order; both
        // end in `finish`.
        if (c == '{') r = object();
        else if (c == '[') r = array();
        else return fail_type_here();
        if (!r) return r;
        skip_ws();
        if (!at_end()) {
            // Steps onto the surplus byte so that the reported column is that byte's own.
            advance();
            return fail("值后面有多余的内容");
        }
        return r;
    }

private:
    // The optionals tell a field not yet seen from one holding 0, an empty text or false; the
    // duplicate and missing-field checks rely on this.
    struct Fields {
        std::optional<std::uint32_t> version;
        std::optional<std::string> owner;
        std::optional<bool> flag;
    };

    bool at_end() const { return pos_ >= s_.size(); }
    char peek() const { return s_[pos_]; }
    void advance() {
        if (s_[pos_] == '\n') {
            ++line_;
            col_ = 0;
        } else {
            ++col_;
        }
        ++pos_;
    }
    void skip_ws() {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\r' || peek() == '\n')) advance();
    }
    // Reports the last byte consumed, so callers step over an offending byte before they call
    // this.
    Error fail(std::string what) const {
        return make_error("第 " + std::to_string(line_) + " 行第 " + std::to_string(col_) + " 列，" + std::move(what));
    }
    Error fail_at_invalid_utf8() {
        while (!at_end()) {
            std::size_t p = pos_;
            const char32_t cp = text::next_code_point(s_, p);
            // U+FFFD can be a genuine character in the text as well as the decoder's mark for bad
            // bytes. Checking the consumed slice again tells the two apart.
            if (cp == 0xFFFD && !text::is_valid_utf8(s_.substr(pos_, p - pos_))) {
                advance();
                return fail("无效的 Unicode 字符");
            }
            while (pos_ < p) advance();
        }
        return fail("无效的 Unicode 字符");
    }

    // The type name of the value that starts here, for type faults.
    std::string value_kind_here() {
        const char c = peek();
        if (c == '{') return "对象";
        if (c == '[') return "数组";
        if (c == '"') {
            // This consumes the string in order to quote its value in the message; for the other
            // kinds the first byte decides and nothing is consumed.
            auto str = string();
            return str ? "字符串 \"" + text::quoted_value(*str) + "\"" : "字符串";
        }
        if (c == 't' || c == 'f') return "布尔值 " + std::string(c == 't' ? "true" : "false");
        if (c == 'n') return " null";
        return "数字";
    }
    // Needs a byte to look at, so callers test for the end first. The expected text is joined on
    // directly, which is why the Latin names bring their own leading space and the Chinese ones do
    // not.
    Error fail_type_here(std::string_view expected = kExpectingRecord) {
        const char c = peek();
        const bool known = c == '{' || c == '[' || c == '"' || c == 't' || c == 'f' || c == 'n' || c == '-' ||
                           (c >= '0' && c <= '9');
        if (!known) {
            advance();
            return fail("此处应为 JSON 值");
        }
        std::string kind = value_kind_here();
        // A string has already been read by `value_kind_here`, so its column is normally that of
        // the closing quote. The other kinds are reported at their first byte.
        if (c != '"') advance();
        return fail("类型不对，应为" + std::string(expected) + "，实际为" + kind);
    }

    // Expects the position on the opening quote and, on success, leaves it just past the closing
    // one. The result is the decoded text.
    Result<std::string> string() {
        advance();  // the opening quote
        std::string out;
        while (true) {
            if (at_end()) return fail("字符串意外结束");
            const unsigned char c = static_cast<unsigned char>(peek());
            advance();
            if (c == '"') return out;
            if (c < 0x20) return fail("字符串中的控制字符必须转义");
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (at_end()) return fail("字符串意外结束");
            const char e = peek();
            advance();
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    auto cp = hex4();
                    if (!cp) return cp.error();
                    char32_t v = *cp;
                    // A high surrogate must be followed at once by an escaped low one, and the two
                    // are combined into one code point: D83D and DE00 give 0x10000 + (0x3D << 10)
                    // + 0x200 = 0x1F600.
                    if (v >= 0xD800 && v <= 0xDBFF) {
                        // Both bytes are tested for existence first, because `peek` and `advance`
                        // do no bounds check of their own.
                        if (pos_ + 1 >= s_.size() || s_[pos_] != '\\' || s_[pos_ + 1] != 'u')
                            return fail("十六进制转义意外结束");
                        advance();
                        advance();
                        auto lo = hex4();
                        if (!lo) return lo.error();
                        if (*lo < 0xDC00 || *lo > 0xDFFF) return fail("十六进制转义中有单独的代理项");
                        v = 0x10000 + ((v - 0xD800) << 10) + (*lo - 0xDC00);
                    } else if (v >= 0xDC00 && v <= 0xDFFF) {
                        return fail("十六进制转义中有单独的代理项");
                    }
                    text::append_utf8(out, v);
                    break;
                }
                default: return fail("无效的转义");
            }
        }
    }
    // Reads exactly four digits in either case, so the value is at most 0xFFFF and may still be
    // half of a surrogate pair; the caller sorts that out.
    Result<char32_t> hex4() {
        char32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end()) return fail("字符串意外结束");
            const char c = peek();
            advance();
            int d = -1;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            if (d < 0) return fail("无效的转义");
            v = v * 16 + static_cast<char32_t>(d);
        }
        return v;
    }

    // A JSON number token; only a non-negative integer within 32 bits is a version.
    Result<std::uint32_t> version_value() {
        if (at_end()) return fail("内容意外结束，此处应为 JSON 值");
        const char c = peek();
        if (c != '-' && (c < '0' || c > '9')) return fail_type_here(" u32");
        const std::size_t start = pos_;
        bool negative = false, fraction = false;
        if (c == '-') {
            negative = true;
            advance();
        }
        if (at_end() || peek() < '0' || peek() > '9') return fail("数字无效");
        const bool leading_zero = peek() == '0';
        while (!at_end() && peek() >= '0' && peek() <= '9') advance();
        // A lone "0" is allowed but "01" is not. The sign is taken off the length first, so "-0"
        // passes here and is refused further down as negative.
        if (leading_zero && pos_ - start - (negative ? 1 : 0) > 1) return fail("数字无效");
        if (!at_end() && peek() == '.') {
            fraction = true;
            advance();
            if (at_end() || peek() < '0' || peek() > '9') return fail("数字无效");
            while (!at_end() && peek() >= '0' && peek() <= '9') advance();
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            // An exponent counts as a fraction even when the value is whole, so "1e2" is refused
            // as a version.
            fraction = true;
            advance();
            if (!at_end() && (peek() == '+' || peek() == '-')) advance();
            if (at_end() || peek() < '0' || peek() > '9') return fail("数字无效");
            while (!at_end() && peek() >= '0' && peek() <= '9') advance();
        }
        const std::string token(s_.substr(start, pos_ - start));
        // The fraction test comes before the sign test, so "-1.5" is reported as a wrong type
        // rather than as out of range.
        if (fraction) return fail("类型不对，应为 u32，实际为小数 " + text::quoted_value(token));
        if (negative) return fail("数值超出范围，应为 u32，实际为 " + text::quoted_value(token));
        // The length test runs first and keeps `stoull` from overflowing and throwing: ten digits
        // always fit in 64 bits. 4294967295 is accepted and 4294967296 is not.
        if (token.size() > 10 || std::stoull(token) > 0xFFFFFFFFULL)
            return fail("数值超出范围，应为 u32，实际为 " + text::quoted_value(token));
        return static_cast<std::uint32_t>(std::stoull(token));
    }
    Result<std::string> owner_value() {
        if (at_end()) return fail("内容意外结束，此处应为 JSON 值");
        if (peek() != '"') return fail_type_here("字符串");
        return string();
    }
    Result<bool> flag_value() {
        if (at_end()) return fail("内容意外结束，此处应为 JSON 值");
        for (std::string_view word : {std::string_view("true"), std::string_view("false")}) {
            // Matches the word as a prefix and leaves what follows to the caller, so "truex" fails
            // at the "x", where a comma or closing bracket is due.
            if (s_.substr(pos_, word.size()) == word) {
                for (std::size_t i = 0; i < word.size(); ++i) advance();
                return word == "true";
            }
        }
        return fail_type_here("布尔值");
    }
    // The index is the field's place in the array form; `object` maps its keys to the same
    // numbers, so both forms share the value checks. Anything but 0 and 1 is the onboarding flag.
    Status field(int index, Fields& f) {
        skip_ws();
        switch (index) {
            case 0: {
                auto v = version_value();
                if (!v) return v.error();
                f.version = *v;
                return {};
            }
            case 1: {
                auto v = owner_value();
                if (!v) return v.error();
                f.owner = std::move(*v);
                return {};
            }
            default: {
                auto v = flag_value();
                if (!v) return v.error();
                f.flag = *v;
                return {};
            }
        }
    }
    // Version and owner are required, while a missing flag means false. Whether the values are
    // acceptable is decided later, in `parse_integration_manifest`.
    Result<IntegrationManifest> finish(Fields& f) {
        if (!f.version) return fail("缺少字段「version」");
        if (!f.owner) return fail("缺少字段「owner」");
        return IntegrationManifest{*f.version, std::move(*f.owner), f.flag.value_or(false)};
    }

    Result<IntegrationManifest> object() {
        advance();
        Fields f;
        bool first = true;
        while (true) {
            skip_ws();
            if (at_end()) return fail("对象意外结束");
            // An empty object arrives here and goes on to `finish`, which reports the missing
            // version.
            if (peek() == '}') {
                if (!first) {
                    advance();
                    return fail("末尾多了逗号");
                }
                advance();
                return finish(f);
            }
            if (peek() != '"') {
                advance();
                return fail("对象的键必须是字符串");
            }
            auto key = string();
            if (!key) return key.error();
            int index = -1;
            if (*key == "version") index = 0;
            else if (*key == "owner") index = 1;
            else if (*key == "onboarding_complete") index = 2;
            if (index < 0)
                return fail("未知字段「" + text::quoted_value(*key) + "」，应为「version」、「owner」、「onboarding_complete」之一");
            // Tested before the value is read, so a second "owner" can never replace the first.
            const bool repeated = (index == 0 && f.version) || (index == 1 && f.owner) || (index == 2 && f.flag);
            if (repeated) return fail("字段「" + *key + "」重复");
            skip_ws();
            if (at_end()) return fail("对象意外结束");
            if (peek() != ':') {
                advance();
                return fail("此处应为 ':'");
            }
            advance();
            MURVALE_TRY(field(index, f));
            skip_ws();
            if (at_end()) return fail("对象意外结束");
            if (peek() == ',') {
                advance();
                skip_ws();
                // A comma must be followed by another key, so the closing brace is looked for here
                // and reported as a trailing comma.
                if (!at_end() && peek() == '}') {
                    advance();
                    return fail("末尾多了逗号");
                }
                first = false;
                continue;
            }
            if (peek() == '}') {
                advance();
                return finish(f);
            }
            advance();
            return fail("此处应为 ',' 或 '}'");
        }
    }

    Result<IntegrationManifest> array() {
        advance();
        Fields f;
        int n = 0;
        skip_ws();
        if (!at_end() && peek() == ']') {
            advance();
            return fail("数组长度为 0，应为含 3 个元素的 " + std::string(kExpecting));
        }
        while (true) {
            // Reached only after a third value and a comma, so a fourth element follows. It is
            // refused at its first byte without being read.
            if (n == 3) {
                skip_ws();
                if (!at_end()) advance();
                return fail("值后面有多余的内容");
            }
            MURVALE_TRY(field(n, f));
            ++n;
            skip_ws();
            if (at_end()) return fail("数组意外结束");
            if (peek() == ',') {
                advance();
                skip_ws();
                if (!at_end() && peek() == ']') {
                    advance();
                    return fail("末尾多了逗号");
                }
                continue;
            }
            if (peek() == ']') {
                advance();
                // Two elements are enough, because the flag may be left out: a version and an
                // owner give a record with onboarding not complete.
                if (n < 2)
                    return fail("数组长度为 " + std::to_string(n) + "，应为含 3 个元素的 " + std::string(kExpecting));
                return finish(f);
            }
            advance();
            return fail("此处应为 ',' 或 ']'");
        }
    }

    std::string_view s_;
    // Offset of the next unread byte, while `line_` and `col_` describe the last one read; a
    // column of 0 means nothing has been read on that line yet.
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    std::size_t col_ = 0;
};

// `b` must lie between 1 and 63, since shifting a 64-bit value by 64 is undefined.
std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// Appends the low `n` bytes, lowest first, whatever the machine's byte order: 0x0102 with n = 4
// gives 02 01 00 00.
void le_bytes(std::string& out, Uint128 v, int n) {
    for (int i = 0; i < n; ++i) out += static_cast<char>(static_cast<unsigned char>(v >> (8 * i)));
}

// Zero-padded to a fixed width, so 0xab becomes 00000000000000ab. The owner token joins two of
// these, and `is_owner_token` checks its length.
std::string hex16(std::uint64_t v) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

}  // namespace

// ---- SipHash-1-3 --------------------------------------------------------------------------

SipHasher13::SipHasher13(std::uint64_t k0, std::uint64_t k1)
    : v0_(k0 ^ 0x736f6d6570736575ULL), v1_(k1 ^ 0x646f72616e646f6dULL), v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL) {}

// The block goes into `v3_` before the round and into `v0_` after it. The round is written out
// again in `finish`, and the two must stay identical.
void SipHasher13::compress(std::uint64_t m) {
    v3_ ^= m;
    // One round (the "1" of 1-3).
    v0_ += v1_; v1_ = rotl(v1_, 13); v1_ ^= v0_; v0_ = rotl(v0_, 32);
    v2_ += v3_; v3_ = rotl(v3_, 16); v3_ ^= v2_;
    v0_ += v3_; v3_ = rotl(v3_, 21); v3_ ^= v0_;
    v2_ += v1_; v1_ = rotl(v1_, 17); v1_ ^= v2_; v2_ = rotl(v2_, 32);
    v0_ ^= m;
}

// Bytes collect in `tail_`, the first one lowest, until eight make a block; between calls it holds
// at most seven. How the input is split therefore makes no difference: "ab" then "c" hashes like
// "abc".
void SipHasher13::write(std::string_view bytes) {
    for (unsigned char c : bytes) {
        tail_ |= static_cast<std::uint64_t>(c) << (8 * ntail_);
        ++length_;
        if (++ntail_ == 8) {
            compress(tail_);
            tail_ = 0;
            ntail_ = 0;
        }
    }
}

// Works on a copy, so the hasher itself is unchanged and could take more bytes afterwards.
std::uint64_t SipHasher13::finish() const {
    SipHasher13 s = *this;
    // The low byte of the total length fills the top byte, above the tail's seven at most, so the
    // two cannot overlap. After "abc" the block is 0x0300000000636261.
    const std::uint64_t b = ((s.length_ & 0xFF) << 56) | s.tail_;
    s.compress(b);
    // Marks the end of the input before the three closing rounds, the "3" of 1-3.
    s.v2_ ^= 0xFF;
    for (int i = 0; i < 3; ++i) {
        s.v0_ += s.v1_; s.v1_ = rotl(s.v1_, 13); s.v1_ ^= s.v0_; s.v0_ = rotl(s.v0_, 32);
        s.v2_ += s.v3_; s.v3_ = rotl(s.v3_, 16); s.v3_ ^= s.v2_;
        s.v0_ += s.v3_; s.v3_ = rotl(s.v3_, 21); s.v3_ ^= s.v0_;
        s.v2_ += s.v1_; s.v1_ = rotl(s.v1_, 17); s.v1_ ^= s.v2_; s.v2_ = rotl(s.v2_, 32);
    }
    return s.v0_ ^ s.v1_ ^ s.v2_ ^ s.v3_;
}

// ---- The record ---------------------------------------------------------------------------

std::string format_integration_manifest(const IntegrationManifest& m) {
    // Layout and field order are fixed, so equal records give equal bytes. There is no newline
    // after the closing brace.
    std::string out = "{\n  \"version\": " + std::to_string(m.version) + ",\n  \"owner\": ";
    escape_json_string(out, m.owner);
    out += ",\n  \"onboarding_complete\": ";
    out += m.onboarding_complete ? "true" : "false";
    out += "\n}";
    return out;
}

// Capital digits are refused, in keeping with `hex16`, which writes small ones.
bool is_owner_token(std::string_view owner) {
    if (owner.size() != kOwnerTokenDigits) return false;
    for (char c : owner)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Faults of form carry a line and column, while a well-formed record with another version or a
// malformed token gets one fixed text. Either way the caller receives an error, not an empty
// record.
Result<IntegrationManifest> parse_integration_manifest(std::string_view bytes) {
    auto parsed = ManifestParser(bytes).parse();
    if (!parsed) return make_error(std::string(kDamaged) + parsed.message());
    if (parsed->version != 1 || !is_owner_token(parsed->owner)) return make_error(std::string(kInvalid));
    return parsed;
}

// The same path, process id and time always give the same token; the time is what sets apart two
// tokens made by one process for one folder.
std::string new_owner_token(const fs::path& data_dir, std::uint64_t pid, Uint128 nanos) {
    SipHasher13 first(kTokenKey0, kTokenKey1);
    first.write(data_dir.native());
    first.write(std::string_view("\xff", 1));  // ends the path, so no longer path shares a prefix state
    std::string tail;
    le_bytes(tail, pid, 4);
    le_bytes(tail, nanos, 16);
    first.write(tail);
    const std::uint64_t h1 = first.finish();
    SipHasher13 second(kTokenKey0, kTokenKey1);
    std::string more;
    // The second hash takes in the first, so both halves of the token depend on the path and the
    // process id.
    le_bytes(more, h1, 8);
    // A 64-bit time shifted by 37 needs at most 101 bits, so the 128-bit value loses nothing.
    le_bytes(more, nanos << 37, 16);
    second.write(more);
    return hex16(h1) + hex16(second.finish());
}

// Has three outcomes: an error, an empty optional when there is no manifest, or a checked record.
// Callers must keep the first two apart, because only the second permits creating a new one.
Result<std::optional<IntegrationManifest>> read_integration_manifest(const fs::path& data_dir, const ManifestIo& io) {
    using Out = std::optional<IntegrationManifest>;
    platform::FileLayer& files = files_of(io);
    const fs::path path = data_dir / kManifestFileName;
    auto file = files.open_read(path, platform::ReadShare::shared);
    if (!file) return make_error(std::string(kReadFailed) + file.message());
    if (!*file) return Out();
    std::string bytes;
    char buffer[4096];
    while (true) {
        auto n = (*file)->read(buffer, sizeof buffer);
        if (!n) return make_error(std::string(kReadFailed) + n.message());
        if (*n == 0) break;
        bytes.append(buffer, *n);
        // Checked after each block, so little more than the limit is ever held in memory. Exactly
        // 65536 bytes still pass; one more is refused as damaged.
        if (bytes.size() > kMaxManifestBytes) return make_error(std::string(kDamaged) + "第 1 行第 1 列，文件超过 64 KiB");
    }
    auto parsed = parse_integration_manifest(bytes);
    if (!parsed) return parsed.error();
    return Out(std::move(*parsed));
}

Status write_integration_manifest(const fs::path& data_dir, const IntegrationManifest& manifest, const ManifestIo& io) {
    platform::FileLayer& files = files_of(io);
    // The temporary file lies in the same folder as the target because a rename cannot cross file
    // systems. Process id and time keep the names of different writers apart.
    const fs::path temp = data_dir / (std::string(kManifestFileName) + "-" + std::to_string(platform::current_process_id()) +
                                      "-" + std::to_string(nanos_of(io)) + ".tmp");
    const fs::path target = data_dir / kManifestFileName;
    auto file = files.create_new(temp);
    if (!file) return file.error();  // nothing was created
    // From here on every failure removes the temporary file and returns the original error; a
    // failed removal is not reported.
    auto discard = [&](Error e) -> Status {
        (void)files.remove_file(temp);
        return e;
    };
    const std::string bytes = format_integration_manifest(manifest);
    if (Status st = (*file)->write(bytes); !st) return discard(st.error());
    // The contents are synced before the rename, so that a crash cannot leave the manifest's name
    // on a file whose data never reached the disk.
    if (Status st = (*file)->sync(); !st) return discard(st.error());
    if (Status st = (*file)->close(); !st) return discard(st.error());
    file->reset();
    // Counting starts at 1, so there are at most `kRenameAttempts` renames, with a wait between
    // two tries and none after the last.
    for (int attempt = 1;; ++attempt) {
        Status moved = files.rename_replace(temp, target);
        if (moved) break;
        // Only a file another program holds is worth waiting for; everything else is final.
        const auto err = platform::os_error_of(moved.message());
        if (!err || !platform::is_sharing_failure(*err) || attempt == kRenameAttempts) return discard(moved.error());
        // A supplied `wait` takes the place of the real sleep.
        if (io.wait) io.wait(kRenameRetryWait);
        else std::this_thread::sleep_for(kRenameRetryWait);
    }
    (void)files.sync_dir(data_dir);
    // The new manifest is already in place by now, so a failed directory sync is not turned into
    // an error.
    return {};
}

// A manifest that cannot be read or is damaged ends here with an error. Making a new token instead
// would cut the tie to entries already stamped with the old one. A new record is returned only
// once it has been written.
Result<IntegrationManifest> ensure_integration_owner(const fs::path& data_dir, const ManifestIo& io) {
    auto read = read_integration_manifest(data_dir, io);
    if (!read) return read.error();
    if (*read) return std::move(**read);
    const Uint128 t = nanos_of(io);
    IntegrationManifest m{1, new_owner_token(data_dir, platform::current_process_id(), t), false};
    MURVALE_TRY(write_integration_manifest(data_dir, m, io));
    return m;
}

// Starts from the record on disk, so the owner token is kept and only the flag changes. The file
// is rewritten even if the flag was already set.
Result<IntegrationManifest> complete_integration_onboarding(const fs::path& data_dir, const ManifestIo& io) {
    auto m = ensure_integration_owner(data_dir, io);
    if (!m) return m.error();
    m->onboarding_complete = true;
    MURVALE_TRY(write_integration_manifest(data_dir, *m, io));
    return m;
}

}  // namespace murvale::app::integration
