// The manager's edit form offscreen, through the window adapter, with handlers that record every
// callback and react where the controller would (a new draft is no stored command): the buttons'
// rules on every road, the two-way fields, which parts exist when, the sizes at the window's two
// widths, the accessibility table, the scroll offset and screenshots.
#include "manager_window_support.h"

#include <QAccessible>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace murvale::app {
namespace {

using testing::spin_until;

// Numbered from 1, so aliases(2) gives "别名-1" and "别名-2", and no two entries are equal. The tests
// below turn on two counts: with 15 rows the add button can still act, with 16 it cannot.
QStringList aliases(int n) {
    QStringList out;
    for (int i = 0; i < n; ++i) out << QStringLiteral("别名-%1").arg(i + 1);
    return out;
}

// The window fixture's recording handlers, with the form's own lines on top.
class EditFormTest : public manager_testing::ManagerWindowTest {
protected:
    // The base fixture must run first, because record_form() registers its handlers on the window
    // that w points to. A failed ASSERT in the base returns only from the base's SetUp, so the
    // check here keeps record_form() from using a window that was never made.
    void SetUp() override {
        manager_testing::ManagerWindowTest::SetUp();
        if (HasFatalFailure()) return;
        record_form();
    }
    // A window made afresh, as the first open of the manager makes it.
    void remake() {
        // Until the next line w still points at the window made before, so nothing may use it in
        // between. A fatal failure ends only this method, and callers have to test
        // HasFatalFailure() themselves before they go on with w.
        ASSERT_NO_FATAL_FAILURE(make_view(new_manager_window));
        w = static_cast<ManagerWindow*>(view_.get());
        log.clear();
        // Handlers belong to the window object, so a new window starts without them and both sets
        // are registered again, the fixture's first and the form's after it. The log is emptied
        // beforehand so that lines from the former window cannot count in the new one's checks.
        record();
        record_form();
    }
    void record_form() {
        // Makes a handler that appends one fixed word to the log. The word is captured by value,
        // because the handler lives on in the window after record_form() has returned.
        auto line = [this](std::string s) { return [this, s] { log.push_back(s); }; };
        w->on_duplicate_command(line("duplicate"));
        w->on_locate_target(line("locate"));
        w->on_pick_target_file(line("pick"));
        w->on_add_extra_alias(line("add-alias"));
        w->on_delete_command(line("delete"));
        w->on_discard_requested(line("discard"));
        w->on_save(line("save"));
        w->on_apply_alias_suggestion(line("apply"));
        // The controller reads the draft, never a value passed along: log what it would read.
        w->on_draft_edited([this] {
            // Seven values joined by bars: alias, title, target, category, workdir, kind, enabled.
            // With only the alias "abc", kind 0 and the box checked, the line is
            // "edited:abc|||||0|1". Tests rely on this layout: the last character is the enabled
            // flag, and "|0|" near the end is the kind. A new value added at the end would break
            // the check on the last character.
            log.push_back("edited:" + (w->draft_alias() + u'|' + w->draft_title() + u'|' + w->draft_target() + u'|' +
                                       w->draft_category() + u'|' + w->draft_workdir() + u'|' +
                                       QString::number(w->draft_kind()) + u'|' + (w->draft_enabled() ? u'1' : u'0'))
                                          .toStdString());
        });
        // Ctrl+N opens an empty draft, as the controller does.
        w->on_new_command([this] {
            // Only the state that the rules depend on is changed here; alias, title and target
            // keep their text. The logged "new" is the one line that
            // AFocusedButtonThatLosesItsRuleDoesNotAct removes before it demands an empty log.
            log.push_back("new");
            w->set_draft_is_saved(false);
            w->set_dirty(false);
            w->set_editor_title(QStringLiteral("新建命令"));
        });
    }
    // Layouts that follow a text's height settle over more than one polish: a frame rendered
    // here runs them, twice for a change that moves a second layout.
    void settle_layout() {
        settle();
        for (int i = 0; i < 2; ++i) (void)w->quick_window()->grabWindow();
        settle();
    }
    // The form is the slot's first child. value(0) gives null when the slot has no children, but
    // the slot itself has to be found, since its result is used unchecked.
    QQuickItem* form() const { return find(QStringLiteral("manager.edit-slot"))->childItems().value(0); }
    QQuickItem* get(const char* name) const { return find(QString::fromLatin1(name)); }
    // The item's own rectangle in the coordinates of `in`. A part that is not found gives an empty
    // rectangle of size 0 at the origin, so a test that only compares positions or overlaps should
    // first make sure that the part is there.
    QRectF rect_in(const char* name, QQuickItem* in) const {
        QQuickItem* item = get(name);
        return item ? item->mapRectToItem(in, QRectF(0, 0, item->width(), item->height())) : QRectF();
    }
    // Scrolls the cards so that `item` (when it is in them) is in view, as the user would.
    void reveal(QQuickItem* item) {
        // Parts outside the scrolling cards, such as the header and the action bar, need no
        // scrolling and leave the offset as it is.
        QQuickItem* cards = get("manager.edit.cards");
        if (!cards || !cards->isAncestorOf(item)) return;
        settle_layout();
        auto* flick = get("manager.edit.scroll")->property("contentItem").value<QQuickItem*>();
        // Measured against the cards, which move with the content, so the result does not depend
        // on the present offset. The item ends up 40 below the upper edge unless the content ends
        // first. With an item at 300, content 900 high and a view of 500, bottom is 400 and the
        // window gets -260, as its offset is the negative of contentY. The max() keeps bottom at 0
        // or more for content that fits, which std::clamp needs for its range.
        const double top = item->mapRectToItem(cards, QRectF(0, 0, 1, 1)).top();
        const double bottom = std::max(0.0, flick->property("contentHeight").toDouble() - flick->height());
        w->set_editor_scroll(-std::clamp(top - 40, 0.0, bottom));
        settle();
    }
    // Sends a real mouse click to the window at the item's centre, whether or not the item is
    // enabled; the tests of disabled buttons depend on that. The centre is computed last, because
    // scrolling and layout both move the item.
    void click(QQuickItem* item) {
        reveal(item);
        settle_layout();  // the notice above the panes may have just come or gone
        const QPointF c = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(w->quick_window(), Qt::LeftButton, {}, c.toPoint());
        settle();
    }
    void key(Qt::Key k, Qt::KeyboardModifiers m = {}) {
        QTest::keyClick(w->quick_window(), k, m);
        settle();
    }
    // Moves the focus off every part of the form, as a click on an empty spot does.
    void unfocus() {
        // Clearing the focus on the item and then giving it to the slot leaves it at a known place
        // outside the buttons. A later hasActiveFocus() on a button then tells about the focus
        // request under test and not about a leftover from the previous round.
        if (QQuickItem* at = w->quick_window()->activeFocusItem()) at->setFocus(false);
        find(QStringLiteral("manager.edit-slot"))->forceActiveFocus();
        settle();
    }
    // Triggers the press action through the accessibility interface, without mouse position,
    // scrolling or keyboard focus. An item without such an interface fails the test here and is
    // not pressed.
    void press_accessibly(QQuickItem* item) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(item);
        ASSERT_TRUE(a && a->actionInterface());
        a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        settle();
    }
    // Names of the form's parts that exist, in tree order, out of those a test asks about.
    std::vector<std::string> present(const std::vector<std::string>& names) const {
        // Collects names depth first, a parent before its children, and skips whatever lies under
        // an invisible item. Repeats are kept, so sixteen chips give sixteen equal entries. The
        // order of `names` has no influence; it is only the filter.
        std::vector<std::string> out;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            for (QQuickItem* child : at->childItems()) {
                if (!child->isVisible()) continue;
                const std::string n = child->objectName().toStdString();
                if (std::find(names.begin(), names.end(), n) != names.end()) out.push_back(n);
                walk(child);
            }
        };
        walk(form());
        return out;
    }
    void take_screenshot(const QString& name) {
        settle_layout();
        ASSERT_NO_FATAL_FAILURE(testing::save_screenshot(w->quick_window(), name));
    }
    // A stored command with a target and no changes: the state in which every button can act.
    void stored_command() {
        // Each value serves some button's rule: the target lets locate act, the saved flag
        // duplicate and delete, the dirty flag discard, and the suggestion brings the apply button
        // into being. Fifteen aliases leave room for one more, so add can act too. The two
        // expanded flags and the launch kind are not touched, so a test that changes them has to
        // put them back.
        w->set_editor_title(QStringLiteral("编辑命令"));
        w->set_draft_alias(QStringLiteral("np"));
        w->set_draft_title(QStringLiteral("记事本"));
        w->set_draft_target(QStringLiteral("/usr/bin/notepad"));
        w->set_draft_is_saved(true);
        w->set_dirty(true);
        w->set_draft_extra_aliases(aliases(15));
        w->set_alias_suggestion(QStringLiteral("my-app"));
        w->set_busy(false);
        settle();
    }

    // The one-line text fields: how the controller writes each and reads it back, and whether it
    // sits in the advanced section.
    struct TextField {
        // An advanced field has no item while that section is closed, so a test sets the expanded
        // flag from `advanced` before it looks up `id`. The two functions go through the window's
        // properties and never through the item.
        const char* id;
        std::function<void(const QString&)> write;
        std::function<QString()> read;
        bool advanced;
    };
    // The functions look up w when they are called, not when the list is built.
    std::vector<TextField> text_fields() {
        return {
            {"manager.edit.alias", [this](const QString& v) { w->set_draft_alias(v); }, [this] { return w->draft_alias(); },
             false},
            {"manager.edit.title", [this](const QString& v) { w->set_draft_title(v); }, [this] { return w->draft_title(); },
             false},
            {"manager.edit.target", [this](const QString& v) { w->set_draft_target(v); },
             [this] { return w->draft_target(); }, false},
            {"manager.edit.category", [this](const QString& v) { w->set_draft_category(v); },
             [this] { return w->draft_category(); }, false},
            {"manager.edit.workdir", [this](const QString& v) { w->set_draft_workdir(v); },
             [this] { return w->draft_workdir(); }, true},
        };
    }
};

