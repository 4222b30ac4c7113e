// The account window's shell offscreen, through its adapter: which children exist for each page
// and the title; the page rebuilt on every switch; the column's geometry; the message area's
// heights, icons and close button; the confirmation overlay's keys and buttons; the toast's
// countdown; the header's back and sign-out buttons while busy and idle; the item tree dump.
#include "account_window_support.h"

#include <QJsonDocument>
#include <QPointer>
#include <QQmlComponent>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>

namespace murvale::app {
namespace {

using account_testing::AccountWindowFixture;
using account_testing::Calls;
using testing::spin_until;

class AccountShellTest : public AccountWindowFixture {
protected:
    // As #rrggbb (QColor's own comparison also compares an unused field).
    QString face_color(const char* id) const { return item_property(id, "color").value<QColor>().name(); }
    // The tone and texts are written before the overlay is shown, so it opens with them already in
    // place. It does not hide an overlay that is still open; a test that needs a fresh opening
    // hides it first.
    void open_confirm(int tone = 3) {
        window->set_confirm_tone(tone);
        window->set_confirm_title(QStringLiteral("关闭这台电脑的同步？"));
        window->set_confirm_body(QStringLiteral("本机命令会保留。"));
        window->set_confirm_button_text(QStringLiteral("关闭同步"));
        window->set_confirm_shown(true);
        turn();
    }
};

TEST_F(AccountShellTest, EachPageHasItsChildrenAndTitle) {
    // One row of the page table: the first two fields are the state to set, the others what the
    // header and column must then contain. signed_in covers both the address and the sign-out
    // button, which come and go together.
    struct Case {
        int page;
        bool regenerating;
        const char* title;
        bool back;
        bool signed_in;
        bool filler;
    };
    // Regenerating matters only on page 1, where it changes the title and removes the signed-in
    // bar; the paired rows of pages 2, 3 and 7 are the same in both modes. Values outside 0 to 7
    // still get the title "安全" and the filler, but 9 has a back button and -1 has none.
    const Case cases[] = {
        {0, false, "登录", false, false, true},
        {1, false, "开通加密同步", false, true, true},
        {1, true, "重新生成恢复密钥", false, false, true},
        {2, false, "解锁云端数据", false, true, true},
        {2, true, "解锁云端数据", false, true, true},
        {3, false, "账户与同步", false, false, true},
        {3, true, "账户与同步", false, false, true},
        {4, false, "从云端恢复", true, false, false},
        {5, false, "设备", true, false, false},
        {6, false, "历史版本", true, false, false},
        {7, false, "安全", true, false, false},
        {7, true, "安全", true, false, false},
        {9, false, "安全", true, false, true},
        {-1, false, "安全", false, false, true},
    };
    show();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "page " << c.page << (c.regenerating ? " regenerating" : ""));
        window->set_regenerating_key(c.regenerating);
        window->set_page(c.page);
        turn();
        EXPECT_EQ(window->page_title(), QString::fromUtf8(c.title));
        EXPECT_EQ(text("account.title"), QString::fromUtf8(c.title));
        EXPECT_EQ(accessible_name("account.title"), QString::fromUtf8(c.title));
        // These items are created only when needed, so the test is whether they exist at all and
        // not whether they are visible.
        EXPECT_EQ(find("account.back") != nullptr, c.back);
        EXPECT_EQ(find("account.signed-in") != nullptr, c.signed_in);
        EXPECT_EQ(find("account.logout") != nullptr, c.signed_in);
        EXPECT_EQ(find("account.filler") != nullptr, c.filler);
        EXPECT_EQ(find("account.busy"), nullptr);
        // Exactly one page: the overview's items only on page 3.
        EXPECT_EQ(find("account.overview.sync-now") != nullptr, c.page == 3);
        if (c.page < 0 || c.page > 7) {
            // An unknown page number leaves the page slot empty, while the header above it still
            // works.
            EXPECT_EQ(page(), nullptr);
        }
        if (c.page == 3) {
            ASSERT_NE(page(), nullptr);
        }
    }
    // Busy shows on every page, beside the title.
    window->set_busy(true);
    // The picks cover different headers: 0 has neither back nor sign-out button, 3 is the
    // overview, 5 has the back button, and 9 has no page item at all.
    for (int p : {0, 3, 5, 9}) {
        window->set_page(p);
        turn();
        ASSERT_TRUE(is_shown("account.busy")) << p;
        EXPECT_EQ(text("account.busy"), QStringLiteral("正在处理…"));
        // The pixel taken off allows for rounding where the title's right edge meets the
        // indicator.
        EXPECT_GT(scene_rect("account.busy").left(), scene_rect("account.title").right() - 1) << p;
    }
}

