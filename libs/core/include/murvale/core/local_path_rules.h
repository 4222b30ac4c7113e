#pragma once
// Rules for paths that the built-in file browser accepts from the user and for the folders it
// may list, with their exact sentences for the status line.
//
// Every rule is written for two spellings. PathForm::windows is the product's own: drive and
// UNC prefixes, "\" or "/" separators, extended ("\\?\") and device ("\\.\") prefixes, NTFS
// streams, reserved device names and name aliases ending in a space or a dot.
//
// PathForm::posix is this system's, and the one place its differences are said: "/" is the
// only separator ("\" is an ordinary name character); absolute means a leading "/"; there are
// no prefixes, so the device-namespace test and the drive tests fall away and the drive root is
// "/"; ":" in a name, reserved device names and names ending in a space or a dot are ordinary
// names here and are neither refused nor hidden; names are compared case-sensitively, so
// comparable_path only removes trailing separators. Blanks at the ends, the length limit, NUL,
// quotes, absoluteness and ".." keep their steps, order and sentences.

#include "murvale/core/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvale {

enum class PathForm { windows, posix };

#ifdef _WIN32
inline constexpr PathForm kNativePathForm = PathForm::windows;
#else
inline constexpr PathForm kNativePathForm = PathForm::posix;
#endif

inline constexpr std::string_view kPathEmpty = "请填写完整路径";
inline constexpr std::string_view kPathBlankEnds = "文件路径首尾不能包含空白字符，请核对原始文件路径";
inline constexpr std::string_view kPathInvalidOrTooLong = "文件路径无效或超出长度限制";
inline constexpr std::string_view kPathQuoted = "请去掉文件路径首尾的引号";
inline constexpr std::string_view kPathNotAbsoluteWindows = "请填写完整的绝对文件路径，例如 C:\\Apps\\app.exe";
inline constexpr std::string_view kPathNotAbsolutePosix = "请填写完整的绝对文件路径，例如 /opt/apps/app";
// The example in the sentence is a path of this system's own form.
inline constexpr std::string_view kPathNotAbsolute =
    kNativePathForm == PathForm::windows ? kPathNotAbsoluteWindows : kPathNotAbsolutePosix;
inline constexpr std::string_view kPathDeviceNamespace =
    "禁止设备命名空间、扩展路径及非常规文件路径；请使用盘符或普通 UNC 共享路径";
inline constexpr std::string_view kPathParentJump = "请使用不含 .. 上级跳转的完整文件路径";
inline constexpr std::string_view kPathColon = "不允许 NTFS 备用数据流或含冒号的文件路径";
inline constexpr std::string_view kPathReservedName = "不允许 Windows 保留设备文件名（如 CON、NUL、COM1 或 LPT1）";
inline constexpr std::string_view kPathTrailingSpaceOrDot = "文件路径组件不能以空格或点结尾，避免 Windows 名称别名歧义";

inline constexpr std::string_view kBrowseLocalDrivesOnly = "仅允许浏览本地固定磁盘盘符（例如 C:\\）";
inline constexpr std::string_view kBrowseNoShares = "浏览器禁止枚举 UNC、设备路径和网络共享；可手动粘贴文件路径";
inline constexpr std::string_view kBrowseNeedsRootedDrive = "文件夹必须是绝对盘符路径";
inline constexpr std::string_view kBrowseNoJumps = "文件夹路径不能含 . 或 .. 等跳转组件";

inline constexpr std::size_t kMaxLocalPathChars = 32767;

// A full file path typed or pasted by the user; it need not exist. The text itself, unchanged,
// when every rule holds; else the sentence of the first rule it breaks.
Result<std::string> check_local_file_path(std::string_view text, PathForm form = kNativePathForm);

// Whether a folder may be listed, by its shape alone: the root of its drive ("C:\", upper-case
// letter; "/" on posix) or the sentence of the first rule it breaks.
Result<std::string> browse_root_of(std::string_view path, PathForm form = kNativePathForm);

// CON, PRN, AUX, NUL, CONIN$, CONOUT$, CLOCK$, COM1-9 and LPT1-9 (also with ¹ ² ³), judged on
// the part before the first "." with trailing spaces removed, ASCII case ignored.
bool is_reserved_device_name(std::string_view name);

// The text two spellings of one folder share, for comparing a requested path with the real one.
std::string comparable_path(std::string_view text, PathForm form = kNativePathForm);

// Whether the directory reader keeps an entry of this name (the names "." and ".." aside). On
// windows: no reserved device name, no trailing space or dot, no ":". On posix: valid UTF-8.
bool is_listable_entry_name(std::string_view name, PathForm form = kNativePathForm);

// Whether a file name fits the patterns of the first pair of a NUL-separated filter text
// ("*" and "*.*" match all, "*.ext" matches the ending; no pair means "*.*").
bool matches_type_filter(std::string_view name, std::string_view filter);

// The same test with the patterns read once, for listing many names.
class TypeFilter {
public:
    explicit TypeFilter(std::string_view filter);
    bool matches(std::string_view name) const;

private:
    bool match_all_ = false;
    std::vector<std::string> endings_;  // ".ext", lower case
};

// The folder that holds the path; nothing for a root or a path of one component.
std::optional<std::string> parent_directory(std::string_view path, PathForm form = kNativePathForm);

// `name` appended to `dir` with one separator between them.
std::string join_local_path(std::string_view dir, std::string_view name, PathForm form = kNativePathForm);

}  // namespace murvale
