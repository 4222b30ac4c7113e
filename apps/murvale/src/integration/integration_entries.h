#pragma once
// The three optional shell entries the program creates and owns: sign-in start, the applications
// menu and "send to". Each entry's state is read from the file at its path; an entry is installed
// with one atomic rename and removed only when it carries this data directory's stamp, so nothing
// the user or other software put there is ever replaced or deleted. Blocking file work: worker
// threads and the cleanup mode only.

#include "integration/integration_manifest.h"
#include "murvale/core/result.h"
#include "murvale/platform/desktop_entry.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvale::app::integration {

enum class IntegrationEntryKind : std::uint8_t { Startup = 0, StartMenu = 1, SendTo = 2 };
enum class IntegrationEntryState : std::uint8_t { Absent = 0, Verified = 1, NeedsRepair = 2, Foreign = 3 };

inline constexpr std::array<IntegrationEntryKind, 3> kEntryKinds = {
    IntegrationEntryKind::Startup, IntegrationEntryKind::StartMenu, IntegrationEntryKind::SendTo};
using EntryStates = std::array<IntegrationEntryState, 3>;

inline constexpr std::string_view kManagedMarker = "managed-by=Murvale";
// A data directory whose path is not UTF-8 would be written as another path.
inline constexpr std::string_view kDataDirNotUtf8 = "数据目录的路径不是有效的 UTF-8 文本，无法为它建立系统集成入口";

struct EntryKindInfo {
    platform::DesktopFolder folder;
    std::string_view file_name;
    std::string_view purpose;
    std::string_view label;
    std::string_view display_name;  // the entry's Name
    std::vector<std::string_view> extra_arguments;
};
const EntryKindInfo& entry_kind_info(IntegrationEntryKind kind);
std::string_view entry_state_text(IntegrationEntryState state);

// What the entry operations use of the system.
struct EntryIo {
    platform::DesktopEntryLayer* layer = nullptr;  // the real one when null
    ManifestIo manifest;
    std::function<std::uint64_t()> now_nanos;      // the temporary names' clock
};

// The argument text in the Windows form: the data directory quoted by the Windows command-line
// convention only when it holds a double quote or white space. Never fails.
std::string build_shortcut_arguments(std::string_view data_dir_text, std::string_view owner, IntegrationEntryKind kind);
// The same arguments as the list an Exec line carries; Send To ends in the file list "%F".
std::vector<std::string> shortcut_argument_list(const std::filesystem::path& data_dir, std::string_view owner,
                                                IntegrationEntryKind kind);
std::string shortcut_description(std::string_view owner, IntegrationEntryKind kind);
// The application icon the entries name. Installed (the program in <prefix>/bin and the icon in
// <prefix>/share/icons/hicolor): the icon's name when that share folder is one the desktop looks
// in (`theme_data_dirs`), else the icon file's absolute path; run from the build tree, the icon
// file beside the program; none when there is no icon file.
inline constexpr std::string_view kApplicationIconName = "murvale";
std::optional<std::string> desktop_icon_value(const std::filesystem::path& exe,
                                              const std::vector<std::filesystem::path>& theme_data_dirs);
// The folders whose icons/ the desktop's icon theme reads: XDG_DATA_HOME, then XDG_DATA_DIRS.
std::vector<std::filesystem::path> icon_theme_data_dirs();
// The entry exactly as install writes it.
platform::DesktopEntry managed_desktop_entry(const std::filesystem::path& exe, const std::filesystem::path& data_dir,
                                             std::string_view owner, IntegrationEntryKind kind);

Result<std::filesystem::path> integration_shortcut_path(IntegrationEntryKind kind, const EntryIo& io = {});
// An entry stamped with this owner that starts the program on another existing data folder (a
// copy of this one carries the same token) is Foreign here.
IntegrationEntryState read_managed_shortcut(const std::filesystem::path& path, const std::filesystem::path& exe,
                                            const std::filesystem::path& data_dir, std::string_view owner,
                                            IntegrationEntryKind kind, const EntryIo& io = {});
// The written entry is checked as a desktop loads it before it is moved into place; one the
// desktop would not load (a "%" in the program's path, a control character) is not installed.
Status install_managed_shortcut(const std::filesystem::path& path, const std::filesystem::path& exe,
                                const std::filesystem::path& data_dir, std::string_view owner,
                                IntegrationEntryKind kind, const EntryIo& io = {});
// Removal of this data directory's own entry; anything else is left and counts as success.
Status apply_managed_shortcut(const std::filesystem::path& path, const std::filesystem::path& exe,
                              const std::filesystem::path& data_dir, std::string_view owner,
                              IntegrationEntryKind kind, const EntryIo& io = {});
// Creates the manifest when there is none.
Result<EntryStates> read_integration_entry_states(const std::filesystem::path& data_dir,
                                                  const std::filesystem::path& exe, const EntryIo& io = {});

}  // namespace murvale::app::integration
