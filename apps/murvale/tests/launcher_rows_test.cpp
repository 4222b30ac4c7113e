// The launcher's result rows and row menu offscreen: what a row shows, how a click, Return, Space
// and the accessible action reach launch_row, how the more button and a right click ask for the
// menu, the scroll link with its clamp, and the menu's panel, placement and entries.
#include "launcher_rows_support.h"

#include "launcher/launch_controller.h"
#include "launcher/launcher_actions.h"

#include <QAbstractItemModelTester>
#include <QWheelEvent>

namespace murvale::app {
namespace {

using namespace launcher_testing;
using Log = std::vector<std::string>;

// The target is built from the alias whatever the kind is, so a test can work out the expected
// target text from the alias alone: `row_of("gh", "GitHub", 2)` has the target `C:\Tools\gh`,
// although kind 2 gets the globe icon.
LauncherRow row_of(const QString& alias, const QString& title, int kind, bool enabled = true, bool program = false) {
    LauncherRow r = make_row(alias, title, program);
    r.target = QStringLiteral("C:\\Tools\\") + alias;
    r.target_kind = kind;
    r.enabled = enabled;
    return r;
}

// The lookups search the visual tree again on each call. Nothing is cached, so after the rows
// change they find the current items, or null when there is none.
class LauncherRowsTest : public LauncherPartsFixture {
protected:
    void SetUp() override {
        // The base set-up has to run first, because the next line dereferences `window`.
        LauncherPartsFixture::SetUp();
        record_callbacks(*window, log);
    }
    // Null while no item of that name is in the scene, which is how a test sees that a row has
    // gone or has not been built yet. Check the result, or wait for it, before using it.
    QQuickItem* card(int i) const { return item(QStringLiteral("launcher.row.%1").arg(i)); }
    QQuickItem* more(int i) const { return item(QStringLiteral("launcher.row.%1.more").arg(i)); }
    // The row's own item (the card's grandparent: card -> dimming -> row).
    QQuickItem* row_item(int i) const { return card(i) ? card(i)->parentItem()->parentItem() : nullptr; }
    QQuickItem* view() const { return item("result-view"); }
    std::string text_in(QQuickItem* parent, const char* name) const {
        QQuickItem* t = child(parent, name);
        return t ? t->property("text").toString().toStdString() : std::string("<none>");
    }
    // The menu through the launcher controller's own handler, as the program installs it.
    void use_controller_menu() {
        // The handler holds the window through a QPointer, which turns null by itself if the
        // window is destroyed. The log gets a bare "open_menu" here, without the arguments.
        QPointer<LauncherWindow> weak(window.get());
        window->on_open_menu([this, weak](int r, qreal x, qreal top, qreal bottom, bool right) {
            log.push_back("open_menu");
            open_row_menu(weak, r, x, top, bottom, right);
        });
    }

    // What the callbacks reported, in the order they came. Tests compare the whole list where an
    // extra or repeated call would be wrong, and only `back()` where just the latest matters.
    Log log;
};

TEST_F(LauncherRowsTest, RowShowsNameTargetAndTheBadgesThatApply) {
    struct Case {
        const char* alias;
        const char* title;
        bool enabled;
        const char* name;
        bool alias_badge;
    };
    // Five rows of 54 px fill the 270 px list exactly, so every case is on screen without
    // scrolling. A sixth would need a scroll before its row could be checked.
    const Case cases[] = {
        {"calc", "", true, "calc", false},            // no title: the alias is the name, no badge
        {"calc", "CALC", true, "CALC", false},        // same apart from letter case
        {"Ärger", "ärger", true, "ärger", false},     // letter case beyond ASCII
        {"calc", "计算器", false, "计算器", true},     // a disabled command with its own title
        {"np", "Notepad", true, "Notepad", true},
    };
    QList<LauncherRow> rows;
    for (const Case& c : cases) rows << row_of(QString::fromUtf8(c.alias), QString::fromUtf8(c.title), 0, c.enabled);
    window->set_results(rows);
    show();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.title);
        QQuickItem* r = row_item(i);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->height(), 54);
        EXPECT_EQ(r->width(), 652);
        // Rows are stacked without gaps: row 3 starts at 162.
        EXPECT_EQ(r->y(), 54 * i);
        EXPECT_EQ(text_in(r, "name"), c.name);
        EXPECT_EQ(text_in(r, "target"), "C:\\Tools\\" + std::string(c.alias));
        EXPECT_EQ(child(r, "aliasBadge") != nullptr, c.alias_badge);
        // The badge text is read only where a badge is expected; elsewhere the line above has
        // already required that there is no such item.
        if (c.alias_badge) {
            EXPECT_EQ(text_in(r, "aliasBadge"), c.alias);
        }
        EXPECT_EQ(child(r, "disabledBadge") != nullptr, !c.enabled);
        if (!c.enabled) {
            EXPECT_EQ(child(r, "disabledBadge")->property("text").toString(), QStringLiteral("已停用"));
        }
        // Dimming is the opacity of the wrapper between the row and its card, so it fades the card
        // and what is in it together. Both 1.0 and 0.5 are exact in binary, so comparing them with
        // EXPECT_EQ is sound.
        EXPECT_EQ(child(r, "dimming")->opacity(), c.enabled ? 1.0 : 0.5);
        EXPECT_EQ(accessible(card(i)).role, QAccessible::Button);
        EXPECT_EQ(accessible(card(i)).name.toStdString(), c.name);
    }
    // A disabled row can still be launched; what happens then is the controller's decision.
    click(scene_point(card(3), 100, 26));
    // Comparing the whole log also shows that one click launches once and asks for nothing else.
    EXPECT_EQ(log, (Log{"launch_row(3)"}));
}

