// The launcher window on a real X display, as the program runs it: built once at start, a
// library of demo commands searched on every edit, the desktop thread with its hotkey (holding
// the keyboard after a press), and show and hide handlers that place, focus and clear it.
// The Xvfb tests and the show-latency measurement drive it from outside.
//
//   murvale_launcher_window_probe --data-dir DIR --report FILE [--commands N]
//       Writes "ready" to fd 3 once the hotkey is registered; then one line per event to FILE:
//       "shown X Y W H", "painted", "query\t<text>", "hidden\t<query when hidden>",
//       "focus\t<element>" when the keyboard focus moves, "create\t<query>" for create-from-query,
//       "locate\t<row>" for locate-row.
//       --no-keyboard-hold runs the desktop loop without holding the keyboard (for comparison);
//       --keyboard-hold-ms N holds it for at most N ms instead of the program's 300.
//   murvale_launcher_window_probe --screenshots DIR [--commands N]
//       Writes launcher-{empty,results,args-empty,args-lines}-{light,dark}.png of the window as the
//       X server shows it.

#include "murvale/platform/session_bus.h"
#include "launcher/launcher_window.h"
#include "services/launcher_row.h"
#include "../probe_support.h"
#include "murvale/core/cli.h"
#include "murvale/core/index_entry.h"
#include "murvale/core/match.h"
#include "murvale/core/settings.h"
#include "murvale/core/shell_helpers.h"
#include "murvale/platform/desktop_loop.h"
#include "murvale/runtime/demo.h"
#include "shell/desktop_events.h"
#include "shell/desktop_thread.h"
#include "ui/ui_defaults.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

Q_IMPORT_QML_PLUGIN(MurvalePlugin)

namespace {

using namespace murvale;
using murvale::app::LauncherRow;
using murvale::app::LauncherWindow;

std::vector<IndexedCommand> demo_library(std::uint64_t n) {
    std::vector<IndexedCommand> entries;
    entries.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        Command c = runtime::demo_command(i, 1);
        c.id = static_cast<std::int64_t>(i) + 1;
        c.revision = 1;
        // A few program commands and a disabled one, so that rows differ.
        if (i % 7 == 3) c.kind = CommandKind::program;
        entries.push_back(build_indexed_command(std::move(c), CommandUsage{i < 3 ? 10u : 0u, 0}));
    }
    return entries;
}

// The element by its accessibility id, or a key scope by its own name.
std::string focus_name(QQuickItem* item) {
    for (; item; item = item->parentItem()) {
        const QString name = item->objectName();
        if (name.startsWith(QLatin1String("launcher.")) || name.endsWith(QLatin1String("key-scope")))
            return name.toStdString();
    }
    return "(none)";
}

class Report {
public:
    explicit Report(const std::string& path) : file_(path.empty() ? nullptr : std::fopen(path.c_str(), "a")) {}
    ~Report() {
        if (file_) std::fclose(file_);
    }
    void line(const std::string& text) {
        if (!file_) return;
        std::fputs(text.c_str(), file_);
        std::fputc('\n', file_);
        std::fflush(file_);
    }

private:
    std::FILE* file_;
};

struct Probe {
    LauncherWindow& window;
    const std::vector<IndexedCommand>& library;
    Report& report;
    bool awaiting_paint = false;

    void refresh() {
        const std::string q = window.query().toStdString();
        QList<LauncherRow> rows;
        for (const RankedMatch& m : rank_matches(library, q, 8)) rows << app::command_to_row_fields(m.command);
        window.set_library_empty(library.empty());
        window.set_all_disabled(false);
        window.set_list_viewport_y(0);
        window.set_results(std::move(rows));
        window.set_selected_index(0);
    }

    void fit() {
        QQuickWindow* w = window.quick_window();
        const int h = static_cast<int>(std::ceil(window.window_target_height()));
        if (w->height() != h) w->resize(680, h);
    }

    void show() {
        QQuickWindow* w = window.quick_window();
        const bool was_visible = w->isVisible();
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        window.set_max_window_height(std::max(240, area.height() - 24));
        fit();
        w->setPosition(area.x() + (area.width() - 680) / 2, area.y() + (area.height() - w->height()) / 3);
        if (!was_visible) {
            awaiting_paint = true;
            w->show();
        }
        window.focus_input();
        app::bring_window_to_front(w);
        report.line("shown " + std::to_string(w->x()) + " " + std::to_string(w->y()) + " " + std::to_string(w->width()) +
                    " " + std::to_string(w->height()));
    }

    void hide() {
        QQuickWindow* w = window.quick_window();
        window.set_play_hide_cue(false);
        window.set_menu_open(false);
        const std::string query = window.query().toStdString();
        w->hide();
        window.set_extra_args_open(false);
        window.set_extra_args_text(QString());
        // As with clear_on_hide: the next show starts empty.
        window.set_query(QString());
        refresh();
        report.line("hidden\t" + query);
    }

    void install() {
        window.on_query_changed([this](const QString& q) {
            window.set_menu_open(false);
            window.set_info_details(QString());
            refresh();
            report.line("query\t" + q.toStdString());
        });
        window.on_show_launcher([this] { show(); });
        window.on_hide_launcher([this] { hide(); });
        window.on_resize_to_content([this] {
            if (window.quick_window()->isVisible()) fit();
        });
        window.on_drag_window([this] { window.quick_window()->startSystemMove(); });
        window.on_create_from_query([this] { report.line("create\t" + window.query().toStdString()); });
        window.on_locate_row([this](int row) { report.line("locate\t" + std::to_string(row)); });
        QObject::connect(window.quick_window(), &QQuickWindow::activeFocusItemChanged, window.quick_window(), [this] {
            report.line("focus\t" + focus_name(window.quick_window()->activeFocusItem()));
        });
        QObject::connect(window.quick_window(), &QQuickWindow::frameSwapped, window.quick_window(), [this] {
            if (!awaiting_paint) return;
            awaiting_paint = false;
            report.line("painted");
        });
    }
};

