// The launcher's keys, sent as real key events to the shown window offscreen: the search box's
// handlers, the window's main handler, the row shortcuts, the open row menu, the buttons, and
// Tab, Ctrl+Enter and Esc inside the text fields.
#include "launcher_rows_support.h"

#include "launcher/key_shim.h"

#include <QKeySequence>

namespace murvale::app {
namespace {

using launcher_testing::make_row;
using launcher_testing::make_rows;
using launcher_testing::record_callbacks;
using Log = std::vector<std::string>;

class LauncherWindowKeysTest : public launcher_testing::LauncherWindowFixture {
protected:
    void SetUp() override {
        LauncherWindowFixture::SetUp();
        record_callbacks(*window, log);
    }
    void with_rows(int n) {
        window->set_results(make_rows(n));
        window->set_selected_index(0);
    }
    // What the application's menu handler does for a row.
    void open_menu_entries() {
        window->set_menu_entries({{QStringLiteral("open"), QStringLiteral("打开"), QStringLiteral("Enter")},
                                  {QStringLiteral("admin"), QStringLiteral("以管理员身份运行"), QStringLiteral("Ctrl+Shift+Enter")},
                                  {QString(), QString(), QString()},
                                  {QStringLiteral("copy"), QStringLiteral("复制路径"), QStringLiteral("Ctrl+Shift+C")},
                                  {QString(), QString(), QString()},
                                  {QStringLiteral("edit"), QStringLiteral("编辑命令"), QStringLiteral("F2")}});
        window->set_menu_row(window->selected_index());
        window->set_menu_height(8 + 4 * 28 + 2 * 7);
        window->set_menu_focus_index(window->menu_from_keyboard() ? 0 : -1);
        window->set_menu_from_keyboard(false);
        window->set_menu_open(true);
    }
    QQuickItem* input() const { return find<QQuickItem>("launcher.input"); }
    QQuickItem* extra_args() const { return find<QQuickItem>("launcher.extra-args"); }
    QString input_text() const { return input()->property("text").toString(); }
    // A button's key scope (or the named scope itself), found in the visual tree since list rows
    // have no object parent; rows come with the list's next layout.
    QQuickItem* wait_for(const char* name) const {
        using launcher_testing::find_item;
        const QString n = QString::fromLatin1(name);
        launcher_testing::spin_until([&] { return find_item(quick()->contentItem(), n) != nullptr; });
        QQuickItem* named = find_item(quick()->contentItem(), n);
        QQuickItem* scope = named ? find_item(named, QStringLiteral("keyScope")) : nullptr;
        return scope ? scope : named;
    }
    // The focused element by the name a test uses for it: its own, or that of the button or row
    // around its key scope.
    std::string focus_name() const {
        for (QQuickItem* item = focus_item(); item; item = item->parentItem()) {
            const QString name = item->objectName();
            if (name.startsWith(QLatin1String("launcher.")) || name.endsWith(QLatin1String("key-scope")))
                return name.toStdString();
        }
        return "(none)";
    }

