// The launcher window offscreen, through its adapter: construction, properties and callbacks,
// the height formulas, the optional parts and the parts the window builds itself.
#include "launcher_window_support.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QtQml/QQmlExtensionPlugin>

// Drives a LauncherWindow, built anew for each test by the fixture, through its setters and invoke
// calls, and compares what comes out on three sides: the adapter's getters, the scene's elements
// looked up by object name, and the log that record_callbacks fills. Because the fixture's resize
// handler applies window_target_height, a setter that alters the content also alters the real
// window's height. Tests that click or check the keyboard focus call show() first, while those
// that only read state mostly leave the window hidden. The import macro refers to the statically
// linked QML plugin, so the linker keeps it.
Q_IMPORT_QML_PLUGIN(MurvalePlugin)

namespace murvale::app {
namespace {

using launcher_testing::LauncherWindowFixture;
using launcher_testing::make_row;
using launcher_testing::make_rows;
using launcher_testing::record_callbacks;
using Log = std::vector<std::string>;

// Adds typed lookup of visual items to the shared fixture, which owns the window and its resize
// handler.
class LauncherWindowTest : public LauncherWindowFixture {
protected:
    // Gives null when the scene has no such element at that moment. Optional parts come and go, so
    // check exists() or ASSERT on the pointer before using one, and look it up again after a
    // change that may have rebuilt it.
    QQuickItem* item(const char* name) const { return find<QQuickItem>(name); }
    qreal window_y(QQuickItem* i) const { return i->mapToScene(QPointF(0, 0)).y(); }
};

// Checks a window on which no setter has run yet. Later tests build on these numbers, so a changed
// default here usually shifts their expected heights as well.
TEST_F(LauncherWindowTest, BuiltHiddenWithTheDefaults) {
    EXPECT_FALSE(window->is_shown());
    EXPECT_EQ(window->results(), nullptr);
    EXPECT_EQ(window->result_count(), 0);
    EXPECT_EQ(window->selected_index(), 0);
    EXPECT_TRUE(window->library_empty());
    EXPECT_FALSE(window->all_disabled());
    EXPECT_EQ(window->max_window_height(), 680);
    EXPECT_EQ(window->window_width(), 680);
    EXPECT_EQ(window->list_preferred_height(), 210);
    // 108 px lie above the body, 210 px are kept for the body while there is no model, and 46 px
    // are the footer with its gap and margin. The sum, 364, is below the 680 limit, so it is also
    // the target height.
    EXPECT_EQ(window->content_height(), 108 + 210 + 46);
    EXPECT_EQ(window->window_target_height(), 364);
    EXPECT_EQ(window->body_min_height(), 0);
    EXPECT_EQ(window->count_text(), QStringLiteral("0 个结果"));
    EXPECT_FALSE(window->can_launch());
    EXPECT_EQ(window->status_tone(), 1);
    EXPECT_EQ(window->failed_row(), LauncherRow{});
    EXPECT_EQ(quick()->title(), QStringLiteral("Murvale"));
    EXPECT_EQ(quick()->width(), 680);
    EXPECT_TRUE(quick()->flags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(quick()->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(quick()->icon().isNull());
    // Equal minimum and maximum widths pin the width to 680, so that a resize can alter the height
    // alone.
    EXPECT_EQ(quick()->minimumWidth(), 680);
    EXPECT_EQ(quick()->maximumWidth(), 680);
    // Present from the start: the empty panel and the key hints; no other part that comes and goes.
    EXPECT_TRUE(exists("launcher.create"));
    EXPECT_FALSE(exists("launcher.list"));
    EXPECT_TRUE(exists("launcher.hint.actions"));
    EXPECT_TRUE(exists("launcher.hint.select"));
    EXPECT_FALSE(exists("launcher.status"));
    EXPECT_FALSE(exists("launcher.elevated-warning"));
    EXPECT_FALSE(exists("launcher.info"));
    EXPECT_FALSE(exists("launcher.clear"));
    EXPECT_FALSE(exists("launcher.menu"));
    // The closed extra-arguments panel takes no height and is cut off.
    EXPECT_EQ(item("extra-args-panel")->height(), 0);
    EXPECT_TRUE(item("extra-args-clip")->clip());
    EXPECT_EQ(find<QQuickItem>("launcher.count")->property("text").toString(), QStringLiteral("0 个结果"));
}

// Each setter is called twice with the same value and its change signal must be raised once. A
// setter that notified every time would re-evaluate the bindings for nothing.
TEST_F(LauncherWindowTest, SettersNotifyOnlyOnARealChange) {
    QObject* root = window->root();
    // The signals are named by string because the root is only known here as a QObject, so there
    // is no C++ member to point to.
    QSignalSpy index_spy(root, SIGNAL(selectedIndexChanged()));
    QSignalSpy status_spy(root, SIGNAL(statusTextChanged()));
    QSignalSpy row_spy(root, SIGNAL(failedRowChanged()));
    QSignalSpy height_spy(root, SIGNAL(maxWindowHeightChanged()));
    // Accepted although there are no results yet: the index is stored as given and not clamped to
    // the row count.
    window->set_selected_index(3);
    window->set_selected_index(3);
    window->set_status_text(QStringLiteral("已复制路径：/tmp"));
    window->set_status_text(QStringLiteral("已复制路径：/tmp"));
    window->set_failed_row(make_row(QStringLiteral("calc")));
    // A second, separately built row with equal fields, so the comparison has to be by value for
    // the signal to stay quiet.
    window->set_failed_row(make_row(QStringLiteral("calc")));
    window->set_max_window_height(500);
    window->set_max_window_height(500);
    EXPECT_EQ(index_spy.count(), 1);
    EXPECT_EQ(status_spy.count(), 1);
    EXPECT_EQ(row_spy.count(), 1);
    EXPECT_EQ(height_spy.count(), 1);
    EXPECT_EQ(window->selected_index(), 3);
    EXPECT_EQ(window->status_text(), QStringLiteral("已复制路径：/tmp"));
    EXPECT_EQ(window->failed_row().alias, QStringLiteral("calc"));
    // On the QML side the row is a map keyed by field name, so a renamed key breaks bindings
    // without any compile error.
    EXPECT_EQ(root->property("failedRow").toMap().value(QStringLiteral("alias")).toString(), QStringLiteral("calc"));

    // Models are replaced whole; the old one goes once the window has let go of it.
    window->set_results(make_rows(3));
    // A QPointer turns null when its object is destroyed, which makes the release of the replaced
    // model observable.
    QPointer<const LauncherRowModel> first = window->results();
    window->set_results(make_rows(2));
    EXPECT_EQ(window->result_count(), 2);
    EXPECT_EQ(window->result_row(1)->alias, QStringLiteral("cmd1"));
    // An index past the end gives an empty optional; with two rows, 1 is the last valid index.
    EXPECT_FALSE(window->result_row(2).has_value());
    // Deferred deletions wait for an event loop, and none runs in the test body, so they are
    // delivered by hand. Without this call the old model would still be alive at the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    window->clear_results();
    EXPECT_EQ(window->results(), nullptr);
    EXPECT_EQ(window->result_count(), 0);
}

// The first half has to run before record_callbacks, since afterwards no callback is left without
// a handler.
TEST_F(LauncherWindowTest, CallbacksWithoutHandlersDoNothingAndInstallingReplaces) {
    // Nothing installed: every invoker is a no-op.
    window->invoke_launch_row(0);
    window->invoke_open_menu(0, 1, 2, 3, true);
    window->invoke_query_changed(QStringLiteral("x"));
    window->invoke_hide_launcher();
    window->invoke_manage_clicked();
    window->invoke_accept_input();

    Log log;
    record_callbacks(*window, log);
    // Installed over the recorder's handler for the same callback. The log must hold the new line
    // alone; an added rather than replaced handler would also leave launch_row(4).
    window->on_launch_row([&log](int r) { log.push_back("second(" + std::to_string(r) + ")"); });
    window->invoke_launch_row(4);
    EXPECT_EQ(log, (Log{"second(4)"}));
}

// Follows the calls made from inside the window, then those made by the shell, to the one set of
// application callbacks. The expected logs also fix the order of the calls.
TEST_F(LauncherWindowTest, InternalCallbacksEndInTheApplicationsCallbacks) {
    Log log;
    record_callbacks(*window, log);
    window->invoke_manage_clicked();
    window->invoke_settings_clicked();
    window->invoke_drag_handle_pressed();
    window->invoke_accept_input();  // nothing to launch
    window->set_results(make_rows(3));
    window->set_selected_index(2);
    window->invoke_accept_input();
    window->set_launching(true);
    window->invoke_accept_input();  // a launch is running
    // The two calls made while launching is set add one entry between them: accepting the input is
    // held back, whereas launching the selected row goes ahead without asking whether a launch is
    // running. A caller of the latter has to check for itself.
    window->invoke_launch_selected();
    EXPECT_EQ(log, (Log{"open_manager", "open_settings", "drag_window", "launch_row(2)", "launch_row(2)"}));

    // The shell's requests reach the same callbacks.
    log.clear();
    EXPECT_TRUE(window->show_window().ok());
    // Must come before hide_window(): the recorder asks play_hide_cue() from inside the hide
    // callback and adds "+cue" to the line when the answer is true.
    window->set_hide_cue(true);
    EXPECT_TRUE(window->hide_window().ok());
    window->request_manager();
    window->request_settings();
    window->request_about();
    window->request_quit();
    // The payload is passed on as the same string, quotes and brackets included.
    window->request_collect(QStringLiteral("[\"/tmp/a\"]"));
    EXPECT_EQ(log, (Log{"show_launcher", "hide_launcher+cue", "open_manager", "open_settings", "open_about",
                        "request_quit", "collect_handover([\"/tmp/a\"])"}));
}

// Separates an edit, which raises query_changed, from a plain write of the query, which does not.
// If a write did raise it, an application that sets the query in its own handler could call itself
// again.
TEST_F(LauncherWindowTest, ProbeSetsTheQueryAndRaisesQueryChanged) {
    Log log;
    record_callbacks(*window, log);
    launcher_window_probe(*window, QStringLiteral("calc"));
    EXPECT_EQ(window->query(), QStringLiteral("calc"));
    EXPECT_TRUE(exists("launcher.clear"));
    // Emptying the query counts as an edit too, hence the log line with nothing between the
    // parentheses.
    launcher_window_probe(*window, QString());
    EXPECT_EQ(window->query(), QString());
    EXPECT_FALSE(exists("launcher.clear"));
    EXPECT_EQ(log, (Log{"query_changed(calc)", "query_changed()"}));
    // Writing the query is not an edit.
    log.clear();
    window->set_query(QStringLiteral("notepad"));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(find<QObject>("launcher.input")->property("text").toString(), QStringLiteral("notepad"));
}

// One state of the window and the heights it must lead to. The fields up to max_height are inputs;
// the rest are expected results in pixels.
struct HeightCase {
    const char* name;
    int rows;
    bool notice;
    bool info;
    bool details_open;
    bool args_open;
    qreal max_height;
    // Height the window would like, before any limit.
    qreal content;
    // The smaller of content and max_height, which the real window then takes.
    qreal target;
    qreal viewport;  // once the window has its target height
};

// A row is 54 px and the list asks for at most five of them, so eight rows ask for 270 px and the
// content is 108 + 270 + 46 = 424. The optional parts add to that: 92 for the notice, 86 or 136
// for the failure bar closed or open, and 120 for the extra arguments.
TEST_F(LauncherWindowTest, HeightFormulas) {
    // With everything open the content is 108 + 92 + 136 + 120 + 270 + 46 = 772, cut to 680. All
    // of it but the list takes 502, which leaves a viewport of 178. With a limit of 300 and no
    // optional parts, 154 are fixed and the list keeps 146.
    const HeightCase cases[] = {
        {"no model", 0, false, false, false, false, 680, 364, 364, 210},
        {"three rows", 3, false, false, false, false, 680, 316, 316, 162},
        {"eight rows count as five", 8, false, false, false, false, 680, 424, 424, 270},
        {"closed failure bar", 1, false, true, false, false, 680, 108 + 86 + 54 + 46, 294, 54},
        {"everything open", 8, true, true, true, true, 680, 772, 680, 178},
        {"limited by the monitor", 12, false, false, false, false, 300, 424, 300, 146},
    };
    // All cases share one window, so every input is written each time, false and empty values
    // included; otherwise a case would inherit the open parts of the one before.
    for (const HeightCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.rows > 0) window->set_results(make_rows(c.rows));
        else window->clear_results();
        window->set_show_elevated_warning(c.notice);
        window->set_info_details(c.info ? QStringLiteral("别名：x\n目标：y\n\n失败") : QString());
        window->set_info_details_open(c.details_open);
        window->set_extra_args_open(c.args_open);
        window->set_max_window_height(c.max_height);
        EXPECT_EQ(window->content_height(), c.content);
        EXPECT_EQ(window->window_target_height(), c.target);
        EXPECT_EQ(quick()->height(), c.target);  // resize_to_content followed
        // Can be compared at once because the window is hidden. On a shown window the bindings
        // learn the new height with the geometry event, and wait_for_height() would be needed
        // first.
        EXPECT_EQ(window->list_viewport_height(), c.viewport);
        // Ties the two getters together: the fixture's wait_for_height() computes the viewport
        // from them and would wait for a wrong value if they drifted apart.
        EXPECT_EQ(window->content_height_without_list() + window->list_preferred_height(), c.content);
    }
    // Everything open: the list area gets what the window leaves, three whole rows.
    window->set_results(make_rows(8));
    window->set_show_elevated_warning(true);
    window->set_info_details(QStringLiteral("失败"));
    window->set_info_details_open(true);
    window->set_extra_args_open(true);
    window->set_max_window_height(680);
    EXPECT_EQ(item("list-area")->height(), 178);
    // The maximum counts the list at its preferred five rows, 618 in all; the minimum below counts
    // it at a single row, 402.
    EXPECT_EQ(window->body_max_height(), 92 + 136 + 120 + 270);
    EXPECT_EQ(window->body_min_height(), 92 + 136 + 120 + 54);
    // In window coordinates: the 14 px side margin, and 456 px down, past the header and the three
    // open parts.
    EXPECT_EQ(window->list_origin(), QPointF(14, 108 + 92 + 136 + 120));
}

// With one row the content is 108 + 54 + 46 = 208, less than the 218 px menu and the 16 px kept
// free around it. The missing 26 px are added to the target height only while the menu is open.
TEST_F(LauncherWindowTest, AnOpenMenuTallerThanTheContentGrowsTheWindowUntilItCloses) {
    window->set_results(make_rows(1));
    EXPECT_EQ(window->content_height(), 208);
    window->set_menu_height(218);
    window->set_menu_open(true);
    EXPECT_EQ(window->menu_overflow_height(), 218 + 16 - 208);
    EXPECT_EQ(window->window_target_height(), 234);
    EXPECT_EQ(quick()->height(), 234);
    // Minimum and maximum coincide at 80, so the body takes the extra height whole: 108 + 80 + 46
    // is the window's 234.
    EXPECT_EQ(window->body_max_height(), 26 + 54);
    EXPECT_EQ(window->body_min_height(), 26 + 54);
    // The footer stays at the bottom; the extra height is the body's.
    EXPECT_EQ(item("footer-row")->y(), 234 - 14 - 22);
    window->set_menu_open(false);
    EXPECT_EQ(window->menu_overflow_height(), 0);
    EXPECT_EQ(quick()->height(), 208);
}

// Pins the geometry with three rows. The inner width is 652, which is 680 less a 14 px margin on
// both sides, and positions within the header, input card and footer are relative to those items
// rather than to the window.
TEST_F(LauncherWindowTest, LayoutOfTheFixedElements) {
    window->set_results(make_rows(3));
    show();
    EXPECT_EQ(item("header-row")->position(), QPointF(14, 14));
    EXPECT_EQ(item("input-card")->position(), QPointF(14, 46));
    EXPECT_EQ(item("input-card")->size(), QSizeF(652, 52));
    EXPECT_EQ(item("body")->position(), QPointF(14, 108));
    EXPECT_EQ(item("footer-row")->position(), QPointF(14, 108 + 162 + 10));
    EXPECT_EQ(item("search-icon")->x(), 16);
    EXPECT_EQ(item("search-input")->x(), 50);
    EXPECT_EQ(item("search-input")->height(), 52);
    // The text starts at 50, after the icon, and stops 12 px before the card's right edge, which
    // gives 590 px while there is no clear button.
    EXPECT_EQ(item("search-input")->width(), 652 - 50 - 12);
    // The two header buttons are 32 px wide at the right end, 8 px apart.
    auto* settings = item("settings-button-fade");
    auto* manage = item("manage-button-fade");
    // Settings therefore starts at 620 and the manage button ends at 612; the brand area fills
    // what remains to the left, less another 8 px gap.
    EXPECT_EQ(settings->x() + settings->width(), 652);
    EXPECT_EQ(settings->width(), 32);
    EXPECT_EQ(manage->x() + manage->width() + 8, settings->x());
    EXPECT_EQ(item("launcher.brand")->width(), manage->x() - 8);
    // Footer: hints, a 1 px divider 6 px before the count badge at the right end.
    auto* badge = item("launcher.count");
    EXPECT_EQ(badge->x() + badge->width(), 652);
    EXPECT_EQ(item("divider-box")->x() + 1 + 6, badge->x());
    EXPECT_EQ(badge->property("text").toString(), QStringLiteral("3 个结果"));
    // A query makes room for the clear button: 12 px spacing, at least 28 px wide.
    window->set_query(QStringLiteral("calc"));
    auto* clear = item("clear-button-cell");
    EXPECT_GE(clear->width(), 28);
    EXPECT_EQ(clear->x() + clear->width(), 652 - 12);
    // The clear button starts at 612 or further left, so the input shrinks from 590 to at most 550
    // px.
    EXPECT_EQ(item("search-input")->x() + item("search-input")->width() + 12, clear->x());
}

// Goes back and forth between rows and no rows, because the two parts must swap on every change
// and not just on the first.
TEST_F(LauncherWindowTest, ResultListAndEmptyPanelAreNeverBothThere) {
    show();
    auto check = [this](bool list) {
        EXPECT_EQ(exists("launcher.list"), list);
        EXPECT_EQ(exists("launcher.create"), !list);
    };
    check(false);
    window->set_results(make_rows(2));
    check(true);
    // A model without rows has to look the same as no model at all, which clear_results() tests
    // further down.
    window->set_results({});
    check(false);
    window->set_results(make_rows(1));
    check(true);
    window->clear_results();
    check(false);
}

// Also shows that the tone does not come from the text: it is 1 without failure details and
// becomes 4 as soon as there are some, with the status text unchanged.
TEST_F(LauncherWindowTest, StatusLineReplacesTheHintsWhileThereIsAStatus) {
    window->set_status_text(QStringLiteral("正在启动…"));
    EXPECT_TRUE(exists("launcher.status"));
    EXPECT_FALSE(exists("launcher.hint.actions"));
    EXPECT_EQ(window->status_tone(), 1);
    window->set_info_details(QStringLiteral("失败"));
    EXPECT_EQ(window->status_tone(), 4);
    window->set_status_text(QString());
    EXPECT_FALSE(exists("launcher.status"));
    EXPECT_TRUE(exists("launcher.hint.actions"));
}

// The details text alone decides whether the bar exists; the title and the failed row merely fill
// it. Its cell is 86 px high when closed and 136 when opened.
TEST_F(LauncherWindowTest, InfoBarIsThereExactlyWhileThereAreDetails) {
    window->set_info_title(QStringLiteral("命令已修改或禁用，请重新选择"));
    EXPECT_FALSE(exists("launcher.info"));  // a title alone shows nothing
    window->set_failed_row(make_row(QStringLiteral("calc"), QStringLiteral("计算器")));
    window->set_info_details(QStringLiteral("别名：calc\n目标：x\n\n失败"));
    ASSERT_TRUE(exists("launcher.info"));
    EXPECT_EQ(item("info-bar-cell")->height(), 86);
    window->set_info_details_open(true);
    EXPECT_EQ(item("info-bar-cell")->height(), 136);
    EXPECT_TRUE(exists("launcher.info.text"));
    // Its close button empties the details, so the bar goes at once.
    auto* close = find<QObject>("launcher.info.close");
    ASSERT_TRUE(close);
    // Raises the signal on the button that contains the named element, so no mouse click and no
    // shown window are needed. The bar is gone afterwards, and the close pointer must not be used
    // again.
    QMetaObject::invokeMethod(close->parent(), "activated");
    EXPECT_FALSE(exists("launcher.info"));
    EXPECT_EQ(window->info_details(), QString());
    // Closing resets the title and the open flag along with the details, so the next failure
    // starts with a closed bar and no old title.
    EXPECT_EQ(window->info_title(), QString());
    EXPECT_FALSE(window->info_details_open());
}

TEST_F(LauncherWindowTest, ElevatedNoticeHidesItselfBeforeTheApplicationHearsOfIt) {
    window->set_results(make_rows(2));
    Log log;
    record_callbacks(*window, log);
    // Starts as true so that the check below also fails if the handler is never called.
    bool shown_when_dismissed = true;
    // Has to follow record_callbacks, as the handler installed last is the one that counts. It
    // reads the flag inside the callback, the only moment at which the order of hiding and
    // reporting can be seen.
    window->on_dismiss_elevated_notice([&] {
        shown_when_dismissed = window->show_elevated_warning();
        log.push_back("dismiss_elevated_notice");
    });
    window->set_show_elevated_warning(true);
    show();
    ASSERT_TRUE(exists("launcher.elevated-warning"));
    // The second 108 is the list, two rows of 54 px; the 92 is the room kept for the notice.
    EXPECT_EQ(window->content_height(), 108 + 92 + 108 + 46);
    auto* surface = item("launcher.elevated-warning");
    EXPECT_GE(surface->height(), 80);
    EXPECT_LE(surface->height(), 92);
    EXPECT_EQ(surface->width(), 652);
    EXPECT_EQ(surface->property("color").value<QColor>(), QColor(QStringLiteral("#fff4dc")));
    // Its body sentence is wider than the text column and wraps.
    auto* body = find<QQuickItem>("launcher.elevated-warning")->findChild<QQuickItem*>(QStringLiteral("body"));
    ASSERT_TRUE(body);
    EXPECT_GT(body->property("lineCount").toInt(), 1);
    EXPECT_EQ(item("list-area")->y(), 92);

    // The action reports to the application but leaves the notice standing; only the close button
    // takes it down.
    QTest::mouseClick(quick(), Qt::LeftButton, {},
                      item("launcher.elevated-warning.action")->mapToScene(QPointF(10, 10)).toPoint());
    EXPECT_TRUE(exists("launcher.elevated-warning"));
    QTest::mouseClick(quick(), Qt::LeftButton, {},
                      item("launcher.elevated-warning.close")->mapToScene(QPointF(10, 10)).toPoint());
    EXPECT_FALSE(window->show_elevated_warning());
    EXPECT_FALSE(shown_when_dismissed);
    EXPECT_EQ(log, (Log{"restart_normal_rights", "dismiss_elevated_notice"}));
    // The flag drops at once, but the element may outlast it, so its removal is waited for rather
    // than checked directly.
    EXPECT_TRUE(launcher_testing::spin_until([this] { return !exists("launcher.elevated-warning"); }));
    EXPECT_EQ(item("list-area")->y(), 0);
}

// Clicks the launch button three times: once when a launch is possible, once during a launch and
// once without rows. The single log entry shows that the last two were refused.
TEST_F(LauncherWindowTest, ExtraArgumentsPanelAddsItsHeightAndLaunchesOnlyWhenItCan) {
    Log log;
    record_callbacks(*window, log);
    window->set_results(make_rows(2));
    show();
    const qreal closed = window->content_height();
    window->set_extra_args_open(true);
    EXPECT_EQ(window->content_height(), closed + 120);
    // Clipping is on only for the closed panel, where it hides content that has no height to be
    // shown in.
    EXPECT_FALSE(item("extra-args-clip")->clip());
    EXPECT_EQ(item("list-area")->y(), 120);
    window->focus_extra_args();
    EXPECT_EQ(focus_item(), item("launcher.extra-args"));

    auto* button = item("launcher.launch-with-args");
    // Computed once and reused: the panel lies above the list area, so the button stays under this
    // point when the rows are removed.
    const QPoint centre = button->mapToScene(QPointF(button->width() / 2, 17)).toPoint();
    EXPECT_EQ(item("launch-with-args-fade")->opacity(), 1);
    QTest::mouseClick(quick(), Qt::LeftButton, {}, centre);
    window->set_launching(true);
    EXPECT_FALSE(window->can_launch());
    EXPECT_EQ(item("launch-with-args-fade")->opacity(), 0.42);
    QTest::mouseClick(quick(), Qt::LeftButton, {}, centre);
    // Being unavailable is shown by the opacity of the surrounding fade alone; the button keeps
    // its own colour.
    EXPECT_EQ(button->property("color").value<QColor>(), QColor(QStringLiteral("#2f6bff")));
    EXPECT_FALSE(item("launch-with-args-key-scope")->isEnabled());
    // Lifted again so that the missing row is the only reason left for the next refusal.
    window->set_launching(false);
    window->set_results({});
    EXPECT_FALSE(window->can_launch());
    QTest::mouseClick(quick(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(log, (Log{"launch_row(0)"}));
}

// Without the hand-over the keyboard focus would stay in a field that can no longer be seen, and
// typing would not reach the search box.
TEST_F(LauncherWindowTest, ClosedPanelHandsTheFocusBackToTheSearchBox) {
    window->set_results(make_rows(2));
    show();
    window->set_extra_args_open(true);
    window->focus_extra_args();
    ASSERT_EQ(focus_item(), item("launcher.extra-args"));
    window->set_extra_args_open(false);  // as hiding the launcher does
    EXPECT_EQ(focus_item(), find<QQuickItem>("launcher.input"));
}

// The menu is placed and sized by the caller: position, anchors and height are written before it
// opens, and the element takes them over.
TEST_F(LauncherWindowTest, MenuAndBackdropComeAndGoTogether) {
    window->set_results(make_rows(3));
    show();
    // The entry with three empty strings counts as 7 px in the height below, the two real ones as
    // 28 px each; with 8 px more that makes 71.
    window->set_menu_entries({{QStringLiteral("open"), QStringLiteral("打开"), QStringLiteral("Enter")},
                              {QString(), QString(), QString()},
                              {QStringLiteral("edit"), QStringLiteral("编辑命令"), QStringLiteral("F2")}});
    window->set_menu_height(8 + 2 * 28 + 7);
    window->set_menu_left(200);
    window->set_menu_anchor_top(150);
    window->set_menu_anchor_bottom(190);
    window->set_menu_open(true);
    ASSERT_TRUE(exists("launcher.menu"));
    EXPECT_TRUE(exists("menu-backdrop-cell"));
    EXPECT_EQ(item("launcher.menu")->x(), 200);
    EXPECT_EQ(item("launcher.menu")->height(), 71);
    // A right-button press alone keeps it; its release and a left click outside close it.
    const QPoint outside(20, 20);
    QTest::mousePress(quick(), Qt::RightButton, {}, outside);
    EXPECT_TRUE(window->menu_open());
    QTest::mouseRelease(quick(), Qt::RightButton, {}, outside);
    EXPECT_FALSE(window->menu_open());
    EXPECT_FALSE(exists("launcher.menu"));
    // Opening again needs no new entries or position; closing only cleared the open flag.
    window->set_menu_open(true);
    QTest::mouseClick(quick(), Qt::LeftButton, {}, outside);
    EXPECT_FALSE(window->menu_open());
    // Becoming suspended closes it too.
    window->set_menu_open(true);
    window->set_input_suspended(true);
    EXPECT_FALSE(window->menu_open());
    // Ending the suspension must not bring the menu back: it was really closed, not just hidden.
    window->set_input_suspended(false);
    EXPECT_FALSE(window->menu_open());
}

// The drag is reported once for a press and release together. A right press must not start one,
// not even when the pointer moves afterwards.
TEST_F(LauncherWindowTest, BrandAreaMovesTheWindowOnlyOnALeftPress) {
    Log log;
    record_callbacks(*window, log);
    show();
    const QPoint p = item("launcher.brand")->mapToScene(QPointF(40, 11)).toPoint();
    QTest::mousePress(quick(), Qt::RightButton, {}, p);
    QTest::mouseRelease(quick(), Qt::RightButton, {}, p);
    QTest::mouseMove(quick(), p + QPoint(5, 0));
    EXPECT_TRUE(log.empty());
    QTest::mousePress(quick(), Qt::LeftButton, {}, p);
    QTest::mouseRelease(quick(), Qt::LeftButton, {}, p);
    EXPECT_EQ(log, (Log{"drag_window"}));
    // A click here does move the focus to the brand area, unlike a click on the header buttons,
    // which leaves it in the search box.
    EXPECT_EQ(focus_item(), item("brand-key-scope"));
}

TEST_F(LauncherWindowTest, HeaderButtonsClickThroughAndShowNoRingOnAClick) {
    Log log;
    record_callbacks(*window, log);
    show();
    QTest::mouseClick(quick(), Qt::LeftButton, {}, item("launcher.manage")->mapToScene(QPointF(16, 11)).toPoint());
    QTest::mouseClick(quick(), Qt::LeftButton, {}, item("launcher.settings")->mapToScene(QPointF(16, 11)).toPoint());
    EXPECT_EQ(log, (Log{"open_manager", "open_settings"}));
    // The search box keeps the keyboard, so typing can go on after a click on either button.
    EXPECT_EQ(focus_item(), find<QQuickItem>("launcher.input"));
}

// One row and an open extra-arguments panel are needed for the table: the count label reads 1, and
// the launch button is enabled.
TEST_F(LauncherWindowTest, AccessibilityIdsRolesAndLabels) {
    window->set_results(make_rows(1));
    window->set_extra_args_open(true);
    show();
    struct Expect {
        const char* id;
        QAccessible::Role role;
        const char* label;
    };
    const Expect table[] = {
        {"launcher.brand", QAccessible::Button, "拖动启动器窗口"},
        {"launcher.manage", QAccessible::Button, "命令管理"},
        {"launcher.settings", QAccessible::Button, "设置"},
        {"launcher.input", QAccessible::EditableText, "搜索命令"},
        {"launcher.extra-args", QAccessible::EditableText, "一次性附加参数"},
        {"launcher.launch-with-args", QAccessible::Button, "使用参数启动"},
        {"launcher.count", QAccessible::StaticText, "1 个结果"},
    };
    for (const Expect& e : table) {
        SCOPED_TRACE(e.id);
        auto* it = item(e.id);
        ASSERT_TRUE(it);
        // Asks Qt for the interface that assistive tools would get, so role and name are checked
        // as exposed and not as written in QML.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(it);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->role(), e.role);
        EXPECT_EQ(a->text(QAccessible::Name), QString::fromUtf8(e.label));
    }
    // The launch-with-args button is enabled exactly while a row can be launched.
    EXPECT_TRUE(item("launcher.launch-with-args")->isEnabled());
    // A running launch disables the launch button alone; the manager and the settings stay within
    // reach.
    window->set_launching(true);
    EXPECT_FALSE(item("launcher.launch-with-args")->isEnabled());
    EXPECT_TRUE(item("launcher.manage")->isEnabled());
    EXPECT_TRUE(item("launcher.settings")->isEnabled());
}

// The order matters: text in, copy, text out. The clipboard is read only after the input was
// emptied, which shows that it holds its own copy, non-ASCII characters included.
TEST_F(LauncherWindowTest, CopyGoesThroughTheInvisibleInput) {
    show();
    window->set_clipboard_text(QStringLiteral("C:\\Tools\\计算器.exe"));
    window->copy_clipboard_selection();
    window->set_clipboard_text(QString());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("C:\\Tools\\计算器.exe"));
    auto* input = item("clipboard-input");
    EXPECT_EQ(input->width(), 0);
    EXPECT_EQ(input->height(), 0);
    EXPECT_EQ(input->property("text").toString(), QString());
    EXPECT_EQ(item("footer-row")->y(), 108 + 210 + 10);  // takes no room in the layout
}

// Colours are read directly after each switch, so the card has to follow at once. The light colour
// is remembered instead of written out, and switching back must restore exactly that one.
TEST_F(LauncherWindowTest, ThemeSwitchRecoloursTheWindow) {
    show();
    auto* card = item("input-card");
    const QColor light = card->property("color").value<QColor>();
    window->set_theme_dark(true);
    EXPECT_EQ(card->property("color").value<QColor>(), QColor(QStringLiteral("#1e2128")));
    window->set_theme_dark(false);
    EXPECT_EQ(card->property("color").value<QColor>(), light);
}

}  // namespace
}  // namespace murvale::app
