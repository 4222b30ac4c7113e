// The account window on a real X server (a private Xvfb unless DISPLAY is set), timed to the frame
// the window layer swaps:
//   - built and shown: new_account_window, the overview's values, show, to its first frame;
//   - shown again: the same window hidden and shown, to its first frame;
//   - a page switch: overview -> devices -> overview ..., each switch to its painted frame.
// Prints the median and the slowest of N rounds (default 30) in milliseconds against the goals.
//
//   account_window_latency [N]

#include "account/account_window.h"
#include "window_bench_support.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <cstdlib>
#include <memory>

Q_IMPORT_QML_PLUGIN(MurvalePlugin)

namespace {

using namespace murvale;
using app::AccountWindow;
using bench::ms_to_frame;
using bench::settle;

void fill(AccountWindow& w) {
    w.set_account_email(QStringLiteral("lin.wei@example.com"));
    w.set_account_initial(QStringLiteral("L"));
    w.set_status_text(QStringLiteral("已同步 · 3 分钟前 · 128 条命令"));
    w.set_status_tone(2);
    w.set_page(3);
}

// A new window in `into`, its overview's values set and shown: what a new window's clock covers.
QQuickWindow* build_and_show(QQmlEngine& engine, std::unique_ptr<AccountWindow>& into) {
    auto made = app::new_account_window(engine);
    if (!made) return nullptr;
    into = std::move(*made);
    fill(*into);
    (void)into->show_window();
    return into->quick_window();
}

}  // namespace

int main(int argc, char** argv) {
    bench::WindowBench harness(argc, argv, 30);
    const int rounds = harness.rounds;
    QQmlEngine& engine = harness.engine;
    // The engine's first window pays for loading the module and the fonts once; the program
    // has paid for that with its other windows long before the account window opens.
    double cold = 0;
    {
        std::unique_ptr<AccountWindow> first;
        cold = ms_to_frame([&] { return build_and_show(engine, first); });
        if (!first) return 1;
        settle(50);
    }
    std::printf("%-30s %7.2f ms (once: module and fonts)\n", "first window of the engine", cold);

    bench::Samples built, again, switched;
    for (int r = 0; r < rounds; ++r) {
        std::unique_ptr<AccountWindow> window;
        built.add(ms_to_frame([&] { return build_and_show(engine, window); }));
        settle(30);
        window->quick_window()->hide();
        settle(30);
        again.add(ms_to_frame([&] {
            (void)window->show_window();
            return window->quick_window();
        }));
        settle(30);
        for (int page : {5, 3}) {
            switched.add(ms_to_frame([&] {
                window->set_page(page);
                return window->quick_window();
            }));
            settle(20);
        }
        window.reset();
        settle(20);
    }
    bool ok = bench::print_against_goal(30, "built and shown", built, 120);
    ok = bench::print_against_goal(30, "shown again", again, 20) && ok;
    ok = bench::print_against_goal(30, "page switch painted", switched, 16) && ok;
    return ok ? 0 : 2;
}
