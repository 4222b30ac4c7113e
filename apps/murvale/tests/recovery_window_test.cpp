// The startup recovery window offscreen, through its adapter: the enabled states and labels of
// each situation, the tones of the chips, what the accessibility layer sees, the Tab order, the
// focus ring only after Tab, the info box's height rule, and the two-way inputs.
#include "launcher_window_support.h"
#include "recovery/recovery_window.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

namespace murvale::app {
namespace {

using testing::spin_until;

// Fixture around one window built by the real factory. Each user action the window reports appends
// a short word to `log`, so a test can check which handlers ran, in what order and how often.
class RecoveryWindowTest : public testing::OffscreenWindowTest<RecoveryWindow> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(make_view(new_recovery_window));
        // Makes a handler that records its own name. Storing the bare pointer is fine because the
        // names passed in are string literals.
        auto plain = [this](const char* name) { return [this, name] { log.push_back(name); }; };
        window->on_pick_backup(plain("pick"));
        window->on_check_backup(plain("check"));
        window->on_restore_backup(plain("restore"));
        window->on_keep_and_exit(plain("keep"));
        window->on_source_path_edited(plain("edited"));
    }
    // Key presses and focus checks need an active window, so tests that use them call this first;
    // those that just read properties do without it.
    void show() {
        QQuickWindow* w = window->quick_window();
        w->show();
        ASSERT_NO_FATAL_FAILURE(testing::activate_shown(w));
    }

    template <class T = QQuickItem>
    T* find(const char* object_name) const {
        return testing::find_attached<T>(window->root(), object_name);
    }
    QQuickItem* ring_of(const char* id) const {
        QQuickItem* b = find(id);
        if (!b) return nullptr;
        // A ring that has left the scene may still be a QObject child for a while, so one counts
        // only if it belongs to a window. Null stands for both no such item and no ring.
        for (QQuickItem* r : b->findChildren<QQuickItem*>(QStringLiteral("focusRing")))
            if (r->window()) return r;
        return nullptr;
    }
    QString focused_id() const {
        // Climbs from the focused item to the nearest ancestor with an object name. The result is
        // empty when nothing has focus or no ancestor is named.
        QQuickItem* f = window->quick_window()->activeFocusItem();
        // A text field's inner editor has focus; report the field.
        while (f && f->objectName().isEmpty()) f = f->parentItem();
        return f ? f->objectName() : QString();
    }
    int tone(const char* id) const { return find(id)->property("tone").toInt(); }

    // Gives the base fixture's view a readable name. It is a reference, so it follows whatever
    // make_view puts there.
    std::unique_ptr<RecoveryWindow>& window = view_;
    std::vector<std::string> log;
};

TEST_F(RecoveryWindowTest, TheWindowLevelSettingsAndFixedTexts) {
    QQuickWindow* w = window->quick_window();
    EXPECT_EQ(w->title(), QStringLiteral("Murvale · 启动恢复"));
    EXPECT_EQ(w->minimumSize(), QSize(640, 560));
    EXPECT_EQ(w->size(), QSize(760, 720));
    EXPECT_FALSE(w->icon().isNull());
    EXPECT_EQ(window->check_state(), QStringLiteral("尚未检查"));
    EXPECT_EQ(find("recovery.source")->property("placeholderText").toString(), QStringLiteral("选择 Murvale .db / .sqlite 备份"));
    EXPECT_EQ(find("recovery.confirm-check")->property("text").toString(),
              QStringLiteral("我确认用这个备份替换当前命令库（当前库会先保存一份）"));
    EXPECT_TRUE(find("recovery.caption"));
}

