// The overview page and the account window's button offscreen, through the adapter: the seven
// buttons by click, Space, Return and the accessibility action while idle and while busy, and a
// focused button losing its focus when busy turns true; the texts, the status dot and the row's
// geometry in wide and narrow windows; each button style's face, label and border; the step bar's
// tones.
#include "account_window_support.h"
#include "ui/window_root.h"
#include "ui/window_theme.h"

#include <QQmlComponent>

namespace murvale::app {
namespace {

using account_testing::AccountWindowFixture;
using account_testing::Calls;
using testing::spin_until;

// One row per button on the overview page. The id finds the item, the label is compared with the
// accessible name, and the call is the entry the window's log must show, with an argument after a
// colon: "open_account_page:5" is page 5.
struct OverviewButton {
    const char* id;
    const char* label;
    const char* call;
};
// The disable button has to stay last: the busy test clicks down this table and then expects the
// pointer to be resting on that button.
const OverviewButton kButtons[] = {
    {"account.overview.sync-now", "立即同步", "sync_now"},
    {"account.overview.logout", "退出登录", "request_logout"},
    {"account.overview.devices", "设备 ›", "open_account_page:5"},
    {"account.overview.history", "历史版本 ›", "open_account_page:6"},
    {"account.overview.restore", "从云端恢复 ›", "open_account_page:4"},
    {"account.overview.security", "安全 ›", "open_account_page:7"},
    {"account.overview.disable", "关闭同步（本地数据保留）", "ask_disable_sync"},
};

// Puts the window on the overview page with a known account, so every test starts from the same
// initial, email, status text and tone. The expected texts and the first dot colour in the row
// test come from these values.
class AccountOverviewTest : public AccountWindowFixture {
protected:
    void SetUp() override {
        AccountWindowFixture::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only, so without this check
        // the lines below would go on with a window that may not have been set up.
        if (HasFatalFailure()) return;
        window->set_account_email(QStringLiteral("lin.wei@example.com"));
        window->set_account_initial(QStringLiteral("L"));
        window->set_status_text(QStringLiteral("已同步 · 刚刚 · 12 条命令"));
        window->set_status_tone(2);
        window->set_page(3);
        show();
        turn();
    }
    // HexArgb writes alpha first, so "#00000000" is fully transparent and "#ff177a45" an opaque
    // green. The value is the one at this moment; callers that expect a change to take time poll
    // it through spin_until.
    QString colour(const char* id, const char* property = "color") const {
        return item_property(id, property).value<QColor>().name(QColor::HexArgb);
    }
    // The AccountActionButton whose face carries `id`.
    QQuickItem* button(const char* id) const {
        // The id sits on the face, a child of the button. The busy test needs both: opacity is
        // read from the button, the enabled state from the face.
        QQuickItem* face = find(id);
        return face ? face->parentItem() : nullptr;
    }
};

// Each button is driven through all its input routes in one pass, and the call log is compared
// once at the end, so a route that fires twice or not at all changes the length of the list.
TEST_F(AccountOverviewTest, EachButtonActsOnceByClickKeysAndAccessibilityWhenIdle) {
    for (const OverviewButton& b : kButtons) {
        SCOPED_TRACE(b.id);
        // Emptied per button, otherwise the calls of the buttons before it would be part of the
        // comparison below.
        clear_calls();
        EXPECT_EQ(accessible_name(b.id), QString::fromUtf8(b.label));
        EXPECT_EQ(accessible_role(b.id), QAccessible::Button);
        EXPECT_DOUBLE_EQ(scene_rect(b.id).height(), 34);
        EXPECT_GE(scene_rect(b.id).width(), 64);
        click(b.id);
        EXPECT_FALSE(focused(b.id)) << "a click takes no focus";
        EXPECT_FALSE(ring_shown(b.id));
        press_accessibly(b.id);
        // A click leaves the button unfocused, so focus has to be reached by Tab before any key is
        // sent. ASSERT stops here because the keys would otherwise go to whatever else holds the
        // focus.
        ASSERT_TRUE(tab_to(b.id));
        EXPECT_TRUE(ring_shown(b.id));
        key(Qt::Key_Space);
        key(Qt::Key_Return);
        key(Qt::Key_Enter);
        // Other keys pass on and do nothing here.
        key(Qt::Key_A);
        key(Qt::Key_Down);
        const std::string c = b.call;
        // Five entries: the click, the accessibility press, Space, Return and Enter. A and Down
        // add none, so the devices button gives "open_account_page:5" five times.
        EXPECT_EQ(calls(), (Calls{c, c, c, c, c}));
    }
}

TEST_F(AccountOverviewTest, WhileBusyEveryButtonIsDimmedInertAndOutOfTheTabOrder) {
    // A focused button first: it must lose the focus, or Space would still reach it.
    ASSERT_TRUE(tab_to("account.overview.logout"));
    // Busy is set while the logout button holds the focus, which makes the two key presses below a
    // real test of the lost focus.
    window->set_busy(true);
    turn();
    EXPECT_FALSE(focused("account.overview.logout"));
    key(Qt::Key_Space);
    key(Qt::Key_Return);
    for (const OverviewButton& b : kButtons) {
        SCOPED_TRACE(b.id);
        EXPECT_DOUBLE_EQ(button(b.id)->opacity(), 0.42);
        EXPECT_FALSE(find(b.id)->isEnabled()) << "reported as not enabled";
        click(b.id);
        press_accessibly(b.id);
    }
    // Twelve Tabs are more than the seven buttons, so the focus has had room to pass through all
    // of them. The Space after the loop would leave a call in the log if one had kept it.
    for (int i = 0; i < 12; ++i) key(Qt::Key_Tab);
    for (const OverviewButton& b : kButtons) EXPECT_FALSE(focused(b.id)) << b.id;
    key(Qt::Key_Space);
    // A single comparison covers all the busy input: the keys, the clicks, the accessibility
    // presses and the Space after the Tabs.
    EXPECT_EQ(calls(), Calls{});

    // Hovering shows no fill while busy.
    QTest::mouseMove(window->quick_window(), scene_rect("account.overview.logout").center().toPoint());
    turn();
    EXPECT_EQ(colour("account.overview.logout"), QStringLiteral("#00000000"));

    // Idle again: they work without the page being rebuilt.
    window->set_busy(false);
    turn();
    for (const OverviewButton& b : kButtons) {
        EXPECT_DOUBLE_EQ(button(b.id)->opacity(), 1.0) << b.id;
        click(b.id);
    }
    // The log was still empty when busy ended, so one click on each of the seven buttons must give
    // exactly seven entries.
    EXPECT_EQ(calls().size(), std::size(kButtons));
    // The last click left the pointer over the disable button, so its face must take a hover fill.
    // It is polled because the fill need not be there in the same instant.
    EXPECT_TRUE(spin_until([&] { return colour("account.overview.disable") != QStringLiteral("#00000000"); }, 5000))
        << "the last clicked button is hovered";
}

TEST_F(AccountOverviewTest, TheRowShowsTheAccountAndKeepsButtonWidthsInAnyWidth) {
    EXPECT_EQ(text("avatarLetter"), QStringLiteral("L"));
    EXPECT_EQ(text("account.overview.email"), QStringLiteral("lin.wei@example.com"));
    EXPECT_EQ(accessible_name("account.overview.status"), QStringLiteral("已同步 · 刚刚 · 12 条命令"));
    // Tone 2, set in SetUp, is the green dot.
    EXPECT_EQ(colour("statusDot"), QStringLiteral("#ff177a45"));
    const QRectF avatar = scene_rect("avatar");
    EXPECT_EQ(avatar.size(), QSizeF(40, 40));
    EXPECT_DOUBLE_EQ(avatar.left(), 20);
    // Both widths are taken at the fixture's own window size and compared again at 1200 px, which
    // shows that the extra room goes elsewhere.
    const double sync_width = scene_rect("account.overview.sync-now").width();
    const double logout_width = scene_rect("account.overview.logout").width();
    EXPECT_GT(sync_width, 64) << "icon, label and padding";
    // Tones outside 1..5 draw the neutral dot; the scheme recolours at once.
    window->set_status_tone(9);
    EXPECT_EQ(colour("statusDot"), QStringLiteral("#ff4a5463"));
    // Tone 4 is read under the dark scheme, and the scheme is set back to light afterwards so that
    // the rest of the test runs as it began.
    window->set_status_tone(4);
    window->set_theme_dark(true);
    EXPECT_EQ(colour("statusDot"), QStringLiteral("#ffff8a80"));
    EXPECT_EQ(colour("avatar"), QStringLiteral("#ff3d74ff"));
    window->set_theme_dark(false);

    // A wide window widens only the info column; a narrow one elides the texts, never a button
    // below 64 px.
    window->quick_window()->resize(1200, 560);
    turn();
    EXPECT_DOUBLE_EQ(scene_rect("account.overview.sync-now").width(), sync_width);
    EXPECT_DOUBLE_EQ(scene_rect("account.overview.logout").width(), logout_width);
    EXPECT_DOUBLE_EQ(scene_rect("account.overview.logout").right(), 1200 - 20);
    // 92 characters of email and 80 wide ideographs of status, far more than the info column can
    // hold at 640 px, so both texts have to elide.
    window->set_account_email(QString(80, QLatin1Char('x')) + QStringLiteral("@example.com"));
    window->set_status_text(QString(80, QChar(0x540C)));
    window->quick_window()->resize(640, 480);
    turn();
    EXPECT_TRUE(item_property("account.overview.email", "truncated").toBool());
    EXPECT_TRUE(item_property("account.overview.status", "truncated").toBool());
    // Truncated alone could also be true of a wrapped text that was cut off; one line shows that
    // the email is elided and not wrapped.
    EXPECT_EQ(item_property("account.overview.email", "lineCount").toInt(), 1);
    for (const OverviewButton& b : kButtons) EXPECT_GE(scene_rect(b.id).width(), 64) << b.id;
    // The row must end at the 20 px margin, 620 in a 640 px window. The half pixel allows for
    // fractional text widths.
    EXPECT_LE(scene_rect("account.overview.logout").right(), 640 - 20 + 0.5);
    EXPECT_LE(scene_rect("account.overview.email").right(), scene_rect("account.overview.sync-now").left());

    // Links left-aligned 8 px apart; the turn-off button at the right end.
    const QRectF devices = scene_rect("account.overview.devices"), history = scene_rect("account.overview.history");
    EXPECT_DOUBLE_EQ(devices.left(), 20);
    EXPECT_DOUBLE_EQ(history.left(), devices.right() + 8);
    EXPECT_DOUBLE_EQ(scene_rect("account.overview.disable").right(), 640 - 20);
    EXPECT_DOUBLE_EQ(devices.top(), scene_rect("avatar").bottom() + 12);

    // An empty initial leaves the circle without a letter; an empty status only the dot.
    window->set_account_initial(QString());
    window->set_status_text(QString());
    turn();
    EXPECT_EQ(text("avatarLetter"), QString());
    EXPECT_TRUE(is_shown("avatar"));
    EXPECT_TRUE(is_shown("statusDot"));
}

// Five buttons of the five styles in a window of their own, the compact one with an icon only.
class AccountButtonStyleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the component is loaded, or "import Murvale" in the source below would
        // not resolve.
        add_qml_import_path(engine_);
        QQmlComponent component(&engine_);
        // All six buttons raise the same counter on the window, so one number at the end tells
        // whether each of them clicked.
        component.setData(R"(
            import QtQuick
            import Murvale
            Window {
                width: 600; height: 120; visible: true
                property int clicks: 0
                Row {
                    x: 10; y: 10; spacing: 8
                    AccountActionButton { accessibleId: "primary"; text: "登录"; style: "primary"; onClicked: clicks++ }
                    AccountActionButton { accessibleId: "secondary"; text: "保存到文件"; style: "secondary"; onClicked: clicks++ }
                    AccountActionButton { accessibleId: "link"; text: "用验证码登录 ›"; style: "link"; onClicked: clicks++ }
                    AccountActionButton { accessibleId: "danger"; text: "删除"; style: "danger"; onClicked: clicks++ }
                    AccountActionButton { accessibleId: "softDanger"; text: "删除云端数据并注销…"; style: "softDanger"
                                          iconSource: Icons.trash2; onClicked: clicks++ }
                    AccountActionButton { accessibleId: "compact"; compact: true; style: "link"; iconSource: Icons.x
                                          accessibleName: "关闭提示"; onClicked: clicks++ }
                }
            })",
                           QUrl(QStringLiteral("qrc:/account_button_styles.qml")));
        ASSERT_FALSE(component.isError()) << component.errorString().toStdString();
        // create() hands over ownership, which root_ takes. The cast gives null if the root object
        // is not a window, and the next line stops the test then.
        root_.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(root_);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(root_.get()));
        // Parks the pointer in the bottom right corner of the 600 x 120 window. The row ends near
        // y = 44, so no button starts out hovered and the first colours read are the normal ones.
        QTest::mouseMove(root_.get(), QPoint(599, 119));
    }
    void TearDown() override {
        // The window goes first, so that warnings raised while its items are destroyed are still
        // counted by the check below.
        root_.reset();
        EXPECT_TRUE(warnings_.warnings.isEmpty()) << warnings_.warnings.join(QLatin1Char('\n')).toStdString();
    }
    QQuickItem* face(const char* id) const {
        return root_->findChild<QQuickItem*>(QString::fromLatin1(id));
    }
    QString colour(const char* id) const { return face(id)->property("color").value<QColor>().name(QColor::HexArgb); }
    // Null for a button without text, which the compact case relies on.
    QQuickItem* label(const char* id) const { return face(id)->findChild<QQuickItem*>(QStringLiteral("label")); }

    // Declared first, so it is listening before the engine exists and outlives it. The window
    // comes last and is destroyed before the engine that made it.
    account_testing::WarningCollector warnings_;
    QQmlEngine engine_;
    std::unique_ptr<QQuickWindow> root_;
};

