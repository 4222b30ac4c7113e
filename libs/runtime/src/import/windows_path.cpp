/*
 * Splits and joins Windows path text without touching the disk, accepting both slash kinds as
 * separators. The prefix tests at the top decide what counts as a drive or share root, and the
 * splitting and joining functions build on them. Functions that return a string_view point into
 * their argument, so that text must outlive the result.
 */
#include "murvale/runtime/windows_path.h"

namespace murvale::import::winpath {

bool is_separator(char c) { return c == '\\' || c == '/'; }

static bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool has_drive_prefix(std::string_view p) { return p.size() >= 2 && is_ascii_letter(p[0]) && p[1] == ':'; }

bool is_drive_rooted(std::string_view p) { return p.size() >= 3 && has_drive_prefix(p) && is_separator(p[2]); }

bool is_unc(std::string_view p) { return p.size() >= 2 && is_separator(p[0]) && is_separator(p[1]); }

// "C:app" and "\app" are not absolute here, because each still depends on a current folder or
// drive.
bool is_absolute(std::string_view p) { return is_drive_rooted(p) || is_unc(p); }

std::string_view file_name(std::string_view p) {
    std::size_t start = 0;
    // Starts after the drive, so "C:app.exe" gives "app.exe". A path ending in a separator gives
    // an empty name.
    if (has_drive_prefix(p)) start = 2;
    for (std::size_t i = start; i < p.size(); ++i)
        if (is_separator(p[i])) start = i + 1;
    return p.substr(start);
}

std::string_view file_stem(std::string_view p) {
    const std::string_view name = file_name(p);
    const auto dot = name.rfind('.');
    // A leading dot is part of the name: ".profile" has no extension, while "a.tar.gz" has the
    // stem "a.tar".
    if (dot == std::string_view::npos || dot == 0) return name;
    return name.substr(0, dot);
}

std::string_view extension(std::string_view p) {
    const std::string_view name = file_name(p);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

std::string_view parent(std::string_view p) {
    const std::string_view name = file_name(p);
    std::string_view head = p.substr(0, p.size() - name.size());
    // Length of the root that must survive the stripping below: "C:\app.exe" gives "C:\" and not
    // "C:", which would mean the drive's current folder.
    std::size_t root = 0;
    if (is_drive_rooted(head)) root = 3;
    else if (has_drive_prefix(head)) root = 2;
    else if (!head.empty() && is_separator(head[0])) root = 1;
    while (head.size() > root && is_separator(head.back())) head.remove_suffix(1);
    return head;
}

std::string join(std::string_view base, std::string_view rel) {
    if (is_absolute(rel) || base.empty()) return std::string(rel);
    // A path that starts at the root keeps only the base's drive: "C:\dir" with "\app" gives
    // "C:\app".
    if (!rel.empty() && is_separator(rel[0]) && has_drive_prefix(base))
        return std::string(base.substr(0, 2)) + std::string(rel);
    // The base is not empty here, so back() is valid. Parts such as ".." are kept and not
    // collapsed.
    std::string out(base);
    if (!is_separator(out.back()) && (rel.empty() || !is_separator(rel[0]))) {
        // A native POSIX base (no drive, no backslash) keeps its own separator.
        const bool windows_form = has_drive_prefix(base) || base.find('\\') != std::string_view::npos;
        out.push_back(windows_form ? '\\' : '/');
    }
    out.append(rel);
    return out;
}

}  // namespace murvale::import::winpath
