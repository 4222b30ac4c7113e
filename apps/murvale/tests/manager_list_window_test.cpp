// The command manager's list side offscreen through the window adapter: the rows' looks and parts
// over their states, the bulk bar's enable rules, activation paths and layout, the notices, the
// category rows, the account chip's hover delay, and the accessible tree against a checked-in
// table.
#include "manager_window_support.h"
#include "services/icon_cache.h"

#include <QAccessibleActionInterface>
#include <QFile>

namespace murvale::app {
namespace {

using namespace manager_testing;

// The texts follow from the index, so an expected value can be worked out by hand: i = 0 gives the
// alias cmd0, the target /opt/cmd0 and the id "1", because the id is one above the index. With the
// default empty title the row is expected to lead with its alias.
LauncherRow list_row(int i, int kind, bool enabled, bool selected, const QString& title = QString()) {
    LauncherRow r;
    r.alias = QStringLiteral("cmd%1").arg(i);
    r.title = title;
    r.target = QStringLiteral("/opt/cmd%1").arg(i);
    r.id = QString::number(i + 1);
    r.revision = QStringLiteral("1");
    r.target_kind = kind;
    r.enabled = enabled;
    r.selected = selected;
    return r;
}

// The key list is left empty, so no row of such a model has an icon key and the rows keep their
// kind icon. Tests that need app icons build IconRows themselves with one key per row.
std::unique_ptr<IconRows> model_of(QList<LauncherRow> rows) {
    return std::make_unique<IconRows>(std::move(rows), std::vector<std::optional<std::string>>{});
}

// Adds lookups in the live item tree and two ways to activate an item without the mouse. The tests
// lean on null results: a part that is missing or hidden comes back as nullptr, and that is how
// badges, markers and icons are checked for absence.
class ManagerListTest : public ManagerWindowTest {
protected:
    // Items by object name below `at` (parts inside a row have no ids of their own).
    static QQuickItem* child(QQuickItem* at, const QString& name) {
        // Accepting null lets calls be nested, as in child(find(id), part): when the outer item is
        // missing the result is null and the caller's assertion reports it.
        if (!at) return nullptr;
        // Depth first, so the first visible match in child order wins. Only visible items count,
        // which makes a part that exists but is switched off look the same as one that was never
        // created.
        for (QQuickItem* c : at->childItems()) {
            if (c->objectName() == name && c->isVisible()) return c;
            if (QQuickItem* found = child(c, name)) return found;
        }
        return nullptr;
    }
    // The row delegate with model index `i`, whether or not it carries its id.
    QQuickItem* row_item(int i) const {
        // A std::function because the lambda calls itself. It starts at the window's content item,
        // so the list's place in the layout does not matter.
        std::function<QQuickItem*(QQuickItem*)> walk = [&](QQuickItem* at) -> QQuickItem* {
            for (QQuickItem* c : at->childItems()) {
                // The record property is what marks a row delegate. The index alone would not do:
                // a missing property reads as an invalid variant, whose toInt() is 0, so any item
                // without an index would pass for row 0.
                if (c->property("record").isValid() && c->property("index").toInt() == i) return c;
                if (QQuickItem* found = walk(c)) return found;
            }
            return nullptr;
        };
        return walk(w->quick_window()->contentItem());
    }
    // Goes through the accessibility interface and not through mouse or keyboard events, so it
    // covers the path a screen reader takes. A failed ASSERT here leaves only this helper; the
    // calling test runs on and fails at its own checks as well.
    void press_action(QQuickItem* item) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(item);
        ASSERT_TRUE(a);
        ASSERT_TRUE(a->actionInterface());
        a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        settle();
    }
    // The key is sent to the window, which hands it to whatever item has the active focus. The
    // focus therefore has to be moved to the button's inner scope first, since the named item
    // itself is not the one that takes keys.
    void key_on(QQuickItem* item, Qt::Key key) {
        QQuickItem* scope = child(item, QStringLiteral("focusScope"));
        ASSERT_NE(scope, nullptr);
        scope->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(w->quick_window(), key);
        settle();
    }
    // The alpha part comes first, so a transparent background reads #00000000 and cannot be
    // mistaken for opaque black, #ff000000.
    QString colour_of(QQuickItem* item) const { return item->property("color").value<QColor>().name(QColor::HexArgb); }
};

// One window runs through every case, so each case sets all the state it depends on. Outside batch
// mode the current row gets the highlight and the marker; in batch mode the selected flag gives
// the highlight and the marker goes, while the unsaved badge still follows the current row. "batch
// current not selected" shows this: transparent, no marker, a box and the unsaved badge.
TEST_F(ManagerListTest, RowsShowTheirStateAndParts) {
    show();
    // The fields up to busy are the input, the rest is what row 0 must look like. The last four
    // say whether a part is visible at all.
    struct Case {
        const char* name;
        bool batch, selected, current, enabled;
        int kind;
        bool dirty, busy;
        const char* background;  // light scheme
        const char* icon;        // file name of the kind icon
        bool marker, box, disabled_badge, unsaved_badge;
    };
    // Kind 5 has no icon of its own and is expected to fall back to the command icon that kind 4
    // uses. The disabled badge depends on the enabled flag alone, so it can stand beside the
    // unsaved badge in one row.
    const Case cases[] = {
        {"plain", false, false, false, true, 0, false, false, "#00000000", "app-window", false, false, false, false},
        {"current", false, false, true, true, 1, false, false, "#ffe8efff", "folder", true, false, false, false},
        {"current and dirty", false, false, true, true, 2, true, false, "#ffe8efff", "globe", true, false, false, true},
        {"disabled current dirty", false, false, true, false, 3, true, false, "#ffe8efff", "link", true, false, true, true},
        {"other file", false, false, false, true, 4, false, false, "#00000000", "command", false, false, false, false},
        {"unknown kind", false, false, false, false, 5, false, false, "#00000000", "command", false, false, true, false},
        {"batch selected", true, true, false, true, 0, false, false, "#ffe8efff", "app-window", false, true, false, false},
        {"batch current not selected", true, false, true, true, 0, true, false, "#00000000", "app-window", false, true, false,
         true},
        {"busy", false, false, false, true, 0, false, true, "#00000000", "app-window", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Batch mode is left before the rows are replaced and entered again last, so a case never
        // starts with the check boxes of the one before it.
        w->set_batch_mode(false);
        w->set_rows(model_of({list_row(0, c.kind, c.enabled, c.selected, QStringLiteral("命令")), list_row(1, 0, true, false)}));
        // -1 stands for no current row. Without a current row the dirty flag has no row to mark.
        w->set_current_row(c.current ? 0 : -1);
        w->set_dirty(c.dirty);
        w->set_busy(c.busy);
        w->set_batch_mode(c.batch);
        settle();
        QQuickItem* row = row_item(0);
        ASSERT_NE(row, nullptr);
        EXPECT_DOUBLE_EQ(row->height(), 48);
        EXPECT_EQ(colour_of(row), QString::fromLatin1(c.background));
        // The id moves with the mode: outside batch mode the row carries it, in batch mode the
        // row's name is empty and the check box inside carries it. That keeps the id on one
        // visible item, and click("manager.row.0") reaches the part that acts in the current mode.
        EXPECT_EQ(row->objectName(), c.batch ? QString() : QStringLiteral("manager.row.0"));
        EXPECT_EQ(child(row, QStringLiteral("currentMarker")) != nullptr, c.marker);
        QQuickItem* box = child(row, QStringLiteral("manager.row.0"));
        EXPECT_EQ(box != nullptr, c.box);
        if (box) {
            EXPECT_EQ(box->property("checked").toBool(), c.selected);
        }
        EXPECT_EQ(child(row, QStringLiteral("disabledBadge")) != nullptr, c.disabled_badge);
        EXPECT_EQ(child(row, QStringLiteral("unsavedBadge")) != nullptr, c.unsaved_badge);
        QQuickItem* icon = child(row, QStringLiteral("kindIcon"));
        ASSERT_NE(icon, nullptr);
        EXPECT_TRUE(icon->property("source").toUrl().toString().endsWith(QString::fromLatin1(c.icon) + ".svg"))
            << icon->property("source").toUrl().toString().toStdString();
        EXPECT_EQ(child(row, QStringLiteral("appIcon")), nullptr);
        EXPECT_EQ(row->isEnabled(), !c.busy);
        EXPECT_EQ(child(row, QStringLiteral("titleText"))->property("text").toString(), QStringLiteral("命令"));
        EXPECT_EQ(child(row, QStringLiteral("detailText"))->property("text").toString(), QStringLiteral("cmd0 · /opt/cmd0"));
    }
    w->set_busy(false);
    w->set_batch_mode(false);
    // Without a display name the alias leads, also for the accessible label.
    w->set_rows(model_of({list_row(0, 0, true, false)}));
    settle();
    EXPECT_EQ(child(row_item(0), QStringLiteral("titleText"))->property("text").toString(), QStringLiteral("cmd0"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(row_item(0))->text(QAccessible::Name), QStringLiteral("cmd0"));
}

// Icons for the program's one icon cache: an orange disc for every key but "ext:.none".
class DiscIconSource final : public IconSource {
public:
    bool drive_is_fixed(std::string_view) override { return false; }
    // Returns nothing, so every icon in this test has to come from kind_icon, which suits the
    // "ext:" keys used below.
    std::optional<IconPixels> file_icon(const std::string&) override { return std::nullopt; }
    std::optional<IconPixels> kind_icon(const std::string& key) override {
        if (key == "ext:.none") return std::nullopt;
        IconPixels p{};
        for (int y = 0; y < kIconSide; ++y) {
            for (int x = 0; x < kIconSide; ++x) {
                // Distances are taken in half pixels, so the centre falls between pixels and the
                // disc is symmetric. For a side of 32, x = 0 gives -31, x = 15 gives -1 and x = 16
                // gives 1. The limit 28 is then a radius of 14 pixels: on the row y = 16, x = 2
                // gives 27² + 1² = 730, inside 784, while x = 1 gives 842 and is left out.
                const int dx = 2 * x + 1 - kIconSide, dy = 2 * y + 1 - kIconSide;
                if (dx * dx + dy * dy > 28 * 28) continue;
                // Four bytes per pixel, row by row from the top. Pixels outside the disc keep the
                // zeros of p{}, alpha included, so the corners are transparent and the tile shows
                // through.
                std::uint8_t* px = &p[static_cast<std::size_t>((y * kIconSide + x) * 4)];
                px[0] = 240, px[1] = 120, px[2] = 40, px[3] = 255;
            }
        }
        return p;
    }
};

// A row whose key has an icon shows it in place of the kind icon once the cache has it, the
// other rows keep theirs; a disabled command's icon stays as it is on the grey tile.
TEST_F(ManagerListTest, RowsWithAnAppIconShowItInPlaceOfTheKindIcon) {
    // The cache is the process's: when another test of this binary started it first, its source
    // answers these keys with an icon as well.
    ASSERT_TRUE(icon_cache().start(std::make_shared<DiscIconSource>()).ok());
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        w->set_theme_dark(dark);
        show();
        const QList<LauncherRow> rows{list_row(0, 0, true, false, QStringLiteral("有图标")),
                                      list_row(1, 1, false, false, QStringLiteral("停用且有图标")),
                                      list_row(2, 1, true, false, QStringLiteral("没有图标")),
                                      list_row(3, 2, true, false, QStringLiteral("没有键"))};
        // Each scheme asks for its own keys, "ext:.row-icon-l" and then "ext:.row-icon-d". With
        // shared keys the dark pass would find the light pass's answers in the cache and would no
        // longer go through the waiting state.
        const std::string tag = dark ? "d" : "l";
        // The keys run parallel to the rows: two that the source answers with a disc, one it
        // answers with nothing, and one row without any key. The last two must look alike,
        // although only the third row ever waited for an answer.
        w->set_rows(std::make_unique<IconRows>(
            rows, std::vector<std::optional<std::string>>{"ext:.row-icon-" + tag, "ext:.row-icon-off-" + tag,
                                                          std::string("ext:.none"), std::nullopt}));
        w->set_current_row(0);
        settle();
        // Asked for while the rows were read; they show their kind icon until the answer.
        ASSERT_TRUE(spin_until([] { return icon_cache().pending_count() == 0; }));
        // By now the cache has its answers; this makes the model report the rows that were waiting
        // for them, so the delegates checked below have been told to look again.
        w->rows()->report_pending_rows();
        settle();
        struct Expect {
            int row;
            bool app_icon;
            const char* kind_icon;  // when no app icon
            const char* tile;       // tile colour, light / dark by the scheme
        };
        // Row 1 is disabled and so has the grey tile, yet it still shows its app icon. Rows 2 and
        // 3 have no app icon and show the icons of their kinds, 1 for the folder and 2 for the
        // globe.
        const Expect expected[] = {
            {0, true, "", dark ? "#ff22325a" : "#ffe8efff"},
            {1, true, "", dark ? "#ff2f343f" : "#ffe6e9ee"},
            {2, false, "folder", dark ? "#ff22325a" : "#ffe8efff"},
            {3, false, "globe", dark ? "#ff22325a" : "#ffe8efff"},
        };
        for (const Expect& e : expected) {
            SCOPED_TRACE(e.row);
            QQuickItem* row = row_item(e.row);
            ASSERT_NE(row, nullptr);
            QQuickItem* tile = child(row, QStringLiteral("iconTile"));
            ASSERT_NE(tile, nullptr);
            EXPECT_EQ(colour_of(tile), QString::fromLatin1(e.tile));
            QQuickItem* app = child(row, QStringLiteral("appIcon"));
            QQuickItem* kind = child(row, QStringLiteral("kindIcon"));
            EXPECT_EQ(app != nullptr, e.app_icon);
            EXPECT_EQ(kind != nullptr, !e.app_icon) << "exactly one of the two icons";
            if (app) {
                // Both kinds of icon sit on the same centre of the tile: 4 + 24 / 2 = 16 here and
                // 7 + 18 / 2 = 16 for the kind icon. The picture itself has 32 pixels a side and
                // is drawn at 24.
                EXPECT_EQ(app->mapRectToItem(tile, QRectF(0, 0, app->width(), app->height())), QRectF(4, 4, 24, 24));
                EXPECT_EQ(app->property("image").value<QImage>().size(), QSize(32, 32));
                EXPECT_EQ(QAccessible::queryAccessibleInterface(app)->role(), QAccessible::Graphic);
            }
            if (kind) {
                EXPECT_EQ(kind->mapRectToItem(tile, QRectF(0, 0, kind->width(), kind->height())), QRectF(7, 7, 18, 18));
                EXPECT_TRUE(kind->property("source").toUrl().toString().endsWith(QString::fromLatin1(e.kind_icon) + ".svg"));
            }
        }
        EXPECT_NE(child(row_item(1), QStringLiteral("disabledBadge")), nullptr);
        take_screenshot(QStringLiteral("manager-rows-app-icon-") + (dark ? QStringLiteral("dark") : QStringLiteral("light")));
        // A replaced record keeps its icon: the model looks it up again from the cache.
        w->rows()->set_row(0, list_row(0, 0, true, false, QStringLiteral("改名")));
        settle();
        EXPECT_NE(child(row_item(0), QStringLiteral("appIcon")), nullptr);
        EXPECT_TRUE(w->rows()->pending_rows().empty());
        // Hidden before the next pass, so the dark scheme is set on a hidden window and goes
        // through show() afresh.
        EXPECT_TRUE(w->hide_window().ok());
    }
    w->set_theme_dark(false);
}

// The fixture's handlers only write to the log and change no record. That is what makes the box
// checks below meaningful: whatever state the box shows after a click can only come from the
// record.
TEST_F(ManagerListTest, RowActivationPathsAndTheCheckBoxFollowingTheController) {
    show();
    w->set_rows(model_of({list_row(0, 0, true, false), list_row(1, 0, true, false)}));
    settle();
    // Space and Enter on the row's focus scope, and the accessible action, select it.
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        // In a row the part that takes the keys is named rowFocus, unlike the focusScope of the
        // buttons, so key_on does not fit here.
        QQuickItem* scope = child(row_item(1), QStringLiteral("rowFocus"));
        scope->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(w->quick_window(), key);
    }
    press_action(row_item(1));
    // One entry for each activation: Space, Enter and the accessible action. A second entry from
    // any of them would mean that two handlers had answered the same input.
    EXPECT_EQ(log, (std::vector<std::string>{"row:1", "row:1", "row:1"}));
    // In batch mode a click ticks, Space on the row does nothing, the accessible action nothing.
    log.clear();
    w->set_batch_mode(true);
    settle();
    // The id now belongs to the check box, so this click ticks, while the accessible action after
    // it is aimed at the row and must add nothing. The plus sign in "check:0+" is the state asked
    // for, on, since the record is not selected.
    click("manager.row.0");
    press_action(row_item(0));
    EXPECT_EQ(log, (std::vector<std::string>{"check:0+"}));
    // The controller ignored it: the box still shows the record.
    QQuickItem* box = find(QStringLiteral("manager.row.0"));
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->property("checked").toBool());
    // Toggled by keyboard: one call, then back to the record.
    log.clear();
    box->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(w->quick_window(), Qt::Key_Space);
    settle();
    // Again a plus and not a minus: the box had gone back to unticked after the ignored click, so
    // a second toggle asks for on once more.
    EXPECT_EQ(log, (std::vector<std::string>{"check:0+"}));
    EXPECT_FALSE(box->property("checked").toBool());
    // A replaced record is followed without a click (select all elsewhere), keeping the scroll.
    w->rows()->set_row(0, list_row(0, 0, true, true));
    settle();
    EXPECT_TRUE(find(QStringLiteral("manager.row.0"))->property("checked").toBool());
    // Busy: the box is disabled and nothing fires.
    log.clear();
    w->set_busy(true);
    settle();
    click("manager.row.1");
    EXPECT_TRUE(log.empty());
}

