#pragma once
// The program's shell entries (sign-in start, applications menu, "send to") as desktop entries of
// the freedesktop desktop entry format: their folders, their text form and the reader that
// parses an entry back, and one replaceable layer through which the entries are saved, loaded,
// moved into place and removed (a recording fake in fake_desktop_entry.h).
//
// Linux stands in for the Windows shell like this: a shell link is a `.desktop` file; the link's
// target and arguments are its `Exec` line, the description its `Comment`, the working directory
// its `Path`, the icon location its `Icon`. Startup is `$XDG_CONFIG_HOME/autostart`, the user's
// Programs folder and the Send To folder are both `$XDG_DATA_HOME/applications` (the file
// manager's "Open With" lists entries there, appending the chosen items for `%F`), and the common
// Programs folders are the `applications` folders of `$XDG_DATA_DIRS`. A failed system call keeps
// the Windows form of its error: the errno's HRESULT, written "{step}失败：0x{hr}".

#include "murvale/core/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvale::platform {

namespace fs = std::filesystem;

// Larger entries are not read at all.
inline constexpr std::uint64_t kMaxDesktopEntryBytes = 64 * 1024;

struct DesktopEntry {
    std::string type = "Application";
    std::string name;
    std::string comment;
    // The command line as a list: argument 0 is the target. A field code ("%F") is an element of
    // its own and is written without quoting.
    std::vector<std::string> exec;
    std::optional<std::string> path;  // working directory
    std::optional<std::string> icon;
    bool no_display = false;
    bool hidden = false;
    std::vector<std::string> mime_types;
    bool operator==(const DesktopEntry&) const = default;
};

// True for the field codes of an Exec line (%f %F %u %U %i %c %k and the deprecated ones).
bool is_exec_field_code(std::string_view token);

// One Exec argument, quoted when the rules require it, with "%" doubled.
std::string quote_exec_argument(std::string_view arg);
// The arguments joined into an Exec value (before the general string escaping).
std::string join_exec(const std::vector<std::string>& args);
// An Exec value (after the general string unescaping) back into its arguments; "%%" becomes "%".
// Unbalanced quotes are an error.
Result<std::vector<std::string>> split_exec(std::string_view value);

// The text of an entry. Every value must be UTF-8; a value that is not is refused.
Result<std::string> format_desktop_entry(const DesktopEntry& entry);
// The "[Desktop Entry]" group of a file's bytes. Keys of other groups and localised keys are left
// out. Bytes that are not UTF-8, a missing group, or an Exec line that does not split are errors.
Result<DesktopEntry> parse_desktop_entry(std::string_view bytes);

// Whether a desktop loads the entry in these bytes as GLib's loader does. Two rules the writer
// cannot meet for every path: no value may hold a control character (only the escapes \n \t \r
// exist), and the loader looks the Exec line's program up as shell quoting reads it, before any
// field code is expanded, so a "%" in the program's path ("%%" in the line) names no program.
// An error carries the sentence saying which.
Status check_desktop_entry_loadable(std::string_view bytes);

// ---- Folders ---------------------------------------------------------------------------------

enum class DesktopFolder { startup, programs, send_to };

// From the environment (XDG_CONFIG_HOME, XDG_DATA_HOME, HOME); an error when neither the
// variable nor HOME gives an absolute folder.
Result<fs::path> desktop_folder_path(DesktopFolder folder);
// The `applications` folder of every entry of XDG_DATA_DIRS (default /usr/local/share:/usr/share),
// in order, relative entries left out.
std::vector<fs::path> common_programs_folders();

// ---- Errors ----------------------------------------------------------------------------------

// The HRESULT a Windows call reports for the same failure (HRESULT_FROM_WIN32 of the matching
// Windows error; E_FAIL when there is none).
std::uint32_t hresult_from_errno(int err);
// "{step}失败：0x{hr}" with the HRESULT as 8 lowercase hexadecimal digits.
std::string hresult_error_text(std::string_view step, std::uint32_t hr);
// The errno carried by a message of this layer ("... (os error N)"), if any.
std::optional<int> os_error_of(std::string_view message);
// A failure that stands for a Windows sharing violation (another program holds the file): EBUSY
// and ETXTBSY. Access refusals are final on Linux and do not count.
bool is_sharing_failure(int err);

// ---- The layer -------------------------------------------------------------------------------

class DesktopEntryLayer {
public:
    virtual ~DesktopEntryLayer() = default;
    virtual Result<fs::path> folder(DesktopFolder folder) = 0;
    virtual std::vector<fs::path> common_folders() = 0;
    // "读取快捷方式失败：0x…" when the file cannot be read, is too large or is no entry.
    virtual Result<DesktopEntry> load(const fs::path& path) = 0;
    // Writes the entry under `temp`, which must not exist yet, and flushes it to disk; the
    // failing step's text ("保存快捷方式失败：0x…"). A partly written file is removed.
    virtual Status save(const fs::path& temp, const DesktopEntry& entry) = 0;
    // Moves `temp` over `target` and flushes the folder; the system's text on failure.
    virtual Status replace(const fs::path& temp, const fs::path& target) = 0;
    // False when nothing was there; the system's text on failure.
    virtual Result<bool> remove(const fs::path& path) = 0;
    // Creates the folder and its missing parents.
    virtual Status make_folders(const fs::path& path) = 0;
    // Reads the written file back and judges it with check_desktop_entry_loadable.
    virtual Status check_loadable(const fs::path& path) = 0;
};

DesktopEntryLayer& system_desktop_entry_layer();

}  // namespace murvale::platform
