#pragma once
// Acting on the place where a command's target lives: a terminal in its folder (Ctrl+T) and the
// target shown selected in the file manager (Ctrl+D), each on its own short-lived thread, reported
// only through the status line.

#include "launcher/launcher_context.h"
#include "murvale/core/result.h"
#include "services/place_jobs.h"

#include <QPointer>

#include <string>
#include <string_view>

namespace murvale::app {

class LauncherWindow;

inline constexpr std::string_view kTerminalFailedPrefix = "无法在终端中打开：";
inline constexpr std::string_view kTerminalStarting = "正在打开终端…";
inline constexpr std::string_view kNoTerminal = "没有找到可用的终端程序";
inline constexpr std::string_view kNoFolderPrefix = "找不到所在文件夹：";
inline constexpr std::string_view kLocateStartFailedPrefix = "无法开始定位目标：";
inline constexpr std::string_view kLocateStarting = "正在定位选中目标…";
inline constexpr std::string_view kLocateNoRow = "没有可定位的候选 · 输入命令后用 Ctrl+D 定位目标";

struct TerminalOpened {
    std::string name;
    std::string folder;
};


// What a failed Ctrl+T adds for the details: the terminals looked for when none was found.
std::string terminal_failure_details(std::string_view error);

// The body of "murvale-terminal": resolve, pick the folder and the terminal, start it.
Result<TerminalOpened> open_terminal_job(LauncherPlatform& platform, const std::string& target,
                                         const std::string& working_dir);

void open_terminal_row(const SharedLauncherContext& context, QPointer<LauncherWindow> window, int row);
void locate_row(const SharedLauncherContext& context, QPointer<LauncherWindow> window, int row);

}  // namespace murvale::app