    Log log;
};

TEST_F(LauncherWindowKeysTest, ArrowsMoveTheSelectionWithinTheRows) {
    show();
    key(Qt::Key_Down);  // no rows: nothing moves, the caret neither
    key(Qt::Key_Up);
    EXPECT_EQ(window->selected_index(), 0);
    with_rows(3);
    key(Qt::Key_Up);
    EXPECT_EQ(window->selected_index(), 0);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(window->selected_index(), 2);  // stops at the last row, no wrap
    EXPECT_TRUE(log.empty());
}

TEST_F(LauncherWindowKeysTest, SelectionScrollsOnlyPastTheVisibleRows) {
    with_rows(12);
    show();
    ASSERT_EQ(window->list_viewport_height(), 270);
    for (int i = 0; i < 4; ++i) key(Qt::Key_Down);
    EXPECT_EQ(window->list_viewport_y(), 0);
    key(Qt::Key_Down);  // row 5 sits on the last visible row
    EXPECT_EQ(window->selected_index(), 5);
    EXPECT_EQ(window->list_viewport_y(), -54);
    key(Qt::Key_Up);
    EXPECT_EQ(window->list_viewport_y(), 0);

    // A 100 px viewport counts one row as visible.
    window->set_max_window_height(254);
    wait_for_height();
    ASSERT_EQ(window->list_viewport_height(), 100);
    window->set_selected_index(2);
    key(Qt::Key_Down);
    EXPECT_EQ(window->list_viewport_y(), -162);
    // Below one row's height the list stays at the top.
    window->set_max_window_height(200);
    wait_for_height();
    key(Qt::Key_Down);
    EXPECT_EQ(window->list_viewport_y(), 0);
}

TEST_F(LauncherWindowKeysTest, EnterLaunchesTheSelectedRowOnceUnlessInputIsSuspended) {
    with_rows(3);
    show();
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    window->set_extra_args_open(true);
    window->focus_input();
    key(Qt::Key_Return, Qt::ControlModifier);  // from the search box: its own Enter, once
    window->set_input_suspended(true);
    key(Qt::Key_Return);
    key(Qt::Key_Down);
    EXPECT_EQ(window->selected_index(), 1);
    EXPECT_EQ(log, (Log{"launch_row(1)", "launch_row(1)"}));
}

TEST_F(LauncherWindowKeysTest, EscapeClearsTheQueryThenHidesWithTheCue) {
    show();
    type(QStringLiteral("calc"));
    ASSERT_TRUE(exists("launcher.clear"));
    log.clear();
    key(Qt::Key_Escape);
    EXPECT_EQ(window->query(), QString());
    EXPECT_EQ(input_text(), QString());
    EXPECT_FALSE(exists("launcher.clear"));
    EXPECT_FALSE(window->play_hide_cue());
    key(Qt::Key_Escape);
    EXPECT_EQ(log, (Log{"query_changed()", "hide_launcher+cue"}));
}

struct ShortcutCase {
    const char* name;
    int rows;
    int key;
    Qt::KeyboardModifiers mods;
    Log expected;
};

TEST_F(LauncherWindowKeysTest, RowShortcutsFromTheSearchBox) {
    const ShortcutCase cases[] = {
        {"F2 edits the selected row", 3, Qt::Key_F2, {}, {"edit_row(1)"}},
        {"F2 without rows does nothing", 0, Qt::Key_F2, {}, {}},
        {"Ctrl+Shift+Enter runs as administrator", 3, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier,
         {"launch_row_as_admin(1)"}},
        {"keypad Enter counts as Enter", 3, Qt::Key_Enter, Qt::ControlModifier | Qt::ShiftModifier | Qt::KeypadModifier,
         {"launch_row_as_admin(1)"}},
        {"Ctrl+Shift+C copies", 3, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, {"copy_row(1)"}},
        {"Ctrl+T opens a terminal", 3, Qt::Key_T, Qt::ControlModifier, {"open_terminal_row(1)"}},
        {"Ctrl+T without rows", 0, Qt::Key_T, Qt::ControlModifier, {}},
        {"Ctrl+D locates", 3, Qt::Key_D, Qt::ControlModifier, {"locate_row(1)"}},
        {"Ctrl+N creates from the query", 0, Qt::Key_N, Qt::ControlModifier, {"create_from_query"}},
        {"Tab opens the extra arguments", 3, Qt::Key_Tab, {}, {"open_extra_args"}},
    };
    show();
    for (const ShortcutCase& c : cases) {
        SCOPED_TRACE(c.name);
        window->set_query(QStringLiteral("ab"));
        if (c.rows) {
            with_rows(c.rows);
            window->set_selected_index(1);
        } else {
            window->clear_results();
        }
        window->focus_input();
        log.clear();
        key(c.key, c.mods);
        EXPECT_EQ(log, c.expected);
        EXPECT_EQ(window->query(), QStringLiteral("ab"));  // none of them edits the text
        window->set_extra_args_open(false);
    }
}

TEST(LauncherKeyShim, WindowKeysAreTheOnesTheWindowTakesFirst) {
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        bool window_key;
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier, alt = Qt::AltModifier;
    const Case cases[] = {
        {Qt::Key_Tab, {}, true},           {Qt::Key_Backtab, shift, true},   {Qt::Key_Tab, ctrl, false},
        {Qt::Key_Tab, alt, false},         {Qt::Key_F2, {}, true},           {Qt::Key_Menu, {}, true},
        {Qt::Key_F10, shift, true},        {Qt::Key_F10, {}, false},         {Qt::Key_K, ctrl, true},
        {Qt::Key_K, ctrl | shift, false},  {Qt::Key_N, ctrl, true},          {Qt::Key_D, ctrl, true},
        {Qt::Key_D, {}, false},            {Qt::Key_Return, ctrl, true},     {Qt::Key_Enter, ctrl | shift, true},
        {Qt::Key_Return, {}, false},       {Qt::Key_T, ctrl, true},          {Qt::Key_T, ctrl | shift, false},
        {Qt::Key_C, ctrl | shift, true},   {Qt::Key_C, ctrl, false},         {Qt::Key_V, ctrl, false},
        {Qt::Key_A, ctrl, false},          {Qt::Key_Escape, {}, false},      {Qt::Key_Down, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key | c.mods.toInt()).toString().toStdString());
        EXPECT_EQ(keys::is_window_key(c.key, c.mods), c.window_key);
    }
}

// Every key the window's handler takes reaches it first, wherever the focus is: no text field
// edits with it and no button clicks with it.
TEST_F(LauncherWindowKeysTest, WindowKeysReachTheWindowFromEveryFieldAndButton) {
    struct Key {
        const char* name;
        int key;
        Qt::KeyboardModifiers mods;
        std::string expected;  // the one callback, by its start; empty: none
    };
    const Key keys_[] = {
        {"Ctrl+N", Qt::Key_N, Qt::ControlModifier, "create_from_query"},
        {"Ctrl+D", Qt::Key_D, Qt::ControlModifier, "locate_row(1)"},
        {"Ctrl+K", Qt::Key_K, Qt::ControlModifier, "open_menu(1,"},
        {"Ctrl+Enter", Qt::Key_Return, Qt::ControlModifier, "launch_row(1)"},
        {"Ctrl+Shift+Enter", Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier, "launch_row_as_admin(1)"},
        {"F2", Qt::Key_F2, {}, "edit_row(1)"},
        // The panel is open: Tab moves the focus on and calls nothing.
        {"Tab", Qt::Key_Tab, {}, ""},
    };
    // Where the focus is: a text field, or a button's key scope (by its own name, or by the
    // accessibility id of the button that holds it).
    const char* places[] = {"search box",
                            "arguments box",
                            "brand-key-scope",
                            "manage-key-scope",
                            "settings-key-scope",
                            "launch-with-args-key-scope",
                            "launcher.clear",
                            "launcher.elevated-warning.action",
                            "launcher.elevated-warning.close",
                            "launcher.info.action",
                            "launcher.info.close",
                            "launcher.info.details",
                            "launcher.row.0"};
    window->set_show_elevated_warning(true);
    window->set_info_title(QStringLiteral("「cmd1」没能启动"));
    window->set_info_details(QStringLiteral("失败"));
    show();
    for (const char* place : places) {
        for (const Key& k : keys_) {
            SCOPED_TRACE(std::string(place) + ": " + k.name);
            window->set_menu_open(false);
            window->set_query(QStringLiteral("calc"));
            with_rows(2);
            window->set_selected_index(1);
            window->set_extra_args_open(true);
            window->set_extra_args_text(QStringLiteral("xy"));
            input()->setProperty("cursorPosition", 0);  // Home: Ctrl+D would delete the "c"
            extra_args()->setProperty("cursorPosition", 0);
            QQuickItem* target = nullptr;
            if (std::string(place) == "search box") {
                window->focus_input();
                target = input();
            } else if (std::string(place) == "arguments box") {
                window->focus_extra_args();
                target = extra_args();
            } else if ((target = wait_for(place))) {
                target->forceActiveFocus(Qt::TabFocusReason);
            }
            ASSERT_TRUE(target);
            ASSERT_EQ(focus_item(), target);
            log.clear();
            key(k.key, k.mods);
            if (k.expected.empty()) {
                EXPECT_TRUE(log.empty()) << log.front();
            } else {
                ASSERT_EQ(log.size(), 1u);
                EXPECT_EQ(log[0].substr(0, k.expected.size()), k.expected) << log[0];
            }
            EXPECT_EQ(window->query(), QStringLiteral("calc"));
            EXPECT_EQ(input_text(), QStringLiteral("calc"));
            EXPECT_EQ(window->extra_args_text(), QStringLiteral("xy"));
            EXPECT_TRUE(window->extra_args_open());
        }
    }
}

// Where Tab and Shift+Tab leave the focus: the arguments panel opens only from the search box
// and only for a row; everywhere else the focus moves through the window in the order of its
// elements, and with the panel open Shift+Tab closes it and goes back to the search box.
TEST_F(LauncherWindowKeysTest, TabDecisionTable) {
    struct Case {
        const char* from;
        int rows;
        bool panel_open;
        bool back;
        const char* lands;  // the focused element afterwards
        bool open_requested;
        bool panel_open_after;
    };
    const Case cases[] = {
        {"launcher.input", 0, false, false, "launcher.create", false, false},
        {"launcher.input", 0, false, true, "settings-key-scope", false, false},
        {"brand-key-scope", 0, false, false, "manage-key-scope", false, false},
        {"manage-key-scope", 0, false, false, "settings-key-scope", false, false},
        {"settings-key-scope", 0, false, false, "launcher.input", false, false},
        {"settings-key-scope", 0, false, true, "manage-key-scope", false, false},
        {"launcher.create", 0, false, true, "launcher.input", false, false},
        {"launcher.input", 2, false, false, "launcher.input", true, false},
        {"launcher.input", 2, false, true, "settings-key-scope", false, false},
        {"manage-key-scope", 2, false, false, "settings-key-scope", false, false},
        {"settings-key-scope", 2, false, false, "launcher.input", false, false},
        {"launcher.row.0", 2, false, false, "launcher.row.1", false, false},
        {"launcher.row.0", 2, false, true, "launcher.input", false, false},
        {"launcher.input", 2, true, false, "launcher.extra-args", false, true},
        {"launcher.input", 2, true, true, "launcher.input", false, false},
        {"launcher.extra-args", 2, true, false, "launch-with-args-key-scope", false, true},
        {"launcher.extra-args", 2, true, true, "launcher.input", false, false},
        {"launch-with-args-key-scope", 2, true, false, "launcher.row.0", false, true},
        {"launch-with-args-key-scope", 2, true, true, "launcher.input", false, false},
        {"settings-key-scope", 2, true, false, "launcher.input", false, true},
        {"settings-key-scope", 2, true, true, "launcher.input", false, false},
        {"launcher.input", 0, true, false, "launcher.extra-args", false, true},
        // No row: the launch button is disabled and skipped.
        {"launcher.extra-args", 0, true, false, "launcher.create", false, true},
    };
    show();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + (c.back ? " Shift+Tab" : " Tab") + ", rows " + std::to_string(c.rows) +
                     (c.panel_open ? ", panel open" : ", panel closed"));
        if (c.rows) with_rows(c.rows); else window->clear_results();
        window->set_extra_args_open(c.panel_open);
        if (std::string(c.from) == "launcher.input") {
            window->focus_input();
        } else if (std::string(c.from) == "launcher.extra-args") {
            window->focus_extra_args();
        } else {
            QQuickItem* scope = wait_for(c.from);
            ASSERT_TRUE(scope);
            scope->forceActiveFocus(Qt::TabFocusReason);
        }
        ASSERT_EQ(focus_name(), c.from);
        log.clear();
        if (c.back)
            key(Qt::Key_Backtab, Qt::ShiftModifier);
        else
            key(Qt::Key_Tab);
        EXPECT_EQ(focus_name(), c.lands);
        EXPECT_EQ(log, c.open_requested ? Log{"open_extra_args"} : Log{});
        EXPECT_EQ(window->extra_args_open(), c.panel_open_after);
        EXPECT_EQ(window->extra_args_text(), QString());
        EXPECT_EQ(window->query(), QString());
    }
}

