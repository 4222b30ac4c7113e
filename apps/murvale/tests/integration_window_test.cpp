// The desktop integration window offscreen, through its adapter: the six buttons by click, Space,
// Return and the accessible press with the window busy and idle; the switches by busy and
// manageable; the entry states' badge, status colour and switch; the welcome texts switching live;
// Tab order and the focus rings; sizes, paddings and the footer at the right end; the accessibility
// table during the check and idle; setters that emit only on a real change.
#include "integration/integration_window.h"
#include "launcher_window_support.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QGuiApplication>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace murvale::app {
namespace {

using testing::spin_until;

// These object names are also the keys of `calls`, so calls[id] is the counter of the button that
// find(id) returns.
const char* const kButtons[] = {"integration.discover", "integration.discover-folder", "integration.import",
                                "integration.system-commands", "integration.done", "integration.apply"};
// The position is the entry number used by set_entry, entry_enabled and the card arrays below: 0
// startup, 1 start menu, 2 send-to.
const char* const kSwitches[] = {"integration.startup", "integration.start-menu", "integration.sendto"};

const QString kRepair = QStringLiteral("需要修复（当前快捷方式仍属于 Murvale，但指向旧位置或旧参数）");
const QString kForeign = QStringLiteral("存在同名非 Murvale 管理项；为避免误删，未接管");

// Each test gets its own window from SetUp, with a counting callback on each of the six buttons.
// The base class holds the handle and the engine; this class adds short ways to find, press and
// set things. A test that calls show() first has an active window, which key presses and focus
// need.
class IntegrationWindowTest : public testing::OffscreenWindowTest<IntegrationWindow, std::shared_ptr<IntegrationWindow>> {
protected:
    void SetUp() override {
        // A fatal failure inside a helper returns from that helper alone. The wrapper ends SetUp
        // as well, so the lines below do not use a window that was not made.
        ASSERT_NO_FATAL_FAILURE(make_view(new_integration_window));
        // Makes one callback per button. The captured pointer is a string literal and so outlives
        // the callback. The map entry appears at the first call, so an empty `calls` means that
        // nothing fired.
        auto count = [this](const char* name) { return [this, name] { ++calls[name]; }; };
        window->on_integration_discover(count("integration.discover"));
        window->on_integration_discover_folder(count("integration.discover-folder"));
        window->on_integration_import(count("integration.import"));
        window->on_integration_system_commands(count("integration.system-commands"));
        window->on_integration_done(count("integration.done"));
        window->on_integration_apply(count("integration.apply"));
    }
    // The scheme back to light, and the window gone (it goes on a later turn) before the engine.
    void TearDown() override {
        window->set_theme_dark(false);
        window.reset();
        // Processing ordinary events does not reliably run deferred deletes outside an event loop.
        // Asking for this event type by name deletes the window now, before the base class takes
        // its own parts down.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        OffscreenWindowTest::TearDown();
    }

    // Returns void because the ASSERT macros need it. They leave this function alone, so a caller
    // goes on even after a failure here.
    void show() {
        QQuickWindow* w = window->quick_window();
        ASSERT_TRUE(window->show_window().ok());
        ASSERT_NO_FATAL_FAILURE(testing::activate_shown(w));
    }
    // Handling the first batch of events can post new ones, such as a follow-up layout. The second
    // call gives those a turn before a test reads the result.
    static void turn() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // Searches the whole window content when `under` is null.
    std::vector<QQuickItem*> all(const char* object_name, QQuickItem* under = nullptr) const {
        return testing::find_all_named(under ? under : window->quick_window()->contentItem(), QString::fromLatin1(object_name));
    }
    // Names such as "label" or "badge" occur once per button or card, so pass the parent to get
    // the right one. A parent that was not found is null, and the search then covers the whole
    // window.
    QQuickItem* find(const char* object_name, QQuickItem* under = nullptr) const {
        return testing::find_named(under ? under : window->quick_window()->contentItem(), QString::fromLatin1(object_name));
    }
    // The item inside a button that takes the keyboard focus. Key tests must focus this one, not
    // the frame that carries the id.
    QQuickItem* focus_area(const char* id) const { return find("focusArea", find(id)); }
    // The IntegrationActionButton around the frame that carries `id`.
    QQuickItem* button(const char* id) const { return find(id)->parentItem(); }
    // Counts ring items in the tree, not visible ones: a ring is created with the focus and
    // removed with it, so 0 means that none exists.
    int rings() const { return static_cast<int>(all("focusRing").size()); }

    void click(QQuickItem* item) const { testing::click_item(window->quick_window(), item); }
    void key(Qt::Key k, Qt::KeyboardModifiers m = {}) { QTest::keyClick(window->quick_window(), k, m); }
    // Qt owns and caches the returned interface, so callers do not delete it. It can be null, and
    // press_accessibly checks that before use.
    QAccessibleInterface* accessible(const char* id) const { return QAccessible::queryAccessibleInterface(find(id)); }
    // Acts as a screen reader would, through the action interface and without mouse, key or focus.
    // The switches are also tried with the toggle action.
    void press_accessibly(const char* id, const QString& action = QAccessibleActionInterface::pressAction()) const {
        QAccessibleInterface* a = accessible(id);
        ASSERT_TRUE(a && a->actionInterface()) << id;
        a->actionInterface()->doAction(action);
    }
    // Scrolls `item` into the visible cards, as the user would.
    void reveal(QQuickItem* item) {
        // The QML function takes an untyped argument, so the item is wrapped in a QVariant and the
        // call goes by name.
        QMetaObject::invokeMethod(window->root(), "revealInScroll", Q_ARG(QVariant, QVariant::fromValue(item)));
        turn();
    }

