// The keyboard in the scrolling lists of the launcher, the manager, the review, the account
// devices and history and the restore devices and versions, offscreen through the windows'
// adapters: Tab and the arrow keys reach every row in order and the list scrolls to show the
// focused one; a focused row the wheel scrolls away gives up the focus to the list, so Return and
// Space act on no unseen row; rows left over when a list shrinks are not in the accessibility tree.
#include "launcher_window_support.h"
#include "manager_window_support.h"
#include "review_window_support.h"
#include "three_windows_support.h"

#include <QAccessible>
#include <QDate>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace murvale::app {
namespace {

using testing::WarningCollector;

// One list of one window and how the test drives it.
struct FocusList {
    std::string name;
    QQuickWindow* window = nullptr;
    QSize size;
    QString row_prefix;  // a row's accessible id is this prefix and its index
    int rows = 0;        // more than fit
    std::function<QQuickItem*()> view;  // the Flickable that scrolls the rows
    std::function<void(int n)> fill;
    bool arrows_go_on_from_the_list = false;  // Down on the list continues from the row that left
    bool builds_rows_on_screen_only = true;   // false: every row exists, clipped by the view
    std::function<void()> before_backtab = [] {};
    std::function<void()> fit = [] {};  // after the window took its size
    int acted = -1;  // the index Return or Space last acted on
};

// The number after `prefix` when `name` is the prefix and a decimal number, possibly followed by
// a dot and more; else -1.
int index_after(const QString& name, const QString& prefix, bool exact) {
    if (!name.startsWith(prefix)) return -1;
    int i = static_cast<int>(prefix.size());
    int value = 0;
    const int start = i;
    while (i < name.size() && name[i].isDigit()) value = value * 10 + name[i++].digitValue();
    if (i == start) return -1;
    if (i < name.size() && (exact || name[i] != QLatin1Char('.'))) return -1;
    return value;
}

// The row index of the keyboard focus, -1 when it is in no row.
int focused_row(const FocusList& l) {
    for (QQuickItem* at = l.window->activeFocusItem(); at; at = at->parentItem()) {
        const int i = index_after(at->objectName(), l.row_prefix, false);
        if (i >= 0) return i;
    }
    return -1;
}

bool shown(const QQuickItem* item) {
    for (const QQuickItem* i = item; i; i = i->parentItem())
        if (!i->isVisible() || i->opacity() <= 0.0) return false;
    return true;
}

// The focused item lies wholly inside the list's viewport (vertically).
::testing::AssertionResult focus_on_screen(const FocusList& l) {
    QQuickItem* f = l.window->activeFocusItem();
    QQuickItem* v = l.view();
    if (!f || !v) return ::testing::AssertionFailure() << "no focus or no view";
    const QRectF r = testing::scene_rect(f);
    const QRectF box = testing::scene_rect(v);
    if (r.top() >= box.top() - 0.5 && r.bottom() <= box.bottom() + 0.5 && shown(f)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << f->objectName().toStdString() << " at y " << r.top() << "–" << r.bottom()
                                         << ", the list shows " << box.top() << "–" << box.bottom();
}

// The rows the accessibility tree lists, and the rows painted in the viewport.
void collect_accessible(QAccessibleInterface* a, const QString& prefix, std::set<int>& out, int depth = 0) {
    // A hidden element is no part of what a screen reader shows.
    if (!a || depth > 60 || a->state().invisible) return;
    if (auto* item = qobject_cast<QQuickItem*>(a->object())) {
        const int i = index_after(item->objectName(), prefix, true);
        if (i >= 0) out.insert(i);
    }
    for (int k = 0; k < a->childCount(); ++k) collect_accessible(a->child(k), prefix, out, depth + 1);
}
std::set<int> accessible_rows(const FocusList& l) {
    std::set<int> out;
    collect_accessible(QAccessible::queryAccessibleInterface(l.window), l.row_prefix, out);
    return out;
}
std::set<int> painted_rows(const FocusList& l) {
    std::set<int> out;
    const QRectF box = testing::scene_rect(l.view());
    const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        const int i = index_after(item->objectName(), l.row_prefix, true);
        if (i >= 0 && shown(item) && (!l.builds_rows_on_screen_only || testing::scene_rect(item).intersects(box)))
            out.insert(i);
        for (QQuickItem* child : item->childItems()) walk(child);
    };
    walk(l.window->contentItem());
    return out;
}

// The rows lying wholly inside the viewport, as painted.
std::set<int> rows_wholly_shown(const FocusList& l) {
    std::set<int> out;
    const QRectF box = testing::scene_rect(l.view()).adjusted(0, -0.5, 0, 0.5);
    const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        const int i = index_after(item->objectName(), l.row_prefix, true);
        const QRectF r = testing::scene_rect(item);
        if (i >= 0 && shown(item) && r.top() >= box.top() && r.bottom() <= box.bottom()) out.insert(i);
        for (QQuickItem* child : item->childItems()) walk(child);
    };
    walk(l.window->contentItem());
    return out;
}

