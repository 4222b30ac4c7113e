// The scrolling lists of the manager, the import review and the account pages, offscreen through
// their adapters: after the rows are replaced while the list holds pooled rows and changes
// height, every row on screen shows the record at its index; and the Tab cycle reaches only rows
// on screen (never a pooled row or one out of view).
#include "three_windows_support.h"
#include "manager_window_support.h"
#include "review_window_support.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace murvale::app {
namespace {

using testing::WarningCollector;

// One list of one window: how its rows are written and what a row shows.
struct ListUnderTest {
    std::string name;
    QString view_id;  // the ListView's objectName
    QQuickWindow* window = nullptr;
    QSize size;       // the window's usual size
    std::function<void(int count, const QString& prefix)> fill;
    std::function<QString(QQuickItem* row)> shown_text;
    std::vector<QString> expected;  // the texts of the rows last written, by index

    QQuickItem* view() const { return testing::find_named(window->contentItem(), view_id); }
};

QString text_of(const QString& prefix, int i) { return prefix + QString::number(i); }

// The row delegate around `item` in `view`, or null.
QQuickItem* row_around(QQuickItem* view, QQuickItem* item) {
    auto* content = view ? view->property("contentItem").value<QQuickItem*>() : nullptr;
    for (QQuickItem* at = item; at; at = at->parentItem())
        if (at->parentItem() == content) return at;
    return nullptr;
}

bool on_screen(QQuickItem* view, QQuickItem* row) {
    if (row->property("pooled").toBool() || !row->isVisible()) return false;
    const double top = view->property("contentY").toDouble();
    return row->y() + row->height() > top && row->y() < top + view->height();
}

class RowReuseTest : public ThreeWindowsTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(make_windows());

        auto* mw = static_cast<ManagerWindow*>(manager_.get());
        for (bool batch : {false, true})
        lists_.push_back({batch ? "manager in batch mode" : "manager", QStringLiteral("manager.list"), mw->quick_window(),
                          QSize(1180, 760),
                          [mw, batch](int n, const QString& prefix) {
                              mw->set_batch_mode(batch);
                              QList<LauncherRow> rows;
                              for (int i = 0; i < n; ++i)
                                  rows << launcher_testing::make_row(QStringLiteral("c%1").arg(i), text_of(prefix, i),
                                                                     i % 2 == 0, i + 1);
                              mw->set_rows(std::make_unique<IconRows>(rows, std::vector<std::optional<std::string>>{}));
                          },
                          [](QQuickItem* row) { return row->property("titleOrAlias").toString(); },
                          {}});
        ReviewView* rv = review_.get();
        lists_.push_back({"review", QStringLiteral("review.list"), dynamic_cast<ReviewWindow*>(rv)->quick_window(),
                          QSize(1080, 760),
                          [rv, this](int n, const QString& prefix) {
                              // New ids each time, as a new batch has: the rows are written anew.
                              QList<ReviewRowView> rows;
                              for (int i = 0; i < n; ++i) rows << review_testing::make_row(review_ids_ + i, text_of(prefix, i));
                              review_ids_ += 1000;
                              rv->set_rows(rows);
                          },
                          [](QQuickItem* row) { return row->property("title").toString(); },
                          {}});
        AccountWindow* aw = account_.get();
        lists_.push_back({"account devices", QStringLiteral("account.devices.list.view"), aw->quick_window(),
                          QSize(760, 560),
                          [aw](int n, const QString& prefix) {
                              show_devices(aw, n, [prefix](int i) { return text_of(prefix, i); });
                          },
                          [](QQuickItem* row) { return row->property("name").toString(); },
                          {}});
        lists_.push_back({"account history", QStringLiteral("account.history.list.view"), aw->quick_window(),
                          QSize(760, 560),
                          [aw](int n, const QString& prefix) {
                              aw->set_page(6);
                              aw->set_history_loaded(true);
                              std::vector<HistoryRow> rows;
                              for (int i = 0; i < n; ++i) rows.push_back({text_of(prefix, i), QStringLiteral("2026-01-02"), i});
                              aw->set_account_history_model(std::make_shared<const std::vector<HistoryRow>>(rows));
                          },
                          [](QQuickItem* row) { return row->property("device").toString(); },
                          {}});
    }
    void TearDown() override {
        drop_windows();
        EXPECT_TRUE(warnings_.warnings.isEmpty()) << warnings_.warnings.join(QLatin1Char('\n')).toStdString();
    }

    static void show(ListUnderTest& l) {
        QQuickWindow* w = l.window;
        w->resize(l.size);
        w->show();
        w->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        QTest::mouseMove(w, QPoint(1, 1));
        settle(w);
    }
    static void write(ListUnderTest& l, int n, const QString& prefix) {
        l.fill(n, prefix);
        l.expected.clear();
        for (int i = 0; i < n; ++i) l.expected.push_back(text_of(prefix, i));
        settle(l.window);
    }
    static void scroll_to(ListUnderTest& l, double y) {
        QQuickItem* v = l.view();
        ASSERT_NE(v, nullptr) << l.name;
        // Content coordinates start at originY, which a list may move when its rows change.
        const double origin = v->property("originY").toDouble();
        const double most = std::max(0.0, v->property("contentHeight").toDouble() - v->height());
        v->setProperty("contentY", origin + std::min(y, most));
        settle(l.window);
    }
    static void resize_to(ListUnderTest& l, int height) {
        l.window->resize(l.size.width(), height);
        ASSERT_TRUE(testing::spin_until([&] { return l.window->height() == height; }));
        settle(l.window);
        settle(l.window);
    }

    // Every row on screen shows the record at its index, and the rows on screen have no gap.
    static void expect_rows_match(ListUnderTest& l, const char* step) {
        SCOPED_TRACE(step);
        QQuickItem* v = l.view();
        ASSERT_NE(v, nullptr) << l.name;
        auto* content = v->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(content, nullptr);
        std::map<int, QString> seen;
        for (QQuickItem* row : content->childItems()) {
            const QVariant index = row->property("index");
            if (!index.isValid() || !on_screen(v, row)) continue;
            const int i = index.toInt();
            ASSERT_GE(i, 0) << l.name;
            ASSERT_LT(i, static_cast<int>(l.expected.size())) << l.name;
            EXPECT_TRUE(seen.emplace(i, l.shown_text(row)).second) << l.name << ": row " << i << " twice on screen";
            EXPECT_EQ(l.shown_text(row).toStdString(), l.expected[i].toStdString()) << l.name << ": row " << i;
        }
        if (!l.expected.empty()) {
            std::string rows;
            for (QQuickItem* row : content->childItems())
                rows += " [" + row->property("index").toString().toStdString() + " y " + std::to_string(row->y()) +
                        (row->property("pooled").toBool() ? " pooled" : "") + (row->isVisible() ? "" : " hidden") + "]";
            ASSERT_FALSE(seen.empty()) << l.name << ": no row on screen, contentY "
                                       << v->property("contentY").toDouble() << ", rows" << rows;
            EXPECT_EQ(static_cast<int>(seen.size()), seen.rbegin()->first - seen.begin()->first + 1)
                << l.name << ": a gap between the rows on screen";
        }
    }

    // Tab round the window `presses` times: the focus never lands in a row that is pooled, beyond
    // the rows or out of view.
    static void expect_tab_reaches_only_rows_on_screen(ListUnderTest& l, int presses) {
        QQuickItem* v = l.view();
        ASSERT_NE(v, nullptr) << l.name;
        for (int k = 0; k < presses; ++k) {
            QTest::keyClick(l.window, Qt::Key_Tab);
            QQuickItem* f = l.window->activeFocusItem();
            QQuickItem* row = row_around(v, f);
            if (!row) continue;
            const int i = row->property("index").toInt();
            EXPECT_TRUE(on_screen(v, row)) << l.name << ": Tab " << k + 1 << " reached a row off screen (" << i << ", "
                                           << f->objectName().toStdString() << ")";
            EXPECT_LT(i, static_cast<int>(l.expected.size())) << l.name << ": Tab " << k + 1;
            EXPECT_GE(i, 0) << l.name << ": Tab " << k + 1;
        }
    }

    WarningCollector warnings_;
    std::vector<ListUnderTest> lists_;
    int review_ids_ = 1;
};

