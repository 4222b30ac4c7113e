// The import review window offscreen, through its adapter, with a stub session that records every
// callback and refuses everything: what the window reports, what it shows again after a refused
// wish, its own reactions (dialog keys, toast countdown, banner flash), its conditional places, the
// list model's in-place changes, and the close request.
#include "review_window_support.h"

#include <QQuickItem>
#include <QRegularExpression>
#include <QWindow>

#include <functional>
#include <set>

namespace murvale::app {
namespace {

using namespace review_testing;
using Log = std::vector<std::string>;

// Drives the window from both sides and compares what comes out. Writes through the view stand for
// the session and must leave the log empty, while clicks, keys and accessibility calls stand for
// the user and must add callback lines. The stub answers nothing, so a test that wants a wish
// granted writes the new value itself. take_log() empties the log, so each expectation covers what
// happened since the previous one. Items are found by position in the list, but callbacks carry
// row ids. Rows and conditional items need a settle() after the write that creates them.
class ReviewWindowTest : public ReviewWindowFixture {
protected:
    QObject* root() const { return quick(); }
    // Reads properties of the window's root object that the tests don't reach through the view,
    // such as focusedRowIndex. QObject answers an unknown name with an invalid QVariant, whose
    // toInt() is 0, so a misspelt name reads as 0 and not as an error.
    QVariant prop(const char* name) const { return root()->property(name); }

