#pragma once
// The real account window built offscreen for tests, through its adapter, with every callback
// recorded and every Qt or QML warning collected (a test fails on any).
//
// How a page test uses it (copy this pattern; put the file in tests/account/ as *_test.cpp, the
// folder's executable murvale_account_tests picks it up):
//
//     #include "account_window_support.h"
//
//     namespace murvale::app {
//     namespace {
//     using account_testing::AccountWindowFixture;
//
//     class SignInPageTest : public AccountWindowFixture {};
//
//     TEST_F(SignInPageTest, SendingTheCodeRaisesTheCallbackOnce) {
//         show();                                  // exposed and active (keys need it)
//         window->set_page(0);                     // the adapter's setters, as the controller
//         window->set_login_email("a@example.com");  //   writes; the page is rebuilt on every
//                                                  //   page change
//         ASSERT_NE(find("account.login.email"), nullptr);  // items by accessible id (objectName)
//         click("account.login.send-code");        // pointer, centre of the item
//         press_accessibly("account.login.send-code");      // the accessibility default action
//         tab_to("account.login.send-code");       // Tab until the id's focus area has focus
//         key(Qt::Key_Space);                      // keys to the window
//         EXPECT_EQ(calls(), (Calls{"send_login_code", "send_login_code", "send_login_code"}));
//         EXPECT_EQ(text("account.login.email"), "a@example.com");
//     }
//     }  // namespace
//     }  // namespace murvale::app
//
// - `calls()` lists every callback raised, by its C++ name, an int argument after a colon
//   ("open_account_page:5"); `clear_calls()` forgets them.
// - A page item is found by its objectName; `page()` is the page on show (null without a file).
//   Pages reach the state only through `account` (window->state_root() is that item).
// - Row lists: window->set_account_devices_model(rows(...)) with `make_rows`.
// - A widget's look: `item_property(id, "opacity")`, `is_shown(id)`, `focused(id)`.
// - Light and dark: window->set_theme_dark(true); the fixture puts the scheme back to light.
// - The JSON item tree that end-to-end tests read is account_item_tree(window->quick_window()).
//   Against the real program under Xvfb: start it with MURVALE_ACCOUNT_TREE_FILE=<path>; the window
//   rewrites that file after each frame it draws (entries: id, role, label, enabled, visible,
//   focus, x, y, width, height; see src/account/account_item_tree.h). Wait for the entry you need,
//   with a generous bound.
// - Page files load as Qt.resolvedUrl("<Name>.qml") (the QML module is flat); a page's root item
//   declares `property Item account: null`.

#include "account/account_item_tree.h"
#include "account/account_window.h"
#include "launcher_window_support.h"
#include "shell_fakes.h"
#include "support/offscreen_window.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace murvale::app::account_testing {

using Calls = std::vector<std::string>;
using testing::spin_until;

// Every Qt or QML warning while it lives (the launcher tests' collector).
using WarningCollector = launcher_testing::WarningCollector;

template <class T>
std::shared_ptr<const std::vector<T>> make_rows(std::vector<T> rows) {
    return std::make_shared<const std::vector<T>>(std::move(rows));
}