TEST_F(AccountShellTest, APageSwitchRebuildsThePageFromTheState) {
    show();
    window->set_page(3);
    turn();
    // A QPointer becomes null when its object is destroyed, which is how the test can tell a
    // destroyed page from one that is merely hidden.
    QPointer<QQuickItem> first = page();
    ASSERT_TRUE(first);
    // The page reads its data from the shared state root and does not own it, so what is written
    // there outlives any single page.
    EXPECT_EQ(first->property("account").value<QQuickItem*>(), window->state_root());
    // Written while the first overview is still up and read back from the second one, which can
    // only know it from the state.
    window->set_account_email(QStringLiteral("a@example.com"));
    window->set_page(5);
    turn();
    EXPECT_TRUE(first.isNull()) << "the overview went with the switch";
    window->set_page(3);
    turn();
    ASSERT_NE(page(), nullptr);
    EXPECT_EQ(text("account.overview.email"), QStringLiteral("a@example.com"));
    // Writing the same page changes nothing.
    QPointer<QQuickItem> second = page();
    window->set_page(3);
    turn();
    // The same address shows that the page was kept; a rebuild would have made a new item and set
    // the pointer to null.
    EXPECT_EQ(page(), second.data());
}

TEST_F(AccountShellTest, TheColumnPlacesHeaderMessagePageAndFiller) {
    show();
    window->set_page(3);
    window->set_account_email(QStringLiteral("a@example.com"));
    turn();
    const QRectF title = scene_rect("account.title");
    // The column starts 20 px from the top with a 34 px header, followed by a gap of 12, so the
    // next item starts at 20 + 34 + 12 = 66.
    EXPECT_DOUBLE_EQ(title.top(), 20);
    EXPECT_DOUBLE_EQ(title.height(), 34);
    QQuickItem* p = page();
    ASSERT_NE(p, nullptr);
    // The page's own rectangle is mapped to window coordinates, so it can be compared with the
    // other items whatever their parents are.
    QRectF page_rect = p->mapRectToScene(QRectF(0, 0, p->width(), p->height()));
    EXPECT_DOUBLE_EQ(page_rect.left(), 20);
    // The default window is 760 px wide with a margin of 20 on each side, which leaves 720.
    EXPECT_DOUBLE_EQ(page_rect.width(), 760 - 40);
    EXPECT_DOUBLE_EQ(page_rect.top(), 20 + 34 + 12);
    // The short page keeps its own height; the filler takes the rest.
    EXPECT_DOUBLE_EQ(page_rect.height(), p->implicitHeight());
    EXPECT_GT(scene_rect("account.filler").height(), 100);

    window->set_message_title(QStringLiteral("没能同步"));
    turn();
    const QRectF info = scene_rect("account.info");
    // The message takes the place where the page began, at 66, and pushes the page down by its own
    // height plus one more gap of 12.
    EXPECT_DOUBLE_EQ(info.top(), 20 + 34 + 12);
    EXPECT_DOUBLE_EQ(info.left(), 20);
    EXPECT_DOUBLE_EQ(info.width(), 720);
    page_rect = p->mapRectToScene(QRectF(0, 0, p->width(), p->height()));
    EXPECT_DOUBLE_EQ(page_rect.top(), info.bottom() + 12);
    window->set_message_title(QString());
    turn();
    // An empty title removes the item altogether, and its gap goes with it: the page is back at
    // 66.
    EXPECT_EQ(find("account.info"), nullptr);
    page_rect = p->mapRectToScene(QRectF(0, 0, p->width(), p->height()));
    EXPECT_DOUBLE_EQ(page_rect.top(), 20 + 34 + 12) << "no gap left behind";

    // The window follows its width; the scheme switches the background at once.
    window->quick_window()->resize(640, 480);
    turn();
    // 640 less the two margins of 20.
    EXPECT_DOUBLE_EQ(p->width(), 600);
    EXPECT_EQ(window->quick_window()->color().name(), QStringLiteral("#f6f7f9"));
    window->set_theme_dark(true);
    // There is no turn() between the switch and this check, so the background has to change at
    // once and may not be animated.
    EXPECT_EQ(window->quick_window()->color().name(), QStringLiteral("#15171c"));
}

