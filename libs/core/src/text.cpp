/*
 * Decodes, tests, trims, folds and maps UTF-8 text, and prepares it for display. Loops over
 * characters go through next_code_point, which consumes at least one byte and answers bad input
 * with U+FFFD, so they end on malformed text as well. Character properties, full case mapping and
 * normalization come from ICU, with shortcuts for plain ASCII. Results are new strings, except for
 * trim_view, which returns a view into its argument.
 */
#include "murvale/core/text.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace murvale::text {

// The caller must make sure that pos < s.size(). A failure moves pos by a single byte, so the
// bytes behind it get a fresh chance: C3 41 decodes to U+FFFD and then "A".
char32_t next_code_point(std::string_view s, std::size_t& pos) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int len = 0;
    char32_t cp = 0;
    // The smallest value that needs a sequence of this length. C0 80 would decode to 0, which is
    // below 0x80, and is refused as overlong.
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
    else { ++pos; return 0xFFFD; }
    // The sequence would run past the end of the text; the check keeps the loop below inside the
    // view.
    if (pos + len > s.size()) { ++pos; return 0xFFFD; }
    for (int i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80) { ++pos; return 0xFFFD; }
        // Each following byte adds six bits: E4 BD A0 starts with 4, becomes 0x13D and ends as
        // U+4F60.
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { ++pos; return 0xFFFD; }
    pos += len;
    return cp;
}

// Returns how many bytes of out were written, 1 to 4; the bytes behind them stay untouched.
std::size_t encode_utf8(char32_t cp, char (&out)[4]) {
    // Surrogates and values above U+10FFFF are not scalar values and have no UTF-8 form.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        // U+4F60 is split into 4, 0x3D and 0x20 and gives E4 BD A0.
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

void append_utf8(std::string& out, char32_t cp) {
    char bytes[4];
    // The arguments are evaluated before append runs, so bytes is already filled when it is read.
    out.append(bytes, encode_utf8(cp, bytes));
}

std::vector<char32_t> to_code_points(std::string_view s) {
    std::vector<char32_t> out;
    // The byte count is an upper bound, as each character takes at least one byte.
    out.reserve(s.size());
    for (std::size_t pos = 0; pos < s.size();) out.push_back(next_code_point(s, pos));
    return out;
}

std::string from_code_points(const std::u32string& cps) {
    std::string out;
    out.reserve(cps.size());
    for (char32_t cp : cps) append_utf8(out, cp);
    return out;
}

bool is_valid_utf8(std::string_view s) {
    for (std::size_t pos = 0; pos < s.size();) {
        const std::size_t before = pos;
        const char32_t cp = next_code_point(s, pos);
        // A real U+FFFD takes three bytes; a decoding failure advances by one.
        if (cp == 0xFFFD && pos - before != 3) return false;
    }
    return true;
}

// Valid text is copied as it is. Otherwise each byte that fails to decode becomes U+FFFD, which
// takes three bytes, so the result can be longer than the input.
std::string to_valid_utf8(std::string_view s) {
    if (is_valid_utf8(s)) return std::string(s);
    std::string out;
    out.reserve(s.size() + 8);
    for (std::size_t pos = 0; pos < s.size();) append_utf8(out, next_code_point(s, pos));
    return out;
}

std::size_t char_count(std::string_view s) {
    // Counts what next_code_point decodes, so a stray or truncated sequence counts as
    // one character per bad byte instead of vanishing from length limits.
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < s.size(); ++n) {
        // Skips the decoder for ASCII, with the same result.
        if (static_cast<unsigned char>(s[pos]) < 0x80) {
            ++pos;
        } else {
            next_code_point(s, pos);
        }
    }
    return n;
}

