// The built-in file browser's window offscreen, through its adapter: the enabled states and notices
// of each situation, the page indicator, entry names and icons, the change rule, the row keys, what
// clicks, Tab, Space and Enter do (and that nothing acts after the pick is answered), the ids and
// labels assistive technology sees, the colours of both schemes, and screenshots.
#include "launcher_window_support.h"
#include "picker/local_browser.h"
#include "picker/picker_window.h"
#include "ui/window_theme.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace murvale::app::picker {
namespace {

using testing::spin_until;

// Entry labels are one of these four-byte icons, one space, then the name.
// PageIndicatorEntryNamesAndIcons shows that an icon without the space is treated as part of the
// name.
const std::string kFolder = "\xF0\x9F\x93\x81";  // U+1F4C1
const std::string kFile = "\xF0\x9F\x93\x84";    // U+1F4C4

// The first `folders` labels get the folder icon and the rest the file icon, while the number runs
// on across both: labels(3, 1) gives 目录0, 文件1, 文件2. A `folders` of n or more makes every entry a
// folder, and n of 0 gives an empty list.
std::vector<std::string> labels(int n, int folders = 0) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i)
        out.push_back((i < folders ? kFolder : kFile) + " " + (i < folders ? "目录" : "文件") + std::to_string(i));
    return out;
}

// Each test drives the window through the adapter's setters and reads the result back from the
// item tree. What the window asks of its controller ends up in `log` as text, so one comparison
// checks which requests came, their arguments, their order and that nothing else was asked.
class PickerWindowTest : public testing::OffscreenWindowTest<PickerWindow> {
protected:
    void SetUp() override {
        // A failed make_view ends SetUp here, before any line below uses the view.
        ASSERT_NO_FATAL_FAILURE(make_view(new_picker_window));
        window->on_go_to_folder([this](const std::string& p) { log.push_back("go " + p); });
        window->on_go_up([this] { log.push_back("up"); });
        window->on_filter_by_name([this](const std::string& t) { log.push_back("filter " + t); });
        window->on_change_page([this](int d) { log.push_back("page " + std::to_string(d)); });
        window->on_open_entry([this](int r) { log.push_back("open " + std::to_string(r)); });
        // This one is a question the rows ask while they are built, not a user request, so it
        // answers and leaves `log` alone.
        window->on_entry_name([](const std::string& l) { return strip_entry_icon(l); });
        window->on_stop_waiting([this] { log.push_back("stop"); });
        window->on_cancel([this] { log.push_back("cancel"); });
        window->on_accept([this](const std::string& p) { log.push_back("accept " + p); });
        // Gives every test the same starting theme; the colour and screenshot tests switch it
        // themselves.
        set_window_theme(window->root(), false);
    }

    QQuickWindow* w() const { return window->quick_window(); }
    // Needed by tests that depend on keyboard focus or key events. A failed activation is
    // recorded, but the assertion leaves only this helper and the calling test goes on.
    void show() {
        w()->show();
        ASSERT_NO_FATAL_FAILURE(testing::activate_shown(w()));
    }
    // A listed folder with `rows` entries on the first of `pages` pages.
    void listing(int rows, int pages = 1, int folders = 0) {
        // The loaded folder and the address box get the same text because rows, Up and Filter can
        // be used only while the two agree. Loading, finished and the selected path are left as
        // they were, so a test that changed them must reset them itself.
        window->set_current_folder("/data/甲");
        window->set_folder_path("/data/甲");
        window->set_entries(labels(rows, folders));
        window->set_page_index(0);
        window->set_page_count(pages);
        QCoreApplication::processEvents();
    }
    // Through the item tree: rows made by the list are no QObject children of the window.
    static QQuickItem* find_in(QQuickItem* at, const QString& id) { return testing::find_named(at, id); }
    // Returns null when no item carries the name. Tests use that as a result too: row(7) on a page
    // of seven entries must be null, and picker.info is absent while nothing is being read.
    QQuickItem* find(const QString& id) const { return find_in(w()->contentItem(), id); }
    QQuickItem* find(const char* id) const { return find(QString::fromUtf8(id)); }
    QQuickItem* row(int i) const { return find(QStringLiteral("picker.row.%1").arg(i)); }
    // A button's face is enabled exactly while the button is.
    bool on(const char* id) const { return find(id)->isEnabled(); }
    // The dimming sits on the control's parent item, not on the control, so the control's own
    // opacity would not show it.
    double layer_opacity(const char* id) const { return find(id)->parentItem()->opacity(); }
    // Reads the item a slot has loaded; null means the slot is there but its notice is not shown.
    QQuickItem* slot_item(const char* slot) const {
        return qvariant_cast<QQuickItem*>(find(slot)->property("item"));
    }
    QQuickItem* part(QQuickItem* host, const char* name) const { return find_in(host, QString::fromLatin1(name)); }
    // Null means either that the host has no loader of this name or that the loader holds nothing.
    // A non-null result therefore proves both, while a null one does not tell them apart.
    QQuickItem* loaded(QQuickItem* host, const char* loader) const {
        QQuickItem* l = part(host, loader);
        return l ? qvariant_cast<QQuickItem*>(l->property("item")) : nullptr;
    }
    // The id of the control holding keyboard focus (a text box's editor reports its box).
    QString focused_id() const {
        // Climbs from the item that really has focus to the nearest ancestor named "picker.…".
        // With focus on rowSelectedFocus inside row 5 this gives picker.row.5; with no focus, or
        // no such ancestor, it gives an empty string.
        QQuickItem* f = w()->activeFocusItem();
        while (f && !f->objectName().startsWith(QLatin1String("picker."))) f = f->parentItem();
        return f ? f->objectName() : QString();
    }
    // Does not climb, unlike focused_id, so it can tell a row's two focus areas, rowFocus and
    // rowSelectedFocus, apart.
    QString focused_name() const {
        QQuickItem* f = w()->activeFocusItem();
        return f ? f->objectName() : QString();
    }
    // Counts accepted selectRow calls, not index changes: it also goes up when the selection stays
    // on the same row, which lets focus be moved there again.
    int serial() const { return window->root()->property("selectionSerial").toInt(); }
    // Calls the root's function by name. The argument is wrapped in a QVariant because that is how
    // an untyped QML parameter is seen from C++.
    void select_row(int target) { QMetaObject::invokeMethod(window->root(), "selectRow", Q_ARG(QVariant, target)); }
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(w(), k, m); }
    QColor colour(QObject* o, const char* p) const { return o->property(p).value<QColor>(); }
    QPoint centre_of(QQuickItem* item) const { return testing::scene_centre(item); }
    // The marker keeps an item without an accessible interface distinct from one whose name is
    // merely empty, as the list's is.
    QString accessible_name(QQuickItem* item) const {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(item);
        return a ? a->text(QAccessible::Name) : QStringLiteral("<none>");
    }
    // Presses the control the way assistive technology does, without mouse or keys. The assertion
    // checks that the action interface exists, so a press that logs nothing means the control
    // refused it and not that it could not be pressed.
    void press_action(const char* id) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(find(id));
        ASSERT_TRUE(a && a->actionInterface());
        a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }

    // Refers to the base's smart pointer and not to the view itself, so it can be bound before
    // make_view has filled that pointer.
    std::unique_ptr<PickerWindow>& window = view_;
    std::vector<std::string> log;
};

