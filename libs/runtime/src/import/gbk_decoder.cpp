/*
 * Turns GBK/GB18030 or UTF-16 bytes into UTF-8, all or nothing: the first malformed or unmapped
 * sequence ends the call with nullopt, and no partial text comes back. Both decoders walk the
 * input by index and append one code point at a time; they share no state, and empty input gives
 * an empty string. The GBK side first turns a multi-byte form into a number, the pointer, and
 * looks that up in the included tables.
 */
#include "murvale/runtime/gbk_decoder.h"

#include "murvale/core/text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace murvale::import {

namespace {

#include "gbk_index.inc"

// The standard's "index gb18030 ranges code point".
std::optional<char32_t> ranges_code_point(std::uint32_t pointer) {
    // Four-byte forms can reach pointers up to 1587599, but 39420 to 188999 and everything above
    // 1237575 have no code point. Without this test the range search would still produce a number
    // for them.
    if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return std::nullopt;
    if (pointer == 7457) return 0xE7C7;
    // The last entry whose pointer is at most `pointer`.
    const auto* end = std::end(kGb18030Ranges);
    const auto* it = std::upper_bound(std::begin(kGb18030Ranges), end, pointer,
                                      [](std::uint32_t p, const std::uint32_t(&e)[2]) { return p < e[0]; });
    if (it == std::begin(kGb18030Ranges)) return std::nullopt;
    --it;
    // Code points run on with the pointers inside a range, so the distance from its start carries
    // over.
    return static_cast<char32_t>((*it)[1] + (pointer - (*it)[0]));
}

}  // namespace

std::optional<std::string> decode_gbk_strict(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        if (b == 0x80) {
            text::append_utf8(out, 0x20AC);
            ++i;
            continue;
        }
        // From here b is a lead byte, 0x81 to 0xFE, and needs at least one byte after it.
        if (b == 0xFF || i + 1 >= n) return std::nullopt;
        const auto b2 = static_cast<unsigned char>(bytes[i + 1]);
        if (b2 >= 0x30 && b2 <= 0x39) {
            // Four-byte form: lead, digit, 0x81..0xFE, digit.
            if (i + 3 >= n) return std::nullopt;
            const auto b3 = static_cast<unsigned char>(bytes[i + 2]);
            const auto b4 = static_cast<unsigned char>(bytes[i + 3]);
            if (b3 < 0x81 || b3 > 0xFE || b4 < 0x30 || b4 > 0x39) return std::nullopt;
            // The digits after the lead have 10, 126 and 10 values: 90 30 81 30 gives 15 * 10 *
            // 126 * 10 = 189000, the first pointer past the gap.
            const std::uint32_t pointer =
                (((static_cast<std::uint32_t>(b - 0x81) * 10 + (b2 - 0x30)) * 126 + (b3 - 0x81)) * 10) + (b4 - 0x30);
            const auto cp = ranges_code_point(pointer);
            if (!cp) return std::nullopt;
            text::append_utf8(out, *cp);
            i += 4;
            continue;
        }
        if (!((b2 >= 0x40 && b2 <= 0x7E) || (b2 >= 0x80 && b2 <= 0xFE))) return std::nullopt;
        // 0x7F is no trail byte, so the values above it close up by one: 0x7E gives 62 and 0x80
        // gives 63, which makes 190 trail values for a lead.
        const std::uint32_t offset = b2 < 0x7F ? 0x40 : 0x41;
        const std::uint32_t pointer = static_cast<std::uint32_t>(b - 0x81) * 190 + (b2 - offset);
        if (pointer >= std::size(kGb18030Index)) return std::nullopt;
        text::append_utf8(out, kGb18030Index[pointer]);
        i += 2;
    }
    return out;
}

std::optional<std::string> decode_utf16_strict(std::string_view bytes, bool big_endian) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    auto unit = [&](std::size_t i) -> char16_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char16_t>(big_endian ? (a << 8 | b) : (b << 8 | a));
    };
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const char16_t u = unit(i);
        // A low surrogate is consumed together with its high one below, so one met here stands
        // alone.
        if (u >= 0xDC00 && u <= 0xDFFF) return std::nullopt;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 2 >= bytes.size()) return std::nullopt;
            const char16_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of 2 skips
            // the low half.
            text::append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
            i += 2;
            continue;
        }
        text::append_utf8(out, u);
    }
    return out;
}

}  // namespace murvale::import
