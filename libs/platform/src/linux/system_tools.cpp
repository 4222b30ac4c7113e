/*
 * Finds an installed Linux program for a SystemTool and returns its name, full path and any
 * arguments to put before the caller's own. find_system_tool first cuts PATH down to its absolute
 * entries. For the file manager it then asks for the desktop's default folder application, going
 * from mimeapps.list to desktop ids to desktop entry files to a command line. For the other tools,
 * or when that yields nothing, it tries a fixed list of names in order and takes the first one
 * found.
 */
#include "murvale/platform/system_tools.h"

#include "murvale/platform/desktop_entry.h"
#include "murvale/platform/fs.h"
#include "murvale/platform/target_path.h"
#include "murvale/platform/terminal.h"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace murvale::platform {

namespace fs = std::filesystem;

// Tests presence only: SystemRoot set to an empty value still gives false.
bool system_tools_are_stand_ins() { return std::getenv("SystemRoot") == nullptr; }

// The order is the preference, since find_system_tool stops at the first name it finds: with kcalc
// and xcalc both installed, kcalc is chosen. The lists are static, so the returned reference stays
// valid after the call.
const std::vector<std::string>& system_tool_candidates(SystemTool tool) {
    static const std::vector<std::string> calculators{"gnome-calculator", "kcalc", "galculator", "mate-calc", "xcalc"};
    static const std::vector<std::string> editors{"gnome-text-editor", "gedit", "kate", "mousepad", "xed", "pluma"};
    // The alternatives name goes ahead of the fixed names, so a terminal configured for the whole
    // system wins. choose_terminal tries its native terminals in the same order.
    static const std::vector<std::string> terminals = [] {
        std::vector<std::string> names{"x-terminal-emulator"};
        for (const auto& n : common_terminal_names()) names.push_back(n);
        return names;
    }();
    static const std::vector<std::string> powershell{"pwsh"};
    static const std::vector<std::string> file_managers{"nautilus", "dolphin", "thunar", "nemo", "pcmanfm"};
    static const std::vector<std::string> settings{"gnome-control-center", "systemsettings", "xfce4-settings-manager"};
    static const std::vector<std::string> monitors{"gnome-system-monitor", "plasma-systemmonitor", "xfce4-taskmanager"};
    switch (tool) {
        case SystemTool::calculator: return calculators;
        case SystemTool::text_editor: return editors;
        case SystemTool::command_prompt: return terminals;
        case SystemTool::powershell: return powershell;
        case SystemTool::file_manager: return file_managers;
        case SystemTool::settings:
        case SystemTool::control_panel: return settings;
        case SystemTool::task_manager: return monitors;
    }
    // Reached only by a value that matches no case above; a reference has to be returned even
    // then.
    return calculators;
}

namespace {

// An unset variable and an empty one both take the fallback. A variable that holds nothing but
// relative entries does not: it gives an empty result.
std::vector<fs::path> folders_of(const char* var, const char* fallback) {
    const char* v = std::getenv(var);
    const std::string list = v && *v ? v : fallback;
    std::vector<fs::path> out;
    for (const auto& part : split_search_path(list))
        if (is_native_absolute_path(part)) out.emplace_back(part);
    return out;
}

// PATH without its relative and empty entries (an empty entry means the current folder).
std::string absolute_entries(std::string_view path_env) {
    std::string out;
    for (const auto& part : split_search_path(path_env)) {
        if (!is_native_absolute_path(part)) continue;
        // The colon goes only between kept entries, because a leading or trailing one would bring
        // back an empty entry. For example "/usr/bin::bin:/bin" becomes "/usr/bin:/bin".
        if (!out.empty()) out += ':';
        out += part;
    }
    return out;
}

// `name` in the folders of `absolute_path` (absolute_entries' result); none when it has none,
// since an empty PATH names the current folder.
std::optional<std::string> find_in(const std::string& name, const std::string& absolute_path) {
    if (absolute_path.empty()) return std::nullopt;
    return find_on_path(name, absolute_path);
}

// The regular file test is needed because folders usually carry execute permission too. stat
// follows links, so a link to a program counts.
bool is_executable_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The desktop ids of "inode/directory" in the [Default Applications] group of a mimeapps.list.
std::vector<std::string> default_folder_apps(const fs::path& list) {
    // A list that is absent or can't be read counts as one that names no default, so the caller
    // goes on to the next.
    auto text = read_file(list, kMaxDesktopEntryBytes, Links::follow);
    if (!text) return {};
    std::vector<std::string> ids;
    bool in_group = false;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        // Without this a file with CRLF line ends would never match the group header below.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty() && line.front() == '[') {
            // Any other header ends the group, so an "inode/directory" line in a different group
            // is ignored.
            in_group = line == "[Default Applications]";
            continue;
        }
        const auto eq = line.find('=');
        if (!in_group || eq == std::string_view::npos || line.substr(0, eq) != "inode/directory") continue;
        std::string_view value = line.substr(eq + 1);
        // Empty pieces are skipped: "a.desktop;;b.desktop;" gives a.desktop and b.desktop, in that
        // order of preference.
        while (!value.empty()) {
            const auto semi = value.find(';');
            if (const auto id = value.substr(0, semi); !id.empty()) ids.emplace_back(id);
            value = semi == std::string_view::npos ? std::string_view{} : value.substr(semi + 1);
        }
    }
    return ids;
}

