#pragma once
// Paths that reach the program from outside (dropped, sent through Send To, found by the
// Start-menu and folder scans) become drafts: one proposed command each, or the one sentence
// that says why there is none. Nothing is written and nothing found is run.

#include "murvale/core/command.h"
#include "murvale/runtime/shell_link.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace murvale::import {

inline constexpr std::size_t kDroppedItemCap = 64;
inline constexpr std::size_t kStartMenuItemCap = 512;
inline constexpr std::size_t kFolderProgramCap = 300;
inline constexpr std::uint64_t kMaxDesktopIniBytes = 256 * 1024;

struct ItemDraft {
    std::filesystem::path source_path;
    std::optional<Command> command;
    std::optional<std::string> problem;  // always set when there is no command
    std::optional<std::string> note;
    // A desktop entry that asks not to be shown: it makes no row at all.
    bool omitted = false;
};

struct ItemDraftOptions {
    // Stands in for SHLoadIndirectString (desktop.ini names such as "@shell32.dll,-21787").
    IndirectStringResolver resolve_indirect;
};

// Folder path -> lower-cased file name -> display name; one per collect_item_drafts call.
using LocalizedNameMap = std::unordered_map<std::string, std::string>;
using LocalizedNameCache = std::unordered_map<std::string, LocalizedNameMap>;

// Drafts for at most `cap` paths in input order, plus one limit draft when more were given.
// `discovered` (scan results) drops repeated targets and names the limit "开始菜单项目".
std::vector<ItemDraft> collect_item_drafts(const std::vector<std::filesystem::path>& paths,
                                           const std::vector<Command>& library, std::size_t cap, bool discovered,
                                           const ItemDraftOptions& options = {});

struct StartMenuDrafts {
    std::vector<ItemDraft> drafts;
    std::vector<std::size_t> auxiliary;  // ascending positions of helper entries, imported only when ticked
};
StartMenuDrafts collect_start_menu_drafts(const std::vector<std::filesystem::path>& paths,
                                          const std::vector<Command>& library, const ItemDraftOptions& options = {});

ItemDraft draft_from_dropped_item(const std::filesystem::path& path, std::size_t index, LocalizedNameCache& cache,
                                  const ItemDraftOptions& options = {});
// A ".desktop" file: applications only, its Name as the title, its Exec as target and arguments
// (field codes left out). The size is checked before anything is read.
ItemDraft desktop_entry_draft(const std::filesystem::path& path, std::size_t index);
ItemDraft desktop_entry_draft_from_bytes(const std::filesystem::path& path, std::size_t index, std::string_view bytes);
bool is_desktop_entry_name(const std::filesystem::path& path);
std::string display_name_from_path(const std::filesystem::path& path, std::size_t index);
ItemDraft make_refused_draft(const std::filesystem::path& path, std::string problem);
LocalizedNameMap read_localized_names(const std::filesystem::path& folder, const ItemDraftOptions& options = {});

bool is_auxiliary_program_name(std::string_view name);
bool is_support_program_name(std::string_view name);

}  // namespace murvale::import
