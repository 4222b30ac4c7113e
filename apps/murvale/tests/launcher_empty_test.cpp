// The launcher's empty state offscreen: its three situations with their texts and create button,
// the three empty-library actions, and how mouse, keys and accessibility reach their callbacks.
#include "launcher_rows_support.h"

namespace murvale::app {
namespace {

using namespace launcher_testing;
using Log = std::vector<std::string>;

// googletest builds a new fixture object for each test, so log starts empty every time. The
// recorded callbacks write into it by name, and the tests compare the whole list, which catches a
// callback that is missing, doubled or out of order.
class LauncherEmptyTest : public LauncherPartsFixture {
protected:
    void SetUp() override {
        LauncherPartsFixture::SetUp();
        record_callbacks(*window, log);
    }
    // Looked up again on each call, so no test holds on to a panel across changes of the window's
    // state.
    QQuickItem* panel() const { return item("empty-state"); }
    QString text_of(const char* name) const {
        QQuickItem* t = child(panel(), name);
        return t ? t->property("text").toString() : QStringLiteral("<none>");
    }
    // The order counts. The size test walks these from left to right and adds up their edges, and
    // the callback test expects its log in the same order.
    static constexpr const char* kActions[] = {"launcher.import", "launcher.discover", "launcher.system-commands"};