class AccountWindowFixture : public testing::OffscreenWindowTest<AccountWindow> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(make_view(new_account_window));
        record_every_callback();
    }
    // The scheme back to light before the window goes.
    void TearDown() override {
        if (window) window->set_theme_dark(false);
        OffscreenWindowTest::TearDown();
    }

    void record_every_callback() {
#define MURVALE_ACCOUNT_RECORD(name, qml) window->on_##name([this] { calls_.push_back(#name); });
        MURVALE_ACCOUNT_CALLBACKS(MURVALE_ACCOUNT_RECORD)
#undef MURVALE_ACCOUNT_RECORD
#define MURVALE_ACCOUNT_RECORD_INT(name, qml, arg) \
    window->on_##name([this](int v) { calls_.push_back(std::string(#name) + ":" + std::to_string(v)); });
        MURVALE_ACCOUNT_INT_CALLBACKS(MURVALE_ACCOUNT_RECORD_INT)
#undef MURVALE_ACCOUNT_RECORD_INT
        window->on_close_requested([this] { calls_.push_back("close_requested"); });
    }

    // The callbacks raised so far, without update_password_strength unless asked for (the window
    // raises it on every change of setup_password).
    Calls calls(bool with_strength = false) const {
        Calls out;
        for (const auto& c : calls_)
            if (with_strength || c != "update_password_strength") out.push_back(c);
        return out;
    }
    void clear_calls() { calls_.clear(); }

    void show() {
        QQuickWindow* w = window->quick_window();
        ASSERT_TRUE(window->show_window().ok());
        ASSERT_NO_FATAL_FAILURE(testing::activate_shown(w));
        // The pointer stays where an earlier test left it: start from a corner, hovering nothing.
        QTest::mouseMove(w, QPoint(1, 1));
    }
    // The window settles: change handlers run, items a Loader dropped are gone, and (while the
    // window is shown) the layouts are solved by one more drawn frame.
    void turn() const {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QQuickWindow* w = window ? window->quick_window() : nullptr;
        if (!w || !w->isExposed()) return;
        bool swapped = false;
        auto c = QObject::connect(w, &QQuickWindow::frameSwapped, w, [&] { swapped = true; }, Qt::DirectConnection);
        w->update();
        spin_until([&] { return swapped; }, 5000);
        QObject::disconnect(c);
        QCoreApplication::processEvents();
    }

    // Items with the objectName `id`, in tree order (what Repeaters and Loaders made included).
    std::vector<QQuickItem*> all(const QString& id) const {
        return testing::find_all_named(window->quick_window()->contentItem(), id);
    }
    QQuickItem* find(const QString& id) const { return testing::find_named(window->quick_window()->contentItem(), id); }
    QQuickItem* find(const char* id) const { return find(QString::fromUtf8(id)); }
    // Present and drawn (every ancestor visible, none fully transparent).
    bool is_shown(const char* id) const {
        QQuickItem* item = find(id);
        if (!item) return false;
        for (QQuickItem* i = item; i; i = i->parentItem())
            if (!i->isVisible() || i->opacity() <= 0.0) return false;
        return true;
    }
    QQuickItem* page() const { return window->page_item(); }
    QVariant item_property(const char* id, const char* property) const {
        QQuickItem* item = find(id);
        return item ? item->property(property) : QVariant();
    }
    QString text(const char* id) const { return item_property(id, "text").toString(); }
    // The accessible label of the item (what a screen reader says).
    QString accessible_name(const char* id) const {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(find(id));
        return a ? a->text(QAccessible::Name) : QString();
    }
    QAccessible::Role accessible_role(const char* id) const {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(find(id));
        return a ? a->role() : QAccessible::NoRole;
    }
    // Whether the keyboard focus is on the item or inside it (a button's focus area).
    bool focused(const char* id) const {
        QQuickItem* item = find(id);
        QQuickItem* f = window->quick_window()->activeFocusItem();
        return item && f && (f == item || item->isAncestorOf(f));
    }
    // Whether the button whose face is `id` draws its focus ring.
    bool ring_shown(const char* id) const {
        QQuickItem* face = find(id);
        QObject* ring = face ? face->findChild<QObject*>(QStringLiteral("focusRing")) : nullptr;
        return ring && ring->property("item").value<QObject*>() != nullptr;
    }
    QRectF scene_rect(const char* id) const { return testing::scene_rect(find(id)); }

    void click_at(QPointF scene_point) const {
        QTest::mouseClick(window->quick_window(), Qt::LeftButton, {}, scene_point.toPoint());
    }
    void click(const char* id) const {
        QQuickItem* item = find(id);
        ASSERT_NE(item, nullptr) << id;
        testing::click_item(window->quick_window(), item);
    }
    void press_accessibly(const char* id) const {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(find(id));
        ASSERT_TRUE(a && a->actionInterface()) << id;
        a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }
    void key(Qt::Key k, Qt::KeyboardModifiers m = {}) const { QTest::keyClick(window->quick_window(), k, m); }
    // Presses Tab until the item `id` (or something inside it) has the keyboard focus; false when
    // it never gets it within `limit` presses.
    bool tab_to(const char* id, int limit = 40) const {
        for (int i = 0; i < limit; ++i) {
            if (focused(id)) return true;
            key(Qt::Key_Tab);
        }
        return focused(id);
    }

    std::unique_ptr<AccountWindow>& window = view_;

private:
    Calls calls_;
};

}  // namespace murvale::app::account_testing
