#pragma once
// The generated pinyin reading table (see tools/pinyin_gen.cpp).
//
// Readings are numbered 1..kReadingCount in byte order; reading n is
// kReadingText[kReadingStart[n - 1] .. kReadingStart[n]). Code points are grouped in pages of
// 256: kPageSlot[cp >> 8] is 0xFFFF for a page without readings, else the page's block in
// kCells, which holds one reading number per code point (0 = no reading).

#include <cstddef>
#include <cstdint>

namespace murvale::pinyin_table {

extern const std::uint32_t kReadingStart[];
extern const char kReadingText[];
extern const std::size_t kReadingCount;
extern const std::uint32_t kPageCount;
extern const std::uint16_t kPageSlot[];
extern const std::uint16_t kCells[];

}  // namespace murvale::pinyin_table