    // Writes the three values of one entry as separate setter calls and leaves the events to the
    // caller, who must call turn() before looking at items. Entry 2 is handled by the last branch,
    // so any other number would write send-to as well.
    void set_entry(int entry, const QString& status, bool manageable, bool enabled) {
        // Going through the IntegrationView interface tests the setters that a caller without the
        // concrete window type would use.
        IntegrationView& v = *window;
        if (entry == 0) {
            v.set_startup_status(status), v.set_startup_manageable(manageable), v.set_startup_enabled(enabled);
        } else if (entry == 1) {
            v.set_start_menu_status(status), v.set_start_menu_manageable(manageable), v.set_start_menu_enabled(enabled);
        } else {
            v.set_sendto_status(status), v.set_sendto_manageable(manageable), v.set_sendto_enabled(enabled);
        }
    }
    // Reads the window's property rather than the switch item, so a test can compare the two.
    bool entry_enabled(int entry) const {
        return entry == 0 ? window->startup_enabled() : entry == 1 ? window->start_menu_enabled() : window->sendto_enabled();
    }

    // Another name for the base class's handle, not a second owner. Resetting or assigning
    // `window` changes view_ itself, so a window put here later is the one TearDown drops.
    std::shared_ptr<IntegrationWindow>& window = view_;
    // Calls per button id since the last clear(). Reading with calls[id] inserts a zero, so a
    // check for empty() must come before any such read.
    std::map<std::string, int> calls;
};

TEST_F(IntegrationWindowTest, AFreshWindowHasEveryPropertyAtItsDefault) {
    IntegrationView& v = *window;
    EXPECT_FALSE(v.busy());
    EXPECT_FALSE(v.welcome_mode());
    EXPECT_EQ(v.status_message(), QString());
    // The joined test is false only if all three are off.
    EXPECT_FALSE(v.startup_enabled() || v.start_menu_enabled() || v.sendto_enabled());
    // Manageable starts as true, so an entry is not treated as foreign before a status has been
    // written.
    EXPECT_TRUE(v.startup_manageable() && v.start_menu_manageable() && v.sendto_manageable());
    EXPECT_EQ(v.startup_status(), QString());
    EXPECT_EQ(v.start_menu_status(), QString());
    EXPECT_EQ(v.sendto_status(), QString());
    EXPECT_EQ(v.repaint_counter(), 0);
    // Making the window does not show it; show_window() is a separate step.
    EXPECT_FALSE(window->quick_window()->isVisible());
    EXPECT_EQ(window->quick_window()->title(), QStringLiteral("Murvale · Windows 集成与应用发现"));
    EXPECT_EQ(window->heading_text(), QStringLiteral("Windows 集成与应用发现"));
    EXPECT_EQ(window->done_text(), QStringLiteral("关闭"));
    EXPECT_EQ(window->apply_text(), QStringLiteral("应用"));
}

// A setter writes only a real change, so the window's change signal fires once per change.
TEST_F(IntegrationWindowTest, SettersEmitOnlyOnARealChange) {
    // The signals are looked up by name on the root object, hence the SIGNAL strings instead of
    // member pointers.
    QObject* root = window->root();
    struct Case {
        const char* signal;
        // Writes the same value twice. The value must differ from the default, or the first write
        // would change nothing. That is why the manageable cases write false while the enabled
        // ones write true.
        std::function<void()> write_twice;
    };
    IntegrationView& v = *window;
    const Case cases[] = {
        {SIGNAL(busyChanged()), [&] { v.set_busy(true), v.set_busy(true); }},
        {SIGNAL(welcomeModeChanged()), [&] { v.set_welcome_mode(true), v.set_welcome_mode(true); }},
        {SIGNAL(statusMessageChanged()), [&] { v.set_status_message("x"), v.set_status_message("x"); }},
        {SIGNAL(startupEnabledChanged()), [&] { v.set_startup_enabled(true), v.set_startup_enabled(true); }},
        {SIGNAL(startMenuEnabledChanged()), [&] { v.set_start_menu_enabled(true), v.set_start_menu_enabled(true); }},
        {SIGNAL(sendtoEnabledChanged()), [&] { v.set_sendto_enabled(true), v.set_sendto_enabled(true); }},
        {SIGNAL(startupManageableChanged()), [&] { v.set_startup_manageable(false), v.set_startup_manageable(false); }},
        {SIGNAL(startMenuManageableChanged()), [&] { v.set_start_menu_manageable(false), v.set_start_menu_manageable(false); }},
        {SIGNAL(sendtoManageableChanged()), [&] { v.set_sendto_manageable(false), v.set_sendto_manageable(false); }},
        {SIGNAL(startupStatusChanged()), [&] { v.set_startup_status("a"), v.set_startup_status("a"); }},
        {SIGNAL(startMenuStatusChanged()), [&] { v.set_start_menu_status("a"), v.set_start_menu_status("a"); }},
        {SIGNAL(sendtoStatusChanged()), [&] { v.set_sendto_status("a"), v.set_sendto_status("a"); }},
        {SIGNAL(repaintTickChanged()), [&] { v.set_repaint_counter(3), v.set_repaint_counter(3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        // A new spy for each case starts its count at 0, so signals from earlier cases do not add
        // up.
        QSignalSpy spy(root, c.signal);
        // An unknown signal name makes the spy invalid. Stopping here tells a renamed property
        // apart from a setter that did not emit.
        ASSERT_TRUE(spy.isValid());
        c.write_twice();
        // The first write emits and the second finds the value already there: 1 in total. A count
        // of 2 would mean that the setter does not compare, 0 that it does not write.
        EXPECT_EQ(spy.count(), 1);
    }
    // Writing the default back is a change too; writing it again is not.
    QSignalSpy spy(root, SIGNAL(busyChanged()));
    // busy is still true from the first case, so the first write here is a real change and the
    // second is not.
    v.set_busy(false), v.set_busy(false);
    EXPECT_EQ(spy.count(), 1);
}

// Six buttons x four ways in x busy: each way in raises its callback exactly once while idle and
// nothing while busy.
TEST_F(IntegrationWindowTest, EachButtonRaisesItsCallbackOnceOnlyWhileIdle) {
    show();
    window->quick_window()->resize(680, 900);
    turn();
    struct Way {
        const char* name;
        std::function<void(const char*)> use;
    };
    // Each way is one complete user action. The two keyboard ways focus the button's inner area
    // first, since a key goes to whatever holds the focus.
    const Way ways[] = {
        {"click", [this](const char* id) { click(find(id)); }},
        {"space",
         [this](const char* id) {
             // While busy the focus area is disabled and cannot take the focus, so the key should
             // press nothing. The busy pass checks exactly that.
             focus_area(id)->forceActiveFocus(Qt::TabFocusReason);
             key(Qt::Key_Space);
         }},
        {"return",
         [this](const char* id) {
             focus_area(id)->forceActiveFocus(Qt::TabFocusReason);
             key(Qt::Key_Return);
         }},
        {"accessible press", [this](const char* id) { press_accessibly(id); }},
    };
    for (bool busy : {false, true}) {
        window->set_busy(busy);
        turn();
        for (const char* id : kButtons) {
            // A click lands at the item's place in the window, so a button in the scrolling cards
            // has to be in view first.
            reveal(find(id));
            for (const Way& way : ways) {
                SCOPED_TRACE(std::string(id) + " by " + way.name + (busy ? " busy" : " idle"));
                // Starts each way from zero, so a callback that fires late or twice is charged to
                // the way that caused it.
                calls.clear();
                way.use(id);
                turn();
                // The sum over all ids catches a press that also reaches another button. If a
                // click on import raised discover too, calls[id] would still be 1 but the total
                // would be 2.
                int total = 0;
                for (const auto& [name, n] : calls) total += n;
                EXPECT_EQ(calls[id], busy ? 0 : 1);
                EXPECT_EQ(total, busy ? 0 : 1);
            }
        }
    }
    // Other keys travel on; Ctrl+Space is someone else's shortcut.
    window->set_busy(false);
    turn();
    focus_area("integration.import")->forceActiveFocus(Qt::TabFocusReason);
    calls.clear();
    // Tab moves the focus on to the next button, which is why import is focused again before the
    // Ctrl+Space check.
    for (Qt::Key k : {Qt::Key_Escape, Qt::Key_A, Qt::Key_Tab}) key(k);
    focus_area("integration.import")->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Space, Qt::ControlModifier);
    // Holds only because `calls` was cleared above and not indexed since; a read of calls[id]
    // would have left an entry with 0.
    EXPECT_TRUE(calls.empty());
}

// While busy: faded to 0.42, arrow cursor, focus scopes disabled; idle: all back.
TEST_F(IntegrationWindowTest, BusyFadesAndDisablesEveryButton) {
    show();
    // Busy comes first and idle second, so the second pass proves that the fade, the disabling and
    // the cursor are undone again.
    for (bool busy : {true, false}) {
        window->set_busy(busy);
        turn();
        for (const char* id : kButtons) {
            SCOPED_TRACE(std::string(id) + (busy ? " busy" : " idle"));
            // The opacity sits on the outer button item, so frame, label and icon fade together.
            // It is read there and not on the frame that carries the id.
            EXPECT_DOUBLE_EQ(button(id)->opacity(), busy ? 0.42 : 1.0);
            EXPECT_EQ(focus_area(id)->isEnabled(), !busy);
            EXPECT_EQ(find("pointer", button(id))->cursor().shape(), busy ? Qt::ArrowCursor : Qt::PointingHandCursor);
        }
        // Apply is the one button whose text follows busy. The next check compares the label on
        // screen with what the adapter reports, so the two cannot drift apart.
        EXPECT_EQ(window->apply_text(), busy ? QStringLiteral("正在处理…") : QStringLiteral("应用"));
        EXPECT_EQ(find("label", find("integration.apply"))->property("text").toString(), window->apply_text());
    }
}

// Switches x busy x manageable: enabled only when idle and manageable; a click, Space and the
// accessible toggle flip the property only then.
TEST_F(IntegrationWindowTest, SwitchesFollowBusyAndManageable) {
    show();
    window->quick_window()->resize(680, 900);
    turn();
    struct Way {
        const char* name;
        std::function<void(const char*)> use;
    };
    // The accessible layer offers two actions for a switch, toggle and press, and both must have
    // the same effect as a click.
    const Way ways[] = {
        {"click", [this](const char* id) { click(find(id)); }},
        {"space",
         [this](const char* id) {
             find(id)->forceActiveFocus(Qt::TabFocusReason);
             key(Qt::Key_Space);
         }},
        {"accessible toggle", [this](const char* id) { press_accessibly(id, QAccessibleActionInterface::toggleAction()); }},
        {"accessible press", [this](const char* id) { press_accessibly(id); }},
    };
    for (bool busy : {false, true}) {
        for (bool manageable : {true, false}) {
            window->set_busy(busy);
            // Each combination of busy and manageable starts with the entries off, so the flips do
            // not depend on the combination before.
            for (int e = 0; e < 3; ++e) set_entry(e, QStringLiteral("未启用"), manageable, false);
            turn();
            for (int e = 0; e < 3; ++e) {
                const char* id = kSwitches[e];
                // Either condition alone is enough to lock the switch.
                const bool usable = !busy && manageable;
                EXPECT_EQ(find(id)->isEnabled(), usable) << id;
                for (const Way& way : ways) {
                    SCOPED_TRACE(std::string(id) + " by " + way.name + (busy ? " busy" : " idle") +
                                 (manageable ? " manageable" : " foreign"));
                    // The state carries over from one way to the next, so it is read anew each
                    // time. A usable switch goes off, on, off, on, off over the four ways; a
                    // locked one stays off throughout.
                    const bool before = entry_enabled(e);
                    way.use(id);
                    turn();
                    EXPECT_EQ(entry_enabled(e), usable ? !before : before);
                    // The switch on screen and the window's property must agree after each action,
                    // also when the action was refused.
                    EXPECT_EQ(find(id)->property("checked").toBool(), entry_enabled(e));
                }
            }
        }
    }
    // A program write moves the switch and writes nothing else.
    window->set_busy(false);
    set_entry(1, QStringLiteral("已启用"), true, true);
    turn();
    EXPECT_TRUE(find("integration.start-menu")->property("checked").toBool());
}

// The four states, the checking text and the empty text: badge text and tone, status colour in
// both schemes, switch on or off and enabled.
TEST_F(IntegrationWindowTest, EntryStatesGiveBadgeColourAndSwitch) {
    show();
    // One entry state and what the card must show for it. `tone` is the badge's number for its
    // colouring, and the two colours belong to the status text, not to the badge.
    struct Case {
        QString status;
        bool manageable, enabled;
        const char* badge;
        int tone;
        const char* light, *dark;  // status text colour
    };
    // Two separate rules show in this table. The badge depends on the status text alone: the two
    // known texts have their own badge, and all others, the empty one included, get tone 3. The
    // status colour depends on manageable alone: the one row with false is the one in red.
    const Case cases[] = {
        {QStringLiteral("未启用"), true, false, "未启用", 0, "#6f7887", "#8a93a3"},
        {QStringLiteral("已启用"), true, true, "已启用", 2, "#6f7887", "#8a93a3"},
        {kRepair, true, true, "需修复", 3, "#6f7887", "#8a93a3"},
        {kForeign, false, false, "需修复", 3, "#c4321f", "#ff8a80"},
        {QStringLiteral("正在检查…"), true, false, "需修复", 3, "#6f7887", "#8a93a3"},
        {QString(), true, false, "需修复", 3, "#6f7887", "#8a93a3"},
        // The whole text decides: a text that only starts with a known one is not it.
        {QStringLiteral("已启用 "), true, true, "需修复", 3, "#6f7887", "#8a93a3"},
    };
    const char* cards[] = {"startupCard", "startMenuCard", "sendtoCard"};
    for (const Case& c : cases) {
        for (int e = 0; e < 3; ++e) {
            SCOPED_TRACE(c.status.toStdString() + " in " + cards[e]);
            // Goes through all three cards with the same values, so a card wired to another
            // entry's property shows up here.
            set_entry(e, c.status, c.manageable, c.enabled);
            turn();
            QQuickItem* card = find(cards[e]);
            QQuickItem* badge = find("badge", card);
            EXPECT_EQ(badge->property("text").toString(), QString::fromUtf8(c.badge));
            EXPECT_EQ(badge->property("tone").toInt(), c.tone);
            // Fixed height, on which the centring check further down relies with its 22.
            EXPECT_EQ(badge->height(), 22);
            QQuickItem* status = find("statusText", card);
            EXPECT_EQ(status->property("text").toString(), c.status);
            // Reads the same item in both schemes without writing the entry again, so the colour
            // has to follow the theme by itself.
            for (bool dark : {false, true}) {
                window->set_theme_dark(dark);
                turn();
                EXPECT_EQ(status->property("color").value<QColor>(), QColor(QString::fromLatin1(dark ? c.dark : c.light)))
                    << (dark ? "dark" : "light");
            }
            // Back to light, so the next entry starts from the same scheme.
            window->set_theme_dark(false);
            QQuickItem* toggle = find(kSwitches[e], card);
            EXPECT_EQ(toggle->property("checked").toBool(), c.enabled);
            // The window is idle in this test, so manageable alone decides whether the switch is
            // enabled.
            EXPECT_EQ(toggle->isEnabled(), c.manageable);
            // The badge and the switch sit centred in the row, whatever the status text's height.
            QQuickItem* row = find("entryRow", card);
            // Half of the height left over beside the badge. A row 40 high gives (40 - 22) / 2 =
            // 9. The clamp keeps the expected value at 0 for a row lower than the badge, and 0.5
            // allows for rounding to whole pixels.
            EXPECT_NEAR(badge->y(), std::max(row->height() - 22, 0.0) / 2, 0.5);
            EXPECT_NEAR(toggle->y() + toggle->height() / 2, row->height() / 2, 0.5);
        }
    }
}

// The switches draw their track from the Theme: off stands out from its card in both schemes.
TEST_F(IntegrationWindowTest, SwitchTracksComeFromTheThemeInBothSchemes) {
    show();
    // The expected colours for one scheme and one position. When on, track and border share a
    // colour, so only an off switch shows an outline.
    struct Case {
        bool dark, on;
        const char *track, *border, *knob;
    };
    const Case cases[] = {
        {false, false, "#e6e9ee", "#c3c9d2", "#6f7887"},
        {false, true, "#2f6bff", "#2f6bff", "#ffffff"},
        {true, false, "#2f343f", "#4a5262", "#8a93a3"},
        {true, true, "#3d74ff", "#3d74ff", "#ffffff"},
    };
    const char* cards[] = {"startupCard", "startMenuCard", "sendtoCard"};
    for (const Case& c : cases) {
        window->set_theme_dark(c.dark);
        // Status and enabled are written as a matching pair, as a real entry would have them.
        for (int e = 0; e < 3; ++e) set_entry(e, c.on ? QStringLiteral("已启用") : QStringLiteral("未启用"), true, c.on);
        turn();
        for (int e = 0; e < 3; ++e) {
            SCOPED_TRACE(std::string(cards[e]) + (c.dark ? " dark" : " light") + (c.on ? " on" : " off"));
            QQuickItem* toggle = find(kSwitches[e]);
            QQuickItem* track = find("track", toggle);
            // Stops here if the part is missing, since the following lines read through the
            // pointer.
            ASSERT_TRUE(track);
            QQuickItem* knob = find("knob", track);
            ASSERT_TRUE(knob);
            // A rectangle's border is an object of its own, so its colour takes two steps: first
            // the border as a QObject, then the colour property of that.
            const QColor edge = track->property("border").value<QObject*>()->property("color").value<QColor>();
            EXPECT_EQ(track->property("color").value<QColor>(), QColor(QString::fromLatin1(c.track)));
            EXPECT_EQ(edge, QColor(QString::fromLatin1(c.border)));
            EXPECT_EQ(knob->property("color").value<QColor>(), QColor(QString::fromLatin1(c.knob)));
            EXPECT_EQ(track->size(), QSizeF(40, 20));
            // The knob sits at the end that says the state.
            EXPECT_EQ(knob->x() > track->width() / 2, c.on);
            // Off, the track's edge and knob stand out from the card behind them.
            const QColor card = find(cards[e])->property("color").value<QColor>();
            if (!c.on) {
                // QColor::lightness() runs from 0 to 255. The light edge #c3c9d2 comes to about
                // 202, so a card lighter than it must reach about 232 to pass. The test therefore
                // fails if either the card or the edge moves too close to the other.
                EXPECT_GE(std::abs(edge.lightness() - card.lightness()), 30);
                EXPECT_GE(std::abs(knob->property("color").value<QColor>().lightness() - card.lightness()), 60);
            }
        }
    }
}

// The welcome texts switch live, on screen and for the accessibility layer.
TEST_F(IntegrationWindowTest, WelcomeModeSwitchesHeadingIntroAndDoneLive) {
    show();
    // The three texts that depend on the welcome mode, kept together so that one flag selects the
    // whole set.
    struct Texts {
        const char* heading, *intro, *done;
    };
    const Texts normal{"Windows 集成与应用发现", "这些集成仅对当前用户生效。关闭时只删除 Murvale 自己创建且能验证归属的项目。", "关闭"};
    const Texts welcome{"欢迎使用 Murvale", "下面功能全部可选，默认不会修改 Windows。你可以现在启用，也可以稍后从设置重新进入。",
                        "稍后再说"};
    // On, off and on again: the change is checked in both directions, and also that it works a
    // second time on the same window.
    for (bool on : {true, false, true}) {
        window->set_welcome_mode(on);
        turn();
        const Texts& t = on ? welcome : normal;
        EXPECT_EQ(find("heading")->property("text").toString(), QString::fromUtf8(t.heading));
        EXPECT_EQ(find("intro")->property("text").toString(), QString::fromUtf8(t.intro));
        EXPECT_EQ(find("label", find("integration.done"))->property("text").toString(), QString::fromUtf8(t.done));
        // The accessible name is checked apart from the visible text, because a name set once
        // would stay behind when the text changes.
        EXPECT_EQ(accessible("heading")->text(QAccessible::Name), QString::fromUtf8(t.heading));
        EXPECT_EQ(accessible("integration.done")->text(QAccessible::Name), QString::fromUtf8(t.done));
    }
}

// Tab walks the switches, the four card buttons, done and apply; a ring exists only on the button
// that holds the focus, 3 px outside its frame.
TEST_F(IntegrationWindowTest, TabOrderAndFocusRings) {
    show();
    EXPECT_EQ(rings(), 0);
    find("integration.startup")->forceActiveFocus(Qt::TabFocusReason);
    // The position matters below: 0 to 2 are switches, 3 to 6 are buttons in the scrolling cards,
    // 7 and 8 are the footer.
    const char* order[] = {"integration.startup",  "integration.start-menu",     "integration.sendto",
                           "integration.discover", "integration.discover-folder", "integration.import",
                           "integration.system-commands", "integration.done", "integration.apply"};
    // A switch holds the focus itself, while a button's focus goes to an area directly inside its
    // frame. Both count as the target having it. The null test covers a window without any focused
    // item.
    auto holder = [this](const char* id) {
        QQuickItem* f = window->quick_window()->activeFocusItem();
        QQuickItem* target = find(id);
        return f == target || (f && f->parentItem() == target);
    };
    for (std::size_t i = 0; i < std::size(order); ++i) {
        SCOPED_TRACE(order[i]);
        // The first stop was focused by hand above, so nine stops take eight Tab presses.
        if (i > 0) key(Qt::Key_Tab);
        turn();
        ASSERT_TRUE(holder(order[i]));
        const bool is_button = i >= 3;
        // Counting over the whole window also shows that the previous button's ring is gone, not
        // merely that a new one has appeared.
        EXPECT_EQ(rings(), is_button ? 1 : 0);
        if (is_button) {
            QQuickItem* ring = find("focusRing", find(order[i]));
            ASSERT_TRUE(ring);
            QQuickItem* frame = find(order[i]);
            EXPECT_EQ(ring->position(), QPointF(-3, -3));
            // 3 px on either side make the ring 6 wider than the frame, and the 34 px height
            // becomes 34 + 6 = 40. The radius grows in the same way, from 8 to 11, so the corners
            // stay parallel.
            EXPECT_EQ(ring->size(), QSizeF(frame->width() + 6, 40));
            EXPECT_EQ(ring->property("radius").toReal(), 11);
            EXPECT_EQ(ring->property("border").value<QObject*>()->property("width").toReal(), 2);
            // The frame's own border takes the focus colour too.
            EXPECT_EQ(frame->property("border").value<QObject*>()->property("color").value<QColor>(), QColor("#2f6bff"));
            // The focused item lies inside the visible cards.
            if (i < 7) {
                // Positions relative to the scroll area, where 0 is its top edge and its height
                // the bottom edge of what is visible. The test never calls reveal(), so moving the
                // focus with Tab must do the scrolling.
                QQuickItem* scroll = find("contentScroll");
                const QPointF top = frame->mapToItem(scroll, QPointF(0, 0));
                EXPECT_GE(top.y(), -0.5);
                EXPECT_LE(top.y() + frame->height(), scroll->height() + 0.5);
            }
        }
    }
    // Shift+Tab drops the ring of apply and makes done's.
    key(Qt::Key_Backtab);
    turn();
    EXPECT_EQ(rings(), 1);
    EXPECT_TRUE(find("focusRing", find("integration.done")));
    // A dark switch while focused keeps the ring and recolours it.
    window->set_theme_dark(true);
    turn();
    ASSERT_TRUE(find("focusRing", find("integration.done")));
    // Looked up again after the theme change, so the check does not depend on the ring being the
    // same item as before.
    EXPECT_EQ(find("focusRing", find("integration.done"))->property("border").value<QObject*>()->property("color").value<QColor>(),
              QColor("#7aa7ff"));
    // Busy takes the focus scopes out: no ring can exist.
    window->set_busy(true);
    turn();
    // Disabling an item takes the active focus away from it, and the ring goes with the focus.
    EXPECT_EQ(rings(), 0);
}

// Sizes: minimum and first size, paddings and spacings, buttons 34 high and at least 64 wide, the
// footer at the right end with done left of apply, at 540 and 900 wide; the smallest window scrolls.
TEST_F(IntegrationWindowTest, SizesPaddingsAndFooterPlacement) {
    show();
    QQuickWindow* w = window->quick_window();
    EXPECT_EQ(w->minimumSize(), QSize(540, 480));
    // Read before the first resize, so this is the size the window opens with.
    EXPECT_EQ(w->size(), QSize(680, 740));
    // A long status text in the first card, so the distances below are also checked with a text
    // that may wrap at the narrow width.
    window->set_startup_status(kRepair);
    for (QSize size : {QSize(540, 480), QSize(900, 740), QSize(680, 740)}) {
        SCOPED_TRACE(size.width());
        w->resize(size);
        // The new size reaches the layout through events, so the test waits for it instead of
        // reading at once. The column is the window less 20 on each side: 540 gives 500.
        ASSERT_TRUE(spin_until([&] { return find("windowColumn")->width() == size.width() - 40; }));
        turn();
        for (const char* name : {"heading", "intro", "contentScroll", "statusLine", "footerRow"}) {
            QQuickItem* item = find(name);
            // Starting at 20 and being 40 narrower than the window also fixes the right edge: 20 +
            // 500 = 520 in a window 540 wide, which leaves 20 there.
            EXPECT_EQ(item->mapToScene(QPointF(0, 0)).x(), 20) << name;
            EXPECT_EQ(item->width(), size.width() - 40) << name;
        }
        EXPECT_EQ(find("heading")->mapToScene(QPointF(0, 0)).y(), 20);
        QQuickItem* footer = find("footerRow");
        // Maps the footer's lower edge, not its top, so the check holds whatever the footer's
        // height is. In a window 480 high that edge lies at 460.
        EXPECT_EQ(footer->mapToScene(QPointF(0, footer->height())).y(), size.height() - 20);
        // The scroll area gets the height that the other parts leave over; this makes sure that
        // some of it remains at the smallest size.
        EXPECT_GE(find("contentScroll")->height(), 50);
        QQuickItem* done = find("integration.done");
        QQuickItem* apply = find("integration.apply");
        const QPointF d = done->mapToScene(QPointF(0, 0)), a = apply->mapToScene(QPointF(0, 0));
        // Anchors the pair at the right. At 540 wide, apply ends at 520, and done ends 12 before
        // the left edge of apply, so a longer label makes the buttons grow to the left.
        EXPECT_EQ(a.x() + apply->width(), size.width() - 20);
        EXPECT_EQ(d.x() + done->width() + 12, a.x());
        for (QQuickItem* b : {done, apply}) {
            EXPECT_EQ(b->height(), 34);
            EXPECT_GE(b->width(), 64);
        }
        // Cards: as wide as the viewport, 12 apart; their content 16 in.
        const char* cards[] = {"startupCard", "startMenuCard", "sendtoCard", "addCommandsCard"};
        QQuickItem* scroll = find("contentScroll");
        // The width inside the scroll area's own padding, which is what the cards have to fill.
        const qreal viewport = scroll->property("availableWidth").toReal();
        for (std::size_t i = 0; i < std::size(cards); ++i) {
            QQuickItem* card = find(cards[i]);
            EXPECT_EQ(card->width(), viewport) << cards[i];
            EXPECT_EQ(card->property("radius").toReal(), 12) << cards[i];
            QQuickItem* body = find("cardBody", card);
            EXPECT_EQ(body->position(), QPointF(16, 16)) << cards[i];
            EXPECT_EQ(body->width(), card->width() - 32) << cards[i];
            // 16 above and 16 below the content. The card's height must follow its content, so a
            // wrapped text makes the card taller and is not cut off.
            EXPECT_EQ(card->height(), body->height() + 32) << cards[i];
            if (i > 0) {
                QQuickItem* prev = find(cards[i - 1]);
                // Measured from the card before, so the check holds for cards of any height. The
                // first card has none and is skipped.
                EXPECT_EQ(card->y(), prev->y() + prev->height() + 12) << cards[i];
            }
        }
        for (const char* id : {"integration.discover", "integration.discover-folder", "integration.import",
                               "integration.system-commands"}) {
            EXPECT_EQ(find(id)->height(), 34) << id;
            EXPECT_GE(find(id)->width(), 64) << id;
            EXPECT_EQ(find(id)->property("radius").toReal(), 8) << id;
            // The two of a row share it, 8 apart.
        }
        EXPECT_EQ(find("integration.discover")->width(), find("integration.discover-folder")->width());
        const QPointF l = find("integration.import")->mapToScene(QPointF(0, 0));
        const QPointF r = find("integration.system-commands")->mapToScene(QPointF(0, 0));
        // The two buttons split the row evenly, so an edge may fall on half a pixel; hence the
        // tolerance.
        EXPECT_NEAR(l.x() + find("integration.import")->width() + 8, r.x(), 0.5);
        for (const char* id : kSwitches) {
            EXPECT_GE(find(id)->width(), 40) << id;
            EXPECT_GE(find(id)->height(), 20) << id;
        }
    }
    // At the minimum size the cards scroll, and the last button can be brought into view.
    w->resize(540, 480);
    // 540 less the two paddings of 20. Waiting for it makes sure that the scroll heights below
    // belong to the small window.
    ASSERT_TRUE(spin_until([&] { return find("windowColumn")->width() == 500; }));
    QQuickItem* scroll = find("contentScroll");
    // The item that moves inside the scroll area knows the full height of the cards; the scroll
    // area knows only its visible height.
    QQuickItem* flick = scroll->property("contentItem").value<QQuickItem*>();
    // Without something to scroll, the reveal check below would pass with no work done.
    EXPECT_GT(flick->property("contentHeight").toReal(), scroll->height());
    reveal(find("integration.system-commands"));
    const QPointF at = find("integration.system-commands")->mapToItem(scroll, QPointF(0, 0));
    EXPECT_GE(at.y(), 0);
    // 34 is the button's height, so the lower edge has to be in view as well as the top.
    EXPECT_LE(at.y() + 34, scroll->height() + 0.5);
}

// Looks of the buttons and texts that the state rules decide: labels' weights and colours, the
// apply colours by hover, the heading's font.
TEST_F(IntegrationWindowTest, FixedLooksOfTextsAndButtons) {
    show();
    QQuickItem* heading = find("heading");
    EXPECT_EQ(heading->property("font").value<QFont>().pixelSize(), 20);
    EXPECT_EQ(heading->property("font").value<QFont>().weight(), QFont::Bold);
    EXPECT_EQ(find("statusLine")->property("font").value<QFont>().pixelSize(), 12);
    struct Label {
        // `weight` uses QFont's numeric scale, where 500 is medium, 600 demi-bold and 700 bold.
        const char* id;
        int weight;
        const char* colour;
    };
    for (Label l : {Label{"integration.discover", 500, "#151a22"}, Label{"integration.done", 500, "#4a5463"},
                    Label{"integration.apply", 600, "#ffffff"}}) {
        QQuickItem* label = find("label", find(l.id));
        ASSERT_TRUE(label) << l.id;
        EXPECT_EQ(label->property("font").value<QFont>().weight(), l.weight) << l.id;
        EXPECT_EQ(label->property("font").value<QFont>().pixelSize(), 13) << l.id;
        EXPECT_EQ(label->property("color").value<QColor>(), QColor(l.colour)) << l.id;
        // The label is as high as the button and not just as its line of text.
        EXPECT_EQ(label->height(), 34) << l.id;
    }
    // Every label part gets its natural width at the first layout, texts that never change included.
    for (const char* id : kButtons) {
        QQuickItem* label = find("label", find(id));
        ASSERT_TRUE(label) << id;
        // A label laid out before its text was measured would have a width near 0. The next check
        // then asks for the natural width, within a pixel of rounding.
        EXPECT_GT(label->width(), 20) << id;
        EXPECT_NEAR(label->width(), label->implicitWidth(), 1.0) << id;
    }
    // The filled and the plain footer button have no outline at rest, while the card buttons have
    // one of 1 px. Nothing is focused here, so the focus border does not come into it.
    EXPECT_EQ(find("integration.done")->property("border").value<QObject*>()->property("width").toReal(), 0);
    EXPECT_EQ(find("integration.apply")->property("border").value<QObject*>()->property("width").toReal(), 0);
    EXPECT_EQ(find("integration.import")->property("border").value<QObject*>()->property("width").toReal(), 1);
    QQuickItem* icon = find("icon", find("integration.import"));
    // 16 wide but as high as the button, in the same way as the labels.
    EXPECT_EQ(icon->size(), QSizeF(16, 34));
    EXPECT_EQ(button("integration.apply")->property("stateColor").value<QColor>(), QColor("#2f6bff"));
    // The point lies 10 px inside the frame and is mapped to window coordinates, which mouseMove
    // expects.
    QTest::mouseMove(window->quick_window(), find("integration.apply")->mapToScene(QPointF(10, 10)).toPoint());
    // Hover arrives with later events, so the test waits for the property before it reads the
    // colour.
    ASSERT_TRUE(spin_until([&] { return button("integration.apply")->property("idleHover").toBool(); }));
    EXPECT_EQ(button("integration.apply")->property("stateColor").value<QColor>(), QColor("#1f56e0"));
    window->set_busy(true);
    turn();
    // The mouse has not moved and still rests on the button, so this shows that busy alone
    // switches the hover colour off.
    EXPECT_EQ(button("integration.apply")->property("stateColor").value<QColor>(), QColor("#2f6bff"));
}

// The accessibility table: role, label, id, enabled and checked of every listed element, during
// the opening check (all disabled) and idle.
TEST_F(IntegrationWindowTest, AccessibilityDumpDuringTheCheckAndIdle) {
    show();
    window->quick_window()->resize(680, 1000);
    turn();
    // One expected element. The two helpers below turn a row into a line of text, one from the
    // live interface and one from the expected values, and a mismatch shows both lines in full.
    struct Row {
        const char* id;
        QAccessible::Role role;
        QString label;
        bool is_switch;
    };
    // Describes what the accessibility layer reports now. The accessible state has a "disabled"
    // flag, so enabled is its opposite.
    auto dump = [this](const Row& r) {
        QAccessibleInterface* a = accessible(r.id);
        EXPECT_TRUE(a) << r.id;
        // ASSERT cannot be used in a function that returns a value. The empty string makes the
        // caller's comparison fail without reading through the null pointer.
        if (!a) return std::string();
        const QAccessible::State s = a->state();
        std::string line = std::string(r.id) + " role=" + std::to_string(a->role()) + " name=" +
                           a->text(QAccessible::Name).toStdString() + " enabled=" + (s.disabled ? "0" : "1");
        if (r.is_switch) line += std::string(" checkable=") + (s.checkable ? "1" : "0") + " checked=" + (s.checked ? "1" : "0");
        return line;
    };
    // Must build its line with the same parts in the same order as dump, or equal states would
    // compare as different. A switch is expected to be checkable in every state.
    auto expect = [](const Row& r, bool enabled, bool checked) {
        std::string line = std::string(r.id) + " role=" + std::to_string(r.role) + " name=" + r.label.toStdString() +
                           " enabled=" + (enabled ? "1" : "0");
        if (r.is_switch) line += std::string(" checkable=1 checked=") + (checked ? "1" : "0");
        return line;
    };
    // The opening check: every entry "正在检查…", busy.
    window->set_busy(true);
    for (int e = 0; e < 3; ++e) set_entry(e, QStringLiteral("正在检查…"), true, false);
    window->set_status_message(QStringLiteral("正在检查当前用户的 Windows 集成状态…"));
    turn();
    // The checking state was set before the loop, so the first pass only reads. The second pass
    // writes the idle values and then runs the same checks.
    for (bool idle : {false, true}) {
        SCOPED_TRACE(idle ? "idle" : "checking");
        if (idle) {
            window->set_busy(false);
            set_entry(0, QStringLiteral("已启用"), true, true);
            set_entry(1, kForeign, false, false);
            set_entry(2, QStringLiteral("未启用"), true, false);
            window->set_status_message(QString());
            turn();
        }
        // Built inside the loop because the label of apply differs between the two passes.
        const Row buttons[] = {
            {"integration.discover", QAccessible::Button, QStringLiteral("从开始菜单添加应用…"), false},
            {"integration.discover-folder", QAccessible::Button, QStringLiteral("从文件夹发掘程序…"), false},
            {"integration.import", QAccessible::Button, QStringLiteral("导入命令…"), false},
            {"integration.system-commands", QAccessible::Button, QStringLiteral("添加系统常用命令…"), false},
            {"integration.done", QAccessible::Button, QStringLiteral("关闭"), false},
            {"integration.apply", QAccessible::Button, idle ? QStringLiteral("应用") : QStringLiteral("正在处理…"), false},
        };
        for (const Row& r : buttons) EXPECT_EQ(dump(r), expect(r, idle, false));
        const Row switches[] = {
            {"integration.startup", QAccessible::CheckBox, QStringLiteral("开机启动"), true},
            {"integration.start-menu", QAccessible::CheckBox, QStringLiteral("开始菜单快捷方式"), true},
            {"integration.sendto", QAccessible::CheckBox, QStringLiteral("发送到 Murvale"), true},
        };
        // Startup becomes enabled and checked together in the idle pass, so `idle` serves for
        // both.
        EXPECT_EQ(dump(switches[0]), expect(switches[0], idle, idle));
        // The foreign entry stays disabled and unchecked in both passes: first because the window
        // is busy, then because the entry is not manageable.
        EXPECT_EQ(dump(switches[1]), expect(switches[1], false, false));
        EXPECT_EQ(dump(switches[2]), expect(switches[2], idle, false));
        // Texts: heading, intro, status line, each card's title and description, badges, status texts.
        EXPECT_EQ(accessible("heading")->role(), QAccessible::StaticText);
        // In the idle pass the message is empty, so this also checks that the old message is gone
        // from the accessible name.
        EXPECT_EQ(accessible("statusLine")->text(QAccessible::Name), window->status_message());
        const char* titles[] = {"开机启动", "开始菜单", "发送到 Murvale", "添加命令"};
        auto heads = all("cardTitle");
        // The loop below indexes up to 3, so a different number of titles must stop the test here.
        ASSERT_EQ(heads.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(heads[i]);
            EXPECT_EQ(a->role(), QAccessible::StaticText);
            EXPECT_EQ(a->text(QAccessible::Name), QString::fromUtf8(titles[i]));
        }
        EXPECT_EQ(all("cardDescription").size(), 4u);
        const char* cards[] = {"startupCard", "startMenuCard", "sendtoCard"};
        // The middle entry is the foreign one. Its text is not one of the two known ones, so it
        // gets the repair badge, as all three do while the check is running.
        const char* badges_idle[] = {"已启用", "需修复", "未启用"};
        for (int e = 0; e < 3; ++e) {
            QAccessibleInterface* badge = QAccessible::queryAccessibleInterface(find("badge", find(cards[e])));
            EXPECT_EQ(badge->role(), QAccessible::StaticText);
            EXPECT_EQ(badge->text(QAccessible::Name), QString::fromUtf8(idle ? badges_idle[e] : "需修复"));
            QAccessibleInterface* status = QAccessible::queryAccessibleInterface(find("statusText", find(cards[e])));
            EXPECT_EQ(status->text(QAccessible::Name), find("statusText", find(cards[e]))->property("text").toString());
        }
        // Each button holds its label as a text child (and the four card buttons an image).
        for (const Row& r : buttons) {
            QAccessibleInterface* a = accessible(r.id);
            bool label = false, image = false;
            for (int i = 0; i < a->childCount(); ++i) {
                QAccessibleInterface* c = a->child(i);
                // The children may come in any order, so each flag stays set once a match has been
                // seen.
                label = label || (c->role() == QAccessible::StaticText && c->text(QAccessible::Name) == r.label);
                image = image || c->role() == QAccessible::Graphic;
            }
            EXPECT_TRUE(label) << r.id;
            // An image is required on the card buttons and forbidden on done and apply, so the
            // comparison fails either way round.
            EXPECT_EQ(image, std::string(r.id) != "integration.done" && std::string(r.id) != "integration.apply") << r.id;
        }
    }
}

// The title-bar close goes to the installed handler; a later install replaces it.
TEST_F(IntegrationWindowTest, CloseRequestGoesToTheInstalledHandler) {
    show();
    int first = 0, second = 0;
    // The handler's answer decides what happens to the window. With keep_shown the close is
    // refused and the window stays visible, so the same window can be closed again below.
    window->install_close_request_handler([&] {
        ++first;
        return CloseResponse::keep_shown;
    });
    window->quick_window()->close();
    turn();
    EXPECT_EQ(first, 1);
    EXPECT_TRUE(window->quick_window()->isVisible());
    // `first` must still be 1 after the second close, which shows that the new handler takes the
    // old one's place and does not run beside it.
    window->install_close_request_handler([&] {
        ++second;
        return CloseResponse::hide;
    });
    window->quick_window()->close();
    turn();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_FALSE(window->quick_window()->isVisible());
}

// Dropping the last handle from inside the window's own click or close is safe: the window goes on
// a later turn.
TEST_F(IntegrationWindowTest, DroppingTheWindowFromItsOwnHandlers) {
    show();
    // A QPointer turns null when its object is deleted, so the test can see the window go without
    // touching freed memory.
    QPointer<QQuickWindow> root = window->quick_window();
    // Empties the fixture's own handle while the click is still being delivered, so the window has
    // to outlive the rest of that event.
    window->on_integration_done([this] { window.reset(); });
    click(find("integration.done"));
    turn();
    // Proves that the callback ran. The window itself goes with the deferred delete on the next
    // line.
    EXPECT_FALSE(window);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(root);
    // Again for the close request.
    auto made = new_integration_window(*engine_);
    ASSERT_TRUE(made.ok());
    window = std::move(*made);
    show();
    root = window->quick_window();
    window->install_close_request_handler([this] {
        // The handle is dropped first and the answer returned afterwards, so the window must still
        // be there to act on the answer.
        window.reset();
        return CloseResponse::hide;
    });
    // Closes through the QPointer, since the handler empties `window` in the middle of this call.
    root->close();
    turn();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(root);
    // TearDown calls set_theme_dark through `window`, so the fixture must hold a live window again
    // when the test ends.
    auto again = new_integration_window(*engine_);
    ASSERT_TRUE(again.ok());
    window = std::move(*again);
}

}  // namespace
}  // namespace murvale::app
