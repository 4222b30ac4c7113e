// Measures one switch change of the settings window on its whole road: the controller takes the
// value, the real desktop thread writes settings.json (temporary file, fsync, rename, folder
// fsync), and the UI thread's 20 ms poll applies the answer. The clock runs from the switch's
// save request to the moment the window is idle again.
//
//   build/default/bench/settings_save_latency [changes]     (default 50)

#include "bench_support.h"
#include "murvale/platform/fake_desktop_loop.h"
#include "settings/settings_controller.h"
#include "settings_fakes.h"
#include "shell_fakes.h"
#include "shell/desktop_thread.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace murvale;

// Runs the UI side on the main thread and the writing side on the desktop thread. Each turn flips
// one switch, asks the controller to save and pumps events until the window stops saving. Exits
// with 1 if the thread does not start or a save is refused.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    const int changes = bench::count_argument(argc, argv, 50);
    // The process id in the name gives benches running at the same time separate folders.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("murvale-save-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "run");
    app::testing::QuietLauncher launcher;
    auto control = std::make_shared<platform::FakeDesktopLoop::Control>();
    app::DesktopStartOptions o;
    o.args = {"murvale"};
    // Answers every lookup with no value, so variables set in the user's shell do not reach the
    // desktop thread through these options.
    o.getenv = [](const char*) -> std::optional<std::string> { return std::nullopt; };
    o.make_loop = [control]() -> Result<std::unique_ptr<platform::DesktopLoop>> {
        return std::unique_ptr<platform::DesktopLoop>(new platform::FakeDesktopLoop(control));
    };
    o.runtime_dir = dir / "run";
    o.diagnostic = [](const std::string&) {};
    o.allow_tray = false;
    auto live = std::make_shared<AppSettings>(default_app_settings());
    auto desktop = app::start_desktop_thread(&launcher, "Murvale.Instance.bench", dir, *live, o);
    if (!desktop) {
        std::fprintf(stderr, "desktop thread: %s\n", desktop.message().c_str());
        return 1;
    }
    app::testing::FakeSettingsWindow* window = nullptr;
    app::SettingsServices s;
    s.live = live;
    // This lambda and make_window capture locals by reference. Those locals are declared before
    // the controller and so are destroyed after it; keep that order.
    s.send_settings = [&](const AppSettings& a) { return app::send_settings_to_desktop_thread(**desktop, a); };
    s.make_window = [&]() -> Result<std::unique_ptr<app::SettingsView>> {
        auto w = std::make_unique<app::testing::FakeSettingsWindow>();
        // Ownership moves out with the return, so the raw pointer is noted first. It stays null
        // until the controller calls make_window, and the loop below relies on the window being
        // open by then.
        window = w.get();
        return std::unique_ptr<app::SettingsView>(std::move(w));
    };
    s.probe = [](std::uint32_t, std::uint32_t) { return 0u; };
    app::SettingsController controller(std::move(s));
    controller.open_settings_window();

    bench::Samples ms;
    for (int i = 0; i < changes; ++i) {
        // Flipping the current value makes each save carry a real change, and it happens before
        // the clock starts.
        window->set_sound_enabled(!window->sound_enabled());
        QElapsedTimer t;
        t.start();
        // The answer is applied on this thread, so the wait has to process events; merely sleeping
        // would leave the window saving forever.
        window->invoke_save_setting(3);
        while (window->saving()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        ms.add(static_cast<double>(t.nsecsElapsed()) / 1e6);
        // A notice with a title counts as a refused save and ends the program before any figures
        // are printed.
        if (!window->notice_title().isEmpty()) {
            std::fprintf(stderr, "save refused: %s\n", window->notice_message().toStdString().c_str());
            return 1;
        }
    }
    // The thread writes into this folder, so it is stopped before the folder is removed.
    app::stop_desktop_thread(**desktop);
    std::filesystem::remove_all(dir);
    std::printf("switch change through the desktop thread, fsync included (%d changes)\n", changes);
    std::printf("  median %.2f ms  p95 %.2f ms  max %.2f ms  (limit: median <= 30 ms)\n", ms.median(), ms.at(95, 100),
                ms.slowest());
    // A median of exactly 30.0 ms passes with 0, while 30.1 gives 2, which keeps a slow result
    // distinct from the failures that return 1.
    return ms.median() <= 30.0 ? 0 : 2;
}
