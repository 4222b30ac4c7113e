#include "services/place_jobs.h"

#include "murvale/core/shell_helpers.h"
#include "murvale/platform/file_manager.h"
#include "murvale/platform/fs.h"
#include "murvale/platform/target_path.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace murvale::app {

namespace {

// The eight hex digits after a "…：0x" prefix; what follows them after the reason separator goes
// to `reason`.
std::optional<std::uint32_t> hex_code_after(std::string_view text, std::string_view prefix,
                                            std::string* reason = nullptr) {
    if (!text.starts_with(prefix)) return std::nullopt;
    std::string_view digits = text.substr(prefix.size());
    if (reason && digits.size() > 8 && digits.substr(8).starts_with(platform::kLocateReasonSeparator)) {
        *reason = std::string(digits.substr(8 + platform::kLocateReasonSeparator.size()));
        digits = digits.substr(0, 8);
    }
    std::uint32_t code = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code, 16);
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.size() != 8) return std::nullopt;
    return code;
}

std::string code_details(std::uint32_t code) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "错误代码 0x%08x", code);
    return buf;
}

// The opener's own code (as in shell_open_failure_text) behind a folder that did not open.
std::optional<int> opener_code_of(std::string_view reason) {
    for (int code = 0; code <= 32; ++code)
        if (reason == platform::shell_open_failure_text(code)) return code;
    return std::nullopt;
}

}  // namespace

LocateFailure describe_locate_failure(std::string_view error) {
    // The file manager was asked and did not answer; the folder it fell back to did not open
    // either. The code is the opener's, as a Windows-style HRESULT.
    std::string why;
    if (const auto code = hex_code_after(error, platform::kLocateFailedPrefix, &why)) {
        const std::uint32_t opener = (*code & 0xffff0000u) == 0x80070000u ? (*code & 0xffffu) : 0;
        std::string sentence;
        if (opener == 2 || opener == 3)
            sentence = "没有文件管理器响应，所在文件夹也找不到";
        else if (opener == 31)
            sentence = "没有文件管理器响应，也没有能打开所在文件夹的程序";
        else
            sentence = "没有文件管理器响应，所在文件夹也没能打开";
        std::string details = code_details(*code);
        if (!why.empty()) details += "；" + why;
        return {std::move(sentence), std::move(details)};
    }
    if (const auto code = hex_code_after(error, platform::kLocateInitFailedPrefix))
        return {"系统定位服务无法启动，请稍后再试", code_details(*code)};
    if (error.starts_with(platform::kOpenFolderFailedPrefix)) {
        const std::string_view reason = error.substr(platform::kOpenFolderFailedPrefix.size());
        if (const auto code = opener_code_of(reason)) {
            const char* sentence = *code == 2 || *code == 3 ? "文件夹不存在或已被移走"
                                   : *code == 31            ? "没有能打开文件夹的程序"
                                                            : "文件夹没能打开";
            return {sentence, "xdg-open 代码 " + std::to_string(*code)};
        }
    }
    // Anything else is already a sentence; a reason that repeats the prefix loses it.
    std::string_view reason = error;
    while (reason.starts_with(kLocateFailedPrefix)) reason.remove_prefix(kLocateFailedPrefix.size());
    return {friendly_error_text(reason), {}};
}

Result<std::string> quick_locate_job(LauncherPlatform& platform, const std::string& target,
                                     const std::string& working_dir) {
    auto resolved = platform::resolve_target_path(target, working_dir);
    if (!resolved.ok()) return resolved.error();
    if (Status shown = platform.show_in_explorer(*resolved); !shown.ok()) return shown.error();
    return *resolved;
}

void locate_target_job(LauncherPlatform& platform, const std::string& target, const std::string& working_dir,
                       PathReply reply) {
    auto located = quick_locate_job(platform, target, working_dir);
    // The file manager layer's own words, not its code, lead.
    if (!located.ok()) located = make_error(describe_locate_failure(located.message()).sentence);
    reply.send(std::move(located));
}

void open_backup_folder_job(LauncherPlatform& platform, const std::string& folder, PathReply reply) {
    if (Status made = platform::ensure_private_dir(folder); !made.ok()) {
        reply.send(make_error(std::string(kBackupFolderFailedPrefix) + made.message()));
        return;
    }
    if (Status shown = platform.show_in_explorer(folder); !shown.ok()) {
        reply.send(make_error(std::string(kOpenBackupFolderFailedPrefix) + describe_locate_failure(shown.message()).sentence));
        return;
    }
    reply.send(folder);
}

}  // namespace murvale::app