TEST_F(AccountShellTest, TheMessageAreaShowsTitleDetailAndTheKindsIcon) {
    show();
    window->set_page(3);
    // A detail alone shows nothing.
    window->set_message_detail(QStringLiteral("只有说明"));
    turn();
    EXPECT_EQ(find("account.info"), nullptr);

    // One row for each message kind. min_height is the lower bound of the box; the upper bound is
    // 20 px more.
    struct Case {
        int kind;
        const char* detail;
        const char* icon;
        const char* fg;
        double min_height;
    };
    // The height follows from the detail and not from the kind: 44 without one, 80 with one. Kinds
    // 1, 5 and 9 share an icon and differ only in its colour; 9 is not a known kind and shows what
    // such a value falls back to.
    const Case cases[] = {
        {1, "", "info.svg", "#1d64c8", 44},
        {2, "已经同步了 3 条命令。", "circle-check.svg", "#177a45", 80},
        {3, "", "triangle-alert.svg", "#9a5b00", 44},
        {4, "无法连接到同步服务，请检查网络后再试。", "circle-alert.svg", "#c4321f", 80},
        {5, "", "info.svg", "#2f6bff", 44},
        {9, "", "info.svg", "#4a5463", 44},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        window->set_message_kind(c.kind);
        window->set_message_detail(QString::fromUtf8(c.detail));
        window->set_message_title(QStringLiteral("没能同步"));
        turn();
        QQuickItem* info = find("account.info");
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(accessible_role("account.info"), QAccessible::Grouping);
        // The separator stays when the detail is empty, so the name of such a message ends in "：".
        EXPECT_EQ(accessible_name("account.info"), QStringLiteral("没能同步：") + QString::fromUtf8(c.detail));
        EXPECT_GE(info->height(), c.min_height);
        EXPECT_LT(info->height(), c.min_height + 20) << "no more than the content needs";
        // Looked up inside the box, because "icon" is a plain name that is not tied to the message
        // area.
        QQuickItem* icon = info->findChild<QQuickItem*>(QStringLiteral("icon"));
        ASSERT_NE(icon, nullptr);
        // Only the file name at the end is compared, so the place the icons are loaded from does
        // not matter here.
        EXPECT_TRUE(icon->property("source").toUrl().toString().endsWith(QLatin1String(c.icon)));
        EXPECT_EQ(icon->property("color").value<QColor>().name(), QLatin1String(c.fg));
        // With no detail its text item does not exist, so it cannot take up height in the box.
        EXPECT_EQ(info->findChild<QQuickItem*>(QStringLiteral("detail")) != nullptr, std::strlen(c.detail) > 0);
    }
    // A long detail wraps and grows the box.
    const double one_line = find("account.info")->height();
    // 40 + 1 + 60 = 101 characters, too wide for one line. The space in the middle gives the text
    // a place to break, but the second run has to wrap within itself if it is wider than the box.
    window->set_message_detail(QString(40, QChar(0x540C)) + QStringLiteral(" ") + QString(60, QChar(0x6B65)));
    turn();
    EXPECT_GT(find("account.info")->height(), one_line + 10);
}

TEST_F(AccountShellTest, TheMessageCloseButtonDismissesByClickKeysAndAccessibilityAlsoWhileBusy) {
    show();
    window->set_page(3);
    // Busy stays on for the whole test, so every dismissal below also shows that the close button
    // ignores it.
    window->set_busy(true);
    // The title passes through empty, so the message opens anew even if one with the same text was
    // up.
    auto open = [&] {
        window->set_message_title(QString());
        window->set_message_title(QStringLiteral("没能同步"));
        turn();
    };
    open();
    EXPECT_EQ(accessible_name("account.info.close"), QStringLiteral("关闭提示"));
    EXPECT_EQ(accessible_role("account.info.close"), QAccessible::Button);
    click("account.info.close");
    EXPECT_FALSE(focused("account.info.close")) << "a click takes no focus";
    press_accessibly("account.info.close");
    // Although a click takes no focus, the button can still be reached with Tab.
    ASSERT_TRUE(tab_to("account.info.close"));
    key(Qt::Key_Space);
    key(Qt::Key_Return);
    key(Qt::Key_A);  // passes on
    // Four dismissals: the click, the accessible press, Space and Return. The message survives
    // each of them because the button only raises the callback, and the test never clears the
    // title in answer.
    EXPECT_EQ(calls(), (Calls{"dismiss_account_error", "dismiss_account_error", "dismiss_account_error",
                              "dismiss_account_error"}));
}