// A refresh changes the rows the list already has instead of building them again: the row item
// stays, and shows its new entry at once.
TEST_F(LauncherRowsTest, ARefreshKeepsTheRowItemsAndShowsTheNewEntries) {
    // Two rows are followed by three, so the refresh has to reuse rows 0 and 1 and add row 2. Row
    // 1 goes from disabled to enabled, which would expose a stale dimming value.
    window->set_results({row_of(QStringLiteral("calc"), QStringLiteral("计算器"), 0),
                         row_of(QStringLiteral("np"), QStringLiteral("记事本"), 0, false)});
    show();
    // A QPointer becomes null when its item is destroyed. With a raw pointer, a new item built at
    // the same address could pass for the old one.
    QPointer<QQuickItem> first = row_item(0);
    ASSERT_TRUE(first);
    window->set_results({row_of(QStringLiteral("gh"), QStringLiteral("GitHub"), 2),
                         row_of(QStringLiteral("docs"), QStringLiteral("文档"), 1),
                         row_of(QStringLiteral("vpn"), QStringLiteral("旧版 VPN"), 0, false)});
    // A frame has to be drawn before the rows are read, since the added row is only built and
    // placed when the list is laid out.
    settle();
    EXPECT_EQ(row_item(0), first.data());
    EXPECT_EQ(text_in(row_item(0), "name"), "GitHub");
    EXPECT_EQ(text_in(row_item(0), "target"), "C:\\Tools\\gh");
    EXPECT_EQ(child(row_item(1), "dimming")->opacity(), 1.0);  // the disabled entry it held is gone
    EXPECT_EQ(text_in(row_item(2), "name"), "旧版 VPN");
    EXPECT_EQ(child(row_item(2), "dimming")->opacity(), 0.5);
    // Fewer rows: the ones past the end go.
    window->set_results({row_of(QStringLiteral("x"), QStringLiteral("X"), 0)});
    settle();
    EXPECT_EQ(row_item(0), first.data());
    EXPECT_EQ(text_in(row_item(0), "name"), "X");
    EXPECT_FALSE(card(1));
    EXPECT_EQ(window->result_count(), 1);
}

// This works on the model alone, with no window: it compares the signals `replace_rows` sends with
// the smallest set that describes the change.
TEST(LauncherRowModelTest, ReplacingRowsInPlaceSignalsOnlyWhatChanged) {
    auto rows = [](std::initializer_list<const char*> aliases) {
        QList<LauncherRow> out;
        for (const char* a : aliases) out << row_of(QString::fromUtf8(a), QString(), 0);
        return out;
    };
    struct Case {
        const char* what;
        QList<LauncherRow> before, after;
        int inserted, removed;
        // Rows that were inserted or removed do not count as changed. Going from one row to three
        // different ones gives a change of {0, 0} for the overwritten row and two insertions.
        std::pair<int, int> changed;  // first and last row of the one change signal; -1 for none
    };
    // Each list is built from aliases alone, so rows with equal aliases compare equal. In "fewer
    // rows", b becomes y at row 1 and c at row 2 is removed, which gives one removal and the
    // change {1, 1}.
    const Case cases[] = {
        {"same rows", rows({"a", "b"}), rows({"a", "b"}), 0, 0, {-1, -1}},
        {"one changed", rows({"a", "b", "c"}), rows({"a", "x", "c"}), 0, 0, {1, 1}},
        {"more rows", rows({"a"}), rows({"b", "c", "d"}), 2, 0, {0, 0}},
        {"fewer rows", rows({"a", "b", "c"}), rows({"a", "y"}), 0, 1, {1, 1}},
        {"from none", {}, rows({"a", "b"}), 2, 0, {-1, -1}},
        {"to none", rows({"a", "b"}), {}, 0, 2, {-1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LauncherRowModel model(c.before);
        // The tester has to exist before `replace_rows` runs, because it checks the model's
        // consistency as the signals arrive. In this mode it reports what it finds as warnings in
        // Qt's log.
        QAbstractItemModelTester checker(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
        int inserted = 0, removed = 0;
        std::vector<std::pair<int, int>> changed;
        // Both ends of the signalled range are included, hence the + 1: rows 1 to 2 count as two.
        // The counts are summed, so one signal or several smaller ones are equally acceptable.
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int a, int b) { inserted += b - a + 1; });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int a, int b) { removed += b - a + 1; });
        // Changes are kept as separate ranges instead of being summed, because the test requires a
        // single change signal with the exact first and last row.
        QObject::connect(&model, &QAbstractItemModel::dataChanged,
                         [&](const QModelIndex& a, const QModelIndex& b) { changed.emplace_back(a.row(), b.row()); });
        model.replace_rows(c.after);
        EXPECT_EQ(model.rows(), c.after);
        EXPECT_EQ(inserted, c.inserted);
        EXPECT_EQ(removed, c.removed);
        if (c.changed.first < 0) {
            EXPECT_TRUE(changed.empty());
        } else {
            EXPECT_EQ(changed, (std::vector<std::pair<int, int>>{c.changed}));
        }
    }
}

