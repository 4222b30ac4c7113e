#pragma once
// Read-only walks that find programs worth adding as commands: the applications menu (its
// shortcut and desktop entry files) and a folder the user chose (programs, shortcuts, scripts,
// desktop entries and executable files). Neither follows a symbolic link, starts anything or
// writes anything; both are bounded by fixed limits so a huge or looping tree cannot keep the
// worker busy.

#include "murvale/core/command.h"
#include "murvale/core/result.h"
#include "murvale/runtime/import_drafts.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace murvale::import {

struct MenuScanLimits {
    std::size_t depth = 16;      // folders deeper below a root are not read
    std::size_t entries = 8192;  // entries read, all roots together; one more fails the scan
    std::size_t collect = 513;   // shortcuts held before trimming; later roots are not read
};

inline constexpr std::size_t kMenuResultCap = 512;

// The shortcuts of the roots in order: each root's sorted by lower-cased stem, then lower-cased
// path; repeats of a lower-cased path dropped. Not yet cut to kMenuResultCap: the caller first
// drops the program's own entry.
Result<std::vector<std::filesystem::path>> scan_start_menu_roots(const std::vector<std::filesystem::path>& roots,
                                                                 const MenuScanLimits& limits = {});
// The collected kinds: ".lnk" and ".desktop", ignoring ASCII case.
bool is_menu_shortcut_name(std::string_view file_name);

struct FolderScanLimits {
    std::size_t depth = 3;
    std::size_t entries = 4000;
    std::size_t programs = 300;
};

struct FolderScan {
    std::vector<ItemDraft> drafts;
    std::vector<std::uint64_t> auxiliary;  // positions that start deselected
    std::uint64_t examined = 0;
    bool cut = false;
};

// The program files of a chosen folder, as drafts against the library snapshot.
Result<FolderScan> discover_folder_programs(const std::filesystem::path& folder, const std::vector<Command>& library,
                                            const FolderScanLimits& limits = {});
// A folder name the folder scan does not enter.
bool is_skipped_folder_name(std::string_view name);

}  // namespace murvale::import