// The program of the desktop's default application for folders (what xdg-open starts for one),
// read from the mimeapps.list files in their standard order.
std::optional<SystemToolChoice> default_folder_opener(const std::string& path_env) {
    std::vector<fs::path> lists;
    const char* home = std::getenv("HOME");
    // The temporary string behind c_str() lives until the end of the whole statement, and
    // folders_of copies the text, so nothing dangles.
    const auto config_home = folders_of("XDG_CONFIG_HOME", home ? (std::string(home) + "/.config").c_str() : "");
    const auto data_home = folders_of("XDG_DATA_HOME", home ? (std::string(home) + "/.local/share").c_str() : "");
    for (const auto& d : config_home) lists.push_back(d / "mimeapps.list");
    for (const auto& d : folders_of("XDG_CONFIG_DIRS", "/etc/xdg")) lists.push_back(d / "mimeapps.list");
    // These folders serve twice: desktop ids are looked up in them, and they are also the last
    // places searched for a mimeapps.list. The user's folder comes first in both uses.
    std::vector<fs::path> app_dirs;
    for (const auto& d : data_home) app_dirs.push_back(d / "applications");
    for (const auto& d : folders_of("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
        app_dirs.push_back(d / "applications");
    for (const auto& d : app_dirs) lists.push_back(d / "mimeapps.list");
    for (const auto& list : lists) {
        for (const auto& id : default_folder_apps(list)) {
            // The id is joined to a folder as a plain file name. With a slash it could lead out of
            // that folder, and an absolute one would replace the folder entirely.
            if (id.find('/') != std::string::npos) continue;
            for (const auto& dir : app_dirs) {
                auto bytes = read_file(dir / id, kMaxDesktopEntryBytes, Links::follow);
                // Only a missing or unreadable file moves on to the next folder. The first folder
                // that has the id decides for it, so a user's copy hides the system's; if that
                // copy can't be used, the breaks below go on to the next id.
                if (!bytes) continue;
                auto entry = parse_desktop_entry(*bytes);
                if (!entry) break;
                // The whole line: a wrapper such as "env NAME=value program %U" is what opens
                // the folder, not its first word alone. The field codes name no argument here.
                std::vector<std::string> args;
                for (const auto& arg : entry->exec)
                    if (!is_exec_field_code(arg)) args.push_back(arg);
                if (args.empty()) break;
                // For "env A=1 nautilus %U" the program is env, and A=1 and nautilus remain as its
                // arguments.
                const std::string program = args.front();
                args.erase(args.begin());
                std::optional<std::string> found;
                // An absolute program is checked in place and a bare name is looked up on PATH. A
                // relative path with a slash fits neither and stays unfound, as it would depend on
                // the current folder.
                if (is_native_absolute_path(program)) {
                    if (is_executable_file(program)) found = program;
                } else if (program.find('/') == std::string::npos) {
                    found = find_in(program, path_env);
                }
                if (found) return SystemToolChoice{fs::path(program).filename().string(), *found, std::move(args)};
                break;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

// A missing PATH ends the search at once, even for the file manager. An empty PATH does not: a
// default folder application given by absolute path can still be found, though no bare name can.
std::optional<SystemToolChoice> find_system_tool(SystemTool tool, const std::optional<std::string>& path_env) {
    if (!path_env) return std::nullopt;
    const std::string absolute_path = absolute_entries(*path_env);
    if (tool == SystemTool::file_manager)
        if (auto opener = default_folder_opener(absolute_path)) return opener;
    for (const auto& name : system_tool_candidates(tool))
        if (auto found = find_in(name, absolute_path)) return SystemToolChoice{name, *found, {}};
    return std::nullopt;
}

}  // namespace murvale::platform
