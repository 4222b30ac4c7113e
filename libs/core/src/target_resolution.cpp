/*
 * Finds the file a command target stands for and supplies the Windows spelling rules for the
 * search. resolve_target_path tries the target itself, joined to the working directory where that
 * applies, and then, for a bare name, the search directories with their extensions. Files are
 * reached only through the callbacks of TargetLookup. windows_spelling_lookup sets just
 * is_absolute, join, search_dirs and extensions, so exists, is_search_hit and absolute have to be
 * set before its result goes to resolve_target_path.
 */
#include "murvale/core/target_resolution.h"

#include "murvale/core/text.h"

#include <algorithm>

namespace murvale {

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_win_separator(char c) { return c == '\\' || c == '/'; }

// A path that ends in a separator gives an empty component.
std::string_view last_component(std::string_view path) {
    const auto cut = path.find_last_of("\\/");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace

// Quotes are removed, and a semicolon between them does not split: "C:\a;b";D:\c gives C:\a;b and
// D:\c. Empty entries are kept, so the result has at least one element.
std::vector<std::string> split_windows_path_list(std::string_view text) {
    std::vector<std::string> out;
    std::string piece;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ';' && !quoted) {
            out.push_back(std::move(piece));
            piece.clear();
        } else {
            piece.push_back(c);
        }
    }
    out.push_back(std::move(piece));
    return out;
}

// "C:\x" and "\\server" count as absolute. "C:x" and "\x" do not, since they still depend on a
// current directory or drive.
bool is_windows_absolute_path(std::string_view path) {
    if (path.size() >= 3 && is_ascii_letter(path[0]) && path[1] == ':' && is_win_separator(path[2])) return true;
    return path.size() >= 2 && is_win_separator(path[0]) && is_win_separator(path[1]);
}

// No separator is added after a bare drive: "C:" and "x" give "C:x", while "C:\x" would name the
// root of the drive. An empty dir gives the name alone.
std::string join_windows_path(std::string_view dir, std::string_view name) {
    std::string out(dir);
    const bool bare_drive = dir.size() == 2 && is_ascii_letter(dir[0]) && dir[1] == ':';
    if (!out.empty() && !is_win_separator(out.back()) && !bare_drive) out.push_back('\\');
    out.append(name);
    return out;
}

// The default stands in for an unset or undecodable value only. A value that is set but empty is
// returned as it is and leads to no extensions.
std::string pathext_or_default(const std::optional<std::string>& value) {
    if (value && text::is_valid_utf8(*value)) return *value;
    return std::string(kDefaultPathext);
}

// Each kept entry begins with a dot and has no separator or colon, so appending it to a name
// cannot lead into another directory. ".COM;;EXE;.BAT" gives .COM and .BAT.
std::vector<std::string> usable_pathext_entries(std::string_view pathext) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= pathext.size()) {
        // Without another semicolon, end is the text length; start then moves past it and the loop
        // ends.
        const auto end = std::min(pathext.find(';', start), pathext.size());
        const std::string_view entry = pathext.substr(start, end - start);
        if (!entry.empty() && entry.front() == '.' && entry.find_first_of("/\\:") == std::string_view::npos)
            out.emplace_back(entry);
        start = end + 1;
    }
    return out;
}

// "://" counts anywhere in the target, not only after a leading scheme.
bool is_address_target(std::string_view target) {
    return target.find("://") != std::string_view::npos || text::starts_with_ascii_ci(target, "mailto:");
}

// The colon is excluded as well, so "C:x" is not looked up in the search directories.
bool is_bare_target_name(std::string_view target) {
    return !target.empty() && target.find_first_of("/\\:") == std::string_view::npos;
}

// "tool.exe" has an extension; ".profile" and "tool." do not.
bool has_name_extension(std::string_view name) {
    const std::string_view file = last_component(name);
    const auto dot = file.rfind('.');
    return dot != std::string_view::npos && dot != 0 && dot + 1 != file.size();
}

// Tries the name as given, without adding extensions, and returns the joined path without passing
// it through lookup.absolute.
std::optional<std::string> find_on_path(std::string_view name, const std::vector<std::string>& dirs,
                                        const TargetLookup& lookup) {
    for (const auto& dir : dirs) {
        std::string candidate = lookup.join(dir, name);
        if (lookup.is_search_hit(candidate)) return candidate;
    }
    return std::nullopt;
}

Result<std::string> resolve_target_path(std::string_view target, std::string_view working_dir,
                                        const TargetLookup& lookup) {
    const std::string trimmed = text::trim(target);
    if (trimmed.empty()) return make_error(std::string(kTargetEmpty));
    if (is_address_target(trimmed)) return make_error(std::string(kTargetIsAddress));

    const std::string dir = text::trim(working_dir);
    // An absolute target ignores the working directory. With no working directory a relative
    // target goes to the lookup unchanged.
    const std::string candidate =
        !lookup.is_absolute(trimmed) && !dir.empty() ? lookup.join(dir, trimmed) : trimmed;
    if (lookup.exists(candidate)) return lookup.absolute(candidate);

    // Comes after the direct candidate, so a file in the working directory wins over one in the
    // search directories.
    if (is_bare_target_name(trimmed)) {
        const bool try_extensions = !has_name_extension(trimmed);
        // Every extension in one directory before the next directory.
        for (const auto& search_dir : lookup.search_dirs) {
            const std::string plain = lookup.join(search_dir, trimmed);
            // The name without an addition goes first. For "tool" with .COM and .EXE the order is
            // A\tool, A\tool.COM, A\tool.EXE, then B\tool.
            if (lookup.is_search_hit(plain)) return lookup.absolute(plain);
            // "tool.exe" is tried only as written, so "tool.exe.COM" is never looked for.
            if (!try_extensions) continue;
            for (const auto& ext : lookup.extensions) {
                const std::string with_ext = plain + ext;
                if (lookup.is_search_hit(with_ext)) return lookup.absolute(with_ext);
            }
        }
    }
    return make_error(std::string(kTargetNotFoundPrefix) + trimmed);
}

TargetLookup windows_spelling_lookup(const std::optional<std::string>& path_env,
                                     const std::optional<std::string>& pathext_env) {
    TargetLookup lookup;
    lookup.is_absolute = [](std::string_view p) { return is_windows_absolute_path(p); };
    lookup.join = [](std::string_view dir, std::string_view name) { return join_windows_path(dir, name); };
    lookup.search_dirs = split_windows_path_list(path_env.value_or(std::string()));
    lookup.extensions = usable_pathext_entries(pathext_or_default(pathext_env));
    return lookup;
}

}  // namespace murvale