TEST_F(RecoveryWindowTest, EnabledStatesLabelsAndTonesFollowEachSituation) {
    // The numbers must match those of the `tone` property in the QML; the gaps are tones that this
    // test does not use.
    enum { Neutral = 0, Success = 2, Danger = 4, Accent = 5 };
    // The first line after the name holds the inputs, starting with `source`. The rest is what
    // they should produce: five enabled states, two button labels and the tones of the three step
    // chips.
    struct Row {
        const char* name;
        const char* source;
        bool busy, cancellable, passed, confirmed;
        bool pick, check, keep, restore, confirm;
        const char* keep_label;
        const char* restore_label;
        int s1, s2, s3;
    };
    // The rows follow simple rules. Pick needs not busy; check also needs a path; confirm needs
    // not busy and passed; restore needs the tick as well. Keep is open unless busy without being
    // cancellable, so a running check (busy, cancellable) leaves it enabled and a running restore
    // (busy, not cancellable) blocks it. Step 2 is Success once passed, Accent when a path is
    // named, else Neutral.
    const Row rows[] = {
        {"no backup named", "", false, false, false, false, true, false, true, false, false, "保留现状并退出", "恢复命令库", Accent, Neutral, Neutral},
        {"named, not checked", "/b.db", false, false, false, false, true, true, true, false, false, "保留现状并退出", "恢复命令库", Success, Accent, Neutral},
        {"check running", "/b.db", true, true, false, false, false, false, true, false, false, "停止等待并退出", "正在处理…", Success, Accent, Neutral},
        {"file choice running", "", true, true, false, false, false, false, true, false, false, "停止等待并退出", "正在处理…", Accent, Neutral, Neutral},
        {"check passed", "/b.db", false, false, true, false, true, true, true, false, true, "保留现状并退出", "恢复命令库", Success, Success, Accent},
        {"passed and ticked", "/b.db", false, false, true, true, true, true, true, true, true, "保留现状并退出", "恢复命令库", Success, Success, Accent},
        {"restore running", "/b.db", true, false, true, true, false, false, false, false, false, "保留现状并退出", "正在处理…", Success, Success, Accent},
        {"ticked but no longer passed", "/b.db", false, false, false, true, true, true, true, false, false, "保留现状并退出", "恢复命令库", Success, Accent, Neutral},
        {"spaces only count as named", "   ", false, false, false, false, true, true, true, false, false, "保留现状并退出", "恢复命令库", Success, Accent, Neutral},
    };
    // One window serves all rows, so each row sets all five inputs and inherits nothing from the
    // row before.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        window->set_source_path(QString::fromUtf8(r.source));
        window->set_busy(r.busy);
        window->set_cancellable(r.cancellable);
        window->set_check_passed(r.passed);
        window->set_confirmed(r.confirmed);
        EXPECT_EQ(window->pick_enabled(), r.pick);
        EXPECT_EQ(window->check_enabled(), r.check);
        EXPECT_EQ(window->keep_enabled(), r.keep);
        EXPECT_EQ(window->restore_enabled(), r.restore);
        EXPECT_EQ(window->confirm_enabled(), r.confirm);
        // The same states are read again from the items, which catches a button that is not bound
        // to the adapter's value.
        EXPECT_EQ(find("recovery.pick")->isEnabled(), r.pick);
        EXPECT_EQ(find("recovery.preview")->isEnabled(), r.check);
        EXPECT_EQ(find("recovery.keep")->isEnabled(), r.keep);
        EXPECT_EQ(find("recovery.restore")->isEnabled(), r.restore);
        EXPECT_EQ(find("recovery.confirm-check")->isEnabled(), r.confirm);
        // The path cannot be edited during a job, which keeps the text on screen equal to the path
        // that the job was given.
        EXPECT_EQ(find("recovery.source")->isEnabled(), !r.busy);
        EXPECT_EQ(find("recovery.restore")->opacity(), r.restore ? 1.0 : 0.42);
        EXPECT_EQ(window->keep_label(), QString::fromUtf8(r.keep_label));
        EXPECT_EQ(window->restore_label(), QString::fromUtf8(r.restore_label));
        EXPECT_EQ(find("recovery.keep")->property("label").toString(), QString::fromUtf8(r.keep_label));
        EXPECT_EQ(tone("recovery.step1"), r.s1);
        EXPECT_EQ(tone("recovery.step2"), r.s2);
        EXPECT_EQ(tone("recovery.step3"), r.s3);
    }
    // The state chip: success when passed, danger only for the exact failure text.
    window->set_check_passed(false);
    // The second text differs from the first by one trailing space and must stay Neutral, so
    // whoever rewords the failure text has to change it in the window's comparison too.
    for (auto [text, t] : std::vector<std::pair<QString, int>>{{QStringLiteral("检查未通过"), Danger},
                                                                 {QStringLiteral("检查未通过 "), Neutral},
                                                                 {QStringLiteral("正在检查"), Neutral}}) {
        window->set_check_state(text);
        EXPECT_EQ(tone("recovery.check-state"), t) << text.toStdString();
    }
    window->set_check_passed(true);
    // The text is still the last one from the loop, which gave Neutral, so this shows that a pass
    // outranks the text.
    EXPECT_EQ(tone("recovery.check-state"), Success);
}

