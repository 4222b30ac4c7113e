#include "murvale/core/pinyin.h"

#include "murvale/core/normalize.h"
#include "murvale/core/text.h"
#include "normalize_in_place.h"
#include "pinyin_table.h"
#include "utf8_step.h"

namespace murvale {

std::string_view pinyin_reading(char32_t cp) {
    using namespace pinyin_table;
    const std::uint32_t page = static_cast<std::uint32_t>(cp) >> 8;
    if (page >= kPageCount) return {};
    const std::uint16_t slot = kPageSlot[page];
    if (slot == 0xFFFF) return {};
    const std::uint16_t n = kCells[static_cast<std::size_t>(slot) * 256 + (cp & 0xFF)];
    if (n == 0) return {};
    const std::uint32_t begin = kReadingStart[n - 1];
    return std::string_view(kReadingText + begin, kReadingStart[n] - begin);
}

PinyinForms pinyin_of(std::string_view input) {
    // Built in per-thread scratch space, so that each result is allocated once at its size.
    thread_local std::string full;
    thread_local std::string initials;
    full.clear();
    initials.clear();
    bool has_reading = false;
    for (std::size_t pos = 0; pos < input.size();) {
        const auto b = static_cast<unsigned char>(input[pos]);
        if (b < 0x80) {
            // ASCII never has a reading; its White_Space is dropped.
            if (!utf8::is_ascii_white_space(b)) {
                full.push_back(static_cast<char>(b));
                if (has_reading) initials.push_back(static_cast<char>(b));
            }
            ++pos;
            continue;
        }
        const std::size_t start = pos;
        const char32_t cp = utf8::step(input, pos);
        const std::string_view reading = pinyin_reading(cp);
        if (!reading.empty()) {
            if (!has_reading) {
                initials = full;
                has_reading = true;
            }
            full.append(reading);
            std::size_t first_end = 0;
            text::next_code_point(reading, first_end);  // the first letter may be ê (two bytes)
            initials.append(reading.substr(0, first_end));
        } else if (!text::is_white_space(cp)) {
            // Invalid bytes are kept as they are; normalization turns them into U+FFFD.
            full.append(input.substr(start, pos - start));
            if (has_reading) initials.append(input.substr(start, pos - start));
        }
    }
    // Until the first reading both forms are the same text; a text without readings has one.
    normalize_alias_in_place(full);
    if (has_reading) normalize_alias_in_place(initials);
    PinyinForms forms;
    forms.full = full;
    forms.initials = has_reading ? std::string(initials) : forms.full;
    return forms;
}

}  // namespace murvale