TEST_F(AccountShellTest, OverlayKeysMoveTheHighlightAndEscapeCancelsOnce) {
    struct Case {
        std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
        int focus;  // confirm_focus after the keys
        const char* focused;  // the button holding the keyboard focus, or null
    };
    const auto tab = std::make_pair(Qt::Key_Tab, Qt::KeyboardModifiers{});
    // Going backwards can arrive as Tab with Shift or as Backtab, depending on the platform; both
    // forms must move the highlight the same way.
    const auto shift_tab = std::make_pair(Qt::Key_Tab, Qt::KeyboardModifiers{Qt::ShiftModifier});
    const auto backtab = std::make_pair(Qt::Key_Backtab, Qt::KeyboardModifiers{Qt::ShiftModifier});
    // The highlight is -1 for none, 0 for cancel and 1 for confirm, and it wraps at both ends.
    // From -1, Tab goes to 0 and a backward step to 1. Tab then Shift+Tab runs -1, 0, 1, because a
    // step back from 0 wraps to the last button and does not return to -1.
    const Case cases[] = {
        {{}, -1, nullptr},
        {{tab}, 0, "account.confirm.cancel"},
        {{tab, tab}, 1, "account.confirm.ok"},
        {{tab, tab, tab}, 0, "account.confirm.cancel"},
        {{shift_tab}, 1, "account.confirm.ok"},
        {{backtab}, 1, "account.confirm.ok"},
        {{tab, shift_tab}, 1, "account.confirm.ok"},
        {{shift_tab, shift_tab}, 0, "account.confirm.cancel"},
        {{tab, tab, backtab}, 0, "account.confirm.cancel"},
        {{}, -1, nullptr},  // after a button had the focus at the last opening
    };
    show();
    window->set_page(3);
    turn();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.keys.size() << " keys, focus " << c.focus);
        // Closing first makes every case a fresh opening, so the highlight has to come from the
        // reset and not from the case before.
        window->set_confirm_shown(false);
        window->set_confirm_focus(5);  // whatever was left: opening resets it
        open_confirm();
        EXPECT_EQ(window->confirm_focus(), -1);
        EXPECT_TRUE(focused("account.confirm")) << "the overlay holds the keys";
        for (const auto& [k, m] : c.keys) key(k, m);
        EXPECT_EQ(window->confirm_focus(), c.focus);
        // The item holding the keyboard focus: the button's focus area, or the overlay itself.
        QQuickItem* holder = window->quick_window()->activeFocusItem();
        ASSERT_NE(holder, nullptr);
        if (c.focused) {
            EXPECT_TRUE(focused(c.focused));
        } else {
            EXPECT_EQ(holder->objectName(), QStringLiteral("account.confirm")) << "no button focused";
        }
        for (const char* button : {"account.confirm.cancel", "account.confirm.ok"}) {
            // Both buttons are checked in each case: the expected one must have focus and ring,
            // the other must have neither.
            const bool expected = c.focused && std::strcmp(c.focused, button) == 0;
            EXPECT_EQ(focused(button), expected) << button;
            EXPECT_EQ(ring_shown(button), expected) << button;
        }
        EXPECT_FALSE(focused("account.overview.sync-now")) << "Tab never reaches the page beneath";
        EXPECT_TRUE(window->confirm_shown());
    }
    // Moving the highlight answers nothing and reaches no control of the page.
    EXPECT_EQ(calls(), Calls{});

    // Escape hides first, then cancels, once; also while a button holds the focus.
    Calls escapes;
    // No Tab leaves the focus on the overlay, one puts it on cancel and two on confirm. Escape
    // must cancel in all three, even from the confirm button.
    for (int tabs : {0, 1, 2}) {
        clear_calls();
        bool hidden_first = false;
        // Set anew in each pass because it refers to that pass's own hidden_first. It looks at the
        // state at the moment of the call, which is the only way to see that hiding came before
        // the answer.
        window->on_cancel_confirmed_action([&] {
            hidden_first = !window->confirm_shown();
            escapes.push_back("cancel");
        });
        window->set_confirm_shown(false);
        open_confirm();
        for (int i = 0; i < tabs; ++i) key(Qt::Key_Tab);
        key(Qt::Key_Escape);
        key(Qt::Key_Escape);  // the overlay is gone: nothing more
        EXPECT_TRUE(hidden_first);
        EXPECT_FALSE(window->confirm_shown());
        EXPECT_EQ(escapes, Calls{"cancel"}) << tabs;
        escapes.clear();
    }
}

