// The account window on a real X server (a private Xvfb unless DISPLAY is set), timed to the frame
// the window layer swaps:
//   - built and shown: new_account_window, the overview's values, show, to its first frame;
//   - shown again: the same window hidden and shown, to its first frame;
//   - a page switch: overview -> devices -> overview ..., each switch to its painted frame.
// Prints the median and the slowest of N rounds (default 30) in milliseconds against the goals.
//
//   account_window_latency [N]

#include "account/account_window.h"
#include "murvale/platform/test_support.h"
#include "ui/ui_defaults.h"

#include <QApplication>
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
using app::AccountWindow;

void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Milliseconds from now to the first frame swapped after `change` (which may build the window).
double to_next_frame(const std::function<QQuickWindow*()>& change) {
    QElapsedTimer clock;
    clock.start();
    bool swapped = false;
    QQuickWindow* w = change();
    if (!w) return -1;
    auto c = QObject::connect(w, &QQuickWindow::frameSwapped, w, [&] { swapped = true; }, Qt::DirectConnection);
    w->update();
    while (!swapped && clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    const double ms = clock.nsecsElapsed() / 1e6;
    QObject::disconnect(c);
    return ms;
}

void fill(AccountWindow& w) {
    w.set_account_email(QStringLiteral("lin.wei@example.com"));
    w.set_account_initial(QStringLiteral("L"));
    w.set_status_text(QStringLiteral("已同步 · 3 分钟前 · 128 条命令"));
    w.set_status_tone(2);
    w.set_page(3);
}

bool report(const char* what, std::vector<double> v, double goal) {
    std::sort(v.begin(), v.end());
    const double median = v[v.size() / 2];
    std::printf("%-30s median %7.2f ms   slowest %7.2f ms   goal %5.1f ms   %s\n", what, median, v.back(), goal,
                median <= goal ? "ok" : "OVER");
    return median <= goal;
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
    // The engine's first window pays for loading the module and the fonts once; the program
    // has paid for that with its other windows long before the account window opens.
    double cold = 0;
    {
        std::unique_ptr<AccountWindow> first;
        cold = to_next_frame([&]() -> QQuickWindow* {
            auto made = app::new_account_window(engine);
            if (!made) return nullptr;
            first = std::move(*made);
            fill(*first);
            (void)first->show_account_window();
            return first->quick_window();
        });
        if (!first) return 1;
        settle(50);
    }
    std::printf("%-30s %7.2f ms (once: module and fonts)\n", "first window of the engine", cold);

    std::vector<double> built, again, switched;
    for (int r = 0; r < rounds; ++r) {
        std::unique_ptr<AccountWindow> window;
        built.push_back(to_next_frame([&]() -> QQuickWindow* {
            auto made = app::new_account_window(engine);
            if (!made) return nullptr;
            window = std::move(*made);
            fill(*window);
            (void)window->show_account_window();
            return window->quick_window();
        }));
        settle(30);
        window->quick_window()->hide();
        settle(30);
        again.push_back(to_next_frame([&] {
            (void)window->show_account_window();
            return window->quick_window();
        }));
        settle(30);
        for (int page : {5, 3}) {
            switched.push_back(to_next_frame([&] {
                window->set_page(page);
                return window->quick_window();
            }));
            settle(20);
        }
        window.reset();
        settle(20);
    }
    bool ok = report("built and shown", built, 120);
    ok = report("shown again", again, 20) && ok;
    ok = report("page switch painted", switched, 16) && ok;
    return ok ? 0 : 2;
}
