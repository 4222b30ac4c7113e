// The import review window's accessibility contract in the idle, busy and confirm-open states, read
// through QAccessible as a screen reader would, and its layout at the smallest and the preferred
// size.
#include "review_window_support.h"

namespace murvale::app {
namespace {

using namespace review_testing;

// Compares the window's accessible elements and item geometry with fixed expectations. fill()
// writes one consistent session state, and both tests start from it. The first puts the window
// through three states, picks the matching flag column of the table for each, and then presses
// default actions and reads the callback log. The second measures items in scene coordinates at
// two window sizes. Property writes that create or move items need a settle() before anything is
// read, because layouts place their items when the window polishes.
struct Expected {
    const char* id;
    QAccessible::Role role;
    const char* name;
    // Enabled in the idle, busy and confirm-open states.
    bool idle, busy, confirm;
};

class ReviewWindowLayoutTest : public ReviewWindowFixture {
protected:
    // The values agree with each other: three rows, one of each status, and counts of 3, 1, 1 and
    // 1. The source panel has to be on for review.pick and the mode selector to exist, and
    // can_commit has to be true for the commit button to count as enabled when idle.
    void fill() {
        view->set_header_title(QStringLiteral("导入命令"));
        view->set_header_subtitle(QStringLiteral("从备份或其他启动器带入命令。导入前会自动备份当前命令库，随时可以还原。"));
        view->set_source_panel_visible(true);
        view->set_summary_text(QStringLiteral("共 3 条：可导入 1，冲突 1，已阻止 1"));
        view->set_commit_text(QStringLiteral("导入 2 条命令"));
        view->set_can_commit(true);
        view->set_all_count(3);
        view->set_ready_count(1);
        view->set_conflict_count(1);
        view->set_blocked_count(1);
        view->set_rows({make_row(3, QStringLiteral("记事本")), make_row(7, QStringLiteral("计算器"), 1),
                        make_row(12, QStringLiteral("画图"), 2)});
        // Selection goes by row id, so 7 is the conflict row at position 1, whose elements are
        // named review.row.1.
        view->set_selected_row(7);
        view->set_detail_status(QStringLiteral("别名重名"));
        view->set_detail_status_tone(3);
        view->set_confirm_title(QStringLiteral("确认导入"));
        view->set_confirm_ok_text(QStringLiteral("开始导入"));
    }
    // Qt 6.4's accessibility layer for Quick items reports no disabled state of its own, so the
    // enabled answer is read from the element the interface stands for.
    QString enabled_text(const char* id) const {
        // There are three answers: "true", "false" and "absent". An element without an interface,
        // or whose object is no Quick item, yields "absent", so it can't pass for a disabled one.
        QAccessibleInterface* a = accessible(id);
        auto* target = a ? qobject_cast<QQuickItem*>(a->object()) : nullptr;
        return target ? QString::fromLatin1(flag(!a->state().disabled && target->isEnabled())) : QStringLiteral("absent");
    }
    QRectF rect_of(const char* id) const {
        QQuickItem* i = item(id);
        // The top-left corner is mapped to the scene, so items nested at different depths can be
        // compared with the window's size. A missing item gives an empty rectangle at 0,0, which
        // fails the position and size checks instead of crashing.
        return i ? QRectF(i->mapToScene(QPointF(0, 0)), QSizeF(i->width(), i->height())) : QRectF();
    }
};

TEST_F(ReviewWindowLayoutTest, AccessibilityInIdleBusyAndConfirmOpenStates) {
    fill();
    show();
    // Numbers in the row ids are positions, so review.row.1 is the row with id 7. The busy column
    // is false for the bulk, detail, pick and commit controls, but true for the filters, the
    // search, cancel and the controls inside the rows.
    const std::vector<Expected> table{
        {"review.filter.all", QAccessible::Button, "全部 3", true, true, true},
        {"review.filter.ready", QAccessible::Button, "可导入 1", true, true, true},
        {"review.filter.conflict", QAccessible::Button, "冲突 1", true, true, true},
        {"review.filter.blocked", QAccessible::Button, "已阻止 1", true, true, true},
        {"review.search", QAccessible::EditableText, "在结果中搜索", true, true, true},
        {"review.check-all", QAccessible::CheckBox, "全选当前列表", true, false, true},
        {"review.bulk.skip", QAccessible::Button, "跳过", true, false, true},
        {"review.bulk.overwrite", QAccessible::Button, "覆盖现有", true, false, true},
        {"review.bulk.keep-both", QAccessible::Button, "保留两者", true, false, true},
        {"review.remove", QAccessible::Button, "从列表移除", true, false, true},
        {"review.list", QAccessible::List, "", true, true, true},
        {"review.detail.alias", QAccessible::EditableText, "别名", true, false, true},
        {"review.detail.title", QAccessible::EditableText, "名称", true, false, true},
        {"review.detail.target", QAccessible::EditableText, "目标", true, false, true},
        {"review.detail.category", QAccessible::EditableText, "分类", true, false, true},
        {"review.detail.resolution", QAccessible::ComboBox, "处理方式", true, false, true},
        {"review.detail.reset", QAccessible::Button, "恢复原值", true, false, true},
        {"review.summary", QAccessible::StaticText, "共 3 条：可导入 1，冲突 1，已阻止 1", true, true, true},
        {"review.cancel", QAccessible::Button, "取消", true, true, true},
        {"review.commit", QAccessible::Button, "导入 2 条命令", true, false, true},
        {"review.pick", QAccessible::Button, "选择文件", true, false, true},
        {"review.mode", QAccessible::PageTabList, "", true, true, true},
        {"review.row.0", QAccessible::ListItem, "记事本 可导入", true, true, true},
        {"review.row.1.check", QAccessible::CheckBox, "选择 计算器", true, true, true},
        {"review.row.1.resolution", QAccessible::ComboBox, "冲突处理 计算器", true, true, true},
        {"review.row.0.edit", QAccessible::Button, "编辑", true, true, true},
        {"review.toast", QAccessible::StaticText, "", true, true, true},
    };
    for (int state = 0; state < 3; ++state) {
        // Both properties are written on each pass, so the states don't overlap: state 1 is busy
        // without the dialog, and state 2 clears busy before the dialog opens.
        view->set_busy(state == 1);
        view->set_confirm_visible(state == 2);
        settle();
        for (const Expected& e : table) {
            QAccessibleInterface* a = accessible(e.id);
            // This has to stop the test, since the next lines dereference the interface.
            ASSERT_NE(a, nullptr) << e.id;
            EXPECT_EQ(a->role(), e.role) << e.id;
            EXPECT_EQ(a->text(QAccessible::Name), QString::fromUtf8(e.name)) << e.id;
            const bool want = state == 0 ? e.idle : state == 1 ? e.busy : e.confirm;
            EXPECT_EQ(enabled_text(e.id), QString::fromLatin1(flag(want))) << e.id << " in state " << state;
        }
        EXPECT_EQ(QString::fromLatin1(flag(accessible("review.check-all")->state().checkable)), QStringLiteral("true"));
        // fill() sets no filter, so the first chip is the checked one by default.
        EXPECT_EQ(QString::fromLatin1(flag(accessible("review.filter.all")->state().checked)), QStringLiteral("true"));
        EXPECT_EQ(QString::fromLatin1(flag(accessible("review.filter.ready")->state().checked)), QStringLiteral("false"));
        QAccessibleInterface* dialog = accessible("review.confirm");
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->role(), QAccessible::Grouping);
        EXPECT_EQ(dialog->text(QAccessible::Name), QStringLiteral("确认导入"));
        // The dialog has an interface while it is closed too and is then marked invisible. Its
        // buttons are looked up in state 2 alone.
        EXPECT_EQ(QString::fromLatin1(flag(!dialog->state().invisible)), QString::fromLatin1(flag(state == 2)));
        if (state == 2) {
            EXPECT_EQ(accessible("review.confirm.cancel")->text(QAccessible::Name), QStringLiteral("取消"));
            EXPECT_EQ(accessible("review.confirm.ok")->text(QAccessible::Name), QStringLiteral("开始导入"));
            EXPECT_EQ(accessible("review.confirm.ok")->role(), QAccessible::Button);
        }
    }
    // Default actions do what a click does, busy included.
    view->set_confirm_visible(false);
    view->set_busy(true);
    // While busy, just cancel gets through. Of these three presses the log keeps one line,
    // "cancel-clicked".
    for (const char* id : {"review.bulk.skip", "review.commit", "review.cancel"})
        accessible(id)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    view->set_busy(false);
    // These five presses add five lines. The last one presses the row at position 2 and reports
    // its id, 12.
    for (const char* id : {"review.bulk.keep-both", "review.remove", "review.detail.reset", "review.commit", "review.row.2"})
        accessible(id)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(take_log(), (std::vector<std::string>{"cancel-clicked", "bulk-choice 3", "remove-checked", "reset-detail",
                                                    "commit-clicked", "row-selected 12"}));
    // The banner's label joins title and message with a full-width colon.
    view->set_banner_title(QStringLiteral("无法导入"));
    view->set_banner_action_text(QStringLiteral("重新检查"));
    settle();
    // No banner message was set, so the label ends with the colon that joins the two parts.
    EXPECT_EQ(accessible("review.info")->text(QAccessible::Name), QStringLiteral("无法导入："));
    EXPECT_EQ(accessible("review.info")->role(), QAccessible::Grouping);
    EXPECT_EQ(accessible("review.info.action")->text(QAccessible::Name), QStringLiteral("重新检查"));
}

TEST_F(ReviewWindowLayoutTest, RegionsAtTheSmallestAndThePreferredSize) {
    fill();
    for (const QSize size : {QSize(960, 600), QSize(1080, 760)}) {
        show(size.width(), size.height());
        // The expected numbers below are worked out from the requested size, so the test stops if
        // the window did not take it.
        ASSERT_EQ(quick()->width(), size.width());
        const qreal w = size.width(), h = size.height();
        for (const char* region : {"review.header", "review.sourcePlace", "review.filters", "review.body", "review.footer"}) {
            const QRectF r = rect_of(region);
            // The regions keep a margin of 20 on both sides: 920 wide in a window of 960, 1040 in
            // one of 1080.
            EXPECT_EQ(r.x(), 20) << region;
            EXPECT_EQ(r.width(), w - 40) << region;
        }
        EXPECT_EQ(rect_of("review.detail").width(), 340);
        // The list takes what the detail pane and a gap of 12 leave over: 568 at the smaller size,
        // 688 at the larger.
        EXPECT_EQ(rect_of("review.list").width(), w - 40 - 12 - 340);
        EXPECT_EQ(rect_of("review.search").width(), 220);
        EXPECT_GE(rect_of("review.sourcePlace").height(), 70);
        EXPECT_GE(rect_of("review.footer").height(), 72);
        // Without source panel and banner the filter row follows the header 12 below.
        view->set_source_panel_visible(false);
        settle();
        EXPECT_EQ(rect_of("review.filters").y(), rect_of("review.header").bottom() + 12);
        // The panel has to come back for the next size, whose loop expects review.sourcePlace to
        // be at least 70 high.
        view->set_source_panel_visible(true);
        // Rows are 60 apart from the top of the list.
        EXPECT_EQ(rect_of("review.row.2").y() - rect_of("review.row.0").y(), 120);
        // A row is 56 high in a step of 60, which leaves 4 between neighbours.
        EXPECT_EQ(rect_of("review.row.0").height(), 56);
        // The toast's corner and the confirm card, 20 above the centre.
        const QRectF toast = rect_of("review.toast");
        // The toast is 360 by 40 and sits 20 from the right and bottom edges; at 960 by 600 its
        // corner is at 580, 540.
        EXPECT_EQ(toast, QRectF(w - 380, h - 60, 360, 40));
        view->set_confirm_message(QStringLiteral("将新增 1 条命令、覆盖 1 条现有命令。导入前会自动备份当前命令库。"));
        view->set_confirm_visible(true);
        settle();
        const QRectF card = rect_of("review.confirm.card");
        // Both sizes give 440, because w - 48 is 912 and 1032. The other branch would matter in
        // windows narrower than 488.
        EXPECT_EQ(card.width(), std::min(w - 48, 440.0));
        EXPECT_EQ(card.x(), (w - card.width()) / 2);
        // The centre is expected at 280 for height 600 and at 360 for height 760. The tolerance
        // admits a half-pixel offset, as an odd card height gives.
        EXPECT_NEAR(card.center().y(), h / 2 - 20, 0.51);
        view->set_confirm_visible(false);
        settle();
    }
}

}  // namespace
}  // namespace murvale::app