// After the rows shrink from eight to one, the rows left over wait in the list's pool where they
// stood: Tab never stops there, and Return in the search box still launches the selected row
// after any number of Tabs (each ending where the keyboard then is, with Return or Space).
TEST_F(LauncherWindowKeysTest, TabAfterTheRowsShrinkReachesOnlyRowsOnScreen) {
    show();
    with_rows(8);
    window->set_extra_args_open(true);
    launcher_testing::spin_until([&] { return wait_for("launcher.row.7") != nullptr; });
    with_rows(1);
    window->set_extra_args_open(true);
    window->focus_input();
    auto stop_is_shown = [&](const std::string& name) {
        if (name.rfind("launcher.row.", 0) == 0) return name == "launcher.row.0";
        QQuickItem* f = focus_item();
        return f && f->isVisible() && name != "(none)";
    };
    std::vector<std::string> cycle;
    for (int k = 0; k < 16; ++k) {
        key(Qt::Key_Tab);
        cycle.push_back(focus_name());
        EXPECT_TRUE(stop_is_shown(cycle.back())) << "Tab " << k + 1 << " reached " << cycle.back();
    }
    for (int tabs = 0; tabs < 10; ++tabs) {
        for (Qt::Key answer : {Qt::Key_Return, Qt::Key_Space}) {
            SCOPED_TRACE(std::to_string(tabs) + " Tabs, then " + (answer == Qt::Key_Return ? "Return" : "Space"));
            with_rows(1);
            window->set_extra_args_open(true);
            window->focus_input();
            for (int k = 0; k < tabs; ++k) key(Qt::Key_Tab);
            if (focus_name() != "launcher.input") key(answer);
            EXPECT_EQ(window->selected_index(), 0);
            log.clear();
            window->focus_input();
            key(Qt::Key_Return);
            EXPECT_EQ(log, Log{"launch_row(0)"});
        }
    }
}

