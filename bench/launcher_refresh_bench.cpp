// From an edit of the launcher's query to its new result rows set on the window: the launcher
// window built offscreen with its handlers, over a generated library in murvale.db.
//
//   launcher_refresh_bench [COMMANDS] [ROUNDS]     (defaults: 10000 commands, 40 rounds)
//
// Each round types a handful of queries one character at a time, as a user does, and times
// every query change; prints the median, the 90th percentile and the worst, then the two parts
// apart: the search over the shared index, and the window taking a new model of eight rows.

#include "launcher/launcher_context.h"
#include "launcher/launcher_handlers.h"
#include "launcher/launcher_window.h"
#include "murvale/runtime/service.h"
#include "startup/ui_state.h"

#include <QGuiApplication>
#include <QQmlEngine>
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

        // Aliases, titles and pinyin of the generated library, typed letter by letter.
        const std::vector<std::string> words{"calc", "app01234", "note", "示例应用", "shili", "explorer", "xyz"};
        std::vector<double> ms;
        for (int round = 0; round < rounds; ++round) {
            for (const auto& word : words) {
                const QString full = QString::fromStdString(word);
                for (qsizetype n = 1; n <= full.size(); ++n) {
                    const auto start = Clock::now();
                    app::launcher_window_probe(**window, full.left(n));
                    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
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
            auto hits = runtime::search_commands(*service, "app", 8);
            QList<app::LauncherRow> rows;
            for (auto& h : hits) {
                app::LauncherRow r;
                r.alias = QString::fromStdString(h.command.alias);
                r.id = QString::number(h.command.id);
                rows.push_back(r);
            }
            for (int i = 0; i < 200; ++i) {
                const auto start = Clock::now();
                (*window)->set_results(rows);
                set_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                QCoreApplication::processEvents();
            }
            std::sort(set_ms.begin(), set_ms.end());
            std::printf("window taking 8 new rows alone: median %.3f ms\n", set_ms[set_ms.size() / 2]);
        }
        std::sort(search_ms.begin(), search_ms.end());
        std::printf("search alone: median %.3f ms, max %.3f ms\n", search_ms[search_ms.size() / 2], search_ms.back());
        std::sort(ms.begin(), ms.end());
        const auto at = [&](double f) { return ms[static_cast<std::size_t>(f * static_cast<double>(ms.size() - 1))]; };
        std::printf("query change to rows set, %llu commands, %zu changes: median %.3f ms, p90 %.3f ms, max %.3f ms\n",
                    static_cast<unsigned long long>(count), ms.size(), at(0.5), at(0.9), ms.back());
        window->reset();
        runtime::shutdown_runtime_service(*service);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