TEST_F(AccountShellTest, OverlayButtonsHideThenAnswerAndStayUsableWhileBusy) {
    show();
    window->set_page(3);
    window->set_busy(true);  // confirming while busy must work
    std::vector<std::string> seen;
    // Each handler notes whether the overlay was still up when it was called. An answer given too
    // early would be recorded as "cancel-shown" or "run-shown" and fail the comparison below.
    window->on_cancel_confirmed_action([&] { seen.push_back(window->confirm_shown() ? "cancel-shown" : "cancel"); });
    window->on_run_confirmed_action([&] { seen.push_back(window->confirm_shown() ? "run-shown" : "run"); });

    open_confirm();
    EXPECT_EQ(text("account.confirm.cancel"), QString());  // the id is the face; its label is inside
    EXPECT_EQ(accessible_name("account.confirm.cancel"), QStringLiteral("取消"));
    EXPECT_EQ(accessible_name("account.confirm.ok"), QStringLiteral("关闭同步"));
    EXPECT_EQ(accessible_name("account.confirm"), QStringLiteral("关闭这台电脑的同步？"));
    EXPECT_DOUBLE_EQ(item_property("account.confirm.ok", "opacity").toDouble(), 1.0);
    // Other controls are dimmed and disabled while busy; the confirm button must keep full opacity
    // and stay enabled.
    EXPECT_TRUE(find("account.confirm.ok")->isEnabled());
    // "取消" left of the confirm button, both against the right edge of the 440 px card.
    const QRectF card = scene_rect("account.confirm.card");
    EXPECT_DOUBLE_EQ(card.width(), 440);
    // The card is centred: (760 - 440) / 2 = 160.
    EXPECT_DOUBLE_EQ(card.left(), 160);
    const QRectF cancel = scene_rect("account.confirm.cancel"), ok = scene_rect("account.confirm.ok");
    // The confirm button keeps 22 px to the card's edge, and 8 px separate it from cancel.
    EXPECT_DOUBLE_EQ(ok.right(), card.right() - 22);
    EXPECT_DOUBLE_EQ(cancel.right() + 8, ok.left());

    // The scrim swallows a click (over the page's sync button) and does not close.
    click_at(scene_rect("account.overview.sync-now").center());
    EXPECT_TRUE(window->confirm_shown());
    EXPECT_EQ(calls(), Calls{});

    // Every answer hides the overlay, so it is opened again before the next one.
    click("account.confirm.cancel");
    open_confirm();
    click("account.confirm.ok");
    open_confirm();
    press_accessibly("account.confirm.ok");
    open_confirm();
    key(Qt::Key_Tab);
    // One Tab highlights cancel, so Return cancels here. Return acts on the highlighted button and
    // is not a shortcut for confirming.
    key(Qt::Key_Return);
    open_confirm();
    key(Qt::Key_Tab);
    key(Qt::Key_Tab);
    key(Qt::Key_Space);
    // In order: click on cancel, click on confirm, accessible press on confirm, Return on cancel,
    // Space on confirm.
    EXPECT_EQ(seen, (std::vector<std::string>{"cancel", "run", "run", "cancel", "run"}));

    // A handler opening the next question keeps the overlay up with its texts.
    window->on_run_confirmed_action([&] {
        window->set_confirm_title(QStringLiteral("第二个问题"));
        window->set_confirm_shown(true);
    });
    open_confirm();
    click("account.confirm.ok");
    turn();
    EXPECT_TRUE(window->confirm_shown());
    EXPECT_TRUE(is_shown("account.confirm"));
    EXPECT_EQ(accessible_name("account.confirm"), QStringLiteral("第二个问题"));
}

TEST_F(AccountShellTest, OnlyToneFourMakesTheConfirmingButtonRed) {
    show();
    // Tone 4 is the only one that changes the button's face. The icon follows the tone on its own,
    // and 0 and 9 share the general one.
    const struct {
        int tone;
        const char* face;
        const char* icon;
    } cases[] = {{3, "#2f6bff", "triangle-alert.svg"}, {4, "#d93a28", "circle-alert.svg"},
                 {2, "#2f6bff", "circle-check.svg"}, {0, "#2f6bff", "info.svg"}, {9, "#2f6bff", "info.svg"}};
    for (const auto& c : cases) {
        window->set_confirm_shown(false);
        // The overlay was hidden just before, so the tone is applied by a new opening.
        open_confirm(c.tone);
        // The face may still be fading from the colour of the last case, so the test waits for the
        // final value instead of reading it once.
        EXPECT_TRUE(spin_until([&] { return face_color("account.confirm.ok") == QLatin1String(c.face); }, 5000))
            << c.tone << " " << face_color("account.confirm.ok").toStdString();
        QQuickItem* icon = find("account.confirm.card")->findChild<QQuickItem*>(QStringLiteral("badgeIcon"));
        ASSERT_NE(icon, nullptr);
        EXPECT_TRUE(icon->property("source").toUrl().toString().endsWith(QLatin1String(c.icon))) << c.tone;
    }
    window->set_theme_dark(true);
    // The overlay is still open with tone 9 from the last row, so the dark blue face is expected
    // here; the dark red one needs tone 4 and a new opening.
    turn();
    // The face colour animates over 120 ms.
    EXPECT_TRUE(spin_until([&] { return face_color("account.confirm.ok") == QLatin1String("#3d74ff"); }, 5000));
    window->set_confirm_shown(false);
    open_confirm(4);
    EXPECT_TRUE(spin_until([&] { return face_color("account.confirm.ok") == QLatin1String("#e5483a"); }, 5000));
}

