#pragma once
// The target resolution (murvale/core/target_resolution.h) on this system.
//
// Linux spelling, the one place it is said: paths are absolute when they begin with "/", parts
// are joined with "/", PATH is cut at ":" (an empty piece is the current folder, as POSIX
// shells read it), no PATHEXT extensions are tried, and a PATH search accepts only regular
// files with the executable bit the caller can use. Absolute forms are lexical (links kept).

#include "murvale/core/result.h"
#include "murvale/core/target_resolution.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvale::platform {

// A path of this system that needs no base folder: it begins with "/".
bool is_native_absolute_path(std::string_view path);

std::vector<std::string> split_search_path(std::string_view path_list);

// The lookup for the PATH value given (nothing: unset).
TargetLookup native_target_lookup(const std::optional<std::string>& path_env);

// With the process's PATH.
Result<std::string> resolve_target_path(std::string_view target, std::string_view working_dir);
std::optional<std::string> find_on_path(std::string_view name, std::string_view path_list);

// The value of an environment variable; nothing when unset.
std::optional<std::string> environment_value(const char* name);

}  // namespace murvale::platform
