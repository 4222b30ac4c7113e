// The launcher's footer offscreen: the key hints, the status line with its tone icon, and the
// label and focus ring of the launch-with-arguments button.
#include "launcher_rows_support.h"

#include <QQmlComponent>

namespace murvale::app {
namespace {

using namespace launcher_testing;

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class LauncherFooterTest : public LauncherPartsFixture {};

TEST_F(LauncherFooterTest, HintsShowTheFourKeysWithTheirCaptions) {
    show();
    QQuickItem* select = item("launcher.hint.select");
    QQuickItem* actions = item("launcher.hint.actions");
    ASSERT_TRUE(select && actions);
    EXPECT_EQ(accessible(select).name, QStringLiteral("选择"));
    EXPECT_EQ(accessible(select).role, QAccessible::StaticText);
    EXPECT_EQ(accessible(actions).name, QStringLiteral("更多…"));
    QStringList keys;
    // A std::function rather than auto, because the lambda has to call itself by name. It visits
    // an item before its children, so the caps are collected in the order of the item tree.
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* i) {
        // The key caps share one object name, so a single lookup by name cannot tell them apart.
        // The walk gathers the accessible name of each.
        if (i->objectName() == QStringLiteral("keyCap")) keys << accessible(i).name;
        for (QQuickItem* c : i->childItems()) walk(c);
    };
    walk(item("hint-bar-cell"));
    EXPECT_EQ(keys, (QStringList{QStringLiteral("↑↓"), QStringLiteral("Enter"), QStringLiteral("Esc"), QStringLiteral("Ctrl+K")}));
    // Packed at the left, 6 px between cells: the caption follows its key cap.
    EXPECT_EQ(select->mapToScene(QPointF(0, 0)).x(), 14 + item("keyCap")->width() + 6);
    EXPECT_EQ(colour_of(select), hex("#6f7887"));
    set_dark(true);
    EXPECT_EQ(colour_of(select), hex("#8a93a3"));
}

TEST_F(LauncherFooterTest, StatusLineTakesTheHintsPlaceAndFollowsTheFailureTone) {
    show();
    // A status text that is not empty takes over the footer and removes the hints. Setting it back
    // to empty at the end of the test restores them.
    window->set_status_text(QStringLiteral("正在启动…"));
    QQuickItem* status = item("launcher.status");
    ASSERT_TRUE(status);
    EXPECT_FALSE(present("launcher.hint.select"));
    QQuickItem* icon = child(item("status-line-cell"), "icon");
    EXPECT_TRUE(icon->property("source").toUrl().toString().endsWith("info.svg"));
    EXPECT_EQ(colour_of(icon), hex("#1d64c8"));
    EXPECT_EQ(colour_of(status), hex("#4a5463"));
    EXPECT_EQ(icon->size(), QSizeF(14, 22));
    // The text begins after the 14 px icon and a gap of 4 px.
    EXPECT_EQ(status->x(), 14 + 4);
    // A failure is recorded: the same line turns red; clearing the failure turns it back.
    window->set_info_details(QStringLiteral("别名：calc"));
    // icon and status are the pointers fetched before the failure, so this checks that the
    // existing items change their picture and colour.
    EXPECT_TRUE(icon->property("source").toUrl().toString().endsWith("circle-alert.svg"));
    EXPECT_EQ(colour_of(status), hex("#c4321f"));
    EXPECT_EQ(colour_of(icon), hex("#c4321f"));
    // Empty details mean that no failure is recorded, and the text returns to its neutral colour
    // although the status text itself was not touched.
    window->set_info_details(QString());
    EXPECT_EQ(colour_of(status), hex("#4a5463"));

    // Longer than the footer: cut with an ellipsis, the whole message in the accessible label.
    const QString long_text = QString(120, QChar(0x957f));
    window->set_status_text(long_text);
    EXPECT_TRUE(status->property("truncated").toBool());
    EXPECT_EQ(accessible(status).name, long_text);
    // Both edges are converted to scene coordinates, as the two items need not share a parent. The
    // cut text must end at or before the divider.
    EXPECT_LE(status->mapToScene(QPointF(status->width(), 0)).x(), item("divider-box")->mapToScene(QPointF(0, 0)).x());
    window->set_status_text(QString());
    EXPECT_FALSE(present("launcher.status"));
    EXPECT_TRUE(present("launcher.hint.select"));
}

TEST_F(LauncherFooterTest, ACutStatusReadsWholeOnHoverAndInTheDescription) {
    show();
    const QString cut = QStringLiteral("无法以普通权限重启：请先从托盘退出 Murvale，再双击桌面或开始菜单图标以普通权限重新打开。") +
                        QString(60, QChar(0x957f));
    const QString fits = QStringLiteral("已复制");
    // whole is the text expected both on hover and as the accessible description. It is empty when
    // the visible line already says everything.
    struct Case {
        QString text, details;
        bool truncated;
        QString whole;
    };
    // Four combinations: a short text without details needs no extra text, a short text with
    // details gives the details alone, a cut text gives itself in full, and a cut text with
    // details gives both, joined by a line break.
    const Case cases[] = {
        {fits, QString(), false, QString()},
        {fits, QStringLiteral("错误代码 0x80070002"), false, QStringLiteral("错误代码 0x80070002")},
        {cut, QString(), true, cut},
        {cut, QStringLiteral("错误代码 0x80070002"), true, cut + QStringLiteral("\n错误代码 0x80070002")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " | " + c.details.toStdString());
        // Text and details are both set in every case, so details from the case before cannot
        // linger.
        window->set_status_text(c.text);
        window->set_status_details(c.details);
        QQuickItem* status = item("launcher.status");
        ASSERT_TRUE(status);
        EXPECT_EQ(status->property("truncated").toBool(), c.truncated);
        // The accessible name stays the full status text, cut or not. Details go into the
        // description and never into the name.
        EXPECT_EQ(accessible(status).name, c.text);
        EXPECT_EQ(accessible(status).description, c.whole);
        EXPECT_EQ(status->property("hoverText").toString(), c.whole);
    }
}

// Tone 4 is the only one here that changes the text colour. Tones 2, 3 and 4 have their own icons,
// while 0, 1, 5 and 9 all show the info icon, so a number without its own icon still gives a
// usable line.
TEST_F(LauncherFooterTest, StatusIconAndColourForEveryTone) {
    struct Case {
        int tone;
        const char* icon;
        const char* light_text;
        const char* dark_text;
    };
    const Case cases[] = {{0, "info", "#4a5463", "#b4bcc9"},         {1, "info", "#4a5463", "#b4bcc9"},
                          {2, "circle-check", "#4a5463", "#b4bcc9"}, {3, "triangle-alert", "#4a5463", "#b4bcc9"},
                          {4, "circle-alert", "#c4321f", "#ff8a80"}, {5, "info", "#4a5463", "#b4bcc9"},
                          {9, "info", "#4a5463", "#b4bcc9"}};
    // The status line is built alone from inline QML, with a plain object as its launcher that has
    // just the two properties given here. That lets the test set any tone number directly.
    QQmlComponent component(engine_.get());
    component.setData("import QtQuick\nimport Murvale\n"
                      "LauncherStatusLine { width: 300; height: 22\n"
                      "  launcher: QtObject { property string statusText: \"已复制\"; property int statusTone: 0 } }",
                      QUrl());
    // create() hands the object to the caller, so the unique_ptr deletes it. Being declared later,
    // it goes before the component does.
    std::unique_ptr<QObject> line(component.create());
    ASSERT_TRUE(line) << component.errorString().toStdString();
    auto* root = qobject_cast<QQuickItem*>(line.get());
    QObject* launcher = line->property("launcher").value<QObject*>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tone);
        // The line reads the tone through bindings, so changing the property on the live object is
        // enough, and nothing is rebuilt between cases.
        launcher->setProperty("statusTone", c.tone);
        for (bool dark : {false, true}) {
            set_dark(dark);
            QQuickItem* icon = child(root, "icon");
            EXPECT_TRUE(icon->property("source").toUrl().toString().endsWith(QString::fromLatin1(c.icon) + ".svg"));
            EXPECT_EQ(colour_of(child(root, "launcher.status")), hex(dark ? c.dark_text : c.light_text));
        }
    }
    // The loop ends on the dark theme, so the light one is put back.
    set_dark(false);
}