// "全选" and "清空选择" change the flags of the model the list shows: the shown rows keep their
// items and their boxes follow; a box toggled by keyboard before still follows afterwards.
TEST_F(ManagerListTest, SelectAllFlagsReachTheShownBoxesWithoutNewRows) {
    show();
    w->set_rows(rows_of(500));
    w->set_batch_mode(true);
    settle();
    QQuickItem* box = find(QStringLiteral("manager.row.2"));
    ASSERT_NE(box, nullptr);
    box->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(w->quick_window(), Qt::Key_Space);  // ignored by the recording handler
    settle();
    // The item pointers are kept to compare identity later. Equal looks would not be enough,
    // because rows built anew with the same data would look the same but would lose focus and
    // scroll position.
    std::vector<QQuickItem*> shown;
    for (int i = 0; i < 8; ++i) shown.push_back(row_item(i));
    const int delegates = row_delegates();
    // On, off and on again, so that setting the flag is also tried on rows that have already been
    // cleared once.
    for (const bool all : {true, false, true}) {
        SCOPED_TRACE(all);
        w->rows()->set_all_selected(all);
        settle();
        EXPECT_EQ(row_delegates(), delegates);
        for (int i = 0; i < 8; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(row_item(i), shown[static_cast<std::size_t>(i)]) << "the row was built again";
            // The box is looked up inside the remembered item, so the check fails if the id has
            // moved to some other row's delegate.
            EXPECT_EQ(child(shown[static_cast<std::size_t>(i)], QStringLiteral("manager.row.%1").arg(i))->property("checked").toBool(), all);
            EXPECT_EQ(colour_of(shown[static_cast<std::size_t>(i)]), all ? QStringLiteral("#ffe8efff") : QStringLiteral("#00000000"));
        }
    }
    // Rows scrolled into view later carry the flag too.
    w->set_list_scroll(-48.0 * 300);
    settle();
    // Scrolling down is a negative offset in steps of the 48 pixel row height. 300 rows make
    // -14400, which puts row 300 at the top and row 302 two rows below it. It was not among the
    // first rows shown, so it gets its flag from the model and not from an update to a live box.
    QQuickItem* far = find(QStringLiteral("manager.row.302"));
    ASSERT_NE(far, nullptr);
    EXPECT_TRUE(far->property("checked").toBool());
}

