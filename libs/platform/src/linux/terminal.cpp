/*
 * Chooses a terminal program and builds the request that opens it in a folder. choose_terminal
 * goes through a fixed order of preference, Windows programs before native ones, and marks its
 * pick with a TerminalStyle. terminal_start_request uses that style to decide how the folder is
 * passed on. terminals_looked_for spells out the same order as text, so a change to one must be
 * made in the other.
 */
#include "murvale/platform/terminal.h"

#include "murvale/platform/target_path.h"

#include <filesystem>
#include <system_error>

namespace murvale::platform {

namespace {

std::string under(const std::string& base, const char* rest) {
    std::string out = base;
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out += rest;
    return out;
}

// Used for the wt.exe under WindowsApps, which on Windows is an app execution alias and not an
// ordinary file, so a regular file test could turn it down.
bool exists_any(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

bool is_regular(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

TerminalEnvironment current_terminal_environment() {
    return {environment_value("PATH"), environment_value("LOCALAPPDATA"), environment_value("SystemRoot")};
}

// Order matters here: both choose_terminal and system_tool_candidates take the first name that is
// installed.
const std::vector<std::string>& common_terminal_names() {
    static const std::vector<std::string> names{"gnome-terminal", "konsole",   "xfce4-terminal", "mate-terminal",
                                                "lxterminal",     "qterminal", "tilix",          "terminator",
                                                "alacritty",      "kitty",     "xterm"};
    return names;
}

std::optional<TerminalChoice> choose_terminal(const TerminalEnvironment& env) {
    // An unset PATH is searched as an empty one, so the fixed places under LOCALAPPDATA and
    // SystemRoot still get their turn.
    const std::string path = env.path.value_or("");
    using S = TerminalStyle;
    if (auto wt = find_on_path("wt.exe", path)) return TerminalChoice{"Windows Terminal", *wt, S::windows_terminal};
    if (env.local_app_data) {
        const std::string wt = under(*env.local_app_data, "Microsoft/WindowsApps/wt.exe");
        if (exists_any(wt)) return TerminalChoice{"Windows Terminal", wt, S::windows_terminal};
    }
    if (auto pwsh = find_on_path("pwsh.exe", path)) return TerminalChoice{"PowerShell", *pwsh, S::powershell};
    // The copy in the system folder comes before a powershell.exe on PATH, but after the newer
    // pwsh.exe.
    if (env.system_root) {
        const std::string ps = under(*env.system_root, "System32/WindowsPowerShell/v1.0/powershell.exe");
        if (is_regular(ps)) return TerminalChoice{"PowerShell", ps, S::powershell};
    }
    if (auto ps = find_on_path("powershell.exe", path)) return TerminalChoice{"PowerShell", *ps, S::powershell};
    if (auto x = find_on_path("x-terminal-emulator", path)) return TerminalChoice{"x-terminal-emulator", *x, S::native};
    for (const auto& name : common_terminal_names())
        if (auto found = find_on_path(name, path)) return TerminalChoice{name, *found, S::native};
    return std::nullopt;
}

std::vector<std::string> terminals_looked_for() {
    std::vector<std::string> out{"wt.exe", "%LOCALAPPDATA%/Microsoft/WindowsApps/wt.exe", "pwsh.exe",
                                 "%SystemRoot%/System32/WindowsPowerShell/v1.0/powershell.exe", "powershell.exe",
                                 "x-terminal-emulator"};
    out.insert(out.end(), common_terminal_names().begin(), common_terminal_names().end());
    return out;
}

SpawnRequest terminal_start_request(const TerminalChoice& choice, const std::string& folder) {
    SpawnRequest request;
    request.program = choice.program;
    switch (choice.style) {
        case TerminalStyle::windows_terminal: {
            std::string escaped;
            // Windows Terminal splits its command line into separate commands at each semicolon,
            // so one in a folder name must be escaped: "C:/a;b" is passed as "C:/a\;b".
            for (char c : folder) {
                if (c == ';') escaped.push_back('\\');
                escaped.push_back(c);
            }
            request.args = {"-d", escaped};
            break;
        }
        case TerminalStyle::powershell:
            request.args = {"-NoLogo"};
            request.working_dir = folder;
            break;
        case TerminalStyle::native:
            // Terminal emulators share no common option for the start folder, so it is passed as
            // the working directory of the new process.
            request.working_dir = folder;
            break;
    }
    return request;
}

}  // namespace murvale::platform
