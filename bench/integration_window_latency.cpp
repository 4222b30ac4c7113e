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
#include "ui/ui_defaults.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

Q_IMPORT_QML_PLUGIN(MurvalePlugin)

namespace {

using namespace murvale;
namespace integration = app::integration;

void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void report(const char* what, std::vector<double> v, double goal) {
    std::sort(v.begin(), v.end());
    const double median = v[v.size() / 2];
    std::printf("%-34s median %7.2f ms   slowest %7.2f ms   goal %5.1f ms   %s\n", what, median, v.back(), goal,
                median <= goal ? "ok" : "OVER");
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    std::optional<platform::testing::PrivateDisplay> display;
    if (!std::getenv("DISPLAY")) {
        display = platform::testing::PrivateDisplay::start();
        if (!display) {
            std::fprintf(stderr, "Xvfb could not be started\n");
            return 1;
        }
        setenv("DISPLAY", display->name().c_str(), 1);
    }
    platform::testing::TempDir dir;
    const std::filesystem::path data = dir.path() / "D";
    std::filesystem::create_directories(data);
    // The check reads this user's entries: here, empty temporary folders.
    setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir.path() / "share").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    if (!std::getenv("QT_QUICK_BACKEND")) setenv("QT_QUICK_BACKEND", "software", 1);
    QApplication application(argc, argv);
    app::install_ui_defaults();
    QQmlEngine engine;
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

    std::vector<double> first_frame, raise;
    for (int r = 0; r < rounds; ++r) {
        bool swapped = false;
        QMetaObject::Connection c;
        QElapsedTimer clock;
        clock.start();
        // The window exists only inside the call: the frame is watched as soon as it does.
        if (!integration::show_integration_window(opening)) return 1;
        auto* w = qobject_cast<QQuickWindow*>(integration::current_integration_window()->window_handle());
        c = QObject::connect(w, &QQuickWindow::frameSwapped, w, [&] { swapped = true; }, Qt::DirectConnection);
        while (!swapped && clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        first_frame.push_back(clock.nsecsElapsed() / 1e6);
        QObject::disconnect(c);
        settle(100);  // the check reports
        QElapsedTimer again;
        again.start();
        if (!integration::show_integration_window(opening)) return 1;
        raise.push_back(again.nsecsElapsed() / 1e6);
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
    report("show_integration_window to frame", first_frame, 150);
    report("raising an open window", raise, 10);
    return 0;
}
