/*
 * Splits local file paths for Windows or POSIX rules and uses the pieces to accept, browse,
 * compare, join and shorten them as plain text. Path checks, browse roots and parent lookups share
 * one parser, which separates a prefix, a root and a list of components and leaves the verdict to
 * its callers. Name tests for reserved devices and trailing characters serve both the path check
 * and the directory listing filter, so the two agree on Windows. The type filter is parsed once
 * when built and can then be asked about many names.
 */
#include "murvale/core/local_path_rules.h"

#include "murvale/core/target_resolution.h"
#include "murvale/core/text.h"

#include <cctype>
#include <vector>

namespace murvale {
namespace {

bool is_sep(char c, PathForm form) { return c == '/' || (form == PathForm::windows && c == '\\'); }

enum class Prefix { none, disk, unc, extended, device };

struct ParsedPath {
    Prefix prefix = Prefix::none;
    char drive = 0;
    std::size_t root_end = 0;  // end of the prefix and the root separator
    bool has_root = false;
    // These views point into the text given to parse_path, so that text must outlive the result.
    std::vector<std::string_view> components;  // after the root; empty and "." parts left out
};

// Returns s.size() when no separator is left, so callers can use the result as an end position
// without a special case.
std::size_t next_sep(std::string_view s, std::size_t from, PathForm form) {
    while (from < s.size() && !is_sep(s[from], form)) ++from;
    return from;
}

// Prefixes are recognised with either separator, so "//?/C:/x" is as extended as "\\?\C:\x".
ParsedPath parse_path(std::string_view s, PathForm form) {
    ParsedPath p;
    std::size_t pos = 0;
    if (form == PathForm::windows) {
        if (s.size() >= 2 && is_sep(s[0], form) && is_sep(s[1], form)) {
            if (s.size() >= 4 && s[2] == '?' && is_sep(s[3], form)) {
                p.prefix = Prefix::extended;
                // The rest is deliberately not split: components stays empty, so a ".." in such a
                // path goes unseen and callers must decide by the prefix.
                p.root_end = s.size();
                return p;
            }
            if (s.size() >= 4 && s[2] == '.' && is_sep(s[3], form)) {
                p.prefix = Prefix::device;
                p.root_end = s.size();
                return p;
            }
            const std::size_t server_end = next_sep(s, 2, form);
            // Both server and share must be non-empty. For "\\srv\pub\x" server_end is 5,
            // share_end 9 and root_end 10, leaving "x" as the only component. A bare "\\srv" keeps
            // Prefix::none and so is not absolute on windows.
            if (server_end > 2 && server_end < s.size()) {
                const std::size_t share_end = next_sep(s, server_end + 1, form);
                if (share_end > server_end + 1) {
                    p.prefix = Prefix::unc;
                    p.has_root = true;  // a share is always rooted
                    pos = share_end;
                }
            }
        } else if (s.size() >= 2 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':') {
            p.prefix = Prefix::disk;
            p.drive = s[0];
            pos = 2;
        }
    }
    if (pos < s.size() && is_sep(s[pos], form)) {
        p.has_root = true;
        ++pos;
    }
    p.root_end = pos;
    while (pos < s.size()) {
        const std::size_t end = next_sep(s, pos, form);
        std::string_view part = s.substr(pos, end - pos);
        // ".." is kept, not resolved, so that callers can refuse it.
        if (!part.empty() && part != ".") p.components.push_back(part);
        pos = end + 1;
    }
    return p;
}

// On windows a path that starts with one separator is relative to the current drive.
bool is_absolute(const ParsedPath& p, PathForm form) {
    switch (p.prefix) {
        // "C:x" has a drive but no root, so it depends on that drive's current directory.
        case Prefix::disk: return p.has_root;
        case Prefix::unc:
        case Prefix::extended:
        case Prefix::device: return true;
        case Prefix::none: return form == PathForm::posix && p.has_root;
    }
    return false;
}

bool ends_with_space_or_dot(std::string_view s) { return !s.empty() && (s.back() == ' ' || s.back() == '.'); }

}  // namespace

// Returns the text unchanged on success. The first failing test picks the error, and later tests
// lean on earlier ones: front() and back() need the non-empty text established at the start.
Result<std::string> check_local_file_path(std::string_view text, PathForm form) {
    const std::string_view trimmed = text::trim_view(text);
    if (trimmed.empty()) return make_error(std::string(kPathEmpty));
    if (trimmed.size() != text.size()) return make_error(std::string(kPathBlankEnds));
    if (text.find('\0') != std::string_view::npos || text::char_count(text) > kMaxLocalPathChars) {
        return make_error(std::string(kPathInvalidOrTooLong));
    }
    if (text.front() == '"' || text.back() == '"') return make_error(std::string(kPathQuoted));
    const ParsedPath p = parse_path(text, form);
    // On posix there is no prefix: absolute is the leading "/".
    if (!is_absolute(p, form))
        return make_error(std::string(form == PathForm::windows ? kPathNotAbsoluteWindows : kPathNotAbsolutePosix));
    // Prefix::none has already failed the absolute test on windows, so this catches the extended
    // and device forms, whose components were never filled in.
    if (form == PathForm::windows && p.prefix != Prefix::disk && p.prefix != Prefix::unc) {
        return make_error(std::string(kPathDeviceNamespace));
    }
    for (std::string_view part : p.components) {
        if (part == "..") return make_error(std::string(kPathParentJump));
        if (form != PathForm::windows) continue;
        // The drive's own colon belongs to the prefix, so one found here is inside a name, as in
        // "C:\a.txt:s".
        if (part.find(':') != std::string_view::npos) return make_error(std::string(kPathColon));
        if (is_reserved_device_name(part)) return make_error(std::string(kPathReservedName));
        // Windows usually drops trailing spaces and dots, so such a name could open a different
        // file than the one written.
        if (ends_with_space_or_dot(part)) return make_error(std::string(kPathTrailingSpaceOrDot));
    }
    return std::string(text);
}

// Reduces a path to the root of its drive: "d:/music" gives "D:\", and a rooted posix path gives
// "/".
Result<std::string> browse_root_of(std::string_view path, PathForm form) {
    const ParsedPath p = parse_path(path, form);
    if (form == PathForm::windows) {
        if (p.prefix == Prefix::none) return make_error(std::string(kBrowseLocalDrivesOnly));
        if (p.prefix != Prefix::disk) return make_error(std::string(kBrowseNoShares));
        if (!p.has_root) return make_error(std::string(kBrowseNeedsRootedDrive));
    } else if (!p.has_root) {
        return make_error(std::string(kBrowseLocalDrivesOnly));
    }
    for (std::string_view part : p.components) {
        if (part == "..") return make_error(std::string(kBrowseNoJumps));
    }
    if (form != PathForm::windows) return std::string("/");
    return std::string{static_cast<char>(std::toupper(static_cast<unsigned char>(p.drive))), ':', '\\'};
}

bool is_reserved_device_name(std::string_view name) {
    // Only the part before the first dot counts, less its trailing spaces, so "nul.txt" and "con
    // .log" are both reserved.
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    const std::string upper = [&] {
        std::string u(base);
        for (char& c : u) {
            // Only ASCII letters change, which leaves the bytes of a multi-byte digit intact for
            // the decoding below.
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        return u;
    }();
    for (std::string_view fixed : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"}) {
        if (upper == fixed) return true;
    }
    if (upper.size() < 4 || (upper.compare(0, 3, "COM") != 0 && upper.compare(0, 3, "LPT") != 0)) return false;
    std::size_t pos = 3;
    // Decoding moves pos past one whole character. "COM10" stops at 4 of 5 bytes and is not
    // reserved, while "COM¹" takes two bytes for its digit and ends exactly at 5.
    const char32_t digit = text::next_code_point(upper, pos);
    if (pos != upper.size()) return false;  // exactly one character after the stem
    return (digit >= U'1' && digit <= U'9') || digit == U'\u00B9' || digit == U'\u00B2' || digit == U'\u00B3';
}

// Builds a key for comparison, not a path to open: on windows "\\?\C:\Dir/" becomes "c:\dir", and
// the posix root "/" becomes an empty string.
std::string comparable_path(std::string_view text, PathForm form) {
    if (form != PathForm::windows) {
        while (!text.empty() && text.back() == '/') text.remove_suffix(1);
        return std::string(text);
    }
    if (text.substr(0, 4) == "\\\\?\\") text.remove_prefix(4);
    while (!text.empty() && (text.back() == '\\' || text.back() == '/')) text.remove_suffix(1);
    std::string out(text);
    for (char& c : out) {
        if (c == '/') c = '\\';
    }
    return text::to_lower_full(out);
}

bool is_listable_entry_name(std::string_view name, PathForm form) {
    if (form != PathForm::windows) return text::is_valid_utf8(name);
    return !is_reserved_device_name(name) && !ends_with_space_or_dot(name) && name.find(':') == std::string_view::npos;
}

// Parses the filter on each call; for many names, build one TypeFilter and reuse it.
bool matches_type_filter(std::string_view name, std::string_view filter) { return TypeFilter(filter).matches(name); }

// Takes the patterns between the first and second NUL: "Text\0*.txt;*.md\0" yields the endings
// ".txt" and ".md". Without a NUL the default "*.*" stays and matches everything.
TypeFilter::TypeFilter(std::string_view filter) {
    std::string_view patterns = "*.*";
    if (const std::size_t first = filter.find('\0'); first != std::string_view::npos) {
        const std::size_t second = filter.find('\0', first + 1);
        patterns = filter.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
    }
    std::size_t pos = 0;
    // At pos == size the piece is empty and skipped, then pos moves past the end and the loop
    // stops.
    while (pos <= patterns.size()) {
        std::size_t end = patterns.find(';', pos);
        if (end == std::string_view::npos) end = patterns.size();
        const std::string piece = text::to_lower_full(text::trim_view(patterns.substr(pos, end - pos)));
        pos = end + 1;
        if (piece.empty()) continue;
        if (piece == "*" || piece == "*.*") match_all_ = true;
        // "*.tar.gz" matches "a.tar.gz": the rest may hold dots; no other wild cards.
        else if (piece.size() >= 2 && piece[0] == '*' && piece[1] == '.') endings_.push_back(piece.substr(1));
    }
}

bool TypeFilter::matches(std::string_view name) const {
    if (match_all_) return true;
    // Reached when no pattern was usable, in which case nothing matches.
    if (endings_.empty()) return false;
    const std::string lower_name = text::to_lower_full(name);
    for (const std::string& ending : endings_) {
        // The size test keeps the subtraction from wrapping around.
        if (lower_name.size() >= ending.size() &&
            std::string_view(lower_name).substr(lower_name.size() - ending.size()) == ending) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> parent_directory(std::string_view path, PathForm form) {
    const ParsedPath p = parse_path(path, form);
    // A path with no components is already a root or empty, so it has no parent.
    if (p.prefix == Prefix::extended || p.prefix == Prefix::device || p.components.empty()) return std::nullopt;
    // Neither the trimming nor the cut goes below root_end, so the parent of "C:\a" is "C:\" and
    // not "C:". For "C:\a\b\" the cut lands at 5 and the last trim gives "C:\a".
    const std::size_t root_end = p.root_end;
    std::string_view s = path;
    while (s.size() > root_end && is_sep(s.back(), form)) s.remove_suffix(1);
    std::size_t cut = s.size();
    while (cut > root_end && !is_sep(s[cut - 1], form)) --cut;
    std::string_view parent = s.substr(0, cut);
    while (parent.size() > root_end && is_sep(parent.back(), form)) parent.remove_suffix(1);
    // A single relative name such as "a" leaves nothing before the cut.
    if (parent.empty()) return std::nullopt;
    return std::string(parent);
}

std::string join_local_path(std::string_view dir, std::string_view name, PathForm form) {
    if (form == PathForm::windows) return join_windows_path(dir, name);
    std::string out(dir);
    // Avoids a doubled slash after "/" and keeps an empty dir from turning a relative name into a
    // rooted one.
    if (!out.empty() && out.back() != '/') out += '/';
    out += name;
    return out;
}

}  // namespace murvale
