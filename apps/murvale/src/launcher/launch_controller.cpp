/*
 * Takes a launcher row from its index to a started program, normal or elevated, and shows the
 * outcome in the window. On the UI thread a handler loads the command by the row's id and
 * revision, adds the panel's extra arguments, validates the result and sets the launching flag,
 * which blocks a second launch. start_launch_job then runs the work on a thread with copies and
 * posts the outcome back to the UI thread, where the weak window pointer is checked again. Launch
 * failures end in show_launch_failure, while a declined elevation leaves only a status line.
 */
#include "launcher/launch_controller.h"

#include "launcher/launcher_results.h"
#include "launcher/launcher_window.h"
#include "murvale/core/cli.h"
#include "murvale/core/command_rules.h"
#include "murvale/core/shell_helpers.h"
#include "murvale/core/text.h"
#include "murvale/platform/apartment.h"
#include "murvale/platform/target_path.h"
#include "murvale/runtime/command_index.h"
#include "murvale/runtime/launch.h"

#include <charconv>
#include <functional>
#include <sstream>
#include <utility>

namespace murvale::app {

namespace {

// The size is passed along because a view need not end in a null character.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::string first_line(std::string_view text) {
    const auto lf = text.find('\n');
    std::string_view line = lf == std::string_view::npos ? text : text.substr(0, lf);
    // A carriage return is dropped only as part of a line break: "a\r\nb" gives "a", while a text
    // without a line feed stays whole.
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    return std::string(line);
}

// The checks both launch kinds run on the UI thread before a thread starts.
struct PreparedLaunch {
    Command command;                     // with the extra arguments appended, validated
    // Also kept apart, because the work receives the id, the revision and these arguments, not the
    // already extended command.
    std::vector<std::string> extra_args;
};

// The usage refusal line of launch_and_record, forwarded whole.
void forward_diagnostics(LauncherPlatform& platform, const std::string& text) {
    for (const auto& line : cli::split_lines(text))
        if (!line.empty()) platform.write_diagnostic_line(line);
}

}  // namespace

// Takes an optional sign and ASCII digits: "+7" gives 7, while "", "-", "7a" and a number beyond
// 64 bits give nothing.
std::optional<std::int64_t> parse_row_number(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    // Parsed with its sign so that the smallest value does not overflow.
    const std::string signed_text = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    // from_chars refuses a leading plus, which is why the sign is taken off above and only a minus
    // is put back.
    const auto [end, ec] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
    if (ec != std::errc() || end != signed_text.data() + signed_text.size()) return std::nullopt;
    return value;
}

// Both numbers must parse before the service is asked; a bad id is reported ahead of a bad
// revision.
Result<Command> load_command_for_row(const runtime::RuntimeService& service, const LauncherRow& row) {
    const auto id = parse_row_number(row.id.toStdString());
    if (!id) return make_error(std::string(kBadRowId));
    const auto revision = parse_row_number(row.revision.toStdString());
    if (!revision) return make_error(std::string(kBadRowRevision));
    return runtime::get_command_for_launch(service, *id, *revision);
}

std::vector<std::string> extra_args_from_panel(const LauncherWindow& window) {
    // Text left in a closed panel is ignored.
    if (!window.extra_args_open()) return {};
    return cli::split_lines(window.extra_args_text().toStdString());
}

// White space inside the trimmed text decides: "open notes" becomes the title with its slug as the
// alias, "notes" becomes the alias without a title. Text that yields no slug is used as the alias
// even with spaces. The target stays empty.
Command draft_from_launcher_input(std::string_view input) {
    const std::string query = text::trim(input);
    const std::string slug = slugify_alias(query);
    bool inner_space = false;
    for (std::size_t pos = 0; pos < query.size();)
        if (text::is_white_space(text::next_code_point(query, pos))) inner_space = true;
    if (inner_space && !slug.empty()) return new_command(slug, query, "");
    return new_command(query, "", "");
}

void show_launch_failure(LauncherWindow& window, const LauncherRow& row, std::string_view error) {
    window.set_info_title(qs(friendly_error_text(first_line(error))));
    // Rises with each failure, so a second failure with the same text still changes a value.
    window.set_info_serial(window.info_serial() + 1);
    window.set_info_details(QStringLiteral("别名：") + row.alias + QStringLiteral("\n目标：") + row.target +
                            QStringLiteral("\n\n") + qs(error));
    window.set_failed_row(row);
    // 48 px per index, as the list's scroll rule has it; the highlight may have moved meanwhile.
    window.set_list_viewport_y(-48.0 * std::max(window.selected_index(), 0));
    window.set_info_details_open(false);
    window.set_status_text(qs(kLaunchFailedStatus));
}