std::string text_of(const std::set<int>& s) {
    std::string out;
    for (int i : s) out += (out.empty() ? "" : " ") + std::to_string(i);
    return "{" + out + "}";
}

// Wheel notches down over the view until it has scrolled `distance`; a view that a notch no
// longer moves (the toolkit folds quick notches into one flick) is dragged on by its scroll bar's
// way, its offset.
void wheel_down(QQuickWindow* w, QQuickItem* view, double distance) {
    const QPointF at = testing::scene_centre(view);
    const auto scrolled = [&] { return view->property("contentY").toDouble() - view->property("originY").toDouble(); };
    for (int k = 0; k < 8 && scrolled() < distance; ++k) {
        const double before = scrolled();
        QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(w, &e);
        EXPECT_TRUE(testing::spin_until([&] { return !view->property("moving").toBool(); }));
        settle(w);
        if (scrolled() <= before) break;
    }
    if (scrolled() < distance) {
        view->setProperty("contentY", view->property("originY").toDouble() + distance + 1);
        settle(w);
    }
}

class ListFocusTest : public ThreeWindowsTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(make_windows());
        lists_.reserve(8);

        auto* mw = static_cast<ManagerWindow*>(manager_.get());
        lists_.push_back({"manager", mw->quick_window(), QSize(1180, 760), QStringLiteral("manager.row."), 30,
                          [mw] { return testing::find_named(mw->quick_window()->contentItem(), QStringLiteral("manager.list")); },
                          [mw](int n) {
                              mw->set_rows(std::make_unique<IconRows>(launcher_testing::make_rows(n),
                                                                      std::vector<std::optional<std::string>>{}));
                          }});
        mw->on_row_clicked([this, mw](int row) {
            lists_[0].acted = row;
            mw->set_current_row(row);  // as the controller does
        });

        ReviewView* rv = review_.get();
        auto* rq = dynamic_cast<ReviewWindow*>(rv)->quick_window();
        lists_.push_back({"review", rq, QSize(1080, 760), QStringLiteral("review.row."), 30,
                          [rq] { return testing::find_named(rq->contentItem(), QStringLiteral("review.list")); },
                          [rv](int n) {
                              QList<ReviewRowView> rows;
                              for (int i = 0; i < n; ++i) rows << review_testing::make_row(1000 + i, QStringLiteral("命令%1").arg(i));
                              rv->set_rows(rows);
                          },
                          true});
        rv->on_row_selected([this](int id) { lists_[1].acted = id - 1000; });

        AccountWindow* aw = account_.get();
        auto* aq = aw->quick_window();
        lists_.push_back({"account devices", aq, QSize(760, 560), QStringLiteral("account.devices.row."), 10,
                          [aq] { return testing::find_named(aq->contentItem(), QStringLiteral("account.devices.list.view")); },
                          [aw](int n) {
                              show_devices(aw, n, [](int i) { return QStringLiteral("电脑 %1").arg(i); });
                          },
                          true});
        aw->on_begin_rename_device([this](int row) { lists_[2].acted = row; });

        lists_.push_back({"account history", aq, QSize(760, 560), QStringLiteral("account.history.row."), 40,
                          [aq] { return testing::find_named(aq->contentItem(), QStringLiteral("account.history.list.view")); },
                          [aw](int n) { fill_history(aw, n); }, true});
        aw->on_restore_history_version([this](int row) { lists_[3].acted = row; });

        // The restore page's steps scroll in one view.
        const auto restore_view = [aq] {
            QQuickItem* scroll = testing::find_named(aq->contentItem(), QStringLiteral("restoreContent"));
            return scroll ? scroll->property("contentItem").value<QQuickItem*>() : nullptr;
        };
        lists_.push_back({"restore versions", aq, QSize(760, 560), QStringLiteral("account.restore.version."), 30,
                          restore_view,
                          [aw](int n) {
                              aw->set_page(4);
                              aw->set_restore_step(1);
                              std::vector<VersionRow> rows;
                              for (int i = 0; i < n; ++i) rows.push_back({QStringLiteral("%1 月 1 日").arg(i + 1), i});
                              aw->set_account_restore_versions_model(std::make_shared<const std::vector<VersionRow>>(rows));
                              aw->set_restore_version_index(0);
                          },
                          false, false});
        aw->on_set_restore_choice([this](int row) { lists_[4].acted = row; });

        // The launcher: Tab from the search box opens the arguments panel, and on from there to
        // the rows; the panel closes before Backtab, which would otherwise close it and go back
        // to the search box.
        auto launcher = new_launcher_window(*engine_);
        ASSERT_TRUE(launcher.ok()) << launcher.message();
        launcher_ = std::move(*launcher);
        LauncherWindow* lw = launcher_.get();
        lw->set_results(launcher_testing::make_rows(30));
        lw->set_extra_args_open(true);
        const QSize launcher_size(680, static_cast<int>(std::ceil(lw->window_target_height())));
        lw->clear_results();
        lw->set_extra_args_open(false);
        lists_.push_back({"launcher", lw->quick_window(), launcher_size, QStringLiteral("launcher.row."), 30,
                          [lw] { return testing::find_named(lw->quick_window()->contentItem(), QStringLiteral("result-view")); },
                          [lw](int n) {
                              lw->set_results(launcher_testing::make_rows(n));
                              lw->set_selected_index(0);
                          }});
        FocusList& ll = lists_.back();
        ll.fit = [lw] { lw->focus_input(); };
        ll.before_backtab = [lw] { lw->set_extra_args_open(false); };
        lw->on_open_extra_args([lw] { lw->set_extra_args_open(true); });  // as the controller does
        lw->on_launch_row([this](int row) { lists_[5].acted = row; });

        // After the versions, as 上一步 comes back to the devices: a card scrolled away then gave
        // the focus to the step's Loader on its way to the list, which scrolled the page to its top.
        lists_.push_back({"restore devices", aq, QSize(760, 560), QStringLiteral("account.restore.source."), 30,
                          restore_view,
                          [aw](int n) {
                              aw->set_page(4);
                              aw->set_restore_step(0);
                              aw->set_restore_sources_loading(false);
                              std::vector<RestoreSourceRow> rows;
                              for (int i = 0; i < n; ++i)
                                  rows.push_back({QStringLiteral("电脑 %1").arg(i), QStringLiteral("Windows"),
                                                  QStringLiteral("还没有同步"), i, true});
                              aw->set_account_restore_sources_model(std::make_shared<const std::vector<RestoreSourceRow>>(rows));
                              aw->set_restore_source_index(0);
                          },
                          false, false});
        aw->on_select_restore_source([this](int row) { lists_[6].acted = row; });
    }
    void TearDown() override {
        launcher_.reset();
        drop_windows();
        EXPECT_TRUE(warnings_.warnings.isEmpty()) << warnings_.warnings.join(QLatin1Char('\n')).toStdString();
    }

    static void fill_history(AccountWindow* aw, int n) {
        aw->set_page(6);
        aw->set_history_loaded(true);
        std::vector<HistoryRow> rows;
        for (int i = 0; i < n; ++i) {
            const QDate day = QDate(2026, 12, 27).addDays(-i);
            rows.push_back({QStringLiteral("办公室电脑"), day.toString(QStringLiteral("yyyy-MM-dd")), 100 + i});
        }
        aw->set_account_history_model(std::make_shared<const std::vector<HistoryRow>>(rows));
    }

    static void show(FocusList& l) {
        QQuickWindow* w = l.window;
        w->resize(l.size);
        w->show();
        ASSERT_NO_FATAL_FAILURE(testing::activate_shown(w));
        // The first window shown takes its size with a later geometry event.
        ASSERT_TRUE(testing::spin_until([&] { return w->contentItem()->size() == QSizeF(l.size); }));
        QTest::mouseMove(w, QPoint(1, 1));
        settle(w);
    }
    static void write(FocusList& l, int n) {
        l.fill(n);
        l.acted = -1;
        settle(l.window);
        l.fit();
        settle(l.window);
    }
    static void key(FocusList& l, Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(l.window, k, mods);
        settle(l.window);
    }

    // Tab until the focus is in row `index` (at most `presses` times).
    static bool tab_to_row(FocusList& l, int index, int presses = 200) {
        for (int k = 0; k < presses && focused_row(l) != index; ++k) key(l, Qt::Key_Tab);
        return focused_row(l) == index;
    }

    // The list shown full with its first row focused, then moved `by` pixels down by the wheel.
    static void focus_first_row_and_wheel(FocusList& l, double by) {
        ASSERT_NO_FATAL_FAILURE(show(l));
        write(l, l.rows);
        ASSERT_TRUE(tab_to_row(l, 0));
        ASSERT_NE(l.view(), nullptr);
        wheel_down(l.window, l.view(), by);
    }

    WarningCollector warnings_;
    std::unique_ptr<LauncherWindow> launcher_;
    std::vector<FocusList> lists_;
};

