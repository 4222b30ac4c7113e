// The account window's history page with a full year of ten devices (3,650 daily snapshots) on a
// real X server (a private Xvfb unless DISPLAY is set): from handing the rows to the adapter, as
// the controller does when the history load ends, to the frame that shows them. Each round starts
// from the loading state, so the list is built anew as it is after every load.
// Prints the median and the slowest of N rounds (default 30) in milliseconds; the goal is 50 ms.
//
//   account_history_latency [N]

#include "account/account_window.h"
#include "window_bench_support.h"

#include <QDate>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(MurvalePlugin)

namespace {

using namespace murvale;
using bench::settle;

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

}  // namespace

int main(int argc, char** argv) {
    bench::WindowBench harness(argc, argv, 30);
    const int rounds = harness.rounds;
    QQmlEngine& engine = harness.engine;
    auto made = app::new_account_window(engine);
    if (!made) {
        std::fprintf(stderr, "%s\n", made.message().c_str());
        return 1;
    }
    app::AccountWindow& window = **made;
    QQuickWindow* w = window.quick_window();
    w->resize(760, 560);
    (void)window.show_window();
    window.set_page(6);
    settle(300);

    std::vector<app::HistoryRows> lists;
    for (int r = 0; r < rounds; ++r) lists.push_back(make_rows());
    bench::Samples shown;
    for (int r = 0; r < rounds; ++r) {
        // A load runs: the list goes, the notice shows.
        window.set_history_loading(true);
        window.set_history_loaded(false);
        settle(30);
        // The load ends: the controller clears the flag, hands over the rows, marks them loaded.
        shown.add(bench::ms_to_frame(w, [&] {
            window.set_history_loading(false);
            window.set_account_history_model(lists[static_cast<std::size_t>(r)]);
            window.set_history_loaded(true);
        }));
        settle(30);
    }
    std::printf("history page, %d devices x %d days (%d rows), %d rounds (%s)\n", kDevices, kDays, kDevices * kDays,
                rounds, qPrintable(qEnvironmentVariable("QT_QUICK_BACKEND")));
    bench::print_against_goal(34, "rows set to painted", shown, 50.0);
    std::fflush(stdout);
    return 0;
}