// A button is checked in one of two ways: when `property` is set, by that boolean on the root
// flipping with nothing logged; when it is null, by the log holding exactly `action`. A new entry
// should therefore fill one of the two and leave the other empty or null.
struct ButtonCase {
    const char* id;
    const char* action;  // the logged callback; empty for the toggles, which flip a property
    const char* property;
};
const ButtonCase kButtons[] = {
    {"manager.duplicate", "duplicate", nullptr},
    {"manager.edit.locate-target", "locate", nullptr},
    {"manager.edit.alias-apply", "apply", nullptr},
    {"manager.edit.pick-file", "pick", nullptr},
    {"manager.edit.extra-aliases-toggle", "", "extraAliasesExpanded"},
    {"manager.edit.extra-alias.add", "add-alias", nullptr},
    {"manager.edit.advanced-toggle", "", "advancedExpanded"},
    {"manager.delete", "delete", nullptr},
    {"manager.discard", "discard", nullptr},
    {"manager.save", "save", nullptr},
};

// Runs 6 states by 4 roads by 10 buttons, 240 rounds in all. Each round starts from
// stored_command(), applies one state, and presses the button. A button that can act must do so
// exactly once, and one that cannot must leave both the log and its property unchanged.
TEST_F(EditFormTest, ButtonsActOnlyWhileTheirRuleHoldsOnEveryRoad) {
    show();
    struct State {
        const char* what;
        std::function<void()> set;
        // The complete set for this state: a button not named here is expected to act. Leaving out
        // an id is therefore a claim too, as with save, which has to work while there are no
        // changes.
        std::vector<const char*> disabled;
    };
    // Each entry changes one thing from the state in which the ten buttons can act, so a failure
    // points at a single rule. "new draft", for example, keeps the dirty flag, which is why
    // discard is not in its list.
    const std::vector<State> states = {
        {"all can act", [] {}, {}},
        {"busy", [&] { w->set_busy(true); },
         {"manager.duplicate", "manager.edit.locate-target", "manager.edit.alias-apply", "manager.edit.pick-file",
          "manager.edit.extra-aliases-toggle", "manager.edit.extra-alias.add", "manager.edit.advanced-toggle",
          "manager.delete", "manager.discard", "manager.save"}},
        {"new draft", [&] { w->set_draft_is_saved(false); }, {"manager.duplicate", "manager.delete"}},
        {"empty target", [&] { w->set_draft_target(QString()); }, {"manager.edit.locate-target"}},
        {"no changes", [&] { w->set_dirty(false); }, {"manager.discard"}},
        {"sixteen aliases", [&] { w->set_draft_extra_aliases(aliases(16)); }, {"manager.edit.extra-alias.add"}},
    };
    enum Road { Click, Space, Enter, Accessible };
    for (const State& s : states) {
        for (Road road : {Click, Space, Enter, Accessible}) {
            for (const ButtonCase& b : kButtons) {
                SCOPED_TRACE(std::string(s.what) + " / road " + std::to_string(road) + " / " + b.id);
                // Set up afresh for each button, which also takes back what the previous round's
                // state changed, such as the busy flag or an emptied target.
                stored_command();
                s.set();
                settle();
                unfocus();
                QQuickItem* button = get(b.id);
                ASSERT_NE(button, nullptr);
                // Compared as std::string, since == on two const char* would compare addresses and
                // not the text.
                const bool can = std::find_if(s.disabled.begin(), s.disabled.end(), [&](const char* d) {
                                     return std::string(d) == b.id;
                                 }) == s.disabled.end();
                EXPECT_EQ(button->isEnabled(), can);
                EXPECT_DOUBLE_EQ(button->opacity(), can ? 1.0 : 0.42);
                // Read after the state is set and just before the press, so that the expected
                // value is a flip from here. The log is emptied at the same point, so lines caused
                // by the setup do not count as the button's action.
                const bool before = b.property ? w->root()->property(b.property).toBool() : false;
                log.clear();
                switch (road) {
                case Click: click(button); break;
                case Space:
                case Enter:
                    button->forceActiveFocus(Qt::TabFocusReason);
                    settle();
                    EXPECT_EQ(button->hasActiveFocus(), can) << "a button that cannot act takes no focus";
                    // The key goes to whatever holds the focus, not to the button as such. If the
                    // button refused the focus, a key would test some other item, so none is sent;
                    // the checks below still run and expect no effect.
                    if (button->hasActiveFocus()) key(road == Space ? Qt::Key_Space : Qt::Key_Return);
                    break;
                case Accessible: press_accessibly(button); break;
                }
                if (b.property) {
                    EXPECT_EQ(w->root()->property(b.property).toBool(), can ? !before : before);
                    EXPECT_TRUE(log.empty());
                } else {
                    EXPECT_EQ(log, can ? std::vector<std::string>{b.action} : std::vector<std::string>{});
                }
                // stored_command() does not close these sections. An open alias list holds a
                // second item named "manager.edit.extra-alias.add", so leaving it open would make
                // the lookup by name ambiguous in the next round.
                w->set_extra_aliases_expanded(false);
                w->set_advanced_expanded(false);
            }
        }
    }
}

