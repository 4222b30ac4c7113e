// The command list's arrow keys in the real manager window with its controller, offscreen: a key
// whose switch waits behind the unsaved-changes prompt, or that batch mode ignores, leaves the list
// where it was and the keyboard focus on the row the user had focused; after 返回编辑 Space acts on
// that row; after 保存并继续 the focus goes to the row switched to once the save has answered.
#include "real_manager_window.h"

namespace murvale::app {
namespace {

using testing::spin_until;

using ManagerListKeysTest = testing::RealManagerWindowTest;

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

// Row 4 edited, the focus Tabbed to row 0, Down, then 保存并继续: the switch to row 1 waits for the
// save's reply, and the keyboard focus goes along with it, so the next Down opens row 2.
TEST_F(ManagerListKeysTest, SaveAndContinueTakesTheFocusToTheRowSwitchedTo) {
    ASSERT_NO_FATAL_FAILURE(open(23, true));
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("manager.row.4")));
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("manager.edit.title")));
    QTest::keyClick(q_, Qt::Key_X);
    settle();
    ASSERT_TRUE(w_->dirty());
    ASSERT_TRUE(tab_to_row_0());

    key(Qt::Key_Down);
    ASSERT_TRUE(w_->confirm_visible());
    // The save waits until the prompt is gone, as a slow disk makes it.
    h_->gate->hold("save");
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("manager.confirm.ok")));
    ASSERT_TRUE(spin_until([&] { return h_->gate->is_holding(); }));
    settle();
    h_->gate->release();
    ASSERT_TRUE(spin_until([&] {
        settle();
        return !w_->busy() && w_->current_row() == 1;
    }));
    settle();
    EXPECT_EQ(w_->draft_title(), QStringLiteral("示例应用 00001"));
    EXPECT_EQ(focused_row(), 1);

    key(Qt::Key_Down);
    EXPECT_FALSE(w_->confirm_visible());
    EXPECT_EQ(w_->current_row(), 2);
    EXPECT_EQ(w_->draft_title(), QStringLiteral("示例应用 00002"));
    EXPECT_EQ(focused_row(), 2);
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
