/*
 * Turns one command line from an old launcher list into a command with target, arguments and
 * working directory. build_legacy_command trims the line, then either treats a path with unquoted
 * blanks specially, through launchable_candidates and the caller's probe, or hands the line to
 * split_command_line. A line that cannot be used still yields a command, with the reason in
 * problem; a guessed target is explained in note.
 */
#include "murvale/runtime/legacy_command.h"

#include "murvale/core/command_rules.h"
#include "murvale/core/text.h"
#include "murvale/platform/target_path.h"
#include "murvale/runtime/windows_path.h"

namespace murvale::import {

namespace {

constexpr std::string_view kUnclosedQuote = "命令含未闭合引号，无法安全拆分目标与参数";
constexpr std::string_view kCannotSplit = "无法拆分静态目标与参数";
constexpr std::string_view kEmpty = "静态命令为空";

// Byte length of the code point at `pos` and whether it is White_Space.
bool white_space_at(std::string_view s, std::size_t pos, std::size_t& next) {
    // next must end up past the code point, since the callers move on with it; pos has to be
    // inside the string.
    next = pos;
    const char32_t cp = text::next_code_point(s, next);
    return text::is_white_space(cp);
}

bool contains_white_space(std::string_view s) {
    for (std::size_t pos = 0, next = 0; pos < s.size(); pos = next)
        if (white_space_at(s, pos, next)) return true;
    return false;
}

std::string_view trim_start(std::string_view s) {
    std::size_t pos = 0, next = 0;
    while (pos < s.size() && white_space_at(s, pos, next)) pos = next;
    return s.substr(pos);
}

bool ends_with_launchable_extension(std::string_view s) {
    static constexpr std::string_view kExts[] = {"exe", "com", "bat", "cmd", "lnk", "msc", "ps1"};
    // The length test comes first because s.size() - 4 would wrap around on a shorter string.
    if (s.size() < 4 || s[s.size() - 4] != '.') return false;
    const std::string_view ext = s.substr(s.size() - 3);
    for (auto e : kExts)
        if (text::iequals_ascii(ext, e)) return true;
    return false;
}

// The text before each white-space character, trailing white space removed, kept when it ends in
// a launchable file name (as is_launchable_target_extension decides). One pass: a line with many
// blanks must not cost quadratic time.
std::vector<std::string_view> launchable_candidates(std::string_view t) {
    std::vector<std::string_view> out;
    const std::size_t first_quote = t.find('"');
    std::size_t content_end = 0;  // end of the last non-white-space character
    std::size_t name_start = 0;   // just after the last separator
    std::size_t last_taken = std::string_view::npos;
    for (std::size_t pos = 0, next = 0; pos < t.size(); pos = next) {
        if (!white_space_at(t, pos, next)) {
            for (std::size_t i = pos; i < next; ++i)
                if (t[i] == '\\' || t[i] == '/') name_start = i + 1;
            content_end = next;
            continue;
        }
        // Runs of white space give the same prefix again.
        if (content_end == last_taken) continue;
        last_taken = content_end;
        const std::string_view before = t.substr(0, content_end);
        // A prefix that contains a quote is left to the quote rules of split_command_line. Without
        // any quote, first_quote is npos and this is never true.
        if (first_quote < content_end) continue;
        if (!ends_with_launchable_extension(before)) continue;
        // For "C:\.exe" the name starts at 3 and 7 - 4 = 3, so it is skipped; "C:\a.exe" gives 4 >
        // 3 and stays.
        if (content_end - 4 <= name_start) continue;  // ".exe" alone names no program
        out.push_back(before);
    }
    return out;
}

}  // namespace

// Splits at white space outside quotes. Backslashes are special only before a quote: 2 of them
// give one backslash and the quote opens or closes, 3 give one backslash and a literal quote.
// Elsewhere, as in "C:\\dir", they are all kept.
std::vector<std::string> split_command_line(std::string_view input) {
    const std::string_view s = text::trim_view(input);
    std::vector<std::string> args;
    std::string current;
    bool quoted = false;
    auto finish = [&] {
        // Empty text is not pushed, so a run of blanks adds nothing, and neither does a bare pair
        // of quotes. The clear is needed because a moved-from string has no defined content.
        if (!current.empty()) args.push_back(std::move(current));
        current.clear();
    };
    for (std::size_t pos = 0; pos < s.size();) {
        if (s[pos] == '\\') {
            std::size_t n = 0;
            while (pos < s.size() && s[pos] == '\\') ++n, ++pos;
            if (pos < s.size() && s[pos] == '"') {
                current.append(n / 2, '\\');
                if (n % 2 == 0) quoted = !quoted;
                else current.push_back('"');
                ++pos;
            } else {
                current.append(n, '\\');
            }
            continue;
        }
        if (s[pos] == '"') {
            quoted = !quoted;
            ++pos;
            continue;
        }
        std::size_t next = pos;
        if (white_space_at(s, pos, next) && !quoted) {
            finish();
        } else {
            current.append(s.substr(pos, next - pos));
        }
        pos = next;
    }
    // The last argument has no blank after it. With an unclosed quote, it holds the whole rest of
    // the line.
    finish();
    return args;
}

// escape flips with each backslash, so only an odd run hides the quote after it. That is the same
// parity rule as in split_command_line, and the two must stay in step.
bool has_unclosed_quote(std::string_view s) {
    bool in_quotes = false;
    bool escape = false;
    for (char c : s) {
        if (c == '\\') {
            escape = !escape;
            continue;
        }
        if (c == '"' && !escape) in_quotes = !in_quotes;
        escape = false;
    }
    return in_quotes;
}

// Two signs anywhere are enough: "%TEMP%" is a pair, "100%" is not.
bool has_percent_pair(std::string_view s) {
    const auto first = s.find('%');
    return first != std::string_view::npos && s.find('%', first + 1) != std::string_view::npos;
}

// Network paths such as "\\host\share" are turned away before the probe is called.
bool local_fixed_path_exists(std::string_view s, const FixedPathProbe& probe) {
    if (!winpath::is_drive_rooted(s)) return false;
    // No drive letters on this system: only a probe can answer yes.
    return probe ? probe(s) : false;
}

bool is_launchable_target_extension(std::string_view s) { return has_launchable_extension(s); }

LegacyCommand build_legacy_command(std::string_view alias, std::string_view title, std::string_view command_text,
                                   const std::optional<std::string>& list_folder, const FixedPathProbe& probe) {
    const std::string_view trimmed = text::trim_view(command_text);
    std::vector<std::string> parts;  // target first
    std::optional<std::string> note;
    bool ordinary = true;

    // The line is already trimmed, so white space found here lies inside it. Only drive and
    // double-backslash paths get the special treatment.
    const bool special = contains_white_space(trimmed) &&
                         (winpath::is_drive_rooted(trimmed) || (trimmed.size() >= 2 && trimmed.substr(0, 2) == "\\\\"));
    if (special) {
        const bool has_quote = trimmed.find('"') != std::string_view::npos;
        if (!has_quote && local_fixed_path_exists(trimmed, probe)) {
            parts.emplace_back(trimmed);
            ordinary = false;
        } else {
            const std::vector<std::string_view> candidates = launchable_candidates(trimmed);
            std::optional<std::string_view> chosen;
            bool verified = false;
            // Candidates run from shortest to longest, and the first one that exists wins. If none
            // does, the shortest is taken as a guess, and the note below says so.
            for (auto c : candidates)
                if (local_fixed_path_exists(c, probe)) {
                    chosen = c;
                    verified = true;
                    break;
                }
            if (!chosen && !candidates.empty()) chosen = candidates.front();
            if (!chosen) {
                // For "C:\My Tools\run.exe" no blank follows the file name, so there is no
                // candidate and the whole line becomes the target. With a quote in it, the line
                // falls through to the ordinary split.
                if (!has_quote) {
                    parts.emplace_back(trimmed);
                    ordinary = false;
                }
            } else if (!(has_quote && !contains_white_space(*chosen))) {
                parts.emplace_back(*chosen);
                for (auto& a : split_command_line(trim_start(trimmed.substr(chosen->size())))) parts.push_back(std::move(a));
                if (!verified)
                    note = "原命令含空格且未加引号，本机未找到目标，已按扩展名推断目标为「" + std::string(*chosen) +
                           "」、其余为参数；请核对";
                ordinary = false;
            }
        }
    }
    if (ordinary) parts = split_command_line(command_text);

    LegacyCommand out;
    out.command = new_command(alias, title, parts.empty() ? std::string_view{} : std::string_view(parts.front()));
    // Only a command with arguments is forced to be a program; otherwise the kind set by
    // new_command stands.
    if (parts.size() >= 2) {
        out.command.kind = CommandKind::program;
        out.command.args.assign(parts.begin() + 1, parts.end());
    }
    const std::string& target = out.command.target;
    // Absolute in either spelling: a Windows list's drive or UNC path, or a path of this system.
    const bool absolute = winpath::is_absolute(target) || platform::is_native_absolute_path(target);
    // A relative target is meant from the list's own folder. Absolute paths and anything with
    // "://" do not depend on it and get no working directory here.
    if (!absolute && target.find("://") == std::string::npos && list_folder)
        out.command.working_dir = *list_folder;

    // One problem at most, the unclosed quote first, since it makes the split itself doubtful. A
    // line of just two quotes is not empty but yields no parts, so it counts as not splittable.
    if (has_unclosed_quote(command_text)) out.problem = std::string(kUnclosedQuote);
    else if (!trimmed.empty() && (parts.empty() || target.empty())) out.problem = std::string(kCannotSplit);
    else if (trimmed.empty()) out.problem = std::string(kEmpty);
    out.note = std::move(note);
    return out;
}

}  // namespace murvale::import