// The row is also disabled, so the name competes with two badges for the width, the tightest
// layout a row can have here.
TEST_F(LauncherRowsTest, LongAliasBadgeIsShortenedSoTheNameKeepsItsRoom) {
    const QString alias = QString(128, QLatin1Char('w'));
    window->set_results({row_of(alias, QStringLiteral("记事本"), 0, false)});
    show();
    QQuickItem* badge = child(row_item(0), "aliasBadge");
    ASSERT_TRUE(badge);
    // 200 px is the most the badge may take of the 652 px row, however long the alias is.
    EXPECT_LE(badge->width(), 200);
    // The shortened string is the badge's own text, ending in U+2026, so the full alias cannot be
    // read back from it. That is why the accessible name has to carry it.
    EXPECT_TRUE(badge->property("text").toString().endsWith(QChar(0x2026)));
    EXPECT_EQ(accessible(badge).name, alias);  // the whole alias for assistive technology
    QQuickItem* name = child(row_item(0), "name");
    // At least its implicit width means the name is drawn in full and is not cut short itself.
    EXPECT_GE(name->width(), name->implicitWidth());
    EXPECT_TRUE(child(row_item(0), "disabledBadge"));
}

TEST_F(LauncherRowsTest, IconBoxShowsTheAppIconOrTheKindsLineIcon) {
    struct Kind {
        int kind;
        const char* icon;
        const char* soft;
        const char* strong;
    };
    // Kinds 2 and 3 share both colours and differ only in the icon, so the colours alone cannot
    // tell a web address from another link.
    const Kind kinds[] = {{0, "app-window", "#e8efff", "#2f6bff"}, {1, "folder", "#fff4dc", "#9a5b00"},
                          {2, "globe", "#e7f1ff", "#1d64c8"},      {3, "link", "#e7f1ff", "#1d64c8"},
                          {4, "command", "#f0f2f5", "#4a5463"}};
    // Six rows: the app icon's row first, so that all of them are among the five on screen after
    // one step down.
    LauncherRow with_icon = row_of(QStringLiteral("app"), QString(), 0);
    // A single solid colour makes one pixel enough to prove that this very image reached the item.
    with_icon.icon = QImage(32, 32, QImage::Format_ARGB32_Premultiplied);
    with_icon.icon.fill(Qt::red);
    with_icon.has_icon = true;
    QList<LauncherRow> rows{with_icon};
    for (const Kind& k : kinds) rows << row_of(QStringLiteral("k%1").arg(k.kind), QString(), k.kind);
    window->set_results(rows);
    show();
    QQuickItem* box = child(row_item(0), "iconBox");
    // Behind an application icon the box is fully transparent; only the line icons get a coloured
    // box.
    EXPECT_EQ(colour_of(box).alpha(), 0);
    QQuickItem* app = child(box, "appIcon");
    ASSERT_TRUE(app);
    // The 32 px image is shown in a 24 px item, larger than the 20 px line icons.
    EXPECT_EQ(app->size(), QSizeF(24, 24));
    EXPECT_EQ(app->property("image").value<QImage>().pixelColor(5, 5), QColor(Qt::red));
    EXPECT_FALSE(child(box, "kindIcon"));
    // Six rows are 324 px high and the list shows 270, so bringing row 5 into view scrolls by 54
    // px: row 0 leaves at the top and rows 1 to 5 are visible.
    window->set_selected_index(5);
    window->scroll_to_selected();
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(kinds[i].icon);
        // The list builds a row's item when it scrolls into view, so the last one may not exist
        // yet. Row i + 1 holds `kinds[i]`, because row 0 has the application icon.
        ASSERT_TRUE(testing::spin_until([&] { return row_item(i + 1) != nullptr; }));
        QQuickItem* box = child(row_item(i + 1), "iconBox");
        EXPECT_EQ(colour_of(box), hex(kinds[i].soft));
        QQuickItem* icon = child(box, "kindIcon");
        ASSERT_TRUE(icon);
        EXPECT_TRUE(icon->property("source").toUrl().toString().endsWith(QString::fromLatin1(kinds[i].icon) + ".svg"));
        EXPECT_EQ(colour_of(icon), hex(kinds[i].strong));
        EXPECT_EQ(icon->size(), QSizeF(20, 20));
        EXPECT_FALSE(child(box, "appIcon"));
    }
    // The dark scheme recolours the kind at once.
    set_dark(true);
    // Row 2 holds kind 1, the folder, whose box was #fff4dc in the light scheme. No frame is
    // awaited in between, so the colour has to follow the theme directly.
    EXPECT_EQ(colour_of(child(row_item(2), "iconBox")), hex("#3a2f15"));
}