// Rows scrolled out of view serve the rows scrolled in: every shown row carries its own record's
// texts, icon, badges and id, page after page and back, in and out of batch mode.
TEST_F(ManagerListTest, ScrolledRowsShowTheirOwnRecord) {
    show();
    QList<LauncherRow> rows;
    // Kind, enabled, selected and title repeat with different periods, 6, 3, 4 and 5, and the
    // whole mix only after 60 rows. An item reused for another row that kept one part of its old
    // record therefore shows up in at least one check. Every fifth row has no title, so the change
    // between title and alias is covered too.
    for (int i = 0; i < 300; ++i)
        rows << list_row(i, i % 6, i % 3 != 0, i % 4 == 0, i % 5 == 0 ? QString() : QStringLiteral("命令 %1").arg(i));
    w->set_rows(model_of(rows));
    w->set_current_row(7);
    w->set_dirty(true);
    // Indexed by target kind. The last two entries are equal because kind 5 falls back to the icon
    // of kind 4.
    const char* icons[] = {"app-window", "folder", "globe", "link", "command", "command"};
    for (const bool batch : {false, true}) {
        w->set_batch_mode(batch);
        // Pages are ten rows high and visited as neighbours, in long jumps and backwards, so items
        // are reused in both directions. Page 20, for example, scrolls to -9600 and checks the
        // rows 200 to 204.
        for (const int page : {0, 1, 2, 9, 3, 0, 20, 19}) {
            SCOPED_TRACE(::testing::Message() << "batch " << batch << " page " << page);
            w->set_list_scroll(-48.0 * 10 * page);
            settle();
            for (int i = page * 10; i < page * 10 + 5; ++i) {  // the list shows five rows at least, bar or not
                SCOPED_TRACE(i);
                // Asserted and not just expected, since the lines below use the row without a
                // further check.
                QQuickItem* row = row_item(i);
                ASSERT_NE(row, nullptr);
                ASSERT_TRUE(row->isVisible());
                const LauncherRow& r = rows[i];
                EXPECT_EQ(child(row, QStringLiteral("titleText"))->property("text").toString(), r.title.isEmpty() ? r.alias : r.title);
                EXPECT_EQ(child(row, QStringLiteral("detailText"))->property("text").toString(), r.alias + QStringLiteral(" · ") + r.target);
                EXPECT_EQ(child(row, QStringLiteral("disabledBadge")) != nullptr, !r.enabled);
                EXPECT_EQ(child(row, QStringLiteral("unsavedBadge")) != nullptr, i == 7);
                EXPECT_EQ(child(row, QStringLiteral("currentMarker")) != nullptr, !batch && i == 7);
                EXPECT_TRUE(child(row, QStringLiteral("kindIcon"))->property("source").toUrl().toString().endsWith(
                    QString::fromLatin1(icons[r.target_kind]) + ".svg"));
                const QString id = QStringLiteral("manager.row.%1").arg(i);
                EXPECT_EQ(row->objectName(), batch ? QString() : id);
                QQuickItem* box = child(row, id);
                EXPECT_EQ(box != nullptr, batch);
                if (box && batch) {
                    EXPECT_EQ(box->property("checked").toBool(), r.selected);
                }
            }
        }
    }
}