// Covers the change of a rule under a button that already has the focus, where the test above sets
// the rule first. After the change the button is tried with both keys, the accessible press and
// the mouse; none may act, and both the focus and its ring have to be gone.
TEST_F(EditFormTest, AFocusedButtonThatLosesItsRuleDoesNotAct) {
    show();
    struct Case {
        const char* id;
        std::function<void()> take_rule;
    };
    const Case cases[] = {
        {"manager.delete", [&] { key(Qt::Key_N, Qt::ControlModifier); }},  // the reported road
        {"manager.duplicate", [&] { w->set_draft_is_saved(false); }},
        {"manager.discard", [&] { w->set_dirty(false); }},
        {"manager.edit.locate-target", [&] { w->set_draft_target(QString()); }},
        {"manager.edit.extra-alias.add", [&] { w->set_draft_extra_aliases(aliases(16)); }},
        {"manager.save", [&] { w->set_busy(true); }},
        {"manager.edit.pick-file", [&] { w->set_busy(true); }},
        {"manager.edit.alias-apply", [&] { w->set_busy(true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        stored_command();
        QQuickItem* button = get(c.id);
        ASSERT_NE(button, nullptr);
        button->forceActiveFocus(Qt::TabFocusReason);
        settle();
        // Without the focus at this point the two key presses below would pass without proving
        // anything.
        ASSERT_TRUE(button->hasActiveFocus());
        log.clear();
        c.take_rule();
        settle();
        // By now the focus should have left the button, so these keys reach the window and
        // whatever has the focus instead. Should that be another button that acts, its line in the
        // log fails the test as well.
        key(Qt::Key_Space);
        key(Qt::Key_Return);
        press_accessibly(button);
        click(button);
        // Ctrl+N logs "new" by design, in the delete case. For the other cases there is nothing to
        // erase.
        std::erase(log, std::string("new"));
        // The streamed message is evaluated only when the check fails, and then the log has at
        // least one line, so front() is valid.
        EXPECT_TRUE(log.empty()) << log.front();
        EXPECT_FALSE(button->hasActiveFocus());
        EXPECT_FALSE(button->findChild<QObject*>(QStringLiteral("focusRing"))->property("active").toBool());
    }
}

// Tab runs through the form in markup order; the real-program test counts on it to reach delete.
TEST_F(EditFormTest, TabFromTheTargetRunsInMarkupOrderToDelete) {
    show();
    stored_command();
    // stored_command() leaves a suggestion set, and with it a hint and an apply button. Clearing
    // it brings the form to the plain shape whose tab stops are listed below.
    w->set_alias_suggestion(QString());
    settle();
    get("manager.edit.target")->forceActiveFocus(Qt::MouseFocusReason);
    std::vector<std::string> order;
    for (int i = 0; i < 8; ++i) {
        key(Qt::Key_Tab);
        QQuickItem* at = w->quick_window()->activeFocusItem();
        while (at && !at->objectName().startsWith(QLatin1String("manager."))) at = at->parentItem();
        // The focus may sit in an unnamed item inside a control, so the loop climbs to the nearest
        // ancestor with a "manager." name. A "?" in the result means that the focus left the named
        // parts.
        order.push_back(at ? at->objectName().toStdString() : "?");
    }
    // Both sections are closed here, so their fields are not among the stops; opening one by
    // default would change this list. Eight presses end on discard, one stop past delete.
    EXPECT_EQ(order, (std::vector<std::string>{"manager.edit.pick-file", "manager.edit.category", "manager.edit.enabled",
                                               "manager.edit.extra-aliases-toggle", "manager.edit.extra-alias.add",
                                               "manager.edit.advanced-toggle", "manager.delete", "manager.discard"}));
}

TEST_F(EditFormTest, FieldsShowControllerWritesSilentlyAndReportEachUserEditOnce) {
    show();
    const std::vector<TextField> cases = text_fields();
    for (const TextField& c : cases) {
        SCOPED_TRACE(c.id);
        // Only the working directory needs the advanced section; for the other fields it is
        // closed.
        w->set_advanced_expanded(c.advanced);
        log.clear();
        c.write(QStringLiteral("ab"));
        settle();
        QQuickItem* field = get(c.id);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->property("text").toString(), QStringLiteral("ab"));
        EXPECT_TRUE(log.empty()) << "a controller write is no edit";

        field->forceActiveFocus();
        // The cursor has to stand behind "ab", or the typed character would land elsewhere and
        // "abc" would not come out.
        key(Qt::Key_End);
        key(Qt::Key_C);  // typing
        EXPECT_EQ(c.read(), QStringLiteral("abc"));
        ASSERT_EQ(log.size(), 1u);
        EXPECT_NE(log[0].find("abc"), std::string::npos) << "the handler reads the new text: " << log[0];

        QGuiApplication::clipboard()->setText(QStringLiteral("粘贴"));
        key(Qt::Key_V, Qt::ControlModifier);  // paste
        EXPECT_EQ(c.read(), QStringLiteral("abc粘贴"));
        key(Qt::Key_Backspace);  // delete
        EXPECT_EQ(c.read(), QStringLiteral("abc粘"));
        // One line each for the typed character, the paste and the deletion. The paste brings in
        // two characters and still counts as one edit.
        EXPECT_EQ(log.size(), 3u);

        key(Qt::Key_Return);  // Enter saves nothing and reports nothing
        key(Qt::Key_Enter);
        EXPECT_EQ(log.size(), 3u);
        EXPECT_EQ(c.read(), QStringLiteral("abc粘"));

        // Busy: the field keeps its text and takes nothing.
        w->set_busy(true);
        settle();
        EXPECT_FALSE(field->isEnabled());
        key(Qt::Key_X);
        EXPECT_EQ(c.read(), QStringLiteral("abc粘"));
        EXPECT_EQ(log.size(), 3u);
        w->set_busy(false);
        // Each log line carries the text of all the fields. An "abc" left in this one would
        // satisfy the search for "abc" in the next field's line, even if that field's own text
        // were missing from it.
        c.write(QString());
        settle();
    }

    // The check box: a controller write is silent, a toggle flips the property first.
    log.clear();
    // Starts from off so that the click turns it on. The final '1' in the log then shows that the
    // handler already read the new value; a handler called before the flip would have logged '0'.
    w->set_draft_enabled(false);
    settle();
    QQuickItem* check = get("manager.edit.enabled");
    EXPECT_FALSE(check->property("checked").toBool());
    EXPECT_TRUE(log.empty());
    click(check);
    EXPECT_TRUE(w->draft_enabled());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].back(), '1');

    // The launch kind: a controller write shows "程序及参数", a choice by the user is one edit.
    w->set_advanced_expanded(true);
    w->set_draft_kind(1);
    settle();
    log.clear();
    QQuickItem* kind = get("manager.edit.kind");
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->property("currentText").toString(), QStringLiteral("程序及参数"));
    EXPECT_TRUE(log.empty());
    kind->forceActiveFocus();
    // Up moves from entry 1 to entry 0. The kind is the sixth value, between two bars, so "|0|"
    // finds it; the enabled flag has no bar behind it and cannot match.
    key(Qt::Key_Up);
    EXPECT_EQ(w->draft_kind(), 0);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("|0|"), std::string::npos) << log[0];
}

