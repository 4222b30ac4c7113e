/*
 * Derives a short alias from a command title. The title loses its trademark signs, is normalized,
 * loses bracketed parts, and is split into words and then into lower-case tokens, which are joined
 * with hyphens. Each stage relies on the one before it, so their order matters. When no token is
 * left, slugify_alias gets the original title, and the fixed word "item" is the last resort, so
 * the result is not empty.
 */
#include "murvale/core/command_rules.h"
#include "murvale/core/pinyin.h"
#include "murvale/core/text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace murvale {

namespace {

// Both limits count characters, not bytes. Past the first, combine turns to initials; past the
// second, the finished proposal is cut.
constexpr std::size_t kJoinedMaxChars = 18;
constexpr std::size_t kProposalMaxChars = 32;

// The kinds of bracket are not told apart, so "(a]" counts as a closed pair.
bool is_opening_bracket(char32_t cp) { return cp == U'(' || cp == U'[' || cp == 0x3010 || cp == 0xFF08; }
bool is_closing_bracket(char32_t cp) { return cp == U')' || cp == U']' || cp == 0x3011 || cp == 0xFF09; }

// Alphabetic or numeric, except the modifier letters that act as apostrophes and length marks.
bool is_token_char(char32_t cp) {
    // Refused first, so that the tests below cannot admit them; they end a token as punctuation
    // does.
    if (cp == 0x02BC || cp == 0x02C8 || cp == 0x02D0 || cp == 0xA789) return false;
    const auto c = static_cast<UChar32>(cp);
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const int8_t type = u_charType(c);
    // Digits are not alphabetic in Unicode, so they are let in by their general category.
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// 1.2, v10.0.19045: at least two dot-separated runs of ASCII digits, after one optional v.
bool is_version_word(std::string_view word) {
    // "2024" is no version because it has a single part, and neither is "1..2" because of its
    // empty part. Words like these go on to become tokens.
    if (!word.empty() && (word.front() == 'v' || word.front() == 'V')) word.remove_prefix(1);
    std::size_t parts = 0;
    for (;;) {
        const auto dot = word.find('.');
        // Without a further dot the length is npos, and substr takes the whole rest.
        const std::string_view part = word.substr(0, dot);
        if (part.empty()) return false;
        for (char c : part)
            if (c < '0' || c > '9') return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        word.remove_prefix(dot + 1);
    }
    return parts >= 2;
}

void append_lower(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(cp >= 'A' && cp <= 'Z' ? static_cast<char>(cp - 'A' + 'a') : static_cast<char>(cp));
        return;
    }
    // One character can lower to several, so the result is a string. The root locale keeps the
    // alias independent of the user's language.
    icu::UnicodeString u(static_cast<UChar32>(cp));
    u.toLower(icu::Locale::getRoot());
    u.toUTF8String(out);
}

// visual, studio, code join to 18 characters and stay "visual-studio-code". With installer as the
// third token the join has 23, so the first token is kept whole and the others give one character
// each: "visual-si".
std::string combine(const std::vector<std::string>& tokens) {
    if (tokens.empty()) return {};
    std::string joined = tokens.front();
    for (std::size_t i = 1; i < tokens.size(); ++i) joined += "-" + tokens[i];
    if (text::char_count(joined) <= kJoinedMaxChars) return joined;
    std::string short_form = tokens.front() + "-";
    for (std::size_t i = 1; i < tokens.size(); ++i) short_form += text::first_chars(tokens[i], 1);
    return short_form;
}

}  // namespace

std::string suggest_alias_from_title(std::string_view title) {
    std::string kept;
    for (std::size_t pos = 0; pos < title.size();) {
        const std::size_t start = pos;
        const char32_t cp = text::next_code_point(title, pos);
        // Has to happen before the normalization, which would turn the sign U+2122 into the
        // letters TM. Nothing is put in its place, so the text on both sides closes up.
        if (cp != 0x00A9 && cp != 0x00AE && cp != 0x2122) kept.append(title.substr(start, pos - start));
    }
    // Full-width letters, digits and parentheses become their ASCII forms, which the tests below
    // then recognize.
    const std::string composed = text::nfkc(kept);

    // Bracketed parts go, brackets included; an unmatched closing bracket only goes itself.
    std::string outside;
    // Counts nested brackets; text is kept only at depth 0. "a(b)c" gives "ac", and a bracket that
    // is not closed drops the rest of the title.
    int depth = 0;
    for (std::size_t pos = 0; pos < composed.size();) {
        const std::size_t start = pos;
        const char32_t cp = text::next_code_point(composed, pos);
        if (is_opening_bracket(cp)) {
            ++depth;
        } else if (is_closing_bracket(cp)) {
            if (depth > 0) --depth;
        } else if (depth == 0) {
            outside.append(composed.substr(start, pos - start));
        }
    }

    std::vector<std::string> tokens;
    std::string token;
    // Can be called repeatedly, since an empty token is not stored. The clear is needed because a
    // moved-from string has no specified content.
    auto end_token = [&] {
        if (!token.empty()) tokens.push_back(std::move(token));
        token.clear();
    };
    // The words are views into outside, which must stay unchanged while they are in use.
    std::vector<std::string_view> words;
    // Runs once more at the very end of the text, so that a last word without white space after it
    // is stored too.
    for (std::size_t pos = 0, word_start = 0; pos <= outside.size();) {
        if (pos == outside.size()) {
            if (pos > word_start) words.push_back(std::string_view(outside).substr(word_start, pos - word_start));
            break;
        }
        const std::size_t start = pos;
        if (text::is_white_space(text::next_code_point(outside, pos))) {
            if (start > word_start) words.push_back(std::string_view(outside).substr(word_start, start - word_start));
            word_start = pos;
        }
    }
    for (std::string_view word : words) {
        // Skipped as a whole word, before the dots could split it: "Tool 2.1" gives "tool", not
        // "tool-2-1".
        if (is_version_word(word)) continue;
        for (std::size_t pos = 0; pos < word.size();) {
            const char32_t cp = text::next_code_point(word, pos);
            if (!is_token_char(cp)) {
                end_token();
                continue;
            }
            // A character with a reading adds only the first character of that reading, and
            // neighbours share a token: the readings "wei" and "xin" would add "wx".
            const std::string_view reading = pinyin_reading(cp);
            if (!reading.empty()) {
                std::size_t first_end = 0;
                text::next_code_point(reading, first_end);
                token.append(reading.substr(0, first_end));
            } else {
                append_lower(token, cp);
            }
        }
        end_token();
    }

    std::string proposal = combine(tokens);
    // The cut can fall just behind a hyphen, so hyphens left at the end are removed.
    if (text::char_count(proposal) > kProposalMaxChars) {
        proposal = text::first_chars(proposal, kProposalMaxChars);
        while (!proposal.empty() && proposal.back() == '-') proposal.pop_back();
    }
    // Reached for a title made only of brackets, versions or punctuation. The fallback starts from
    // the untouched title, which still has those parts.
    if (proposal.empty()) proposal = slugify_alias(title);
    if (proposal.empty()) proposal = "item";
    return proposal;
}

}  // namespace murvale