TEST_F(LauncherRowsTest, ClickReturnSpaceAndTheAccessibleActionLaunchTheRow) {
    window->set_results(make_rows(4));
    show();
    QQuickItem* input = find<QQuickItem>("launcher.input");
    // Each way of launching is aimed at a row that is not yet selected, so the selection checks
    // prove that launching also moves the highlight.
    click(scene_point(card(1), 120, 26));
    EXPECT_EQ(window->selected_index(), 1);
    EXPECT_EQ(focus_item(), input);  // a click leaves the keyboard in the search box
    ASSERT_TRUE(press_accessibly(card(2)));
    EXPECT_EQ(window->selected_index(), 2);
    // Return and Space are handled by the row only while its key scope has the focus. A mouse
    // click never puts it there, so the test moves the focus itself.
    tab_to(child(row_item(3), "keyScope"));
    EXPECT_TRUE(child(row_item(3), "focusRing")->isVisible());
    key(Qt::Key_Return);
    key(Qt::Key_Space);
    EXPECT_EQ(window->selected_index(), 3);
    // Return and Space each launch once, which accounts for the two entries for row 3.
    EXPECT_EQ(log, (Log{"launch_row(1)", "launch_row(2)", "launch_row(3)", "launch_row(3)"}));
    // Any other key goes on to the window: a letter types into the search box.
    key(Qt::Key_Q);
    // Only the last entry is compared, as the launches above are still in the log.
    EXPECT_EQ(log.back(), "query_changed(q)");
    EXPECT_EQ(focus_item(), input);
}

TEST_F(LauncherRowsTest, MoreButtonOnTheCurrentAndTheHoveredRowOpensTheMenuBesideIt) {
    window->set_results(make_rows(4));
    show();
    // Row 0 is current without any pointer on it, so its button shows while the others stay
    // hidden.
    EXPECT_TRUE(more(0)->isVisible());
    EXPECT_FALSE(more(1)->isVisible());
    EXPECT_FALSE(more(2)->isVisible());
    hover(scene_point(card(2), 200, 26));
    EXPECT_TRUE(more(2)->isVisible());
    EXPECT_EQ(colour_of(card(2)), hex("#f0f2f5"));
    // On the button the row stays hovered, and the button shows its own hover.
    const QPoint on_button = scene_centre(more(2));
    hover(on_button);
    EXPECT_TRUE(more(2)->isVisible());
    EXPECT_EQ(colour_of(card(2)), hex("#f0f2f5"));
    EXPECT_EQ(colour_of(child(more(2), "surface")), hex("#e6e9ee"));
    hover(scene_point(card(3), 200, 26));
    EXPECT_FALSE(more(2)->isVisible());
    EXPECT_EQ(colour_of(card(2)).alpha(), 0);

    hover(on_button);
    // Set to true beforehand so that the false expected below can only come from the click. The
    // right-click test does the same.
    window->set_menu_from_keyboard(true);
    QTest::mouseClick(quick(), Qt::LeftButton, {}, on_button);
    // The top left corner of the button in window coordinates. The request carries x + 24, y - 2
    // and y + 24: a button at (600, 100) gives "open_menu(2,624,98,124,right)". The menu is then
    // placed below or above that vertical span.
    const QPointF b = more(2)->mapToScene(QPointF(0, 0));
    EXPECT_EQ(log, (Log{"open_menu(2," + QString::number(b.x() + 24).toStdString() + "," +
                        QString::number(b.y() - 2).toStdString() + "," + QString::number(b.y() + 24).toStdString() +
                        ",right)"}));
    EXPECT_EQ(window->selected_index(), 2);
    EXPECT_FALSE(window->menu_from_keyboard());
    EXPECT_EQ(accessible(more(2)).name, QStringLiteral("更多操作"));
    EXPECT_EQ(accessible(more(2)).description, QStringLiteral("Ctrl+K、右键或菜单键也可以打开"));
    ASSERT_TRUE(press_accessibly(more(2)));
    EXPECT_EQ(log.size(), 2u);
    // The accessible action has to ask with the same row and the same anchor as the click,
    // although no pointer position comes with it.
    EXPECT_EQ(log.back(), log.front());
}