TEST_F(AccountShellTest, TheToastCountsDownFromItsLastChangeAndRestartsOnARepeat) {
    show();
    window->set_page(3);
    turn();
    // Hiding the notice first makes a repeated text count as a new notice: the text would not
    // change, but the shown flag does.
    auto notify = [&](const QString& text) {
        window->set_notice_shown(false);
        window->set_notice_text(text);
        window->set_notice_shown(true);
    };
    notify(QStringLiteral("已开始同步"));
    // Checked without turning the event loop, so the countdown is reset at once by the change
    // itself and not by the first tick.
    EXPECT_EQ(window->notice_remaining(), 2600);
    EXPECT_EQ(accessible_name("account.toast"), QStringLiteral("已开始同步"));
    // Ticks of 100 ms.
    ASSERT_TRUE(spin_until([&] { return window->notice_remaining() <= 2300; }));
    // The count goes from 2600 to 2300 in three ticks, and it stays a multiple of 100 because each
    // tick takes off a full 100.
    EXPECT_EQ(window->notice_remaining() % 100, 0);
    EXPECT_TRUE(window->notice_shown());
    // The same text again restarts; a new text while shown restarts.
    notify(QStringLiteral("已开始同步"));
    EXPECT_EQ(window->notice_remaining(), 2600);
    ASSERT_TRUE(spin_until([&] { return window->notice_remaining() <= 2300; }));
    // The notice stays shown here, so it is the new text alone that restarts the countdown.
    window->set_notice_text(QStringLiteral("恢复密钥已复制"));
    EXPECT_EQ(window->notice_remaining(), 2600);
    // It goes by itself and fades out.
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(spin_until([&] { return !window->notice_shown(); }));
    // The full countdown is 26 ticks of 100 ms. The bound of 2000 leaves room for timing and still
    // shows that the restart gave the new text its own time.
    EXPECT_GE(clock.elapsed(), 2000);
    EXPECT_LE(window->notice_remaining(), 0);
    // The shown flag drops first and the item stays visible while it fades, so its disappearance
    // is waited for separately.
    EXPECT_TRUE(spin_until([&] { return !is_shown("account.toast"); }));
    EXPECT_EQ(window->notice_text(), QStringLiteral("恢复密钥已复制")) << "the last text stays";

    // With nothing left to count the timer does not run, even while shown.
    window->set_notice_shown(true);
    // The order matters: showing the notice sets the countdown to 2600, and only a zero written
    // afterwards stays. The wait of 350 ms covers three ticks, in which a running timer would have
    // hidden the notice.
    window->set_notice_remaining(0);
    testing::spin_for(350);
    EXPECT_TRUE(window->notice_shown());
}