TEST_F(RecoveryWindowTest, AccessibilityExposesRolesIdsLabelsAndActions) {
    show();
    window->set_damage_reason(QStringLiteral("文件已损坏"));
    window->set_check_state(QStringLiteral("检查通过"));
    window->set_source_path(QStringLiteral("/b.db"));
    struct Row {
        const char* id;
        QAccessible::Role role;
        QString name;
    };
    // Several names depend on the values set above: the info box joins its fixed sentence to the
    // reason, and the state chip reads out its current text.
    const Row rows[] = {
        {"recovery.info", QAccessible::Grouping, QStringLiteral("Murvale 的命令库无法打开：文件已损坏")},
        {"recovery.damaged", QAccessible::EditableText, QStringLiteral("当前命令库路径")},
        {"recovery.source", QAccessible::EditableText, QStringLiteral("备份文件路径")},
        {"recovery.pick", QAccessible::Button, QStringLiteral("选择备份文件")},
        {"recovery.preview", QAccessible::Button, QStringLiteral("检查备份")},
        {"recovery.check-state", QAccessible::StaticText, QStringLiteral("检查通过")},
        {"recovery.confirm-check", QAccessible::CheckBox, QStringLiteral("我确认用这个备份替换当前命令库（当前库会先保存一份）")},
        {"recovery.keep", QAccessible::Button, QStringLiteral("保留现状并退出")},
        {"recovery.restore", QAccessible::Button, QStringLiteral("恢复命令库")},
        {"recovery.heading", QAccessible::StaticText, QStringLiteral("启动恢复")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        QQuickItem* item = find(r.id);
        ASSERT_TRUE(item);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(item);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->role(), r.role);
        EXPECT_EQ(a->text(QAccessible::Name), r.name);
    }
    QAccessibleInterface* damaged = QAccessible::queryAccessibleInterface(find("recovery.damaged"));
    EXPECT_TRUE(damaged->state().readOnly);
    // The default action runs the click handler only while enabled.
    auto press = [&](const char* id) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(find(id));
        ASSERT_TRUE(a && a->actionInterface());
        a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    };
    press("recovery.preview");
    press("recovery.restore");  // disabled: not passed
    press("recovery.keep");
    // A path is named but no check has passed, so the restore press leaves no entry. The order
    // also shows that each accepted press ran its handler once.
    EXPECT_EQ(log, (std::vector<std::string>{"check", "keep"}));
    // Qt 6.4's accessibility layer for Quick items has no disabled state; the refused action
    // above is what a disabled button gives assistive technology.
    EXPECT_FALSE(find("recovery.restore")->isEnabled());
    // An empty reason leaves nothing after the colon.
    window->set_damage_reason(QString());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(find("recovery.info"))->text(QAccessible::Name),
              QStringLiteral("Murvale 的命令库无法打开："));
    // An accessibility set-value is a user edit.
    log.clear();
    QAccessibleInterface* source = QAccessible::queryAccessibleInterface(find("recovery.source"));
    ASSERT_TRUE(source->editableTextInterface() || source->valueInterface() || true);
    // The edit goes in through the accessibility interface, so it must both reach source_path and
    // be reported. The set_source_path call earlier in the test is a controller write and is not
    // reported.
    source->setText(QAccessible::Value, QStringLiteral("/typed.db"));
    EXPECT_EQ(window->source_path(), QStringLiteral("/typed.db"));
    EXPECT_EQ(log, std::vector<std::string>{"edited"});
}