namespace {

// Steps 4 to 6 of both handlers: the command, the extra arguments, the validation. The failure
// state is shown here; nothing when it failed.
std::optional<PreparedLaunch> prepare(LauncherWindow& window, const LauncherRow& row, const Command& command) {
    PreparedLaunch prepared{command, extra_args_from_panel(window)};
    // Appended before the validation, so stored and extra arguments are checked as one list.
    prepared.command.args.insert(prepared.command.args.end(), prepared.extra_args.begin(), prepared.extra_args.end());
    if (Status valid = validate_command_fields(prepared.command); !valid.ok()) {
        show_launch_failure(window, row, valid.message());
        return std::nullopt;
    }
    return prepared;
}

// Clears the details of an earlier failure and stores the row before the outcome is known.
void begin_launch(LauncherWindow& window, const LauncherRow& row, std::string_view status) {
    window.set_info_details(QString());
    window.set_info_details_open(false);
    window.set_failed_row(row);
    window.set_launching(true);
    window.set_status_text(qs(status));
}

void finish_launch(QPointer<LauncherWindow> weak, const Command& command, const Status& outcome) {
    LauncherWindow* window = weak.data();
    // The window may have gone while the thread ran; the outcome is then dropped.
    if (!window) return;
    window->set_launching(false);
    if (outcome.ok()) {
        window->set_status_text(QString());
        window->invoke_hide_launcher();
        return;
    }
    // The row is built from the command, as the result list may have changed since the start.
    show_launch_failure(*window, command_to_launcher_row(command), outcome.message());
}

using LaunchWork = std::function<Status(const PreparedLaunch&)>;
using LaunchFinish = void (*)(QPointer<LauncherWindow>, const Command&, const Status&);

// Steps shared by both handlers once the command is prepared: the starting state, `work` on a
// thread of its own (it gets copies: the context itself stays on the UI thread), and `finish`
// back on the UI thread with the outcome.
void start_launch_job(const SharedLauncherContext& context, QPointer<LauncherWindow> weak, LauncherWindow& window,
                      const LauncherRow& row, PreparedLaunch prepared, std::string_view starting,
                      const char* thread_name, LaunchWork work, LaunchFinish finish) {
    begin_launch(window, row, starting);
    // The worker only carries the weak pointer along; it is first looked at in `finish`, on the UI
    // thread.
    auto job = [weak, prepared = std::move(prepared), work = std::move(work), finish]() {
        Status outcome = work(prepared);
        post_to_ui_loop([weak, command = prepared.command, outcome = std::move(outcome), finish] {
            finish(weak, command, outcome);
        });
    };
    if (Status started = context->platform->start_thread(thread_name, std::move(job)); !started.ok()) {
        // No outcome will be posted without a thread, so the flag is cleared here; left set, it
        // would block later launches.
        window.set_launching(false);
        show_launch_failure(window, row, started.message());
    }
}

}  // namespace

// With no results at all, the query becomes a draft for the command manager, even while a launch
// is running. A bad index beside existing results does nothing.
void launch_row(const SharedLauncherContext& context, QPointer<LauncherWindow> weak, int row_index) {
    LauncherWindow* window = weak.data();
    if (!window) return;
    const auto row = window->result_row(row_index);
    if (!row) {
        if (window->result_count() == 0) {
            Command draft = draft_from_launcher_input(window->query().toStdString());
            if (context->neighbours.open_command_manager) (void)context->neighbours.open_command_manager(draft);
        }
        return;
    }
    if (window->launching()) return;
    auto command = load_command_for_row(context->service, *row);
    if (!command.ok()) {
        show_launch_failure(*window, *row, command.message());
        return;
    }
    auto prepared = prepare(*window, *row, *command);
    if (!prepared) return;
    // Service and platform are captured by value, because the thread must not reach into the
    // context.
    auto work = [service = context->service, platform = context->platform](const PreparedLaunch& p) {
        std::ostringstream diagnostics;
        Status outcome = runtime::launch_and_record(service, p.command.id, p.command.revision, p.extra_args,
                                                    platform->launch_backend(), diagnostics);
        // Forwarded whatever the outcome, since a launch can succeed and still leave a diagnostic.
        forward_diagnostics(*platform, diagnostics.str());
        return outcome;
    };
    start_launch_job(context, weak, *window, *row, std::move(*prepared), kLaunchStarting, "murvale-launch",
                     std::move(work), finish_launch);
}

// Expects the stored command, not the prepared one: that one already holds the extra arguments,
// and they would be passed twice.
platform::ElevatedStart admin_start_request(const Command& command, const std::vector<std::string>& extra_args) {
    platform::ElevatedStart request;
    // The target of an open command goes unresolved; only a program's target is resolved, with the
    // working folder taken into account.
    if (command.kind == CommandKind::open) {
        request.file = command.target;
    } else {
        // An unresolvable target goes as stored; the elevation then reports it.
        auto resolved = platform::resolve_target_path(command.target, command.working_dir);
        request.file = resolved.ok() ? *resolved : command.target;
    }
    request.args = command.args;
    request.args.insert(request.args.end(), extra_args.begin(), extra_args.end());
    request.directory = command.working_dir;
    return request;
}