    // Three rows whose ids are not their positions: a ready row 3, a conflict row 7, a blocked 12.
    void three_rows() {
        QList<ReviewRowView> rows{make_row(3, QStringLiteral("记事本")), make_row(7, QStringLiteral("计算器"), 1),
                                  make_row(12, QStringLiteral("画图"), 2)};
        // The conflict row starts with choice 1, the index its box must still show after a refused
        // change to 2.
        rows[1].choice = 1;
        view->set_rows(rows);
    }
    // Selects the conflict row by its id. The alias and the choice of the detail pane are written
    // separately, as the session would do it. Callers settle() before they use the items.
    void select_detail() {
        view->set_selected_row(7);
        view->set_detail_alias(QStringLiteral("calc"));
        view->set_detail_choice(1);
    }
};

TEST_F(ReviewWindowTest, StartsWithTheDefaultsAndTheTitleAlwaysBeginsWithTheProductName) {
    // With no header title the window title is just the prefix, with its trailing space.
    EXPECT_EQ(quick()->title(), QStringLiteral("Murvale · "));
    EXPECT_EQ(quick()->minimumWidth(), 960);
    EXPECT_EQ(quick()->minimumHeight(), 600);
    EXPECT_EQ(quick()->width(), 1080);
    EXPECT_EQ(quick()->height(), 760);
    // The window is built hidden, so a test that clicks or types has to call show() first.
    EXPECT_FALSE(quick()->isVisible());
    EXPECT_EQ(view->cancel_text(), QStringLiteral("取消"));
    EXPECT_EQ(view->checked_text(), QStringLiteral("已选 0 条"));
    // Here -1 stands for no selected row, and below for no marked dialog button; 0 would already
    // be a valid value for both.
    EXPECT_EQ(view->selected_row(), -1);
    EXPECT_EQ(view->confirm_focus_index(), -1);
    EXPECT_EQ(view->toast_remaining_ms(), 0);
    EXPECT_TRUE(view->rows().isEmpty());
    view->set_header_title(QStringLiteral("导入命令"));
    EXPECT_EQ(quick()->title(), QStringLiteral("Murvale · 导入命令"));
    view->set_checked_count(3);
    EXPECT_EQ(view->checked_text(), QStringLiteral("已选 3 条"));
}

TEST_F(ReviewWindowTest, SettersNotifyOnlyOnARealChangeAndRaiseNoCallback) {
    struct Case {
        const char* signal;
        std::function<void()> write;
    };
    // Each value has to differ from the property's default, or the first write would not notify
    // and the count would be 0 instead of 1.
    const std::vector<Case> cases{
        {SIGNAL(headerTitleChanged()), [this] { view->set_header_title(QStringLiteral("导入命令")); }},
        {SIGNAL(searchTextChanged()), [this] { view->set_search_text(QStringLiteral("note")); }},
        {SIGNAL(importModeChanged()), [this] { view->set_import_mode(1); }},
        {SIGNAL(detailAliasChanged()), [this] { view->set_detail_alias(QStringLiteral("np")); }},
        {SIGNAL(busyChanged()), [this] { view->set_busy(true); }},
        {SIGNAL(bannerSerialChanged()), [this] { view->set_banner_serial(4); }},
        {SIGNAL(toastRemainingMsChanged()), [this] { view->set_toast_remaining_ms(900); }},
        {SIGNAL(repaintTickChanged()), [this] { view->set_redraw_counter(2); }},
    };
    for (const Case& c : cases) {
        QSignalSpy spy(root(), c.signal);
        c.write();
        // The second, equal write is the point of the test: a count of 1 means that the first
        // write notified and the repetition did not.
        c.write();
        EXPECT_EQ(spy.count(), 1) << c.signal;
    }
    EXPECT_EQ(view->redraw_counter(), 2);
    EXPECT_EQ(view->toast_remaining_ms(), 900);
    EXPECT_TRUE(log.empty());  // a property write is never a user action
}

TEST_F(ReviewWindowTest, TheSessionsSelectionTextReplacesTheCountedDefault) {
    view->set_checked_text(QStringLiteral("已选 2 条（共 9 条）"));
    // Without the text set above, this count would produce "已选 4 条", as the defaults test shows
    // for 3. A text given by the session wins, even when the count changes after it.
    view->set_checked_count(4);
    EXPECT_EQ(view->checked_text(), QStringLiteral("已选 2 条（共 9 条）"));
}

TEST_F(ReviewWindowTest, RowCallbacksCarryTheRowIdNotThePosition) {
    show();
    three_rows();
    settle();
    // Position 1 holds id 7 and position 0 holds id 3, so a callback that passed the position
    // would show up as 1 or 0. The box of row 7 starts checked, so clicking it asks for false. The
    // edit button reports through the same callback as a click on the row.
    click("review.row.1");
    click("review.row.1.check");
    click("review.row.0.edit");
    QQuickItem* choice = item("review.row.1.resolution");
    ASSERT_NE(choice, nullptr);
    // Raises the box's own signal with index 2, which tests the report without opening the popup.
    QMetaObject::invokeMethod(choice, "activated", Q_ARG(int, 2));
    EXPECT_EQ(take_log(), (Log{"row-selected 7", "row-checked 7 false", "row-selected 3", "row-choice-changed 7 2"}));
    // Only the conflict row has a choice box; only rows with a command have an edit button.
    EXPECT_FALSE(present("review.row.0.resolution"));
    EXPECT_FALSE(present("review.row.2.edit"));
    // The blocked row's box is disabled: clicking it reports nothing, clicking the row selects it.
    EXPECT_FALSE(item("review.row.2.check")->isEnabled());
    // One click leaves one line. The disabled box takes no mouse press, so the press reaches the
    // row beneath it and selects id 12.
    click("review.row.2.check");
    EXPECT_EQ(take_log(), (Log{"row-selected 12"}));
}

TEST_F(ReviewWindowTest, ControlsTheSessionOwnsShowItsValueAgainAfterReporting) {
    show();
    three_rows();
    select_detail();
    settle();

    QQuickItem* all = item("review.check-all");
    // The box starts unchecked, so the click asks for true, yet it still reads false because
    // nobody granted the wish. After the session writes true, the next click asks for false and
    // the box stays checked. The log shows both wishes in that order.
    click("review.check-all");
    EXPECT_FALSE(all->property("checked").toBool());
    view->set_all_checked(true);
    EXPECT_TRUE(all->property("checked").toBool());
    click("review.check-all");
    EXPECT_TRUE(all->property("checked").toBool());

    QQuickItem* box = item("review.detail.resolution");
    // The detail box reports with the id of the selected row, through the same callback as the box
    // in the list. That is why "row-choice-changed 7 2" appears twice in the log below: once from
    // here and once from the row.
    QMetaObject::invokeMethod(box, "activated", Q_ARG(int, 2));
    EXPECT_EQ(box->property("currentIndex").toInt(), 1);
    // The box must still follow the session after a refused choice, so it goes from 1 to 3 on this
    // write.
    view->set_detail_choice(3);
    EXPECT_EQ(box->property("currentIndex").toInt(), 3);

    QQuickItem* row_check = item("review.row.0.check");
    click("review.row.0.check");
    EXPECT_TRUE(row_check->property("checked").toBool());
    QQuickItem* row_choice = item("review.row.1.resolution");
    QMetaObject::invokeMethod(row_choice, "activated", Q_ARG(int, 2));
    EXPECT_EQ(row_choice->property("currentIndex").toInt(), 1);

    EXPECT_EQ(take_log(), (Log{"check-all-changed true", "check-all-changed false", "row-choice-changed 7 2",
                               "row-checked 3 false", "row-choice-changed 7 2"}));

    // Once the model carries the new state the controls show it.
    QList<ReviewRowView> rows = view->rows();
    rows[0].checked = false;
    rows[1].choice = 2;
    // The whole list is handed over again, with two fields changed. row_check was looked up before
    // this call and is read after it, which relies on the model updating rows in place instead of
    // rebuilding them.
    view->set_rows(rows);
    EXPECT_FALSE(row_check->property("checked").toBool());
    EXPECT_EQ(item("review.row.1.resolution")->property("currentIndex").toInt(), 2);
}

TEST_F(ReviewWindowTest, DetailEditedIsRaisedOncePerUserEditAndNeverForAPropertyWrite) {
    show();
    three_rows();
    select_detail();
    settle();
    // The session showing another row rewrites all four texts: no edit.
    view->set_detail_alias(QStringLiteral("  my tool "));
    view->set_detail_title(QStringLiteral("我的工具"));
    view->set_detail_target(QStringLiteral("C:\\t.exe"));
    view->set_detail_category(QStringLiteral("工具"));
    EXPECT_TRUE(log.empty());

    QQuickItem* alias = item("review.detail.alias");
    alias->forceActiveFocus();
    // The alias ends with a space. End puts the cursor behind it, so "xy" gives "  my tool xy",
    // with the leading spaces kept as well.
    QTest::keyClick(quick(), Qt::Key_End);
    type_text("xy");
    EXPECT_EQ(take_log(), (Log{"detail-edited", "detail-edited"}));
    // The view already returns the typed text although the session wrote nothing back. Detail
    // texts go straight from the field to the view, and the callback only says that something
    // changed.
    EXPECT_EQ(view->detail_alias(), QStringLiteral("  my tool xy"));

    // An accessibility client setting the value is an edit, once.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(item("review.detail.title"));
    ASSERT_NE(a, nullptr);
    // Replacing the whole value counts as one edit, however many characters it has.
    a->setText(QAccessible::Value, QStringLiteral("新名字"));
    EXPECT_EQ(take_log(), (Log{"detail-edited"}));
    EXPECT_EQ(view->detail_title(), QStringLiteral("新名字"));

    // After the edits the session's writes still reach the fields.
    view->set_detail_alias(QStringLiteral("my-tool"));
    view->set_detail_title(QStringLiteral("工具"));
    EXPECT_EQ(alias->property("text").toString(), QStringLiteral("my-tool"));
    EXPECT_EQ(item("review.detail.title")->property("text").toString(), QStringLiteral("工具"));
    EXPECT_TRUE(log.empty());
}

TEST_F(ReviewWindowTest, BusyDisablesTheActionControlsButNotSearchChipsOrCancel) {
    view->set_source_panel_visible(true);
    // Committing is allowed, so busy is what disables the commit button below. The source panel is
    // on because review.pick is part of it.
    view->set_can_commit(true);
    view->set_commit_text(QStringLiteral("导入 3 条命令"));
    show();
    three_rows();
    select_detail();
    view->set_busy(true);
    settle();

    for (const char* id : {"review.bulk.skip", "review.bulk.overwrite", "review.bulk.keep-both", "review.remove",
                           "review.detail.reset", "review.commit", "review.pick"}) {
        // The click comes before the enabled check, and its effect is judged further down, where
        // the log must still be empty after all seven buttons and the check-all box.
        click(id);
        EXPECT_FALSE(item(id)->isEnabled()) << id;
        // The dimming sits on the button's parent item, not on the button itself, so a change to
        // that nesting breaks this check.
        QQuickItem* layer = item(id)->parentItem();
        EXPECT_NEAR(layer->opacity(), 0.42, 1e-6) << id;
    }
    for (const char* id : {"review.check-all", "review.detail.alias", "review.detail.title", "review.detail.target",
                           "review.detail.category", "review.detail.resolution"})
        EXPECT_FALSE(item(id)->isEnabled()) << id;
    click("review.check-all");
    EXPECT_TRUE(log.empty());

    click("review.filter.conflict");
    item("review.search")->forceActiveFocus();
    type_text("n");
    click("review.cancel");
    EXPECT_EQ(take_log(), (Log{"filter-changed 2", "search-changed n", "cancel-clicked"}));

    // The same buttons work again without a settle() in between, as the enabled state follows busy
    // at once. Skip, overwrite and keep-both report 1, 2 and 3.
    view->set_busy(false);
    click("review.bulk.overwrite");
    click("review.remove");
    click("review.detail.reset");
    click("review.commit");
    click("review.pick");
    EXPECT_EQ(take_log(), (Log{"bulk-choice 2", "remove-checked", "reset-detail", "commit-clicked", "choose-file"}));
}

TEST_F(ReviewWindowTest, ButtonsAnswerSpaceAndReturnOnlyAfterTabAndRingOnlyThen) {
    show();
    click("review.bulk.skip");
    // A mouse click triggers the button but gives it no keyboard focus.
    EXPECT_FALSE(item("review.bulk.skip")->hasActiveFocus());
    EXPECT_EQ(take_log(), (Log{"bulk-choice 1"}));
    // The focus reason matters: the ring belongs to focus that arrives by Tab. The ring is looked
    // up by name after a frame.
    item("review.bulk.keep-both")->forceActiveFocus(Qt::TabFocusReason);
    settle();
    EXPECT_NE(find_in(item("review.bulk.keep-both"), QStringLiteral("focusRing")), nullptr);
    key(Qt::Key_Space);
    // Return works with Shift held down too, and A does nothing, so three keys leave two lines.
    key(Qt::Key_Return, Qt::ShiftModifier);
    key(Qt::Key_A);
    EXPECT_EQ(take_log(), (Log{"bulk-choice 3", "bulk-choice 3"}));
    key(Qt::Key_Tab);
    EXPECT_TRUE(item("review.remove")->hasActiveFocus());
    // The ring is removed from the button it leaves, not just hidden, so the lookup finds nothing.
    EXPECT_EQ(find_in(item("review.bulk.keep-both"), QStringLiteral("focusRing")), nullptr);
}

TEST_F(ReviewWindowTest, AtMostOneChipIsCheckedAndNoneForAFilterOutsideTheFour) {
    show();
    const char* chips[] = {"review.filter.all", "review.filter.ready", "review.filter.conflict", "review.filter.blocked"};
    // 0 to 3 match one chip each. 4 and -1 match no value of i, so all four chips must then be
    // unchecked.
    for (int filter : {0, 1, 2, 3, 4, -1}) {
        view->set_filter_index(filter);
        for (int i = 0; i < 4; ++i) {
            QAccessibleInterface* a = accessible(chips[i]);
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->state().checked, i == filter) << chips[i] << " at " << filter;
        }
    }
    // A click on the checked chip reports again; the chip never checks itself.
    view->set_filter_index(4);
    click("review.filter.ready");
    click("review.filter.ready");
    EXPECT_FALSE(accessible("review.filter.ready")->state().checked);
    EXPECT_EQ(take_log(), (Log{"filter-changed 1", "filter-changed 1"}));
    view->set_all_count(12345);
    // The count appears in the label without digit grouping.
    EXPECT_EQ(accessible("review.filter.all")->text(QAccessible::Name), QStringLiteral("全部 12345"));
}

TEST_F(ReviewWindowTest, DialogKeysCycleTheFocusIndexAndEscapeOnlyCloses) {
    show();
    view->set_confirm_title(QStringLiteral("确认导入"));
    view->set_confirm_ok_text(QStringLiteral("开始导入"));
    view->set_confirm_visible(true);
    settle();
    EXPECT_EQ(view->confirm_focus_index(), -1);
    std::vector<int> marks;
    for (int i = 0; i < 3; ++i) {
        key(Qt::Key_Tab);
        marks.push_back(view->confirm_focus_index());
    }
    // From -1, Tab goes to cancel (0), then to the confirming button (1), and then wraps round to
    // 0.
    EXPECT_EQ(marks, (std::vector<int>{0, 1, 0}));
    EXPECT_TRUE(item("review.confirm.cancel.focus")->hasActiveFocus());

    view->set_confirm_visible(false);
    // Opening the dialog again resets the index to -1. Going backwards from there lands on the
    // last button, 1.
    view->set_confirm_visible(true);
    EXPECT_EQ(view->confirm_focus_index(), -1);
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(view->confirm_focus_index(), 1);
    EXPECT_TRUE(item("review.confirm.ok.focus")->hasActiveFocus());
    // Escape closes the dialog within the window itself, and the session hears nothing about it.
    key(Qt::Key_Escape);
    EXPECT_FALSE(view->confirm_visible());
    EXPECT_TRUE(log.empty());

    // A click on the scrim outside the card changes nothing, also not below it.
    view->set_confirm_visible(true);
    settle();
    // The point lies over the window's own cancel button, which is under the scrim. An empty log
    // shows that the click did not get through to it.
    QTest::mouseClick(quick(), Qt::LeftButton, Qt::NoModifier, centre_of(item("review.cancel")));
    EXPECT_TRUE(view->confirm_visible());
    EXPECT_TRUE(log.empty());

    // The cancel button only closes; the confirming one closes and then commits.
    click("review.confirm.cancel");
    EXPECT_FALSE(view->confirm_visible());
    EXPECT_TRUE(log.empty());
    view->set_confirm_visible(true);
    // The dialog has just been opened again, so two Tabs lead from -1 over 0 to 1, the confirming
    // button.
    key(Qt::Key_Tab);
    key(Qt::Key_Tab);
    key(Qt::Key_Return);
    EXPECT_FALSE(view->confirm_visible());
    EXPECT_EQ(take_log(), (Log{"confirm-commit"}));
}

TEST_F(ReviewWindowTest, TheConfirmingButtonIsRedForAReplacement) {
    show();
    view->set_confirm_ok_text(QStringLiteral("替换全部命令"));
    view->set_confirm_visible(true);
    // The colour follows the import mode and not the caption: with the same caption the button is
    // red in mode 1 and blue in mode 0.
    view->set_import_mode(1);
    settle();
    QQuickItem* ok = item("review.confirm.ok");
    auto fill_is = [&](const char* hex) {  // the fill animates over 120 ms
        // The fill passes through colours in between, so the check polls until the exact final one
        // is reached.
        return spin_until([&] { return ok->property("color").value<QColor>() == QColor(QString::fromLatin1(hex)); });
    };
    EXPECT_TRUE(fill_is("#d93a28"));
    view->set_import_mode(0);
    EXPECT_TRUE(fill_is("#2f6bff"));
}

TEST_F(ReviewWindowTest, TheToastStays2600MsAndANewTextRestartsIt) {
    show();
    view->set_toast_text(QStringLiteral("已导入 3 条命令，备份已保存"));
    view->set_toast_visible(true);
    EXPECT_EQ(view->toast_remaining_ms(), 2600);
    // Waits until at least 300 ms have been counted off, so that the 2600 after the new text can
    // only come from a restart.
    ASSERT_TRUE(spin_until([&] { return view->toast_remaining_ms() <= 2300; }));
    view->set_toast_text(QStringLiteral("已添加 1 条命令"));
    EXPECT_EQ(view->toast_remaining_ms(), 2600);
    // The countdown ends by hiding the toast (shortened here; the steps are 100 ms).
    view->set_toast_remaining_ms(200);
    ASSERT_TRUE(spin_until([&] { return !view->toast_visible(); }));
    EXPECT_LE(view->toast_remaining_ms(), 0);
    // Hidden it keeps its last text as its label.
    EXPECT_EQ(accessible("review.toast")->text(QAccessible::Name), QStringLiteral("已添加 1 条命令"));
    // Shown again with the same text: a fresh 2600.
    view->set_toast_visible(true);
    EXPECT_EQ(view->toast_remaining_ms(), 2600);
    view->set_toast_visible(false);
    const qint64 left = view->toast_remaining_ms();
    // 250 ms would cover two steps of the countdown, so an unchanged value means that it no longer
    // runs.
    spin_for(250);
    EXPECT_EQ(view->toast_remaining_ms(), left);  // the timer stopped
}

TEST_F(ReviewWindowTest, TheBannerFlashesOncePer450MsAndNotWhenCreated) {
    show();
    // The serial is set while no banner exists; the title then creates one. Being created with
    // serial 5 must not look like a change of serial.
    view->set_banner_serial(5);
    view->set_banner_title(QStringLiteral("正在读取…"));
    settle();
    QQuickItem* banner = item("review.bannerPlace");
    // Asks the place for its current item on each call instead of keeping a pointer, because the
    // banner is replaced when its title goes away and comes back.
    auto flashing = [&] { return banner->property("item").value<QObject*>()->property("flashing").toBool(); };
    EXPECT_FALSE(flashing());
    QElapsedTimer clock;
    clock.start();
    // Raising the serial starts the flash within the write itself, so no frame has to pass before
    // the check.
    view->set_banner_serial(6);
    EXPECT_TRUE(flashing());
    spin_for(100);
    view->set_banner_serial(7);  // inside the running flash: not restarted
    ASSERT_TRUE(spin_until([&] { return !flashing(); }, 5000));
    // The clock started just before the flash, so at least the 450 ms should have passed; 440
    // leaves some room for timer rounding.
    EXPECT_GE(clock.elapsed(), 440);
    // The second change started no flash of its own.
    spin_for(600);
    EXPECT_FALSE(flashing());
    // A banner made again starts quiet.
    view->set_banner_title(QString());
    // The serial goes from 7 to 8 while there is no banner. The one created next must take 8 as
    // its starting value and stay quiet.
    view->set_banner_serial(8);
    view->set_banner_title(QStringLiteral("无法导入"));
    settle();
    EXPECT_FALSE(flashing());
}

TEST_F(ReviewWindowTest, ConditionalPlacesComeAndGoWithTheirConditions) {
    show();
    struct Case {
        const char* id;
        std::function<void(bool)> set;
    };
    const std::vector<Case> cases{
        {"review.source", [this](bool on) { view->set_source_panel_visible(on); }},
        {"review.info", [this](bool on) { view->set_banner_title(on ? QStringLiteral("已按最新的命令重新检查") : QString()); }},
        {"review.info.action", [this](bool on) { view->set_banner_action_text(on ? QStringLiteral("重新检查") : QString()); }},
        {"detailMessage", [this](bool on) { view->set_detail_message(on ? QStringLiteral("别名与现有命令重复") : QString()); }},
        {"review.detail.note", [this](bool on) { view->set_detail_note(on ? QStringLiteral("修改后这条已不属于「冲突」") : QString()); }},
        {"existing", [this](bool on) { view->set_detail_existing(on ? QStringLiteral("np · notepad.exe") : QString()); }},
        {"review.detail.error", [this](bool on) { view->set_detail_error(on ? QStringLiteral("最多 16 个附加别名") : QString()); }},
        {"review.commit-hint", [this](bool on) { view->set_can_commit(!on); }},
    };
    view->set_banner_title(QStringLiteral("提示"));  // the action needs its banner
    // Every case runs off, on, off, so an item that was there from the start or that stays behind
    // fails as well. The commit hint works the other way round: its "on" means that committing is
    // not allowed.
    for (const Case& c : cases) {
        c.set(false);
        settle();
        EXPECT_FALSE(present(c.id)) << c.id;
        c.set(true);
        settle();
        EXPECT_TRUE(present(c.id)) << c.id;
        c.set(false);
        settle();
        EXPECT_FALSE(present(c.id)) << c.id;
        // This case ends by emptying the banner title, which removes the banner. The action case
        // comes next and can't show its button without one, so the title is put back.
        if (std::string(c.id) == "review.info") view->set_banner_title(QStringLiteral("提示"));
    }
    // The comparison block goes with an empty existing text even with an incoming one.
    view->set_detail_incoming(QStringLiteral("np · C:\\np.exe"));
    settle();
    EXPECT_FALSE(present("incoming"));
    // Empty button captions remove the caption, never the button.
    view->set_commit_text(QString());
    view->set_cancel_text(QString());
    settle();
    EXPECT_EQ(find_in(item("review.commit"), QStringLiteral("caption")), nullptr);
    EXPECT_EQ(find_in(item("review.cancel"), QStringLiteral("caption")), nullptr);
    // Without a caption the button keeps a width of at least 64 and can still be clicked.
    EXPECT_GE(item("review.cancel")->width(), 64);
    click("review.cancel");
    EXPECT_EQ(take_log(), (Log{"cancel-clicked"}));
}

TEST_F(ReviewWindowTest, TheSourcePanelPicksAndItsModeSelectorFollowsTheMode) {
    view->set_source_panel_visible(true);
    show();
    EXPECT_EQ(find_in(item("review.pick"), QStringLiteral("caption"))->property("text").toString(), QStringLiteral("选择文件"));
    EXPECT_EQ(item("sourceTitle")->property("text").toString(), QStringLiteral("还没有选择文件"));
    view->set_source_file_name(QStringLiteral("D:\\备份\\murvale-export.json"));
    // The caption depends on whether a file name is set: empty offers to pick a file, anything
    // else to change it.
    EXPECT_EQ(find_in(item("review.pick"), QStringLiteral("caption"))->property("text").toString(), QStringLiteral("换一个文件"));
    view->set_import_mode(1);
    EXPECT_EQ(item("review.mode")->property("currentIndex").toInt(), 1);
    EXPECT_TRUE(log.empty());
    click("review.mode.0");
    // The stub reads the mode inside the callback and finds 0 already. The selector writes the
    // mode before it reports, unlike the filter chips, which wait for the session.
    EXPECT_EQ(take_log(), (Log{"mode-changed 0 mode=0"}));
    // After a click by the user, the selector must still follow a mode written by the session.
    view->set_import_mode(1);
    EXPECT_EQ(item("review.mode")->property("currentIndex").toInt(), 1);
    // A new panel shows the current mode.
    view->set_source_panel_visible(false);
    // The frame in between lets the old panel go, so the next one is newly made and has to start
    // from the current mode, 1.
    settle();
    view->set_source_panel_visible(true);
    settle();
    EXPECT_EQ(item("review.mode")->property("currentIndex").toInt(), 1);
    item("review.pick")->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    EXPECT_EQ(take_log(), (Log{"choose-file"}));
}

TEST_F(ReviewWindowTest, UpAndDownMoveClampedWithAFreshFocusRequestAndNothingWhileBusy) {
    show();
    three_rows();
    settle();
    item("review.row.0.focus")->forceActiveFocus(Qt::TabFocusReason);
    // Up on the first row stays at 0 but still selects it again, which gives the first
    // "row-selected 3" in the log. The serial is read after this key, as the starting point for
    // the counts below.
    key(Qt::Key_Up);
    const int serial = prop("rowFocusSerial").toInt();
    EXPECT_EQ(prop("focusedRowIndex").toInt(), 0);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(prop("focusedRowIndex").toInt(), 2);
    // The index goes 0, 1, 2, 2. The third Down is clamped but still counts, so the serial rises
    // by 3 and row 12 is reported twice. The raised serial is what asks for the focus again when
    // the index does not change.
    EXPECT_EQ(prop("rowFocusSerial").toInt(), serial + 3);
    EXPECT_TRUE(item("review.row.2.focus")->hasActiveFocus());
    EXPECT_EQ(take_log(), (Log{"row-selected 3", "row-selected 7", "row-selected 12", "row-selected 12"}));
    view->set_busy(true);
    key(Qt::Key_Up);
    EXPECT_EQ(prop("rowFocusSerial").toInt(), serial + 3);
    key(Qt::Key_Return);
    key(Qt::Key_Left);
    // While busy, the three keys leave a single line, for the focused row's own id 12. The
    // unchanged serial shows that Up did not move the focus.
    EXPECT_EQ(take_log(), (Log{"row-selected 12"}));
}

TEST_F(ReviewWindowTest, TheListModelChangesInPlace) {
    show(1080, 760);
    QList<ReviewRowView> rows;
    // Ids equal positions here, until rows are removed further down. Row 205 has the remainder 1
    // and is a conflict row.
    for (int i = 0; i < 400; ++i) rows << make_row(i, QStringLiteral("命令 %1").arg(i), i % 4 == 1 ? 1 : 0);
    view->set_rows(rows);
    settle();
    const ReviewRowsModel& model = window->rows_model();
    auto* list = qobject_cast<QQuickItem*>(item("review.list"));
    // Rows are 60 apart, so row 200 is at the top of the list and row 205 begins 300 below it,
    // which keeps it on screen.
    list->setProperty("contentY", 60 * 200);
    view->set_selected_row(205);
    settle();
    // The count is taken after the first fill and the selection, so that it covers just what the
    // following calls add.
    const int reports = model.change_reports();
    QQuickItem* before = item("review.row.205");
    ASSERT_NE(before, nullptr);

    // The same list again wakes nothing.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    view->set_rows(rows);
    EXPECT_EQ(model.change_reports(), reports);

    // A tick rewrites one row, in place.
    rows[205].checked = false;
    view->set_rows(rows);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_FALSE(item("review.row.205.check")->property("checked").toBool());
    // Comparing pointers shows that the same item was updated and not made anew; a rebuilt row
    // would also pass the lookup by name. The scroll position must not move either.
    EXPECT_EQ(item("review.row.205"), before);
    EXPECT_EQ(list->property("contentY").toReal(), 60 * 200);

    // Removing rows above keeps the rest where they were, and the selection.
    QList<ReviewRowView> fewer = rows;
    // Drops the five rows at positions 10 to 14. The row with id 205 moves up to position 200, and
    // the selection is unaffected because it holds the id.
    fewer.remove(10, 5);
    view->set_rows(fewer);
    settle();
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(view->selected_row(), 205);
    EXPECT_EQ(model.indexOfRow(205), 200);

    // One row through update_row; an unknown id is refused.
    ReviewRowView one = fewer[200];
    one.edited = true;
    EXPECT_TRUE(view->update_row(one));
    EXPECT_FALSE(view->update_row(make_row(9999, QStringLiteral("x"))));
    settle();
    EXPECT_TRUE(present("review.row.200"));
}

TEST_F(ReviewWindowTest, FiftyThousandRowsCreateOnlyTheRowsOnScreen) {
    show();
    QList<ReviewRowView> rows;
    rows.reserve(50000);
    for (int i = 0; i < 50000; ++i) rows << make_row(i, QStringLiteral("命令 %1").arg(i), i % 7 == 3 ? 1 : 0);
    QElapsedTimer clock;
    clock.start();
    view->set_rows(rows);
    settle();
    // The limit covers the fill and the first frame together.
    EXPECT_LT(clock.elapsed(), 5000);
    // Matches the row itself and not the parts inside it, such as review.row.5.check, so each row
    // counts once.
    const QRegularExpression row_id(QStringLiteral("^review\\.row\\.\\d+$"));
    int made = 0;
    std::function<void(QQuickItem*)> count = [&](QQuickItem* i) {
        if (row_id.match(i->objectName()).hasMatch()) ++made;
        for (QQuickItem* c : i->childItems()) count(c);
    };
    count(item("review.list"));
    // At 60 per row, a window 760 high shows about 13 rows. The upper limit leaves room for rows
    // kept just outside the view, but is far below the number of entries.
    EXPECT_GT(made, 3);
    EXPECT_LT(made, 60);
}

// The ids of the review rows' elements in the accessibility tree, as a screen reader walks it
// (a hidden element and what lies under it are no part of it), each as often as it is listed.
std::multiset<std::string> review_row_ids_in_tree(QQuickWindow* w) {
    // Matches the row and its named parts, for example review.row.7 and review.row.7.check.
    static const QRegularExpression id(QStringLiteral("^review\\.row\\.\\d+(\\.[a-z-]+)?$"));
    std::multiset<std::string> out;
    const std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* a, int depth) {
        // An invisible element ends the walk for everything beneath it. The depth limit keeps the
        // recursion finite even if the tree were to loop.
        if (!a || depth > 60 || a->state().invisible) return;
        if (auto* item = qobject_cast<QQuickItem*>(a->object()); item && id.match(item->objectName()).hasMatch())
            out.insert(item->objectName().toStdString());
        for (int k = 0; k < a->childCount(); ++k) walk(a->child(k), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(w), 0);
    return out;
}

// 50,000 rows scrolled down, to the middle and to the end: the tree lists each element of a row on
// screen once, under the id of the entry the row shows, and no row of the pool or below the list;
// Down reaches the last row and Up the first, each in the tree with the focus.
TEST_F(ReviewWindowTest, FiftyThousandRowsListOnlyTheRowsOnScreenOnceAndTheArrowsReachBothEnds) {
    show();
    constexpr int kRows = 50000;
    QList<ReviewRowView> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) rows << make_row(i, QStringLiteral("命令 %1").arg(i), i % 7 == 3 ? 1 : 0);
    view->set_rows(rows);
    settle();
    QQuickItem* list = item("review.list");
    ASSERT_NE(list, nullptr);
    const auto rows_on_screen = [&] {
        // A ListView may shift the origin of its content while it estimates sizes, so the position
        // is taken relative to originY.
        const double top = list->property("contentY").toDouble() - list->property("originY").toDouble();
        std::set<int> out;
        // Starts one row early and keeps the rows whose slot of 60 overlaps the view. At a top of
        // 2425 it starts with 39, drops it because its slot ends at 2400, and keeps 40, whose slot
        // ends at 2460.
        for (int i = std::max(0, static_cast<int>(top / 60) - 1); i < kRows && i * 60 < top + list->height(); ++i)
            if ((i + 1) * 60 > top) out.insert(i);
        return out;
    };
    const auto check_tree = [&](const char* where) {
        SCOPED_TRACE(where);
        const std::multiset<std::string> ids = review_row_ids_in_tree(quick());
        std::set<int> listed;
        for (const std::string& id : ids) {
            EXPECT_EQ(ids.count(id), 1u) << id << " is listed " << ids.count(id) << " times";
            // stoi stops at the first character that is no digit, so "40.check" gives 40 and all
            // parts of a row fall together into one number.
            listed.insert(std::stoi(id.substr(std::string("review.row.").size())));
        }
        const std::set<int> expected = rows_on_screen();
        // Equal sets rule out both errors: a row on screen that is missing, and one off screen
        // that is still listed.
        EXPECT_EQ(listed, expected);
        for (int i : expected) {
            const std::string card = "review.row." + std::to_string(i);
            EXPECT_EQ(ids.count(card), 1u) << card;
            EXPECT_EQ(ids.count(card + ".check"), 1u) << card;
            QAccessibleInterface* a = accessible(card.c_str());
            ASSERT_NE(a, nullptr) << card;
            // Row items are reused while scrolling. The label is therefore compared with the
            // entry's own title and status, which catches an item that has the new id but still
            // the old text.
            EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("命令 %1 %2").arg(i).arg(i % 7 == 3 ? QStringLiteral("别名重名") : QStringLiteral("可导入")))
                << card;
        }
    };
    check_tree("top");
    const double bottom = list->property("originY").toDouble() + list->property("contentHeight").toDouble() - list->height();
    // The first two positions cut through a row at the top. The third is less than three rows
    // after the second, a short move, whereas the others are long jumps.
    for (double y : {60.0 * 40 + 25, 60.0 * 25000 + 10, 60.0 * 25003, bottom}) {
        list->setProperty("contentY", y);
        settle();
        settle();
        check_tree(y == bottom ? "bottom" : "scrolled");
    }

    // Down from the first row on screen to the last row of all, and one more.
    const int first = *rows_on_screen().begin();
    item(("review.row." + std::to_string(first) + ".focus").c_str())->forceActiveFocus(Qt::TabFocusReason);
    // The loop ends at the last row. The limit of 40 is well above the number of rows on screen
    // and stops the test from hanging if the focus does not move.
    for (int k = 0; k < 40 && prop("focusedRowIndex").toInt() != kRows - 1; ++k) {
        key(Qt::Key_Down);
        settle();
    }
    // One more Down at the end must leave both the index and the focus on the last row.
    key(Qt::Key_Down);
    settle();
    EXPECT_EQ(prop("focusedRowIndex").toInt(), kRows - 1);
    QQuickItem* last = item(("review.row." + std::to_string(kRows - 1) + ".focus").c_str());
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(last->hasActiveFocus());
    check_tree("at the last row");

    // Near the top again, Up to the first row of all.
    list->setProperty("contentY", list->property("originY").toDouble() + 60.0 * 6 + 20);
    settle();
    settle();
    check_tree("near the top");
    // Takes the last row but one on screen, as the last may be cut off by the lower edge. From
    // there row 0 is fewer than 40 steps away.
    const int top_row = *rows_on_screen().rbegin() - 1;
    item(("review.row." + std::to_string(top_row) + ".focus").c_str())->forceActiveFocus(Qt::TabFocusReason);
    for (int k = 0; k < 40 && prop("focusedRowIndex").toInt() != 0; ++k) {
        key(Qt::Key_Up);
        settle();
    }
    key(Qt::Key_Up);
    settle();
    EXPECT_EQ(prop("focusedRowIndex").toInt(), 0);
    QQuickItem* zero = item("review.row.0.focus");
    ASSERT_NE(zero, nullptr);
    EXPECT_TRUE(zero->hasActiveFocus());
    check_tree("at the first row");
}

