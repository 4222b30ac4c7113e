#pragma once
// Which file-system object a command's target names: the rules of the launcher's run as
// administrator, terminal and locate actions, and of the manager's locate action.
//
// The algorithm is written once, over a TargetLookup that says how one system spells paths and
// what its file system holds. The Windows spelling (drive and UNC roots, "\" joins, ";" path
// lists with quotes, PATHEXT) is given here as pure functions of text; the Linux layer
// (murvale/platform/target_path.h) supplies "/", ":" path lists and the executable bit.

#include "murvale/core/result.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvale {

inline constexpr std::string_view kTargetEmpty = "请先填写目标";
inline constexpr std::string_view kTargetIsAddress = "网址目标无需在文件管理器中定位";
inline constexpr std::string_view kTargetNotFoundPrefix = "目标不存在或无法定位：";

inline constexpr std::string_view kDefaultPathext = ".COM;.EXE;.BAT;.CMD";

// ---- Windows spelling ------------------------------------------------------------------------

// Cut at every ";" outside double quotes, the quotes removed. Every piece counts, empty ones
// included; an empty text is one empty piece.
std::vector<std::string> split_windows_path_list(std::string_view text);
// A drive letter with a root separator ("C:\", "C:/"), or a UNC path ("\\server\share").
bool is_windows_absolute_path(std::string_view path);
// `name` appended to `dir` with one "\" between them unless `dir` is empty or already ends in
// a separator (or is a bare drive, "C:").
std::string join_windows_path(std::string_view dir, std::string_view name);
// The PATHEXT value when set and valid UTF-8, else ".COM;.EXE;.BAT;.CMD".
std::string pathext_or_default(const std::optional<std::string>& value);
// The entries worth trying, in order: not empty, beginning with ".", none of "/", "\", ":".
std::vector<std::string> usable_pathext_entries(std::string_view pathext);

// ---- Shared rules --------------------------------------------------------------------------

// "://" anywhere, or "mailto:" at the start in any ASCII case.
bool is_address_target(std::string_view target);
// One path component without any of "/", "\", ":".
bool is_bare_target_name(std::string_view target);
// The file name has a "." that neither starts nor ends it.
bool has_name_extension(std::string_view name);

// How one system answers the resolution. Every member must be set.
struct TargetLookup {
    std::function<bool(std::string_view)> is_absolute;
    std::function<std::string(std::string_view dir, std::string_view name)> join;
    // The PATH directories, split by the system's rule.
    std::vector<std::string> search_dirs;
    // Appended to a bare name without extension, in order.
    std::vector<std::string> extensions;
    // Any kind of object, links followed.
    std::function<bool(const std::string&)> exists;
    // What a PATH search accepts (a regular file; on Linux also executable).
    std::function<bool(const std::string&)> is_search_hit;
    // Absolute against the current folder and normalised, links not resolved; the system's
    // text when that fails.
    std::function<Result<std::string>(const std::string&)> absolute;
};

// Trimmed target → an absolute existing path, or one user sentence: kTargetEmpty,
// kTargetIsAddress, kTargetNotFoundPrefix + target, or the system's text.
Result<std::string> resolve_target_path(std::string_view target, std::string_view working_dir,
                                        const TargetLookup& lookup);

// The first directory (in order) where `name` joined to it is a search hit; no extension added.
std::optional<std::string> find_on_path(std::string_view name, const std::vector<std::string>& dirs,
                                        const TargetLookup& lookup);

// The Windows spelling with the environment values given (nothing: unset); the caller supplies
// exists, is_search_hit and absolute.
TargetLookup windows_spelling_lookup(const std::optional<std::string>& path_env,
                                     const std::optional<std::string>& pathext_env);

}  // namespace murvale