TEST_F(PickerWindowTest, FrameDefaultsAndFixedTexts) {
    EXPECT_EQ(w()->title(), QStringLiteral("Murvale · 本地文件浏览"));
    // Equal minimum and maximum sizes keep the user from resizing the window, so other tests can
    // rely on fixed widths such as 680.
    EXPECT_EQ(w()->minimumSize(), QSize(720, 620));
    EXPECT_EQ(w()->maximumSize(), QSize(720, 620));
    EXPECT_EQ(w()->size(), QSize(720, 620));
    EXPECT_FALSE(w()->icon().isNull());
    EXPECT_EQ(window->status_text(), "仅浏览本地固定磁盘；网络共享路径仍可手工输入。");
    EXPECT_FALSE(window->folder_mode());
    EXPECT_EQ(window->selected_index(), -1);
    EXPECT_EQ(window->page_count(), 0);
    EXPECT_EQ(window->page_index(), 0);
    EXPECT_EQ(serial(), 0);
    EXPECT_TRUE(window->entries().empty());
    EXPECT_EQ(find("picker.folder")->property("placeholderText").toString(), QStringLiteral("本地目录路径（如 H:\\）"));
    EXPECT_EQ(find("picker.search")->property("placeholderText").toString(),
              QStringLiteral("按名称收窄当前目录（最多128字；留空恢复前512项）"));
    EXPECT_EQ(find("picker.path")->property("placeholderText").toString(), QStringLiteral("输入或粘贴完整路径，再点击「选择」"));
    EXPECT_EQ(window->root()->property("pathCaption").toString(), QStringLiteral("完整文件路径："));
    window->set_folder_mode(true);
    EXPECT_EQ(find("picker.path")->property("placeholderText").toString(),
              QStringLiteral("输入或粘贴完整文件夹路径，再点击「选择」"));
    EXPECT_EQ(window->root()->property("pathCaption").toString(), QStringLiteral("完整文件夹路径："));
    // Setters that change nothing emit nothing.
    QSignalSpy folder_changes(window->root(), SIGNAL(folderPathChanged()));
    window->set_folder_path("/a");
    window->set_folder_path("/a");
    // The spy was attached before both calls: the first changes the path and counts once, the
    // second sets the same text and adds nothing.
    EXPECT_EQ(folder_changes.count(), 1);
    EXPECT_EQ(window->folder_path(), "/a");
}

