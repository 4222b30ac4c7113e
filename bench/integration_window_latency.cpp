// The desktop integration window with its controller on a real X server (a private Xvfb unless
// DISPLAY is set), timed to the frame the window layer swaps:
//   - a new window: show_integration_window with the slot empty (build, show, centre, start the
//     real status check on a temporary data directory) to the window's first painted frame;
//   - raising an open one: show_integration_window on the shown window, to its return.
// Prints the median and the slowest of N rounds (default 20) in milliseconds.
//
//   integration_window_latency [N]

#include "integration/integration_controller.h"
#include "integration/integration_slot.h"
#include "integration/integration_window.h"
#include "murvale/platform/test_support.h"
#include "murvale/runtime/service.h"
#include "murvale/runtime/service_store.h"
#include "murvale/store/library.h"
#include "window_bench_support.h"

#include <QElapsedTimer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

Q_IMPORT_QML_PLUGIN(MurvalePlugin)

namespace {

using namespace murvale;
namespace integration = app::integration;
using bench::settle;

}  // namespace

int main(int argc, char** argv) {
    platform::testing::TempDir dir;
    const std::filesystem::path data = dir.path() / "D";
    std::filesystem::create_directories(data);
    // The check reads this user's entries: here, empty temporary folders.
    setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir.path() / "share").c_str(), 1);
    bench::WindowBench harness(argc, argv, 20);
    const int rounds = harness.rounds;
    QQmlEngine& engine = harness.engine;
    auto connection = store::open_store(data / "murvale.db");
    if (!connection) {
        std::fprintf(stderr, "%s\n", connection.message().c_str());
        return 1;
    }
    auto service = runtime::start_runtime_service(runtime::sqlite_service_store(std::move(*connection)), data);
    if (!service) {
        std::fprintf(stderr, "%s\n", service.message().c_str());
        return 1;
    }

    integration::IntegrationWindowServices s;
    s.make_window = [&engine]() -> Result<app::IntegrationViewHandle> {
        auto made = app::new_integration_window(engine);
        if (!made) return made.error();
        return app::IntegrationViewHandle(std::move(*made));
    };
    integration::install_integration_window_services(std::move(s));
    const integration::IntegrationOpening opening{data, *service, std::make_shared<app::ReviewContextSlot>(), false};

    bench::Samples first_frame, raise;
    for (int r = 0; r < rounds; ++r) {
        // The window exists only inside the call: the frame is watched as soon as it does.
        bool shown = true;
        const double ms = bench::ms_to_frame([&]() -> QQuickWindow* {
            shown = static_cast<bool>(integration::show_integration_window(opening));
            if (!shown) return nullptr;
            return qobject_cast<QQuickWindow*>(integration::current_integration_window()->toolkit_window());
        });
        if (!shown) return 1;
        first_frame.add(ms);
        settle(100);  // the check reports
        QElapsedTimer again;
        again.start();
        if (!integration::show_integration_window(opening)) return 1;
        raise.add(bench::ms_since(again));
        settle(30);
        (void)integration::close_integration_window(false, data);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle(30);
    }
    integration::reset_integration_slot();
    integration::forget_integration_window_services();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    runtime::shutdown_runtime_service(*service);

    std::printf("integration window, %d rounds (%s)\n", rounds, qPrintable(qEnvironmentVariable("QT_QUICK_BACKEND")));
    bench::print_against_goal(34, "show_integration_window to frame", first_frame, 150);
    bench::print_against_goal(34, "raising an open window", raise, 10);
    return 0;
}
