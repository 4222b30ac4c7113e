#pragma once
// What the window measurements share: the display they draw on, the application and engine their
// windows live in, running the event loop, and the clock from an action to the frame the window
// layer swaps for it. The timings and their table rows are in bench_support.h.

#include "bench_support.h"
#include "ui/ui_defaults.h"

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQmlEngine>
#include <QQuickWindow>

#include <ctime>
#include <functional>
#include <optional>

namespace murvale::bench {

enum class DisplayChoice {
    given_or_private,  // the server DISPLAY names, else an Xvfb of its own
    own,               // always an Xvfb of its own, with the software scene graph whatever is set
};

// Qt's xcb platform on an X server and, unless QT_QUICK_BACKEND names another, the software scene
// graph; the Xvfb started, kept while the program runs. The program ends when none can be started.
inline std::optional<platform::testing::PrivateDisplay> use_x_display(DisplayChoice choice = DisplayChoice::given_or_private) {
    std::optional<platform::testing::PrivateDisplay> display;
    if (choice == DisplayChoice::own || !std::getenv("DISPLAY")) {
        display = start_private_display();
        ::setenv("DISPLAY", display->name().c_str(), 1);
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    if (choice == DisplayChoice::own || !std::getenv("QT_QUICK_BACKEND")) ::setenv("QT_QUICK_BACKEND", "software", 1);
    return display;
}

// What a measurement of the program's windows runs in: its rounds (the first argument, else
// `default_rounds`), the X server, the application with the program's fonts, and one engine
// for all its windows.
struct WindowBench {
    WindowBench(int& argc, char** argv, int default_rounds, DisplayChoice choice = DisplayChoice::given_or_private)
        : rounds(count_argument(argc, argv, default_rounds)), display(use_x_display(choice)), application(argc, argv) {}
    const int rounds;
    const std::optional<platform::testing::PrivateDisplay> display;
    QApplication application;
    // The program's fonts go in once the application exists and before the engine is made.
    const bool ui_defaults = (app::install_ui_defaults(), true);
    QQmlEngine engine;
};

// No display at all unless QT_QPA_PLATFORM names one, with the software scene graph unless
// QT_QUICK_BACKEND names another.
inline void use_offscreen() {
    if (!std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!std::getenv("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
}

// Runs the event loop for `ms` milliseconds: the window finishes what an action started.
inline void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

inline double ms_since(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

// Runs the event loop in 1 ms slices until `seen`, at most `timeout_ms` on `clock`.
inline void spin_for_frame(const bool& seen, const QElapsedTimer& clock, int timeout_ms) {
    while (!seen && clock.elapsed() < timeout_ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

// Milliseconds from `change` to the loop's return from the next frame `w` swaps (10 s at most).
// The frame is watched before `change` runs: it may paint before it returns.
inline double ms_to_frame(QQuickWindow* w, const std::function<void()>& change) {
    bool swapped = false;
    auto c = QObject::connect(w, &QQuickWindow::frameSwapped, w, [&] { swapped = true; }, Qt::DirectConnection);
    QElapsedTimer clock;
    clock.start();
    change();
    w->update();
    spin_for_frame(swapped, clock, 10000);
    const double ms = ms_since(clock);
    QObject::disconnect(c);
    return ms;
}

// The same for a `change` that makes or shows the window and returns it (the frame is watched
// from then on); -1 when it returns none.
inline double ms_to_frame(const std::function<QQuickWindow*()>& change) {
    QElapsedTimer clock;
    clock.start();
    bool swapped = false;
    QQuickWindow* w = change();
    if (!w) return -1;
    auto c = QObject::connect(w, &QQuickWindow::frameSwapped, w, [&] { swapped = true; }, Qt::DirectConnection);
    w->update();
    spin_for_frame(swapped, clock, 10000);
    const double ms = ms_since(clock);
    QObject::disconnect(c);
    return ms;
}

// CPU time of the calling thread in milliseconds. The window renders on this thread (software
// backend), so from an action to its frame this is the window's work without the time a loaded
// machine keeps it waiting.
inline double thread_cpu_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The first frame the window shows after arm(), stamped when it is swapped: a frame rendered while
// the action itself still ran counts too (a key press may be painted before QTest returns).
class FrameWatch {
public:
    // `program` names the measurement in the message it ends with when no frame comes.
    FrameWatch(QQuickWindow* window, const char* program) : window_(window), program_(program) {
        connection_ = QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] {
            if (armed_ && !seen_) {
                seen_ = true;
                at_ms_ = ms_since(clock_);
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
    double ms_since_arm() const { return ms_since(clock_); }
    double cpu_ms_since_arm() const { return thread_cpu_ms() - cpu_start_; }
    // The thread's CPU time from arm() to the frame frame() waited for.
    double frame_cpu() const { return cpu_at_ms_; }
    // Milliseconds from arm() to that frame; exits the program after 5 s without one.
    double frame() {
        window_->update();
        spin_for_frame(seen_, clock_, 5000);
        if (!seen_) {
            std::fprintf(stderr, "%s: no frame within 5 s\n", program_);
            std::exit(1);
        }
        armed_ = false;
        return at_ms_;
    }

private:
    QQuickWindow* window_;
    const char* program_;
    QMetaObject::Connection connection_;
    QElapsedTimer clock_;
    bool armed_ = false, seen_ = false;
    double at_ms_ = 0;
    double cpu_start_ = 0, cpu_at_ms_ = 0;
};

// Waits for the window's next frame.
inline void next_frame(QQuickWindow* window, const char* program) {
    FrameWatch watch(window, program);
    watch.arm();
    watch.frame();
}

}  // namespace murvale::bench