TEST_F(PickerWindowTest, EnabledStatesAndNoticesFollowEachSituation) {
    // Inputs come first, up to `selected`, then the expected states. The rows below fill this by
    // position, so a new field has to go into every row at the same place. `boxes` stands for the
    // folder and search boxes together; the path box has its own column because it stays usable
    // while a folder is being read.
    struct Row {
        const char* name;
        bool loading, finished;
        const char* folder;
        const char* current;
        int page, pages;
        const char* selected;
        bool go, up, filter, prev, next, stop, cancel, ok, boxes, path, info, notice, rows;
    };
    // Up, Filter and the rows need a loaded folder equal to the address, with no reading and no
    // answer yet. Prev also needs page > 0 and Next page + 1 < pages: page 1 of 3 has both, page 2
    // only Prev, since 2 + 1 is 3. OK needs a non-empty path, and three spaces count as one. The
    // reading notice follows loading alone, so it stays even after the answer.
    const Row rows[] = {
        {"before the first listing", false, false, "/data", "", 0, 0, "", true, false, false, false, false, false, true, false, true, true, false, false, false},
        {"reading", true, false, "/data", "", 0, 0, "/data/a", false, false, false, false, false, true, true, true, false, true, true, false, false},
        {"listed, first of three", false, false, "/data/甲", "/data/甲", 0, 3, "", true, true, true, false, true, false, true, false, true, true, false, false, true},
        {"middle page", false, false, "/data/甲", "/data/甲", 1, 3, "", true, true, true, true, true, false, true, false, true, true, false, false, true},
        {"last page", false, false, "/data/甲", "/data/甲", 2, 3, "", true, true, true, true, false, false, true, false, true, true, false, false, true},
        {"address edited", false, false, "/data/乙", "/data/甲", 1, 3, "", true, false, false, false, false, false, true, false, true, true, false, true, false},
        {"address typed back", false, false, "/data/甲", "/data/甲", 1, 3, "", true, true, true, true, true, false, true, false, true, true, false, false, true},
        {"reading a subfolder", true, false, "/data/甲", "/data/甲", 1, 3, "/x", false, false, false, false, false, true, true, true, false, true, true, false, false},
        {"a path of spaces", false, false, "/data/甲", "/data/甲", 0, 1, "   ", true, true, true, false, false, false, true, true, true, true, false, false, true},
        {"answered", false, true, "/data/甲", "/data/甲", 1, 3, "/data/甲/a", false, false, false, false, false, false, false, false, false, false, false, false, false},
        {"answered while reading", true, true, "/data/乙", "/data/甲", 1, 3, "/x", false, false, false, false, false, false, false, false, false, false, true, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // All inputs are set on every pass because the cases share one window; an input left out
        // here would carry over from the case before.
        window->set_finished(r.finished);
        window->set_loading(r.loading);
        window->set_current_folder(r.current);
        window->set_folder_path(r.folder);
        window->set_page_count(r.pages);
        window->set_page_index(r.page);
        window->set_selected_path(r.selected);
        // Entries are given even in the cases without a loaded folder, so that row 0 exists and
        // its disabled state can be checked.
        window->set_entries(labels(3));
        QCoreApplication::processEvents();
        EXPECT_EQ(on("picker.go"), r.go);
        EXPECT_EQ(on("picker.up"), r.up);
        EXPECT_EQ(on("picker.filter"), r.filter);
        EXPECT_EQ(on("picker.prev"), r.prev);
        EXPECT_EQ(on("picker.next"), r.next);
        EXPECT_EQ(on("picker.stop"), r.stop);
        EXPECT_EQ(on("picker.cancel"), r.cancel);
        EXPECT_EQ(on("picker.ok"), r.ok);
        EXPECT_EQ(find("picker.folder")->isEnabled(), r.boxes);
        EXPECT_EQ(find("picker.search")->isEnabled(), r.boxes);
        EXPECT_EQ(find("picker.path")->isEnabled(), r.path);
        // Checked from two sides: the slot must hold an item exactly when the named notice can be
        // found in the tree.
        EXPECT_EQ(slot_item("picker.info-slot") != nullptr, r.info);
        EXPECT_EQ(find("picker.info") != nullptr, r.info);
        EXPECT_EQ(slot_item("picker.address-slot") != nullptr, r.notice);
        ASSERT_TRUE(row(0)) << window->entries().size();
        EXPECT_EQ(row(0)->isEnabled(), r.rows);
        // Compared right after processEvents with no waiting, so the dimming has to reach its
        // final value at once. Face colours differ in this: they fade, and their test waits for
        // them.
        for (const char* id : {"picker.go", "picker.up", "picker.filter", "picker.prev", "picker.next", "picker.stop",
                               "picker.cancel", "picker.ok"})
            EXPECT_EQ(layer_opacity(id), on(id) ? 1.0 : 0.42) << id;
        EXPECT_EQ(row(0)->parentItem()->opacity(), r.rows ? 1.0 : 0.42);
    }
}

TEST_F(PickerWindowTest, TheNoticesTakeTheirPlaceInTheColumn) {
    show();
    listing(5);
    QQuickItem* frame = find("picker.list-frame");
    // The height without any notice is the baseline for everything below. The list frame is the
    // part of the column that gives up space when a notice appears.
    const double full = frame->height();
    window->set_loading(true);
    // The notice is loaded on demand, so the test waits for it and stops if it never comes, since
    // the next lines dereference it.
    ASSERT_TRUE(spin_until([&] { return find("picker.info") != nullptr; }));
    QQuickItem* info = find("picker.info");
    // The frame loses the notice's height plus the column's gap of 12, so an 80 high notice costs
    // 92. The streamed lambda runs only on failure and lists each column item's y and height, to
    // show which one took the space.
    EXPECT_TRUE(spin_until([&] { return frame->height() == full - info->height() - 12; }, 2000))
        << full << " " << frame->height() << " " << info->height() << [&] {
               std::string o;
               for (QQuickItem* c : frame->parentItem()->childItems())
                   o += " " + c->objectName().toStdString() + ":" + std::to_string(c->y()) + "+" + std::to_string(c->height());
               return o;
           }();
    EXPECT_EQ(info->height(), 80);  // two short lines still ask 80
    EXPECT_EQ(info->width(), 680);
    EXPECT_EQ(accessible_name(info), QStringLiteral("正在读取本地目录：你可以停止等待，已有文件不会被修改。"));
    window->set_loading(false);
    // The frame must regain its exact height, so the emptied slot may leave neither height nor a
    // gap behind.
    EXPECT_TRUE(spin_until([&] { return frame->height() == full; }));
    window->set_folder_path("/data/乙");
    QQuickItem* notice = nullptr;
    ASSERT_TRUE(spin_until([&] { return (notice = slot_item("picker.address-slot")) != nullptr; }));
    EXPECT_EQ(notice->property("text").toString(),
              QStringLiteral("地址已修改；上方列表仍属于上次加载的目录，点击「转到」后才能操作文件。"));
    // Only "smaller" is asked for here, as the height of this notice is not pinned by the test.
    EXPECT_TRUE(spin_until([&] { return frame->height() < full; }));
    // Every column cell keeps x 20 and width 680.
    for (const char* id : {"picker.list-frame", "picker.path"}) {
        QQuickItem* item = find(id);
        EXPECT_EQ(item->mapToScene(QPointF(0, 0)).x(), 20) << id;
        // 680 is the window width of 720 less a margin of 20 on each side.
        EXPECT_EQ(item->width(), 680) << id;
    }
    // Buttons are 34 high and at least 64 wide; the focus border is 3 px outside.
    for (const char* id : {"picker.go", "picker.up", "picker.prev", "picker.next", "picker.stop", "picker.cancel", "picker.ok"}) {
        EXPECT_EQ(find(id)->height(), 34) << id;
        EXPECT_GE(find(id)->width(), 64) << id;
    }
}

TEST_F(PickerWindowTest, PageIndicatorEntryNamesAndIcons) {
    struct Page {
        int index, count;
        const char* text;
    };
    // The index counts from 0 and the text from 1, so index 9 of 12 reads as page 10. A count of 0
    // or below gives the "no files" text instead of a page number.
    for (const Page& p : {Page{0, 0, "暂无文件"}, Page{0, -1, "暂无文件"}, Page{0, 3, "第 1 / 3 页"}, Page{2, 3, "第 3 / 3 页"},
                          Page{9, 12, "第 10 / 12 页"}}) {
        window->set_page_count(p.count);
        window->set_page_index(p.index);
        EXPECT_EQ(window->root()->property("pageText").toString(), QString::fromUtf8(p.text));
    }
    struct Name {
        std::string label, name;
        bool folder;
    };
    // Only an icon followed by a space is a prefix. The icon alone, or directly followed by "x",
    // stays whole and does not count as a folder. Icon plus space with nothing after it is a
    // folder with an empty name. Later spaces, as in the 2026 entry, are kept.
    const Name names[] = {
        {kFolder + " Windows", "Windows", true},
        {kFile + " a.txt", "a.txt", false},
        {kFolder, kFolder, false},
        {kFolder + " ", "", true},
        {"plain.txt", "plain.txt", false},
        {kFolder + "x", kFolder + "x", false},
        {kFile + " 报告 2026.docx", "报告 2026.docx", false},
    };
    std::vector<std::string> ls;
    for (const Name& n : names) ls.push_back(n.label);
    window->set_current_folder("/d");
    window->set_folder_path("/d");
    window->set_entries(ls);
    QCoreApplication::processEvents();
    for (int i = 0; i < static_cast<int>(std::size(names)); ++i) {
        SCOPED_TRACE(names[i].label);
        // The handler is asked directly here and through the row's rowName below, so both routes
        // must give the same name.
        EXPECT_EQ(window->invoke_entry_name(names[i].label), names[i].name);
        QQuickItem* r = row(i);
        ASSERT_TRUE(r);
        // row() finds the row's body; rowName, isFolder and focusSerial live on the row's root
        // item two levels up. A change in the nesting of a row has to be followed here and in the
        // other tests that climb the same way.
        QQuickItem* root_of_row = r->parentItem()->parentItem();
        EXPECT_EQ(root_of_row->property("rowName").toString().toStdString(), names[i].name);
        EXPECT_EQ(root_of_row->property("isFolder").toBool(), names[i].folder);
        // The row's name part exists only with a name; the body's label is the whole entry.
        EXPECT_EQ(loaded(r, "rowNamePart") != nullptr, !names[i].name.empty());
        EXPECT_EQ(accessible_name(r).toStdString(), names[i].label);
        EXPECT_EQ(r->height(), 32);
    }
    // Seven names fill rows 0 to 6, so an item for row 7 would be one too many.
    EXPECT_EQ(row(7), nullptr);
    // Without a handler the rows show the label unchanged.
    window->on_entry_name(nullptr);
    EXPECT_EQ(window->invoke_entry_name(kFile + " a.txt"), kFile + " a.txt");
}

TEST_F(PickerWindowTest, ANewModelClearsTheSelectionAndScrollsToTheTopEvenWithTheSameRows) {
    show();
    // 128 rows are more than the frame can show, so End has to scroll. Row 127 is looked up again
    // below after the list has returned to the top, so its item must exist while it is out of
    // view.
    listing(128, 2);
    // Row keys are handled by the row that has focus, so End has no effect on the list until a row
    // is focused.
    part(row(0), "rowFocus")->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_End);
    EXPECT_EQ(window->selected_index(), 127);
    EXPECT_GT(window->root()->property("listContentY").toDouble(), 0);
    // These labels equal the ones already shown. The reset must come from the act of setting
    // entries and not from a difference in content; otherwise a new page with the same names would
    // keep the old selection and scroll position.
    window->set_entries(labels(128));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->selected_index(), -1);
    EXPECT_EQ(window->root()->property("listContentY").toDouble(), 0);
    EXPECT_EQ(window->entries().size(), 128u);
    // The rows' focus serials are 0 again: the next Down starts over from the focused row.
    for (int i : {0, 127}) EXPECT_EQ(row(i)->parentItem()->parentItem()->property("focusSerial").toInt(), 0);
}

