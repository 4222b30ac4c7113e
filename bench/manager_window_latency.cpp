// The command manager window with its real controller over a generated murvale.db: opening to
// the first painted frame (first and again), a keystroke in the search field to the repainted
// list (the filter pass and the list's share apart), scrolling page by page, and "全选" over the
// whole list. A measurement program: it prints medians, p90 and worst in milliseconds.
//
//   manager_window_latency [KEYS]        (offscreen by default; QT_QPA_PLATFORM=xcb under Xvfb)
//
// Limits the window is held to: open 250 ms (10,000 commands) and 40 ms reopened; a keystroke
// 100 ms median at 50,000 with the list's share at most 4 ms; a page of scrolling 4 ms; select
// all 16 ms. With 2,000 categories a keystroke rebuilds no category row (their labels stay).
//
// A window without a display's vertical sync (offscreen, Xvfb) holds every update request back
// for QT_QPA_UPDATE_IDLE_TIME (5 ms by default) before it renders; the program sets it to 0
// unless given, so the figures are the window's own work. Give QT_QPA_UPDATE_IDLE_TIME=5 to see
// them with that wait. The list's figures come with the UI thread's CPU time too, which a loaded
// machine does not stretch.

#include "manager/manager_controller.h"
#include "manager/manager_window.h"
#include "murvale/runtime/service.h"
#include "services/ui_state.h"
#include "window_bench_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

Q_IMPORT_QML_PLUGIN(MurvalePlugin)

namespace {

using namespace murvale;
using bench::FrameWatch;
using bench::Samples;

constexpr const char* kProgram = "manager_window_latency";

// The table's row: median, 90th percentile and the slowest.
void print_row(const char* what, Samples& s) {
    std::printf("%-52s median %7.2f  p90 %7.2f  worst %7.2f ms  (%zu)\n", what, s.median(), s.at(9, 10), s.slowest(),
                s.size());
}

struct Library {
    // `categories` > 0 spreads the generated commands over that many categories (the generated
    // library has twenty): the file is changed between two openings.
    explicit Library(std::uint64_t count, int categories = 0) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "murvale-manager-window-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::exit(1);
        dir = tmpl;
        open(count, 3);
        if (categories > 0) {
            runtime::shutdown_runtime_service(*service);
            service.reset();
            spread_categories(categories);
            open(0, 1);
        }
    }
    void open(std::uint64_t count, unsigned aliases) {
        auto opened = runtime::open_runtime_service(dir, count, aliases);
        if (!opened.ok()) {
            std::fprintf(stderr, "manager_window_latency: %s\n", opened.message().c_str());
            std::exit(1);
        }
        service.emplace(std::move(*opened));
    }
    void spread_categories(int categories) {
        sqlite3* db = nullptr;
        const std::string path = (dir / "murvale.db").string();
        const std::string update =
            "UPDATE commands SET category = '类别 ' || printf('%04d', id % " + std::to_string(categories) + ")";
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK || sqlite3_exec(db, update.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "manager_window_latency: %s\n", db ? sqlite3_errmsg(db) : "sqlite3_open");
            std::exit(1);
        }
        sqlite3_close(db);
    }
    ~Library() {
        runtime::shutdown_runtime_service(*service);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir;
    std::optional<runtime::RuntimeService> service;
};

app::SharedManagerSlot make_slot(const runtime::RuntimeService& service, QQmlEngine& engine) {
    auto env = std::make_shared<app::ManagerEnvironment>(service);
    env->make_view = app::manager_window_factory(engine);
    env->show_app_icons = [] { return false; };
    return std::make_shared<app::ManagerSlot>(env);
}

app::ManagerWindow& window_of(const app::SharedManagerSlot& slot) {
    return static_cast<app::ManagerWindow&>(*slot->peek()->window);
}

// The manager opened at its working size, its first frame drawn and its search field focused.
app::ManagerWindow& open_for_typing(const app::SharedManagerSlot& slot) {
    if (!app::open_command_manager(slot, std::nullopt).ok()) std::exit(1);
    app::ManagerWindow& w = window_of(slot);
    w.quick_window()->resize(1180, 760);
    bench::next_frame(w.quick_window(), kProgram);
    w.focus_search();
    QCoreApplication::processEvents();
    return w;
}

void measure_open(QQmlEngine& engine, int runs) {
    Library library(10000);
    Samples first, again;
    for (int run = 0; run < runs; ++run) {
        auto slot = make_slot(*library.service, engine);
        for (int pass = 0; pass < 2; ++pass) {
            QElapsedTimer t;
            t.start();
            if (!app::open_command_manager(slot, std::nullopt).ok()) std::exit(1);
            QQuickWindow* q = window_of(slot).quick_window();
            const double opened = bench::ms_since(t);
            FrameWatch watch(q, kProgram);
            watch.arm();
            (pass == 0 ? first : again).add(opened + watch.frame());
            if (pass == 0) {
                // Reopening: the window is hidden and shown again by the open manager.
                (void)window_of(slot).hide_window();
                QCoreApplication::processEvents();
            }
        }
        app::handle_manager_close_request(slot);
        QCoreApplication::processEvents();
    }
    print_row("open to first frame, 10,000 commands (new window)", first);
    print_row("open to first frame, 10,000 commands (shown again)", again);
}

// A keystroke's figures: the whole, then its filter pass and the list's share up to the frame.
struct KeystrokeFigures {
    Samples whole, whole_cpu, filter, share, share_cpu;
    void print(const std::string& what) {
        print_row(("keystroke to repainted list, " + what).c_str(), whole);
        print_row("  its UI thread CPU time", whole_cpu);
        print_row(("  of which the filter pass and new rows, " + what).c_str(), filter);
        print_row(("  of which the list's layout and paint, " + what).c_str(), share);
        print_row("    its UI thread CPU time", share_cpu);
    }
};

