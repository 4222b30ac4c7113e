#pragma once
// The applications menu as a source of commands: a read-only walk of the user's and the common
// menu folders on the worker thread "murvale-start-menu-discovery", without the program's own
// menu entry. The caller turns the shortcuts into review candidates.

#include "integration/integration_entries.h"
#include "murvale/core/channel.h"
#include "murvale/core/result.h"

#include <filesystem>
#include <string_view>
#include <vector>

namespace murvale::app::integration {

inline constexpr std::string_view kStartMenuThreadName = "murvale-start-menu-discovery";

using StartMenuMessage = Result<std::vector<std::filesystem::path>>;

// At most 512 shortcuts in order, or the error text.
StartMenuMessage scan_start_menu_shortcuts(const std::filesystem::path& data_dir, const std::filesystem::path& exe,
                                           const EntryIo& io = {});
Result<ReplyReceiver<StartMenuMessage>> start_start_menu_scan_job(std::filesystem::path data_dir,
                                                                  std::filesystem::path exe, EntryIo io = {});

}  // namespace murvale::app::integration