TEST_F(AccountShellTest, TheToastLiesAboveTheOverlayTakesNoClickAndElidesALongText) {
    show();
    window->set_page(3);
    window->quick_window()->resize(760, 560);
    turn();
    // Sixty wide characters cannot fit into the toast, so the text must be cut to one line and not
    // wrapped.
    window->set_notice_text(QString(60, QChar(0x957F)));
    window->set_notice_shown(true);
    ASSERT_TRUE(spin_until([&] { return is_shown("account.toast"); }));
    const QRectF toast = scene_rect("account.toast");
    // The toast is 320 by 40 and keeps 20 px to the right and bottom edges: 420 + 320 + 20 = 760
    // and 500 + 40 + 20 = 560.
    EXPECT_EQ(toast, QRectF(760 - 340, 560 - 60, 320, 40));
    QQuickItem* text_item = find("account.toast")->findChild<QQuickItem*>(QStringLiteral("text"));
    ASSERT_NE(text_item, nullptr);
    EXPECT_TRUE(text_item->property("truncated").toBool());
    EXPECT_EQ(text_item->property("lineCount").toInt(), 1);
    EXPECT_LE(text_item->width(), 266);

    // Drawn above the open overlay.
    open_confirm();
    // The point is the toast's centre while the overlay covers the window.
    QQuickItem* content = window->quick_window()->contentItem();
    QQuickItem* at = content->childAt(toast.center().x(), toast.center().y());
    ASSERT_NE(at, nullptr);
    QQuickItem* top = nullptr;
    // Siblings of equal z are drawn in the order of childItems(), so the last visible one lies on
    // top. The toast has to be inside it, not the overlay.
    for (QQuickItem* i : window->state_root()->childItems())
        if (i->isVisible()) top = i;
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(top->isAncestorOf(find("account.toast")));
    window->set_confirm_shown(false);
    turn();

    // A click on the toast reaches what lies beneath: the disable button sits under it at this size.
    window->quick_window()->resize(760, 200);
    turn();
    const QRectF under = scene_rect("account.overview.disable");
    const QRectF toast_now = scene_rect("account.toast");
    // Without an overlap the click would prove nothing. Its centre is a point that belongs to both
    // the toast and the button.
    ASSERT_TRUE(toast_now.intersects(under));
    click_at(toast_now.intersected(under).center());
    EXPECT_EQ(calls(), Calls{"ask_disable_sync"});
}

