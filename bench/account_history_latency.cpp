// The account window's history page with a full year of ten devices (3,650 daily snapshots) on a
// real X server (a private Xvfb unless DISPLAY is set): from handing the rows to the adapter, as
// the controller does when the history load ends, to the frame that shows them. Each round starts
// from the loading state, so the list is built anew as it is after every load.
// Prints the median and the slowest of N rounds (default 30) in milliseconds; the goal is 50 ms.
//
//   account_history_latency [N]

#include "account/account_window.h"
#include "murvale/platform/test_support.h"
#include "ui/ui_defaults.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

Q_IMPORT_QML_PLUGIN(MurvalePlugin)

namespace {

using namespace murvale;

constexpr int kDevices = 10;
constexpr int kDays = 365;

app::HistoryRows make_rows() {
    auto rows = std::make_shared<std::vector<app::HistoryRow>>();
    rows->reserve(kDevices * kDays);
    const QDate newest(2026, 12, 27);
    for (int d = 0; d < kDevices; ++d)
        for (int day = 0; day < kDays; ++day)
            rows->push_back({QStringLiteral("设备 %1 号").arg(d + 1), newest.addDays(-day).toString(Qt::ISODate),
                             1000 + d * 10 + day % 7});
    return rows;
}

// Milliseconds from `change` to the next swapped frame.
double to_next_frame(QQuickWindow* w, const std::function<void()>& change) {
    bool swapped = false;
    auto c = QObject::connect(w, &QQuickWindow::frameSwapped, w, [&] { swapped = true; }, Qt::DirectConnection);
    QElapsedTimer clock;
    clock.start();
    change();
    w->update();
    while (!swapped && clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    const double ms = clock.nsecsElapsed() / 1e6;
    QObject::disconnect(c);
    return ms;
}

void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    std::optional<platform::testing::PrivateDisplay> display;
    if (!std::getenv("DISPLAY")) {
        display = platform::testing::PrivateDisplay::start();
        if (!display) {
            std::fprintf(stderr, "Xvfb could not be started\n");
            return 1;
        }
        setenv("DISPLAY", display->name().c_str(), 1);
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    if (!std::getenv("QT_QUICK_BACKEND")) setenv("QT_QUICK_BACKEND", "software", 1);
    QApplication application(argc, argv);
    app::install_ui_defaults();
    QQmlEngine engine;
    auto made = app::new_account_window(engine);
    if (!made) {
        std::fprintf(stderr, "%s\n", made.message().c_str());
        return 1;
    }
    app::AccountWindow& window = **made;
    QQuickWindow* w = window.quick_window();
    w->resize(760, 560);
    (void)window.show_account_window();
    window.set_page(6);
    settle(300);

    std::vector<app::HistoryRows> lists;
    for (int r = 0; r < rounds; ++r) lists.push_back(make_rows());
    std::vector<double> shown;
    for (int r = 0; r < rounds; ++r) {
        // A load runs: the list goes, the notice shows.
        window.set_history_loading(true);
        window.set_history_loaded(false);
        settle(30);
        // The load ends: the controller clears the flag, hands over the rows, marks them loaded.
        shown.push_back(to_next_frame(w, [&] {
            window.set_history_loading(false);
            window.set_account_history_model(lists[static_cast<std::size_t>(r)]);
            window.set_history_loaded(true);
        }));
        settle(30);
    }
    std::sort(shown.begin(), shown.end());
    std::printf("history page, %d devices x %d days (%d rows), %d rounds (%s)\n", kDevices, kDays, kDevices * kDays,
                rounds, qPrintable(qEnvironmentVariable("QT_QUICK_BACKEND")));
    const double median = shown[shown.size() / 2];
    std::printf("%-34s median %7.2f ms   slowest %7.2f ms   goal %5.1f ms   %s\n", "rows set to painted", median,
                shown.back(), 50.0, median <= 50.0 ? "ok" : "OVER");
    std::fflush(stdout);
    return 0;
}