TEST_F(LauncherRowsTest, RightButtonReleaseOnAnyRowAsksForTheMenuAtThePointer) {
    window->set_results(make_rows(4));
    show();
    window->set_menu_from_keyboard(true);
    const QPoint p = scene_point(card(3), 300, 20);
    hover(p);
    // Press and release are sent separately to show that the request comes from the release.
    QTest::mousePress(quick(), Qt::RightButton, {}, p);
    EXPECT_TRUE(log.empty());  // the press alone asks for nothing
    QTest::mouseRelease(quick(), Qt::RightButton, {}, p);
    // Top and bottom are the same y, an anchor without height, so the menu starts exactly at the
    // pointer. A release at (314, 200) gives "open_menu(3,314,200,200,left)"; the more button
    // passes "right" instead.
    const std::string x = std::to_string(p.x()), y = std::to_string(p.y());
    EXPECT_EQ(log, (Log{"open_menu(3," + x + "," + y + "," + y + ",left)"}));
    EXPECT_EQ(window->selected_index(), 3);
    EXPECT_FALSE(window->menu_from_keyboard());
}

TEST_F(LauncherRowsTest, ListScrollsBothWaysAndNeverPastItsRows) {
    // Eight rows are 432 px high and the list shows 270, so the furthest scroll is 162. The limits
    // below all come from this.
    window->set_results(make_rows(8));
    show();
    QQuickItem* list = item("launcher.list");
    ASSERT_TRUE(list);
    EXPECT_EQ(accessible(list).role, QAccessible::List);
    EXPECT_EQ(list->height(), 270);
    QQuickItem* bar = item("scrollBar");
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->width(), 14);
    // 638 + 14 = 652, so the bar ends at the right edge of the rows.
    EXPECT_EQ(bar->x(), 638);
    EXPECT_EQ(row_item(0)->width(), 652);  // the bar lies over the rows

    // The launcher's offset is the list's `contentY` with the sign turned: zero at the top and
    // negative once scrolled. The clamp therefore keeps it between -162 and 0 here.
    window->set_list_viewport_y(-108);
    EXPECT_EQ(view()->property("contentY").toReal(), 108);

    // The wheel scrolls the list, and the list tells the launcher.
    window->set_list_viewport_y(0);
    const QPointF at = scene_centre(list);
    // An angle delta of 120 is one notch of an ordinary wheel, so this is two notches, and the
    // negative sign scrolls towards the later rows.
    QWheelEvent wheel(at, quick()->mapToGlobal(at), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(quick(), &wheel);
    ASSERT_TRUE(spin_until([&] { return window->list_viewport_y() < 0; }));
    // The list may still be moving after the first change, so the two offsets are compared only
    // once it rests. How far a notch scrolls is left open; only the limit of -162 is checked.
    EXPECT_TRUE(spin_until([&] { return !view()->property("moving").toBool(); }));
    EXPECT_EQ(window->list_viewport_y(), -view()->property("contentY").toReal());
    EXPECT_GE(window->list_viewport_y(), -162);

    // Beyond the last screen is pulled back and written back: no blank viewport.
    window->set_list_viewport_y(-1000);
    EXPECT_EQ(window->list_viewport_y(), -162);
    EXPECT_EQ(view()->property("contentY").toReal(), 162);
    // A positive offset would leave a gap above the first row, so it becomes 0.
    window->set_list_viewport_y(40);
    EXPECT_EQ(window->list_viewport_y(), 0);

    // Fewer rows with the offset kept (a refresh that keeps the highlight).
    window->set_list_viewport_y(-162);
    window->set_results(make_rows(6));
    // Six rows are 324 px, which leaves 324 - 270 = 54 to scroll. The old offset of -162 is cut to
    // that instead of being dropped to 0.
    EXPECT_EQ(window->list_viewport_y(), -54);
    EXPECT_EQ(view()->property("contentY").toReal(), 54);
    // A new model keeps the launcher's offset instead of jumping to the top.
    window->set_results(make_rows(8));
    EXPECT_EQ(window->list_viewport_y(), -54);
    EXPECT_EQ(view()->property("contentY").toReal(), 54);

    window->set_results(make_rows(3));
    // Three rows fit without scrolling. The bar may be missing from the scene or merely hidden;
    // the `&&` accepts either and avoids a null dereference.
    EXPECT_FALSE(item("scrollBar") && item("scrollBar")->isVisible());
    EXPECT_EQ(window->list_viewport_y(), 0);
}

