// The confirm dialogs of every window that has one (account, import review, manager), offscreen
// through their adapters: whatever was pressed at the last opening, a dialog opens again with the
// keyboard focus on its own key scope, no button focused or ringed, and Return and Space answer
// nothing. Screenshots of every reopened dialog, light and dark.
#include "three_windows_support.h"
#include "launcher_window_support.h"
#include "manager/manager_window.h"
#include "review/review_window.h"
#include "review/review_window_factory.h"

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace murvale::app {
namespace {

using launcher_testing::WarningCollector;
using Keys = std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>;

// One window with its confirm dialog, opened and read as its controller does.
struct DialogUnderTest {
    std::string name;
    QString scope_id;  // the objectName of the item that must hold the keyboard focus on opening
    QQuickWindow* window = nullptr;
    std::function<void()> open;
    std::function<bool()> shown;
    std::function<void()> hide;
    std::function<void(bool)> set_dark;
    // The handlers installed in `SetUp` append here, so an empty list means that none of them was
    // called.
    std::vector<std::string> answers;
};

bool is_button(QQuickItem* item) {
    // The walk goes up through the parents, because the focus may sit on an unnamed item inside a
    // button. A scope such as `manager.confirm` matches none of the endings. A null item gives
    // false.
    for (QQuickItem* at = item; at; at = at->parentItem()) {
        const QString id = at->objectName();
        if (id.endsWith(QLatin1String(".cancel")) || id.endsWith(QLatin1String(".ok")) ||
            id.endsWith(QLatin1String(".secondary")) || id.endsWith(QLatin1String(".discard")) ||
            id.endsWith(QLatin1String(".focus")))
            return true;
        if (at->objectName() == QLatin1String("focusArea")) return true;
    }
    return false;
}

// Whether any focus ring is drawn in the window.
bool ring_drawn(QQuickItem* at) {
    // Searches the item and everything below it, and stops at the first ring it finds.
    const QString id = at->objectName();
    if (id == QLatin1String("focusRing") || id == QLatin1String("focusRingPlace")) {
        // A ring is a rectangle, or a loader that makes one while its button has the focus.
        const QVariant active = at->property("active");
        // A plain rectangle has no `active` property, so the value is invalid and being visible is
        // enough. A loader is itself visible even when it has made nothing, so for it `active`
        // decides.
        if (at->isVisible() && at->opacity() > 0 && (active.isValid() ? active.toBool() : true)) return true;
    }
    for (QQuickItem* child : at->childItems())
        if (ring_drawn(child)) return true;
    return false;
}

class DialogFocusTest : public ThreeWindowsTest {
protected:
    void SetUp() override {
        // A fatal failure inside a helper function only leaves that helper. This wrapper ends
        // `SetUp` as well, so the code below never touches windows that were not made.
        ASSERT_NO_FATAL_FAILURE(make_windows());

        // The size is fixed before any reference is taken. The handlers keep references to the
        // elements, and growing the vector later would leave them dangling.
        dialogs_.resize(3);
        DialogUnderTest& a = dialogs_[0];
        a.name = "account";
        a.scope_id = QStringLiteral("account.confirm");
        a.window = account_->quick_window();
        account_->set_page(3);
        account_->on_run_confirmed_action([&a] { a.answers.push_back("run"); });
        account_->on_cancel_confirmed_action([&a] { a.answers.push_back("cancel"); });
        // Tone and texts are set first and the dialog is shown last, so it never opens with the
        // content of an earlier opening. The other two windows keep the same order.
        a.open = [this] {
            account_->set_confirm_tone(4);
            account_->set_confirm_title(QStringLiteral("删除这台设备的云端数据？"));
            account_->set_confirm_body(QStringLiteral("云端数据删除后无法恢复。"));
            account_->set_confirm_button_text(QStringLiteral("永久删除"));
            account_->set_confirm_shown(true);
        };
        a.shown = [this] { return account_->confirm_shown(); };
        a.hide = [this] { account_->set_confirm_shown(false); };
        a.set_dark = [this](bool dark) { account_->set_theme_dark(dark); };

        // The underlying Qt window is reached through the concrete class, not through the
        // interface that `review_` is used by elsewhere here.
        auto* rw = dynamic_cast<ReviewWindow*>(review_.get());
        ASSERT_NE(rw, nullptr);
        DialogUnderTest& r = dialogs_[1];
        r.name = "review";
        r.scope_id = QStringLiteral("review.confirm.keys");
        r.window = rw->quick_window();
        review_->on_confirm_commit([&r] { r.answers.push_back("commit"); });
        r.open = [this] {
            review_->set_import_mode(1);
            review_->set_confirm_title(QStringLiteral("替换全部命令？"));
            review_->set_confirm_message(QStringLiteral("现有命令会被导入的命令替换。"));
            review_->set_confirm_ok_text(QStringLiteral("确认"));
            review_->set_confirm_visible(true);
        };
        r.shown = [this] { return review_->confirm_visible(); };
        r.hide = [this] { review_->set_confirm_visible(false); };
        r.set_dark = [this](bool dark) { review_->set_theme_dark(dark); };

        auto* mw = static_cast<ManagerWindow*>(manager_.get());
        DialogUnderTest& m = dialogs_[2];
        m.name = "manager";
        m.scope_id = QStringLiteral("manager.confirm");
        m.window = mw->quick_window();
        // This dialog has three answers, and each gets its own word, so a failure tells which one
        // was triggered.
        manager_->on_confirm_accepted([&m] { m.answers.push_back("accept"); });
        manager_->on_discard_draft([&m] { m.answers.push_back("discard"); });
        manager_->on_resume_editing([&m] { m.answers.push_back("resume"); });
        m.open = [this] {
            manager_->set_confirm_kind(4);
            manager_->set_confirm_title(QStringLiteral("删除命令？"));
            manager_->set_confirm_message(QStringLiteral("删除后可从备份恢复。"));
            manager_->set_confirm_accept_text(QStringLiteral("删除"));
            manager_->set_confirm_discard_text(QStringLiteral("不保存"));
            manager_->set_confirm_visible(true);
        };
        m.shown = [this] { return manager_->confirm_visible(); };
        m.hide = [this] { manager_->set_confirm_visible(false); };
        m.set_dark = [this](bool dark) { manager_->set_theme_dark(dark); };

        // All three windows are open at the same time, so a test has to activate the one it types
        // into.
        ASSERT_TRUE(account_->show_window().ok());
        ASSERT_TRUE(review_->show_window().ok());
        ASSERT_TRUE(manager_->show_window().ok());
    }
    void TearDown() override {
        for (auto& d : dialogs_)
            if (d.set_dark) d.set_dark(false);
        // The windows go before the warnings are checked, so warnings raised while they are torn
        // down count as well.
        drop_windows();
        EXPECT_TRUE(warnings_.warnings.isEmpty()) << warnings_.warnings.join(QLatin1Char('\n')).toStdString();
    }

    static void activate(QQuickWindow* w) {
        // Activation is only a request, so both waits are needed before keys are sent.
        w->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        // The pointer is parked in the corner so that no button is hovered.
        QTest::mouseMove(w, QPoint(1, 1));
        settle(w);
    }
    static void press(QQuickWindow* w, const Keys& keys) {
        // The keys go out in one run and the window settles once at the end. Keys after one that
        // has already closed the dialog are still sent.
        for (const auto& [k, m] : keys) QTest::keyClick(w, k, m);
        settle(w);
    }

    // As a member it exists before `SetUp` runs, so it also catches warnings from the creation of
    // the windows.
    WarningCollector warnings_;
    std::vector<DialogUnderTest> dialogs_;
};

TEST_F(DialogFocusTest, AReopenedDialogHasNoButtonFocusedWhateverWasPressedBefore) {
    const Qt::KeyboardModifiers none{};
    const auto tab = std::make_pair(Qt::Key_Tab, none);
    const auto backtab = std::make_pair(Qt::Key_Backtab, Qt::KeyboardModifiers{Qt::ShiftModifier});
    const auto escape = std::make_pair(Qt::Key_Escape, none);
    const auto ret = std::make_pair(Qt::Key_Return, none);
    const auto space = std::make_pair(Qt::Key_Space, none);
    // Each row is what is pressed in the first opening. Some end by pressing a button or Escape,
    // `{tab, tab, tab}` only moves the focus, and the empty one is the plain case of opening and
    // closing.
    const std::vector<Keys> before = {
        {tab, tab, escape}, {tab, ret}, {tab, tab, ret}, {backtab, escape}, {tab, tab, tab}, {tab, space}, {},
    };
    for (DialogUnderTest& d : dialogs_) {
        activate(d.window);
        // The window is not rebuilt between rows, so whatever one round leaves behind is carried
        // into the next.
        for (std::size_t i = 0; i < before.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << d.name << ", keys before #" << i);
            d.open();
            settle(d.window);
            press(d.window, before[i]);
            if (d.shown()) d.hide();  // still open after the keys: closed as its controller would
            settle(d.window);
            // The keys of the first opening may well have answered something. Only answers from
            // the second opening are of interest.
            d.answers.clear();

            d.open();
            settle(d.window);
            ASSERT_TRUE(d.shown());
            // This is the item that really receives the keys. If it is the scope itself, no item
            // inside the dialog has taken the focus.
            QQuickItem* f = d.window->activeFocusItem();
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->objectName().toStdString(), d.scope_id.toStdString()) << "the dialog itself holds the focus";
            EXPECT_FALSE(is_button(f));
            EXPECT_FALSE(ring_drawn(d.window->contentItem())) << "no button ringed";
            // Either key would press a button that had the focus, so this checks by behaviour what
            // the names and rings above check by looks.
            press(d.window, {ret, space});
            EXPECT_TRUE(d.shown()) << "Return and Space answer nothing";
            EXPECT_EQ(d.answers, std::vector<std::string>{});
            d.hide();
            settle(d.window);
        }
    }
}

