// The import review window with 50,000 rows on a real X server (a private Xvfb unless DISPLAY is
// set), timed to the frame the window layer swaps:
//   - shown to first paint: show_window() on a window holding the rows, to its first frame;
//   - one tick: the session writing the whole list again with one row's check box changed (and
//     the same through update_row), to the repainted frame;
//   - a search: the list replaced by the 100 rows a search leaves, to the repainted frame;
//   - a huge field: an export file whose one command has an 8 MiB title, read by the real review
//     session into this window; selecting that row (after the other one) to the repainted frame,
//     and how far the process grew from before the file was chosen to its peak.
// Prints the median and the slowest of N rounds (default 15) in milliseconds.
//
//   review_window_latency [N]

#include "murvale/core/channel.h"
#include "murvale/core/command_rules.h"
#include "murvale/core/export_document.h"
#include "murvale/platform/test_support.h"
#include "murvale/runtime/service.h"
#include "review/review_session.h"
#include "review/review_window.h"
#include "review/review_window_factory.h"
#include "ui/ui_defaults.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <vector>

Q_IMPORT_QML_PLUGIN(MurvalePlugin)

namespace {

using namespace murvale;
using app::ReviewRowView;
using app::ReviewView;
using app::ReviewWindow;

constexpr int kRows = 50000;

QList<ReviewRowView> make_rows() {
    QList<ReviewRowView> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        ReviewRowView r;
        r.row = i;
        r.title = QStringLiteral("导入的命令 %1").arg(i);
        r.alias = QStringLiteral("cmd-%1").arg(i);
        r.target = QStringLiteral("C:\\Tools\\tool-%1.exe").arg(i);
        r.status = i % 11 == 3 ? 1 : i % 13 == 5 ? 2 : 0;
        r.status_text = r.status == 1 ? QStringLiteral("别名重名") : r.status == 2 ? QStringLiteral("无法导入") : QStringLiteral("可导入");
        r.checked = r.status != 2;
        r.has_command = true;
        rows << r;
    }
    return rows;
}

// Milliseconds from `start` (already running) to the next swapped frame after `change`.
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

void report(const char* what, std::vector<double> v, double goal) {
    std::sort(v.begin(), v.end());
    const double median = v[v.size() / 2];
    std::printf("%-34s median %7.2f ms   slowest %7.2f ms   goal %5.1f ms   %s\n", what, median, v.back(), goal,
                median <= goal ? "ok" : "OVER");
}

