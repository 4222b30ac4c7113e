#pragma once
// Showing a file-system object in the file manager (Explorer's role).
//
// On Linux: a folder is opened with xdg-open; any other object is shown selected in its folder
// through org.freedesktop.FileManager1.ShowItems on the session bus (its argument a file URI in
// which every byte but unreserved ones is percent-encoded), and when there is no session bus or
// no file manager answers that call, its folder is opened with xdg-open instead.

#include "murvale/core/result.h"
#include "murvale/platform/bus.h"

#include <string>
#include <string_view>

namespace murvale::platform {

inline constexpr std::string_view kOpenFolderFailedPrefix = "无法打开文件夹：";
// A failed locate: the prefix, eight hex digits of the opener's code, then after the separator
// this system's reason (which file manager did not answer, and why the folder did not open).
inline constexpr std::string_view kLocateFailedPrefix = "无法定位目标：0x";
inline constexpr std::string_view kLocateReasonSeparator = "；";
inline constexpr std::string_view kLocateInitFailedPrefix = "无法初始化系统定位服务：0x";
inline constexpr std::string_view kLocateUnparsablePath = "Windows 无法识别该目标路径";

// "file://" and the absolute path, percent-encoded; empty for a path that is not absolute.
std::string file_uri_for_path(std::string_view absolute_path);

// Blocks until the file manager has been asked; call it from a worker thread.
Status show_in_file_manager(const std::string& path);
// The same on the bus `connect` gives (tests hand in a fake).
Status show_in_file_manager(const std::string& path, const BusConnector& connect);

// The words for a ShellExecuteW-style failure code of xdg-open.
std::string shell_open_failure_text(int code);

}  // namespace murvale::platform
