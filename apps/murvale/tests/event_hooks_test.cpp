// The launcher's hook list: dispatch order and swallowing, input-method events of its items,
// focus tracking, hiding a minimized launcher, refitting the list, the theme event and the close
// button.

#include "murvale/platform/clock.h"
#include "shell/desktop_events.h"
#include "shell/theme.h"
#include "shell_fakes.h"
#include "services/event_hooks.h"

#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QResizeEvent>
#include <QScreen>
#include <gtest/gtest.h>

namespace murvale::app {
namespace {

using testing::FakeLauncher;
using testing::spin_for;
using testing::spin_until;

// A launcher link around a real window that the test owns. It keeps the cue of each hide and the
// last list height limit, and ignores the requests these tests do not need.
class ListLauncher final : public LauncherLink {
public:
    QWindow* toolkit_window() const override { return window; }
    bool is_shown() const override { return window && window->isVisible(); }
    void set_hide_cue(bool v) override { cue = v; }
    void set_status_text(const QString&) override {}
    void set_theme_dark(bool) override {}
    Status show_window() override { return ok_status(); }
    Status hide_window() override {
        // The cue is noted as it stands at the moment of hiding and then cleared, so it applies to
        // one hide. A hook that sets the cue too late is therefore recorded as false.
        hides.push_back(cue);
        cue = false;
        if (window) window->hide();
        return ok_status();
    }
    void request_manager() override {}
    void request_about() override {}
    void request_quit() override {}
    void request_settings() override {}
    void request_collect(const QString&) override {}
    // The preferred size of 500 by 90 matches the window geometry in the resize test below.
    double preferred_width() const override { return 500; }
    double preferred_height() const override { return 90; }
    void set_list_height_limit(double v) override { limit = v; }

    QWindow* window = nullptr;
    bool cue = false;
    std::vector<bool> hides;
    double limit = 0;
};

TEST(LauncherEventHooksTest, HooksRunInOrderUntilOneSwallows) {
    QWindow window;
    std::vector<std::string> seen;
    std::vector<WindowEventHook> hooks = {
        [&](QWindow&, QEvent& e) {
            seen.push_back("first");
            return e.type() == QEvent::KeyPress;
        },
        [&](QWindow&, QEvent&) {
            seen.push_back("second");
            return false;
        },
    };
    LauncherEventHooks installed(&window, std::move(hooks));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    // The filter is called directly, so its return value can be checked: true means that the event
    // goes no further. The second hook must not have run for the swallowed key press.
    EXPECT_TRUE(installed.eventFilter(&window, &press));
    EXPECT_EQ(seen, std::vector<std::string>{"first"});
    seen.clear();
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier);
    // The first hook lets the release through, so both hooks see it and the filter reports it as
    // not swallowed.
    EXPECT_FALSE(installed.eventFilter(&window, &release));
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
    // Another object's events are not the launcher's.
    QWindow other;
    seen.clear();
    EXPECT_FALSE(installed.eventFilter(&other, &release));
    EXPECT_TRUE(seen.empty());
}

TEST(LauncherEventHooksTest, InputMethodEventsOfItemsInTheWindowReachTheListOnce) {
    QQuickWindow window;
    // The item belongs to the window's content item, which also deletes it. Input-method events
    // are sent to such items rather than to the window, so a filter on the window alone would miss
    // them.
    auto* item = new QQuickItem(window.contentItem());
    QQuickWindow elsewhere;
    auto* foreign = new QQuickItem(elsewhere.contentItem());
    int ime_events = 0;
    std::vector<WindowEventHook> hooks = {[&](QWindow&, QEvent& e) {
        if (e.type() == QEvent::InputMethod) ++ime_events;
        return false;
    }};
    // Created on the heap so that the test can delete it halfway and check that the items' events
    // are no longer seen.
    auto* installed = new LauncherEventHooks(&window, std::move(hooks));
    QInputMethodEvent to_item(QStringLiteral("zh"), {});
    QCoreApplication::sendEvent(item, &to_item);
    EXPECT_EQ(ime_events, 1);
    // The window hands such an event on to its focused item; it is counted there, once.
    QInputMethodEvent to_window(QStringLiteral("zh"), {});
    QCoreApplication::sendEvent(&window, &to_window);
    // How often this event is seen depends on whether the window passes it on to an item. At most
    // one more count is allowed, since two would mean that it was reported twice.
    EXPECT_LE(ime_events, 2);
    // The count may be 1 or 2 by now, so the remaining checks compare with this value instead of a
    // fixed number.
    const int before = ime_events;
    QInputMethodEvent to_foreign(QStringLiteral("zh"), {});
    QCoreApplication::sendEvent(foreign, &to_foreign);
    EXPECT_EQ(ime_events, before);
    delete installed;  // also takes its application filter away
    QInputMethodEvent after(QStringLiteral("zh"), {});
    QCoreApplication::sendEvent(item, &after);
    EXPECT_EQ(ime_events, before);
}

TEST(LauncherEventHooksTest, FocusLossIsRecordedAndGainClearsIt) {
    FakeLauncher launcher;
    auto hook = track_focus_and_hide_minimized(&launcher);
    QWindow& w = *launcher.toolkit_window();
    // The time of the focus loss is shared state, so a value left by an earlier test is cleared
    // first.
    set_launcher_focus_lost_at(std::nullopt);
    const std::uint64_t before = platform::monotonic_millis();
    QFocusEvent out(QEvent::FocusOut);
    EXPECT_FALSE(hook(w, out));
    ASSERT_TRUE(launcher_focus_lost_at());
    // The recorded time comes from the same monotonic clock as before, so it can be equal but not
    // smaller.
    EXPECT_GE(*launcher_focus_lost_at(), before);
    QFocusEvent in(QEvent::FocusIn);
    EXPECT_FALSE(hook(w, in));
    // Gaining focus empties the record. In both directions the hook returns false, because it
    // watches focus without taking the events away.
    EXPECT_FALSE(launcher_focus_lost_at());
}

TEST(LauncherEventHooksTest, AMinimizedLauncherIsHiddenWithItsCueOnTheNextTurn) {
    QWindow window;
    window.resize(300, 80);
    ListLauncher launcher;
    launcher.window = &window;
    window.show();
    auto hook = track_focus_and_hide_minimized(&launcher);

    // A resize alone must not hide the launcher. The short spin gives a wrongly posted hide time
    // to show up.
    QResizeEvent resized(QSize(300, 80), QSize(300, 80));
    hook(window, resized);  // not minimized: nothing
    spin_for(20);
    EXPECT_TRUE(launcher.hides.empty());

    // The hook looks at the state of the window, not at what the event says, so the window is
    // really set to minimized before the event is made.
    window.setWindowStates(Qt::WindowMinimized);
    QEvent state(QEvent::WindowStateChange);
    EXPECT_FALSE(hook(window, state));
    EXPECT_TRUE(launcher.hides.empty());  // deferred
    ASSERT_TRUE(spin_until([&] { return !launcher.hides.empty(); }, 1000));
    // The launcher started with its cue off, so true proves that the hook set the cue before it
    // asked for the hide.
    EXPECT_EQ(launcher.hides, std::vector<bool>{true});
}

TEST(LauncherEventHooksTest, ResizeRefitsTheListAndKeepsTheWindowInTheWorkArea) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect work = screen->availableGeometry();
    QWindow window;
    // Left and top are placed so that only about 100 by 30 pixels lie inside the work area, which
    // forces the hook to move the window back.
    window.setGeometry(work.right() - 100, work.bottom() - 30, 500, 90);
    ListLauncher launcher;
    launcher.window = &window;
    window.show();
    auto hook = fit_launcher_list_to_work_area(&launcher);
    QResizeEvent resized(QSize(500, 90), QSize(400, 90));
    EXPECT_FALSE(hook(window, resized));
    ASSERT_TRUE(spin_until([&] { return launcher.limit > 0; }, 1000));
    const QSize outer = window.frameGeometry().size();
    // The limit is the work area height less the window frame and a margin of 24, but at least
    // 240. With a work area 1040 high and a frame adding 30, it is 1040 - 30 - 24 = 986.
    EXPECT_DOUBLE_EQ(launcher.limit, std::max(work.height() - (outer.height() - 90) - 24.0, 240.0));
    // QRect::right() and bottom() name the last pixel inside, hence the + 1. A work area 1920 wide
    // starting at 0 has right() 1919, so a window 500 wide ends up at x = 1420.
    EXPECT_EQ(window.framePosition(), QPoint(work.right() + 1 - outer.width(), work.bottom() + 1 - outer.height()));

