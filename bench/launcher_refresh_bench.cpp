// From an edit of the launcher's query to its new result rows set on the window: the launcher
// window built offscreen with its handlers, over a generated library in murvale.db.
//
//   launcher_refresh_bench [COMMANDS] [ROUNDS]     (defaults: 10000 commands, 40 rounds)
//
// Each round types a handful of queries one character at a time, as a user does, and times
// every query change; prints the median, the 90th percentile and the worst, then the two parts
// apart: the search over the shared index, and the window taking a new model of eight rows.
// Each figure is given also with the list laid out, which a frame would otherwise do later.

#include "launcher/launcher_context.h"
#include "launcher/launcher_handlers.h"
#include "launcher/launcher_window.h"
#include "murvale/runtime/service.h"
#include "services/ui_state.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

Q_IMPORT_QML_PLUGIN(MurvalePlugin)

int main(int argc, char** argv) {
    using namespace murvale;
    using Clock = std::chrono::steady_clock;
    const std::uint64_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 40;

    if (!std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    std::string tmpl = (std::filesystem::temp_directory_path() / "murvale-refresh-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 1;
    const std::filesystem::path dir(tmpl);
    {
        auto service = runtime::open_runtime_service(dir, count, 1);
        if (!service.ok()) {
            std::fprintf(stderr, "launcher_refresh_bench: %s\n", service.message().c_str());
            return 1;
        }
        app::reset_ui_state();
        auto context = std::make_shared<app::LauncherContext>(*service);
        QQmlEngine engine;
        auto window = app::new_launcher_window(engine);
        if (!window.ok()) {
            std::fprintf(stderr, "launcher_refresh_bench: %s\n", window.message().c_str());
            return 1;
        }
        app::install_launcher_handlers(**window, context);
        // Shown, as after the hotkey: a hidden window's list lays out nothing.
        QQuickWindow* quick = (*window)->quick_window();
        quick->show();
        QCoreApplication::processEvents();
        // The list lays its rows out when the window polishes for the next frame; forcing that
        // right away counts what the user waits for before the new rows can be painted.
        auto lay_out_list = [&] {
            if (auto* view = quick->findChild<QQuickItem*>(QStringLiteral("result-view"))) view->ensurePolished();
        };

        // Aliases, titles and pinyin of the generated library, typed letter by letter.
        const std::vector<std::string> words{"calc", "app01234", "note", "示例应用", "shili", "explorer", "xyz"};
        std::vector<double> ms, laid_out_ms;
        for (int round = 0; round < rounds; ++round) {
            for (const auto& word : words) {
                const QString full = QString::fromStdString(word);
                for (qsizetype n = 1; n <= full.size(); ++n) {
                    const auto start = Clock::now();
                    app::launcher_window_probe(**window, full.left(n));
                    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                    lay_out_list();
                    laid_out_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                    // Let the window draw between keystrokes, as it does between real ones.
                    QCoreApplication::processEvents();
                }
            }
        }
        // The search alone, for comparison.
        std::vector<double> search_ms;
        for (const auto& word : words) {
            const QString full = QString::fromStdString(word);
            for (qsizetype n = 1; n <= full.size(); ++n) {
                const auto start = Clock::now();
                auto hits = runtime::search_commands(*service, full.left(n).toStdString(), 8);
                search_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
        }
        std::vector<double> set_ms;
        {
            // Two different sets of eight, taken in turn, so that every row changes each time.
            auto rows_for = [&](const char* query) {
                QList<app::LauncherRow> rows;
                for (auto& h : runtime::search_commands(*service, query, 8)) {
                    app::LauncherRow r;
                    r.alias = QString::fromStdString(h.command.alias);
                    r.title = QString::fromStdString(h.command.title);
                    r.target = QString::fromStdString(h.command.target);
                    r.id = QString::number(h.command.id);
                    rows.push_back(r);
                }
                return rows;
            };
            const QList<app::LauncherRow> sets[2] = {rows_for("app"), rows_for("note")};
            for (int i = 0; i < 200; ++i) {
                const auto start = Clock::now();
                (*window)->set_results(sets[i % 2]);
                lay_out_list();
                set_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                QCoreApplication::processEvents();
            }
            std::sort(set_ms.begin(), set_ms.end());
            std::printf("window taking 8 new rows and laying them out: median %.3f ms\n", set_ms[set_ms.size() / 2]);
        }
        std::sort(search_ms.begin(), search_ms.end());
        std::printf("search alone: median %.3f ms, max %.3f ms\n", search_ms[search_ms.size() / 2], search_ms.back());
        std::sort(ms.begin(), ms.end());
        const auto at = [&](double f) { return ms[static_cast<std::size_t>(f * static_cast<double>(ms.size() - 1))]; };
        std::printf("query change to rows set, %llu commands, %zu changes: median %.3f ms, p90 %.3f ms, max %.3f ms\n",
                    static_cast<unsigned long long>(count), ms.size(), at(0.5), at(0.9), ms.back());
        std::sort(laid_out_ms.begin(), laid_out_ms.end());
        std::printf("query change to rows laid out in the list: median %.3f ms, p90 %.3f ms, max %.3f ms\n",
                    laid_out_ms[laid_out_ms.size() / 2],
                    laid_out_ms[static_cast<std::size_t>(0.9 * static_cast<double>(laid_out_ms.size() - 1))],
                    laid_out_ms.back());
        window->reset();
        runtime::shutdown_runtime_service(*service);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
