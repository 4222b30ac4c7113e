// The About window offscreen: one window however often it is opened, its texts and sizes, the
// toolkit panel's toggle by click and keys, and a fresh window after a close.
#include "launcher_window_support.h"
#include "services/ui_state.h"
#include "settings/about_window.h"
#include "settings/app_version.h"

#include <QAccessible>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

namespace murvale::app {
namespace {

using launcher_testing::WarningCollector;
using testing::spin_until;

// Each test runs with its own QML engine and warning collector. open() goes through the public
// entry point, find() looks names up in the window's visual tree, and the teardown fails the test
// if a warning was collected on the way.
class AboutWindowTest : public ::testing::Test {
protected:
    // The order matters: the window is forgotten first, then pending deferred deletes are
    // delivered by hand so they run while the engine still exists, and only then does the engine
    // go. The warnings are read last, so those raised during the teardown count too.
    void TearDown() override {
        forget_about_window();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        reset_ui_state();
        engine_.reset();
        EXPECT_TRUE(warnings_.warnings.isEmpty()) << warnings_.warnings.join(QLatin1Char('\n')).toStdString();
    }

    // Returns null when no window came up, so callers assert on the result before using it.
    // Exposure is a non-fatal expectation: the test goes on and reports what else differs.
    AboutWindow* open() {
        open_about_window(*engine_);
        AboutWindow* w = current_about_window();
        if (w) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(w->quick_window()));
        }
        return w;
    }
    // Depth-first over childItems(), the visual tree, and not over QObject ownership. An item
    // taken out of the scene is no longer found, and the toggle test uses this to see the panel
    // go.
    static QQuickItem* find_in(QQuickItem* item, const QString& id) {
        if (item->objectName() == id) return item;
        for (QQuickItem* child : item->childItems())
            if (QQuickItem* found = find_in(child, id)) return found;
        return nullptr;
    }
    QQuickItem* find(AboutWindow* w, const char* id) const {
        return find_in(w->quick_window()->contentItem(), QString::fromLatin1(id));
    }

    // Declared before the engine, so it is built first and destroyed last.
    WarningCollector warnings_;
    std::unique_ptr<QQmlEngine> engine_ = std::make_unique<QQmlEngine>();
};

TEST_F(AboutWindowTest, OneWindowWithTheVersionTheCreditAndTheSizes) {
    AboutWindow* w = open();
    ASSERT_TRUE(w);
    EXPECT_EQ(open(), w);  // the settings' button, the tray and the More menu reach this one
    QQuickWindow* q = w->quick_window();
    EXPECT_EQ(q->title(), QStringLiteral("Murvale · 关于"));
    EXPECT_EQ(q->minimumSize(), QSize(420, 350));
    EXPECT_EQ(q->size(), QSize(520, 460));
    // Compared with program_version_text() and not with a literal, so a new version needs no edit
    // here.
    EXPECT_EQ(w->version_text(), program_version_text());
    EXPECT_EQ(find(w, "about.version")->property("text").toString(), QStringLiteral("版本 ") + program_version_text());
    const QString credit = find(w, "about.credit")->property("text").toString();
    // qVersion() is the version of the Qt library loaded at run time, so the credit has to name
    // that one.
    EXPECT_TRUE(credit.contains(QStringLiteral("Qt ") + QString::fromLatin1(qVersion()))) << credit.toStdString();
    EXPECT_TRUE(credit.contains(QStringLiteral("LGPL-3.0")));
    EXPECT_TRUE(credit.contains(QStringLiteral("其他第三方组件及完整许可见随包 THIRD-PARTY-NOTICES.txt。")));
    EXPECT_EQ(find(w, "about.licences")->property("text").toString(), QStringLiteral("第三方组件许可"));
    EXPECT_EQ(find(w, "thanks.qt-site")->property("text").toString(), QStringLiteral("https://www.qt.io"));
    // At the minimum size the box keeps at least 50 of height.
    q->resize(420, 350);
    // Polled, since the resize and the layout after it need events to run. The window height is
    // part of the condition: without it the box's height from before the resize could already
    // satisfy the test.
    EXPECT_TRUE(spin_until([&] { return find(w, "about.box")->height() >= 50 && q->height() == 350; }));
}

