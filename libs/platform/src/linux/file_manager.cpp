/*
 * Shows a path to the user in the desktop's file manager. A folder is simply opened; for anything
 * else the file manager is asked over the session bus to show the item, and if that fails the
 * containing folder is opened instead. An error is returned only when the fallback fails too, or
 * when the path or the setup is unusable, and after a failed fallback its text gives both reasons.
 * The bus request and its fallback run between entering and leaving the apartment.
 */
#include "murvale/platform/file_manager.h"

#include "murvale/platform/apartment.h"
#include "murvale/platform/shell_open.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

namespace murvale::platform {

namespace {

std::string hex8(std::uint32_t code) {
    char buf[16];
    // Eight digits and the terminator fit easily; 2 becomes "00000002".
    std::snprintf(buf, sizeof buf, "%08x", code);
    return buf;
}

bool is_unreserved(unsigned char c) {
    // The slash is kept as it is so that the path's separators survive in the URI.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

// A file manager that is not running is started by the bus; give it time for that.
constexpr std::chrono::seconds kShowItemsTimeout{10};

// Why no file manager showed the object, in this system's own terms; nothing when one did.
std::string file_manager_refusal(const BusError& e) {
    switch (e.kind) {
        case BusErrorKind::absent: return "没有会话总线，无法询问文件管理器";
        case BusErrorKind::no_service: return "会话总线上没有文件管理器（org.freedesktop.FileManager1）应答";
        // The seconds named here must be kept in step with kShowItemsTimeout.
        case BusErrorKind::timed_out: return "文件管理器在 10 秒内没有应答";
        case BusErrorKind::disconnected: return "与会话总线的连接已断开，文件管理器没有应答";
        case BusErrorKind::remote: return "文件管理器拒绝了请求（" + e.name + "）";
        case BusErrorKind::invalid:
        case BusErrorKind::failed: break;
    }
    return "文件管理器没有应答";
}

// Returns nothing on success and the reason otherwise, whether connecting or the call itself
// failed. A successful reply is accepted without looking at its content.
std::optional<std::string> ask_file_manager_to_show(const std::string& uri, const BusConnector& connect) {
    auto bus = connect(BusKind::session);
    if (!bus.ok()) return file_manager_refusal(bus.error());
    // ShowItems(as uris, s startup_id); we have no start-up notification id to pass on.
    auto reply = (*bus)->call({"org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                               "org.freedesktop.FileManager1", "ShowItems",
                               {BusValue::strings({uri}), BusValue::string("")}, kShowItemsTimeout});
    if (!reply.ok()) return file_manager_refusal(reply.error());
    return std::nullopt;
}

}  // namespace

std::string file_uri_for_path(std::string_view absolute_path) {
    // An empty result marks a path that is not absolute; show_in_file_manager reports it as
    // unparsable.
    if (absolute_path.empty() || absolute_path.front() != '/') return {};
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : absolute_path) {
        if (is_unreserved(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::string shell_open_failure_text(int code) {
    // Callers here pass only codes up to 32, since higher ones mean the opener succeeded.
    switch (code) {
        case 2: return "找不到要打开的对象（xdg-open 代码 2）";
        case 3: return "找不到所在文件夹（xdg-open 代码 3）";
        case 31: return "没有可用的打开程序（xdg-open 不可用，代码 31）";
        default: return "打开程序失败（xdg-open 代码 " + std::to_string(code) + "）";
    }
}

Status show_in_file_manager(const std::string& path) { return show_in_file_manager(path, default_bus_connector()); }

Status show_in_file_manager(const std::string& path, const BusConnector& connect) {
    std::error_code ec;
    // With the error code given, a failed lookup does not throw but yields false, so a missing
    // path takes the route below.
    if (std::filesystem::is_directory(path, ec)) {
        const int code = shell_open_default(path);
        if (code > 32) return {};
        return make_error(std::string(kOpenFolderFailedPrefix) + shell_open_failure_text(code));
    }

    const std::uint32_t entered = enter_single_threaded_apartment();
    // Returns without leaving, because nothing was entered. From here on, outcomes go into result
    // so that leave_apartment is reached.
    if (!apartment_entered(entered)) return make_error(std::string(kLocateInitFailedPrefix) + hex8(entered));
    Status result;
    const std::string uri = file_uri_for_path(path);
    if (uri.empty()) {
        result = make_error(std::string(kLocateUnparsablePath));
    } else if (auto refused = ask_file_manager_to_show(uri, connect)) {
        // No file manager took the call: open the folder instead, without the selection.
        const std::string folder = std::filesystem::path(path).parent_path().string();
        // A result above 32 leaves the status a success, although the item is not selected. Code 2
        // would be reported as 80070002.
        const int code = shell_open_default(folder.empty() ? std::string("/") : folder);
        // Reported as an HRESULT of the opener's Win32-style code, then why on this system.
        if (code <= 32)
            result = make_error(std::string(kLocateFailedPrefix) + hex8(0x80070000u | static_cast<std::uint32_t>(code)) +
                                std::string(kLocateReasonSeparator) + *refused + "；所在文件夹也没有打开：" +
                                shell_open_failure_text(code));
    }
    leave_apartment();
    return result;
}

}  // namespace murvale::platform