TEST_F(AccountButtonStyleTest, EachStyleHasItsFaceLabelBorderAndSize) {
    struct Case {
        const char* id;
        const char* face;        // normal, light scheme
        const char* face_dark;
        // Null means that the button must have no label item at all; the weight is then not looked
        // at.
        const char* label;       // label colour, light
        int weight;
        int border;
        int height;
        double min_width;
    };
    const Case cases[] = {
        {"primary", "#ff2f6bff", "#ff3d74ff", "#ffffffff", 600, 0, 34, 64},
        {"secondary", "#ffffffff", "#ff1e2128", "#ff151a22", 500, 1, 34, 64},
        {"link", "#00000000", "#00000000", "#ff4a5463", 500, 0, 34, 64},
        {"danger", "#ffd93a28", "#ffe5483a", "#ffffffff", 600, 0, 34, 64},
        {"softDanger", "#fffdecea", "#ff43201d", "#ffc4321f", 500, 0, 34, 64},
        {"compact", "#00000000", "#00000000", nullptr, 0, 0, 28, 28},
    };
    for (int dark = 0; dark < 2; ++dark) {
        set_window_theme(root_.get(), dark == 1);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.id);
            // Polled because a face may take a while to reach its new colour after a scheme
            // change. The stream prints the colour it stopped at.
            EXPECT_TRUE(spin_until([&] { return colour(c.id) == QLatin1String(dark ? c.face_dark : c.face); }, 5000))
                << colour(c.id).toStdString();
            // The second pass checks the dark face colours alone; borders, sizes and labels are
            // compared in the light scheme.
            if (dark) continue;
            EXPECT_EQ(face(c.id)->property("border").value<QObject*>()->property("width").toInt(), c.border);
            EXPECT_DOUBLE_EQ(face(c.id)->height(), c.height);
            EXPECT_GE(face(c.id)->width(), c.min_width);
            if (c.label) {
                ASSERT_NE(label(c.id), nullptr);
                EXPECT_EQ(label(c.id)->property("color").value<QColor>().name(QColor::HexArgb), QLatin1String(c.label));
                EXPECT_EQ(label(c.id)->property("font").value<QFont>().weight(), c.weight);
            } else {
                EXPECT_EQ(label(c.id), nullptr) << "no text, no label";
            }
        }
    }
    // The hover colours below are those of the light scheme.
    set_window_theme(root_.get(), false);
    // A short text still gives 64 px, centred; the compact icon button is 8 + 16 + 8.
    EXPECT_DOUBLE_EQ(face("primary")->width(), 64);
    EXPECT_DOUBLE_EQ(face("compact")->width(), 32);
    EXPECT_GT(face("softDanger")->width(), face("secondary")->width());

    // Hover fills (primary darker, secondary and link the muted fill); press only darkens primary.
    const struct {
        const char* id;
        const char* hovered;
    } hovers[] = {{"primary", "#ff1f56e0"}, {"secondary", "#fff0f2f5"}, {"link", "#fff0f2f5"}, {"danger", "#ffb92e1e"}};
    for (const auto& h : hovers) {
        QQuickItem* f = face(h.id);
        // QTest wants window coordinates, so the centre of the face is mapped from the item to the
        // scene. Moving on to the next button also ends the hover of the one before.
        QTest::mouseMove(root_.get(), f->mapToScene(QPointF(f->width() / 2, f->height() / 2)).toPoint());
        EXPECT_TRUE(spin_until([&] { return colour(h.id) == QLatin1String(h.hovered); }, 5000))
            << h.id << " " << colour(h.id).toStdString();
    }
    // Every style clicks.
    for (const char* id : {"primary", "secondary", "link", "danger", "softDanger", "compact"}) {
        QQuickItem* f = face(id);
        QTest::mouseClick(root_.get(), Qt::LeftButton, {}, f->mapToScene(QPointF(f->width() / 2, f->height() / 2)).toPoint());
    }
    // Nothing was clicked earlier in this test, so six is one click per style.
    EXPECT_EQ(root_->property("clicks").toInt(), 6);
}

