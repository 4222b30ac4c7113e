#pragma once
// Opens, reuses and closes the desktop integration window (UI thread only). One window at a time
// lives in the integration slot; a new one is centred, shows "正在检查…" on the three entries and
// starts the status check; an open one is only raised and kept inside its work area, its welcome
// flag ORed in. Closing the welcome records that the first run is done; when that record cannot
// be written the window stays, once: a second title-bar close lets it go unrecorded, so the user
// is never trapped (the welcome comes back at the next start).

#include "integration/integration_actions.h"
#include "integration/integration_view.h"
#include "murvale/core/result.h"
#include "murvale/runtime/service.h"
#include "services/close_guards.h"
#include "services/ui_state.h"
#include "shell/launcher_link.h"

#include <QPointer>

#include <filesystem>
#include <functional>
#include <string_view>

class QWindow;

namespace murvale::app::integration {

inline constexpr std::string_view kNoExecutable = "无法定位当前 Murvale：";
inline constexpr std::string_view kImportOpened = "已打开导入窗口，请选择文件后检查命令。";
inline constexpr std::string_view kImportFailed = "无法打开导入窗口：";
inline constexpr std::string_view kOnboardingNotSaved = "首次运行引导状态未保存：";
inline constexpr std::string_view kWelcomeNotOpened = "首次运行引导未打开：";

// What the controller reaches beyond the window; every entry left empty takes the program's own.
struct IntegrationWindowServices {
    IntegrationViewFactory make_window;  // required
    std::function<Result<std::filesystem::path>()> current_executable;
    // The engine's jobs and handlers.
    std::function<void(const WeakIntegrationView&, const IntegrationContext&)> start_status_check;
    std::function<void(const WeakIntegrationView&, const IntegrationContext&)> apply;
    std::function<void(const WeakIntegrationView&, const IntegrationContext&)> discover;
    std::function<void(const WeakIntegrationView&, const IntegrationContext&)> discover_folder;
    std::function<void(const WeakIntegrationView&, const IntegrationContext&)> system_commands;
    std::function<Status(const std::filesystem::path& data_dir)> complete_onboarding;
    // The import review window, opened without a file; its refusal when it cannot open.
    std::function<Status()> open_import_review_window;
    // Placement (centre or keep inside the work area) and raising.
    std::function<void(QWindow*, bool centre)> place_window;
    std::function<void(IntegrationView&)> bring_to_front;
    // The theme centre: the current dark flag and its listener list.
    std::function<bool()> current_dark;
    std::function<void(std::function<bool(bool)>)> register_theme_hook;
    // Handed to the engine's jobs.
    EntryIo io;
    std::function<Result<PendingPick>(QWindow* owner)> choose_folder;
};

void install_integration_window_services(IntegrationWindowServices services);
void forget_integration_window_services();

// What a caller opens the window with.
struct IntegrationOpening {
    std::filesystem::path data_dir;
    runtime::RuntimeService service;
    ReviewContext review;
    bool welcome = false;
};

// Opens the window or brings the open one up; the error text for the caller's own status line.
Status show_integration_window(const IntegrationOpening& opening);
// Records the first run as done when `welcome`, then takes the window out of its slot and hides
// it; on a failed record nothing closes and the record's error comes back.
Status close_integration_window(bool welcome, const std::filesystem::path& data_dir);

// The handlers the controller installs (public for the tests).
void integration_import(const WeakIntegrationView& window);
void integration_done(const WeakIntegrationView& window, const std::filesystem::path& data_dir);

// Start-up's first-run welcome: nothing when the launcher is gone; a failure goes to its status line.
void show_welcome_integration_window(QPointer<LauncherLink> launcher, const IntegrationOpening& opening);

}  // namespace murvale::app::integration
