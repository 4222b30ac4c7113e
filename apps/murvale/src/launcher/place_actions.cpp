/*
 * Takes a launcher row to the place its target lives, either by starting a terminal there or by
 * having the file manager show it. Both row functions start on the UI thread: they load the row's
 * command, write a "starting" status and pass a job to a named thread. The job works on its own
 * copies of the target and working directory, and posts its outcome back to the UI loop, which
 * alone touches the window. The window is held weakly throughout, so a result that arrives after
 * it is gone is dropped.
 */
#include "launcher/place_actions.h"

#include "launcher/launch_controller.h"
#include "launcher/launcher_window.h"
#include "murvale/core/shell_helpers.h"
#include "murvale/platform/file_manager.h"
#include "murvale/platform/target_path.h"
#include "murvale/platform/terminal.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

namespace murvale::app {

namespace {

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString prefixed(std::string_view prefix, std::string_view error) {
    return qs(prefix) + qs(friendly_error_text(error));
}

// The error_code overload does not throw on a file system error, so a missing or unreadable path
// simply counts as no directory.
bool is_directory(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

// "/opt/tools/run.sh" gives "/opt/tools". "/opt/tools/" is first cut to "/opt/tools" and then
// gives "/opt". A bare "run.sh" gives an empty string, which callers must check for.
std::string parent_of(const std::string& path) {
    std::filesystem::path p(path);
    // "dir/" names the folder itself: its parent is the folder above.
    if (!p.has_filename()) p = p.parent_path();
    return p.parent_path().string();
}

}  // namespace

std::string terminal_failure_details(std::string_view error) {
    // Compares the whole text, so open_terminal_job has to return kNoTerminal without a prefix;
    // the status prefix is added later, for display only.
    if (error != kNoTerminal) return {};
    std::string out = "依次找过的终端：";
    bool first = true;
    for (const std::string& name : platform::terminals_looked_for()) {
        if (!first) out += "、";
        out += name;
        first = false;
    }
    return out;
}

Result<TerminalOpened> open_terminal_job(LauncherPlatform& platform, const std::string& target,
                                         const std::string& working_dir) {
    auto resolved = platform::resolve_target_path(target, working_dir);
    if (!resolved.ok()) return resolved.error();
    std::string folder;
    // A target that is itself a folder is opened directly, anything else through the folder that
    // holds it. The error names the resolved path, not the text stored in the command.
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
    // The strings are copied because the loaded command is a local of this call and the thread may
    // outlive it.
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
            // Has to follow set_status_text, which clears the details.
            w->set_status_details(outcome.ok() ? QString() : qs(terminal_failure_details(outcome.message())));
        });
    };
    // When the thread cannot be started the job never reports, so the "starting" text is replaced
    // from here.
    if (Status started = context->platform->start_thread("murvale-terminal", std::move(job)); !started.ok())
        window->set_status_text(prefixed(kTerminalFailedPrefix, started.message()));
}

void locate_row(const SharedLauncherContext& context, QPointer<LauncherWindow> weak, int row_index) {
    LauncherWindow* window = weak.data();
    if (!window) return;
    const auto row = window->result_row(row_index);
    // Unlike open_terminal_row, which ignores a missing row, this one answers with a hint in the
    // status line.
    if (!row) {
        window->set_status_text(qs(kLocateNoRow));
        return;
    }
    auto command = load_command_for_row(context->service, *row);
    if (!command.ok()) {
        window->set_status_text(qs(kLocateFailedPrefix) + qs(describe_locate_failure(command.message()).sentence));
        return;
    }
    window->set_status_text(qs(kLocateStarting));
    auto job = [platform = context->platform, weak, target = command->target, dir = command->working_dir] {
        auto outcome = quick_locate_job(*platform, target, dir);
        post_to_ui_loop([weak, outcome = std::move(outcome)] {
            LauncherWindow* w = weak.data();
            if (!w) return;
            if (outcome.ok()) {
                w->set_status_text(qs(kLocatedPrefix) + qs(*outcome));
                return;
            }
            // The sentence goes into the status line and the rest into its details, again in that
            // order.
            const LocateFailure failure = describe_locate_failure(outcome.message());
            w->set_status_text(qs(kLocateFailedPrefix) + qs(failure.sentence));
            w->set_status_details(qs(failure.details));
        });
    };
    if (Status started = context->platform->start_thread("murvale-quick-locate", std::move(job)); !started.ok())
        window->set_status_text(prefixed(kLocateStartFailedPrefix, started.message()));
}

}  // namespace murvale::app
