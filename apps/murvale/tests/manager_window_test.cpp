// The command manager window offscreen, through its adapter, with handlers that record what the
// window asked for: which sections exist under which conditions, what the header offers while busy
// or batching, the shortcuts and arrow keys, the list's scrolling, the layout at the window's
// sizes, and screenshots in both schemes.
#include "manager_window_support.h"

namespace murvale::app {
namespace {

using namespace manager_testing;

// Checks the window as SetUp leaves it: created, handlers registered, no setter called and never
// shown. The empty log at the end shows that neither building the window nor registering handlers
// calls one of them.
TEST_F(ManagerWindowTest, NewWindowHasTheDefaultsAndNoDraft) {
    EXPECT_EQ(w->status_text(), QStringLiteral("选择一条命令编辑，或新建命令。"));
    EXPECT_EQ(w->editor_title(), QStringLiteral("新建命令"));
    EXPECT_EQ(w->confirm_cancel_text(), QStringLiteral("返回编辑"));
    // -1 stands for no current row, and rows() stays null until the first set_rows, so a caller
    // must check it before asking for a count.
    EXPECT_EQ(w->current_row(), -1);
    EXPECT_EQ(w->confirm_kind(), 3);
    EXPECT_EQ(w->notice_kind(), 1);
    EXPECT_TRUE(w->account_available());
    EXPECT_TRUE(w->draft_enabled());
    EXPECT_EQ(w->rows(), nullptr);
    QQuickWindow* q = w->quick_window();
    EXPECT_EQ(q->title(), QStringLiteral("Murvale · 命令管理"));
    EXPECT_EQ(q->minimumSize(), QSize(960, 600));
    EXPECT_EQ(q->size(), QSize(1180, 760));
    EXPECT_FALSE(q->isVisible());
    EXPECT_TRUE(log.empty());
}

// Writes the same two values twice. The first pass differs from the defaults and signals once; the
// second finds equal values and must stay silent, so both spies end at 1 and not 2. The options
// case shows that a list is compared by its content, since each pass builds a new one.
TEST_F(ManagerWindowTest, SetterOfAnEqualValueWakesNothing) {
    QSignalSpy title(w->root(), SIGNAL(draftTitleChanged()));
    QSignalSpy options(w->root(), SIGNAL(categoryOptionsChanged()));
    for (int i = 0; i < 2; ++i) {
        w->set_draft_title(QStringLiteral("a"));
        w->set_category_options({QStringLiteral("全部分类")});
    }
    EXPECT_EQ(title.count(), 1);
    EXPECT_EQ(options.count(), 1);
}

// Switches each condition on and then off through one setter, and looks for an element that exists
// only while the condition holds. The window is kept for the whole table, so a case inherits what
// the cases before it left behind.
TEST_F(ManagerWindowTest, PlacesFollowTheirConditions) {
    show();
    struct Case {
        const char* what;
        const char* id;
        std::function<void(bool)> set;
    };
    // Order matters here. The info card has two independent triggers, a title or a dirty draft, so
    // the title case must end with an empty title before the dirty case can show that its own
    // trigger works. The edit form case is inverted and therefore leaves batch mode on for the
    // cases after it.
    const Case cases[] = {
        {"elevated notice", "manager.elevated-warning", [&](bool on) { w->set_show_elevated_warning(on); }},
        {"info card by title", "manager.info", [&](bool on) { w->set_notice_title(on ? QStringLiteral("已保存") : QString()); }},
        {"info card by dirty", "manager.info", [&](bool on) { w->set_dirty(on); }},
        {"bulk bar", "manager.bulk.select-all", [&](bool on) { w->set_batch_mode(on); }},
        {"edit form", "manager.save", [&](bool on) { w->set_batch_mode(!on); }},
        {"account entry", "manager.account", [&](bool on) { w->set_account_available(on); }},
        {"toast", "manager.toast", [&](bool on) { w->set_toast_visible(on); }},
        {"drop overlay", "manager.drop-overlay", [&](bool on) { w->set_drop_hover(on); }},
        {"confirm dialog", "manager.confirm", [&](bool on) { w->set_confirm_visible(on); }},
        {"account card", "manager.account.card", [&](bool on) {
             // The account entry case ended with the account unavailable, and the card needs the
             // entry, so availability is restored before the card's own flag is tried.
             w->set_account_available(true);
             w->root()->setProperty("accountCardOpen", on);
         }},
        {"empty text", "manager.empty-slot", [&](bool on) { w->set_rows(rows_of(on ? 0 : 3)); }},
    };
    // settle() runs after both writes because parts are created and discarded over events and a
    // frame; a lookup straight after the setter could still see the old state.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.set(true);
        settle();
        EXPECT_TRUE(exists(c.id));
        c.set(false);
        settle();
        EXPECT_FALSE(exists(c.id));
    }
    // The account card needs the account entry offered.
    w->root()->setProperty("accountCardOpen", true);
    // The open flag stays true here and only the entry is withdrawn, so the card has to depend on
    // both conditions, not just on its flag.
    w->set_account_available(false);
    settle();
    EXPECT_FALSE(exists("manager.account.card"));
}

// Batch mode takes the edit form away and leaving it brings the form back. The title and the
// expanded state are therefore held by the window, not by the form's fields, and must be read
// again: the title shows the same text, and the workdir field is there because the advanced part
// is still expanded.
TEST_F(ManagerWindowTest, LeavingBatchModeShowsTheSameDraft) {
    show();
    w->set_draft_title(QStringLiteral("记事本"));
    w->set_advanced_expanded(true);
    w->set_batch_mode(true);
    settle();
    EXPECT_FALSE(exists("manager.edit.title"));
    w->set_batch_mode(false);
    settle();
    QQuickItem* title = find(QStringLiteral("manager.edit.title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("记事本"));
    EXPECT_TRUE(exists("manager.edit.workdir"));
}

TEST_F(ManagerWindowTest, HeaderOffersOnlyExportInBatchModeAndNothingWhileBusy) {
    show();
    const char* ids[] = {"manager.new", "manager.import", "manager.export", "manager.discover-folder", "manager.add-apps",
                         "manager.more"};
    // Runs the four combinations on one window, so the buttons also have to recover when a state
    // is switched off again.
    for (bool busy : {false, true}) {
        for (bool batch : {false, true}) {
            SCOPED_TRACE(std::string("busy ") + (busy ? "on" : "off") + ", batch " + (batch ? "on" : "off"));
            w->set_busy(busy);
            w->set_batch_mode(batch);
            settle();
            for (const char* id : ids) {
                SCOPED_TRACE(id);
                QQuickItem* b = find(QString::fromLatin1(id));
                ASSERT_NE(b, nullptr);
                // Busy overrides everything. With busy off and batch on, the result is true for
                // manager.export and false for manager.new; with busy on it is false for both.
                const bool want = !busy && (!batch || std::string(id) == "manager.export");
                EXPECT_EQ(b->isEnabled(), want);
                // The buttons stay visible when off, as the lookup above requires; they are dimmed
                // and not removed, so the opacity must change together with the enabled state.
                EXPECT_DOUBLE_EQ(b->opacity(), want ? 1.0 : 0.42);
            }
        }
    }
}

// The ids and the callbacks do not match by name in one place: manager.add-apps calls the handler
// set with on_open_integration, which logs "integration", and not the one set with
// on_add_system_commands.
TEST_F(ManagerWindowTest, HeaderButtonsInvokeTheirCallbacks) {
    show();
    click("manager.new");
    click("manager.import");
    click("manager.export");
    click("manager.discover-folder");
    click("manager.add-apps");
    EXPECT_EQ(log, (std::vector<std::string>{"new", "import", "export", "discover", "integration"}));
    // A click does not take the keyboard focus.
    EXPECT_FALSE(find(QStringLiteral("manager.export"))->hasActiveFocus());
    // A disabled button ignores the click.
    log.clear();
    // A disabled button is still visible, so click() finds it and really sends the mouse event;
    // the empty log then means that the button refused it, not that nothing was clicked.
    w->set_batch_mode(true);
    settle();
    click("manager.new");
    EXPECT_TRUE(log.empty());
}

// Calls the adapter's key handler directly, without showing the window. Its return value tells
// whether the key was taken, and it must agree with the log: true goes with one callback, false
// with none, so that a key not taken can go on to others.
TEST_F(ManagerWindowTest, ShortcutsSaveAndStartANewCommandUnlessBusyBatchingOrConfirming) {
    struct Case {
        const char* what;
        int key;
        Qt::KeyboardModifiers mods;
        bool busy, batch, confirm;
        const char* expect;  // nullptr: not taken
    };
    // Shift makes no difference to the two shortcuts, but Ctrl is required. The blocked cases use
    // keys that work in the first rows, so what stops them is the state and not the key.
    const Case cases[] = {
        {"Ctrl+S", Qt::Key_S, Qt::ControlModifier, false, false, false, "save"},
        {"Ctrl+Shift+S", Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, false, false, false, "save"},
        {"Ctrl+N", Qt::Key_N, Qt::ControlModifier, false, false, false, "new"},
        {"Ctrl+Shift+N", Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier, false, false, false, "new"},
        {"S alone", Qt::Key_S, Qt::NoModifier, false, false, false, nullptr},
        {"Ctrl+X", Qt::Key_X, Qt::ControlModifier, false, false, false, nullptr},
        {"busy", Qt::Key_S, Qt::ControlModifier, true, false, false, nullptr},
        {"batch", Qt::Key_S, Qt::ControlModifier, false, true, false, nullptr},
        {"batch, new", Qt::Key_N, Qt::ControlModifier, false, true, false, nullptr},
        {"confirming", Qt::Key_S, Qt::ControlModifier, false, false, true, nullptr},
    };
    // Writes busy, batch and confirm in each case, including the false ones, so that a blocking
    // state from one case cannot decide the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        w->set_busy(c.busy);
        w->set_batch_mode(c.batch);
        w->set_confirm_visible(c.confirm);
        EXPECT_EQ(w->handle_shortcut_key(c.key, c.mods), c.expect != nullptr);
        EXPECT_EQ(log, c.expect ? std::vector<std::string>{c.expect} : std::vector<std::string>{});
    }
}

// Without a window manager to take Alt+F4, the window asks for its own close (the close guard
// then answers as for the system's close).
TEST_F(ManagerWindowTest, AltF4AsksTheWindowToClose) {
    show();
    // One spy covers both key presses. The count is 1 after the first and must still be 1 after
    // the second, which means that the second press asked for no close.
    QSignalSpy closing(w->quick_window(), SIGNAL(closing(QQuickCloseEvent*)));
    // Puts the focus in a text field first, so the key has to travel from the focused item to the
    // window's key handling as it does in real use.
    w->focus_search();
    QTest::keyClick(w->quick_window(), Qt::Key_F4, Qt::AltModifier);
    EXPECT_EQ(closing.count(), 1);
    // Behind the confirm dialog the key scope is off: the dialog answers first.
    show();
    w->set_confirm_visible(true);
    settle();
    QTest::keyClick(w->quick_window(), Qt::Key_F4, Qt::AltModifier);
    EXPECT_EQ(closing.count(), 1);
}

// Unlike the direct handler calls in the shortcut test, these keys are sent to the window while
// the search field has the focus. The field must let the Ctrl combinations through and keep plain
// characters for itself.
TEST_F(ManagerWindowTest, ShortcutKeysReachTheWindowFromTheSearchField) {
    show();
    w->focus_search();
    settle();
    QTest::keyClick(w->quick_window(), Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(w->quick_window(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(log, (std::vector<std::string>{"save", "new"}));
    // Typed text stays in the field and reports the raw text.
    log.clear();
    // The space is typed first because a trimming field would lose it. Each key reports the whole
    // text so far, so the second entry is "filter: a" with the space kept, not just the new
    // letter.
    QTest::keyClick(w->quick_window(), Qt::Key_Space);
    QTest::keyClick(w->quick_window(), Qt::Key_A);
    EXPECT_EQ(log, (std::vector<std::string>{"filter: ", "filter: a"}));
    EXPECT_EQ(w->search_text(), QStringLiteral(" a"));
}

// move_selection does not change the row itself: it calls the row handler with the wanted row, and
// the recording handler makes that row current. Afterwards the list scrolls to the row that is
// current then.
TEST_F(ManagerWindowTest, MoveSelectionClampsAndScrollsTheCurrentRowToFifthPlace) {
    show();
    struct Case {
        const char* what;
        int rows;
        int current;
        int step;
        bool batch, busy;
        const char* expect;
    };
    // From no selection both directions give row 0. At the ends the target is clamped, 0 - 1 to 0
    // and 49 + 1 to 49, and the handler is still called although the row does not change. An empty
    // list, batch mode and busy call nothing.
    const Case cases[] = {
        {"none, down", 50, -1, 1, false, false, "row:0"},
        {"none, up", 50, -1, -1, false, false, "row:0"},
        {"first, up", 50, 0, -1, false, false, "row:0"},
        {"last, down", 50, 49, 1, false, false, "row:49"},
        {"middle, down", 50, 9, 1, false, false, "row:10"},
        {"empty", 0, -1, 1, false, false, nullptr},
        {"batch", 50, 3, 1, true, false, nullptr},
        {"busy", 50, 3, 1, false, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the modes left by the case before, so that rows and current row are always set up
        // in the ordinary state, and applies this case's modes only after that.
        w->set_busy(false);
        w->set_batch_mode(false);
        w->set_rows(rows_of(c.rows));
        w->set_current_row(c.current);
        w->set_batch_mode(c.batch);
        w->set_busy(c.busy);
        settle();
        log.clear();
        w->move_selection(c.step);
        EXPECT_EQ(log, c.expect ? std::vector<std::string>{c.expect} : std::vector<std::string>{});
        if (c.expect && c.rows > 0) {
            const int now = w->current_row();
            // The lowest scroll position, with the last row at the bottom edge. The fixed 50 holds
            // because the cases that get here all have 50 rows.
            const double bottom = -(50 * 48.0 - find(QStringLiteral("manager.list"))->height());
            // Rows are 48 high and scroll positions are negative. Row 10 gives -48 * (10 - 4) =
            // -288, which leaves four rows above it. Row 0 would give a position above the top, so
            // the difference is held at 0. Row 49 gives -2160, which lies past the end, so the
            // larger value, bottom, wins.
            EXPECT_DOUBLE_EQ(w->list_scroll(), std::max(bottom, -48.0 * std::max(now - 4, 0)));
        }
    }
    // A deferred switch: the scroll follows the row that is current after the callback.
    w->set_busy(false);
    // The last case left the window busy, and move_selection does nothing then, so both modes must
    // be off before the next step can show anything.
    w->set_batch_mode(false);
    follow_clicks = false;
    // With follow_clicks off the handler logs row 8 but leaves row 7 current, like a controller
    // that asks before it switches. The scroll must use 7, so -48 * (7 - 4) = -144; using the
    // requested row would give -192.
    w->set_current_row(7);
    w->move_selection(1);
    EXPECT_DOUBLE_EQ(w->list_scroll(), -48.0 * 3);
}

// Starts with no current row, so the keys give 0, then 1, then 0 again. This works because the
// handler makes each reported row current before the next key. The empty search text shows that
// the arrows did not edit the field.
TEST_F(ManagerWindowTest, ArrowKeysInTheSearchFieldMoveTheSelection) {
    show();
    w->set_rows(rows_of(5));
    w->focus_search();
    settle();
    QTest::keyClick(w->quick_window(), Qt::Key_Down);
    QTest::keyClick(w->quick_window(), Qt::Key_Down);
    QTest::keyClick(w->quick_window(), Qt::Key_Up);
    EXPECT_EQ(log, (std::vector<std::string>{"row:0", "row:1", "row:0"}));
    EXPECT_EQ(w->search_text(), QString());
}

TEST_F(ManagerWindowTest, OnlyVisibleRowsExistAndTheirIdsFollowModelIndices) {
    show();
    w->set_rows(rows_of(50000));
    settle();
    const int n = row_delegates();
    EXPECT_GT(n, 5);
    // The bounds are loose on purpose of layout changes: what matters is that 50000 rows create a
    // number of items set by the visible height, not by the size of the model.
    EXPECT_LT(n, 40);
    EXPECT_TRUE(exists("manager.row.0"));
    // One row is 48 high, so this offset puts row 20000 at the top of the list. The ids must then
    // carry the model index and not the place on the screen.
    w->set_list_scroll(-48.0 * 20000);
    settle();
    EXPECT_TRUE(exists("manager.row.20000"));
    EXPECT_FALSE(exists("manager.row.100"));
    EXPECT_FALSE(exists("manager.row.0")) << "no row is kept alive out of view";
    EXPECT_LT(row_delegates(), 40);
    click("manager.row.20001");
    EXPECT_EQ(log, (std::vector<std::string>{"row:20001"}));
    // In batch mode a click ticks; the row's check box carries the id then.
    log.clear();
    w->set_batch_mode(true);
    settle();
    QQuickItem* box = find(QStringLiteral("manager.row.20001"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(box)->role(), QAccessible::CheckBox);
    // A new model starts at its top.
    w->set_rows(rows_of(3));
    w->set_batch_mode(false);
    settle();
    EXPECT_TRUE(exists("manager.row.0"));
    EXPECT_DOUBLE_EQ(w->list_scroll(), 0);
}

// New rows go into the one model the list shows: the row items stay and show the new records,
// the row count follows, the list starts at the top and no row becomes the list's current one.
TEST_F(ManagerWindowTest, NewRowsChangeTheShownRowsInPlace) {
    // Every set of rows titles its rows apart, so a row item left showing an old record shows.
    auto rows_titled = [](int n, int set) {
        QList<LauncherRow> rows = launcher_testing::make_rows(n);
        for (LauncherRow& r : rows) r.title = QStringLiteral("组%1 %2").arg(set).arg(r.alias);
        return std::make_unique<IconRows>(rows, std::vector<std::optional<std::string>>{});
    };
    show();
    w->set_rows(rows_titled(500, 0));
    settle();
    // Remembers the model's address. set_rows takes a new IconRows object on each call, yet rows()
    // must keep returning this one, with the new content moved into it.
    IconRows* model = w->rows();
    QQuickItem* list = find(QStringLiteral("manager.list"));
    ASSERT_NE(list, nullptr);
    // Scrolls a hundred rows down so that the first replacement really has to bring the list back
    // to the top; from the top the check would pass by itself.
    w->set_list_scroll(-48.0 * 100);
    settle();
    int set = 0;
    // The sizes cover shrinking, emptying, filling from empty, growing and, with 800 twice, new
    // content under an unchanged count, where a view that only watches the count would keep the
    // old titles.
    for (int n : {40, 0, 3, 800, 800}) {
        ++set;
        SCOPED_TRACE(std::to_string(n) + " rows");
        // Null when row 0 has no item before the change: in the first pass it is scrolled out of
        // view, and after the empty set there are no rows. A QPointer clears itself if the item is
        // deleted, so no stale address is compared.
        QPointer<QQuickItem> before = find(QStringLiteral("manager.row.0"));
        w->set_rows(rows_titled(n, set));
        settle();
        EXPECT_EQ(w->rows(), model) << "one model";
        EXPECT_EQ(w->rows()->count(), n);
        EXPECT_EQ(w->root()->property("rowCount").toInt(), n);
        EXPECT_DOUBLE_EQ(w->list_scroll(), 0);
        EXPECT_EQ(list->property("currentIndex").toInt(), -1);
        EXPECT_EQ(exists("manager.row.0"), n > 0);
        if (before && n > 0) EXPECT_EQ(find(QStringLiteral("manager.row.0")), before.data()) << "the row item stays";
        if (n > 2) {
            QQuickItem* third = find(QStringLiteral("manager.row.2"));
            ASSERT_NE(third, nullptr);
            EXPECT_EQ(third->property("titleOrAlias").toString(), QStringLiteral("组%1 cmd2").arg(set));
        }
    }
}

TEST_F(ManagerWindowTest, SearchAndChipsScrollToTheTopAndReportTheRawText) {
    show();
    w->set_rows(rows_of(200));
    w->set_category_options({QStringLiteral("全部分类"), QStringLiteral("工具"), QStringLiteral("网站")});
    // Two counts for three categories, on purpose: index 2 has none, which the chip check further
    // down relies on.
    w->set_category_counts({200, 5});
    w->set_search_text(QStringLiteral("  ab "));
    settle();
    EXPECT_TRUE(log.empty()) << "a controller write is no edit";
    QQuickItem* search = find(QStringLiteral("manager.search"));
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->property("text").toString(), QStringLiteral("  ab "));

    // Ten rows down, so that a position of 0 after the click can only come from the click. The
    // same is done again before the category chip.
    w->set_list_scroll(-480);
    click("manager.filter.status.disabled");
    EXPECT_EQ(w->status_filter(), 2);
    EXPECT_DOUBLE_EQ(w->list_scroll(), 0);
    w->set_list_scroll(-480);
    click("manager.filter.category.2");
    EXPECT_EQ(w->category_filter_index(), 2);
    EXPECT_DOUBLE_EQ(w->list_scroll(), 0);
    // Clicking the chip that is already chosen reports once more. The log therefore has three
    // entries, one for each chip click, and each carries the search text with its spaces, because
    // a chip change uses the same callback as typing.
    click("manager.filter.category.2");
    EXPECT_EQ(log, (std::vector<std::string>{"filter:  ab ", "filter:  ab ", "filter:  ab "}));
    // A count missing from the counts shows 0.
    QQuickItem* chip = find(QStringLiteral("manager.filter.category.2"));
    EXPECT_EQ(chip->property("count").toInt(), 0);
    // Busy: nothing reacts.
    log.clear();
    w->set_busy(true);
    settle();
    click("manager.filter.status");
    click("manager.filter.category");
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(w->status_filter(), 2);
}

TEST_F(ManagerWindowTest, MultiSelectShowsTheControllersDecision) {
    show();
    // The recording handler only logs and leaves batch mode off, so the box must stay unticked: it
    // shows the window's batch mode and does not toggle on its own click.
    click("manager.multi");
    EXPECT_EQ(log, (std::vector<std::string>{"toggle-batch"}));
    EXPECT_FALSE(find(QStringLiteral("manager.multi"))->property("checked").toBool()) << "refused";
    // Replaces the recording handler with one that agrees to the change. The box now follows, and
    // later it also clears when batch mode is switched off by the setter without a click.
    w->on_toggle_batch_mode([this] { w->set_batch_mode(!w->batch_mode()); });
    click("manager.multi");
    EXPECT_TRUE(w->batch_mode());
    EXPECT_TRUE(find(QStringLiteral("manager.multi"))->property("checked").toBool());
    w->set_batch_mode(false);
    settle();
    EXPECT_FALSE(find(QStringLiteral("manager.multi"))->property("checked").toBool());
}

TEST_F(ManagerWindowTest, CountLineFooterAndBadgeFollowTheProperties) {
    show();
    QQuickItem* count = find(QStringLiteral("manager.count-line"));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->property("text").toString(), QStringLiteral("0 条命令 · 共 0 条"));
    EXPECT_EQ(find(QStringLiteral("manager.count-badge"))->property("text").toString(), QStringLiteral("0 条"));
    w->set_rows(rows_of(3));
    // The line shows two separate numbers: 3 comes from the rows in the list, 40 from the total
    // that is set here, so a filtered list can show fewer than exist.
    w->set_total_count(40);
    settle();
    EXPECT_EQ(count->property("text").toString(), QStringLiteral("3 条命令 · 共 40 条"));
    QQuickItem* footer = find(QStringLiteral("manager.footer-hint"));
    EXPECT_EQ(footer->property("text").toString(), QStringLiteral("↑↓ 选择 · Ctrl+N 新建 · Ctrl+S 保存"));
    w->set_batch_mode(true);
    EXPECT_EQ(footer->property("text").toString(), QStringLiteral("更改搜索或导航筛选会取消当前选择。"));
}

TEST_F(ManagerWindowTest, LayoutKeepsThePanesAtEachWidth) {
    for (int width : {960, 1180}) {
        SCOPED_TRACE(width);
        show(width, 760);
        EXPECT_DOUBLE_EQ(scene_rect("manager.header").height(), 56);
        EXPECT_DOUBLE_EQ(scene_rect("manager.left-pane").width(), 180);
        EXPECT_DOUBLE_EQ(scene_rect("manager.center-pane").width(), 400);
        // The left and center panes take 180 + 400 and 1 more goes between the panes, so the right
        // pane takes the rest: 379 at width 960 and 599 at 1180. Only this pane changes with the
        // window.
        EXPECT_DOUBLE_EQ(scene_rect("manager.right-pane").width(), width - 581);
        EXPECT_DOUBLE_EQ(scene_rect("manager.body").top(), 57);
        EXPECT_DOUBLE_EQ(scene_rect("manager.search").width(), 376);
        EXPECT_DOUBLE_EQ(scene_rect("manager.filter.status").width(), 156);
        EXPECT_DOUBLE_EQ(scene_rect("manager.filter.status").height(), 32);
        // Batch mode gives the bulk bar 126 and one spacing of the list's height.
        const double list = scene_rect("manager.list").height();
        w->set_batch_mode(true);
        settle();
        EXPECT_DOUBLE_EQ(scene_rect("manager.bulk-slot").height(), 126);
        // 134 is the bar's 126 plus a spacing of 8. The height is polled because the layout may
        // need more than one frame to reach its final value.
        EXPECT_TRUE(spin_until([&] { settle(); return scene_rect("manager.list").height() == list - 134; }))
            << scene_rect("manager.list").height();
        w->set_batch_mode(false);
        settle();
        EXPECT_TRUE(w->hide_window().ok());
    }
    // 600 high with both notices: the body keeps what is left.
    show(960, 600);
    // The smallest window with both notices is the tightest case. The body must start below the
    // header's 57 plus the two notice slots and still end at 600, so the notices shrink the body
    // and do not push it out of the window.
    w->set_show_elevated_warning(true);
    w->set_dirty(true);
    settle();
    (void)w->quick_window()->grabWindow();  // a frame: every layout is polished
    const double notices = scene_rect("manager.elevated-slot").height() + scene_rect("manager.info-slot").height();
    EXPECT_GE(scene_rect("manager.info-slot").height(), 76);
    EXPECT_GE(scene_rect("manager.elevated-warning").height(), 80);
    EXPECT_DOUBLE_EQ(scene_rect("manager.body").top(), 57 + notices) << notices;
    EXPECT_DOUBLE_EQ(scene_rect("manager.body").bottom(), 600);
    for (const char* id : {"manager.new", "manager.import", "manager.export", "manager.discover-folder", "manager.add-apps",
                           "manager.more"}) {
        EXPECT_GE(scene_rect(id).width(), 64) << id;
        EXPECT_DOUBLE_EQ(scene_rect(id).height(), 34) << id;
        EXPECT_LE(scene_rect(id).right(), 960 - 16) << id;
    }
}

TEST_F(ManagerWindowTest, TabReachesTheHeaderButtonsAndSpaceActivatesThem) {
    show();
    QQuickItem* first = find(QStringLiteral("manager.new"));
    // The focus reason matters: the ring is for keyboard focus, so the test must state Tab as the
    // reason, as a real key press would.
    first->forceActiveFocus(Qt::TabFocusReason);
    settle();
    EXPECT_TRUE(first->hasActiveFocus());
    EXPECT_TRUE(exists("focusRing"));
    QTest::keyClick(w->quick_window(), Qt::Key_Tab);
    EXPECT_TRUE(find(QStringLiteral("manager.import"))->hasActiveFocus());
    QTest::keyClick(w->quick_window(), Qt::Key_Space);
    // Space activates import without moving the focus, so one Tab from there reaches export, and
    // Return must activate a button just as Space does.
    QTest::keyClick(w->quick_window(), Qt::Key_Tab);
    QTest::keyClick(w->quick_window(), Qt::Key_Return);
    EXPECT_EQ(log, (std::vector<std::string>{"import", "export"}));
}

TEST_F(ManagerWindowTest, AccessibleNamesAndIds) {
    show();
    struct Case {
        const char* id;
        QAccessible::Role role;
        const char* name;
    };
    // Feeds the "· 7" in the status filter's name below. The enabled count is left alone, so that
    // entry ends in 0.
    w->set_total_count(7);
    const Case cases[] = {
        {"manager.new", QAccessible::Button, "新建命令"},
        {"manager.discover-folder", QAccessible::Button, "从文件夹发掘程序…"},
        {"manager.more", QAccessible::Button, "更多"},
        {"manager.filter.status", QAccessible::Button, "全部命令 · 7"},
        {"manager.filter.status.enabled", QAccessible::Button, "已启用 · 0"},
        {"manager.search", QAccessible::EditableText, "搜索命令库"},
        {"manager.multi", QAccessible::CheckBox, "多选"},
        {"manager.list", QAccessible::List, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        QQuickItem* item = find(QString::fromLatin1(c.id));
        ASSERT_NE(item, nullptr);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(item);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->role(), c.role);
        // An empty name in the table means that only the role is checked for that element.
        if (*c.name) {
            EXPECT_EQ(a->text(QAccessible::Name), QString::fromUtf8(c.name));
        }
    }
}

TEST_F(ManagerWindowTest, ClosingTheElevatedNoticeReportsItFromTheWindow) {
    w->set_show_elevated_warning(true);
    show();
    click("manager.elevated-warning.close");
    // The handler only logs, so the property can only have been turned off by the window itself;
    // the callback tells the controller afterwards what the user did.
    EXPECT_FALSE(w->show_elevated_warning());
    EXPECT_EQ(log, (std::vector<std::string>{"elevated-closed"}));
    EXPECT_FALSE(exists("manager.elevated-warning"));
}

TEST_F(ManagerWindowTest, ConfirmDialogAnswersThroughTheWindowAndEscapeCancels) {
    // Replaces the recording handler: it logs the same word and also hides the dialog, which is
    // how a controller can answer a cancel.
    w->on_resume_editing([this] { log.push_back("resume"); w->set_confirm_visible(false); });
    show();
    w->set_confirm_title(QStringLiteral("保存修改？"));
    w->set_confirm_accept_text(QStringLiteral("保存"));
    w->set_confirm_discard_text(QStringLiteral("不保存"));
    w->set_confirm_visible(true);
    settle();
    click("manager.confirm.secondary");
    EXPECT_EQ(log, (std::vector<std::string>{"discard"}));
    // A choice closes the dialog itself.
    EXPECT_FALSE(w->confirm_visible());
    w->set_confirm_visible(true);
    settle();
    // Escape must take the resume path and not the discard path, so that leaving the dialog by key
    // never drops the draft.
    QTest::keyClick(w->quick_window(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(log, (std::vector<std::string>{"discard", "resume"}));
    EXPECT_FALSE(exists("manager.confirm"));
}

TEST_F(ManagerWindowTest, MoreMenuIsBuiltOnEachOpeningAndAChoiceClosesItFirst) {
    show(960, 600);
    click("manager.more");
    QQuickItem* backups = find(QStringLiteral("manager.more.backups"));
    ASSERT_NE(backups, nullptr);
    // The slot's item property holds the menu that is loaded now. The address is kept only for
    // comparison with the second opening and is not used after the menu closes.
    QObject* first_menu = w->root()->findChild<QObject*>(QStringLiteral("manager.more-slot"))->property("item").value<QObject*>();
    // The box is at least the panel's width and inside the window.
    const QRectF row = scene_rect("manager.more.about");
    EXPECT_LE(row.right(), 960 - 16);
    EXPECT_DOUBLE_EQ(row.height(), 34);
    // The handler looks for the menu at the moment it is called. The log entry is the plain
    // "about" only if the menu was gone before the callback ran, so an action may open something
    // else without the menu in its way.
    w->on_open_about([this] {
        log.push_back(exists("manager.more.about") ? "about, menu open" : "about");
    });
    click("manager.more.about");
    EXPECT_EQ(log, (std::vector<std::string>{"about"}));
    // Reopened: a new menu; an outside click closes it and fires nothing.
    click("manager.more");
    QObject* second_menu = w->root()->findChild<QObject*>(QStringLiteral("manager.more-slot"))->property("item").value<QObject*>();
    EXPECT_NE(second_menu, nullptr);
    EXPECT_NE(second_menu, first_menu);
    log.clear();
    // y 28 is the middle of the 56 high header, away from the menu's entries. The press must close
    // the menu and must not count as a choice, which the empty log confirms.
    QTest::mouseClick(w->quick_window(), Qt::LeftButton, {}, QPoint(400, 28));
    EXPECT_TRUE(spin_until([&] { settle(); return !exists("manager.more.backups"); }));
    EXPECT_TRUE(log.empty());
}

TEST_F(ManagerWindowTest, ControllerWritesAreNoEditsAndTypingIsOne) {
    show();
    w->set_draft_title(QStringLiteral("旧名称"));
    w->set_draft_args({QStringLiteral("-a"), QStringLiteral("-b")});
    w->set_draft_kind(1);  // the arguments editor is there for a program command
    w->set_advanced_expanded(true);
    settle();
    // The title, arguments, kind and expanded state were written by setters and shown in fields,
    // yet nothing was logged. If filling a field counted as an edit, loading a draft would mark it
    // as changed.
    EXPECT_TRUE(log.empty());
    QQuickItem* title = find(QStringLiteral("manager.edit.title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("旧名称"));
    title->forceActiveFocus();
    QTest::keyClick(w->quick_window(), Qt::Key_X);
    EXPECT_EQ(log, (std::vector<std::string>{"edited"}));
    EXPECT_EQ(w->draft_title(), QStringLiteral("旧名称x"));
    // An argument row changed in place keeps its field and caret.
    log.clear();
    QQuickItem* arg = find(QStringLiteral("manager.edit.args.1"));
    ASSERT_NE(arg, nullptr);
    arg->forceActiveFocus();
    // Moves the caret to the end so that the letter is appended: "-b" becomes "-bc", reported
    // together with its row index.
    QTest::keyClick(w->quick_window(), Qt::Key_End);
    QTest::keyClick(w->quick_window(), Qt::Key_C);
    EXPECT_EQ(log, (std::vector<std::string>{"arg:1=-bc"}));
    // Plays the controller, which writes the reported text back. Rebuilding the row here would
    // take the field and the caret away while the user types, so the same item must remain with
    // its caret at 3, the length of "-bc".
    w->set_draft_arg_row(1, QStringLiteral("-bc"));
    settle();
    EXPECT_EQ(find(QStringLiteral("manager.edit.args.1")), arg);
    EXPECT_EQ(arg->property("cursorPosition").toInt(), 3);
    EXPECT_EQ(w->draft_args(), (QStringList{QStringLiteral("-a"), QStringLiteral("-bc")}));
    // Row 5 does not exist among the two arguments; the write is dropped and the list does not
    // grow.
    w->set_draft_arg_row(5, QStringLiteral("ignored"));
    EXPECT_EQ(w->draft_args().size(), 2);
}

TEST_F(ManagerWindowTest, Screenshots) {
    // Both schemes use the same window, so each pass has to switch off what it opened; otherwise
    // the dark pictures would start with leftovers of the light pass.
    for (bool dark : {false, true}) {
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        w->set_theme_dark(dark);
        show();
        w->set_rows(rows_of(0));
        take_screenshot(QStringLiteral("manager-empty-") + scheme);
        w->set_rows(rows_of(40));
        w->set_total_count(40);
        w->set_enabled_count(38);
        w->set_disabled_count(2);
        w->set_category_options({QStringLiteral("全部分类"), QStringLiteral("工具"), QStringLiteral("网站")});
        w->set_category_counts({40, 12, 28});
        w->set_category_filter_index(1);
        w->set_search_text(QStringLiteral("cmd"));
        w->set_current_row(2);
        w->set_draft_alias(QStringLiteral("cmd2"));
        w->set_draft_title(QStringLiteral("命令 2"));
        w->set_draft_target(QStringLiteral("/usr/bin/cmd2"));
        w->set_editor_title(QStringLiteral("编辑命令"));
        take_screenshot(QStringLiteral("manager-list-") + scheme);
        w->set_batch_mode(true);
        w->set_selected_count(3);
        take_screenshot(QStringLiteral("manager-batch-") + scheme);
        // The header's more button is off in batch mode, so the mode is left before the menu is
        // opened for its picture.
        w->set_batch_mode(false);
        w->open_more_menu();
        take_screenshot(QStringLiteral("manager-more-") + scheme);
        // Closes the menu before the dialog is shown, so that the next picture has one overlay and
        // not two.
        QTest::keyClick(w->quick_window(), Qt::Key_Escape);
        w->set_confirm_kind(4);
        w->set_confirm_title(QStringLiteral("删除“命令 2”？"));
        w->set_confirm_message(QStringLiteral("删除后可以从自动备份中恢复。"));
        w->set_confirm_accept_text(QStringLiteral("删除"));
        w->set_confirm_visible(true);
        take_screenshot(QStringLiteral("manager-delete-") + scheme);
        w->set_confirm_visible(false);
        w->set_drop_hover(true);
        w->set_drop_count(2);
        take_screenshot(QStringLiteral("manager-drop-") + scheme);
        w->set_drop_hover(false);
        w->set_show_elevated_warning(true);
        w->set_dirty(true);
        take_screenshot(QStringLiteral("manager-elevated-") + scheme);
        w->set_show_elevated_warning(false);
        w->set_dirty(false);
        // Hides the window so that the next pass goes through show() again under the other scheme.
        EXPECT_TRUE(w->hide_window().ok());
    }
    w->set_theme_dark(false);
}

}  // namespace
}  // namespace murvale::app