TEST_F(LauncherWindowKeysTest, MenuKeysOpenTheMenuAtTheSelectedRow) {
    with_rows(4);
    window->set_show_elevated_warning(true);
    window->set_info_details(QStringLiteral("失败"));
    show();
    window->set_selected_index(2);
    bool from_keyboard = false;
    window->on_open_menu([&](int row, qreal x, qreal top, qreal bottom, bool right) {
        from_keyboard = window->menu_from_keyboard();
        log.push_back("open_menu(" + std::to_string(row) + "," + QString::number(x).toStdString() + "," +
                      QString::number(top).toStdString() + "," + QString::number(bottom).toStdString() + "," +
                      (right ? "right" : "left") + ")");
    });
    key(Qt::Key_K, Qt::ControlModifier);
    // Row 2's top: the list starts under the notice (92) and the bar (86).
    const qreal top = 108 + 92 + 86 + 2 * 54;
    const std::string expected = "open_menu(2,654," + std::to_string(int(top + 6)) + "," + std::to_string(int(top + 48)) + ",right)";
    EXPECT_EQ(log, (Log{expected}));
    EXPECT_TRUE(from_keyboard);
    EXPECT_EQ(window->query(), QString());  // Ctrl+K never reaches the field's delete-to-end

    log.clear();
    key(Qt::Key_Menu);
    key(Qt::Key_F10, Qt::ShiftModifier);
    key(Qt::Key_F10, Qt::ShiftModifier | Qt::ControlModifier);  // not a menu key
    key(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);    // neither
    EXPECT_EQ(log.size(), 2u);

    // Without rows the menu keys are taken and do nothing.
    window->clear_results();
    log.clear();
    key(Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(window->query(), QString());
}

TEST_F(LauncherWindowKeysTest, KeysOfTheOpenMenu) {
    with_rows(3);
    show();
    window->set_menu_from_keyboard(true);
    open_menu_entries();
    ASSERT_EQ(window->menu_focus_index(), 0);
    key(Qt::Key_Up);  // wraps to the last entry
    EXPECT_EQ(window->menu_focus_index(), 5);
    key(Qt::Key_Up);  // steps over the separator at 4
    EXPECT_EQ(window->menu_focus_index(), 3);
    key(Qt::Key_Down);
    EXPECT_EQ(window->menu_focus_index(), 5);
    key(Qt::Key_Down);
    EXPECT_EQ(window->menu_focus_index(), 0);
    key(Qt::Key_Shift);  // a bare modifier keeps the menu
    EXPECT_TRUE(window->menu_open());
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    EXPECT_FALSE(window->menu_open());
    EXPECT_EQ(log, (Log{"menu_action(admin,0)"}));

    // Escape, Tab and the key that opened it close it.
    for (int k : {int(Qt::Key_Escape), int(Qt::Key_Tab), int(Qt::Key_Menu)}) {
        open_menu_entries();
        key(k);
        EXPECT_FALSE(window->menu_open());
    }
    open_menu_entries();
    key(Qt::Key_K, Qt::ControlModifier);
    EXPECT_FALSE(window->menu_open());
    EXPECT_EQ(log.size(), 1u);

    // Opened with the mouse nothing is highlighted, and Space chooses nothing.
    window->set_menu_from_keyboard(false);
    open_menu_entries();
    EXPECT_EQ(window->menu_focus_index(), -1);
    key(Qt::Key_Space);
    EXPECT_TRUE(window->menu_open());
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(window->query(), QString());

    // A typed letter closes the menu and lands in the search box.
    open_menu_entries();
    key(Qt::Key_A);
    EXPECT_FALSE(window->menu_open());
    EXPECT_EQ(window->query(), QStringLiteral("a"));
}

TEST_F(LauncherWindowKeysTest, ActivatingMenuEntries) {
    with_rows(2);
    open_menu_entries();
    window->set_menu_row(1);
    window->activate_menu_entry(-1);
    window->activate_menu_entry(2);  // a separator
    window->activate_menu_entry(6);  // beyond the entries
    EXPECT_TRUE(window->menu_open());
    EXPECT_TRUE(log.empty());
    window->activate_menu_entry(3);
    EXPECT_FALSE(window->menu_open());
    EXPECT_EQ(log, (Log{"menu_action(copy,1)"}));
    // Without entries moving does nothing.
    window->clear_menu_entries();
    window->set_menu_focus_index(2);
    window->move_menu_focus(1);
    EXPECT_EQ(window->menu_focus_index(), 2);
}

TEST_F(LauncherWindowKeysTest, TabAndShiftTabBetweenTheSearchBoxAndTheExtraArguments) {
    with_rows(2);
    window->on_open_extra_args([this] {
        log.push_back("open_extra_args");
        window->set_extra_args_open(true);
        window->focus_extra_args();
    });
    show();
    key(Qt::Key_Tab);
    ASSERT_TRUE(window->extra_args_open());
    ASSERT_EQ(focus_item(), extra_args());
    type(QStringLiteral("a"));
    key(Qt::Key_Return);
    type(QStringLiteral("b"));
    EXPECT_EQ(window->extra_args_text(), QStringLiteral("a\nb"));
    // Tab in the box moves on to the launch button instead of typing a tab.
    key(Qt::Key_Tab);
    EXPECT_EQ(window->extra_args_text(), QStringLiteral("a\nb"));
    EXPECT_EQ(focus_item(), find<QQuickItem>("launch-with-args-key-scope"));
    EXPECT_TRUE(exists("launch-with-args-key-scope"));
    key(Qt::Key_Space);
    EXPECT_EQ(log, (Log{"open_extra_args", "launch_row(0)"}));
    // Shift+Tab in the box closes the panel, keeps its text and goes back to the search box.
    window->focus_extra_args();
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_FALSE(window->extra_args_open());
    EXPECT_EQ(window->extra_args_text(), QStringLiteral("a\nb"));
    EXPECT_EQ(focus_item(), input());
}

TEST_F(LauncherWindowKeysTest, WindowKeysWinInsideTheExtraArgumentsBox) {
    with_rows(2);
    show();
    window->set_extra_args_open(true);
    window->focus_extra_args();
    key(Qt::Key_Return, Qt::ControlModifier);
    key(Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    key(Qt::Key_F2);
    EXPECT_EQ(window->extra_args_text(), QString());  // no line break typed by any of them
    EXPECT_EQ(log, (Log{"launch_row(0)", "launch_row_as_admin(0)", "edit_row(0)"}));
    log.clear();
    window->on_open_menu([this](int, qreal, qreal, qreal, bool) { open_menu_entries(); });
    window->set_menu_from_keyboard(false);
    key(Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(window->menu_open());
    EXPECT_EQ(window->menu_focus_index(), 0);
    key(Qt::Key_Down);  // the menu's, not the box's
    EXPECT_EQ(window->menu_focus_index(), 1);
    key(Qt::Key_Escape);
    EXPECT_FALSE(window->menu_open());
    EXPECT_TRUE(window->extra_args_open());
    key(Qt::Key_Escape);  // the box has no use for Escape: the window's query is empty, so it hides
    EXPECT_EQ(log, (Log{"hide_launcher+cue"}));
}

TEST_F(LauncherWindowKeysTest, ButtonsTakeSpaceAndEnterAndPassEverythingElseOn) {
    with_rows(1);
    show();
    auto focus_on = [this](const char* scope) {
        find<QQuickItem>(scope)->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_EQ(focus_item(), find<QQuickItem>(scope));
    };
    focus_on("settings-key-scope");
    key(Qt::Key_Space);
    focus_on("manage-key-scope");
    key(Qt::Key_Return);
    focus_on("brand-key-scope");
    key(Qt::Key_Space);
    EXPECT_EQ(log, (Log{"open_settings", "open_manager", "drag_window"}));
    // Other keys travel on to the window: F2 edits, typing goes to the search box.
    log.clear();
    focus_on("settings-key-scope");
    key(Qt::Key_F2);
    type(QStringLiteral("np"));
    EXPECT_EQ(log, (Log{"edit_row(0)", "query_changed(n)", "query_changed(np)"}));
    EXPECT_EQ(window->query(), QStringLiteral("np"));
    EXPECT_EQ(focus_item(), input());
}

TEST_F(LauncherWindowKeysTest, FocusRingsFollowTheKeyboardFocus) {
    show();
    auto ring_count = [this] {
        int n = 0;
        for (auto* l : window->root()->findChildren<QQuickItem*>())
            if (l->metaObject()->className() == QByteArray("QQuickLoader") && l->property("active").toBool() &&
                l->parentItem() && l->parentItem()->objectName() == QStringLiteral("launcher.settings"))
                ++n;
        return n;
    };
    EXPECT_EQ(ring_count(), 0);
    // Shift+Tab from the search box (panel closed) goes back to the settings button.
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focus_item(), find<QQuickItem>("settings-key-scope"));
    EXPECT_EQ(ring_count(), 1);
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focus_item(), find<QQuickItem>("manage-key-scope"));
    EXPECT_EQ(ring_count(), 0);
}

TEST_F(LauncherWindowKeysTest, ClearButtonTakesSpaceAndEnterOnly) {
    with_rows(8);
    show();
    type(QStringLiteral("calc"));
    window->set_list_viewport_y(-108);
    log.clear();
    auto* scope = find<QQuickItem>("launcher.clear")->findChild<QQuickItem*>(QStringLiteral("keyScope"));
    ASSERT_TRUE(scope);
    scope->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_X);  // passed on: typed into the search box
    EXPECT_EQ(window->query(), QStringLiteral("calcx"));
    scope = find<QQuickItem>("launcher.clear")->findChild<QQuickItem*>(QStringLiteral("keyScope"));
    scope->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    EXPECT_EQ(window->query(), QString());
    EXPECT_EQ(window->list_viewport_y(), 0);
    EXPECT_EQ(focus_item(), input());
    EXPECT_EQ(log, (Log{"query_changed(calcx)", "query_changed()"}));
    EXPECT_TRUE(launcher_testing::spin_until([this] { return !exists("launcher.clear"); }));
}