// A paste with line breaks or tabs into a one-line field shows and reports spaces where they
// were, in one edit; the field then still shows what the controller writes.
TEST_F(EditFormTest, APastedLineBreakOrTabBecomesASpace) {
    show();
    const std::vector<TextField> cases = text_fields();
    for (const TextField& c : cases) {
        SCOPED_TRACE(c.id);
        w->set_advanced_expanded(c.advanced);
        c.write(QStringLiteral("ab"));
        settle();
        QQuickItem* field = get(c.id);
        ASSERT_NE(field, nullptr);
        field->forceActiveFocus();
        key(Qt::Key_End);
        log.clear();
        // Holds a line feed, a carriage return with line feed, and a tab. The pair counts as one
        // break and becomes one space, not two.
        QGuiApplication::clipboard()->setText(QStringLiteral("/bin/ls\n/tmp/x\r\ny\tz"));
        key(Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(field->property("text").toString(), QStringLiteral("ab/bin/ls /tmp/x y z"));
        EXPECT_EQ(c.read(), QStringLiteral("ab/bin/ls /tmp/x y z"));
        // The end of the text: 2 for "ab", 7 for "/bin/ls", 6 for "/tmp/x", one each for y and z,
        // and three spaces make 20. The "q" typed below checks the same from the user's side, as
        // it has to land at the end.
        EXPECT_EQ(field->property("cursorPosition").toInt(), 20);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_NE(log[0].find("ab/bin/ls /tmp/x y z"), std::string::npos) << log[0];
        key(Qt::Key_Q);
        EXPECT_EQ(c.read(), QStringLiteral("ab/bin/ls /tmp/x y zq"));
        c.write(QStringLiteral("next"));
        settle();
        EXPECT_EQ(field->property("text").toString(), QStringLiteral("next"));
        c.write(QString());
        settle();
    }
}

TEST_F(EditFormTest, ConditionalPartsFollowTheDraftInMarkupOrder) {
    show();
    const std::vector<std::string> names = {
        "manager.duplicate", "unsavedBadge", "manager.edit.locate-target", "manager.edit.alias",
        "manager.edit.alias-hint", "manager.edit.alias-apply", "manager.edit.title", "extraAliasChip",
        "extraAliasesEmptyText", "manager.edit.extra-aliases-toggle", "manager.edit.extra-alias.add",
        "manager.edit.extra-alias.list", "manager.edit.advanced-toggle", "manager.edit.kind", "manager.edit.workdir",
        "manager.edit.args.add", "manager.edit.env", "manager.delete", "manager.save"};
    using V = std::vector<std::string>;
    // What a plain draft shows above the aliases, without badge or hint. Duplicate is listed for a
    // new draft too, and so is delete in `tail`: there they are disabled, not absent.
    const V head = {"manager.duplicate", "manager.edit.locate-target", "manager.edit.alias", "manager.edit.title"};
    auto cat = [](std::initializer_list<V> parts) {
        V out;
        for (const V& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const V buttons = {"manager.edit.extra-aliases-toggle", "manager.edit.extra-alias.add", "manager.edit.advanced-toggle"};
    const V tail = {"manager.delete", "manager.save"};
    struct Case {
        const char* what;
        std::function<void()> set;
        V expected;
    };
    const Case cases[] = {
        {"new draft", [] {}, cat({head, {"extraAliasesEmptyText"}, buttons, tail})},
        {"stored and dirty",
         [&] {
             w->set_draft_is_saved(true);
             w->set_dirty(true);
         },
         cat({{"manager.duplicate", "unsavedBadge", "manager.edit.locate-target", "manager.edit.alias",
               "manager.edit.title", "extraAliasesEmptyText"},
              buttons, tail})},
        {"suggestion", [&] { w->set_alias_suggestion(QStringLiteral("my-app")); },
         cat({{"manager.duplicate", "manager.edit.locate-target", "manager.edit.alias", "manager.edit.alias-hint",
               "manager.edit.alias-apply", "manager.edit.title", "extraAliasesEmptyText"},
              buttons, tail})},
        {"one alias", [&] { w->set_draft_extra_aliases(aliases(1)); }, cat({head, {"extraAliasChip"}, buttons, tail})},
        {"sixteen aliases, list open",
         [&] {
             // The open list adds a second add button under the same name, which comes after the
             // list in tree order. That is why the expected names hold it twice.
             w->set_draft_extra_aliases(aliases(16));
             w->set_extra_aliases_expanded(true);
         },
         cat({head, V(16, "extraAliasChip"),
              {"manager.edit.extra-aliases-toggle", "manager.edit.extra-alias.add", "manager.edit.extra-alias.list",
               "manager.edit.extra-alias.add", "manager.edit.advanced-toggle"},
              tail})},
        {"kind 0, advanced open",
         [&] {
             w->set_draft_kind(0);
             w->set_advanced_expanded(true);
         },
         cat({head, {"extraAliasesEmptyText"}, buttons, {"manager.edit.kind", "manager.edit.workdir"}, tail})},
        {"kind 1, advanced open",
         [&] {
             // Of the three kinds, only this one brings the argument and environment parts; kinds
             // 0 and 2 show the same two fields.
             w->set_draft_kind(1);
             w->set_advanced_expanded(true);
         },
         cat({head, {"extraAliasesEmptyText"}, buttons,
              {"manager.edit.kind", "manager.edit.workdir", "manager.edit.args.add", "manager.edit.env"}, tail})},
        {"kind 2, advanced open",
         [&] {
             w->set_draft_kind(2);
             w->set_advanced_expanded(true);
         },
         cat({head, {"extraAliasesEmptyText"}, buttons, {"manager.edit.kind", "manager.edit.workdir"}, tail})},
        {"kind 1, advanced closed", [&] { w->set_draft_kind(1); }, cat({head, {"extraAliasesEmptyText"}, buttons, tail})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts back each property that some case changes, so a case lists just its own differences
        // and the cases can be reordered. A new case that touches another property needs its reset
        // here.
        w->set_draft_is_saved(false);
        w->set_dirty(false);
        w->set_alias_suggestion(QString());
        w->set_draft_extra_aliases({});
        w->set_extra_aliases_expanded(false);
        w->set_advanced_expanded(false);
        w->set_draft_kind(0);
        settle();
        c.set();
        settle();
        EXPECT_EQ(present(names), c.expected);
    }

    // Collapsing loses nothing: the values live in the window.
    w->set_draft_workdir(QStringLiteral("/tmp"));
    w->set_draft_kind(1);
    w->set_advanced_expanded(true);
    settle();
    // The settle() between closing and opening lets the section's items really go. Set back to
    // back, the two writes might pass as no change, and the test would read fields that were never
    // made again.
    w->set_advanced_expanded(false);
    settle();
    w->set_advanced_expanded(true);
    settle();
    EXPECT_EQ(get("manager.edit.workdir")->property("text").toString(), QStringLiteral("/tmp"));
    EXPECT_EQ(get("manager.edit.kind")->property("currentIndex").toInt(), 1);

    // The hint names the suggestion; the chips show the rows as they are.
    w->set_alias_suggestion(QStringLiteral("my-app"));
    // An empty row and one with blanks around it: each must get its chip, with the text neither
    // dropped nor trimmed. Rewriting row 0 alone then has to change the first chip and leave the
    // second.
    w->set_draft_extra_aliases({QString(), QStringLiteral(" b ")});
    settle();
    EXPECT_EQ(get("manager.edit.alias-hint")->property("text").toString(),
              QStringLiteral("别名不能含空格，保存时将改为「my-app」"));
    w->set_draft_extra_alias_row(0, QStringLiteral("a"));
    settle();
    std::vector<QString> chips;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
        for (QQuickItem* child : at->childItems()) {
            if (child->objectName() == QLatin1String("extraAliasChip"))
                chips.push_back(child->childItems().value(0)->property("text").toString());
            walk(child);
        }
    };
    walk(form());
    EXPECT_EQ(chips, (std::vector<QString>{QStringLiteral("a"), QStringLiteral(" b ")}));
}

TEST_F(EditFormTest, SizesAtBothWindowWidths) {
    for (int window_width : {960, 1180}) {
        for (bool badge : {false, true}) {
            SCOPED_TRACE(std::to_string(window_width) + (badge ? " with badge" : ""));
            show(window_width, 760);
            w->set_dirty(badge);
            w->set_draft_extra_aliases(aliases(16));
            w->set_status_text(QString());
            settle_layout();
            QQuickItem* f = form();
            // Gives 347 for the 960 window and 567 for the 1180 one: the form takes the whole 220
            // by which the window grows.
            const double width = window_width - 581 - 32;
            EXPECT_DOUBLE_EQ(f->width(), width);
            EXPECT_DOUBLE_EQ(f->mapToItem(get("manager.right-pane"), QPointF()).x(), 16);

            const QRectF header = rect_in("manager.edit.header", f);
            EXPECT_GE(header.height(), 28);
            for (const char* id : {"manager.duplicate", "manager.edit.locate-target"}) {
                const QRectF r = rect_in(id, f);
                EXPECT_DOUBLE_EQ(r.height(), 28) << id;
                EXPECT_NEAR(r.center().y(), header.center().y(), 0.5) << id;  // centred on whole pixels
            }
            EXPECT_DOUBLE_EQ(rect_in("manager.edit.locate-target", f).right(), width);
            if (badge) {
                EXPECT_DOUBLE_EQ(rect_in("unsavedBadge", f).height(), 22);
                EXPECT_DOUBLE_EQ(rect_in("unsavedBadge", f).left(), rect_in("manager.duplicate", f).right() + 8);
            }

            const QRectF bar = rect_in("manager.edit.action-bar", f);
            // The buttons stand 9 below the bar's top and are 34 high, which leaves 9 of the 52
            // beneath them. The hint at 16 with a height of 20 leaves 16, so both are centred at
            // 26.
            EXPECT_DOUBLE_EQ(bar.height(), 52);
            EXPECT_DOUBLE_EQ(bar.bottom(), f->height());
            for (const char* id : {"manager.delete", "manager.discard", "manager.save"}) {
                const QRectF r = rect_in(id, f);
                EXPECT_DOUBLE_EQ(r.top() - bar.top(), 9) << id;
                EXPECT_DOUBLE_EQ(r.height(), 34) << id;
                EXPECT_GE(r.width(), 64) << id;
            }
            const QRectF hint = rect_in("saveShortcutHint", f);
            EXPECT_DOUBLE_EQ(hint.top() - bar.top(), 16);
            EXPECT_DOUBLE_EQ(hint.height(), 20);
            EXPECT_DOUBLE_EQ(hint.right(), width);
            EXPECT_DOUBLE_EQ(rect_in("manager.delete", f).left(), 0);
            EXPECT_DOUBLE_EQ(rect_in("manager.save", f).right() + 8, hint.left());

            for (const char* id : {"manager.edit.alias", "manager.edit.title", "manager.edit.target", "manager.edit.category"}) {
                const QRectF r = rect_in(id, f);
                EXPECT_GE(r.width(), 160) << id;
                EXPECT_GE(r.height(), 32) << id;
                // Fields fill the card less 32: 315 in the narrow window and 535 in the wide one,
                // well above the minimum of 160.
                EXPECT_DOUBLE_EQ(r.width(), width - 32) << id;
            }
            EXPECT_DOUBLE_EQ(rect_in("manager.edit.pick-file", f).width(), width - 32);
            EXPECT_DOUBLE_EQ(rect_in("manager.edit.pick-file", f).height(), 34);
            EXPECT_DOUBLE_EQ(rect_in("manager.edit.advanced-toggle", f).width(), width - 32);

            // Sixteen chips wrap inside the card: nothing scrolls sideways.
            const QRectF summary = rect_in("manager.edit.extra-aliases-summary", f);
            EXPECT_LE(summary.right(), width - 16 + 0.5);
            EXPECT_LE(get("manager.edit.cards")->width(), width);
            EXPECT_GT(summary.height(), 28);

            // Minimum height: the rows that do not scroll, the scroll area's 50 and the gaps.
            const double status = rect_in("editStatusLine", f).height();
            // With a header of 28 this is 166 plus the status line. The status height is measured
            // and not fixed, because the same sum is checked again below with a wrapped message.
            EXPECT_DOUBLE_EQ(f->property("minimumHeight").toDouble(), header.height() + 50 + status + 52 + 36);

            // A long status message wraps within the form and never moves the panes.
            const QRectF pane = get("manager.right-pane")->mapRectToScene(QRectF(0, 0, get("manager.right-pane")->width(), 1));
            w->set_status_text(QString(QStringLiteral("无法保存：目标路径不存在，请重新选择目标文件。")).repeated(6));
            settle_layout();
            EXPECT_DOUBLE_EQ(f->width(), width);
            EXPECT_LE(rect_in("editStatusLine", f).width(), width);
            // `status` is the height with the text cleared, so this demands clearly more than two
            // such heights: if that were 18, over 46. It proves that the message really wrapped
            // before the checks that nothing else moved.
            EXPECT_GT(rect_in("editStatusLine", f).height(), 2 * status + 10);
            EXPECT_DOUBLE_EQ(rect_in("manager.edit.action-bar", f).bottom(), f->height());
            // The measured strip is 1 high, so this compares the pane's position and width and
            // leaves its height out.
            EXPECT_EQ(get("manager.right-pane")->mapRectToScene(QRectF(0, 0, get("manager.right-pane")->width(), 1)), pane);
            EXPECT_DOUBLE_EQ(f->property("minimumHeight").toDouble(),
                             header.height() + 50 + rect_in("editStatusLine", f).height() + 52 + 36);
            EXPECT_TRUE(w->hide_window().ok());
        }
    }
}

// The badge appears between "复制" and "定位" on every road to a draft with changes, and no cell
// of the header overlaps another or leaves the row; a heading too wide for the form is cut.
TEST_F(EditFormTest, TheUnsavedBadgeKeepsItsPlaceOnEveryRoad) {
    struct Case {
        const char* what;
        int width;
        std::function<void()> before_show;  // what the controller wrote before the window first showed
        std::function<void()> after_show;   // then what happened in the open window, up to typing again
    };
    // Clears the dirty flag as its last step, as loading or saving a command would. Callers who
    // want the badge must set the flag after this call, not before.
    auto fill = [&](const char* title, const char* alias, bool saved) {
        w->set_editor_title(QString::fromUtf8(title));
        w->set_draft_alias(QString::fromUtf8(alias));
        w->set_draft_target(QStringLiteral("/usr/bin/true"));
        w->set_draft_is_saved(saved);
        w->set_dirty(false);
    };
    const Case cases[] = {
        {"opened-with-changes", 1180, [&] {  // the launcher's prefill: the draft has changes before the first frame
             fill("新建命令", "zzqq", false);
             w->set_dirty(true);
         }, [] {}},
        {"opened-with-changes-narrow", 960, [&] {
             fill("新建命令", "zzqq", false);
             w->set_dirty(true);
         }, [] {}},
        {"typed-after-a-save", 1180, [&] { fill("新建命令", "", false); }, [&] {
             // The badge comes, goes with the save, and comes again. Each step is rendered before
             // the next, since otherwise the flag would be back at true without the header ever
             // having been laid out without the badge.
             w->set_dirty(true);
             settle_layout();
             fill("编辑命令", "np", true);  // saved
             settle_layout();
             w->set_dirty(true);
         }},
        {"typed-after-a-delete", 1180, [&] { fill("编辑命令", "np", true); }, [&] {
             w->set_dirty(true);
             settle_layout();
             fill("编辑命令", "calc", true);  // the form moved to the next command
             settle_layout();
             w->set_dirty(true);
         }},
        {"typed-after-a-resize", 960, [&] { fill("编辑命令", "np", true); }, [&] {
             // Widens and narrows the window while there is no badge, ending at the size it was
             // shown with. The badge then has to find its place in a row whose widths have changed
             // twice.
             w->quick_window()->resize(1180, 760);
             settle_layout();
             w->quick_window()->resize(960, 600);
             settle_layout();
             w->set_dirty(true);
         }},
        {"long-heading", 960, [&] {
             fill("编辑命令", "np", true);
             w->set_editor_title(QStringLiteral("一个比表单还要宽得多的标题，放不下就截断"));
             w->set_dirty(true);
         }, [] {}},
    };
    for (bool dark : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (dark ? " dark" : " light"));
            // Each case needs a window that has never been shown, because before_show stands for
            // writes made ahead of the first frame. The functions in `cases` were built earlier
            // but read w when called, so they act on the new window.
            remake();
            if (HasFatalFailure()) return;
            w->set_theme_dark(dark);
            c.before_show();
            show(c.width, c.width == 960 ? 600 : 760);
            c.after_show();
            settle_layout();
            QQuickItem* header = get("manager.edit.header");
            ASSERT_NE(header, nullptr);
            const QRectF row(0, 0, header->width(), header->height());
            const QRectF heading = rect_in("editHeading", header);
            const QRectF duplicate = rect_in("manager.duplicate", header);
            const QRectF badge = rect_in("unsavedBadge", header);
            const QRectF locate = rect_in("manager.edit.locate-target", header);
            // rect_in() returns an empty rectangle for a missing part, and an empty rectangle
            // intersects nothing. Without this check the overlap tests below would pass with no
            // badge at all.
            ASSERT_TRUE(badge.isValid());
            EXPECT_DOUBLE_EQ(header->width(), form()->width());
            for (const QRectF& r : {heading, duplicate, badge, locate}) EXPECT_TRUE(row.contains(r)) << r.x() << "," << r.y();
            EXPECT_DOUBLE_EQ(locate.right(), row.right());
            // The row is checked from the right: locate ends at the edge, then a gap of 8, the
            // badge, a gap of 8, and duplicate. The heading only has to end at least 8 before
            // duplicate, so spare width stays on its side and a long heading is the part that
            // gives way.
            EXPECT_DOUBLE_EQ(badge.right() + 8, locate.left());
            EXPECT_DOUBLE_EQ(duplicate.right() + 8, badge.left());
            EXPECT_LE(heading.right() + 8, duplicate.left());
            EXPECT_FALSE(badge.intersects(locate));
            EXPECT_FALSE(badge.intersects(duplicate));
            EXPECT_FALSE(badge.intersects(heading));
            EXPECT_DOUBLE_EQ(badge.height(), 22);
            EXPECT_NEAR(badge.center().y(), row.center().y(), 0.5);
            take_screenshot(QStringLiteral("edit-form-header-%1-%2").arg(QLatin1String(c.what), dark ? "dark" : "light"));
            EXPECT_TRUE(w->hide_window().ok());
        }
    }
}

TEST_F(EditFormTest, ScrollOffsetFollowsTheWindowBothWays) {
    show(960, 600);
    // Sixteen aliases and the open advanced section make the form long enough that an offset of
    // 200 lies within its content in a window 600 high.
    w->set_draft_extra_aliases(aliases(16));
    w->set_advanced_expanded(true);
    w->set_draft_kind(1);
    settle();
    auto* flick = get("manager.edit.scroll")->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(flick, nullptr);
    w->set_editor_scroll(-120);
    settle();
    EXPECT_DOUBLE_EQ(flick->property("contentY").toDouble(), 120);
    // The other direction: the view is moved directly, as a user's scrolling would, and the window
    // must take over the value with its sign turned.
    flick->setProperty("contentY", 200.0);
    settle();
    EXPECT_DOUBLE_EQ(w->editor_scroll(), -200);
    w->set_editor_scroll(0);  // a newly opened draft starts at the top
    settle();
    EXPECT_DOUBLE_EQ(flick->property("contentY").toDouble(), 0);
}

// A section opened where the form shows it is in the very next frame; one opened below the
// visible part comes right after that frame, and either way it is all there.
TEST_F(EditFormTest, AnOpenedSectionIsInItsFirstFrameWhenShownAndRightAfterWhenBelow) {
    struct Case {
        const char* what;
        int height;
        double scroll;  // the window's offset, 0 or below
        bool in_first_frame;
        bool after_long_list = false;  // the last command had 16 extra aliases, their list open
    };
    const std::vector<Case> cases = {
        {"below the visible part", 760, 0, false},
        {"in a tall window", 1400, 0, true},
        {"scrolled into view", 760, -200, true},
        // Filling the form opens the card before it drops the last command's list: the card ends
        // up where the form shows it.
        {"shown once the last command's aliases are gone", 900, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        show(1180, c.height);
        w->set_advanced_expanded(false);
        // The aliases are there in each case, and their chips push the advanced card down. In the
        // case with the long list, the open list pushes it further until the list is dropped.
        w->set_draft_extra_aliases(aliases(16));
        w->set_extra_aliases_expanded(c.after_long_list);
        w->set_draft_kind(1);
        w->set_editor_scroll(c.scroll);
        settle();
        // The section must be absent beforehand, or finding it in the first frame would not show
        // that it was made for that frame. The next check makes sure that the requested offset was
        // taken as given.
        ASSERT_EQ(get("manager.edit.workdir"), nullptr);
        ASSERT_DOUBLE_EQ(w->editor_scroll(), c.scroll);

        QQuickWindow* q = w->quick_window();
        int frames = 0;
        bool made_in_first = false;
        // Notes, at the first swapped frame only, whether the field exists; later frames just
        // raise the count. The handler refers to local variables of this round, so it has to be
        // disconnected before the round ends.
        const auto seen = QObject::connect(q, &QQuickWindow::frameSwapped, q, [&] {
            if (frames++ == 0) made_in_first = get("manager.edit.workdir") != nullptr;
        });
        // From here to the first frame there must be no settle(), because it could let frames pass
        // before the test looks. The property writes all belong to the one change whose first
        // frame is examined.
        w->set_advanced_expanded(true);
        if (c.after_long_list) {
            w->set_extra_aliases_expanded(false);
            w->set_draft_extra_aliases({});
        }
        q->update();
        EXPECT_TRUE(spin_until([&] { return frames > 0; }));
        EXPECT_EQ(made_in_first, c.in_first_frame);
        // Also holds for the case below the visible part, where the fields may come after the
        // first frame. The argument and environment parts exist because the kind was set to 1.
        EXPECT_TRUE(spin_until([&] { return get("manager.edit.env") && get("manager.edit.args.add"); }));
        QObject::disconnect(seen);
        EXPECT_DOUBLE_EQ(w->editor_scroll(), c.scroll);
    }
}

// One line per exposed element: role, id, label, enabled (buttons and inputs) in tree order.
TEST_F(EditFormTest, AccessibilityMatchesTheTable) {
    show();
    stored_command();
    w->set_draft_extra_aliases({QStringLiteral("np2")});
    w->set_advanced_expanded(true);
    w->set_draft_kind(0);
    w->set_status_text(QStringLiteral("已保存。"));
    settle();
    QStringList lines;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
        for (QQuickItem* child : at->childItems()) {
            if (!child->isVisible()) continue;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(child);
            const QAccessible::Role role = a ? a->role() : QAccessible::NoRole;
            QString name;
            switch (role) {
            case QAccessible::StaticText: name = QStringLiteral("text"); break;
            case QAccessible::Button: name = QStringLiteral("button"); break;
            case QAccessible::Graphic: name = QStringLiteral("image"); break;
            case QAccessible::EditableText: name = QStringLiteral("text-input"); break;
            case QAccessible::CheckBox: name = QStringLiteral("checkbox"); break;
            case QAccessible::ComboBox: name = QStringLiteral("combobox"); break;
            default: break;
            }
            // An item without an accessible interface, or with a role not named above, gives no
            // line itself, but its children are still visited. Plain containers therefore do not
            // show up in the table.
            if (name.isEmpty()) {
                walk(child);
                continue;
            }
            // The id is filled in only for names that begin with "manager.". For others it stays
            // empty and the bars remain, as in "text||label", so the label is the third column
            // either way.
            QString line = name + u'|' + (child->objectName().startsWith(QLatin1String("manager.")) ? child->objectName() : QString()) +
                           u'|' + a->text(QAccessible::Name);
            if (role == QAccessible::Button || role == QAccessible::EditableText || role == QAccessible::CheckBox ||
                role == QAccessible::ComboBox)
                // Qt 6.4's bridge has no disabled state for Quick items: the answer is the item's flag.
                line += QStringLiteral("|enabled=") + (child->isEnabled() ? QStringLiteral("true") : QStringLiteral("false"));
            if (role == QAccessible::CheckBox) line += QStringLiteral("|checked=") + (a->state().checked ? QStringLiteral("true") : QStringLiteral("false"));
            lines << line;
            // The standard widgets answer for their own insides; a button's label and icon are listed.
            if (role == QAccessible::Button || role == QAccessible::StaticText) walk(child);
        }
    };
    walk(form());
    QFile table(QStringLiteral(MURVALE_SOURCE_DIR "/apps/murvale/tests/manager/edit_form_accessibility.txt"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList expected = QString::fromUtf8(table.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // Together with the skipped empty lines this lets the table hold blank lines and lines
    // starting with # as notes. The order of the remaining lines counts.
    expected.removeIf([](const QString& l) { return l.startsWith(u'#'); });
    EXPECT_EQ(lines.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
    // The comparison above is an EXPECT, so the test goes on after a mismatch and the new table
    // can still be written. Nothing is written when the variable is unset or empty.
    if (const QByteArray out = qgetenv("MURVALE_ACCESSIBILITY_OUT"); !out.isEmpty()) {
        QFile dump(QString::fromLocal8Bit(out));  // to review a changed table
        if (dump.open(QIODevice::WriteOnly)) dump.write(lines.join(u'\n').toUtf8() + '\n');
    }

    // Labels follow the state.
    w->set_busy(true);
    settle();
    QAccessibleInterface* save = QAccessible::queryAccessibleInterface(get("manager.save"));
    EXPECT_EQ(save->text(QAccessible::Name), QStringLiteral("操作中…"));
    EXPECT_FALSE(get("manager.save")->isEnabled());
    w->set_alias_suggestion(QString());
    settle();
    EXPECT_FALSE(exists("manager.edit.alias-hint"));
    EXPECT_FALSE(exists("manager.edit.alias-apply"));
}

// One notch of the wheel moves the form as far as it moves the command list, and each further
// notch as far again.
TEST_F(EditFormTest, TheWheelMovesTheFormAsFarAsTheList) {
    show(960, 760);
    w->set_rows(manager_testing::rows_of(300));
    stored_command();
    w->set_draft_extra_aliases(aliases(16));
    w->set_extra_aliases_expanded(true);
    w->set_advanced_expanded(true);
    w->set_draft_kind(1);
    settle_layout();
    auto* form_flick = get("manager.edit.scroll")->property("contentItem").value<QQuickItem*>();
    auto* list = get("manager.list");
    ASSERT_NE(form_flick, nullptr);
    ASSERT_NE(list, nullptr);
    // Leaves more than 600 to scroll, so that the notches below do not run into the end of the
    // form and come out short.
    ASSERT_GT(form_flick->property("contentHeight").toDouble(), form_flick->height() + 600);
    // A notch down over the element, then the glide to its end; how far it went.
    ulong stamp = 1000;
    // Returns the distance covered, positive for a downward notch. `at` is in scene coordinates
    // and has to lie over `flick`, as the event is sent to the window and finds its target by
    // position.
    const auto notch = [&](QQuickItem* flick, QPointF at) {
        const double before = flick->property("contentY").toDouble();
        QWheelEvent event(at, w->quick_window()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // Notches a second apart, as a hand turns the wheel.
        event.setTimestamp(stamp += 1000);
        QGuiApplication::sendEvent(w->quick_window(), &event);
        // Standing still is not enough as a condition: it also holds before the glide has begun.
        // The offset must have changed as well.
        EXPECT_TRUE(spin_until([&] {
            return !flick->property("moving").toBool() && flick->property("contentY").toDouble() != before;
        }, 20000));
        settle();
        return flick->property("contentY").toDouble() - before;
    };
    const QRectF cards = get("manager.edit.cards")->mapRectToScene(QRectF(0, 0, 1, 1));
    // The height is taken from the scroll area, which stays in place, and not from the cards,
    // which move. The same point can thus serve for both turns.
    const QPointF over_form(cards.left() + 6, get("manager.edit.scroll")->mapToScene(QPointF(0, 120)).y());
    const QPointF over_list = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
    const double list_step = notch(list, over_list);
    // The list's step is the measure for the form, with a tolerance of 2. A tiny step here would
    // let a form that hardly moves pass.
    ASSERT_GT(list_step, 40);
    for (int turn = 0; turn < 2; ++turn) {
        SCOPED_TRACE(turn);
        const double form_step = notch(form_flick, over_form);
        EXPECT_NEAR(form_step, list_step, 2);
        EXPECT_DOUBLE_EQ(w->editor_scroll(), -form_flick->property("contentY").toDouble());
    }
}

// Saves five pictures for each of the two schemes and two widths, twenty in all, and compares them
// with nothing. The pictures of one round build on each other, so moving a step changes what the
// later ones show.
TEST_F(EditFormTest, Screenshots) {
    for (bool dark : {false, true}) {
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        w->set_theme_dark(dark);
        for (int width : {960, 1180}) {
            const QString tag = scheme + u'-' + QString::number(width);
            show(width, 760);
            w->set_editor_title(QStringLiteral("新建命令"));
            w->set_draft_is_saved(false);
            w->set_dirty(false);
            w->set_draft_extra_aliases({});
            w->set_status_text(QStringLiteral("填写别名和目标后保存。"));
            take_screenshot(QStringLiteral("edit-form-new-") + tag);
            stored_command();
            w->set_alias_suggestion(QString());
            w->set_draft_extra_aliases({QStringLiteral("记事本"), QStringLiteral("notes")});
            w->set_status_text(QStringLiteral("无法保存：别名「np」已被另一条命令使用，请换一个别名后再保存。"));
            take_screenshot(QStringLiteral("edit-form-stored-dirty-") + tag);
            w->set_draft_alias(QStringLiteral("my app"));
            w->set_alias_suggestion(QStringLiteral("my-app"));
            take_screenshot(QStringLiteral("edit-form-hint-") + tag);
            w->set_alias_suggestion(QString());
            w->set_draft_extra_aliases(aliases(16));
            settle_layout();
            // Needs the layout settled with the sixteen chips in it, since the card's place and
            // the content height both enter into the offset.
            reveal(get("manager.edit.extra-aliases-card"));
            take_screenshot(QStringLiteral("edit-form-16-aliases-") + tag);
            w->set_draft_extra_aliases({});
            w->set_draft_kind(1);
            w->set_draft_workdir(QStringLiteral("/home/user"));
            w->set_draft_args({QStringLiteral("--new-window"), QStringLiteral("%1")});
            w->set_advanced_expanded(true);
            settle();
            // Down to the advanced card: the offset the form would write after a scroll.
            auto* flick = get("manager.edit.scroll")->property("contentItem").value<QQuickItem*>();
            w->set_editor_scroll(-std::max(0.0, flick->property("contentHeight").toDouble() - flick->height()));
            take_screenshot(QStringLiteral("edit-form-program-") + tag);
            // The same window is shown again for the next width, and the first picture there does
            // not set these three itself. Without the reset it would show a scrolled form with the
            // advanced section open.
            w->set_advanced_expanded(false);
            w->set_draft_kind(0);
            w->set_editor_scroll(0);
            EXPECT_TRUE(w->hide_window().ok());
        }
    }
    w->set_theme_dark(false);
}

}  // namespace
}  // namespace murvale::app
