#pragma once
// Pinyin forms of Chinese text, from a reading table compiled into the library.

#include <string>
#include <string_view>

namespace murvale {

struct PinyinForms {
    std::string full;      // readings joined without separators
    std::string initials;  // first letter of each reading
    bool operator==(const PinyinForms&) const = default;
};

// The table's single reading of one character (lower-case a-z, plus ü and ê), or an empty view
// when it has none. Covers U+3007..U+9FFF, U+F900..U+FAFF and U+20000..U+3238A.
std::string_view pinyin_reading(char32_t cp);

// Characters with a reading contribute it (whole, resp. its first letter); White_Space without
// a reading is dropped; anything else is copied to both forms. Both results are normalized.
PinyinForms pinyin_of(std::string_view text);

}  // namespace murvale
