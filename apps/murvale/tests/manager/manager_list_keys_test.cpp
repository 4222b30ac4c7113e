// The command list's arrow keys in the real manager window with its controller, offscreen: a key
// whose switch waits behind the unsaved-changes prompt, or that batch mode ignores, leaves the list
// where it was and the keyboard focus on the row the user had focused; after 返回编辑 Space acts on
// that row.
#include "manager/manager_window.h"
#include "manager_test_support.h"
#include "support/offscreen_window.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace murvale::app {
namespace {

using testing::spin_until;

std::vector<Command> sample_library(int n) {
    std::vector<Command> out;
    for (int i = 0; i < n; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%05d", i);
        Command c = new_command(std::string("app") + number, std::string("示例应用 ") + number,
                                std::string("/usr/bin/app") + number);
        c.id = 1 + i;
        c.revision = 1;
        out.push_back(std::move(c));
    }
    return out;
}

class ManagerListKeysTest : public ::testing::Test {
protected:
    void open(int commands) {
        h_.emplace(sample_library(commands));
        h_->env->make_view = [this] { return new_manager_window(engine_); };
        ASSERT_TRUE(h_->open().ok());
        w_ = static_cast<ManagerWindow*>(h_->controller().window.get());
        q_ = w_->quick_window();
        q_->resize(1180, 760);
        q_->show();
        ASSERT_NO_FATAL_FAILURE(testing::activate_shown(q_));
        ASSERT_TRUE(spin_until([&] { return q_->contentItem()->size() == QSizeF(1180, 760); }));
        QTest::mouseMove(q_, QPoint(1, 1));
        settle();
    }
    void TearDown() override {
        h_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        (void)testing::wait_for_frame(q_, 5000);
        QCoreApplication::processEvents();
    }
    QQuickItem* find(const QString& name) const { return testing::find_visible_item(q_->contentItem(), name); }
    QQuickItem* list() const { return testing::find_named(q_->contentItem(), QStringLiteral("manager.list")); }
    double scroll() const { return list()->property("contentY").toDouble(); }
    void click(const QString& name) {
        QQuickItem* item = find(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        testing::click_item(q_, item);
        settle();
    }
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(q_, k, m);
        settle();
    }
    // The row index of the keyboard focus, -1 when it is in no row (in batch mode a row's check
    // box carries the row's id).
    int focused_row() const {
        for (QQuickItem* at = q_->activeFocusItem(); at; at = at->parentItem()) {
            const QString n = at->objectName();
            if (n.startsWith(QLatin1String("manager.row."))) return n.mid(12).toInt();
        }
        return -1;
    }
    // Tab from the search field into the list, on to row 0.
    bool tab_to_row_0() {
        click(QStringLiteral("manager.search"));
        for (int k = 0; k < 10 && focused_row() != 0; ++k) key(Qt::Key_Tab);
        return focused_row() == 0;
    }

    QQmlEngine engine_;  // outlives the window, which the harness drops
    std::optional<testing::ManagerHarness> h_;
    ManagerWindow* w_ = nullptr;
    QQuickWindow* q_ = nullptr;
};

// Row 4 edited, the focus Tabbed to row 0, Down: the prompt asks, the list stays put, and after
// 返回编辑 the focus is on row 0 again, and Space then opens row 0's command.
TEST_F(ManagerListKeysTest, DownBehindThePromptKeepsTheListAndTheFocusedRow) {
    for (int commands : {23, 5000}) {
        SCOPED_TRACE(commands);
        ASSERT_NO_FATAL_FAILURE(open(commands));
        ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("manager.row.4")));
        ASSERT_EQ(w_->current_row(), 4);
        ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("manager.edit.title")));
        QTest::keyClick(q_, Qt::Key_X);
        settle();
        ASSERT_TRUE(w_->dirty());
        ASSERT_TRUE(tab_to_row_0());
        const double before = scroll();

        key(Qt::Key_Down);
        EXPECT_TRUE(w_->confirm_visible());
        EXPECT_EQ(w_->current_row(), 4);
        EXPECT_EQ(scroll(), before);
        ASSERT_NE(find(QStringLiteral("manager.row.0")), nullptr) << "the list left its top";

        ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("manager.confirm.cancel")));
        ASSERT_FALSE(w_->confirm_visible());
        EXPECT_EQ(focused_row(), 0);
        EXPECT_EQ(scroll(), before);

        // Space selects the focused row: the prompt asks again, and 放弃 switches to row 0.
        key(Qt::Key_Space);
        ASSERT_TRUE(w_->confirm_visible());
        ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("manager.confirm.secondary")));
        EXPECT_EQ(w_->draft_title(), QStringLiteral("示例应用 00000"));
        EXPECT_EQ(focused_row(), 0);
        EXPECT_EQ(scroll(), before);
        h_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// In batch mode Up and Down do nothing: the focus stays on the row's check box it was on, the
// list does not move, nothing is ticked.
TEST_F(ManagerListKeysTest, TheArrowsDoNothingInBatchMode) {
    ASSERT_NO_FATAL_FAILURE(open(23));
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("manager.row.4")));
    ASSERT_EQ(w_->current_row(), 4);
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("manager.multi")));
    ASSERT_TRUE(w_->batch_mode());
    ASSERT_TRUE(tab_to_row_0());
    const double before = scroll();
    for (Qt::Key k : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Down}) {
        key(k);
        EXPECT_EQ(focused_row(), 0);
        EXPECT_EQ(scroll(), before);
        EXPECT_EQ(w_->selected_count(), 0);
    }
}

}  // namespace
}  // namespace murvale::app