    // Other events do nothing.
    launcher.limit = 0;
    QEvent other(QEvent::UpdateRequest);
    hook(window, other);
    spin_for(20);
    EXPECT_EQ(launcher.limit, 0);
}

// A system preference that the test can switch at will.
class FlippingTheme final : public SystemThemeSource {
public:
    bool prefers_dark() override { return dark; }
    bool dark = false;
};

TEST(LauncherEventHooksTest, AThemeChangeOfTheWindowSystemIsFollowedUnderSystemMode) {
    reset_theme_state();
    auto source = std::make_shared<FlippingTheme>();
    set_system_theme_source(source);
    // Mode 0 follows the system source, while modes 1 and 2 are fixed to light and dark.
    set_theme_mode(0);
    EXPECT_FALSE(current_theme_dark());
    QWindow window;
    auto hook = follow_theme_event();
    // The preference is switched before the event is handed over, because the hook asks the source
    // when it handles the event.
    source->dark = true;
    QEvent changed(QEvent::ThemeChange);
    EXPECT_FALSE(hook(window, changed));
    EXPECT_TRUE(current_theme_dark());

    set_theme_mode(1);
    source->dark = false;
    hook(window, changed);
    EXPECT_FALSE(current_theme_dark());
    // The source says light at this point, so staying dark shows that the mode decides and not the
    // system.
    set_theme_mode(2);
    hook(window, changed);
    EXPECT_TRUE(current_theme_dark());  // a fixed mode ignores the system
    // The theme state outlives the test, so the fake source and the fixed mode are taken out
    // again.
    reset_theme_state();
}

TEST(LauncherEventHooksTest, TheCloseButtonOnlyHidesTheLauncherWithoutItsCue) {
    QWindow window;
    window.resize(300, 80);
    ListLauncher launcher;
    launcher.window = &window;
    // The cue is on beforehand, so the false recorded below can only come from the close guard
    // clearing it.
    launcher.cue = true;
    install_launcher_close_guard(launcher);
    window.show();
    // close() returns false because the close event is refused. The hide follows on a later turn
    // of the event loop, which is why the window is still visible in the next line.
    EXPECT_FALSE(window.close());  // refused: the window stays
    EXPECT_TRUE(window.isVisible());
    ASSERT_TRUE(spin_until([&] { return !launcher.hides.empty(); }, 1000));
    EXPECT_EQ(launcher.hides, std::vector<bool>{false});
    EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace murvale::app