TEST_F(RowReuseTest, EveryRowOnScreenShowsTheRecordAtItsIndexAfterTheRowsAreReplaced) {
    for (ListUnderTest& l : lists_) {
        SCOPED_TRACE(l.name);
        show(l);
        write(l, 60, QStringLiteral("甲 "));
        expect_rows_match(l, "first rows");
        scroll_to(l, 1500);  // rows leave the view and wait in the pool
        resize_to(l, l.size.height() - 160);  // shorter: more rows go to the pool
        expect_rows_match(l, "scrolled, shorter");
        write(l, 50, QStringLiteral("乙 "));  // replaced while rows are pooled
        expect_rows_match(l, "replaced");
        resize_to(l, l.size.height());  // taller: pooled rows come back
        expect_rows_match(l, "replaced, taller");
        scroll_to(l, 600);
        expect_rows_match(l, "replaced, scrolled");
        write(l, 2, QStringLiteral("丙 "));
        expect_rows_match(l, "two rows");
        resize_to(l, l.size.height() - 120);
        write(l, 40, QStringLiteral("丁 "));
        resize_to(l, l.size.height());
        expect_rows_match(l, "many rows again, taller");
        scroll_to(l, 900);
        expect_rows_match(l, "many rows again, scrolled");
        l.window->hide();
    }
}

TEST_F(RowReuseTest, TheTabCycleReachesOnlyRowsOnScreenAfterTheRowsShrink) {
    for (ListUnderTest& l : lists_) {
        SCOPED_TRACE(l.name);
        show(l);
        write(l, 8, QStringLiteral("甲 "));
        expect_tab_reaches_only_rows_on_screen(l, 30);
        write(l, 1, QStringLiteral("乙 "));  // seven rows go to the pool where they stood
        expect_tab_reaches_only_rows_on_screen(l, 30);
        write(l, 60, QStringLiteral("丙 "));
        scroll_to(l, 1200);
        expect_tab_reaches_only_rows_on_screen(l, 40);
        l.window->hide();
    }
}

}  // namespace
}  // namespace murvale::app
