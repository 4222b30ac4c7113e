#pragma once
// Where the program is and where a user's local data belongs.
// On Linux the local application data folder is LOCALAPPDATA when set, else $XDG_DATA_HOME,
// else ~/.local/share, else the temporary folder. For root, a folder there that another user owns
// (a user's home kept through sudo -E) gives way to root's own ~/.local/share.

#include "murvale/core/data_dir.h"
#include "murvale/core/result.h"

#include <filesystem>
#include <optional>
#include <string>

namespace murvale::platform {

std::optional<std::filesystem::path> executable_path();
std::filesystem::path local_app_data_dir();
std::filesystem::path temp_dir();
// `path` as a folder of this user's: for root, when the nearest folder on it that exists is
// another user's, the same place `below_home` in root's own home.
std::filesystem::path root_keeps_to_own_home(const std::filesystem::path& path, const std::filesystem::path& below_home);

// The probe of the real system for choose_data_directory.
DataDirProbe system_data_dir_probe(std::optional<std::string> data_dir_option);

// The place `path` names with every link followed (realpath); nothing when it does not exist.
Result<std::optional<std::filesystem::path>> physical_path(const std::filesystem::path& path);

// absolute_data_directory against our current folder and the real file system; the system's
// text when a relative folder meets a current folder that cannot be read, or a folder on the
// way cannot be looked at.
Result<std::filesystem::path> absolute_data_dir(const std::filesystem::path& chosen);

// Unchanged below the long-path threshold; else the canonical form (the folder must exist).
Result<std::filesystem::path> long_path_form(const std::filesystem::path& path);

// Creates the folder and every missing parent; the system's text on failure.
Status create_directory_tree(const std::filesystem::path& path);

}  // namespace murvale::platform