// Each case selects a starting row, sends one key and checks index, serial and focus together. A
// key at the edge of the list still counts as a selection, so the serial rises and focus is placed
// again although the index stays.
TEST_F(PickerWindowTest, RowKeysMoveTheSelectionThroughSelectRow) {
    show();
    struct Case {
        const char* name;
        int rows;
        int from;  // the focused row
        double visible;
        Qt::Key key;
        int selected;
        bool serial_moves;
    };
    // A page step is the number of whole 32 px rows that fit, at least one. 100 px holds 3 rows,
    // so row 2 goes to 5 and row 5 to 2. 20 px holds none, so the step is 1 and row 2 goes to 3.
    // 320 px holds 10, and 1 - 10 is clamped to 0.
    const Case cases[] = {
        {"PageDown from row 2 with 100 px visible", 10, 2, 100, Qt::Key_PageDown, 5, true},
        {"PageUp from row 5 with 100 px visible", 10, 5, 100, Qt::Key_PageUp, 2, true},
        {"PageDown below one row's height", 10, 2, 20, Qt::Key_PageDown, 3, true},
        {"PageUp past the top clamps", 10, 1, 320, Qt::Key_PageUp, 0, true},
        {"End on 128 rows", 128, 0, 300, Qt::Key_End, 127, true},
        {"Home", 128, 90, 300, Qt::Key_Home, 0, true},
        {"Down", 5, 1, 300, Qt::Key_Down, 2, true},
        {"Up", 5, 3, 300, Qt::Key_Up, 2, true},
        {"Down on the last row", 5, 4, 300, Qt::Key_Down, 4, true},
        {"Up on the first row", 5, 0, 300, Qt::Key_Up, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        listing(c.rows);
        // Overrides the height from which the page step is computed, so the expected rows do not
        // depend on the real frame.
        window->root()->setProperty("listViewportHeight", c.visible);
        select_row(c.from);
        // The key goes to whatever has focus, so the starting row must hold it first.
        ASSERT_TRUE(spin_until([&] { return focused_id() == QStringLiteral("picker.row.%1").arg(c.from); }));
        // Read only now, because selecting the starting row has already raised the serial.
        const int before = serial();
        key(c.key);
        EXPECT_EQ(window->selected_index(), c.selected);
        EXPECT_EQ(serial(), before + (c.serial_moves ? 1 : 0));
        // Focus follows to the selected row's second focus area, also when the index stays.
        EXPECT_EQ(focused_id(), QStringLiteral("picker.row.%1").arg(c.selected));
        EXPECT_EQ(focused_name(), QStringLiteral("rowSelectedFocus"));
        EXPECT_TRUE(loaded(row(c.selected), "secondBorderPart"));
    }
    // Ctrl+Down acts as Down.
    listing(5);
    select_row(1);
    key(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(window->selected_index(), 2);
}

TEST_F(PickerWindowTest, SelectRowClampsSaturatesAndRefusesWhenItMust) {
    listing(5);
    struct Case {
        int target, selected;
    };
    // Targets are clamped to 0..4 for five rows: -2 becomes 0 and 7 becomes 4. The INT_MIN and
    // INT_MAX cases make sure the clamping also holds at the ends of the int range.
    for (const Case& c : {Case{-2, 0}, Case{7, 4}, Case{1000, 4}, Case{INT_MIN, 0}, Case{INT_MAX, 4}, Case{2, 2}}) {
        select_row(c.target);
        EXPECT_EQ(window->selected_index(), c.selected) << c.target;
    }
    // The serial saturates.
    window->root()->setProperty("selectionSerial", 2147483647);
    // The serial is already at the largest int, so it stays there instead of overflowing, while
    // the selection itself still moves.
    select_row(1);
    EXPECT_EQ(window->selected_index(), 1);
    EXPECT_EQ(serial(), 2147483647);
    // Nothing on an empty page, while reading, or once answered.
    window->root()->setProperty("selectionSerial", 10);
    // Emptying the list also clears the selection, so the -1 below shows that the call was ignored
    // and not that an old index was kept.
    window->set_entries({});
    select_row(0);
    EXPECT_EQ(window->selected_index(), -1);
    EXPECT_EQ(serial(), 10);
    window->set_entries(labels(5));
    window->set_loading(true);
    select_row(3);
    EXPECT_EQ(window->selected_index(), -1);
    // Reading is switched off before the answer is set, so the next refusal can come only from the
    // finished state.
    window->set_loading(false);
    window->set_finished(true);
    select_row(3);
    EXPECT_EQ(window->selected_index(), -1);
    // Still the 10 set above: none of the three refused calls touched the serial.
    EXPECT_EQ(serial(), 10);
}

TEST_F(PickerWindowTest, ClicksLeaveFocusAndSelectionAlone) {
    show();
    listing(6);
    window->set_selected_path("/data/甲/a");
    // Selecting a row takes the focus with it, so the focus is moved to the folder box only
    // afterwards. The test can then see both a lost selection and a lost focus.
    select_row(1);
    find("picker.folder")->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_EQ(focused_id(), QStringLiteral("picker.folder"));
    QTest::mouseClick(w(), Qt::LeftButton, Qt::NoModifier, centre_of(row(3)));
    QTest::mouseClick(w(), Qt::LeftButton, Qt::NoModifier, centre_of(find("picker.up")));
    QTest::mouseClick(w(), Qt::LeftButton, Qt::NoModifier, centre_of(find("picker.prev")));  // first page: disabled
    QTest::mouseClick(w(), Qt::LeftButton, Qt::NoModifier, centre_of(find("picker.ok")));
    // Four clicks give three entries, as Prev is disabled on the first page. OK sends the selected
    // path, although the selected row is row 1: the two are independent.
    EXPECT_EQ(log, (std::vector<std::string>{"open 3", "up", "accept /data/甲/a"}));
    EXPECT_EQ(window->selected_index(), 1);
    EXPECT_EQ(focused_id(), QStringLiteral("picker.folder"));
    EXPECT_EQ(window->root()->property("listContentY").toDouble(), 0);
    // A click on a row that cannot be acted on does nothing.
    log.clear();
    // An address that differs from the loaded folder makes the rows inert, while they stay
    // visible.
    window->set_folder_path("/data/乙");
    QTest::mouseClick(w(), Qt::LeftButton, Qt::NoModifier, centre_of(row(2)));
    EXPECT_TRUE(log.empty());
}

TEST_F(PickerWindowTest, TabReachesRowsOnlyWhileTheyCanBeActedOn) {
    show();
    listing(3);
    // Returns the starting control plus one id per Tab, so walk(7) yields eight ids.
    auto walk = [&](int steps) {
        find("picker.folder")->forceActiveFocus(Qt::TabFocusReason);
        QStringList seen{focused_id()};
        for (int i = 0; i < steps; ++i) {
            key(Qt::Key_Tab);
            seen << focused_id();
        }
        return seen;
    };
    EXPECT_EQ(walk(7), (QStringList{"picker.folder", "picker.go", "picker.up", "picker.search", "picker.filter",
                                    "picker.row.0", "picker.row.1", "picker.row.2"}));
    // Tab stops at the row's first focus area. Selecting a row through selectRow uses the second
    // one, with a border part of its own.
    EXPECT_EQ(focused_name(), QStringLiteral("rowFocus"));
    EXPECT_TRUE(loaded(row(2), "firstBorderPart"));
    // Enter and Space on a row reached by Tab open it.
    key(Qt::Key_Return);
    key(Qt::Key_Space);
    EXPECT_EQ(log, (std::vector<std::string>{"open 2", "open 2"}));
    window->set_folder_path("/data/乙");
    // With the address edited, Up, Filter, the rows and both page buttons are disabled and leave
    // the Tab order, so Search leads straight to the path box.
    EXPECT_EQ(walk(3), (QStringList{"picker.folder", "picker.go", "picker.search", "picker.path"}));
}

TEST_F(PickerWindowTest, SpaceAndEnterOnTheChooseButtonDeliverThePathOnceAndNothingAfterTheAnswer) {
    show();
    listing(3);
    window->set_selected_path("/data/甲/报告.txt");
    part(find("picker.ok"), "focusArea")->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_EQ(focused_id(), QStringLiteral("picker.ok"));
    EXPECT_TRUE(loaded(find("picker.ok"), "focusBorderPart"));
    key(Qt::Key_Space);
    key(Qt::Key_Return);
    key(Qt::Key_Escape);  // not the button's
    // Space and Enter each deliver the path once, and Escape adds no "cancel". The button does not
    // block a second press by itself; it goes quiet only when set_finished is called.
    EXPECT_EQ(log, (std::vector<std::string>{"accept /data/甲/报告.txt", "accept /data/甲/报告.txt"}));
    // The controller answers: every control goes inert. Qt Quick takes the focus from a control it
    // disables, so the focused one goes dark here too.
    log.clear();
    // From here on, keys, accessibility actions and mouse clicks are each tried, because each
    // reaches a control by its own route and any one of them could still act.
    window->set_finished(true);
    QCoreApplication::processEvents();
    EXPECT_NE(focused_id(), QStringLiteral("picker.ok"));
    key(Qt::Key_Space);
    key(Qt::Key_Return);
    for (const char* id : {"picker.ok", "picker.cancel", "picker.go", "picker.stop"}) press_action(id);
    QTest::mouseClick(w(), Qt::LeftButton, Qt::NoModifier, centre_of(find("picker.ok")));
    QTest::mouseClick(w(), Qt::LeftButton, Qt::NoModifier, centre_of(find("picker.cancel")));
    QTest::mouseClick(w(), Qt::LeftButton, Qt::NoModifier, centre_of(row(0)));
    QAccessibleInterface* r0 = QAccessible::queryAccessibleInterface(row(0));
    // Asserts that the disabled row still offers an action interface, so the empty log below is a
    // real refusal.
    ASSERT_TRUE(r0 && r0->actionInterface());
    r0->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(log.empty());
}

TEST_F(PickerWindowTest, IdsLabelsAndAccessibilityActions) {
    show();
    // 13 rows make picker.row.12 exist, which checks an id with two digits. The first of three
    // pages leaves Prev disabled and Next enabled for the presses further down.
    listing(13, 3);
    window->set_selected_path("/p");
    struct Id {
        const char* id;
        QAccessible::Role role;
        const char* name;
    };
    const Id ids[] = {
        {"picker.folder", QAccessible::EditableText, "本地目录路径"},
        {"picker.go", QAccessible::Button, "转到"},
        {"picker.up", QAccessible::Button, "上一级"},
        {"picker.search", QAccessible::EditableText, "按名称收窄当前目录"},
        {"picker.filter", QAccessible::Button, "筛选名称"},
        {"picker.list", QAccessible::List, ""},
        {"picker.prev", QAccessible::Button, "上一页"},
        {"picker.next", QAccessible::Button, "下一页"},
        {"picker.path", QAccessible::EditableText, "完整文件路径"},
        {"picker.stop", QAccessible::Button, "停止等待"},
        {"picker.cancel", QAccessible::Button, "取消"},
        {"picker.ok", QAccessible::Button, "选择"},
        {"picker.row.12", QAccessible::Button, "\xF0\x9F\x93\x84 文件12"},
    };
    for (const Id& i : ids) {
        SCOPED_TRACE(i.id);
        QQuickItem* item = find(i.id);
        ASSERT_TRUE(item);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(item);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->role(), i.role);
        EXPECT_EQ(a->text(QAccessible::Name), QString::fromUtf8(i.name));
    }
    window->set_folder_mode(true);
    // The path box's accessible name follows the folder mode just as its placeholder and caption
    // do.
    EXPECT_EQ(accessible_name(find("picker.path")), QStringLiteral("完整文件夹路径"));
    // Button captions are texts of their own; the heading, notes and indicator carry no id.
    EXPECT_EQ(accessible_name(loaded(find("picker.go"), "labelPart")), QStringLiteral("转到"));
    // Collects every "picker." id in the tree except slots, the list frame and rows, then sorts,
    // so the layout order does not matter. A control with a new id makes the comparison fail until
    // it is added to the list. The reading notice is missing because nothing is being read.
    const QStringList named = [&] {
        QStringList out;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            for (QQuickItem* child : item->childItems()) walk(child);
            if (item->objectName().startsWith(QLatin1String("picker.")) &&
                !item->objectName().endsWith(QLatin1String("-slot")) && item->objectName() != QLatin1String("picker.list-frame") &&
                !item->objectName().startsWith(QLatin1String("picker.row.")))
                out << item->objectName();
        };
        walk(w()->contentItem());
        out.sort();
        return out;
    }();
    EXPECT_EQ(named, (QStringList{"picker.cancel", "picker.filter", "picker.folder", "picker.go", "picker.list", "picker.next",
                                  "picker.ok", "picker.path", "picker.prev", "picker.search", "picker.stop", "picker.up"}));
    // The default action of an enabled button clicks it; of a disabled one, nothing.
    press_action("picker.prev");  // first page
    press_action("picker.next");
    press_action("picker.ok");
    // Three presses, two entries: the disabled Prev stays silent.
    EXPECT_EQ(log, (std::vector<std::string>{"page 1", "accept /p"}));
    // A set-value on a box is typing: the property follows.
    QAccessibleInterface* search = QAccessible::queryAccessibleInterface(find("picker.search"));
    search->setText(QAccessible::Value, QStringLiteral("报告"));
    EXPECT_EQ(window->search_text(), "报告");
    log.clear();
    press_action("picker.filter");
    // The filter request carries the text just set through the accessibility interface, so the box
    // and the request share one value.
    EXPECT_EQ(log, std::vector<std::string>{"filter 报告"});
}

