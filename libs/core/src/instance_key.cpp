/*
 * Turns a path's bytes into a repeatable text key, hashes that key with SipHash, and shows the
 * hash as hex in a window title. The caller chains the steps: instance_key_text, then
 * data_dir_hash, then instance_window_title, so equal key text gives an equal title. The UTF-8
 * repair used for keys also prepares the strings of an optional list before it is encoded as JSON.
 * The functions keep no state between calls.
 */
#include "murvale/core/instance_key.h"

#include "murvale/core/json.h"
#include "murvale/core/text.h"

#include <cstdio>

namespace murvale {

namespace {

// b must stay within 1 to 63, because shifting a 64-bit value by 64 is undefined.
inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
    std::uint64_t v0, v1, v2, v3;
    void round() {
        v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
        v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
    }
};

// Shifting by byte index gives the same value on any host byte order: bytes 01 02 load as 0x0201.
// n may be 0 to 8, and 0 yields 0.
std::uint64_t load_le(const unsigned char* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
}

}  // namespace

template <int C, int D>
std::uint64_t siphash(std::string_view bytes, std::uint64_t k0, std::uint64_t k1) {
    SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
               k1 ^ 0x7465646279746573ULL};
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    const std::size_t whole = n - n % 8;
    for (std::size_t i = 0; i < whole; i += 8) {
        const std::uint64_t m = load_le(p + i, 8);
        s.v3 ^= m;
        for (int r = 0; r < C; ++r) s.round();
        s.v0 ^= m;
    }
    // The last block holds the 0 to 7 leftover bytes, with the low byte of the length on top. For
    // 11 bytes, three are left over and the top byte is 0x0B.
    const std::uint64_t last = load_le(p + whole, n % 8) | (static_cast<std::uint64_t>(n & 0xFF) << 56);
    s.v3 ^= last;
    for (int r = 0; r < C; ++r) s.round();
    s.v0 ^= last;
    s.v2 ^= 0xFF;
    for (int r = 0; r < D; ++r) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

template std::uint64_t siphash<1, 3>(std::string_view, std::uint64_t, std::uint64_t);
template std::uint64_t siphash<2, 4>(std::string_view, std::uint64_t, std::uint64_t);

std::uint64_t siphash13(std::string_view bytes, std::uint64_t k0, std::uint64_t k1) {
    return siphash<1, 3>(bytes, k0, k1);
}
std::uint64_t siphash24(std::string_view bytes, std::uint64_t k0, std::uint64_t k1) {
    return siphash<2, 4>(bytes, k0, k1);
}

std::string to_valid_utf8(std::string_view bytes) {
    if (text::is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    std::size_t pos = 0;
    while (pos < bytes.size()) text::append_utf8(out, text::next_code_point(bytes, pos));
    return out;
}

std::string instance_key_text(std::string_view canonical_path, bool fold_case) {
    std::string key = to_valid_utf8(canonical_path);
    return fold_case ? text::to_lower_full(key) : key;
}

std::uint64_t data_dir_hash(std::string_view key_text) {
    std::string bytes(key_text);
    // The byte 0xFF never occurs in valid UTF-8, so it marks the end of the text unambiguously.
    // Dropping it would change every hash.
    bytes.push_back(static_cast<char>(0xFF));
    return siphash13(bytes);
}

std::string instance_window_title(std::uint64_t hash) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return std::string(kInstanceTitlePrefix) + hex;
}

Result<std::optional<std::string>> encode_collection_list(const std::optional<std::vector<std::string>>& paths) {
    // An absent list succeeds with an empty optional, while a present but empty list is still
    // encoded as a JSON array.
    if (!paths) return std::optional<std::string>();
    json::Json list = json::Json::array();
    for (const auto& p : *paths) list.push_back(to_valid_utf8(p));
    auto text = json::write(list, json::kCompact);
    if (!text) return make_error(std::string(kCollectionEncodeFailedPrefix) + text.message());
    return std::optional<std::string>(std::move(*text));
}

}  // namespace murvale
