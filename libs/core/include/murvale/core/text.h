#pragma once
// UTF-8 text helpers shared by the command rules: scalar values, White_Space, control characters.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvale::text {

// Decodes one scalar value at `pos` and advances it; invalid bytes decode as U+FFFD one byte at a time.
char32_t next_code_point(std::string_view s, std::size_t& pos);
void append_utf8(std::string& out, char32_t cp);
// The UTF-8 bytes of one code point into out (a non-scalar value becomes U+FFFD); returns how many.
std::size_t encode_utf8(char32_t cp, char (&out)[4]);
std::vector<char32_t> to_code_points(std::string_view s);
std::string from_code_points(const std::u32string& cps);
bool is_valid_utf8(std::string_view s);
// The text with every invalid byte replaced by U+FFFD, as next_code_point decodes it.
std::string to_valid_utf8(std::string_view s);

// Number of Unicode scalar values.
std::size_t char_count(std::string_view s);

// The Unicode White_Space property.
bool is_white_space(char32_t cp);
// U+0000..U+001F and U+007F..U+009F.
bool is_control(char32_t cp);

bool has_white_space_or_control(std::string_view s);
bool has_control(std::string_view s);

// Removes White_Space at both ends and nothing else.
std::string_view trim_view(std::string_view s);
std::string trim(std::string_view s);

// Keeps at most `n` scalar values.
std::string first_chars(std::string_view s, std::size_t n);

// ---- One-line fields ----
// One rule for every field that holds one line (a name, a target, an e-mail, a code), applied to
// what the user typed or pasted before it is saved or sent. Line breaks and tabs become a space;
// any other control character is refused; names and targets also refuse the characters that turn
// the order of the text (the emoji joiners stay); an alias refuses every format character, since
// a key that looks like another must not be one; an e-mail refuses every character that is
// default-ignorable (drawn as nothing), format characters included.
enum class OneLineRule : std::uint8_t { plain, name, email, alias };

// CR LF, CR, LF, U+2028, U+2029 and tab, each as one space.
std::string fold_line_breaks(std::string_view s);
// The direction overrides, embeddings and isolates: U+202A..U+202E and U+2066..U+2069.
bool is_direction_control(char32_t cp);
// General category Cf (zero-width space, direction marks and controls, the joiners, ...).
bool is_format_character(char32_t cp);
// The Unicode Default_Ignorable_Code_Point property: the format characters, the combining
// grapheme joiner, the Hangul fillers, the variation selectors, the tags and the unassigned
// code points kept for more of them. None of them is drawn.
bool is_default_ignorable(char32_t cp);
// The sentence that refuses the already folded `text` as the field `field` ("设备名称"), or none.
std::optional<std::string> one_line_problem(std::string_view field, std::string_view text, OneLineRule rule);
// ---- Shown text ----
// The one way a text from data or from outside (names, targets, categories, aliases, device
// names and platforms, e-mails, error messages, file names) is drawn, its accessible name
// included: valid UTF-8, and every character that would be invisible or would turn the text
// around (control characters, direction controls and marks, zero-width and other default-ignorable
// characters) as the visible mark U+FFFD. The emoji joiner and the variation selectors stay.
bool is_shown_as_mark(char32_t cp);
inline constexpr char32_t kShownMark = 0xFFFD;
// Unbounded one line: line breaks and tabs as a space.
std::string one_line_shown(std::string_view s);

// How much a place shows: a row, chip, heading or headline holds one line; a banner or a message
// box a few lines, with the whole text on hover or in a scrolling area.
inline constexpr std::size_t kShownLineChars = 300;
inline constexpr std::size_t kShownBlockChars = 2000;
inline constexpr std::size_t kShownBlockLines = 20;
// One line: line breaks and tabs as a space, its first `max_chars` scalar values and "…" when it
// was longer. Only that much of `s` is read.
std::string shown_line(std::string_view s, std::size_t max_chars = kShownLineChars);
// A few lines: each line break (CR LF, CR, LF, U+2028, U+2029) as one LF, tabs as a space, at most
// `max_lines` lines and `max_chars` scalar values, then "…" when there was more.
std::string shown_block(std::string_view s, std::size_t max_chars = kShownBlockChars,
                        std::size_t max_lines = kShownBlockLines);

// How much of a value a message quotes back: enough to recognise it, never a screenful.
inline constexpr std::size_t kQuotedValueChars = 80;
// The value as a message quotes it: shown_line cut at kQuotedValueChars.
std::string quoted_value(std::string_view s, std::size_t max_chars = kQuotedValueChars);

bool is_ascii(std::string_view s);
std::string ascii_lower(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);
bool starts_with_ascii_ci(std::string_view s, std::string_view prefix);

// Full Unicode upper-casing (used for Windows-style environment name comparison).
std::string to_upper_full(std::string_view s);
// Full Unicode lower-casing.
std::string to_lower_full(std::string_view s);
// NFKC only, no folding.
std::string nfkc(std::string_view s);

}  // namespace murvale::text