TEST_F(PickerWindowTest, ColoursFollowTheScheme) {
    show();
    listing(3);
    window->set_selected_path("/p");
    // The focus border is loaded only for a control with keyboard focus, so Go must hold it before
    // the ring colour can be read.
    part(find("picker.go"), "focusArea")->forceActiveFocus(Qt::TabFocusReason);
    struct Scheme {
        bool dark;
        const char *background, *caption, *ring, *frame_fill, *frame_border, *ok_face, *standard_face;
    };
    for (const Scheme& s : {Scheme{false, "#f6f7f9", "#151a22", "#2f6bff", "#ffffff", "#dde1e7", "#2f6bff", "#ffffff"},
                            Scheme{true, "#15171c", "#eef1f6", "#7aa7ff", "#1e2128", "#343a46", "#3d74ff", "#1e2128"}}) {
        SCOPED_TRACE(s.dark ? "dark" : "light");
        ASSERT_TRUE(window->set_dark_scheme(s.dark));
        QCoreApplication::processEvents();
        EXPECT_EQ(w()->color(), QColor(s.background));
        EXPECT_EQ(colour(loaded(find("picker.go"), "labelPart"), "color"), QColor(s.caption));
        EXPECT_EQ(colour(loaded(find("picker.ok"), "labelPart"), "color"), QColor("#ffffff"));
        // The border is a grouped property: the first read gives its object, the second that
        // object's colour.
        EXPECT_EQ(loaded(find("picker.go"), "focusBorderPart")->property("border").value<QObject*>()->property("color").value<QColor>(), QColor(s.ring));
        QQuickItem* frame = find("picker.list-frame");
        EXPECT_EQ(colour(frame, "color"), QColor(s.frame_fill));
        EXPECT_EQ(frame->property("border").value<QObject*>()->property("color").value<QColor>(), QColor(s.frame_border));
        // Face colours fade over 120 ms.
        EXPECT_TRUE(spin_until([&] { return colour(find("picker.ok"), "color") == QColor(s.ok_face); }));
        EXPECT_TRUE(spin_until([&] { return colour(find("picker.up"), "color") == QColor(s.standard_face); }));
    }
    // Without a root there is nothing to colour, and the function reports that by returning false.
    EXPECT_FALSE(set_picker_window_theme(nullptr, true));
}