TEST_F(DialogFocusTest, ScreenshotsOfTheReopenedDialogs) {
    const QString dir = QStringLiteral(MURVALE_BINARY_DIR "/screenshots");
    // Creates missing parent folders too, and an existing folder is no error.
    QDir().mkpath(dir);
    for (DialogUnderTest& d : dialogs_) {
        activate(d.window);
        for (bool dark : {false, true}) {
            SCOPED_TRACE(d.name + (dark ? " dark" : " light"));
            d.set_dark(dark);
            d.open();
            settle(d.window);
            // Moves the focus onto a button and then leaves with Escape, so each picture shows a
            // dialog that had a focused button just before.
            press(d.window, {{Qt::Key_Tab, {}}, {Qt::Key_Tab, {}}, {Qt::Key_Escape, {}}});
            if (d.shown()) d.hide();
            settle(d.window);
            d.open();
            settle(d.window);
            EXPECT_FALSE(ring_drawn(d.window->contentItem()));
            const QImage shot = d.window->grabWindow();
            // The pictures are not compared with anything. The test asks only that no ring is
            // drawn and that an image was taken and saved.
            ASSERT_FALSE(shot.isNull());
            // Gives names such as `dialog-reopened-account-dark.png`, so a new run overwrites the
            // pictures of the last one.
            const QString file = dir + QStringLiteral("/dialog-reopened-%1-%2.png")
                                           .arg(QString::fromStdString(d.name), dark ? QStringLiteral("dark")
                                                                                     : QStringLiteral("light"));
            EXPECT_TRUE(shot.save(file)) << file.toStdString();
            d.hide();
            settle(d.window);
        }
    }
}

}  // namespace
}  // namespace murvale::app