// Tab round the window: the rows come in model order, all of them, each on screen when focused;
// Space then acts on the last one. Backtab goes back through them the same way.
TEST_F(ListFocusTest, TabReachesEveryRowInOrderAndShowsIt) {
    for (FocusList& l : lists_) {
        SCOPED_TRACE(l.name);
        ASSERT_NO_FATAL_FAILURE(show(l));
        write(l, l.rows);
        std::vector<int> seen;
        const int presses = l.rows * 4 + 60;
        for (int k = 0; k < presses; ++k) {
            key(l, Qt::Key_Tab);
            const int i = focused_row(l);
            if (i < 0) {
                if (!seen.empty()) break;  // left the list
                continue;
            }
            EXPECT_TRUE(focus_on_screen(l)) << "Tab " << k + 1 << " in row " << i;
            if (seen.empty() || seen.back() != i) seen.push_back(i);
            if (i == l.rows - 1 && l.acted < 0) {
                key(l, Qt::Key_Space);
                EXPECT_EQ(l.acted, l.rows - 1);
            }
        }
        std::vector<int> all;
        for (int i = 0; i < l.rows; ++i) all.push_back(i);
        EXPECT_EQ(seen, all);

        // Back from the last row to the first.
        ASSERT_TRUE(tab_to_row(l, l.rows - 1));
        l.before_backtab();
        std::vector<int> back;
        for (int k = 0; k < presses && focused_row(l) >= 0; ++k) {
            const int i = focused_row(l);
            EXPECT_TRUE(focus_on_screen(l)) << "Backtab in row " << i;
            if (back.empty() || back.back() != i) back.push_back(i);
            key(l, Qt::Key_Backtab, Qt::ShiftModifier);
        }
        std::reverse(all.begin(), all.end());
        EXPECT_EQ(back, all);
        l.window->hide();
    }
}