// Runs each button through all mixes of busy, row count and selected count, and through each way
// to activate it. The handlers write one word per call, so both a missing call and a double one
// show up in the list.
TEST_F(ManagerListTest, BulkBarEnableRulesAndOneCallPerActivation) {
    std::vector<std::string> calls;
    // One callback serves two buttons, and its flag tells them apart: true from "全选", false from
    // "清空选择". Enable and disable share theirs in the same way.
    w->on_select_all([&](bool on) { calls.push_back(on ? "select-all" : "clear"); });
    w->on_bulk_set_enabled([&](bool on) { calls.push_back(on ? "enable" : "disable"); });
    w->on_bulk_set_category([&] { calls.push_back("category"); });
    w->on_export_selected([&] { calls.push_back("export"); });
    w->on_bulk_delete([&] { calls.push_back("delete"); });
    show();
    w->set_batch_mode(true);
    struct Button {
        const char* id;
        const char* call;
        bool needs_selection;
    };
    // Only select-all goes by the number of rows; the other buttons need a selection.
    const Button buttons[] = {
        {"manager.bulk.select-all", "select-all", false}, {"manager.bulk.clear", "clear", true},
        {"manager.bulk.enable", "enable", true},          {"manager.bulk.disable", "disable", true},
        {"manager.bulk.category-apply", "category", true}, {"manager.bulk.export", "export", true},
        {"manager.bulk.delete", "delete", true},
    };
    for (bool busy : {false, true}) {
        for (int rows : {0, 5}) {
            for (int selected : {0, 2}) {
                SCOPED_TRACE("busy " + std::to_string(busy) + " rows " + std::to_string(rows) + " selected " +
                             std::to_string(selected));
                w->set_busy(busy);
                w->set_rows(rows_of(rows));
                // The count is what the window is told and is not worked out from the rows' flags.
                // That allows mixes such as no rows with two selected, where select-all must be
                // off while the rest are on.
                w->set_selected_count(selected);
                settle();
                EXPECT_EQ(find(QStringLiteral("manager.bulk.category"))->isEnabled(), !busy);
                for (const Button& b : buttons) {
                    SCOPED_TRACE(b.id);
                    QQuickItem* item = find(QString::fromLatin1(b.id));
                    ASSERT_NE(item, nullptr);
                    // Busy beats everything. With 5 rows, none selected and not busy, select-all
                    // is the only button enabled; with 2 selected all of them are.
                    const bool enabled = !busy && (b.needs_selection ? selected > 0 : rows > 0);
                    EXPECT_EQ(item->isEnabled(), enabled);
                    EXPECT_DOUBLE_EQ(item->opacity(), enabled ? 1.0 : 0.42);
                    calls.clear();
                    click(b.id);
                    key_on(item, Qt::Key_Space);
                    key_on(item, Qt::Key_Return);
                    key_on(item, Qt::Key_A);  // not an activation
                    press_action(item);
                    // Four calls for an enabled button: the click, Space, Enter and the accessible
                    // action. The letter key adds none, and a disabled button stays silent for all
                    // of them.
                    EXPECT_EQ(calls, enabled ? std::vector<std::string>(4, b.call) : std::vector<std::string>{});
                }
            }
        }
    }
    // Focused, then disabled: the button fires nothing any more.
    w->set_busy(false);
    w->set_rows(rows_of(5));
    w->set_selected_count(1);
    settle();
    QQuickItem* enable = find(QStringLiteral("manager.bulk.enable"));
    // The focus is given while the button is still enabled, and the ring confirms that it arrived.
    // Only then is the button switched off, so the keys that follow are sent to a button that was
    // the focused one.
    child(enable, QStringLiteral("focusScope"))->forceActiveFocus(Qt::TabFocusReason);
    settle();
    EXPECT_NE(child(enable, QStringLiteral("focusRing")), nullptr);
    enable->setProperty("allowed", false);
    calls.clear();
    QTest::keyClick(w->quick_window(), Qt::Key_Space);
    QTest::keyClick(w->quick_window(), Qt::Key_Return);
    press_action(enable);
    EXPECT_TRUE(calls.empty());
    // Enter in the category field applies nothing; its text is the window's.
    calls.clear();
    // The field is typed into through the window, so the text takes the user's path before it is
    // read back with bulk_category().
    QQuickItem* field = find(QStringLiteral("manager.bulk.category"));
    field->forceActiveFocus();
    for (char c : std::string("tools")) QTest::keyClick(w->quick_window(), c);
    QTest::keyClick(w->quick_window(), Qt::Key_Return);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(w->bulk_category(), QStringLiteral("tools"));
    // Leaving batch mode and coming back must show the same text again, so it has to be held
    // outside the bar.
    w->set_batch_mode(false);
    w->set_batch_mode(true);
    settle();
    EXPECT_EQ(find(QStringLiteral("manager.bulk.category"))->property("text").toString(), QStringLiteral("tools"));
}

// The badge grows with the number, and the buttons beside it must give way without overlapping or
// falling below their least width. Only the count changes here; the list keeps its three rows.
TEST_F(ManagerListTest, BulkBarLayoutHoldsForAnyCount) {
    show();
    w->set_rows(rows_of(3));
    w->set_batch_mode(true);
    const char* row1[] = {"manager.bulk.count", "manager.bulk.select-all", "manager.bulk.clear", "manager.bulk.enable",
                          "manager.bulk.disable"};
    for (int count : {0, 3, 120, 10000, 1234567}) {
        SCOPED_TRACE(count);
        w->set_selected_count(count);
        settle();
        (void)w->quick_window()->grabWindow();  // a frame: the bar's rows are laid out again
        const QRectF bar = scene_rect("manager.bulk");
        EXPECT_DOUBLE_EQ(bar.width(), 376);
        // The height is the sum of three rows: 8 + 34 + 4 + 34 + 4 + 34 + 8 = 126. The tops
        // checked below, 8, 46 and 84, follow from the same numbers, each 34 + 4 = 38 below the
        // last.
        EXPECT_DOUBLE_EQ(bar.height(), 126);
        EXPECT_DOUBLE_EQ(bar.left() - scene_rect("manager.center-pane").left(), 12);
        // Starts 4 short of the bar's padding of 8, so that the loop's one rule, a gap of at least
        // 4 after the previous item, also checks the first item: left + 4 + 4 = left + 8. The half
        // pixel in the comparisons allows for rounded widths.
        double right = bar.left() + 8 - 4;
        for (const char* id : row1) {
            const QRectF r = scene_rect(id);
            EXPECT_GE(r.left(), right + 4 - 0.5) << id << " overlaps its neighbour";
            right = r.right();
            if (QString::fromLatin1(id) != QLatin1String("manager.bulk.count")) {
                EXPECT_GE(r.width(), 64 - 0.5) << id;
                EXPECT_DOUBLE_EQ(r.height(), 34) << id;
                EXPECT_DOUBLE_EQ(r.top() - bar.top(), 8) << id;
            }
        }
        // After the loop right is the edge of the last button, so this checks that the whole row
        // stays inside the right padding.
        EXPECT_LE(right, bar.right() - 8 + 0.5);
        EXPECT_DOUBLE_EQ(scene_rect("manager.bulk.category").top() - bar.top(), 46);
        EXPECT_GE(scene_rect("manager.bulk.category").width(), 160);
        EXPECT_DOUBLE_EQ(scene_rect("manager.bulk.export").top() - bar.top(), 84);
        EXPECT_DOUBLE_EQ(scene_rect("manager.bulk.delete").right(), bar.right() - 8);
        EXPECT_DOUBLE_EQ(scene_rect("manager.bulk.category-apply").right(), bar.right() - 8);
        // The full count stays the accessible label even when the badge shortens it.
        QQuickItem* badge = find(QStringLiteral("manager.bulk.count"));
        EXPECT_EQ(QAccessible::queryAccessibleInterface(badge)->text(QAccessible::Name),
                  QStringLiteral("已选 %1 条").arg(count));
        // Only printed and not checked: the measured widths and the text the badge really shows,
        // which may be shortened for large counts.
        std::printf("bar widths at %d: badge %.1f, select-all %.1f, clear %.1f, enable %.1f, disable %.1f; badge text %s\n",
                    count, scene_rect("manager.bulk.count").width(), scene_rect("manager.bulk.select-all").width(),
                    scene_rect("manager.bulk.clear").width(), scene_rect("manager.bulk.enable").width(),
                    scene_rect("manager.bulk.disable").width(), badge->property("text").toString().toUtf8().constData());
    }
}

