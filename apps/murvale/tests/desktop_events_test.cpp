/*
 * Feeds desktop event codes to a fake launcher and checks which requests come out, then does the
 * same starting from the tray menu. Codes are either handled directly or posted to the UI loop,
 * where an observer sees them and the launcher is reached only when the loop turns. The menu is
 * checked first as a plain list of items and then as a real Qt menu whose actions are triggered.
 * Focus time, status text, account flag, handler and observer are process-wide, so a test that
 * sets them leaves them cleared for the next one.
 */
#include "murvale/platform/clock.h"
#include "shell/desktop_events.h"
#include "shell/theme.h"
#include "shell/tray.h"
#include "shell_fakes.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

namespace murvale::app {
namespace {

using testing::FakeLauncher;
using testing::spin_until;

TEST(DesktopEvents, HotkeyTogglesTheLauncher) {
    struct Case {
        bool shown, in_front;
        std::string expected;
    };
    // Hiding needs both shown and in_front. The odd last case, in front but not shown, still shows
    // the launcher instead of hiding something invisible.
    for (const Case& c : {Case{false, false, "show"}, Case{true, false, "show"}, Case{true, true, "hide+cue"},
                          Case{false, true, "show"}}) {
        FakeLauncher launcher;
        launcher.shown = c.shown;
        launcher.in_front = c.in_front;
        handle_desktop_event(&launcher, desktop_event::hotkey_pressed);
        EXPECT_EQ(launcher.requests, std::vector<std::string>{c.expected}) << c.shown << c.in_front;
    }
}

TEST(DesktopEvents, TrayClickHidesWhatWasJustInFront) {
    // Loss times are compared with the same monotonic clock, so the cases are built backwards from
    // this reading.
    const std::uint64_t now = platform::monotonic_millis();
    struct Case {
        const char* name;
        bool shown, in_front, minimized;
        // Empty means that no loss of focus has been noted.
        std::optional<std::uint64_t> lost_at;
        std::string expected;
    };
    // Clicking the tray can take the focus from the launcher before the click event arrives, so
    // in_front alone would show a window the user meant to hide. A loss 100 ms ago still counts as
    // in front, one 5000 ms ago does not. A minimized window is shown even when the other flags
    // say it is in front.
    const Case cases[] = {
        {"hidden", false, false, false, std::nullopt, "show"},
        {"minimized", true, true, true, std::nullopt, "show"},
        {"in front", true, true, false, std::nullopt, "hide+cue"},
        {"lost the focus to the click", true, false, false, now - 100, "hide+cue"},
        {"lost the focus long ago", true, false, false, now - 5000, "show"},
        {"behind, never focused", true, false, false, std::nullopt, "show"},
    };
    for (const auto& c : cases) {
        FakeLauncher launcher;
        launcher.shown = c.shown;
        launcher.in_front = c.in_front;
        if (c.minimized) launcher.toolkit_window()->setWindowStates(Qt::WindowMinimized);
        // Set in each case, also to empty, so that the time of an earlier case does not decide a
        // later one.
        set_launcher_focus_lost_at(c.lost_at);
        handle_desktop_event(&launcher, desktop_event::tray_click);
        EXPECT_EQ(launcher.requests, std::vector<std::string>{c.expected}) << c.name;
    }
    set_launcher_focus_lost_at(std::nullopt);
}

TEST(DesktopEvents, OtherCodesMapOneToOneAndUnknownOnesDoNothing) {
    FakeLauncher launcher;
    int accounts = 0;
    set_open_account_handler([&] { ++accounts; });
    // Ten codes give six launcher requests and one call of the account handler, which 0x800B
    // makes. 0x8008, 0x8001 and 7 leave no trace.
    for (std::uint32_t code : {0x8002u, 0x8003u, 0x8004u, 0x8005u, 0x8006u, 0x8007u, 0x8008u, 0x800Bu, 0x8001u, 7u}) {
        handle_desktop_event(&launcher, code);
    }
    // The handler refers to a local counter, so it is removed before the test returns.
    set_open_account_handler(nullptr);
    EXPECT_EQ(launcher.requests,
              (std::vector<std::string>{"show", "manager", "about", "hide", "quit", "settings"}));
    EXPECT_EQ(accounts, 1);
    handle_desktop_event(nullptr, desktop_event::quit);  // the launcher is gone: nothing happens
}

TEST(DesktopEvents, PostedEventsWaitForTheLoopAndHoldNoLauncher) {
    auto launcher = std::make_unique<FakeLauncher>();
    // A QPointer turns null when its object is destroyed, so a posted event neither keeps the
    // launcher alive nor reaches a dead one.
    QPointer<LauncherLink> weak(launcher.get());
    ASSERT_TRUE(post_to_ui_event_loop(weak, desktop_event::show_launcher));
    EXPECT_TRUE(launcher->requests.empty());  // nothing runs before the loop turns
    EXPECT_TRUE(spin_until([&] { return !launcher->requests.empty(); }));
    std::vector<std::uint32_t> seen;
    set_desktop_event_observer([&](std::uint32_t code) { seen.push_back(code); });
    ASSERT_TRUE(post_to_ui_event_loop(weak, desktop_event::quit));
    // Destroyed while the quit event is still waiting. The observer must see the code all the
    // same, which shows that the event ran and found no launcher.
    launcher.reset();
    EXPECT_TRUE(spin_until([&] { return !seen.empty(); }));
    set_desktop_event_observer(nullptr);
}

TEST(TrayMenu, ItemsFollowTheStatusTextAndTheAccountFlag) {
    // Reduces items to their ids, so one comparison checks presence, absence and order together.
    auto ids = [](const std::vector<TrayMenuItem>& items) {
        std::vector<std::uint32_t> out;
        for (const auto& i : items) out.push_back(i.id);
        return out;
    };
    // With the account flag set, both the status line and the account entry 0x800B are left out,
    // although a status text is given.
    const auto hidden = tray_menu_items(std::string("已同步"), true);
    EXPECT_EQ(ids(hidden), (std::vector<std::uint32_t>{0x8002, 0x8003, 0x8007, 0x8004, 0x8006}));
    std::vector<QString> texts;
    for (const auto& i : hidden) texts.push_back(i.text);
    EXPECT_EQ(texts, (std::vector<QString>{"打开 Murvale", "管理命令", "设置", "关于", "退出 Murvale"}));

    const auto with_status = tray_menu_items(std::string("已同步 · 2 分钟前"), false);
    // The status line comes first with id 0, which is no event code, because it only informs and
    // cannot be chosen.
    EXPECT_EQ(ids(with_status), (std::vector<std::uint32_t>{0, 0x8002, 0x8003, 0x8007, 0x800B, 0x8004, 0x8006}));
    EXPECT_FALSE(with_status[0].enabled);
    EXPECT_TRUE(with_status[0].separator_after);
    EXPECT_EQ(with_status[0].text, QString("已同步 · 2 分钟前"));
    EXPECT_EQ(with_status[4].text, QString("账户与同步"));

    const auto without_status = tray_menu_items(std::nullopt, false);
    EXPECT_EQ(ids(without_status), (std::vector<std::uint32_t>{0x8002, 0x8003, 0x8007, 0x800B, 0x8004, 0x8006}));
    // The separator belongs to the status line, so without a status no item asks for one.
    for (const auto& i : without_status) EXPECT_FALSE(i.separator_after);
}

// A long status (a cloud error) is one line of ordinary width; a short one is shown as it is.
TEST(TrayMenu, TheStatusLineIsOneCutLine) {
    FakeLauncher launcher;
    set_account_entry_hidden(false);
    struct Case {
        std::string status;
        bool cut;
    };
    // The first text has a line break, an ampersand and three million letters, so it would make
    // the menu unusable if passed on whole. The second is long but has no line break, which shows
    // that length alone causes the cut.
    for (const Case& c : {Case{"同步出错：云端\n说 A&B " + std::string(3'000'000, 'x'), true},
                          Case{"同步出错：" + std::string(100, 'x'), true}, Case{"已同步 · 刚刚", false}}) {
        set_tray_status_text(c.status);
        TrayIcon tray(&launcher);
        tray.rebuild_menu();
        const QString line = tray.menu()->actions().at(0)->text();
        EXPECT_FALSE(line.contains(QLatin1Char('\n'))) << c.status.size();
        EXPECT_EQ(line.endsWith(QStringLiteral("…")), c.cut) << line.toStdString();
        if (!c.cut) {
            EXPECT_EQ(line, QString::fromStdString(c.status));
        }
        EXPECT_LE(tray.menu()->sizeHint().width(), 640) << c.status.size();
        // Qt takes a single ampersand in an action's text as a shortcut mark, so it must be
        // doubled to be displayed. It stands near the start and therefore survives the cut.
        if (c.status.find('&') != std::string::npos) {
            EXPECT_TRUE(line.contains(QStringLiteral("A&&B")));
        }
    }
    set_tray_status_text(std::nullopt);
}

TEST(TrayMenu, ChoicesBecomeDesktopEventsOnTheUiThread) {
    FakeLauncher launcher;
    set_tray_status_text(std::string("同步中"));
    set_account_entry_hidden(false);
    TrayIcon tray(&launcher);
    tray.rebuild_menu();
    QList<QAction*> actions;
    // Qt lists separators as actions too; they are dropped here so that positions match the menu
    // items.
    for (QAction* a : tray.menu()->actions()) {
        if (!a->isSeparator()) actions.push_back(a);
    }
    // One status line plus six choices.
    ASSERT_EQ(actions.size(), 7);
    EXPECT_FALSE(actions[0]->isEnabled());
    EXPECT_EQ(tray.menu()->actions()[1]->isSeparator(), true);

    std::vector<std::uint32_t> seen;
    set_desktop_event_observer([&](std::uint32_t code) { seen.push_back(code); });
    // Starts at 1 because action 0 is the disabled status line.
    for (int i = 1; i < actions.size(); ++i) actions[i]->trigger();
    EXPECT_TRUE(spin_until([&] { return seen.size() == 6; }));
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{0x8002, 0x8003, 0x8007, 0x800B, 0x8004, 0x8006}));
    // "关于" reaches the launcher's about request, whose handler opens the About window.
    EXPECT_EQ(launcher.requests, (std::vector<std::string>{"show", "manager", "settings", "about", "quit"}));

    seen.clear();
    // The signals are emitted by hand, so the test does not need a desktop that shows tray icons.
    emit tray.icon()->activated(QSystemTrayIcon::Trigger);
    emit tray.icon()->activated(QSystemTrayIcon::Context);  // the menu itself, no event
    EXPECT_TRUE(spin_until([&] { return !seen.empty(); }));
    // Keeps the loop turning a little longer, so a second event from the context click would still
    // be caught.
    testing::spin_for(20);
    EXPECT_EQ(seen, std::vector<std::uint32_t>{0x800A});

    set_account_entry_hidden(true);
    tray.rebuild_menu();
    // This count includes separators, so 5 means that the status line, its separator and the
    // account entry are all gone.
    EXPECT_EQ(tray.menu()->actions().size(), 5);
    set_desktop_event_observer(nullptr);
    set_tray_status_text(std::nullopt);
    set_account_entry_hidden(false);
}

}  // namespace
}  // namespace murvale::app
