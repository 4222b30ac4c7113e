// Build-time tool: writes the pinyin reading table of libs/core as a C++ source file.
//
// Every code point of the covered ranges goes through ICU's Han-Latin transliterator on its
// own; tone marks are removed (ü and ê stay), and only readings made of a-z, ü and ê are kept.
// ICU answers a character it cannot read with the character itself (or, for enclosed and
// squared forms, with digits, brackets and spaces): such characters get no reading.
//
// Usage: murvale_pinyin_gen OUTPUT.cpp

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/uclean.h>
#include <unicode/unistr.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Range {
    UChar32 first, last;
};

// CJK ideographs (with U+3007), the private-use and compatibility ideograph blocks, and the
// supplementary ideograph planes.
constexpr Range kRanges[] = {
    {0x3007, 0x9FFF},
    {0xE000, 0xF8FF},
    {0xF900, 0xFAFF},
    {0x20000, 0x3238A},
};

// Readings the launcher's users rely on for common characters with several readings; applied
// after ICU so that a different ICU version cannot change them.
struct Pin {
    UChar32 cp;
    const char* reading;
};
constexpr Pin kPins[] = {
    {0x4E50, "le"},     // 乐
    {0x957F, "zhang"},  // 长
    {0x884C, "xing"},   // 行
    {0x91CD, "zhong"},  // 重
};

constexpr UChar32 kPageBits = 8;
constexpr UChar32 kPageSize = 1 << kPageBits;

bool is_tone_mark(UChar32 c) { return c == 0x0300 || c == 0x0301 || c == 0x0304 || c == 0x030C; }

bool is_reading_letter(UChar32 c) { return (c >= 'a' && c <= 'z') || c == 0x00FC || c == 0x00EA; }

// ICU's output for one character, reduced to a reading; empty when it is not one.
std::string reading_of(const icu::UnicodeString& latin, const icu::Normalizer2& nfd,
                       const icu::Normalizer2& nfc) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString decomposed = nfd.normalize(latin, status);
    if (U_FAILURE(status)) return {};
    icu::UnicodeString bare;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        i += U16_LENGTH(c);
        if (!is_tone_mark(c)) bare.append(c);
    }
    icu::UnicodeString composed = nfc.normalize(bare, status);
    if (U_FAILURE(status)) return {};
    composed.toLower(icu::Locale::getRoot());
    if (composed.isEmpty()) return {};
    for (int32_t i = 0; i < composed.length();) {
        const UChar32 c = composed.char32At(i);
        i += U16_LENGTH(c);
        if (!is_reading_letter(c)) return {};
    }
    std::string out;
    composed.toUTF8String(out);
    return out;
}

std::string c_string_literal(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
            out.push_back(static_cast<char>(c));
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: murvale_pinyin_gen OUTPUT.cpp\n");
        return 2;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> han_latin(
        icu::Transliterator::createInstance("Han-Latin", UTRANS_FORWARD, status));
    if (U_FAILURE(status) || !han_latin) {
        std::fprintf(stderr, "murvale_pinyin_gen: ICU Han-Latin is not available: %s\n", u_errorName(status));
        return 1;
    }
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) {
        std::fprintf(stderr, "murvale_pinyin_gen: ICU normalizer: %s\n", u_errorName(status));
        return 1;
    }

    std::map<UChar32, std::string> readings;
    for (const Range& r : kRanges) {
        for (UChar32 cp = r.first; cp <= r.last; ++cp) {
            icu::UnicodeString text(cp);
            const icu::UnicodeString original = text;
            han_latin->transliterate(text);
            if (text == original) continue;
            std::string reading = reading_of(text, *nfd, *nfc);
            if (!reading.empty()) readings[cp] = std::move(reading);
        }
    }
    int pinned_changes = 0;
    for (const Pin& pin : kPins) {
        auto& slot = readings[pin.cp];
        if (slot != pin.reading) ++pinned_changes;
        slot = pin.reading;
    }

    std::set<std::string> distinct;
    for (const auto& [cp, reading] : readings) distinct.insert(reading);
    std::vector<std::string> sorted(distinct.begin(), distinct.end());
    if (sorted.size() >= 0xFFFF) {
        std::fprintf(stderr, "murvale_pinyin_gen: too many distinct readings\n");
        return 1;
    }
    std::map<std::string, std::uint16_t> number;
    for (std::size_t i = 0; i < sorted.size(); ++i) number[sorted[i]] = static_cast<std::uint16_t>(i + 1);

    const UChar32 last_cp = readings.rbegin()->first;
    const UChar32 page_count = (last_cp >> kPageBits) + 1;
    std::vector<std::uint16_t> page_slot(static_cast<std::size_t>(page_count), 0xFFFF);
    std::vector<std::uint16_t> cells;
    for (UChar32 page = 0; page < page_count; ++page) {
        const UChar32 base = page << kPageBits;
        auto it = readings.lower_bound(base);
        if (it == readings.end() || it->first >= base + kPageSize) continue;
        page_slot[static_cast<std::size_t>(page)] = static_cast<std::uint16_t>(cells.size() / kPageSize);
        for (UChar32 cp = base; cp < base + kPageSize; ++cp) {
            auto found = readings.find(cp);
            cells.push_back(found == readings.end() ? 0 : number[found->second]);
        }
    }

    std::ostringstream out;
    out << "// Generated at build time by murvale_pinyin_gen from ICU " << U_ICU_VERSION
        << " Han-Latin; do not edit.\n"
        << "// " << readings.size() << " characters, " << sorted.size() << " distinct readings.\n\n"
        << "#include \"pinyin_table.h\"\n\nnamespace murvale::pinyin_table {\n\n";
    std::string all_text;
    out << "const std::uint32_t kReadingStart[] = {";
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (i % 16 == 0) out << "\n   ";
        out << ' ' << all_text.size() << ',';
        all_text += sorted[i];
    }
    out << "\n    " << all_text.size() << ",\n};\n\n";
    out << "const char kReadingText[] =";
    for (std::size_t i = 0; i < all_text.size(); i += 96) out << "\n    " << c_string_literal(all_text.substr(i, 96));
    out << ";\n\n";
    out << "const std::size_t kReadingCount = " << sorted.size() << ";\n";
    out << "const std::uint32_t kPageCount = " << page_count << ";\n\n";
    out << "const std::uint16_t kPageSlot[] = {";
    for (std::size_t i = 0; i < page_slot.size(); ++i) {
        if (i % 16 == 0) out << "\n   ";
        out << ' ' << page_slot[i] << ',';
    }
    out << "\n};\n\n";
    out << "const std::uint16_t kCells[] = {";
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i % 24 == 0) out << "\n   ";
        out << ' ' << cells[i] << ',';
    }
    out << "\n};\n\n}  // namespace murvale::pinyin_table\n";

    // Write through a temporary name so an interrupted run never leaves a truncated table.
    const std::string target = argv[1];
    const std::string temp = target + ".tmp";
    {
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        file << out.str();
        if (!file) {
            std::fprintf(stderr, "murvale_pinyin_gen: cannot write %s\n", temp.c_str());
            return 1;
        }
    }
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        std::fprintf(stderr, "murvale_pinyin_gen: cannot rename %s\n", temp.c_str());
        return 1;
    }
    std::printf("murvale_pinyin_gen: %zu characters, %zu readings, %d pinned against ICU %s\n",
                readings.size(), sorted.size(), pinned_changes, U_ICU_VERSION);
    han_latin.reset();
    u_cleanup();
    return 0;
}
