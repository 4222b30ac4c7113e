#pragma once
// The update check: by hand from the settings window, or once 5 s after start when due. The
// sync component fetches and verifies the signed feed; this side sends it one update.check on
// the worker "murvale-update-check", keeps the answer in the UI thread's update state and shows
// it in the settings window. Nothing is downloaded or installed.

#include "murvale/core/result.h"
#include "murvale/core/settings.h"
#include "murvale/runtime/service.h"
#include "murvale/sync/value.h"
#include "murvale/sync_host/sync_client.h"
#include "shell/settings_file.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace murvale::app {

class SettingsView;

inline constexpr std::int64_t kAutoUpdateCheckIntervalMs = 86'400'000;
inline constexpr int kAutoUpdateCheckDelayMs = 5000;
inline constexpr std::string_view kUpdateWorkerName = "murvale-update-check";
inline constexpr std::string_view kUpdateInstallIdFallback = "update-check";

inline constexpr std::string_view kUpdateChecking = "正在检查更新…";
inline constexpr std::string_view kUpdateThreadFailed = "无法启动更新检查线程，请稍后重试。";
inline constexpr std::string_view kUpdateNetworkFailed = "无法连接更新服务器，请检查网络后重试。";
// The host's own stall text promises a retry that no update check makes.
inline constexpr std::string_view kUpdateComponentStalled = "同步组件没有响应，这次更新检查没有完成，请稍后再按「检查更新」。";
inline constexpr std::string_view kUpdateUpToDate = "已是最新版本";
inline constexpr std::string_view kUpdateFoundPrefix = "发现新版本 v";
inline constexpr std::string_view kUpdateReplyUnreadable = "同步组件通信出错，请重启 Murvale 后重试";

// The UI thread's record of the check; it outlives the settings window.
struct UpdateUiState {
    bool checking = false;
    std::string status;
    bool available = false;
    std::string latest_version;
    std::string notes_summary;
    std::string download_page;
    std::string install_command;
};
UpdateUiState& update_ui_state();

struct UpdateCheckArgs {
    std::string current_version;
    std::string channel;  // "stable" or "beta"
    std::optional<std::string> base_url;
};

struct UpdateMirrorInfo {
    std::string id;
    std::string region;
    std::string base_url;
    std::uint32_t priority = 0;
    bool operator==(const UpdateMirrorInfo&) const = default;
};

struct UpdateCheckResult {
    std::string status;
    std::string current_version;
    std::string latest_version;
    std::string channel;
    std::string notes_summary;
    std::string notes_url;
    std::string download_page;
    std::string install_cmd;
    std::optional<std::string> scoop_cmd;
    std::vector<UpdateMirrorInfo> mirrors;
};

using UpdateReply = sync_host::SyncOutcome<UpdateCheckResult>;

// The request for the running program's version; `base_url_env` is MURVALE_UPDATE_BASE_URL.
UpdateCheckArgs update_check_args(std::string_view version, const std::optional<std::string>& base_url_env);
sync::Value update_check_args_value(const UpdateCheckArgs& args);
// The reply under the reading rules: unlisted keys ignored, a missing key or a wrong type refused.
Result<UpdateCheckResult> read_update_check_result(const sync::Value& value);
// One update.check through `client`.
UpdateReply request_update_check(sync_host::SyncClient& client, const UpdateCheckArgs& args);
// The install command a reply offers: the trimmed installCmd, else the trimmed scoopCmd.
std::string install_command_of(const UpdateCheckResult& result);

// Whether the automatic check is due: on, not in test mode, and 24 hours since the last one
// (a time in the future holds it back; the difference saturates).
bool auto_update_check_due(bool auto_check, std::optional<std::int64_t> last_check_ms, bool test_mode,
                           std::int64_t now_ms);
std::int64_t now_unix_ms();

// What the check reaches beyond itself. Empty entries do nothing.
struct UpdateCheckHooks {
    SharedSettings live;
    std::function<SettingsView*()> open_window;
    // Hands the settings to the desktop thread without waiting for the answer.
    std::function<void(const AppSettings&)> write_settings;
    std::function<void()> scroll_to_update;
    std::optional<std::string> server_override;
    std::function<std::optional<std::string>(const char*)> getenv;  // default: the environment
    std::function<std::int64_t()> now_ms;                            // default: now_unix_ms
    std::string version;                                              // default: the program's
    int auto_delay_ms = kAutoUpdateCheckDelayMs;
    // Replaces the worker's thread start, for the thread-failure case.
    std::function<bool(std::function<void()>)> start_thread;
};
void configure_update_check(UpdateCheckHooks hooks);
// For tests: the state and the hooks as at start.
void reset_update_check();

// UI thread.
void schedule_auto_update_check(bool auto_check, std::optional<std::int64_t> last_check_ms, bool test_mode,
                                runtime::RuntimeService service);
void start_update_check(runtime::RuntimeService service, bool manual);
void fill_update_panel(SettingsView& window);
void refresh_update_panel();

}  // namespace murvale::app