    Log log;
};

TEST_F(LauncherEmptyTest, SituationsChooseTextsButtonAndActions) {
    // The first three fields are what the window is given, with title, description, button and
    // callback as the expected result. The field actions says whether the three import, discover
    // and system-command buttons are present.
    struct Case {
        const char* query;
        bool library_empty;
        bool all_disabled;
        const char* title;
        const char* description;
        const char* button;
        bool actions;
        const char* callback;
    };
    // A typed query outranks both flags: "zz" with all_disabled and "x" with library_empty both
    // give the no-match texts and a button that quotes the query. Without a query, library_empty
    // picks the first-command texts and the three actions, and all_disabled sends the button to
    // the manager.
    const Case cases[] = {
        {"", true, false, "从你的第一条命令开始", "添加、导入或发现应用；也可以直接拖入文件。", "添加命令", true, "create_from_query"},
        {"", false, true, "当前没有启用的命令", "在命令管理中启用命令，或添加一条新命令。", "打开命令管理", false, "open_manager"},
        // Between two refreshes: neither empty nor all disabled, and still no row.
        {"", false, false, "当前没有启用的命令", "在命令管理中启用命令，或添加一条新命令。", "添加命令", false, "create_from_query"},
        {"zz", false, true, "没有找到匹配的命令", "可按 Enter 创建；也可以换个别名、名称或拼音。", "创建「zz」", false,
         "create_from_query"},
        {"x", true, false, "没有找到匹配的命令", "可按 Enter 创建；也可以换个别名、名称或拼音。", "创建「x」", false, "create_from_query"},
    };
    show();
    // One window serves all five cases, so each case sets the query and both flags and inherits
    // nothing from the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        SCOPED_TRACE(c.button);
        // Cleared before the setters run, so the exact comparison at the end also shows that
        // setting the query and the flags from code records no callback.
        log.clear();
        window->set_query(QString::fromUtf8(c.query));
        window->set_library_empty(c.library_empty);
        window->set_all_disabled(c.all_disabled);
        ASSERT_TRUE(panel());
        EXPECT_EQ(text_of("title").toStdString(), c.title);
        EXPECT_EQ(text_of("description").toStdString(), c.description);
        QQuickItem* create = item("launcher.create");
        ASSERT_TRUE(create);
        EXPECT_EQ(accessible(create).name.toStdString(), c.button);
        EXPECT_EQ(child(create, "label")->property("text").toString().toStdString(), c.button);
        // The action row may come or go a little after the properties change, so its first button
        // is polled. The loop after it then checks all three without waiting.
        EXPECT_EQ(spin_until([&] { return present("launcher.import") == c.actions; }), true);
        for (const char* id : kActions) EXPECT_EQ(present(id), c.actions) << id;
        // The card's blocks move when the action row comes or goes.
        settle();
        // Each case clicks elsewhere on the button, so that no two clicks make a double click.
        click(scene_point(create, 40 + 100 * (&c - cases), 17));
        // The five clicks land at x 40, 140, 240, 340 and 440, and at y 17, half of the button's
        // 34 px height. Exactly one entry may result.
        EXPECT_EQ(log, (Log{c.callback}));
    }
}

// No flag or query is set here: the window as the fixture provides it already shows the three
// actions.
TEST_F(LauncherEmptyTest, CardAndBlocksKeepTheirSizes) {
    show();
    ASSERT_TRUE(panel());
    EXPECT_EQ(panel()->width(), 652);
    EXPECT_EQ(panel()->height(), item("list-area")->height());
    EXPECT_EQ(colour_of(panel()), hex("#ffffff"));
    // The named item is the coloured surface. Its parent is the one with the layout size, so
    // widths, heights and positions are taken from the parent.
    QQuickItem* create = item("launcher.create")->parentItem();
    EXPECT_EQ(create->width(), 620);
    EXPECT_EQ(create->height(), 34);
    // The card is 652 px wide: 16 px of margin, 620 px of content and 16 px of margin again.
    EXPECT_EQ(create->mapToItem(panel(), QPointF(0, 0)).x(), 16);
    EXPECT_EQ(colour_of(item("launcher.create")), hex("#2f6bff"));
    // The three actions share the 620 px less two 8 px gaps, each at least 64 px, 12 px below.
    qreal total = 0;
    // A negative value means that no action has been seen yet, so the gap is checked from the
    // second action on.
    qreal right = -1;
    for (const char* id : kActions) {
        SCOPED_TRACE(id);
        QQuickItem* b = item(id)->parentItem();
        EXPECT_EQ(b->height(), 34);
        EXPECT_GE(b->width(), 64);
        const QPointF at = b->mapToItem(panel(), QPointF(0, 0));
        if (right >= 0) {
            EXPECT_EQ(at.x(), right + 8);
        }
        EXPECT_EQ(at.y(), create->mapToItem(panel(), QPointF(0, 0)).y() + 34 + 12);
        right = at.x() + b->width();
        total += b->width();
    }
    // 620 less two gaps of 8 leaves 604 for the three widths. Starting at 16, the last right edge
    // is then 16 + 604 + 16 = 636, which is the content's right edge, 16 + 620.
    EXPECT_EQ(total, 620 - 16);
    EXPECT_EQ(right, 16 + 620);
    // Ghost actions have no surface, the outline one a bordered one.
    EXPECT_EQ(colour_of(item("launcher.import")).alpha(), 0);
    EXPECT_EQ(colour_of(item("launcher.system-commands")), hex("#ffffff"));
    EXPECT_EQ(colour_of(item("launcher.system-commands")->property("border").value<QObject*>()), hex("#c3c9d2"));
    // The theme is switched on the window already shown, so the colours below must follow without
    // a new show.
    set_dark(true);
    EXPECT_EQ(colour_of(panel()), hex("#1e2128"));
    EXPECT_EQ(colour_of(panel()->property("border").value<QObject*>()), hex("#343a46"));
    EXPECT_EQ(colour_of(child(panel(), "title")), hex("#eef1f6"));
    EXPECT_EQ(colour_of(child(panel(), "description")), hex("#8a93a3"));
    EXPECT_EQ(colour_of(item("launcher.system-commands")), hex("#1e2128"));
}

// The same three actions are driven by mouse, by accessible press and by keyboard. Each round
// compares the full log, so an action that fires twice fails as surely as one that does not fire.
TEST_F(LauncherEmptyTest, ActionsReachTheirCallbacksOnceByClickKeysAndAccessibility) {
    show();
    QQuickItem* input = find<QQuickItem>("launcher.input");
    const Log expected{"import_commands", "discover_apps", "add_system_commands"};
    for (const char* id : kActions) click(scene_centre(item(id)));
    EXPECT_EQ(log, expected);
    EXPECT_EQ(focus_item(), input);  // clicks never take the keyboard
    // The focusRing child has an item property that is null while no ring exists. A click must
    // leave it null on all three.
    for (const char* id : kActions) EXPECT_FALSE(child(item(id), "focusRing")->property("item").value<QObject*>()) << id;

    log.clear();
    for (const char* id : kActions) ASSERT_TRUE(press_accessibly(item(id)));
    EXPECT_EQ(log, expected);
    for (const char* id : kActions) {
        EXPECT_EQ(accessible(item(id)).role, QAccessible::Button);
        EXPECT_TRUE(item(id)->isEnabled());
    }

    log.clear();
    // Moving the focus must not record anything itself: the final log holds the four activations
    // alone. Space is tried on the actions and Return on the create button.
    for (const char* id : kActions) {
        tab_to(child(item(id), "keyScope"));
        key(Qt::Key_Space);
    }
    tab_to(child(item("launcher.create"), "keyScope"));
    key(Qt::Key_Return);
    EXPECT_EQ(log, (Log{"import_commands", "discover_apps", "add_system_commands", "create_from_query"}));
}

TEST_F(LauncherEmptyTest, ShiftTabFromTheSearchBoxWrapsAroundToTheButtons) {
    show();
    QQuickItem* input = find<QQuickItem>("launcher.input");
    ASSERT_EQ(focus_item(), input);
    // Back over the header's three, then round to the last of the card.
    for (int i = 0; i < 4; ++i) key(Qt::Key_Backtab, Qt::ShiftModifier);
    // Of the four steps back, three pass the header's controls and the fourth wraps round to the
    // last action of the card.
    EXPECT_EQ(focus_item(), child(item("launcher.system-commands"), "keyScope"));
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focus_item(), child(item("launcher.discover"), "keyScope"));
    // Two steps, because the import action lies between discover and the create button in the tab
    // order.
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focus_item(), child(item("launcher.create"), "keyScope"));
    key(Qt::Key_Return);
    EXPECT_EQ(log, (Log{"create_from_query"}));
}

