// Measures the road of a hotkey press: xdotool presses Alt+R on a private Xvfb, the desktop
// thread's key grab sees it, and the event reaches the UI thread as code 786.
// One xdotool process reads its commands from a pipe, so process start-up is not counted:
// the clock starts when the command is written and stops in the UI thread's event handler.
//
//   build/default/bench/hotkey_latency [presses]     (default 50)

#include "murvale/core/settings.h"
#include "murvale/platform/clock.h"
#include "murvale/platform/desktop_loop.h"
#include "murvale/platform/test_support.h"
#include "shell/desktop_events.h"
#include "shell/desktop_thread.h"
#include "window_bench_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves this declaration to the program; main copies the list to build xdotool's
// environment.
extern char** environ;

namespace {

using namespace murvale;

// A launcher without a window, so the desktop thread has something to call: it reports itself
// hidden, and show and hide succeed without doing anything.
class NullLauncher final : public app::LauncherLink {
public:
    QWindow* toolkit_window() const override { return nullptr; }
    bool is_shown() const override { return false; }
    void set_hide_cue(bool) override {}
    void set_status_text(const QString&) override {}
    void set_theme_dark(bool) override {}
    Status show_window() override { return ok_status(); }
    Status hide_window() override { return ok_status(); }
    void request_manager() override {}
    void request_about() override {}
    void request_quit() override {}
    void request_settings() override {}
    void request_collect(const QString&) override {}
};

// Monotonic microseconds.
std::int64_t now_us() {
    // The steady clock does not jump when the system time is set, so the difference of two calls
    // is a true duration; one value alone means nothing.
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    const int presses = bench::count_argument(argc, argv, 50);
    // Qt picks its platform when QApplication is constructed, so this must come first. The UI side
    // needs no X server; only the desktop loop and xdotool use the private display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);

    const auto display = bench::start_private_display();
    char runtime_template[] = "/tmp/murvale-latency-XXXXXX";
    // mkdtemp fills in the template and returns the same buffer, so runtime stays valid only as
    // long as runtime_template does.
    const char* runtime = ::mkdtemp(runtime_template);
    if (!runtime) return 1;

    NullLauncher launcher;
    app::DesktopStartOptions options;
    options.args = {"murvale"};
    options.runtime_dir = runtime;
    options.allow_tray = false;
    const std::string display_name = display.name();
    // The display is named explicitly because this process's own DISPLAY is never changed; the
    // name is captured by value, so the factory does not depend on when it is run.
    options.make_loop = [display_name] {
        platform::DesktopLoopOptions lo;
        lo.display = display_name;
        return platform::create_desktop_loop(lo);
    };
    options.diagnostic = [](const std::string& line) { std::fputs(line.c_str(), stderr); };
    auto desktop = app::start_desktop_thread(&launcher, "Murvale.Instance.latency", runtime, default_app_settings(), options);
    if (!desktop) {
        std::fprintf(stderr, "%s\n", desktop.message().c_str());
        return 1;
    }

    // xdotool reading commands from our pipe.
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
    // Without this the child would hold a write end of its own input and never see it end when
    // main closes the pipe.
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    const std::string display_env = "DISPLAY=" + display_name;
    std::vector<std::string> env_store;
    for (char** e = environ; *e; ++e) {
        // The inherited DISPLAY is left out, so the private one added below is the only entry of
        // that name.
        if (std::strncmp(*e, "DISPLAY=", 8) != 0) env_store.emplace_back(*e);
    }
    env_store.push_back(display_env);
    std::vector<char*> envp;
    // Pointers are taken only once env_store is complete: a later push_back could move the strings
    // and leave them dangling.
    for (auto& e : env_store) envp.push_back(e.data());
    envp.push_back(nullptr);
    char prog[] = "xdotool", dash[] = "-";
    char* xargv[] = {prog, dash, nullptr};
    pid_t xdotool = 0;
    if (::posix_spawnp(&xdotool, prog, &actions, nullptr, xargv, envp.data()) != 0) {
        std::fprintf(stderr, "xdotool could not be started\n");
        return 1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[0]);

    std::int64_t received_at = 0;
    // received_at is a plain integer shared with the press loop, which relies on the observer
    // running on this thread while events are processed.
    app::set_desktop_event_observer([&](std::uint32_t code) {
        if (code == 786) received_at = now_us();
    });

    auto press = [&](std::int64_t& latency) {
        // Zero means not yet seen; a time left from the previous press would end the wait at once.
        received_at = 0;
        static const char command[] = "key --delay 0 alt+r\n";
        const std::int64_t sent_at = now_us();
        // The terminating NUL is not sent; the newline ends the command. A short write counts as a
        // failed press.
        if (::write(pipe_fds[1], command, sizeof command - 1) != static_cast<ssize_t>(sizeof command - 1)) return false;
        QElapsedTimer timer;
        timer.start();
        while (received_at == 0 && timer.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (received_at == 0) return false;
        latency = received_at - sent_at;
        return true;
    };

    std::int64_t ignored = 0;
    for (int i = 0; i < 3; ++i) press(ignored);  // warm-up: xdotool's own start, the first grab
    bench::Samples samples;
    for (int i = 0; i < presses; ++i) {
        std::int64_t latency = 0;
        if (!press(latency)) {
            std::fprintf(stderr, "press %d was not seen\n", i + 1);
            return 1;
        }
        // Microseconds become milliseconds: 1500 is stored as 1.5.
        samples.add(static_cast<double>(latency) / 1000.0);
        bench::settle(20);
    }
    ::close(pipe_fds[1]);
    ::waitpid(xdotool, nullptr, 0);
    // By now xdotool has reached the end of its input and been waited for, so it sends no more
    // presses while the thread stops.
    app::stop_desktop_thread(**desktop);
    ::rmdir(runtime);

    std::printf("hotkey press (xdotool) -> UI thread event 786, %d presses under Xvfb\n", presses);
    bench::print_median_min_p90_max(samples);
    return 0;
}