TEST_F(LauncherRowsTest, FailedLaunchOfTheLastRowKeepsTheViewportFull) {
    window->set_results(make_rows(8));
    show();
    window->set_selected_index(7);
    window->scroll_to_selected();
    // The starting point: row 7 ends at the bottom of the viewport, at the furthest scroll of 432
    // - 270 = 162.
    ASSERT_EQ(window->list_viewport_y(), -162);
    // The failure scrolls by its own 48 px rule, which for row 7 lies beyond the rows.
    show_launch_failure(*window, *window->result_row(7), "系统找不到指定的文件。");
    // The banner changes the window's height, so the geometry is read only after the new height
    // has been reached.
    wait_for_height();
    QQuickItem* list = item("launcher.list");
    const qreal offset = view()->property("contentY").toReal();
    // The bottom of the viewport meets the end of row 7 at 432. Written as a sum, this holds
    // whatever height the banner leaves to the list.
    EXPECT_EQ(offset + list->height(), 8 * 54);
    EXPECT_EQ(window->list_viewport_y(), -offset);
    // The row the menu keys anchor at is where it is drawn.
    const qreal drawn = card(7)->mapToScene(QPointF(0, 0)).y() - 1;
    // The right side is worked out from the launcher's values, the left from the drawn item. With
    // an offset of -162, row 7 starts 378 - 162 = 216 px below the list's origin. If the two
    // disagreed, a menu opened by key would appear beside the wrong place.
    EXPECT_EQ(drawn, window->list_origin().y() + 54 * 7 + window->list_viewport_y());
}

TEST_F(LauncherRowsTest, ListGoesWhenTheRowsDo) {
    window->set_results(make_rows(2));
    show();
    EXPECT_TRUE(present("launcher.list"));
    window->set_results({});
    // The list has to leave the scene, not just be hidden, and that may take a few turns of the
    // event loop.
    EXPECT_TRUE(spin_until([&] { return !present("launcher.list"); }));
    EXPECT_TRUE(present("launcher.create"));
}

// --- the row menu ------------------------------------------------------------------------------

class LauncherRowMenuTest : public LauncherRowsTest {
protected:
    // A program file's full menu: 7 entries, 2 separators, 218 px.
    void open_entries(qreal top, qreal bottom, qreal left = 100) {
        // The height is 7 entries of 28 px, 2 separators of 7 px and 4 px of padding at the top
        // and bottom: 196 + 14 + 8 = 218.
        const QList<LauncherMenuEntry> entries = row_menu_entries(row_of(QStringLiteral("calc"), QString(), 0, true, true));
        window->set_menu_entries(entries);
        window->set_menu_height(row_menu_height(entries));
        window->set_menu_left(left);
        window->set_menu_anchor_top(top);
        window->set_menu_anchor_bottom(bottom);
        // -1 highlights no entry. The menu is opened last, when its entries, height and anchors
        // are all in place. The row it acts for is not set here, so a test that checks the chosen
        // row calls `set_menu_row` itself.
        window->set_menu_focus_index(-1);
        window->set_menu_open(true);
    }
    QQuickItem* panel() const { return item("launcher.menu"); }
    // Separators have no action and cannot be found this way; they are reached through their slot,
    // `menuSlot.N`.
    QQuickItem* entry(const char* action) const { return item(QStringLiteral("launcher.menu.") + QLatin1String(action)); }
};