// A visual child (Repeater rows included) by objectName.
QQuickItem* child_item(QQuickItem* parent, const QString& name) {
    // childItems() follows the visual parent, while findChild() follows the QObject parent, which
    // for a Repeater's rows need not be this item. It looks at direct children only and gives null
    // if none matches, which the step bar test also uses to show that a badge is absent.
    for (QQuickItem* c : parent->childItems())
        if (c->objectName() == name) return c;
    return nullptr;
}

// A badge's tone depends on its index against the current step: below it 2 (done), equal to it 5
// (current), above it 0 (to come). With four labels and current 2 that gives 2, 2, 5, 0. One bar
// is reused for all the cases, so shrinking and emptying the list is tested too.
TEST(AccountStepBarTest, BadgesAreDoneCurrentOrToComeByTheirPlace) {
    account_testing::WarningCollector warnings;
    QQmlEngine engine;
    add_qml_import_path(engine);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Murvale\nStepBar {}", QUrl(QStringLiteral("qrc:/account_step_bar.qml")));
    std::unique_ptr<QObject> bar(component.create());
    ASSERT_TRUE(bar) << component.errorString().toStdString();
    const QStringList setup{QStringLiteral("设置加密密码"), QStringLiteral("保存恢复密钥"), QStringLiteral("确认"),
                            QStringLiteral("设备名称")};
    const QStringList regenerating{QStringLiteral("保存恢复密钥"), QStringLiteral("确认")};
    struct Case {
        QStringList labels;
        int current;
        std::vector<int> tones;
    };
    const Case cases[] = {
        {setup, 0, {5, 0, 0, 0}},
        {setup, 2, {2, 2, 5, 0}},
        {regenerating, 0, {5, 0}},   // setup step 1 while regenerating
        {regenerating, 2, {2, 2}},   // past the end: every badge done
        {regenerating, -1, {0, 0}},  // before the start: every badge to come
        {{QStringLiteral("选来源"), QStringLiteral("选版本"), QStringLiteral("选方式")}, 1, {2, 5, 0}},
        {{}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.labels.size() << " labels, current " << c.current);
        bar->setProperty("stepLabels", c.labels);
        bar->setProperty("currentStep", c.current);
        QCoreApplication::processEvents();
        // processEvents() may leave objects queued by deleteLater() alive, so they are deleted
        // explicitly here. Going from four labels to two, an old "step2" could otherwise still be
        // found by the absence check below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto* item = qobject_cast<QQuickItem*>(bar.get());
        std::vector<int> tones;
        for (int i = 0; i < c.labels.size(); ++i) {
            // Names count from 0 and the shown text from 1: "step0" reads "1 设置加密密码".
            QQuickItem* badge = child_item(item, QStringLiteral("step%1").arg(i));
            ASSERT_NE(badge, nullptr) << i;
            EXPECT_EQ(badge->property("text").toString(), QString::number(i + 1) + QLatin1Char(' ') + c.labels[i]);
            EXPECT_DOUBLE_EQ(badge->height(), 22);
            tones.push_back(badge->property("tone").toInt());
        }
        EXPECT_EQ(tones, c.tones);
        // The name just past the end must not exist: "step2" for two labels, "step0" for an empty
        // list.
        EXPECT_EQ(child_item(item, QStringLiteral("step%1").arg(c.labels.size())), nullptr);
    }
    EXPECT_TRUE(warnings.warnings.isEmpty()) << warnings.warnings.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
}  // namespace murvale::app
