#pragma once
// Every file or folder the user picks starts here: the system dialog through the dialog helper
// when the file picker setting says `system`, else the built-in local file browser. Either way
// the caller gets a PendingPick at once (or the refusal's sentence) and polls it from its own
// UI timer; it never learns which way served it. UI thread only.

#include "murvale/core/dialog_protocol.h"
#include "murvale/core/result.h"
#include "services/dialog_client.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QWindow;

namespace murvale::app {

inline constexpr std::string_view kNoOwnerWindow = "无法获取文件选择器父窗口";
inline constexpr std::string_view kDiscoveryFolderTitle = "选择要发掘程序的文件夹";
inline constexpr std::string_view kAllFilesFilter{"所有文件\0*.*\0\0", sizeof("所有文件\0*.*\0\0") - 1};

// The native handle of a window (its X11 window id); nothing while it has no native window or
// when the platform is not X11 (offscreen).
std::optional<std::uint64_t> window_hwnd(QWindow* window);

// The requests as the helper receives them.
DialogRequest open_file_request(std::string_view title, std::string_view filter, std::uint64_t owner);
// `save_name` is the file-name part of the default path; "" when it has none.
DialogRequest save_file_request(std::string_view title, std::string_view default_path, std::string_view filter,
                                std::uint64_t owner);
DialogRequest folder_request(std::uint64_t owner);

// The built-in browser's opener (title, start path, filter, folder mode, save mode); the
// composition root installs the browser controller's. Without one the built-in way refuses.
using LocalBrowserOpener =
    std::function<Result<PendingPick>(std::string_view title, std::string_view start_path, std::string_view filter,
                                      bool folder_mode, bool save_mode)>;
void install_local_browser_opener(LocalBrowserOpener opener);

// An existing file; the start path serves the built-in browser only.
Result<PendingPick> choose_file(QWindow* window, std::string_view title, std::string_view filter,
                                std::string_view start_path);
// A file name to save under; the built-in browser starts at the full default path.
Result<PendingPick> choose_save_file(QWindow* window, std::string_view title, std::string_view default_path,
                                     std::string_view filter);
// A folder to discover programs in.
Result<PendingPick> choose_discovery_folder(QWindow* window);

}  // namespace murvale::app
