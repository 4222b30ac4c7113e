#pragma once
// Opening a terminal in a folder. The candidates are tried in a fixed order, first match wins:
// Windows Terminal (wt.exe on PATH, then LOCALAPPDATA's Microsoft/WindowsApps/wt.exe), then
// PowerShell (pwsh.exe on PATH, SystemRoot's System32/WindowsPowerShell/v1.0/powershell.exe,
// powershell.exe on PATH), then this system's own terminals: x-terminal-emulator, then the
// common ones by name. Paths and PATH follow murvale/platform/target_path.h.

#include "murvale/core/result.h"
#include "murvale/platform/spawn.h"

#include <optional>
#include <string>
#include <vector>

namespace murvale::platform {

enum class TerminalStyle { windows_terminal, powershell, native };

struct TerminalChoice {
    std::string name;     // what the status line names: "Windows Terminal", "PowerShell", or the program's name
    std::string program;  // the path to start
    TerminalStyle style = TerminalStyle::native;
    bool operator==(const TerminalChoice&) const = default;
};

struct TerminalEnvironment {
    std::optional<std::string> path;           // PATH, read once
    std::optional<std::string> local_app_data; // LOCALAPPDATA
    std::optional<std::string> system_root;    // SystemRoot
};

TerminalEnvironment current_terminal_environment();

// The native terminals after x-terminal-emulator, in the order tried.
const std::vector<std::string>& common_terminal_names();

std::optional<TerminalChoice> choose_terminal(const TerminalEnvironment& env);

// What choose_terminal looks for, in its order, as a person would name them (for the details
// of "no terminal found").
std::vector<std::string> terminals_looked_for();

// Windows Terminal: "-d" and the folder with every ";" written "\;", no working directory.
// PowerShell: "-NoLogo" in the folder. Native terminals: no argument, in the folder.
SpawnRequest terminal_start_request(const TerminalChoice& choice, const std::string& folder);

}  // namespace murvale::platform