TEST_F(AboutWindowTest, ToggleShowsAndHidesTheToolkitPanelByClickAndKeys) {
    AboutWindow* w = open();
    ASSERT_TRUE(w);
    QQuickItem* toggle = find(w, "thanks.toggle-qt");
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(w->show_toolkit_credits());
    EXPECT_TRUE(find(w, "about.toolkit-panel"));
    // The accessible name tells what pressing does next: collapse while the panel is shown, "关于
    // Qt" while it is hidden.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(toggle)->text(QAccessible::Name), QStringLiteral("收起 Qt 信息"));
    // mouseClick takes window coordinates, so the item's own centre is mapped to the scene first.
    const QPointF centre = toggle->mapToScene(QPointF(toggle->width() / 2, toggle->height() / 2));
    QTest::mouseClick(w->quick_window(), Qt::LeftButton, {}, centre.toPoint());
    EXPECT_FALSE(w->show_toolkit_credits());
    EXPECT_EQ(w->toggle_label(), QStringLiteral("关于 Qt"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(toggle)->text(QAccessible::Name), QStringLiteral("关于 Qt"));
    // The property has already flipped here, but the item may leave the tree later, hence the
    // wait.
    EXPECT_TRUE(spin_until([&] { return find(w, "about.toolkit-panel") == nullptr; }));
    // A click gives no focus ring; Tab does; Space and Return toggle, a letter does nothing.
    EXPECT_FALSE(toggle->parentItem()->findChild<QQuickItem*>(QStringLiteral("focusRing")));
    // Focus is given with the Tab reason to stand in for a real Tab press; the reason is what
    // separates keyboard focus from the click above.
    toggle->findChild<QQuickItem*>(QStringLiteral("focusArea"))->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_TRUE(toggle->findChild<QQuickItem*>(QStringLiteral("focusRing")));
    // The click left the panel hidden, so Space shows it, Return hides it and A must leave it
    // hidden.
    QTest::keyClick(w->quick_window(), Qt::Key_Space);
    EXPECT_TRUE(w->show_toolkit_credits());
    QTest::keyClick(w->quick_window(), Qt::Key_Return);
    EXPECT_FALSE(w->show_toolkit_credits());
    QTest::keyClick(w->quick_window(), Qt::Key_A);
    EXPECT_FALSE(w->show_toolkit_credits());
    // Shown again, the window keeps its state.
    EXPECT_EQ(open(), w);
    EXPECT_FALSE(w->show_toolkit_credits());
}

TEST_F(AboutWindowTest, CloseHidesAtOnceAndTheNextOpeningBuildsAFreshWindow) {
    AboutWindow* w = open();
    ASSERT_TRUE(w);
    // Moves the state off its starting value, true to false, so the last checks can tell a fresh
    // window from a kept one.
    w->invoke_toggle_toolkit_credits();
    // A QPointer turns null when its object dies. Comparing addresses would prove nothing, as a
    // new window may be allocated where the old one was.
    QPointer<AboutWindow> first(w);
    w->quick_window()->close();
    // Read straight after close(), before events are processed: the window is hidden at once while
    // the object is still there to ask.
    EXPECT_FALSE(w->quick_window()->isVisible());
    EXPECT_TRUE(spin_until([&] { return current_about_window() == nullptr; }));
    EXPECT_TRUE(spin_until([&] { return first.isNull(); }));
    AboutWindow* again = open();
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->show_toolkit_credits());
    EXPECT_TRUE(again->quick_window()->isVisible());
}

TEST(HttpsLinkTest, OnlyHttpsAddressesAreOpened) {
    for (const char* bad : {"http://www.qt.io", "file:///etc/passwd", "", "https://", "javascript:alert(1)"}) {
        auto r = open_https_link(bad);
        EXPECT_FALSE(r.ok()) << bad;
        if (!r.ok()) EXPECT_EQ(r.message(), "只能打开 https 链接。");
    }
}

}  // namespace
}  // namespace murvale::app
