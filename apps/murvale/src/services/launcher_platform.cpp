/*
 * Carries out the launcher's system requests by passing them to the platform library, and adds two
 * helpers for moving work between threads. start_named_thread takes work off the calling thread,
 * and post_to_ui_loop hands a function to the UI thread.
 */
#include "services/launcher_platform.h"

#include "murvale/platform/file_manager.h"
#include "murvale/platform/fs.h"
#include "murvale/platform/thread.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

namespace murvale::app {

namespace {

class SystemLauncherPlatform final : public LauncherPlatform {
public:
    platform::LaunchBackend& launch_backend() override { return platform::system_launch_backend(); }
    int run_as_administrator(const platform::ElevatedStart& request) override {
        return platform::run_as_administrator(request);
    }
    std::optional<platform::TerminalChoice> choose_terminal() override {
        return platform::choose_terminal(platform::current_terminal_environment());
    }
    Status show_in_explorer(const std::string& path) override { return platform::show_in_file_manager(path); }
    void write_diagnostic_line(const std::string& line) override {
        // The static mutex is shared by all callers, so lines from different threads cannot mix.
        static std::mutex mutex;
        std::lock_guard lock(mutex);
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    }
    Status start_thread(const std::string& name, std::function<void()> body) override {
        return start_named_thread(name, std::move(body));
    }
};

}  // namespace

std::shared_ptr<LauncherPlatform> system_launcher_platform() {
    static auto platform = std::make_shared<SystemLauncherPlatform>();
    return platform;
}

Status start_named_thread(const std::string& name, std::function<void()> body) {
    try {
        // Name and body are captured by value because the detached thread may outlive the
        // caller's. The try covers only the thread's creation; an exception that leaves `body`
        // ends the program.
        std::thread([name, body = std::move(body)] {
            platform::set_current_thread_name(name);
            body();
        }).detach();
    } catch (const std::system_error& e) {
        return make_error(platform::error_text(e.code().value()));
    }
    return {};
}

bool post_to_ui_loop(std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    // Queued even when called on the UI thread, so `fn` runs later and not inside this call.
    return QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

}  // namespace murvale::app