TEST_F(AccountShellTest, BackAndSignOutButtonsActWhenIdleAndDoNothingWhileBusy) {
    show();
    // One row for each header button: the page it appears on, its label, the callback and its
    // exact height.
    struct Case {
        int page;
        const char* id;
        const char* label;
        const char* call;
        double height;
    };
    const Case cases[] = {
        {5, "account.back", "‹ 返回", "go_back_from_account_page", 34},
        {2, "account.logout", "退出登录", "request_logout", 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        window->set_page(c.page);
        window->set_busy(false);
        turn();
        EXPECT_EQ(accessible_name(c.id), QString::fromUtf8(c.label));
        EXPECT_EQ(accessible_role(c.id), QAccessible::Button);
        EXPECT_DOUBLE_EQ(scene_rect(c.id).height(), c.height);
        // The height tells the rows apart: the 34 px back button must be at least 64 px wide, the
        // 28 px sign-out button at least 28.
        EXPECT_GE(scene_rect(c.id).width(), c.height == 34 ? 64 : 28);
        clear_calls();
        click(c.id);
        EXPECT_FALSE(focused(c.id));
        press_accessibly(c.id);
        // The focus is needed for the two keys that follow, as the click before did not give it.
        ASSERT_TRUE(tab_to(c.id));
        key(Qt::Key_Space);
        key(Qt::Key_Return);
        // Click, accessible press, Space and Return, each once.
        EXPECT_EQ(calls(), (Calls{c.call, c.call, c.call, c.call}));

        // Busy: dimmed, out of the Tab order, inert; the focus it held is gone.
        window->set_busy(true);
        turn();
        EXPECT_FALSE(focused(c.id));
        // The opacity is read from the parent item, because the dimming is applied there and not
        // to the item that carries the id.
        EXPECT_DOUBLE_EQ(find(c.id)->parentItem()->opacity(), 0.42);
        EXPECT_FALSE(find(c.id)->isEnabled());
        clear_calls();
        click(c.id);
        press_accessibly(c.id);
        key(Qt::Key_Space);
        // Tab is pressed up to a limit of 12 and must not arrive at the button. These presses come
        // before the check for calls, so nothing reached on the way may raise one either.
        EXPECT_FALSE(tab_to(c.id, 12));
        EXPECT_EQ(calls(), Calls{});
        window->set_busy(false);
        turn();
        click(c.id);
        // A single click shows that the button works again after busy and that the clicks made
        // meanwhile were not kept for later.
        EXPECT_EQ(calls(), Calls{c.call});
    }
    // The bar reads the address, at most 240 px wide; read out with "已登录 ".
    window->set_page(2);
    // 60 + 12 = 72 characters, well over what 240 px can hold.
    window->set_account_email(QString(60, QLatin1Char('a')) + QStringLiteral("@example.com"));
    turn();
    EXPECT_LE(scene_rect("account.signed-in").width(), 240);
    EXPECT_TRUE(item_property("account.signed-in", "truncated").toBool());
    // The cut is only visual: the accessible name carries the whole address.
    EXPECT_EQ(accessible_name("account.signed-in"), QStringLiteral("已登录 ") + window->account_email());
    // The long address must not push the sign-out button past the right margin of 20; the half
    // pixel allows for rounding.
    EXPECT_LE(scene_rect("account.logout").right(), 760 - 20 + 0.5);
    window->set_account_email(QString());
    turn();
    // With no address the prefix alone remains, with its trailing space.
    EXPECT_EQ(accessible_name("account.signed-in"), QStringLiteral("已登录 "));
}

TEST_F(AccountShellTest, TheItemTreeDumpNamesRoleLabelStateAndGeometry) {
    show();
    window->set_page(3);
    window->set_account_email(QStringLiteral("a@example.com"));
    window->set_busy(true);
    turn();
    // The dump is a flat array with one object for each item, so entries are found by their id and
    // not by walking down a tree.
    const QJsonArray tree = account_item_tree(window->quick_window());
    QJsonObject sync, email;
    for (const QJsonValue& v : tree) {
        if (v[QStringLiteral("id")] == QStringLiteral("account.overview.sync-now")) sync = v.toObject();
        if (v[QStringLiteral("id")] == QStringLiteral("account.overview.email")) email = v.toObject();
    }
    // An object stays empty if its id was not listed, and this stops the test before the fields
    // are read.
    ASSERT_FALSE(sync.isEmpty());
    EXPECT_EQ(sync[QStringLiteral("role")].toString(), QStringLiteral("Button"));
    EXPECT_EQ(sync[QStringLiteral("label")].toString(), QStringLiteral("立即同步"));
    // Busy was set above, so the button is listed as disabled while it is still visible.
    EXPECT_FALSE(sync[QStringLiteral("enabled")].toBool());
    // Checked separately because reading a missing key also gives false, which the next line could
    // not tell from a real value.
    ASSERT_TRUE(sync.contains(QStringLiteral("checked")));
    EXPECT_FALSE(sync[QStringLiteral("checked")].toBool());
    EXPECT_TRUE(sync[QStringLiteral("visible")].toBool());
    EXPECT_GT(sync[QStringLiteral("width")].toDouble(), 64);
    EXPECT_DOUBLE_EQ(sync[QStringLiteral("height")].toDouble(), 34);
    EXPECT_EQ(email[QStringLiteral("role")].toString(), QStringLiteral("StaticText"));
    EXPECT_EQ(email[QStringLiteral("label")].toString(), QStringLiteral("a@example.com"));
    // 20 is the column's margin; the address starts another 40 + 12 further in, at 72.
    EXPECT_DOUBLE_EQ(email[QStringLiteral("x")].toDouble(), 20 + 40 + 12);
    // The overlay's buttons are listed while hidden, as not visible.
    bool ok_listed = false;
    for (const QJsonValue& v : tree)
        if (v[QStringLiteral("id")] == QStringLiteral("account.confirm.ok")) {
            ok_listed = true;
            EXPECT_FALSE(v[QStringLiteral("visible")].toBool());
        }
    // Without this flag the loop would also pass if the button were not listed at all.
    EXPECT_TRUE(ok_listed);
}

// This runs outside the fixture because the variable has to be set before the window is made,
// which calls for an engine and a window of its own.
TEST(AccountItemTreeFileTest, WrittenOnlyWhenTheVariableNamesAFile) {
    account_testing::WarningCollector warnings;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tree.json"));
    // The variable is set only around the creation of the window. The file still appears after the
    // later show, so the path is taken over when the window is made.
    qputenv(kAccountTreeFileVariable, path.toLocal8Bit());
    QQmlEngine engine;
    auto made = new_account_window(engine);
    qunsetenv(kAccountTreeFileVariable);
    ASSERT_TRUE(made.ok()) << made.message();
    (*made)->set_page(3);
    ASSERT_TRUE((*made)->show_window().ok());
    // The file does not have to be there as soon as the window is shown, so the event loop runs
    // until it exists.
    ASSERT_TRUE(testing::spin_until([&] { return QFile::exists(path); }));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray tree = QJsonDocument::fromJson(file.readAll()).array();
    EXPECT_FALSE(tree.isEmpty());
    bool title = false;
    for (const QJsonValue& v : tree) title = title || v[QStringLiteral("id")] == QStringLiteral("account.title");
    EXPECT_TRUE(title);
    // The window is destroyed before the warnings are compared, so those raised while it is taken
    // down count too, and it goes before the engine it was made with.
    made->reset();
    EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
}  // namespace murvale::app