// From the first row, Down moves the focus row by row to the last one, scrolling; Up comes back;
// Return acts on the row reached.
TEST_F(ListFocusTest, TheArrowKeysMoveTheFocusRowByRowAndShowIt) {
    for (FocusList& l : lists_) {
        SCOPED_TRACE(l.name);
        ASSERT_NO_FATAL_FAILURE(show(l));
        write(l, l.rows);
        ASSERT_TRUE(tab_to_row(l, 0));
        for (int i = 1; i < l.rows; ++i) {
            key(l, Qt::Key_Down);
            EXPECT_EQ(focused_row(l), i) << "Down to row " << i;
            if (focused_row(l) != i) break;
            EXPECT_TRUE(focus_on_screen(l)) << "row " << i;
        }
        key(l, Qt::Key_Down);  // stays on the last row
        EXPECT_EQ(focused_row(l), l.rows - 1);
        for (int i = l.rows - 2; i >= l.rows - 4; --i) {
            key(l, Qt::Key_Up);
            EXPECT_EQ(focused_row(l), i) << "Up to row " << i;
            EXPECT_TRUE(focus_on_screen(l));
        }
        l.acted = -1;
        key(l, Qt::Key_Return);
        EXPECT_EQ(l.acted, l.rows - 4);
        l.window->hide();
    }
}