TEST_F(LauncherFooterTest, LaunchWithArgumentsLabelAndItsRing) {
    // The rows and the open arguments field are set before the window is shown, so the button's
    // label exists from the start.
    window->set_results(make_rows(2));
    window->set_extra_args_open(true);
    show();
    QQuickItem* label = item("launch-with-args-label");
    ASSERT_TRUE(label);
    EXPECT_EQ(accessible(label).role, QAccessible::StaticText);
    EXPECT_EQ(accessible(label).name, QStringLiteral("使用参数启动"));
    EXPECT_EQ(colour_of(label), hex("#ffffff"));
    EXPECT_EQ(label->height(), 34);
    EXPECT_FALSE(present("launch-with-args-focus-ring"));
    tab_to(item("launch-with-args-key-scope"));
    QQuickItem* ring = item("launch-with-args-focus-ring");
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->position(), QPointF(-3, -3));
    // 3 px on each side of the button: 652 + 6 = 658 wide and 34 + 6 = 40 high.
    EXPECT_EQ(ring->size(), QSizeF(658, 40));
    EXPECT_EQ(colour_of(ring->property("border").value<QObject*>()), hex("#2f6bff"));
    set_dark(true);
    EXPECT_EQ(colour_of(ring->property("border").value<QObject*>()), hex("#7aa7ff"));
    EXPECT_EQ(colour_of(label), hex("#ffffff"));
    // Taking the focus back to the search box must remove the ring itself, not merely recolour it.
    window->focus_input();
    EXPECT_TRUE(spin_until([&] { return !present("launch-with-args-focus-ring"); }));
}

}  // namespace
}  // namespace murvale::app
