// The built-in file browser on a private Xvfb, in process: from open_local_file_browser to the
// first frame that shows the listing of a 512-entry folder, and from a page change (128 rows
// replaced) to the frame that shows it. Medians over N runs (default 20).
//
//   picker_browser_latency [N]

#include "picker/local_browser.h"
#include "picker/picker_window.h"
#include "services/file_choice.h"
#include "../apps/murvale/tests/shell_fakes.h"
#include "window_bench_support.h"

#include <QApplication>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

// A statically linked QML plugin has to be referenced by name or the linker may drop it. The macro
// belongs at global scope, outside any namespace.
Q_IMPORT_QML_PLUGIN(MurvalePlugin)

namespace {

using namespace murvale;
using namespace murvale::app;
using bench::Clock;
using bench::ms_since;

// Spins the loop until `done`, at most 10 s.
bool spin(const std::function<bool()>& done) { return app::testing::spin_until(done, 10000); }

}  // namespace

int main(int argc, char** argv) {
    const int runs = bench::count_argument(argc, argv, 20);
    // Comes before QApplication, which picks its platform plugin and connects to the display when
    // it is constructed.
    const auto display = bench::use_x_display(bench::DisplayChoice::own);
    platform::testing::TempDir dir;
    const std::filesystem::path folder = dir / "五百十二项";
    std::filesystem::create_directory(folder);
    // Counting from 1000 gives every name four digits, 1000 to 1511, so text order and number
    // order agree.
    for (int i = 0; i < 512; ++i) std::ofstream(folder / ("条目-" + std::to_string(1000 + i) + ".txt")) << i;

    QApplication app(argc, argv);
    QQmlEngine engine;
    // Only observes the window: the factory hands ownership to the browser, and this pointer must
    // not keep a closed window alive.
    std::weak_ptr<picker::PickerWindow> current;
    // The lambda holds `engine` and `current` by reference, so it must be uninstalled before
    // main's locals go.
    picker::install_picker_window_factory([&]() -> Result<std::shared_ptr<picker::PickerView>> {
        auto made = picker::new_picker_window(engine);
        if (!made) return made.error();
        std::shared_ptr<picker::PickerWindow> w = std::move(*made);
        current = w;
        return std::shared_ptr<picker::PickerView>(w);
    });

    bench::Samples first, page;
    const std::string start = (folder / "条目-1000.txt").string();
    for (int run = 0; run < runs; ++run) {
        bool painted = false;
        QMetaObject::Connection frames;
        const Clock::time_point t0 = Clock::now();
        auto pick = picker::open_local_file_browser("选择命令目标", start, kAllFilesFilter, false);
        if (!pick.ok()) {
            std::fprintf(stderr, "open failed: %s\n", pick.message().c_str());
            return 1;
        }
        auto w = current.lock();
        QQuickWindow* qw = w->quick_window();
        // The first frame swapped after the listing's rows are in the window.
        frames = QObject::connect(qw, &QQuickWindow::frameSwapped, [&] {
            // 512 entries at 128 rows a page make 4 pages. Frames drawn before the listing has
            // arrived show another count and are passed over.
            if (w->page_count() == 4 && qw->isExposed()) painted = true;
        });
        if (!spin([&] { return painted; })) {
            std::fprintf(stderr, "no listing painted: %d pages, %s\n", w->page_count(), w->status_text().c_str());
            return 1;
        }
        first.add(ms_since(t0));

        // Walks from the first page to the last and back, 0→1→2→3→2→1→0, so each run adds six
        // samples and ends where it began. Opening on the first page is assumed.
        for (int step : {1, 1, 1, -1, -1, -1}) {
            const int want = w->page_index() + step;
            painted = false;
            // The previous handler must go first. The opening one accepts any frame with 4 pages,
            // so it would set `painted` before the new page is shown.
            QObject::disconnect(frames);
            frames = QObject::connect(qw, &QQuickWindow::frameSwapped, [&] {
                if (w->page_index() == want) painted = true;
            });
            const Clock::time_point p0 = Clock::now();
            w->invoke_change_page(step);
            // The comma operator prints the message and then yields 1 as the exit code.
            if (!spin([&] { return painted; })) return std::fprintf(stderr, "no page painted\n"), 1;
            page.add(ms_since(p0));
        }
        // The handler refers to locals of this run, so it is cut before they leave scope. After
        // the cancel, the strong pointer is dropped and the loop spins until the browser reports
        // itself closed, so the next run opens a new one.
        QObject::disconnect(frames);
        w->invoke_cancel();
        w.reset();
        if (!spin([] { return !picker::local_browser_open(); })) return std::fprintf(stderr, "browser stayed open\n"), 1;
        QCoreApplication::processEvents();
    }
    std::printf("open to first listing painted (512 entries): median %.1f ms over %d runs\n", first.median(), runs);
    std::printf("page change painted (128 rows): median %.1f ms over %zu changes\n", page.median(), page.size());
    // Drops the factory while the engine it refers to still exists.
    picker::install_picker_window_factory(nullptr);
    return 0;
}