// At the window's smallest size every bulk button shows its whole label (and 启用 its icon too),
// in both schemes, for the counts a user meets.
TEST_F(ManagerListTest, BulkBarLabelsStayWholeAtTheWindowsMinimumSize) {
    const char* buttons[] = {"manager.bulk.select-all", "manager.bulk.clear", "manager.bulk.enable", "manager.bulk.disable",
                             "manager.bulk.category-apply", "manager.bulk.export", "manager.bulk.delete"};
    for (bool dark : {false, true}) {
        w->set_theme_dark(dark);
        show(960, 600);
        w->set_rows(rows_of(3));
        w->set_batch_mode(true);
        // Stops at 999, because here the badge too has to show its full text, whereas the layout
        // test above allows it to be shortened.
        for (int count : {0, 3, 120, 999}) {
            SCOPED_TRACE(std::to_string(count) + (dark ? " dark" : " light"));
            w->set_selected_count(count);
            settle();
            (void)w->quick_window()->grabWindow();
            for (const char* id : buttons) {
                QQuickItem* label = child(find(QString::fromLatin1(id)), QStringLiteral("labelPart"));
                ASSERT_NE(label, nullptr) << id;
                // Both checks are needed to call a label whole: the text must not be cut with an
                // ellipsis, and the item must be as wide as its text wants to be.
                EXPECT_FALSE(label->property("truncated").toBool())
                    << id << " shows " << label->width() << " of " << label->implicitWidth();
                EXPECT_GE(label->width(), label->implicitWidth() - 0.01) << id;
            }
            QQuickItem* badge = find(QStringLiteral("manager.bulk.count"));
            EXPECT_EQ(badge->property("text").toString(), QStringLiteral("已选 %1 条").arg(count));
            QQuickItem* icon = child(find(QStringLiteral("manager.bulk.enable")), QStringLiteral("iconPart"));
            ASSERT_NE(icon, nullptr);
            EXPECT_DOUBLE_EQ(icon->width(), 16);
            if (count == 120) take_screenshot(QStringLiteral("manager-bulk-bar-minimum-") + (dark ? QStringLiteral("dark") : QStringLiteral("light")));
        }
        // The window goes back to the plain list and is hidden, so the second scheme starts from
        // the same state as the first.
        w->set_batch_mode(false);
        EXPECT_TRUE(w->hide_window().ok());
    }
    w->set_theme_dark(false);
}

// One card serves two purposes: the reminder of unsaved changes and the controller's own notices.
// The test goes from the reminder to a notice, then to no card at all and to a new card, so the
// steps depend on the state left by those before them.
TEST_F(ManagerListTest, InfoNoticeRoutesItsActionAndFlashesOnlyALiveCard) {
    show();
    // The reminder names the draft.
    struct Name {
        const char* title;
        const char* alias;
        const char* heading;
    };
    // A long name is quoted cut, so that the card never pushes the list and the form away.
    std::string long_name, cut_heading = "「";
    // Each of these characters takes three bytes in UTF-8, so this is 1300 characters in 3900
    // bytes. The expected heading keeps the first 80 characters and puts an ellipsis before the
    // closing quote.
    for (int i = 0; i < 1300; ++i) long_name += "名";
    for (int i = 0; i < 80; ++i) cut_heading += "名";
    cut_heading += "…」有未保存的修改";
    // The name is 79 letters and two emoji, 81 characters, so the cut falls right after the first
    // emoji. An emoji takes two UTF-16 units: a cut at 80 units would split it and leave half a
    // character before the ellipsis.
    const std::string emoji_heading = "「" + std::string(79, 'e') + "😀…」有未保存的修改";
    const std::string emoji_name = std::string(79, 'e') + "😀😀";
    // 240 bytes are exactly 80 characters of three bytes, the longest name that is shown without
    // an ellipsis.
    const std::string exact_name = long_name.substr(0, 240), exact_heading = "「" + exact_name + "」有未保存的修改";
    // The title comes first, then the alias, then the words for a new command when both are empty.
    // The table keeps pointers into the strings above, which therefore must not change until the
    // loop is done.
    const Name names[] = {{"记事本", "np", "「记事本」有未保存的修改"},
                          {"", "np", "「np」有未保存的修改"},
                          {"", "", "「新建命令」有未保存的修改"},
                          {long_name.c_str(), "np", cut_heading.c_str()},
                          {"", long_name.c_str(), cut_heading.c_str()},
                          {emoji_name.c_str(), "", emoji_heading.c_str()},
                          {exact_name.c_str(), "", exact_heading.c_str()}};
    w->set_dirty(true);
    for (const Name& n : names) {
        w->set_draft_title(QString::fromUtf8(n.title));
        w->set_draft_alias(QString::fromUtf8(n.alias));
        settle();
        EXPECT_EQ(child(find(QStringLiteral("manager.info")), QStringLiteral("heading"))->property("text").toString(),
                  QString::fromUtf8(n.heading));
    }
    // The card still shows the reminder at this point, so its button saves the draft.
    click("manager.info.action");
    EXPECT_EQ(log, (std::vector<std::string>{"save"}));
    // Controller notices in each tone, with their action.
    std::vector<std::string> actions;
    // The draft stays dirty from here on, so each notice has to take the card over from the
    // reminder. The button must then call this handler, which is why the log is checked below to
    // hold still only the one "save".
    w->on_notice_action([&] { actions.push_back("notice"); });
    const char* icons[] = {"info", "info", "circle-check", "triangle-alert", "circle-alert", "info"};
    // Covers the numbers 0 to 5; 0, 1 and 5 share the info icon. The accessible name ends in a
    // full-width colon because it joins the title and the message, and the message is empty here.
    for (int tone = 0; tone <= 5; ++tone) {
        SCOPED_TRACE(tone);
        w->set_notice_kind(tone);
        w->set_notice_title(QStringLiteral("导出失败"));
        w->set_notice_message(QString());
        w->set_notice_action_text(QStringLiteral("重试"));
        settle();
        QQuickItem* face = find(QStringLiteral("manager.info"));
        ASSERT_NE(face, nullptr);
        EXPECT_TRUE(child(face, QStringLiteral("toneIcon"))->property("source").toUrl().toString().endsWith(
            QString::fromLatin1(icons[tone]) + ".svg"));
        EXPECT_EQ(QAccessible::queryAccessibleInterface(face)->text(QAccessible::Name), QStringLiteral("导出失败："));
    }
    click("manager.info.action");
    EXPECT_EQ(actions, std::vector<std::string>{"notice"});
    EXPECT_EQ(log, (std::vector<std::string>{"save"}));
    w->set_notice_action_text(QString());
    settle();
    EXPECT_FALSE(exists("manager.info.action"));

    // A new serial flashes the live card for 450 ms; a card created with a serial does not.
    QQuickItem* face = find(QStringLiteral("manager.info"));
    // The flash is tied to a change of the serial, so the title and the tone can stay as they are
    // and the same notice still draws attention again.
    w->set_notice_serial(w->notice_serial() + 1);
    settle();
    // The border width lives on a grouped object, hence the two property reads. It is polled
    // because it changes over time: above 1.9 counts as flashing and below 1.01 as back at rest,
    // with no need to catch an exact value.
    EXPECT_TRUE(spin_until([&] { return face->property("border").value<QObject*>()->property("width").toReal() > 1.9; }));
    EXPECT_TRUE(spin_until([&] { settle(); return face->property("border").value<QObject*>()->property("width").toReal() < 1.01; }, 3000));
    // Both reasons for the card have to go. With only the title cleared the dirty draft would
    // bring the reminder back.
    w->set_notice_title(QString());
    w->set_dirty(false);
    settle();
    EXPECT_FALSE(exists("manager.info"));
    // The order matters: the serial is raised while no card exists, so the card made by the next
    // line is born with the new value and sees no change.
    w->set_notice_serial(w->notice_serial() + 1);
    w->set_notice_title(QStringLiteral("已导出"));
    settle();
    QQuickItem* fresh = find(QStringLiteral("manager.info"));
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(fresh->parentItem()->property("highlighted").toBool());
}