// Includes the no-break space U+00A0 and the ideographic space U+3000, but not the zero-width
// space U+200B, which is a format character.
bool is_white_space(char32_t cp) {
    if (cp >= 0x09 && cp <= 0x0D) return true;
    switch (cp) {
        case 0x20: case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

// Covers tab and line breaks too, so has_control is true for text of more than one line.
bool is_control(char32_t cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F); }

bool has_white_space_or_control(std::string_view s) {
    for (std::size_t pos = 0; pos < s.size();) {
        const char32_t cp = next_code_point(s, pos);
        if (is_white_space(cp) || is_control(cp)) return true;
    }
    return false;
}

bool has_control(std::string_view s) {
    for (std::size_t pos = 0; pos < s.size();) {
        if (is_control(next_code_point(s, pos))) return true;
    }
    return false;
}

// The result points into the memory of s and must not outlive it. Trimming goes by whole
// characters, so a byte A0 inside a longer sequence is not mistaken for a no-break space.
std::string_view trim_view(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t pos = begin;
        if (!is_white_space(next_code_point(s, pos))) break;
        begin = pos;
    }
    std::size_t end = s.size();
    while (end > begin) {
        // Step back to the start of the last scalar value.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        std::size_t pos = start;
        // The character must also end exactly at end. If it does not, the tail is malformed and is
        // kept.
        if (!is_white_space(next_code_point(s, pos)) || pos != end) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

std::string trim(std::string_view s) { return std::string(trim_view(s)); }

// Cuts between characters, counted as char_count counts them; a text with fewer than n characters
// comes back whole.
std::string first_chars(std::string_view s, std::size_t n) {
    std::size_t pos = 0;
    for (std::size_t i = 0; i < n && pos < s.size(); ++i) next_code_point(s, pos);
    return std::string(s.substr(0, pos));
}

namespace {

// The tab is included, so it turns into a space wherever breaks do.
bool is_line_break(char32_t cp) { return cp == U'\r' || cp == U'\n' || cp == U'\t' || cp == 0x2028 || cp == 0x2029; }

}  // namespace

std::string fold_line_breaks(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t pos = 0; pos < s.size();) {
        const std::size_t start = pos;
        const char32_t cp = next_code_point(s, pos);
        // Takes CR LF as one break, so the pair gives one space and not two.
        if (cp == U'\r' && pos < s.size() && s[pos] == '\n') ++pos;
        if (is_line_break(cp))
            out += ' ';
        else
            out.append(s.substr(start, pos - start));
    }
    return out;
}

bool is_direction_control(char32_t cp) { return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069); }

bool is_format_character(char32_t cp) { return u_charType(static_cast<UChar32>(cp)) == U_FORMAT_CHAR; }

bool is_default_ignorable(char32_t cp) {
    return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_DEFAULT_IGNORABLE_CODE_POINT) != 0;
}

// Returns the message for the first rule broken, or nullopt when the text is acceptable. A control
// character ends the scan under every rule; the other findings are collected over the whole text,
// so the order of the checks at the end, not the position in the text, picks the message.
std::optional<std::string> one_line_problem(std::string_view field, std::string_view text, OneLineRule rule) {
    bool direction = false;
    bool format = false;
    bool invisible = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t cp = next_code_point(text, pos);
        if (is_control(cp)) return std::string(field) + "不能包含控制字符，请删掉后重新输入。";
        direction = direction || is_direction_control(cp);
        // An address or alias with one looks like the one without it, and names another. An
        // alias may still carry an emoji's variation selector, which is no format character.
        format = format || is_format_character(cp);
        // The widest of the three sets: a format character or anything Unicode marks as ignorable.
        invisible = invisible || format || is_default_ignorable(cp);
    }
    // An email address gets the strictest test. Direction controls are format characters as well,
    // so in an address they are reported here.
    if (rule == OneLineRule::email && invisible)
        return std::string(field) + "不能包含看不见的格式字符（例如零宽空格或文字方向标记），请删掉后重新输入。";
    // Comes before the alias check, so an alias with a direction control gets the more specific
    // message.
    if (rule != OneLineRule::plain && direction)
        return std::string(field) + "不能包含改变文字方向的控制字符，请删掉后重新输入。";
    if (rule == OneLineRule::alias && format)
        return std::string(field) + "不能包含看不见的格式字符（例如零宽空格或文字方向标记），请删掉后重新输入。";
    return std::nullopt;
}

