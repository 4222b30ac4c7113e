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
#include "window_bench_support.h"

#include <QElapsedTimer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>

Q_IMPORT_QML_PLUGIN(MurvalePlugin)

namespace {

using namespace murvale;
using app::ReviewRowView;
using app::ReviewView;
using app::ReviewWindow;
using bench::ms_to_frame;
using bench::Samples;
using bench::settle;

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

// The real session reading a file with one 8 MiB title and one plain command into a new window;
// each round selects the plain row, then the huge one, timed to the frame. Growth in MiB from
// before the file was chosen to the peak.
bool huge_title_rounds(QQmlEngine& engine, int rounds, Samples& select, long& growth_mib) {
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
            (void)ms_to_frame(window->quick_window(), [&] { window->invoke_row_selected(plain); });
            settle(20);
            select.add(ms_to_frame(window->quick_window(), [&] { window->invoke_row_selected(huge); }));
            settle(20);
        }
    });
    growth_mib = growth >> 20;
    app::close_review_session();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    app::set_review_environment(nullptr);
    runtime::shutdown_runtime_service(service);
    return select.size() > 0;
}

}  // namespace

int main(int argc, char** argv) {
    bench::WindowBench harness(argc, argv, 15);
    const int rounds = harness.rounds;
    QQmlEngine& engine = harness.engine;
    const QList<ReviewRowView> rows = make_rows();

    Samples first_paint;
    for (int r = 0; r < rounds; ++r) {
        auto made = app::create_review_window(engine);
        if (!made) return 1;
        auto* window = static_cast<ReviewWindow*>(made->get());
        window->set_rows(rows);
        window->set_all_count(kRows);
        first_paint.add(ms_to_frame(window->quick_window(), [&] { (void)window->show_window(); }));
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
    Samples tick, tick_one;
    for (int r = 0; r < rounds; ++r) {
        current[25002].checked = !current[25002].checked;
        tick.add(ms_to_frame(w, [&] { window->set_rows(current); }));
        settle(20);
        ReviewRowView one = current[25003];
        one.checked = !one.checked;
        current[25003] = one;
        tick_one.add(ms_to_frame(w, [&] { window->update_row(one); }));
        settle(20);
    }

    QList<ReviewRowView> found;
    for (int i = 0; i < kRows; i += kRows / 100) found << current[i];
    Samples search;
    for (int r = 0; r < rounds; ++r) {
        search.add(ms_to_frame(w, [&] { window->set_rows(found); }));
        settle(20);
        window->set_rows(current);
        settle(100);
    }

    std::printf("review window, %d rows, %d rounds (%s)\n", kRows, rounds, qPrintable(qEnvironmentVariable("QT_QUICK_BACKEND")));
    bench::print_against_goal(34, "shown to first paint", first_paint, 300);
    bench::print_against_goal(34, "tick, whole list written", tick, 16);
    bench::print_against_goal(34, "tick, one row written", tick_one, 16);
    bench::print_against_goal(34, "search leaving 100 rows", search, 30);

    Samples select;
    long growth_mib = 0;
    if (!huge_title_rounds(engine, rounds, select, growth_mib)) {
        std::fprintf(stderr, "the file with the 8 MiB title did not reach the window\n");
        return 1;
    }
    bench::print_against_goal(34, "select the 8 MiB-title row", select, 100);
    std::printf("%-34s %7ld MiB for a file of 8 MiB\n", "peak growth, file read and shown", growth_mib);
    return 0;
}
