/*
 * Starts commands through a platform backend and has successful launches counted.
 * launch_and_record fetches the command by id and revision, passes it to launch_command, and asks
 * the service to record the launch only once that has succeeded. launch_command merges in the
 * extra arguments, validates the result, then either spawns a process or goes through
 * shell_open_on_sta_thread. The overloads without a backend argument fill in the system one.
 */
#include "murvale/runtime/launch.h"

#include "murvale/core/command_rules.h"
#include "murvale/platform/apartment.h"
#include "murvale/platform/file_manager.h"
#include "murvale/platform/fs.h"
#include "murvale/platform/thread.h"
#include "murvale/runtime/command_index.h"
#include "murvale/runtime/service.h"

#include <cstdio>
#include <iostream>
#include <optional>
#include <system_error>
#include <thread>

namespace murvale::runtime {

namespace {

std::string hex8(std::uint32_t code) {
    // Eight digits and the terminator fit well inside the buffer; a code of 5 becomes "00000005".
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", code);
    return buf;
}

}  // namespace

Status launch_command(const Command& command, const std::vector<std::string>& extra_args) {
    return launch_command(command, extra_args, platform::system_launch_backend());
}

Status launch_command(const Command& command, const std::vector<std::string>& extra_args,
                      platform::LaunchBackend& backend) {
    // Working on a copy leaves the caller's command as it was and lets validation see the extra
    // arguments together with the stored ones.
    Command copy = command;
    copy.args.insert(copy.args.end(), extra_args.begin(), extra_args.end());
    MURVALE_TRY(validate_command_fields(copy));
    if (copy.kind == CommandKind::program) {
        platform::SpawnRequest request;
        request.program = copy.target;
        request.args = copy.args;
        request.env = copy.env;
        request.working_dir = copy.working_dir;
        auto started = backend.start_process(request);
        if (!started.ok()) return started.error();
        return {};
    }
    // For the other kinds only the target and the working folder reach the backend; the arguments
    // matter no further than the validation above.
    return shell_open_on_sta_thread(copy, backend);
}

Status shell_open_on_sta_thread(const Command& command) {
    return shell_open_on_sta_thread(command, platform::system_launch_backend());
}

Status shell_open_on_sta_thread(const Command& command, platform::LaunchBackend& backend) {
    const std::uint32_t entered = platform::enter_single_threaded_apartment();
    if (entered == platform::kApartmentChangedMode) {
        // This thread belongs to the other kind of apartment: a new thread gets one of its own.
        std::optional<Status> result;
        try {
            // result and backend are captured by reference, which holds because join() returns
            // before either goes out of scope.
            std::thread helper([&result, copy = command, &backend] {
                platform::set_current_thread_name("murvale-shell-sta");
                // An exception that left the thread function would end the whole program through
                // std::terminate.
                try {
                    result = shell_open_on_sta_thread(copy, backend);
                } catch (...) {
                    // Ends without a result; the caller reports it.
                }
            });
            helper.join();
        } catch (const std::system_error& e) {
            // std::thread throws this when the system cannot start another thread.
            return make_error(platform::error_text(e.code().value()));
        }
        if (!result) return make_error("系统打开线程意外退出");
        return std::move(*result);
    }
    // Returning here without leave_apartment is right: only a successful enter has to be paired
    // with a leave.
    if (!platform::apartment_entered(entered)) return make_error("系统打开 COM 初始化失败：0x" + hex8(entered));
    const int code = backend.shell_open(command.target, command.working_dir);
    platform::leave_apartment();
    // As with ShellExecute, values above 32 mean success: 33 returns ok, 32 becomes an error.
    if (code > 32) return {};
    // The opener's own words (xdg-open here) with its code.
    return make_error("无法打开：" + platform::shell_open_failure_text(code));
}

Status launch_and_record(const RuntimeService& service, std::int64_t id, std::int64_t revision,
                         const std::vector<std::string>& extra_args, platform::LaunchBackend& backend,
                         std::ostream& diagnostics) {
    auto command = get_command_for_launch(service, id, revision);
    if (!command.ok()) return command.error();
    MURVALE_TRY(launch_command(*command, extra_args, backend));
    auto counted = request_record_launch(service, command->id);
    // The command has already been started, so a failed count is only written out; returning an
    // error would report the launch itself as failed.
    if (!counted.ok()) diagnostics << "usage-not-recorded: " << counted.message() << "\n" << std::flush;
    return {};
}

Status launch_and_record(const RuntimeService& service, std::int64_t id, std::int64_t revision,
                         const std::vector<std::string>& extra_args) {
    return launch_and_record(service, id, revision, extra_args, platform::system_launch_backend(), std::cerr);
}

}  // namespace murvale::runtime