// A focused row that the wheel scrolls away gives the focus to the list, not to another record:
// Return and Space then act on nothing; Down goes on from the row that left (where the list
// moves by rows of its own) and shows it.
TEST_F(ListFocusTest, ARowScrolledAwayByTheWheelGivesUpTheFocus) {
    for (FocusList& l : lists_) {
        SCOPED_TRACE(l.name);
        ASSERT_NO_FATAL_FAILURE(focus_first_row_and_wheel(l, 150));
        QQuickItem* v = l.view();
        ASSERT_GT(v->property("contentY").toDouble() - v->property("originY").toDouble(), 150.0);
        const int i = focused_row(l);
        EXPECT_EQ(i, -1) << "the focus went to row " << i;
        QQuickItem* f = l.window->activeFocusItem();
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f == v || f->isAncestorOf(v)) << "the focus is on " << f->objectName().toStdString();
        l.acted = -1;
        // Return first: in the launcher, Space typed outside the search box goes into it, where
        // Return launches the selected row by its own rule.
        key(l, Qt::Key_Return);
        key(l, Qt::Key_Space);
        EXPECT_EQ(l.acted, -1);
        if (l.arrows_go_on_from_the_list) {
            key(l, Qt::Key_Down);
            EXPECT_EQ(focused_row(l), 1);
            EXPECT_TRUE(focus_on_screen(l));
        }
        l.window->hide();
    }
}

// The rows shrink to one under a focused row and grow again: the focus is never left in a row
// that is gone, the accessibility tree lists exactly the rows painted, and Tab goes on in order.
TEST_F(ListFocusTest, RowsThatGoAwayLeaveNeitherFocusNorAccessibleRowsBehind) {
    for (FocusList& l : lists_) {
        SCOPED_TRACE(l.name);
        ASSERT_NO_FATAL_FAILURE(show(l));
        write(l, l.rows);
        EXPECT_EQ(text_of(accessible_rows(l)), text_of(painted_rows(l))) << "full";
        ASSERT_TRUE(tab_to_row(l, 3));
        write(l, 1);
        EXPECT_LE(focused_row(l), 0);
        EXPECT_EQ(text_of(accessible_rows(l)), text_of(painted_rows(l))) << "one row";
        EXPECT_EQ(text_of(painted_rows(l)), "{0}");
        write(l, l.rows);
        EXPECT_EQ(text_of(accessible_rows(l)), text_of(painted_rows(l))) << "grown again";
        ASSERT_TRUE(tab_to_row(l, 0));
        key(l, Qt::Key_Tab);
        key(l, Qt::Key_Tab);
        EXPECT_LE(focused_row(l), 2);
        EXPECT_GE(focused_row(l), 0);
        EXPECT_TRUE(focus_on_screen(l));
        l.window->hide();
    }
}

// After a scroll away from the focused row, Tab lands on the first row wholly on screen, and the
// list stays where the user scrolled it.
TEST_F(ListFocusTest, TabAfterTheWheelLandsOnTheFirstRowOnScreen) {
    for (FocusList& l : lists_) {
        SCOPED_TRACE(l.name);
        ASSERT_NO_FATAL_FAILURE(focus_first_row_and_wheel(l, 300));
        QQuickItem* v = l.view();
        ASSERT_EQ(focused_row(l), -1);
        const double scrolled = v->property("contentY").toDouble();
        const std::set<int> on_screen = rows_wholly_shown(l);
        ASSERT_FALSE(on_screen.empty());
        key(l, Qt::Key_Tab);
        // The first row on screen (a row that lacks a pixel of its frame may count as not whole).
        const int i = focused_row(l);
        EXPECT_TRUE(i >= 0 && i <= *on_screen.begin() + 1) << "row " << i << ", on screen " << text_of(on_screen);
        EXPECT_TRUE(focus_on_screen(l));
        EXPECT_NEAR(v->property("contentY").toDouble(), scrolled, 60.0);
        l.window->hide();
    }
}