// The two buttons differ in who acts: the first only reports, and the notice stays until the
// controller does something, while closing takes the notice away in the window itself.
TEST_F(ManagerListTest, ElevatedNoticeButtonsAndTheCloseOrder) {
    w->set_show_elevated_warning(true);
    show();
    QQuickItem* face = find(QStringLiteral("manager.elevated-warning"));
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(face)->text(QAccessible::Name),
              QStringLiteral("当前正以管理员身份运行：Windows 会拦截从资源管理器拖入文件，通过 Murvale 启动的程序也会继承管理员权限。"));
    click("manager.elevated-warning.action");
    EXPECT_EQ(log, (std::vector<std::string>{"restart"}));
    EXPECT_TRUE(w->show_elevated_warning());
    // The window hides the notice before it reports the close, once.
    w->on_elevated_warning_closed([this] { log.push_back(w->show_elevated_warning() ? "closed, still shown" : "closed"); });
    QQuickItem* close = find(QStringLiteral("manager.elevated-warning.close"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(close)->text(QAccessible::Name), QStringLiteral("关闭提示"));
    press_action(close);
    EXPECT_EQ(log, (std::vector<std::string>{"restart", "closed"}));
    EXPECT_FALSE(exists("manager.elevated-warning"));
}

// Twelve labels meet only three counts and a filter index of 99, so the test also covers lists of
// different lengths and an index outside the model.
TEST_F(ManagerListTest, CategoryRowsCarryTheirIdsCountsAndSpacing) {
    show();
    QStringList options{QStringLiteral("全部分类"), QStringLiteral("未分类（空）")};
    for (int i = 2; i <= 11; ++i) options << QStringLiteral("分类%1").arg(i);
    w->set_category_options(options);
    w->set_category_counts({30, 4, 7});
    w->set_category_filter_index(99);
    settle();
    EXPECT_TRUE(exists("manager.filter.category"));
    EXPECT_TRUE(exists("manager.filter.category.10"));
    EXPECT_EQ(find(QStringLiteral("manager.filter.category.2"))->property("count").toInt(), 7);
    // Row 3 is the first label past the end of the counts and reads 0; row 2 has the last count,
    // 7.
    EXPECT_EQ(find(QStringLiteral("manager.filter.category.3"))->property("count").toInt(), 0);
    // Polled because the rows reach their places only after the layout has run, which may take
    // more than one turn. The gap between two rows is 4.
    EXPECT_TRUE(spin_until([&] {
        settle();
        return scene_rect("manager.filter.category.1").top() - scene_rect("manager.filter.category").bottom() == 4;
    })) << scene_rect("manager.filter.category.1").top() << " " << scene_rect("manager.filter.category").bottom();
    EXPECT_DOUBLE_EQ(scene_rect("manager.filter.category.1").height(), 32);
    for (int i = 0; i < options.size(); ++i) {
        // The first row has the bare id without a number; the others add their index. Later
        // lookups follow the same rule.
        const QString id = i == 0 ? QStringLiteral("manager.filter.category") : QStringLiteral("manager.filter.category.%1").arg(i);
        EXPECT_FALSE(find(id)->property("selected").toBool()) << "an index outside the model selects nothing";
    }
    // Space on a focused row while busy changes nothing.
    w->set_busy(true);
    settle();
    QQuickItem* row = find(QStringLiteral("manager.filter.category.1"));
    row->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(w->quick_window(), Qt::Key_Space);
    EXPECT_EQ(w->category_filter_index(), 99);
    EXPECT_TRUE(log.empty());
}

