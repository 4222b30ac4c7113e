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
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

Q_IMPORT_QML_PLUGIN(MurvalePlugin)

namespace {

using namespace murvale;

struct Figures {
    std::vector<double> ms;
    void add(double v) { ms.push_back(v); }
    double at(double q) {
        std::sort(ms.begin(), ms.end());
        return ms.empty() ? 0 : ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * static_cast<double>(ms.size())))];
    }
    void print(const char* what) {
        std::printf("%-52s median %7.2f  p90 %7.2f  worst %7.2f ms  (%zu)\n", what, at(0.5), at(0.9), at(1.0), ms.size());
    }
};

double since(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

// CPU time of the calling thread in milliseconds. The window renders on this thread (software
// backend), so from an action to its frame this is the window's work without the time a loaded
// machine keeps it waiting.
double thread_cpu_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The first frame the window shows after arm(): a frame rendered while the action itself still
// ran counts too (a key press may be painted before QTest returns).
class FrameWatch {
public:
    explicit FrameWatch(QQuickWindow* window) : window_(window) {
        connection_ = QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] {
            if (armed_ && !seen_) {
                seen_ = true;
                at_ms_ = since(clock_);
                cpu_at_ms_ = thread_cpu_ms() - cpu_start_;
            }
        });
    }
    // The window outlives most watches (next_frame makes one per call): a connection left behind
    // would write into a dead watch on every later frame.
    ~FrameWatch() { QObject::disconnect(connection_); }
    FrameWatch(const FrameWatch&) = delete;
    FrameWatch& operator=(const FrameWatch&) = delete;
    void arm() {
        armed_ = true;
        seen_ = false;
        clock_.start();
        cpu_start_ = thread_cpu_ms();
    }
    double ms_since_arm() const { return since(clock_); }
    double cpu_ms_since_arm() const { return thread_cpu_ms() - cpu_start_; }
    // The thread's CPU time from arm() to the frame frame() waited for.
    double frame_cpu() const { return cpu_at_ms_; }
    // Milliseconds from arm() to that frame; exits the program after 5 s without one.
    double frame() {
        window_->update();
        while (!seen_ && clock_.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (!seen_) {
            std::fprintf(stderr, "manager_window_latency: no frame within 5 s\n");
            std::exit(1);
        }
        armed_ = false;
        return at_ms_;
    }

private:
    QQuickWindow* window_;
    QMetaObject::Connection connection_;
    QElapsedTimer clock_;
    bool armed_ = false, seen_ = false;
    double at_ms_ = 0;
    double cpu_start_ = 0, cpu_at_ms_ = 0;
};

bool next_frame(QQuickWindow* window) {
    FrameWatch watch(window);
    watch.arm();
    watch.frame();
    return true;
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

void measure_open(QQmlEngine& engine, int runs) {
    Library library(10000);
    Figures first, again;
    for (int run = 0; run < runs; ++run) {
        auto slot = make_slot(*library.service, engine);
        for (int pass = 0; pass < 2; ++pass) {
            QElapsedTimer t;
            t.start();
            if (!app::open_command_manager(slot, std::nullopt).ok()) std::exit(1);
            QQuickWindow* q = window_of(slot).quick_window();
            const double opened = since(t);
            FrameWatch watch(q);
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
    first.print("open to first frame, 10,000 commands (new window)");
    again.print("open to first frame, 10,000 commands (shown again)");
}

// A keystroke's figures: the whole, then its filter pass and the list's share up to the frame.
struct KeystrokeFigures {
    Figures whole, whole_cpu, filter, share, share_cpu;
    void print(const std::string& what) {
        whole.print(("keystroke to repainted list, " + what).c_str());
        whole_cpu.print("  its UI thread CPU time");
        filter.print(("  of which the filter pass and new rows, " + what).c_str());
        share.print(("  of which the list's layout and paint, " + what).c_str());
        share_cpu.print("    its UI thread CPU time");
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
        next_frame(q);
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
    if (!app::open_command_manager(slot, std::nullopt).ok()) std::exit(1);
    app::ManagerWindow& w = window_of(slot);
    QQuickWindow* q = w.quick_window();
    q->resize(1180, 760);
    next_frame(q);
    w.focus_search();
    QCoreApplication::processEvents();
    const std::string size = std::to_string(count);

    FrameWatch watch(q);
    type_and_measure(w, q, watch, QStringLiteral("app1app2ap"), keys).print(size);

    QTest::keyClick(q, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(q, Qt::Key_Backspace);
    next_frame(q);
    Figures pages, pages_cpu;
    const double page = 48.0 * 10;
    for (int i = 1; i <= 40; ++i) {
        watch.arm();
        w.set_list_scroll(-page * i);
        pages.add(watch.frame());
        pages_cpu.add(watch.frame_cpu());
    }
    pages.print(("a page of scrolling, new rows and a frame, " + size).c_str());
    pages_cpu.print("  its UI thread CPU time");

    w.set_list_scroll(0);
    w.invoke_toggle_batch_mode();
    next_frame(q);
    Figures all, all_cpu;
    for (int i = 0; i < 10; ++i) {
        watch.arm();
        w.invoke_select_all(i % 2 == 0);
        all.add(watch.frame());
        all_cpu.add(watch.frame_cpu());
    }
    all.print(("\"全选\" / clear to the shown check boxes, " + size).c_str());
    all_cpu.print("  its UI thread CPU time");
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
    if (!app::open_command_manager(slot, std::nullopt).ok()) std::exit(1);
    app::ManagerWindow& w = window_of(slot);
    QQuickWindow* q = w.quick_window();
    q->resize(1180, 760);
    next_frame(q);
    w.focus_search();
    QCoreApplication::processEvents();
    const std::vector<QQuickItem*> before = category_rows(q);
    if (before.size() != kCategories + 2) {
        std::fprintf(stderr, "manager_window_latency: %zu category rows, not %d\n", before.size(), kCategories + 2);
        std::exit(1);
    }

    FrameWatch watch(q);
    KeystrokeFigures typing = type_and_measure(w, q, watch, QStringLiteral("app1"), keys);
    const bool kept = category_rows(q) == before;
    typing.print("2,000 categories");
    std::printf("category rows kept over %d keystrokes: %s\n", keys, kept ? "yes" : "NO, rebuilt");

    // A changed label list: one row added or dropped, the others kept.
    Figures rebuild;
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
    rebuild.print("a category more or less to its frame, 2,000");
    app::handle_manager_close_request(slot);
    if (!kept) std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!std::getenv("QT_QPA_UPDATE_IDLE_TIME")) qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    if (!std::getenv("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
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