TEST_F(LauncherEmptyTest, FocusRingAndOutlineBorderFollowTheKeyboard) {
    show();
    // Gives null while the button has no ring. It asks anew on every call, since rings appear and
    // vanish as the focus moves.
    auto ring = [this](const char* id) {
        return child(item(id), "focusRing")->property("item").value<QQuickItem*>();
    };
    QObject* outline_border = item("launcher.system-commands")->property("border").value<QObject*>();
    tab_to(child(item("launcher.discover"), "keyScope"));
    ASSERT_TRUE(ring("launcher.discover"));
    EXPECT_FALSE(ring("launcher.import"));
    EXPECT_FALSE(ring("launcher.system-commands"));
    // The ring stands 3 px outside the button on each side: offset -3, height 34 + 6 = 40, and
    // width plus 6.
    EXPECT_EQ(ring("launcher.discover")->position(), QPointF(-3, -3));
    EXPECT_EQ(ring("launcher.discover")->height(), 40);
    EXPECT_EQ(ring("launcher.discover")->width(), item("launcher.discover")->width() + 6);
    EXPECT_EQ(colour_of(outline_border), hex("#c3c9d2"));
    tab_to(child(item("launcher.system-commands"), "keyScope"));
    EXPECT_FALSE(ring("launcher.discover"));
    ASSERT_TRUE(ring("launcher.system-commands"));
    EXPECT_EQ(colour_of(outline_border), hex("#2f6bff"));
    // Keys the button does not use go on to the window: a letter lands in the search box and
    // removes the actions (a query is typed now).
    key(Qt::Key_N);
    EXPECT_EQ(window->query(), QStringLiteral("n"));
    EXPECT_EQ(log, (Log{"query_changed(n)"}));
    EXPECT_TRUE(spin_until([&] { return !present("launcher.import"); }));
    // Emptying the query brings the actions back at once, so the next line checks without polling,
    // unlike the removal above.
    window->set_query(QString());
    EXPECT_TRUE(present("launcher.import"));
    EXPECT_FALSE(ring("launcher.import"));  // back with fresh state
}

TEST_F(LauncherEmptyTest, HoverTintsOnlyTheHoveredActionAndPressingChangesNothing) {
    show();
    QQuickItem* import = item("launcher.import");
    const QPoint centre = scene_centre(import);
    hover(centre);
    EXPECT_TRUE(spin_until([&] { return colour_of(import) == hex("#f0f2f5"); }));
    EXPECT_EQ(colour_of(item("launcher.discover")).alpha(), 0);
    QTest::mousePress(quick(), Qt::LeftButton, {}, centre);
    // Gives a pressed colour time to appear, if there were one. The button is still held down when
    // the colour is read, and it must be the plain hover tint.
    QTest::qWait(150);
    EXPECT_EQ(colour_of(import), hex("#f0f2f5"));
    QTest::mouseRelease(quick(), Qt::LeftButton, {}, centre);
    // The primary button does darken while pressed.
    QQuickItem* create = item("launcher.create");
    hover(scene_centre(create));
    EXPECT_TRUE(spin_until([&] { return colour_of(create) == hex("#1f56e0"); }));
}

}  // namespace
}  // namespace murvale::app