TEST_F(LauncherRowMenuTest, PanelOpensBelowItsRowWhenItFitsElseAboveElseAsLowAsPossible) {
    window->set_results(make_rows(8));
    show();
    open_entries(150, 190);
    ASSERT_TRUE(panel());
    // The expected positions below are worked out for this window height, so a change in the
    // layout stops the test here instead of failing every case.
    ASSERT_EQ(quick()->height(), 424);
    EXPECT_EQ(panel()->height(), 218);
    EXPECT_EQ(panel()->width(), 264);
    EXPECT_EQ(panel()->x(), 100);
    struct Case {
        qreal top, bottom, y;
    };
    // The menu needs 218 px plus a margin of 8. In the second case 340 + 226 = 566 is past 424,
    // but 300 - 218 = 82 leaves room above. In the third neither side has room. In the last 198 +
    // 226 is exactly 424, which still counts as fitting.
    const Case cases[] = {
        {150, 190, 190},  // 424 >= 190 + 218 + 8: below
        {300, 340, 82},   // no room below, 300 - 218 >= 8: above
        {100, 300, 198},  // neither: 424 - 218 - 8
        {150, 198, 198},  // exactly fits below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bottom);
        // The two anchors are set one after the other, so the position is checked only when both
        // belong to the same case.
        window->set_menu_anchor_top(c.top);  // re-placed while it is shown
        window->set_menu_anchor_bottom(c.bottom);
        EXPECT_EQ(panel()->y(), c.y);
    }
    // A window lower than the menu needs: it stays 8 px from the top.
    window->set_max_window_height(240);
    wait_for_height();
    window->set_menu_anchor_top(100);
    window->set_menu_anchor_bottom(140);
    EXPECT_TRUE(spin_until([&] { return panel()->y() == 14; }));  // max(240 - 218 - 8, 8)

    // No entries: an 8 px panel without slots.
    window->set_menu_entries({});
    // What remains is the 4 px of padding at the top and at the bottom.
    EXPECT_EQ(panel()->height(), 8);
}

TEST_F(LauncherRowMenuTest, RightClickOpensTheMenuBelowOrAboveThePointer) {
    use_controller_menu();
    window->set_results(make_rows(8));
    show();
    const QPoint high = scene_point(card(0), 200, 10);
    hover(high);
    QTest::mouseClick(quick(), Qt::RightButton, {}, high);
    ASSERT_TRUE(window->menu_open());
    EXPECT_EQ(panel()->x(), high.x());
    EXPECT_EQ(panel()->y(), high.y());  // below the pointer
    window->set_menu_open(false);
    // Row 4 is the last one on screen before any scrolling, which puts the pointer low enough that
    // the menu cannot fit below it.
    const QPoint low = scene_point(card(4), 200, 40);
    hover(low);
    QTest::mouseClick(quick(), Qt::RightButton, {}, low);
    ASSERT_TRUE(window->menu_open());
    // With no height in the anchor, opening above means that the panel's bottom edge lies on the
    // pointer's y.
    EXPECT_EQ(panel()->y() + panel()->height(), low.y());  // above it
    EXPECT_EQ(window->menu_focus_index(), -1);
    EXPECT_EQ(window->menu_row(), 4);
}

TEST_F(LauncherRowMenuTest, EntriesSeparatorsAndTheirAccessibility) {
    window->set_results(make_rows(3));
    show();
    open_entries(150, 190);
    struct Slot {
        const char* action;
        const char* label;
        const char* shortcut;
    };
    const Slot expected[] = {{"open", "打开", "Enter"},
                          {"admin", "以管理员身份运行", "Ctrl+Shift+Enter"},
                          {"args", "附加参数启动…", "Tab"},
                          {"", "", ""},
                          {"locate", "打开文件所在的位置", "Ctrl+D"},
                          {"terminal", "在终端中打开", "Ctrl+T"},
                          {"copy", "复制路径", "Ctrl+Shift+C"},
                          {"", "", ""},
                          {"edit", "编辑命令", "F2"}};
    // Tracks where the next slot has to start, beginning below the top padding. Three entries
    // bring it to 88 for the first separator, and "locate" follows at 95.
    qreal y = 4;
    for (int i = 0; i < int(std::size(expected)); ++i) {
        SCOPED_TRACE(i);
        QQuickItem* slot = item(QStringLiteral("menuSlot.%1").arg(i));
        ASSERT_TRUE(slot);
        EXPECT_EQ(slot->mapToItem(panel(), QPointF(0, 0)), QPointF(4, y));
        EXPECT_EQ(slot->width(), 256);
        // An empty action string marks a separator in the table.
        const bool separator = *expected[i].action == 0;
        EXPECT_EQ(slot->height(), separator ? 7 : 28);
        y += slot->height();
        if (separator) {
            QQuickItem* line = child(slot, "separator");
            ASSERT_TRUE(line);
            EXPECT_EQ(line->mapToItem(slot, QPointF(0, 0)), QPointF(8, 3));
            // 256 - 2 * 8 = 240 wide, and 3 + 1 + 3 makes up the 7 px of the slot.
            EXPECT_EQ(line->size(), QSizeF(240, 1));
            EXPECT_EQ(colour_of(line), hex("#dde1e7"));
            continue;
        }
        QQuickItem* e = entry(expected[i].action);
        ASSERT_TRUE(e);
        const AccessibleView a = accessible(e);
        EXPECT_EQ(a.role, QAccessible::Button);
        EXPECT_EQ(a.name.toStdString(), expected[i].label);
        EXPECT_EQ(a.description.toStdString(), expected[i].shortcut);
        QQuickItem* shortcut = child(e, "shortcut");
        EXPECT_EQ(shortcut->x() + shortcut->width(), 246);  // 10 px from the entry's right edge
        EXPECT_EQ(colour_of(shortcut), hex("#6f7887"));
        EXPECT_EQ(colour_of(child(e, "label")), hex("#151a22"));
    }
    // The last entry ends at 214, and the bottom padding brings it to 218. This ties the height
    // given to `set_menu_height` to the slots as they are really laid out.
    EXPECT_EQ(y + 4, panel()->height());
    const AccessibleView list = accessible(panel());
    EXPECT_EQ(list.role, QAccessible::List);
    EXPECT_EQ(list.name, QStringLiteral("更多操作"));
    EXPECT_EQ(colour_of(panel()), hex("#ffffff"));
    // `border` is a grouped property, an object with a colour of its own, so it is read as a
    // QObject before its colour is asked for.
    EXPECT_EQ(colour_of(panel()->property("border").value<QObject*>()), hex("#c3c9d2"));
    set_dark(true);
    EXPECT_EQ(colour_of(panel()), hex("#1e2128"));
    EXPECT_EQ(colour_of(child(item("menuSlot.3"), "separator")), hex("#343a46"));
}