// A new label list changes only the rows that differ: an inserted category adds one row, the
// rows after it take the next index (id, count, selection), a removed one drops its row only.
TEST_F(ManagerListTest, CategoryRowsChangeOnlyWhereTheLabelsDo) {
    show();
    auto id_of = [](int i) {
        return i == 0 ? QStringLiteral("manager.filter.category") : QStringLiteral("manager.filter.category.%1").arg(i);
    };
    // Collects the items by id, so the pointers can be compared before and after a change. A
    // missing row gives a null entry, and the position in the list stays equal to the index.
    auto rows_now = [&](int n) {
        std::vector<QQuickItem*> out;
        for (int i = 0; i < n; ++i) out.push_back(find(id_of(i)));
        return out;
    };
    QStringList options{QStringLiteral("全部分类"), QStringLiteral("未分类（空）")};
    for (int i = 0; i < 8; ++i) options << QStringLiteral("分类 · c%1").arg(i);
    w->set_category_options(options);
    w->set_category_counts({40, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    w->set_category_filter_index(4);
    settle();
    const std::vector<QQuickItem*> before = rows_now(10);
    for (QQuickItem* r : before) ASSERT_NE(r, nullptr);

    QStringList more = options;
    // Goes in at index 3, so the rows 0 to 2 keep their place and the old row 3 becomes row 4.
    more.insert(3, QStringLiteral("分类 · new"));
    w->set_category_options(more);
    w->set_category_counts({41, 1, 2, 1, 3, 4, 5, 6, 7, 8, 9});
    // The same category stays chosen: it was at index 4 and has moved to 5. The test moves the
    // index itself, along with the labels and the counts.
    w->set_category_filter_index(5);
    settle();
    const std::vector<QQuickItem*> after = rows_now(11);
    for (int i = 0; i < 11; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(after[static_cast<std::size_t>(i)], nullptr);
        EXPECT_EQ(after[static_cast<std::size_t>(i)]->property("label").toString(), more[i]);
        EXPECT_EQ(after[static_cast<std::size_t>(i)]->property("selected").toBool(), i == 5);
        // Index 3 is the new row and has no earlier item to compare with. Above it the old item is
        // found one place lower, so the new row 4 must be the old row 3, still with its count of
        // 3.
        if (i < 3) {
            EXPECT_EQ(after[static_cast<std::size_t>(i)], before[static_cast<std::size_t>(i)]);
        } else if (i > 3) {
            EXPECT_EQ(after[static_cast<std::size_t>(i)], before[static_cast<std::size_t>(i - 1)]) << "kept, with the next index";
        }
    }
    EXPECT_EQ(after[4]->property("count").toInt(), 3);
    EXPECT_FALSE(exists("manager.filter.category.11"));

    // One relabelled and the last removed: the others keep their rows.
    QStringList fewer = more;
    // Changing a label in place must not cost the row its item: row 6 shows the new text on the
    // same pointer. The removal at the end shortens the list from eleven rows to ten, and only row
    // 10 goes.
    fewer[6] = QStringLiteral("分类 · renamed");
    fewer.removeLast();
    w->set_category_options(fewer);
    settle();
    const std::vector<QQuickItem*> last = rows_now(10);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(last[static_cast<std::size_t>(i)], after[static_cast<std::size_t>(i)]);
        EXPECT_EQ(last[static_cast<std::size_t>(i)]->property("label").toString(), fewer[i]);
    }
    EXPECT_FALSE(exists("manager.filter.category.10"));
    EXPECT_EQ(w->category_options(), fewer);
}

// The chip is fetched once and used to the end, which works only because signing in changes the
// same item and does not replace it; the pointer comparison after the sign-in checks that.
TEST_F(ManagerListTest, AccountChipShowsTheSignInStateAndOpensTheCardAfterTheHoverDelay) {
    std::vector<std::string> opened;
    w->on_open_account([&] { opened.push_back("account"); });
    show();
    QQuickItem* chip = find(QStringLiteral("manager.account"));
    ASSERT_NE(chip, nullptr);
    EXPECT_DOUBLE_EQ(chip->width(), 156);
    EXPECT_DOUBLE_EQ(chip->height(), 40);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(chip)->text(QAccessible::Name), QStringLiteral("未登录 · 仅本机"));
    EXPECT_NE(child(chip, QStringLiteral("accountIcon")), nullptr);
    EXPECT_EQ(child(chip, QStringLiteral("accountStatusDot")), nullptr);
    w->set_signed_in(true);
    w->set_account_email(QStringLiteral("li@example.com"));
    w->set_account_initial(QStringLiteral("L"));
    w->set_sync_status_text(QStringLiteral("已同步"));
    settle();
    EXPECT_EQ(find(QStringLiteral("manager.account")), chip) << "the same chip";
    EXPECT_EQ(QAccessible::queryAccessibleInterface(chip)->text(QAccessible::Name), QStringLiteral("li@example.com · 已同步"));
    EXPECT_NE(child(chip, QStringLiteral("accountAvatar")), nullptr);
    EXPECT_NE(child(chip, QStringLiteral("accountStatusDot")), nullptr);
    // Click, Space, Enter and the accessible action each open the account window once.
    click("manager.account");
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        // The chip's part that takes the keys is found by its tab flag among the direct children,
        // because its name is not used here.
        QQuickItem* scope = nullptr;
        for (QQuickItem* c : chip->childItems())
            if (c->activeFocusOnTab()) scope = c;
        ASSERT_NE(scope, nullptr);
        scope->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(w->quick_window(), key);
    }
    press_action(chip);
    // The click, the two keys and the accessible action make four calls, one each.
    EXPECT_EQ(opened, std::vector<std::string>(4, "account"));

    // The hover delay, driven by its timer's ticks: 399 ms do nothing, 400 ms open the card.
    QObject* timer = chip->property("hoverTimer").value<QObject*>();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->property("interval").toInt(), 400);
    // The middle of the chip, half of the 156 by 40 checked above.
    const QPointF centre = chip->mapToScene(QPointF(78, 20));
    QTest::mouseMove(w->quick_window(), centre.toPoint());
    settle();
    EXPECT_TRUE(timer->property("running").toBool());
    EXPECT_FALSE(w->root()->property("accountCardOpen").toBool());
    // Sends the timer's signal straight away, so the test does not have to wait 400 ms and does
    // not depend on the speed of the machine. That the delay really is 400 was checked from the
    // interval.
    QMetaObject::invokeMethod(timer, "triggered");
    settle();
    EXPECT_TRUE(w->root()->property("accountCardOpen").toBool());
    EXPECT_FALSE(timer->property("running").toBool()) << "the card opens once";
    // A point well away from the chip: leaving it closes the card.
    QTest::mouseMove(w->quick_window(), QPoint(700, 400));
    settle();
    EXPECT_FALSE(w->root()->property("accountCardOpen").toBool());
}

// The places follow from one sum: 14 of padding, the icon 16 wide and a gap of 6 put the label at
// 36, and 14 more close the button. A label 60 wide therefore needs a button of 14 + 16 + 6 + 60 +
// 14 = 110.
TEST_F(ManagerListTest, HeaderButtonsPlaceIconAndLabelAfterTheirPadding) {
    show();
    for (const char* id : {"manager.discover-folder", "manager.add-apps", "manager.more"}) {
        SCOPED_TRACE(id);
        QQuickItem* button = find(QString::fromLatin1(id));
        ASSERT_NE(button, nullptr);
        QQuickItem* icon = child(button, QStringLiteral("iconPart"));
        QQuickItem* label = child(button, QStringLiteral("labelPart"));
        ASSERT_TRUE(icon && label);
        EXPECT_DOUBLE_EQ(icon->mapToItem(button, QPointF(0, 0)).x(), 14);
        EXPECT_DOUBLE_EQ(label->mapToItem(button, QPointF(0, 0)).x(), 36);
        EXPECT_DOUBLE_EQ(icon->height(), 34);
        EXPECT_DOUBLE_EQ(button->width(), 14 + 16 + 6 + label->implicitWidth() + 14);
    }
}

// Tab walks the window in tree order: header, notices' buttons, filters, account, search,
// multi-select, list, rows, then the form; Shift+Tab walks back.
TEST_F(ManagerListTest, TabOrderFollowsTheTree) {
    // The elevated warning and the dirty draft are there so that both notices are on screen and
    // their buttons take part in the tab order.
    w->set_show_elevated_warning(true);
    w->set_dirty(true);
    show();
    w->set_rows(model_of({list_row(0, 0, true, false), list_row(1, 0, true, false)}));
    w->set_category_options({QStringLiteral("全部分类"), QStringLiteral("未分类（空）")});
    settle();
    // The focus sits on inner parts that may have no id, so the search climbs from the focused
    // item to the nearest parent whose name starts with "manager.".
    auto focused = [&] {
        for (QQuickItem* at = w->quick_window()->activeFocusItem(); at; at = at->parentItem()) {
            if (at->objectName().startsWith(QLatin1String("manager."))) return at->objectName().toStdString();
        }
        return std::string("(none)");
    };
    find(QStringLiteral("manager.new"))->forceActiveFocus(Qt::TabFocusReason);
    const std::vector<std::string> want{
        "manager.new", "manager.import", "manager.export", "manager.discover-folder", "manager.add-apps",
        "manager.more", "manager.elevated-warning.action", "manager.elevated-warning.close", "manager.info.action",
        "manager.filter.status", "manager.filter.status.enabled", "manager.filter.status.disabled",
        "manager.filter.category", "manager.filter.category.1", "manager.account", "manager.search", "manager.multi",
        "manager.list", "manager.row.0", "manager.row.1"};
    std::vector<std::string> got{focused()};
    // The first entry is the starting point, so one Tab less than there are stops is sent. The
    // whole walk is compared at the end, so that a failure shows the full order and not just the
    // first wrong stop.
    for (std::size_t i = 1; i < want.size(); ++i) {
        QTest::keyClick(w->quick_window(), Qt::Key_Tab);
        got.push_back(focused());
    }
    EXPECT_EQ(got, want);
    QTest::keyClick(w->quick_window(), Qt::Key_Tab);
    // rfind with position 0 is a test for the prefix. Any field of the form will do, as its own
    // order is not the matter here.
    EXPECT_EQ(focused().rfind("manager.edit", 0), 0u) << focused() << ": the form follows the list";
    // From the form the first step back lands on row 1 and the second on row 0.
    for (std::size_t i = 0; i < 2; ++i) QTest::keyClick(w->quick_window(), Qt::Key_Backtab);
    EXPECT_EQ(focused(), "manager.row.0");
    // Backwards the list scope, which still holds row 0 as its focus, is passed over (the
    // toolkit's focus scopes): the next stop is the multi-select box.
    QTest::keyClick(w->quick_window(), Qt::Key_Backtab);
    EXPECT_EQ(focused(), "manager.multi");
    // Busy: the disabled header buttons, chips and list are skipped.
    w->set_busy(true);
    settle();
    QQuickItem* close = find(QStringLiteral("manager.elevated-warning.close"));
    // The named item is not a tab stop itself, so the focus goes to the part inside it that is.
    // Starting at the close button lets the next Tab show that the notice's action is still
    // reachable while busy.
    for (QQuickItem* c : close->findChildren<QQuickItem*>())
        if (c->activeFocusOnTab()) c->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(w->quick_window(), Qt::Key_Tab);
    EXPECT_EQ(focused(), "manager.info.action");
    QTest::keyClick(w->quick_window(), Qt::Key_Tab);
    EXPECT_EQ(focused(), "manager.account") << "filters and categories take no focus while busy";
}

