#pragma once
// The stand-in for the Windows system folder's tools. A Linux session has no SystemRoot; each
// tool is the first of its Linux counterparts found on PATH (murvale/platform/target_path.h):
//
//   calculator      gnome-calculator, kcalc, galculator, mate-calc, xcalc
//   text editor     gnome-text-editor, gedit, kate, mousepad, xed, pluma
//   command prompt  the terminals the launcher looks for (murvale/platform/terminal.h)
//   PowerShell      pwsh
//   file manager    the desktop's default application for folders (what xdg-open starts for
//                   one: "inode/directory" in the mimeapps.list files) with its whole Exec line,
//                   else nautilus, dolphin, thunar, nemo, pcmanfm
//   settings        gnome-control-center, systemsettings, xfce4-settings-manager
//   control panel   the same as settings
//   task manager    gnome-system-monitor, plasma-systemmonitor, xfce4-taskmanager

#include <optional>
#include <string>
#include <vector>

namespace murvale::platform {

enum class SystemTool { calculator, text_editor, command_prompt, powershell, file_manager, settings, control_panel,
                        task_manager };

// Whether the stand-in lists the session's tools: true when SystemRoot is unset.
bool system_tools_are_stand_ins();

// The program names tried for `tool`, in order.
const std::vector<std::string>& system_tool_candidates(SystemTool tool);

struct SystemToolChoice {
    std::string name;     // the program's name as tried
    std::string program;  // its absolute path
    std::vector<std::string> args;  // the rest of a default application's Exec line, field codes dropped
    bool operator==(const SystemToolChoice&) const = default;
};

// The first candidate on `path_env` (PATH's value; nothing when unset). Only the absolute folders
// of PATH are searched: a relative or empty entry would name a program relative to wherever the
// command is later started.
std::optional<SystemToolChoice> find_system_tool(SystemTool tool, const std::optional<std::string>& path_env);

}  // namespace murvale::platform