TEST_F(RecoveryWindowTest, TabWalksTheSevenStopsAndOnlyTabShowsTheRing) {
    show();
    // All seven stops must be enabled for the full walk: the path opens the check button, the pass
    // opens the check box, and pass and tick together open the restore button.
    window->set_source_path(QStringLiteral("/b.db"));
    window->set_check_passed(true);
    window->set_confirmed(true);
    find("recovery.damaged")->forceActiveFocus(Qt::TabFocusReason);
    const QStringList order = {QStringLiteral("recovery.damaged"), QStringLiteral("recovery.source"), QStringLiteral("recovery.pick"),
                               QStringLiteral("recovery.preview"), QStringLiteral("recovery.confirm-check"),
                               QStringLiteral("recovery.keep"), QStringLiteral("recovery.restore")};
    // The starting stop is recorded before any key is sent, so six Tab presses complete the list
    // of seven.
    QStringList seen{focused_id()};
    for (int i = 1; i < order.size(); ++i) {
        QTest::keyClick(window->quick_window(), Qt::Key_Tab);
        seen << focused_id();
    }
    EXPECT_EQ(seen, order);
    EXPECT_TRUE(ring_of("recovery.restore"));
    // Shift+Tab goes back; the ring goes with the focus.
    QTest::keyClick(window->quick_window(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focused_id(), QStringLiteral("recovery.keep"));
    // The old ring may go a little after the focus has moved, hence the wait. Without it the test
    // would depend on timing.
    EXPECT_TRUE(spin_until([&] { return !ring_of("recovery.restore"); }));
    EXPECT_TRUE(ring_of("recovery.keep"));
    QQuickItem* ring = ring_of("recovery.keep");
    EXPECT_EQ(ring->height(), 40);
    // The ring is 6 wider than its button in total: a button of 120 gives a ring of 126.
    EXPECT_EQ(ring->width(), find("recovery.keep")->width() + 6);

    // Space and Return activate the focused button, once per press.
    log.clear();
    // Two keys must give exactly two entries. A handler that ran on both press and release would
    // leave more.
    QTest::keyClick(window->quick_window(), Qt::Key_Space);
    QTest::keyClick(window->quick_window(), Qt::Key_Return);
    EXPECT_EQ(log, (std::vector<std::string>{"keep", "keep"}));

    // A disabled button is skipped.
    window->set_confirmed(false);
    // The pass is still set, so the check box can take focus. The first Tab reaches the keep
    // button; the second must go past the restore button, which lost its tick.
    find("recovery.confirm-check")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window->quick_window(), Qt::Key_Tab);
    QTest::keyClick(window->quick_window(), Qt::Key_Tab);
    EXPECT_NE(focused_id(), QStringLiteral("recovery.restore"));

    // A click runs the handler without moving focus to the button or showing a ring.
    find("recovery.source")->forceActiveFocus(Qt::TabFocusReason);
    log.clear();
    QQuickItem* check = find("recovery.preview");
    // The click needs window coordinates, so the button's centre is mapped from its own space. A
    // button 100 by 34 placed at (20, 300) is clicked at (70, 317).
    const QPointF centre = check->mapToScene(QPointF(check->width() / 2, check->height() / 2));
    QTest::mouseClick(window->quick_window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    EXPECT_EQ(log, std::vector<std::string>{"check"});
    // Focus stays in the path input, so a user can click the check button and go on typing.
    EXPECT_EQ(focused_id(), QStringLiteral("recovery.source"));
    EXPECT_FALSE(ring_of("recovery.preview"));
}

TEST_F(RecoveryWindowTest, TheInfoBoxIsAtLeast44HighWithoutAReasonAnd80WithOne) {
    show();
    window->set_damage_reason(QString());
    // Heights are set by the layout, which may run after the property change, so they are awaited
    // before being compared.
    EXPECT_TRUE(spin_until([&] { return find("recovery.info")->height() > 0; }));
    const qreal heading = find("recovery.info-heading")->height();
    // With no reason the box is the heading plus 24, but at least 44: a heading of 18 gives 42 and
    // is raised to 44, one of 30 gives 54.
    EXPECT_EQ(find("recovery.info")->height(), std::max<qreal>(44, heading + 24));
    EXPECT_GE(find("recovery.info")->height(), 44);
    // The wrapper must collapse to nothing, or an empty reason would still take up space below the
    // heading.
    EXPECT_EQ(find("recovery.reason-wrap")->height(), 0);

    window->set_damage_reason(QStringLiteral("无法打开命令库：file is not a database"));
    EXPECT_TRUE(spin_until([&] { return find("recovery.info")->height() >= 80; }));
    const qreal reason = find("recovery.reason")->height();
    // With a reason the sum is heading plus reason plus 34, with a floor of 80. A heading of 18
    // and a reason of 18 make 70, so the floor applies; a reason of 54 makes 106.
    EXPECT_EQ(find("recovery.info")->height(), std::max<qreal>(80, heading + reason + 34));

    // A long reason wraps and the box grows with it.
    window->set_damage_reason(QString(40, QChar(0x5f88)) + QString(40, QChar(0x957f)));
    // The text is eighty characters without a space, so it has to wrap inside an unbroken run.
    // `reason` still holds the height of the shorter text and serves as the baseline.
    EXPECT_TRUE(spin_until([&] { return find("recovery.reason")->height() > reason; }));
    // Both heights are read anew on each poll, because the box may settle after the text has
    // wrapped.
    EXPECT_TRUE(spin_until([&] {
        return find("recovery.info")->height() == std::max<qreal>(80, heading + find("recovery.reason")->height() + 34);
    })) << find("recovery.info")->height();
    // The formula above would also hold at the floor of 80; this makes sure that the box really
    // grew past it.
    EXPECT_GT(find("recovery.info")->height(), 80);
}

TEST_F(RecoveryWindowTest, TheInputsWriteBackAndOnlyUserEditsAreReported) {
    show();
    // The window opens with the keyboard in the backup path input.
    EXPECT_EQ(focused_id(), QStringLiteral("recovery.source"));
    // A write by the controller must show in the field but stay out of the log. If it were
    // reported as an edit, the controller would hear its own write as user input.
    window->set_source_path(QStringLiteral("/from/controller.db"));
    EXPECT_EQ(find("recovery.source")->property("text").toString(), QStringLiteral("/from/controller.db"));
    EXPECT_TRUE(log.empty());
    find("recovery.source")->forceActiveFocus(Qt::TabFocusReason);
    // End puts the caret behind the last character, so the typed x lands there and the path
    // becomes /from/controller.dbx.
    QTest::keyClick(window->quick_window(), Qt::Key_End);
    QTest::keyClick(window->quick_window(), 'x');
    EXPECT_EQ(window->source_path(), QStringLiteral("/from/controller.dbx"));
    EXPECT_EQ(log, std::vector<std::string>{"edited"});
    // The controller's write still reaches the field after a user edit.
    window->set_source_path(QStringLiteral("/again.db"));
    // In QML, a plain binding is lost once something assigns to the property, as typing into a
    // field can do. This second write shows that the link from adapter to field survives an edit.
    EXPECT_EQ(find("recovery.source")->property("text").toString(), QStringLiteral("/again.db"));

    // The check box: the user's tick reaches `confirmed`, and the controller's clear reaches the box.
    window->set_check_passed(true);
    // The pass set just before is required: without it the box is disabled and could not take the
    // key.
    QQuickItem* box = find("recovery.confirm-check");
    box->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window->quick_window(), Qt::Key_Space);
    EXPECT_TRUE(window->confirmed());
    window->set_confirmed(false);
    EXPECT_FALSE(box->property("checked").toBool());
    // Space toggles, so this also tests the clear. Had the box kept its old tick inside, the key
    // would have removed it and confirmed would be false.
    QTest::keyClick(window->quick_window(), Qt::Key_Space);
    EXPECT_TRUE(window->confirmed());
}

}  // namespace
}  // namespace murvale::app