// The close handler decides: returning true keeps the window open, for the controller to close
// later, and false lets the close go through. Both answers are tried on the same window.
TEST_F(PickerWindowTest, TheFrameCloseAsksTheControllerAndTheHookSeesExposes) {
    bool asked = false;
    window->on_close_requested([&] {
        asked = true;
        return true;
    });
    int hooked = 0;
    // Installed before the window is shown, so that the events of the first showing reach it.
    window->install_native_event_hook([&] { ++hooked; });
    show();
    EXPECT_TRUE(spin_until([&] { return hooked > 0; }));
    w()->close();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(w()->isVisible());
    window->on_close_requested([] { return false; });
    w()->close();
    EXPECT_FALSE(w()->isVisible());
    const int serial_before = window->repaint_serial();
    window->set_repaint_serial(serial_before + 1);
    EXPECT_EQ(window->repaint_serial(), serial_before + 1);
}

TEST_F(PickerWindowTest, Screenshots) {
    show();
    auto shot = [&](const QString& name) {
        // Has to stay longer than the fade, or a picture would catch colours between two states.
        QTest::qWait(200);  // the 120 ms fades end
        testing::save_screenshot(w(), name, QSize(720, 620));
    };
    // The second pass starts from what the first left behind, folder mode and a selected path
    // included, so each pass sets all of this again before its first picture.
    for (bool dark : {false, true}) {
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        window->set_dark_scheme(dark);
        window->set_folder_mode(false);
        window->set_prompt_title("选择命令目标");
        window->set_loading(false);
        listing(128, 2, 6);
        window->set_status_text("本地目录收录 200 项；显示 1-128 项");
        window->set_selected_path("");
        // Must follow listing(), because setting the entries clears the selection.
        select_row(2);
        shot(QStringLiteral("picker-listing-") + scheme);
        // Only the loading flag and the status text change, so this picture shows the same listing
        // with the reading notice and disabled rows.
        window->set_loading(true);
        window->set_status_text("正在读取本地目录，不会打开系统文件对话框…");
        shot(QStringLiteral("picker-reading-") + scheme);
        window->set_loading(false);
        window->set_folder_path("/data/乙目录");
        window->set_status_text("本地目录收录 200 项；显示 1-128 项");
        shot(QStringLiteral("picker-address-") + scheme);
        window->set_folder_mode(true);
        window->set_prompt_title("选择要发掘程序的文件夹");
        // Also puts the address back to the loaded folder, which ends the address notice from the
        // picture before. All six entries are folders, to suit the folder mode.
        listing(6, 1, 6);
        window->set_selected_path("/data/甲");
        window->set_status_text("本地目录收录 6 项；显示 1-6 项");
        shot(QStringLiteral("picker-folder-") + scheme);
    }
}

}  // namespace
}  // namespace murvale::app::picker