TEST_F(LauncherRowMenuTest, PointerHighlightsAndChoosesEntries) {
    window->set_results(make_rows(3));
    show();
    // The row the menu acts for is kept apart from the selection; it is the 2 in the logged
    // "menu_action(admin,2)".
    window->set_menu_row(2);
    open_entries(150, 190);
    for (const char* a : {"open", "admin", "locate"}) EXPECT_EQ(colour_of(entry(a)).alpha(), 0) << a;
    const QPoint on_admin = scene_centre(entry("admin"));
    hover(on_admin - QPoint(0, 4));  // the pointer moves onto the entry
    hover(on_admin);
    EXPECT_EQ(window->menu_focus_index(), 1);
    EXPECT_EQ(colour_of(entry("admin")), hex("#e8efff"));
    // Leaving the panel keeps the highlight.
    hover(QPoint(20, 20));
    EXPECT_EQ(window->menu_focus_index(), 1);
    EXPECT_EQ(colour_of(entry("admin")), hex("#e8efff"));
    hover(on_admin);
    // The press only changes the colour; the entry is chosen, and the menu closed, on the release.
    QTest::mousePress(quick(), Qt::LeftButton, {}, on_admin);
    EXPECT_EQ(colour_of(entry("admin")), hex("#d9e4ff"));
    QTest::mouseRelease(quick(), Qt::LeftButton, {}, on_admin);
    EXPECT_FALSE(window->menu_open());
    EXPECT_EQ(log, (Log{"menu_action(admin,2)"}));

    // Opened from the keyboard under a resting pointer, the first entry keeps the highlight until
    // the pointer moves.
    window->set_menu_row(0);
    window->set_menu_focus_index(0);
    window->set_menu_open(true);
    // Gives the window time to deliver any hover event caused by the panel appearing under the
    // pointer, which must not move the highlight to "admin".
    QTest::qWait(50);
    EXPECT_EQ(window->menu_focus_index(), 0);
    hover(on_admin + QPoint(3, 0));
    EXPECT_EQ(window->menu_focus_index(), 1);
    window->set_menu_open(false);
    window->set_menu_row(2);

    // A click between two entries stays on the panel; the accessible action chooses like a click.
    open_entries(150, 190);
    // y 2 lies within the 4 px of padding above the first slot, so the click hits the panel but no
    // entry.
    click(scene_point(panel(), 130, 2));
    EXPECT_TRUE(window->menu_open());
    ASSERT_TRUE(press_accessibly(entry("copy")));
    EXPECT_FALSE(window->menu_open());
    EXPECT_EQ(log.back(), "menu_action(copy,2)");
}

TEST_F(LauncherRowMenuTest, LongLabelsEndWithAnEllipsisBeforeTheShortcut) {
    window->set_results(make_rows(1));
    show();
    // Only the entries are set, since the test looks at positions inside one entry and not at
    // where the panel lies.
    window->set_menu_entries({{QStringLiteral("open"), QString(60, QChar(0x957f)), QStringLiteral("Enter")}});
    window->set_menu_open(true);
    QQuickItem* label = child(entry("open"), "label");
    QQuickItem* shortcut = child(entry("open"), "shortcut");
    // Unlike the alias badge, the label keeps its whole text and is cut only when drawn, so the
    // test asks for `truncated` instead of looking for the ellipsis.
    EXPECT_TRUE(label->property("truncated").toBool());
    // The label gives way, not the shortcut: it ends 12 px before the shortcut, which keeps its
    // place at the right.
    EXPECT_EQ(label->x() + label->width() + 12, shortcut->x());
}

}  // namespace
}  // namespace murvale::app
