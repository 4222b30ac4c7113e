#pragma once
// The built-in local file browser: one pick at a time per UI thread, one directory read at a time
// in the whole process. The controller holds the only strong reference to its window; every
// handler, timer and hook holds a weak one and does nothing once the window is gone.

#include "murvale/core/channel.h"
#include "murvale/core/result.h"
#include "murvale/platform/local_directory.h"
#include "picker/picker_view.h"
#include "services/dialog_client.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvale::app::picker {

inline constexpr std::string_view kBrowserAlreadyOpen = "已有一个本地文件浏览窗口打开，请先完成或取消";
inline constexpr std::string_view kBrowserCreateFailedPrefix = "无法创建文件浏览窗口：";
inline constexpr std::string_view kBrowserShowFailedPrefix = "无法显示文件浏览窗口：";
inline constexpr std::string_view kNoWindowFactory = "界面尚未启动";
inline constexpr std::string_view kAddressChanged = "目录地址已修改，请先点击「转到」加载目标目录。";
inline constexpr std::string_view kFolderModeFileRow = "当前为选择文件夹模式；可进入子目录，或直接点击「选择」使用当前目录。";
inline constexpr std::string_view kFileChosenHint = "已选文件，请确认下方完整路径。";
// Saving over an existing file is asked first: the same path chosen again replaces it.
inline constexpr std::string_view kReplaceQuestionSuffix = "已存在。要替换它吗？按「替换」确认，或改用其他文件名。";
inline constexpr std::string_view kStoppedWaiting = "已停止等待；目录读取结束前暂不能再次浏览，你仍可粘贴完整路径或取消。";
inline constexpr std::string_view kPreviousReadRunning = "上次目录读取尚未结束；你可以粘贴完整文件路径或取消，请稍后再浏览目录。";
inline constexpr std::string_view kNameFilterTooLong = "名称最多输入 128 个字符，请缩短后重试。";
inline constexpr std::string_view kReadingDirectory = "正在读取本地目录，不会打开系统文件对话框…";
inline constexpr std::string_view kReadStartFailedPrefix = "无法开始读取目录：";
inline constexpr std::string_view kReadEndedUnexpectedly = "目录读取意外结束，请重新打开后再试。";

inline constexpr std::size_t kPageSize = 128;
inline constexpr std::size_t kMaxNameFilterChars = 128;

using ReadResult = Result<platform::DirectoryListing>;

// The shared state of one open browser.
struct BrowserState {
    std::optional<ReplyReceiver<ReadResult>> pending_read;
    std::string current_dir;
    std::vector<platform::BrowserEntry> listing;
    std::string name_filter;
    std::size_t page = 0;
    platform::CancelFlag cancel_flag;
    bool truncated = false;
    // The existing file the user was asked about; choosing it again replaces it.
    std::optional<std::string> replace_asked;
};

// Set while a read's worker runs, in the whole process.
std::atomic<bool>& directory_read_running();

// Seams: the window the browser opens (none installed: opening refuses), and the worker's reading.
using PickerWindowFactory = std::function<Result<std::shared_ptr<PickerView>>()>;
void install_picker_window_factory(PickerWindowFactory factory);
using DirectoryReader = std::function<ReadResult(const platform::DirectoryReadJob&)>;
void set_directory_reader(DirectoryReader reader);  // empty: the real reader

// ---- the directory reader's UI side ----------------------------------------------------------

void start_directory_read(PickerView& view, BrowserState& state, const std::string& directory,
                          std::string_view filter, std::string_view name_filter);

// The listing tick: takes a finished read's result without waiting.
void poll_directory_read(const std::weak_ptr<PickerView>& view, BrowserState& state, bool folder_mode);
void show_browser_page(PickerView& view, BrowserState& state);

// The label without its leading folder or file icon and the space after it.
std::string strip_entry_icon(std::string_view label);

// ---- the controller --------------------------------------------------------------------------

// Shows the browser; the pick's answer arrives later on the PendingPick. In save mode a path
// in the data folder is refused and an existing file is replaced only once the user says so.
Result<PendingPick> open_local_file_browser(std::string_view title, std::string_view start_path,
                                            std::string_view filter, bool folder_mode, bool save_mode = false);
// close_local_file_browser on the next turn of the event loop.
void close_browser_later();
void close_local_file_browser();
bool local_browser_open();

}  // namespace murvale::app::picker
