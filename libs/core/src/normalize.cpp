#include "murvale/core/normalize.h"

#include "murvale/core/text.h"
#include "normalize_in_place.h"
#include "utf8_step.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace murvale {

namespace {

// Text made only of ASCII, CJK Unified Ideographs (Extension A and the main block), ü and ê:
// NFKC leaves it unchanged (none of these decompose or combine with a neighbour) and full case
// folding only lowers the ASCII letters. Chinese aliases and titles take this path.
bool is_simple_text(std::string_view s) {
    for (std::size_t pos = 0; pos < s.size();) {
        if (static_cast<unsigned char>(s[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const char32_t cp = utf8::step(s, pos);
        const bool simple = (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) ||
                            cp == 0x00FC || cp == 0x00EA;
        if (!simple) return false;
    }
    return true;
}

void lower_ascii_in_place(std::string& s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

std::string icu_normalize(std::string_view trimmed) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(trimmed.data(), static_cast<int32_t>(trimmed.size())));
    if (U_SUCCESS(status)) {
        icu::UnicodeString n = nfkc->normalize(u, status);
        if (U_SUCCESS(status)) u = n;
    }
    // Full folding (statuses C and F); U_FOLD_CASE_DEFAULT leaves the Turkic mappings out.
    u.foldCase(U_FOLD_CASE_DEFAULT);
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace

void normalize_alias_in_place(std::string& s) {
    const bool plain_ends = !s.empty() && static_cast<unsigned char>(s.front()) < 0x80 &&
                            static_cast<unsigned char>(s.back()) < 0x80 &&
                            !utf8::is_ascii_white_space(static_cast<unsigned char>(s.front())) &&
                            !utf8::is_ascii_white_space(static_cast<unsigned char>(s.back()));
    const std::string_view trimmed = plain_ends ? std::string_view(s) : text::trim_view(s);
    if (trimmed.size() != s.size()) {
        const std::size_t begin = static_cast<std::size_t>(trimmed.data() - s.data());
        s.erase(begin + trimmed.size());
        s.erase(0, begin);
    }
    // NFKC is the identity on ASCII and full folding there is plain lower-casing.
    if (is_simple_text(s)) {
        lower_ascii_in_place(s);
        return;
    }
    s = icu_normalize(s);
}

std::string normalize_alias(std::string_view input) {
    std::string out(text::trim_view(input));
    normalize_alias_in_place(out);
    return out;
}

}  // namespace murvale