// The accessible tree of the window against the checked-in table: id, role (hexadecimal
// QAccessible::Role), label, enabled; outside and in batch mode. MURVALE_WRITE_TABLES=1 rewrites it.
TEST_F(ManagerListTest, AccessibleTreeMatchesTheTable) {
    w->set_show_elevated_warning(true);
    w->set_dirty(true);
    w->set_draft_title(QStringLiteral("记事本"));
    show();
    w->set_rows(model_of({list_row(0, 0, true, false, QStringLiteral("命令零")), list_row(1, 1, false, false)}));
    w->set_total_count(2);
    w->set_enabled_count(1);
    w->set_disabled_count(1);
    w->set_category_options({QStringLiteral("全部分类"), QStringLiteral("未分类（空）")});
    w->set_category_counts({2, 2});
    w->set_selected_count(1);
    settle();
    auto dump = [&] {
        QStringList lines;
        // Lists the items in tree order. A hidden item is skipped with everything below it, so
        // only what is on screen reaches the table.
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            for (QQuickItem* c : at->childItems()) {
                if (!c->isVisible()) continue;
                const QString id = c->objectName();
                // Leaves out the containers that only arrange things, and the edit form with its
                // ids. An item left out here is still walked into, so named parts inside a pane or
                // a slot are listed all the same.
                if (id.startsWith(QLatin1String("manager.")) && !id.endsWith(QLatin1String("-slot")) &&
                    !id.endsWith(QLatin1String("-pane")) && id != QLatin1String("manager.body") &&
                    id != QLatin1String("manager.header") && id != QLatin1String("manager.key-scope") &&
                    id != QLatin1String("manager.list-scope") && !id.startsWith(QLatin1String("manager.bulk.row")) &&
                    id != QLatin1String("manager.bulk.badge-cell") && !id.startsWith(QLatin1String("manager.edit"))) {
                    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c);
                    if (a) {
                        // One line per item with its parts divided by bars; a button, for example,
                        // has the role 2b. A changed id, role, label or order each makes the table
                        // differ.
                        lines << QStringLiteral("%1|%2|%3|%4")
                                     .arg(id, QString::number(a->role(), 16), a->text(QAccessible::Name),
                                          // Qt 6.4's bridge leaves the disabled state out:
                                          // the item's own flag is what it would report.
                                          c->isEnabled() ? QStringLiteral("true") : QStringLiteral("false"));
                    }
                }
                walk(c);
            }
        };
        walk(w->quick_window()->contentItem());
        return lines;
    };
    QStringList lines = dump();
    w->set_batch_mode(true);
    settle();
    // The second half is the same walk in batch mode, set off by a marker line, so one table holds
    // both states.
    lines << QStringLiteral("-- batch mode") << dump();
    QFile table(QStringLiteral(MURVALE_SOURCE_DIR "/apps/murvale/tests/manager/accessible_tree.txt"));
    const QString actual = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    // It is enough that the variable is set, whatever its value. The test then writes the table
    // and ends without comparing anything, so such a run shows nothing about the old table.
    if (qEnvironmentVariableIsSet("MURVALE_WRITE_TABLES")) {
        ASSERT_TRUE(table.open(QIODevice::WriteOnly | QIODevice::Truncate));
        table.write(actual.toUtf8());
        return;
    }
    ASSERT_TRUE(table.open(QIODevice::ReadOnly)) << "missing " << table.fileName().toStdString();
    // Compared as one string, so the failure message can show the lines that differ.
    EXPECT_EQ(actual.toStdString(), QString::fromUtf8(table.readAll()).toStdString());
}

// Takes pictures of the main states in both schemes and compares them with nothing. The pictures
// build on each other, so each step has to undo what must not be seen in the next one.
TEST_F(ManagerListTest, Screenshots) {
    for (bool dark : {false, true}) {
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        w->set_theme_dark(dark);
        show();
        QList<LauncherRow> rows;
        // The index doubles as the kind, so each kind appears once. Row 3 is disabled and row 1
        // has no title, which puts the badge and the alias in the lead into the same picture.
        for (int i = 0; i < 6; ++i) rows << list_row(i, i, i != 3, false, i == 1 ? QString() : QStringLiteral("命令 %1").arg(i));
        w->set_rows(model_of(rows));
        w->set_total_count(6);
        w->set_current_row(2);
        w->set_dirty(true);
        w->set_draft_title(QStringLiteral("命令 2"));
        w->set_category_options({QStringLiteral("全部分类"), QStringLiteral("未分类（空）"), QStringLiteral("工具")});
        w->set_category_counts({6, 2, 4});
        take_screenshot(QStringLiteral("manager-rows-") + scheme);
        w->set_signed_in(true);
        w->set_account_email(QStringLiteral("li@example.com"));
        w->set_account_initial(QStringLiteral("L"));
        w->set_sync_state(2);
        take_screenshot(QStringLiteral("manager-signed-in-") + scheme);
        w->set_signed_in(false);
        w->set_dirty(false);
        w->set_batch_mode(true);
        for (int selected : {0, 3, 120}) {
            // The records are replaced in place, with the first three selected whenever the count
            // is above zero. The count is set on its own: 120 is more than the six rows and is
            // there for the wide badge.
            for (int i = 0; i < 6; ++i) w->rows()->set_row(i, list_row(i, i, i != 3, selected > 0 && i < 3));
            w->set_selected_count(selected);
            take_screenshot(QStringLiteral("manager-batch-%1-").arg(selected) + scheme);
        }
        w->set_batch_mode(false);
        w->set_show_elevated_warning(true);
        w->set_notice_kind(4);
        w->set_notice_title(QStringLiteral("导出失败"));
        w->set_notice_message(QStringLiteral("无法写入所选文件夹。"));
        w->set_notice_action_text(QStringLiteral("重试"));
        take_screenshot(QStringLiteral("manager-notices-") + scheme);
        w->set_show_elevated_warning(false);
        w->set_notice_title(QString());
        // An empty list has two looks, told apart by the total: with 0 the library itself is
        // empty, with 6 the filter has left nothing to show. Only the total changes between the
        // two pictures.
        w->set_rows(model_of({}));
        w->set_total_count(0);
        take_screenshot(QStringLiteral("manager-empty-library-") + scheme);
        w->set_total_count(6);
        take_screenshot(QStringLiteral("manager-empty-filter-") + scheme);
        EXPECT_TRUE(w->hide_window().ok());
    }
    w->set_theme_dark(false);
}

}  // namespace
}  // namespace murvale::app