// Twenty notches of the wheel down a long list, looking after every fifth: the accessibility tree
// lists exactly the rows painted, none of those the view keeps aside for reuse.
TEST_F(ListFocusTest, RowsScrolledAwayLeaveTheAccessibilityTree) {
    for (FocusList& l : lists_) {
        SCOPED_TRACE(l.name);
        ASSERT_NO_FATAL_FAILURE(show(l));
        write(l, l.rows * 10);
        QQuickItem* v = l.view();
        ASSERT_NE(v, nullptr);
        for (int notch = 1; notch <= 20; ++notch) {
            wheel_down(l.window, v, 100.0 * notch);
            if (notch % 5 == 0)
                EXPECT_EQ(text_of(accessible_rows(l)), text_of(painted_rows(l))) << "after " << notch << " notches";
        }
        l.window->hide();
    }
}

// The launcher's row keys act on the row with the focus ring, also when the row selected before
// has been scrolled out of view by Tab.
TEST_F(ListFocusTest, TheLauncherRowKeysActOnTheFocusedRow) {
    FocusList& l = lists_[5];
    ASSERT_EQ(l.name, "launcher");
    LauncherWindow* lw = launcher_.get();
    std::vector<std::string> acted;
    lw->on_copy_row([&](int row) { acted.push_back("copy " + std::to_string(row)); });
    lw->on_launch_row_as_admin([&](int row) { acted.push_back("admin " + std::to_string(row)); });
    lw->on_open_menu([&](int row, qreal, qreal, qreal, bool) { acted.push_back("menu " + std::to_string(row)); });
    lw->on_open_terminal_row([&](int row) { acted.push_back("terminal " + std::to_string(row)); });
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        std::string action;
    };
    const std::vector<Case> cases{{Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, "copy"},
                                  {Qt::Key_K, Qt::ControlModifier, "menu"},
                                  {Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier, "admin"},
                                  {Qt::Key_T, Qt::ControlModifier, "terminal"}};
    ASSERT_NO_FATAL_FAILURE(show(l));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        write(l, l.rows);
        lw->set_extra_args_open(false);
        lw->set_menu_open(false);
        lw->focus_input();
        settle(l.window);
        ASSERT_TRUE(tab_to_row(l, 8));
        ASSERT_TRUE(focus_on_screen(l));
        acted.clear();
        key(l, c.key, c.mods);
        EXPECT_EQ(acted, std::vector<std::string>{c.action + " 8"});
        EXPECT_EQ(lw->selected_index(), 8);
    }
    l.window->hide();
}

// The devices page with the focus on its last row (row 9) and the history page on a late day, in
// both schemes: the focused row is drawn whole, with its ring.
TEST_F(ListFocusTest, ScreenshotsOfTheFocusOnALateRow) {
    FocusList& devices = lists_[2];
    FocusList& history = lists_[3];
    for (bool dark : {false, true}) {
        account_->set_theme_dark(dark);
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        ASSERT_NO_FATAL_FAILURE(show(devices));
        write(devices, 10);
        ASSERT_TRUE(tab_to_row(devices, 9));
        EXPECT_TRUE(focus_on_screen(devices));
        ASSERT_NO_FATAL_FAILURE(testing::save_screenshot(devices.window, QStringLiteral("account-devices-focus-row-9-") + scheme,
                                                         devices.size));

        write(history, 3650);
        ASSERT_TRUE(tab_to_row(history, 0));
        for (int k = 0; k < 3000; ++k) QTest::keyClick(history.window, Qt::Key_Down);
        settle(history.window);
        EXPECT_EQ(focused_row(history), 3000);
        EXPECT_TRUE(focus_on_screen(history));
        ASSERT_NO_FATAL_FAILURE(testing::save_screenshot(history.window, QStringLiteral("account-history-focus-late-day-") + scheme,
                                                         history.size));
        history.window->hide();
    }
}

}  // namespace
}  // namespace murvale::app