TEST_F(ReviewWindowTest, TheFrameCloseKeepsTheWindowAndHandsOverOnTheNextTurn) {
    show();
    QCloseEvent close;
    // The event is delivered directly, so the handler has finished when the next line runs. The
    // window must still be visible then, and the callback must not have been called yet.
    QCoreApplication::sendEvent(quick(), &close);
    EXPECT_TRUE(quick()->isVisible());
    EXPECT_TRUE(log.empty());  // not inside the close request
    ASSERT_TRUE(spin_until([&] { return !log.empty(); }));
    EXPECT_EQ(take_log(), (Log{"close-requested"}));
    EXPECT_TRUE(quick()->isVisible());
    // Closing only asks; the window disappears when the session hides it, and it can be shown
    // again afterwards.
    ASSERT_TRUE(view->hide_window().ok());
    EXPECT_FALSE(quick()->isVisible());
    ASSERT_TRUE(view->show_window().ok());
    EXPECT_TRUE(quick()->isVisible());
}

TEST_F(ReviewWindowTest, AThemeSwitchRecoloursAtOnceAndRepaints) {
    show();
    view->set_theme_dark(false);
    const int tick = view->redraw_counter();
    EXPECT_EQ(quick()->color(), QColor(QStringLiteral("#f6f7f9")));
    EXPECT_EQ(item("review.title")->property("color").value<QColor>(), QColor(QStringLiteral("#151a22")));
    view->set_theme_dark(true);
    // The colours are read with no frame in between, so the switch has to reach the window and its
    // items within the write.
    EXPECT_EQ(quick()->color(), QColor(QStringLiteral("#15171c")));
    EXPECT_EQ(item("review.title")->property("color").value<QColor>(), QColor(QStringLiteral("#eef1f6")));
    EXPECT_EQ(item("review.subtitle")->property("color").value<QColor>(), QColor(QStringLiteral("#8a93a3")));
    EXPECT_GT(view->redraw_counter(), tick);
    view->set_theme_dark(false);
}

TEST(ReviewWindowFactory, BuildsWhileItsEngineLivesAndSaysSoAfterwards) {
    auto engine = std::make_unique<QQmlEngine>();
    const ReviewViewFactory factory = review_window_factory(*engine);
    {
        // The inner scope destroys the window before the engine it was built with is reset below.
        auto made = factory();
        ASSERT_TRUE(made.ok()) << made.message();
        std::unique_ptr<ReviewView> view = std::move(*made);
        EXPECT_NE(view->toolkit_window(), nullptr);
    }
    engine.reset();
    // The factory outlives the engine it was given by reference. It has to notice that the engine
    // is gone and return an error with a readable message instead of a window.
    auto gone = factory();
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.message(), "无法创建导入检查窗口：界面引擎已关闭");
}

}  // namespace
}  // namespace murvale::app
