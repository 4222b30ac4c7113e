#pragma once
// Inline UTF-8 stepping for the hot loops of indexing and matching; the same results as
// text::next_code_point (invalid bytes step one byte and read as U+FFFD).

#include "murvale/core/text.h"

#include <string_view>

namespace murvale::utf8 {

inline char32_t step(std::string_view s, std::size_t& pos) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    // The common case of Chinese text: a well-formed three-byte sequence.
    if ((b0 & 0xF0) == 0xE0 && pos + 2 < s.size()) {
        const auto b1 = static_cast<unsigned char>(s[pos + 1]);
        const auto b2 = static_cast<unsigned char>(s[pos + 2]);
        if ((b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80) {
            const char32_t cp = (char32_t{b0 & 0x0Fu} << 12) | (char32_t{b1 & 0x3Fu} << 6) | (b2 & 0x3Fu);
            if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
                pos += 3;
                return cp;
            }
        }
    }
    return text::next_code_point(s, pos);
}

constexpr bool is_ascii_white_space(unsigned char b) { return b == ' ' || (b >= 0x09 && b <= 0x0D); }

constexpr bool is_ascii_separator(unsigned char b) {
    return b == ' ' || b == '-' || b == '.' || b == '_' || (b >= 0x09 && b <= 0x0D);
}

inline bool is_separator(char32_t cp) {
    if (cp < 0x80) return is_ascii_separator(static_cast<unsigned char>(cp));
    return text::is_white_space(cp);
}

}  // namespace murvale::utf8