// The real session reading a file with one 8 MiB title and one plain command into a new window;
// each round selects the plain row, then the huge one, timed to the frame. Growth in MiB from
// before the file was chosen to the peak.
bool huge_title_rounds(QQmlEngine& engine, int rounds, std::vector<double>& select, long& growth_mib) {
    platform::testing::TempDir dir;
    auto opened = runtime::open_runtime_service(dir.path() / "library", 0, 1);
    if (!opened.ok()) {
        std::fprintf(stderr, "%s\n", opened.message().c_str());
        return false;
    }
    const runtime::RuntimeService service = std::move(*opened);
    const auto path = dir.path() / "huge.json";
    std::ofstream(path) << export_document_value({new_command("huge", std::string(8u << 20, 't'), "/usr/bin/huge"),
                                                  new_command("plain", "Plain", "/usr/bin/plain")})
                               .dump(2);
    std::optional<ReplySender<app::PickOutcome>> pick;
    ReviewWindow* window = nullptr;
    auto env = std::make_shared<app::ReviewEnvironment>();
    env->make_window = [&]() -> Result<std::unique_ptr<ReviewView>> {
        auto made = app::create_review_window(engine);
        if (made) window = static_cast<ReviewWindow*>(made->get());
        return made;
    };
    env->manager_view = [] { return nullptr; };
    env->update_manager_busy = [] {};
    env->refresh_manager_list = [] {};
    env->refresh_launcher = [] {};
    env->launcher_status = [](const QString&) {};
    env->send_local_change = [] {};
    env->choose_file = [&](QWindow*, std::string_view, std::string_view, std::string_view) -> Result<app::PendingPick> {
        auto [tx, rx] = make_reply_slot<app::PickOutcome>();
        pick.emplace(std::move(tx));
        return rx;
    };
    app::set_review_environment(env);

    const long growth = platform::testing::peak_growth([&] {
        if (!app::open_import_review_window(std::nullopt, std::nullopt, service, true).ok() || !window) return;
        window->invoke_choose_file();
        if (!pick) return;
        pick->send(app::PickOutcome::chosen(path.string()));
        QElapsedTimer waited;
        waited.start();
        while (window->all_count() != 2 && waited.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        settle(300);
        int huge = -1, plain = -1;
        for (const auto& row : window->rows()) (row.alias == QStringLiteral("huge") ? huge : plain) = row.row;
        if (huge < 0 || plain < 0) return;
        for (int r = 0; r < rounds; ++r) {
            (void)to_next_frame(window->quick_window(), [&] { window->invoke_row_selected(plain); });
            settle(20);
            select.push_back(to_next_frame(window->quick_window(), [&] { window->invoke_row_selected(huge); }));
            settle(20);
        }
    });
    growth_mib = growth >> 20;
    app::close_review_session();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    app::set_review_environment(nullptr);
    runtime::shutdown_runtime_service(service);
    return !select.empty();
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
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
    const QList<ReviewRowView> rows = make_rows();

    std::vector<double> first_paint;
    for (int r = 0; r < rounds; ++r) {
        auto made = app::create_review_window(engine);
        if (!made) return 1;
        auto* window = static_cast<ReviewWindow*>(made->get());
        window->set_rows(rows);
        window->set_all_count(kRows);
        first_paint.push_back(to_next_frame(window->quick_window(), [&] { (void)window->show_window(); }));
        settle(50);
    }

    auto made = app::create_review_window(engine);
    if (!made) return 1;
    auto* window = static_cast<ReviewWindow*>(made->get());
    QQuickWindow* w = window->quick_window();
    window->set_rows(rows);
    (void)window->show_window();
    settle(300);
    QObject* list = nullptr;
    for (QObject* o : w->contentItem()->findChildren<QObject*>(QStringLiteral("review.list"))) list = o;
    if (list) list->setProperty("contentY", 60.0 * 25000);
    settle(200);

    QList<ReviewRowView> current = rows;
    std::vector<double> tick, tick_one;
    for (int r = 0; r < rounds; ++r) {
        current[25002].checked = !current[25002].checked;
        tick.push_back(to_next_frame(w, [&] { window->set_rows(current); }));
        settle(20);
        ReviewRowView one = current[25003];
        one.checked = !one.checked;
        current[25003] = one;
        tick_one.push_back(to_next_frame(w, [&] { window->update_row(one); }));
        settle(20);
    }

    QList<ReviewRowView> found;
    for (int i = 0; i < kRows; i += kRows / 100) found << current[i];
    std::vector<double> search;
    for (int r = 0; r < rounds; ++r) {
        search.push_back(to_next_frame(w, [&] { window->set_rows(found); }));
        settle(20);
        window->set_rows(current);
        settle(100);
    }

    std::printf("review window, %d rows, %d rounds (%s)\n", kRows, rounds, qPrintable(qEnvironmentVariable("QT_QUICK_BACKEND")));
    report("shown to first paint", first_paint, 300);
    report("tick, whole list written", tick, 16);
    report("tick, one row written", tick_one, 16);
    report("search leaving 100 rows", search, 30);

    std::vector<double> select;
    long growth_mib = 0;
    if (!huge_title_rounds(engine, rounds, select, growth_mib)) {
        std::fprintf(stderr, "the file with the 8 MiB title did not reach the window\n");
        return 1;
    }
    report("select the 8 MiB-title row", select, 100);
    std::printf("%-34s %7ld MiB for a file of 8 MiB\n", "peak growth, file read and shown", growth_mib);
    return 0;
}
