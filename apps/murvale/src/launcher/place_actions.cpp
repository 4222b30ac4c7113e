#include "launcher/place_actions.h"

#include "launcher/launch_controller.h"
#include "launcher/launcher_window.h"
#include "murvale/core/shell_helpers.h"
#include "murvale/platform/fs.h"
#include "murvale/platform/target_path.h"

#include <filesystem>
#include <system_error>

namespace murvale::app {

namespace {

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString prefixed(std::string_view prefix, std::string_view error) {
    return qs(prefix) + qs(friendly_error_text(error));
}

bool is_directory(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

std::string parent_of(const std::string& path) {
    std::filesystem::path p(path);
    // "dir/" names the folder itself: its parent is the folder above.
    if (!p.has_filename()) p = p.parent_path();
    return p.parent_path().string();
}

}  // namespace

Result<TerminalOpened> open_terminal_job(LauncherPlatform& platform, const std::string& target,
                                         const std::string& working_dir) {
    auto resolved = platform::resolve_target_path(target, working_dir);
    if (!resolved.ok()) return resolved.error();
    std::string folder;
    if (is_directory(*resolved)) {
        folder = *resolved;
    } else if (const std::string parent = parent_of(*resolved); !parent.empty() && is_directory(parent)) {
        folder = parent;
    } else {
        return make_error(std::string(kNoFolderPrefix) + *resolved);
    }
    const auto choice = platform.choose_terminal();
    if (!choice) return make_error(std::string(kNoTerminal));
    auto started = platform.launch_backend().start_process(platform::terminal_start_request(*choice, folder));
    if (!started.ok()) return make_error("无法启动 " + choice->name + "：" + started.message());
    return TerminalOpened{choice->name, folder};
}

Result<std::string> quick_locate_job(LauncherPlatform& platform, const std::string& target,
                                     const std::string& working_dir) {
    auto resolved = platform::resolve_target_path(target, working_dir);
    if (!resolved.ok()) return resolved.error();
    if (Status shown = platform.show_in_explorer(*resolved); !shown.ok()) return shown.error();
    return *resolved;
}

void open_terminal_row(const SharedLauncherContext& context, QPointer<LauncherWindow> weak, int row_index) {
    LauncherWindow* window = weak.data();
    if (!window) return;
    const auto row = window->result_row(row_index);
    if (!row) return;
    auto command = load_command_for_row(context->service, *row);
    if (!command.ok()) {
        window->set_status_text(prefixed(kTerminalFailedPrefix, command.message()));
        return;
    }
    window->set_status_text(qs(kTerminalStarting));
    auto job = [platform = context->platform, weak, target = command->target, dir = command->working_dir] {
        auto outcome = open_terminal_job(*platform, target, dir);
        post_to_ui_loop([weak, outcome = std::move(outcome)] {
            LauncherWindow* w = weak.data();
            if (!w) return;
            if (outcome.ok())
                w->set_status_text(QStringLiteral("已在 ") + qs(outcome->name) + QStringLiteral(" 中打开：") +
                                   qs(outcome->folder));
            else
                w->set_status_text(prefixed(kTerminalFailedPrefix, outcome.message()));
        });
    };
    if (Status started = context->platform->start_thread("murvale-terminal", std::move(job)); !started.ok())
        window->set_status_text(prefixed(kTerminalFailedPrefix, started.message()));
}

void locate_row(const SharedLauncherContext& context, QPointer<LauncherWindow> weak, int row_index) {
    LauncherWindow* window = weak.data();
    if (!window) return;
    const auto row = window->result_row(row_index);
    if (!row) {
        window->set_status_text(qs(kLocateNoRow));
        return;
    }
    auto command = load_command_for_row(context->service, *row);
    if (!command.ok()) {
        window->set_status_text(prefixed(kLocateFailedPrefix, command.message()));
        return;
    }
    window->set_status_text(qs(kLocateStarting));
    auto job = [platform = context->platform, weak, target = command->target, dir = command->working_dir] {
        auto outcome = quick_locate_job(*platform, target, dir);
        post_to_ui_loop([weak, outcome = std::move(outcome)] {
            LauncherWindow* w = weak.data();
            if (!w) return;
            if (outcome.ok())
                w->set_status_text(qs(kLocatedPrefix) + qs(*outcome));
            else
                w->set_status_text(prefixed(kLocateFailedPrefix, outcome.message()));
        });
    };
    if (Status started = context->platform->start_thread("murvale-quick-locate", std::move(job)); !started.ok())
        window->set_status_text(prefixed(kLocateStartFailedPrefix, started.message()));
}

void locate_target_job(LauncherPlatform& platform, const std::string& target, const std::string& working_dir,
                       PathReply reply) {
    reply.send(quick_locate_job(platform, target, working_dir));
}

void open_backup_folder_job(LauncherPlatform& platform, const std::string& folder, PathReply reply) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        reply.send(make_error(std::string(kBackupFolderFailedPrefix) + platform::error_text(ec.value())));
        return;
    }
    if (Status shown = platform.show_in_explorer(folder); !shown.ok()) {
        reply.send(shown.error());
        return;
    }
    reply.send(folder);
}

}  // namespace murvale::app