Status admin_outcome(int shell_result) {
    // Follows the ShellExecute convention that values above 32 mean success: 33 passes, 32 is a
    // failure.
    if (shell_result > 32) return {};
    // Passed on without the prefix, because finish_admin_launch recognises this message by exact
    // comparison.
    if (shell_result == platform::kElevationDenied) return make_error(std::string(kAdminDeclined));
    // The first line is the failure's title: what could not be done here, in words the user can
    // act on; the details keep the code.
    std::string why;
    switch (shell_result) {
        case platform::kElevationUnavailable: why = "没有找到 pkexec，这台电脑无法请求管理员权限。"; break;
        case platform::kElevationFileNotFound: why = "找不到要以管理员身份运行的程序。"; break;
        case platform::kElevationPathNotFound: why = "找不到命令的起始目录。"; break;
        default: why = "pkexec 没能启动这个程序。"; break;
    }
    std::string text = std::string(kAdminFailedPrefix) + why + "\n错误代码 " + std::to_string(shell_result);
    return make_error(std::move(text));
}

namespace {

// A declined elevation is only a status line, not a failure banner.
void finish_admin_launch(QPointer<LauncherWindow> weak, const Command& command, const Status& outcome) {
    LauncherWindow* window = weak.data();
    // Without a window this falls through to finish_launch, which then does nothing.
    if (window && !outcome.ok() && outcome.message() == kAdminDeclined) {
        window->set_launching(false);
        window->set_status_text(qs(kAdminDeclined));
        return;
    }
    finish_launch(weak, command, outcome);
}

// Runs on the worker thread: it loads the stored command again, asks for the elevation and counts
// the launch only after a success.
Status admin_job_outcome(const runtime::RuntimeService& service, LauncherPlatform& platform, std::int64_t id,
                         std::int64_t revision, const std::vector<std::string>& extra_args) {
    auto fresh = runtime::get_command_for_launch(service, id, revision);
    if (!fresh.ok()) return fresh.error();
    const platform::ElevatedStart request = admin_start_request(*fresh, extra_args);
    const std::uint32_t entered = platform::enter_single_threaded_apartment();
    const int shell_result = platform.run_as_administrator(request);
    // Only an entry that succeeded is paired with a leave, so the thread's apartment count stays
    // balanced.
    if (platform::apartment_entered(entered)) platform::leave_apartment();
    Status outcome = admin_outcome(shell_result);
    if (!outcome.ok()) return outcome;
    // The program is already running here, so a failed count becomes a diagnostic line; an error
    // would show the launch as failed.
    if (auto counted = runtime::request_record_launch(service, id); !counted.ok())
        platform.write_diagnostic_line(std::string(kUsageNotRecordedPrefix) + counted.message());
    return {};
}

}  // namespace

// Unlike launch_row, a missing row does nothing here, and a running launch is checked before
// anything else.
void launch_row_as_admin(const SharedLauncherContext& context, QPointer<LauncherWindow> weak, int row_index) {
    LauncherWindow* window = weak.data();
    if (!window || window->launching()) return;
    const auto row = window->result_row(row_index);
    if (!row) return;
    auto command = load_command_for_row(context->service, *row);
    if (!command.ok()) {
        show_launch_failure(*window, *row, command.message());
        return;
    }
    const bool program = command->kind == CommandKind::program;
    // An open command qualifies too when its target is classified as an executable; a program
    // command skips this test.
    if (!program && classify_target_kind(*command) != TargetKind::executable) {
        window->set_status_text(qs(kAdminProgramsOnly));
        return;
    }
    // admin_start_request fills in file, arguments and directory only, so the command's variables
    // would be lost.
    if (!command->env.empty()) {
        window->set_status_text(qs(kAdminNoEnvironment));
        return;
    }
    auto prepared = prepare(*window, *row, *command);
    if (!prepared) return;
    auto work = [service = context->service, platform = context->platform](const PreparedLaunch& p) {
        return admin_job_outcome(service, *platform, p.command.id, p.command.revision, p.extra_args);
    };
    start_launch_job(context, weak, *window, *row, std::move(*prepared), kAdminStarting, "murvale-launch-admin",
                     std::move(work), finish_admin_launch);
}

void on_query_changed(const SharedLauncherContext& context, QPointer<LauncherWindow> weak, const QString& text) {
    LauncherWindow* window = weak.data();
    if (!window) return;
    // An edit has already put the text into `query`; the probe of the smoke test has not.
    if (window->query() != text) window->set_query(text);
    window->set_menu_open(false);
    window->set_info_details(QString());
    window->set_info_details_open(false);
    // During a launch the line holds the starting text, which typing must not wipe.
    if (!window->launching()) window->set_status_text(QString());
    // Comes last, when the window already holds the new query.
    refresh_launcher_after_library_change(*window, context->service);
}

}  // namespace murvale::app
