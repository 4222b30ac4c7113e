// The manager's layers through its adapter: the toast's countdown and place, the confirm dialog's
// keys, single answer, blocking and focus return, the account card's lines and place, and the
// drop overlay fed by synthesized drags through the window's drop collector.
#include "manager/manager_internal.h"
#include "sections_fixture.h"
#include "services/drop_entry.h"

#include <QMimeData>
#include <QUrl>

namespace murvale::app::sections_testing {
namespace {

// Drives the manager view's layers by writing properties on `w`, letting the scene settle, and
// then checking the Quick items, their accessible names and the callbacks recorded in `log`. Items
// are looked up afresh by name, because a layer's loaded item goes away when the layer is hidden,
// and a null lookup is how the tests recognise that it has gone. The toast tests replace its timer
// with hand-made ticks, the dialog tests feed keys and clicks, and the drag tests pass built Qt
// events straight to the drop collector's hook. Call `show()` before reading geometry, and settle
// or spin after a change before looking at its effect.
class OverlaysTest : public SectionsTest {
protected:
    // Null means that the toast is gone, so callers can use this both to reach the toast and to
    // check that it was removed.
    QQuickItem* toast() const { return find_visible("manager.toast-slot") ? loaded("manager.toast-slot") : nullptr; }
    // The slot is only the holder; the layer itself is in its `item` property. Null comes back
    // both for a slot that is not visible and for a visible one with nothing loaded.
    QQuickItem* loaded(const char* slot) const {
        QQuickItem* s = find_visible(slot);
        return s ? s->property("item").value<QQuickItem*>() : nullptr;
    }
    // The timer belongs to the toast instance of the moment, so fetch it again after each new
    // `show_toast` rather than keeping the pointer.
    QObject* toast_timer() const {
        QQuickItem* t = toast();
        return t ? t->property("timer").value<QObject*>() : nullptr;
    }
    // Drives the countdown by hand; the toast's own timer is parked so it cannot tick in between.
    void park_timer() {
        // A failed ASSERT leaves only this helper, not the test that called it; it is here so the
        // two lines below never use a null timer.
        ASSERT_NE(toast_timer(), nullptr);
        EXPECT_TRUE(toast_timer()->property("running").toBool());
        // The interval becomes one hour (3,600,000 ms). The timer is lengthened rather than
        // stopped, after the line above has confirmed that the toast started it by itself.
        toast_timer()->setProperty("interval", 3600 * 1000);
    }
    // Looks the toast up again before each tick, so the loop ends early if a tick has removed it.
    // The scene settles once, after the last tick.
    void tick(int n = 1) {
        for (int i = 0; i < n && toast(); ++i) QMetaObject::invokeMethod(toast(), "tick");
        settle();
    }
    void show_toast(const QString& text) {
        // As the controller's show_manager_toast does it.
        w->set_toast_visible(false);
        // The text is written while the toast is hidden, so the toast that appears has it from the
        // start. Nothing settles between hiding and showing, so the whole sequence is one step for
        // the scene.
        w->set_toast_text(text);
        w->set_toast_visible(true);
        settle();
    }
    // An empty `secondary` gives the two-button form, any other text the three-button form. Tone 4
    // is the deleting variant and changes the accept label here; the title and message stay the
    // same, so a test that needs others sets them afterwards.
    void open_dialog(const QString& secondary, int tone = 3) {
        w->set_confirm_kind(tone);
        w->set_confirm_title(QStringLiteral("「示例」还没保存"));
        w->set_confirm_message(QStringLiteral("保存后才会生效。继续之前要保存这些修改吗？"));
        w->set_confirm_accept_text(tone == 4 ? QStringLiteral("删除") : QStringLiteral("保存并继续"));
        w->set_confirm_discard_text(secondary);
        w->set_confirm_cancel_text(QStringLiteral("返回编辑"));
        // Made visible last, so the dialog opens with its labels and tone already in place.
        w->set_confirm_visible(true);
        settle();
    }
    QQuickItem* dialog() const { return loaded("manager.confirm-slot"); }
    // -99 stands for no dialog, which keeps it apart from -1, the dialog's own value for being
    // open with no button reached.
    int focus_index() const { return dialog() ? dialog()->property("focusIndex").toInt() : -99; }
};

TEST_F(OverlaysTest, ToastPlacesItselfAboveTheLowerRightCorner) {
    struct Case { int width; double bar_width; double x; };
    // The bar is 480 px wide at most, keeps 24 px of the window's width free when that is less,
    // and ends 16 px from the right edge. At 600: 600 - 480 - 16 = 104. At 400: the width is 400 -
    // 24 = 376 and x is 400 - 376 - 16 = 8. At 1180: 1180 - 480 - 16 = 684.
    for (const Case& c : {Case{600, 480, 104}, Case{400, 376, 8}, Case{1180, 480, 684}}) {
        SCOPED_TRACE(c.width);
        show(c.width, 500);
        resize(c.width, 500);
        show_toast(QStringLiteral("已保存「dev」"));
        QQuickItem* bar = find_visible("manager.toast");
        ASSERT_NE(bar, nullptr);
        const QRectF r = scene_rect(bar);
        EXPECT_DOUBLE_EQ(r.width(), c.bar_width);
        EXPECT_DOUBLE_EQ(r.x(), c.x);
        // The top is at 384 in a window 500 px high; with the height of 40 the bar ends at 424,
        // which leaves 76 px below it.
        EXPECT_DOUBLE_EQ(r.y(), 500 - 116);
        EXPECT_DOUBLE_EQ(r.height(), 40);
        EXPECT_DOUBLE_EQ(toast()->opacity(), 1);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(bar)->text(QAccessible::Name), QStringLiteral("已保存「dev」"));
        EXPECT_NE(find_text(QStringLiteral("已保存「dev」"), bar), nullptr);
    }
}

TEST_F(OverlaysTest, ToastClearsItselfAfterTwentySixTicksAndANewTextRestarts) {
    show();
    show_toast(QStringLiteral("已保存"));
    park_timer();
    // 2600 over 26 ticks is 100 a tick, so 25 ticks leave 100 and the toast still stands; the 26th
    // takes it to zero.
    EXPECT_EQ(toast()->property("remaining").toInt(), 2600);
    tick(25);
    EXPECT_TRUE(w->toast_visible());
    tick();
    EXPECT_FALSE(w->toast_visible());
    EXPECT_EQ(toast(), nullptr);

    // A new text at tick 10 gives the full 26 ticks again.
    show_toast(QStringLiteral("已删除"));
    // The first toast is gone, so this is a new instance with its own running timer, which has to
    // be parked as well.
    park_timer();
    tick(10);
    // Only the text changes here, with the toast still up. Ten ticks had brought the count down to
    // 1600, and the new text alone must put it back to 2600.
    w->set_toast_text(QStringLiteral("已启用 3 条命令"));
    settle();
    EXPECT_EQ(toast()->property("remaining").toInt(), 2600);
    tick(25);
    EXPECT_TRUE(w->toast_visible());
    tick();
    EXPECT_FALSE(w->toast_visible());

    // Shown again while present (hide, write, show): a fresh instance and a full count.
    show_toast(QStringLiteral("一"));
    park_timer();
    tick(20);
    // Twenty ticks had left 600. Unlike the plain text change above, this goes through hide and
    // show, so the timer must be found and parked again.
    show_toast(QStringLiteral("二"));
    park_timer();
    EXPECT_EQ(toast()->property("remaining").toInt(), 2600);
    // The toast takes no input.
    EXPECT_EQ(find_item(toast(), [](QQuickItem* i) { return i->inherits("QQuickMouseArea"); }), nullptr);
    EXPECT_FALSE(toast()->activeFocusOnTab());
}

TEST_F(OverlaysTest, ToastCountsDownOnItsOwnTimer) {
    show();
    show_toast(QStringLiteral("已保存"));
    // The timer is not parked here, so the ticks must come from the toast itself. The predicate
    // settles on each pass so that the hide reaches the scene before the check.
    ASSERT_TRUE(spin_until([&] { settle(); return !w->toast_visible(); }, 10000));
    EXPECT_EQ(toast(), nullptr);
}

// One key sequence and the state it must leave. `name` becomes part of the test's name, so it has
// to be unique in the suite and made of letters, digits or underscores.
struct KeyCase {
    const char* name;
    // Decides what an index means: with the secondary button 0, 1, 2 are cancel, secondary, ok;
    // without it 0, 1 are cancel, ok.
    bool secondary;
    std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
    int focus_index;       // after the keys, -1 for none; -99 once the dialog is gone
    const char* answer;    // the one callback, or "" for none
};

// Takes the parameter through `WithParamInterface` because the fixture already derives from the
// test base class; `TestWithParam` would bring in a second one.
class ConfirmKeysTest : public OverlaysTest, public ::testing::WithParamInterface<KeyCase> {};

// Opens the dialog, sends the keys, then checks the focus and the answer separately, so a case can
// end with a focused button, with a callback, or with neither.
TEST_P(ConfirmKeysTest, KeysMoveTheFocusAndChooseOnce) {
    const KeyCase& c = GetParam();
    show();
    open_dialog(c.secondary ? QStringLiteral("不保存") : QString());
    ASSERT_NE(dialog(), nullptr);
    // The dialog itself holds the focus at first and no button does. This is why Enter and Space
    // do nothing in the TwoEnterUnfocused case.
    EXPECT_EQ(focus_index(), -1);
    EXPECT_TRUE(dialog()->hasActiveFocus());
    for (const auto& [k, m] : c.keys) key(k, m);
    EXPECT_EQ(focus_index(), c.focus_index);
    if (c.focus_index >= 0) {
        const char* ids3[] = {"manager.confirm.cancel", "manager.confirm.secondary", "manager.confirm.ok"};
        const char* ids2[] = {"manager.confirm.cancel", "manager.confirm.ok"};
        // The index alone could be right while the real focus sits elsewhere, so the focused
        // item's name is checked against it. Index 1 is the secondary button in one table and ok
        // in the other.
        EXPECT_EQ(focused_name(), QString::fromLatin1(c.secondary ? ids3[c.focus_index] : ids2[c.focus_index]));
        QQuickItem* ring = focused()->findChild<QQuickItem*>(QStringLiteral("focusRing"))->property("item").value<QQuickItem*>();
        ASSERT_NE(ring, nullptr);
        // The ring is 40 px high around a button of 34, so it adds 6 px in height.
        EXPECT_DOUBLE_EQ(ring->height(), 40);
    }
    if (std::string(c.answer).empty()) {
        EXPECT_TRUE(log.empty());
        EXPECT_TRUE(w->confirm_visible());
    } else {
        // Compares the whole log, so a second callback fails the case just as a wrong one does.
        EXPECT_EQ(log, (std::vector<std::string>{c.answer}));
        EXPECT_FALSE(w->confirm_visible());
    }
}

const auto kTab = std::make_pair(Qt::Key_Tab, Qt::KeyboardModifiers(Qt::NoModifier));
// Shift+Tab can arrive as Backtab or as Tab with the Shift modifier; both forms are sent because
// both must move backwards.
const auto kBacktab = std::make_pair(Qt::Key_Backtab, Qt::KeyboardModifiers(Qt::ShiftModifier));
const auto kShiftTab = std::make_pair(Qt::Key_Tab, Qt::KeyboardModifiers(Qt::ShiftModifier));
const auto kEscape = std::make_pair(Qt::Key_Escape, Qt::KeyboardModifiers(Qt::NoModifier));
const auto kEnter = std::make_pair(Qt::Key_Return, Qt::KeyboardModifiers(Qt::NoModifier));
const auto kSpace = std::make_pair(Qt::Key_Space, Qt::KeyboardModifiers(Qt::NoModifier));

// From -1 a forward step goes to 0 and a backward step to the last button. Three Backtabs with two
// buttons go -1, 1, 0, 1; four Tabs with three buttons go 0, 1, 2, 0. Escape answers "resume"
// wherever the focus is, which is the same answer as the cancel button gives.
INSTANTIATE_TEST_SUITE_P(
    Sequences, ConfirmKeysTest,
    ::testing::Values(
        KeyCase{"TwoTab", false, {kTab}, 0, ""},
        KeyCase{"TwoTabTab", false, {kTab, kTab}, 1, ""},
        KeyCase{"TwoTabWraps", false, {kTab, kTab, kTab}, 0, ""},
        KeyCase{"TwoShiftTab", false, {kShiftTab}, 1, ""},
        KeyCase{"TwoBacktabWraps", false, {kBacktab, kBacktab, kBacktab}, 1, ""},
        KeyCase{"TwoEscape", false, {kEscape}, -99, "resume"},
        KeyCase{"TwoEscapeAfterTab", false, {kTab, kEscape}, -99, "resume"},
        KeyCase{"TwoEnterAfterTab", false, {kTab, kEnter}, -99, "resume"},
        KeyCase{"TwoEnterAfterTwoTabs", false, {kTab, kTab, kEnter}, -99, "accept"},
        KeyCase{"TwoEnterUnfocused", false, {kEnter, kSpace}, -1, ""},
        KeyCase{"ThreeTabs", true, {kTab, kTab, kTab}, 2, ""},
        KeyCase{"ThreeTabWraps", true, {kTab, kTab, kTab, kTab}, 0, ""},
        KeyCase{"ThreeShiftTab", true, {kShiftTab}, 2, ""},
        KeyCase{"ThreeShiftTabTwice", true, {kShiftTab, kShiftTab}, 1, ""},
        KeyCase{"ThreeEscape", true, {kEscape}, -99, "resume"},
        KeyCase{"ThreeSpaceAfterTwoTabs", true, {kTab, kTab, kSpace}, -99, "discard"},
        KeyCase{"ThreeEnterAfterShiftTab", true, {kShiftTab, kEnter}, -99, "accept"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OverlaysTest, DialogButtonsFollowTheSecondaryLabelAndTheTone) {
    show();
    for (int tone : {3, 4}) {
        for (bool secondary : {false, true}) {
            SCOPED_TRACE(std::to_string(tone) + (secondary ? " three" : " two"));
            open_dialog(secondary ? QStringLiteral("不保存") : QString(), tone);
            QQuickItem* ok = find_visible("manager.confirm.ok");
            QQuickItem* cancel = find_visible("manager.confirm.cancel");
            ASSERT_TRUE(ok && cancel);
            // The secondary button must be absent, not just blank, when its label is empty;
            // `position` then closes up, so ok moves from 2 to 1.
            EXPECT_EQ(find_visible("manager.confirm.secondary") != nullptr, secondary);
            EXPECT_EQ(ok->property("position").toInt(), secondary ? 2 : 1);
            // Only the confirming button changes its look with the tone; cancel stays plain in all
            // four combinations.
            EXPECT_EQ(ok->property("variant").toString(), tone == 4 ? QStringLiteral("danger") : QStringLiteral("primary"));
            EXPECT_EQ(cancel->property("variant").toString(), QStringLiteral("plain"));
            // Cancel, secondary, ok from left to right, packed to the right edge of the card.
            QQuickItem* card = dialog()->property("card").value<QQuickItem*>();
            // The card keeps 22 px between its right edge and the last button.
            EXPECT_DOUBLE_EQ(scene_rect(ok).right(), scene_rect(card).right() - 22);
            EXPECT_LT(scene_rect(cancel).right(), scene_rect(ok).left());
            EXPECT_DOUBLE_EQ(ok->height(), 34);
            EXPECT_GE(cancel->width(), 64);
            EXPECT_EQ(QAccessible::queryAccessibleInterface(ok)->text(QAccessible::Name),
                      tone == 4 ? QStringLiteral("删除") : QStringLiteral("保存并继续"));
            // Closes the dialog and settles so that the next combination opens a new one instead
            // of relabelling this one.
            w->set_confirm_visible(false);
            settle();
        }
    }
}

TEST_F(OverlaysTest, DialogCardIsCentredTwentyAboveTheMiddle) {
    struct Case { int width; double card_width; double x; };
    // The card is 440 px wide at most and keeps 24 px free on each side in a narrow window: 400 -
    // 48 = 352 at x 24, and (1000 - 440) / 2 = 280.
    for (const Case& c : {Case{400, 352, 24}, Case{1000, 440, 280}}) {
        SCOPED_TRACE(c.width);
        show(c.width, 600);
        resize(c.width, 600);
        open_dialog(QStringLiteral("不保存"));
        QQuickItem* card = dialog()->property("card").value<QQuickItem*>();
        const QRectF r = scene_rect(card);
        EXPECT_DOUBLE_EQ(r.width(), c.card_width);
        EXPECT_DOUBLE_EQ(r.x(), c.x);
        // Computed from the measured height, since that depends on the text. A card 200 px high
        // would start at (600 - 200) / 2 - 20 = 180.
        EXPECT_DOUBLE_EQ(r.y(), (600 - r.height()) / 2 - 20);
        // A long title wraps; the card grows and stays centred.
        const double before = r.height();
        // Sixty wide characters do not fit on one line at either card width. The title is changed
        // while the dialog is open, so the card must lay itself out again.
        w->set_confirm_title(QString(60, QChar(0x6587)));
        settle();
        const QRectF grown = scene_rect(card);
        EXPECT_GT(grown.height(), before);
        EXPECT_DOUBLE_EQ(grown.y(), (600 - grown.height()) / 2 - 20);
        w->set_confirm_visible(false);
        settle();
    }
}

TEST_F(OverlaysTest, AChoiceHidesTheDialogBeforeItsOneCallback) {
    show();
    for (const char* id : {"manager.confirm.cancel", "manager.confirm.secondary", "manager.confirm.ok"}) {
        SCOPED_TRACE(id);
        log.clear();
        open_dialog(QStringLiteral("不保存"));
        click(find_visible(id));
        // An ASSERT, because `front()` below needs an entry; the exact size also rules out a
        // double answer.
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log.front().find("(dialog open)"), std::string::npos) << log.front();
        EXPECT_FALSE(w->confirm_visible());
        // `confirm_visible` is already false at this point, but the loaded item may take longer to
        // go, so its removal is waited for.
        EXPECT_TRUE(spin_until([&] { settle(); return dialog() == nullptr; }));
    }
    // The accessibility press chooses the same way.
    log.clear();
    open_dialog(QString());
    press_action(find_visible("manager.confirm.ok"));
    settle();
    EXPECT_EQ(log, (std::vector<std::string>{"accept"}));
}

TEST_F(OverlaysTest, NothingBeneathTheDialogIsReachedAndTheFocusComesBack) {
    show();
    QQuickItem* search = find_visible("manager.search");
    ASSERT_NE(search, nullptr);
    // Gives the focus a known owner before the dialog opens, so the test can tell whether it
    // returns to the same item.
    search->forceActiveFocus(Qt::TabFocusReason);
    settle();
    open_dialog(QStringLiteral("不保存"));
    EXPECT_FALSE(search->hasActiveFocus());
    // Ctrl+S, Ctrl+N and plain typing would each leave a trace if they got past the dialog: a
    // callback in `log`, or text in the search field.
    key(Qt::Key_S, Qt::ControlModifier);
    key(Qt::Key_N, Qt::ControlModifier);
    type(QStringLiteral("ab"));
    // A click beside the card, where the header's "新建命令" lies beneath.
    const QPointF beneath = scene_rect(find_visible("manager.new")).center();
    // Sent to the window at the button's coordinates rather than to the button, so normal hit
    // testing decides which item gets it.
    QTest::mouseClick(w->quick_window(), Qt::LeftButton, {}, beneath.toPoint());
    settle();
    EXPECT_TRUE(log.empty()) << log.front();
    EXPECT_EQ(w->search_text(), QString());
    EXPECT_TRUE(dialog()->hasActiveFocus());
    key(Qt::Key_Escape);
    // Escape is the first entry in the log, which also confirms that nothing sent before it was
    // recorded.
    EXPECT_EQ(log, (std::vector<std::string>{"resume"}));
    EXPECT_TRUE(spin_until([&] { settle(); return search->hasActiveFocus(); }));
    // Closed by the controller rather than by a choice: the same return.
    open_dialog(QString());
    w->set_confirm_visible(false);
    EXPECT_TRUE(spin_until([&] { settle(); return search->hasActiveFocus(); }));
}

TEST_F(OverlaysTest, AccountCardLinesAndPlace) {
    show(1180, 700);
    w->set_account_available(true);
    // Opens the card by setting the root's property directly; no pointer movement is involved.
    w->root()->setProperty("accountCardOpen", true);
    struct Case {
        const char* name;
        bool signed_in;
        const char* email;
        const char* device;
        const char* status;
        // The expected texts from top to bottom. The first is also the card's accessible name.
        std::vector<QString> lines;
    };
    const QString hint = QStringLiteral("点击打开账户中心");
    const QString invite = QStringLiteral("登录后可以把命令加密备份到云端。不登录也能照常使用。");
    // A missing device name drops its line, while an empty status keeps an empty one, so the card
    // does not change height when a status text comes or goes.
    const std::vector<Case> cases{
        {"signed out", false, "", "", "", {QStringLiteral("未登录 · 仅本机"), invite, hint}},
        {"signed in", true, "me@example.com", "书房电脑", "已同步", {QStringLiteral("me@example.com"), QStringLiteral("设备：书房电脑"), QStringLiteral("已同步"), hint}},
        {"no device", true, "me@example.com", "", "已同步", {QStringLiteral("me@example.com"), QStringLiteral("已同步"), hint}},
        {"empty status", true, "me@example.com", "书房电脑", "", {QStringLiteral("me@example.com"), QStringLiteral("设备：书房电脑"), QString(), hint}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w->set_signed_in(c.signed_in);
        w->set_account_email(QString::fromUtf8(c.email));
        w->set_device_name(QString::fromUtf8(c.device));
        w->set_sync_status_text(QString::fromUtf8(c.status));
        settle();
        QQuickItem* card = find_visible("manager.account.card");
        ASSERT_NE(card, nullptr);
        // The visible text lines, top to bottom.
        std::vector<QQuickItem*> texts;
        // A `std::function` because the lambda calls itself. Invisible items are skipped together
        // with their children, so lines that do not apply are not counted.
        std::function<void(QQuickItem*)> collect = [&](QQuickItem* at) {
            for (QQuickItem* child : at->childItems()) {
                if (!child->isVisible()) continue;
                if (child->inherits("QQuickText")) texts.push_back(child);
                collect(child);
            }
        };
        collect(card);
        // Child order need not match the order on screen, so the texts are sorted by their scene
        // position.
        std::sort(texts.begin(), texts.end(), [&](QQuickItem* a, QQuickItem* b) { return scene_rect(a).y() < scene_rect(b).y(); });
        std::vector<QString> shown;
        double sum = 0;
        for (QQuickItem* t : texts) {
            shown.push_back(t->property("text").toString());
            sum += t->height();
            EXPECT_DOUBLE_EQ(scene_rect(t).x(), 12 + 12);
            // Matters most for the empty status, whose line must still take up its height.
            EXPECT_GT(t->height(), 0);
        }
        EXPECT_EQ(shown, c.lines);
        const QRectF r = scene_rect(card);
        EXPECT_DOUBLE_EQ(r.x(), 12);
        EXPECT_DOUBLE_EQ(r.width(), 260);
        EXPECT_DOUBLE_EQ(r.height(), 12 + sum + 4 * (texts.size() - 1) + 12);
        // The bottom edge is fixed at 644, so a card with more lines grows upwards.
        EXPECT_DOUBLE_EQ(r.bottom(), 700 - 56);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(card)->text(QAccessible::Name), c.lines.front());
        EXPECT_EQ(find_item(card, [](QQuickItem* i) { return i->inherits("QQuickMouseArea"); }), nullptr);
    }
    // A long address stays on one line, elided within 236 px.
    w->set_account_email(QStringLiteral("a-very-long-address-for-the-card-to-elide@example-mail-provider.com"));
    settle();
    QQuickItem* title = find_text(w->account_email(), find_visible("manager.account.card"));
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->property("truncated").toBool());
    // 236 is the card's 260 less the padding of 12 on each side.
    EXPECT_DOUBLE_EQ(title->width(), 236);
    // Hidden entry: never shown.
    w->set_account_available(false);
    // `accountCardOpen` is still true, so the unavailable account alone must be enough to hide the
    // card.
    settle();
    EXPECT_EQ(find_visible("manager.account.card"), nullptr);
}

TEST_F(OverlaysTest, DropOverlayFollowsSynthesizedDrags) {
    show();
    // A `QPointer` turns null if the view is destroyed, so the callback does not hold a dangling
    // pointer to it.
    QPointer<ManagerView> target(w);
    // The first callback reports hovering and the item count, and the second receives dropped
    // paths. This test never drops, so the second one does nothing.
    WindowEventHook hook = install_drop_collector(
        [target](bool hovering, std::size_t count) { manager_detail::set_drop_hover(target, hovering, static_cast<int>(count)); },
        [](std::vector<std::string>) {});
    for (int n : {1, 12}) {
        SCOPED_TRACE(n);
        QMimeData data;
        QList<QUrl> urls;
        for (int i = 0; i < n; ++i) urls << QUrl::fromLocalFile(QStringLiteral("/tmp/item-%1.txt").arg(i));
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Calls the hook directly with the window and the event, so no real drag session is
        // needed.
        hook(*w->quick_window(), enter);
        settle();
        QQuickItem* overlay = find_visible("manager.drop-overlay");
        ASSERT_NE(overlay, nullptr);
        const QString text = QStringLiteral("松开鼠标，添加 %1 个项目").arg(n);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(overlay)->text(QAccessible::Name), text);
        EXPECT_NE(find_text(text, overlay), nullptr);
        EXPECT_NE(find_text(QStringLiteral("会先打开检查窗口，确认后才写入命令库。"), overlay), nullptr);
        EXPECT_EQ(scene_rect(overlay), QRectF(0, 0, 1180, 760));
        // No input of its own: nothing to hover, click or focus.
        EXPECT_EQ(find_item(overlay, [](QQuickItem* i) { return i->inherits("QQuickMouseArea") || i->activeFocusOnTab(); }), nullptr);
        QDragMoveEvent move(QPoint(320, 310), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        hook(*w->quick_window(), move);
        settle();
        // Compares pointers: a move within the window must keep the same overlay item, not build a
        // new one.
        EXPECT_EQ(find_visible("manager.drop-overlay"), overlay);
        QDragLeaveEvent leave;
        hook(*w->quick_window(), leave);
        settle();
        EXPECT_FALSE(w->drop_hover());
        // The hover flag clears with the leave event, but the overlay may stay a little longer, so
        // its removal is polled. It must be gone before the next count is tried.
        EXPECT_TRUE(spin_until([&] { settle(); return find_visible("manager.drop-overlay") == nullptr; }));
    }
    // In a window 100 px wide the icon circle sits at the card's left edge.
    resize(100, 400);
    // Sets the view's properties directly, since only the layout is of interest here and not the
    // drag events.
    w->set_drop_count(2);
    w->set_drop_hover(true);
    settle();
    QQuickItem* overlay = find_visible("manager.drop-overlay");
    // The circle is picked out by its size of 56 by 56. At x 24 it ends at 80, inside the window's
    // 100 px.
    QQuickItem* circle = find_item(overlay, [](QQuickItem* i) { return i->width() == 56 && i->height() == 56; });
    ASSERT_NE(circle, nullptr);
    EXPECT_DOUBLE_EQ(scene_rect(circle).x(), 24);
}

// A drop whose file list cannot be read (the drag source went away, a selection time-out) ends the
// drag like any other drop: the overlay goes, and the next drag counts from zero.
TEST_F(OverlaysTest, ADropWithoutReadableFilesRemovesTheOverlay) {
    show();
    QPointer<ManagerView> target(w);
    // Counts calls of the paths callback. It must stay at zero, because none of the drops below
    // carries a local file.
    int drops = 0;
    WindowEventHook hook = install_drop_collector(
        [target](bool hovering, std::size_t count) { manager_detail::set_drop_hover(target, hovering, static_cast<int>(count)); },
        [&drops](std::vector<std::string>) { ++drops; });
    struct Case {
        const char* name;
        // Fills the data of the drop event only. The drag enters with readable files, and what it
        // offers changes by the time it is released.
        std::function<void(QMimeData&)> dropped;
    };
    // In the last case the text looks like a path, but plain text is not taken as a file list.
    const std::vector<Case> cases{
        {"no list at all", [](QMimeData&) {}},
        {"links but no local file", [](QMimeData& d) { d.setUrls({QUrl(QStringLiteral("https://example.com/a"))}); }},
        {"text only", [](QMimeData& d) { d.setText(QStringLiteral("/tmp/a")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData dragged;
        QList<QUrl> urls;
        // Six items, so a count left over from this drag would show up as 6 + 1 = 7 in the one
        // that follows.
        for (int i = 0; i < 6; ++i) urls << QUrl::fromLocalFile(QStringLiteral("/tmp/item-%1.txt").arg(i));
        dragged.setUrls(urls);
        QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
        hook(*w->quick_window(), enter);
        settle();
        ASSERT_NE(find_visible("manager.drop-overlay"), nullptr);
        QMimeData unreadable;
        c.dropped(unreadable);
        QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &unreadable, Qt::LeftButton, Qt::NoModifier);
        hook(*w->quick_window(), drop);
        settle();
        EXPECT_FALSE(w->drop_hover());
        EXPECT_TRUE(spin_until([&] { settle(); return find_visible("manager.drop-overlay") == nullptr; }));
        // The next drag of one item shows 1, not 7.
        QMimeData one;
        one.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/single.txt"))});
        QDragEnterEvent again(QPoint(300, 300), Qt::CopyAction, &one, Qt::LeftButton, Qt::NoModifier);
        hook(*w->quick_window(), again);
        settle();
        QQuickItem* overlay = find_visible("manager.drop-overlay");
        ASSERT_NE(overlay, nullptr);
        EXPECT_NE(find_text(QStringLiteral("松开鼠标，添加 1 个项目"), overlay), nullptr);
        // Ends the second drag so that the next case starts with no overlay and no hover.
        QDragLeaveEvent leave;
        hook(*w->quick_window(), leave);
        settle();
        EXPECT_TRUE(spin_until([&] { settle(); return find_visible("manager.drop-overlay") == nullptr; }));
    }
    EXPECT_EQ(drops, 0);
}

TEST_F(OverlaysTest, Screenshots) {
    for (bool dark : {false, true}) {
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        // Set before `show()` so that each round is drawn in its own scheme from the start.
        w->set_theme_dark(dark);
        show();
        show_toast(QStringLiteral("已保存「dev」"));
        // Keeps the toast from running out while the picture is taken.
        park_timer();
        take_screenshot(QStringLiteral("manager-toast-") + scheme);
        w->set_toast_visible(false);
        open_dialog(QString(), 4);
        w->set_confirm_title(QStringLiteral("删除「dev」"));
        w->set_confirm_message(QStringLiteral("删除前会自动备份，可以从备份还原。"));
        take_screenshot(QStringLiteral("manager-confirm-tone4-") + scheme);
        w->set_confirm_visible(false);
        open_dialog(QStringLiteral("不保存"), 3);
        // One Tab reaches cancel, the first button, so the picture includes the focus ring.
        key(Qt::Key_Tab);
        take_screenshot(QStringLiteral("manager-confirm-tone3-") + scheme);
        w->set_confirm_visible(false);
        w->set_drop_count(3);
        w->set_drop_hover(true);
        take_screenshot(QStringLiteral("manager-drop-overlay-") + scheme);
        w->set_drop_hover(false);
        w->root()->setProperty("accountCardOpen", true);
        w->set_signed_in(true);
        w->set_account_email(QStringLiteral("me@example.com"));
        w->set_device_name(QStringLiteral("书房电脑"));
        w->set_sync_status_text(QStringLiteral("已同步 · 刚刚"));
        w->set_sync_state(2);
        take_screenshot(QStringLiteral("manager-account-card-in-") + scheme);
        w->set_signed_in(false);
        w->set_account_email(QString());
        take_screenshot(QStringLiteral("manager-account-card-out-") + scheme);
        // The window is used again for the dark round, so the card is closed here, as each layer
        // above was hidden after its picture.
        w->root()->setProperty("accountCardOpen", false);
        settle();
    }
}

}  // namespace
}  // namespace murvale::app::sections_testing
