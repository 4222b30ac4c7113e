#pragma once
// The integration window's actions that run jobs or open reviews, on the UI thread: the status
// check on opening, apply, the menu and folder discoveries and the system commands. Each holds
// the window weakly, writes it only through IntegrationView, and never waits: job results arrive
// through the slot's 25 ms poll (integration_slot.h).

#include "integration/integration_entries.h"
#include "integration/integration_jobs.h"
#include "integration/integration_view.h"
#include "murvale/runtime/service.h"
#include "services/dialog_client.h"
#include "services/ui_state.h"

#include <QString>

#include <filesystem>
#include <functional>
#include <string_view>

namespace murvale::app::integration {

inline constexpr std::string_view kEntryChecking = "正在检查…";
inline constexpr std::string_view kCheckingStatus = "正在检查当前用户的 Windows 集成状态…";
inline constexpr std::string_view kDefaultsNote = "所有集成都默认关闭；这里显示的是 Windows 当前实际状态。";
inline constexpr std::string_view kApplying = "正在应用并核验；只会修改属于当前 Murvale 的入口…";
inline constexpr std::string_view kApplied = "已应用并重新核验；关闭集成时只清理当前 Murvale 自己创建的入口。";
// After a failed check, an apply press checks again first and applies nothing yet.
inline constexpr std::string_view kRechecked = "已重新检查；请确认开关后再按「应用」";
inline constexpr std::string_view kScanningMenu = "正在只读扫描开始菜单快捷方式；不会启动其中的程序…";

// What the window was opened with, copied into every handler and job.
struct IntegrationContext {
    std::filesystem::path data_dir;
    std::filesystem::path executable;
    runtime::RuntimeService service;
    ReviewContext review;
    EntryIo io;  // the real system when left empty
    // The folder choice (the program's own by default); tests put a fake here.
    std::function<Result<PendingPick>(QWindow* owner)> choose_folder;
};

// The entry triples from the three states.
void show_integration_entry_states(IntegrationView& window, const EntryStates& states);

// The opening check: starts the status job and its poll. The caller has set `busy`, the
// "正在检查…" texts and the status line. On a thread that cannot start, `busy` goes back to
// false with the error in the status line.
void start_integration_status_check(const WeakIntegrationView& window, const IntegrationContext& context);

// The handlers of the window's callbacks.
void integration_apply(const WeakIntegrationView& window, const IntegrationContext& context);
void integration_discover(const WeakIntegrationView& window, const IntegrationContext& context);
void integration_discover_folder(const WeakIntegrationView& window, const IntegrationContext& context);
void integration_system_commands(const WeakIntegrationView& window, const IntegrationContext& context);

}  // namespace murvale::app::integration