bool is_shown_as_mark(char32_t cp) {
    // Below U+00A0 only control characters are marked, which settles ASCII without a property
    // lookup.
    if (cp < 0xA0) return is_control(cp);
    if (is_direction_control(cp)) return true;
    // What emoji and ideographic variants are made of draws no glyph of its own but changes the one
    // before it.
    if (cp == 0x200D || (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xE0100 && cp <= 0xE01EF)) return false;
    return is_format_character(cp) || u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

namespace {

// The shown text of `s`: at most `max_lines` lines (0: one line, breaks as spaces) and `max_chars`
// scalar values, then "…".
std::string shown(std::string_view s, std::size_t max_chars, std::size_t max_lines) {
    std::string out;
    out.reserve(std::min(s.size(), max_chars) + 3);
    std::size_t chars = 0;
    std::size_t lines = 1;
    for (std::size_t pos = 0; pos < s.size();) {
        // Tested before the next character is read, so the ellipsis appears only when something is
        // left out: a text of exactly max_chars has none.
        if (chars == max_chars) return out + "…";
        const char32_t cp = next_code_point(s, pos);
        if (cp == U'\r' && pos < s.size() && s[pos] == '\n') ++pos;
        // The tab has to be caught first: is_line_break includes it, and in block mode it would
        // start a new line.
        if (cp == U'\t' || (max_lines == 0 && is_line_break(cp))) {
            out += ' ';
        } else if (is_line_break(cp)) {
            // With max_lines 2 the text a, b, c on three lines is shown as a and b, followed by
            // the ellipsis in place of the second break.
            if (lines == max_lines) return out + "…";
            ++lines;
            out += '\n';
        } else {
            append_utf8(out, is_shown_as_mark(cp) ? kShownMark : cp);
        }
        ++chars;
    }
    return out;
}

}  // namespace

// npos is the largest size, so the character limit is not reached and the text is not cut.
std::string one_line_shown(std::string_view s) { return shown(s, std::string::npos, 0); }

std::string shown_line(std::string_view s, std::size_t max_chars) { return shown(s, max_chars, 0); }

std::string shown_block(std::string_view s, std::size_t max_chars, std::size_t max_lines) {
    // Raised to at least 1, because 0 would switch shown to its one-line mode.
    return shown(s, max_chars, std::max<std::size_t>(max_lines, 1));
}

std::string quoted_value(std::string_view s, std::size_t max_chars) { return shown_line(s, max_chars); }

bool is_ascii(std::string_view s) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would pass
    // as ASCII.
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Only A to Z are folded; bytes outside ASCII must match exactly.
bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool starts_with_ascii_ci(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && iequals_ascii(s.substr(0, prefix.size()), prefix);
}

namespace {
std::string to_std(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}
// ICU replaces malformed UTF-8 with U+FFFD here, so such bytes do not come back unchanged from the
// case functions.
icu::UnicodeString from_std(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}
}  // namespace

// Uses the full mapping, which can lengthen the text: "ß" becomes "SS". The root locale leaves out
// language rules such as the Turkish dotted I.
std::string to_upper_full(std::string_view s) {
    if (is_ascii(s)) {
        std::string out(s);
        for (char& c : out)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return out;
    }
    auto u = from_std(s);
    u.toUpper(icu::Locale::getRoot());
    return to_std(u);
}

std::string to_lower_full(std::string_view s) {
    if (is_ascii(s)) return ascii_lower(s);
    auto u = from_std(s);
    u.toLower(icu::Locale::getRoot());
    return to_std(u);
}

// Folds compatibility forms, for instance full-width letters to ASCII. If ICU reports a failure,
// the input comes back as it was, so callers cannot tell that case from text that needed no
// change.
std::string nfkc(std::string_view s) {
    if (is_ascii(s)) return std::string(s);
    UErrorCode status = U_ZERO_ERROR;
    // The instance belongs to ICU and must not be deleted.
    const icu::Normalizer2* norm = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status)) return std::string(s);
    auto u = from_std(s);
    icu::UnicodeString out = norm->normalize(u, status);
    if (U_FAILURE(status)) return std::string(s);
    return to_std(out);
}

}  // namespace murvale::text