// Types a letter of `typed`, then takes it back: every key changes the search and the list.
KeystrokeFigures type_and_measure(app::ManagerWindow& w, QQuickWindow* q, FrameWatch& watch, const QString& typed,
                                  int keys) {
    KeystrokeFigures f;
    QString text;
    for (int i = 0; i < keys; ++i) {
        const bool back = i % 2 == 1;
        watch.arm();
        if (back) {
            QTest::keyClick(q, Qt::Key_Backspace);
            text.chop(1);
        } else {
            const char c = typed.at((i / 2) % typed.size()).toLatin1();
            QTest::keyClick(q, c);
            text += QLatin1Char(c);
        }
        f.whole.add(watch.frame());
        f.whole_cpu.add(watch.frame_cpu());
        // The same change again without the key: the filter pass (new rows set) on its own, then
        // the list's share up to the frame.
        w.set_search_text(text + QStringLiteral("x"));
        w.invoke_filter_changed(w.search_text());
        bench::next_frame(q, kProgram);
        w.set_search_text(text);
        watch.arm();
        w.invoke_filter_changed(text);
        const double pass = watch.ms_since_arm();
        const double pass_cpu = watch.cpu_ms_since_arm();
        f.filter.add(pass);
        f.share.add(watch.frame() - pass);
        f.share_cpu.add(watch.frame_cpu() - pass_cpu);
    }
    return f;
}

void measure_list(QQmlEngine& engine, std::uint64_t count, int keys) {
    Library library(count);
    auto slot = make_slot(*library.service, engine);
    app::ManagerWindow& w = open_for_typing(slot);
    QQuickWindow* q = w.quick_window();
    const std::string size = std::to_string(count);

    FrameWatch watch(q, kProgram);
    type_and_measure(w, q, watch, QStringLiteral("app1app2ap"), keys).print(size);

    QTest::keyClick(q, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(q, Qt::Key_Backspace);
    bench::next_frame(q, kProgram);
    Samples pages, pages_cpu;
    const double page = 48.0 * 10;
    for (int i = 1; i <= 40; ++i) {
        watch.arm();
        w.set_list_scroll(-page * i);
        pages.add(watch.frame());
        pages_cpu.add(watch.frame_cpu());
    }
    print_row(("a page of scrolling, new rows and a frame, " + size).c_str(), pages);
    print_row("  its UI thread CPU time", pages_cpu);

    w.set_list_scroll(0);
    w.invoke_toggle_batch_mode();
    bench::next_frame(q, kProgram);
    Samples all, all_cpu;
    for (int i = 0; i < 10; ++i) {
        watch.arm();
        w.invoke_select_all(i % 2 == 0);
        all.add(watch.frame());
        all_cpu.add(watch.frame_cpu());
    }
    print_row(("\"全选\" / clear to the shown check boxes, " + size).c_str(), all);
    print_row("  its UI thread CPU time", all_cpu);
    app::handle_manager_close_request(slot);
}


// The category rows the window shows (the first two are the placeholders).
std::vector<QQuickItem*> category_rows(QQuickWindow* q) {
    std::vector<QQuickItem*> out;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
        for (QQuickItem* c : at->childItems()) {
            if (c->objectName().startsWith(QLatin1String("manager.filter.category"))) out.push_back(c);
            walk(c);
        }
    };
    walk(q->contentItem());
    return out;
}

// 10,000 commands over 2,000 categories: keystrokes leave the category labels alone, so no category
// row may be built again; a category more or less changes one row, timed to its frame too.
void measure_categories(QQmlEngine& engine, int keys) {
    constexpr int kCategories = 2000;
    Library library(10000, kCategories);
    auto slot = make_slot(*library.service, engine);
    app::ManagerWindow& w = open_for_typing(slot);
    QQuickWindow* q = w.quick_window();
    const std::vector<QQuickItem*> before = category_rows(q);
    if (before.size() != kCategories + 2) {
        std::fprintf(stderr, "manager_window_latency: %zu category rows, not %d\n", before.size(), kCategories + 2);
        std::exit(1);
    }

    FrameWatch watch(q, kProgram);
    KeystrokeFigures typing = type_and_measure(w, q, watch, QStringLiteral("app1"), keys);
    const bool kept = category_rows(q) == before;
    typing.print("2,000 categories");
    std::printf("category rows kept over %d keystrokes: %s\n", keys, kept ? "yes" : "NO, rebuilt");

    // A changed label list: one row added or dropped, the others kept.
    Samples rebuild;
    for (int i = 0; i < 5; ++i) {
        QStringList labels = w.category_options();
        if (i % 2 == 0)
            labels << QStringLiteral("分类 · 新类别");
        else
            labels.removeLast();
        watch.arm();
        w.set_category_options(labels);
        rebuild.add(watch.frame());
    }
    print_row("a category more or less to its frame, 2,000", rebuild);
    app::handle_manager_close_request(slot);
    if (!kept) std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    bench::use_offscreen();
    if (!std::getenv("QT_QPA_UPDATE_IDLE_TIME")) qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    QApplication app(argc, argv);
    app::reset_ui_state();
    const int keys = argc > 1 ? std::max(2, std::atoi(argv[1])) : 50;
    std::printf("QT_QPA_UPDATE_IDLE_TIME=%s\n", qgetenv("QT_QPA_UPDATE_IDLE_TIME").constData());
    QQmlEngine engine;
    measure_open(engine, 5);
    measure_list(engine, 10000, keys);
    measure_list(engine, 50000, keys);
    measure_categories(engine, keys);
    return 0;
}