TEST_F(LauncherWindowKeysTest, ClearButtonComesBackWithFreshState) {
    show();
    type(QStringLiteral("a"));
    auto ring_shown = [this] {
        QObject* button = find<QObject>("launcher.clear");
        QObject* ring = button ? button->findChild<QObject*>(QStringLiteral("focusRing")) : nullptr;
        return ring && ring->property("active").toBool();
    };
    find<QQuickItem>("launcher.clear")->findChild<QQuickItem*>(QStringLiteral("keyScope"))->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_TRUE(ring_shown());
    key(Qt::Key_Escape);  // the query goes, and the button with it
    EXPECT_FALSE(exists("launcher.clear"));
    window->focus_input();
    type(QStringLiteral("b"));
    ASSERT_TRUE(exists("launcher.clear"));
    EXPECT_FALSE(ring_shown());
    EXPECT_EQ(focus_item(), input());
}

TEST_F(LauncherWindowKeysTest, SuspendedInputRejectsTheWindowsKeys) {
    with_rows(3);
    show();
    window->set_input_suspended(true);
    key(Qt::Key_Down);
    key(Qt::Key_F2);
    key(Qt::Key_Escape);
    key(Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(window->selected_index(), 0);
    EXPECT_TRUE(log.empty());
    window->set_input_suspended(false);
    key(Qt::Key_Down);
    EXPECT_EQ(window->selected_index(), 1);
}

TEST_F(LauncherWindowKeysTest, ShortcutAndMenuKeyFunctionsThroughTheAdapter) {
    with_rows(2);
    EXPECT_TRUE(window->handle_shortcut_key(Qt::Key_T, Qt::ControlModifier));
    EXPECT_FALSE(window->handle_shortcut_key(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_FALSE(window->handle_shortcut_key(Qt::Key_T, Qt::ControlModifier | Qt::AltModifier));
    EXPECT_FALSE(window->handle_shortcut_key(Qt::Key_A, {}));
    open_menu_entries();
    EXPECT_TRUE(window->handle_menu_key(Qt::Key_Control, Qt::ControlModifier));
    EXPECT_TRUE(window->menu_open());
    EXPECT_FALSE(window->handle_menu_key(Qt::Key_A, {}));
    EXPECT_FALSE(window->menu_open());
    EXPECT_EQ(log, (Log{"open_terminal_row(0)"}));
}

}  // namespace
}  // namespace murvale::app