using app::probe::settle;


int fail(const char* what) {
    std::fprintf(stderr, "probe: %s\n", what);
    return 1;
}

// Grabs what the X server shows of the window.
QImage grab(QQuickWindow* w) { return app::probe::grab_from_screen(w); }

int screenshots(LauncherWindow& window, Probe& probe, const QString& dir) {
    if (!QDir().mkpath(dir)) return fail("cannot create the screenshot folder");
    QQuickWindow* w = window.quick_window();
    QImage shots[4][2];
    for (int dark = 0; dark < 2; ++dark) {
        window.set_theme_dark(dark == 1);
        // The empty launcher: a fresh show with nothing typed.
        window.set_query(QString());
        window.clear_results();
        window.set_library_empty(true);
        probe.show();
        settle(400);
        shots[0][dark] = grab(w);
        // With results: "app" typed, the third row highlighted.
        launcher_window_probe(window, QStringLiteral("app"));
        window.set_selected_index(2);
        settle(400);
        shots[1][dark] = grab(w);
        // The arguments panel of that row, empty and then with three lines.
        window.set_extra_args_open(true);
        window.focus_extra_args();
        settle(400);
        shots[2][dark] = grab(w);
        window.set_extra_args_text(QStringLiteral("--verbose\n--port 8080\n--config ~/notes.txt"));
        // The caret at the end, as after typing them: the box scrolls to the last line.
        if (QObject* box = w->findChild<QObject*>(QStringLiteral("launcher.extra-args")))
            box->setProperty("cursorPosition", box->property("length"));
        settle(400);
        shots[3][dark] = grab(w);
        probe.hide();
        settle(100);
    }
    const char* names[4] = {"empty", "results", "args-empty", "args-lines"};
    for (int s = 0; s < 4; ++s) {
        if (shots[s][0] == shots[s][1]) return fail("light and dark look the same");
        for (int dark = 0; dark < 2; ++dark) {
            const QImage& img = shots[s][dark];
            if (img.isNull() || img.width() != 680) return fail("a screenshot is missing or has the wrong size");
            const QString path = dir + QStringLiteral("/launcher-%1-%2.png").arg(QLatin1String(names[s]),
                                                                              dark ? QStringLiteral("dark") : QStringLiteral("light"));
            if (!img.save(path)) return fail("a screenshot could not be written");
            std::printf("%s\n", qPrintable(path));
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Nothing here may start a session bus of its own (see session_bus.h).
    murvale::platform::refuse_session_bus_autolaunch();
    // fd 3 is the starter's "ready" pipe only when it is open before anything else opens files.
    const bool ready_pipe = ::fcntl(3, F_GETFD) != -1;
    const cli::Args args(argv, argv + argc);
    const auto report_path = cli::find_cli_option_value(args, "--report");
    const auto shots_dir = cli::find_cli_option_value(args, "--screenshots");
    const auto data_dir = cli::find_cli_option_value(args, "--data-dir");
    const auto count_text = cli::find_cli_option_value(args, "--commands");
    const std::uint64_t count = count_text ? std::strtoull(count_text->c_str(), nullptr, 10) : 10000;

    if (!std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    app::install_ui_defaults();

    QQmlEngine engine;
    auto made = app::new_launcher_window(engine);
    if (!made) return fail(made.message().c_str());
    std::unique_ptr<LauncherWindow> window = std::move(*made);
    const std::vector<IndexedCommand> library = demo_library(count);
    Report report(report_path.value_or(std::string()));
    Probe probe{*window, library, report};
    probe.install();
    probe.refresh();

    if (shots_dir) return screenshots(*window, probe, QString::fromStdString(*shots_dir));
    if (!data_dir) return fail("--data-dir is needed");

    app::DesktopStartOptions options;
    options.args = {"murvale"};
    options.runtime_dir = std::filesystem::path(*data_dir) / "runtime";
    options.allow_tray = false;
    if (cli::has_cli_flag(args, "--no-keyboard-hold")) {
        // For comparison only: the loop without holding the keyboard after the hotkey.
        options.make_loop = [] { return platform::create_desktop_loop(); };
    } else if (auto hold = cli::find_cli_option_value(args, "--keyboard-hold-ms")) {
        // Slow test builds take longer than the program's hold to bring the window up.
        const auto ms = std::chrono::milliseconds(std::strtol(hold->c_str(), nullptr, 10));
        options.make_loop = [ms] {
            platform::DesktopLoopOptions loop_options;
            loop_options.hold_keyboard_after_hotkey = ms;
            return platform::create_desktop_loop(loop_options);
        };
    }
    std::filesystem::create_directories(*options.runtime_dir);
    std::filesystem::permissions(*options.runtime_dir, std::filesystem::perms::owner_all);
    QPointer<app::LauncherLink> link(window.get());
    auto desktop = app::start_desktop_thread(link, "Murvale.Instance.probe." + std::to_string(::getpid()), *data_dir,
                                             default_app_settings(), options);
    if (!desktop) return fail(desktop.message().c_str());
    // The waiting test reads one line from fd 3.
    if (ready_pipe) {
        static const char ready[] = "ready\n";
        [[maybe_unused]] ssize_t n = ::write(3, ready, sizeof ready - 1);
        ::close(3);
    }

    const int rc = application.exec();
    app::stop_desktop_thread(**desktop);
    return rc;
}
