// The sign-in and unlock pages in a stand-in of the account window root, offscreen: what assistive
// technology is told about each input (the password inputs are flagged and give away nothing of
// what was typed, the other inputs give their text), and the screenshots of the code mode after a
// send, the password mode, the unlock form in both modes and the after-unlock choice, light and dark.
#include "../probe_support.h"
#include "ui/secret_input_accessibility.h"
#include "ui/ui_defaults.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>

// Runs the sign-in and unlock pages inside a small QML host window and checks them from outside,
// as a user, an assistive tool or a camera would. The fixture builds a new engine and window
// before a test and keeps a pointer to the host's account object. Tests steer the pages by writing
// properties on that object; the pages follow through the host's Loader, and the result is read
// from accessibility interfaces, item properties, a signal spy or window grabs. State set within a
// test stays until the test changes it, so steps inside one test depend on their order. The plugin
// import links in the module that the host's "import Murvale" asks for.
Q_IMPORT_QML_PLUGIN(MurvalePlugin)

namespace {

// The window of the program's own kind, holding the stand-in root and the page of `page` in the
// column the account window gives its pages.
constexpr const char* kHost = R"(
import QtQuick
import Murvale

MurvaleWindow {
    id: window
    width: 760
    height: 560
    visible: true
    readonly property alias account: root

    function setDark(dark) { Theme.dark = dark }

    AccountStandIn {
        id: root
        anchors.fill: parent

        Loader {
            x: 20
            y: 20
            width: parent.width - 40
            sourceComponent: root.page === 0 ? signIn : root.page === 2 ? unlock : null
        }
        Component { id: signIn; SignInPage { account: root } }
        Component { id: unlock; UnlockPage { account: root } }
    }
}
)";

// Gives a test a shown window plus helpers to set account state, find an item, type into it and
// grab a picture. The ASSERT macros inside the void helpers return from the helper alone, so a
// failed set() or type_into() marks the test as failed but the test body carries on.
class AccountPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine_ = std::make_unique<QQmlEngine>();
        // Has to come before setData, which resolves the host's imports.
        engine_->addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(engine_.get());
        // The source comes from kHost in memory; the address is a base, so relative names and
        // types beside it resolve in the test directory, and errors carry that file name.
        component.setData(kHost, QUrl::fromLocalFile(QStringLiteral(MURVALE_QML_TEST_DIR "/account_pages_host.qml")));
        // Null both when the host fails to compile or create and when its root is not a window;
        // the assertion below stops the setup in either case.
        window_.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(window_) << component.errorString().toStdString();
        // Key clicks and grabs need a window that is really on show.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        root_ = window_->property("account").value<QObject*>();
        ASSERT_TRUE(root_);
    }
    // The window goes before the engine, since the QML objects in it still depend on the engine
    // that made them.
    void TearDown() override {
        QMetaObject::invokeMethod(window_.get(), "setDark", Q_ARG(QVariant, false));
        window_.reset();
        engine_.reset();
    }

    // setProperty returns false for a name the account object does not declare, so a misspelt or
    // renamed property fails here instead of quietly becoming a dynamic one. Pending events are
    // then delivered, so a following item() call looks at the pages after the change.
    void set(const char* name, const QVariant& value) {
        ASSERT_TRUE(root_->setProperty(name, value)) << name;
        QCoreApplication::processEvents();
    }
    // Looks up by objectName, not by QML id. isVisible() also takes hidden parents into account,
    // so an input inside a hidden form is not found. Returns null when nothing matches, and
    // callers check for that.
    QQuickItem* item(const char* id) const {
        // A part that went away may linger as an object until deleted; it has left the window.
        for (QQuickItem* it : window_->findChildren<QQuickItem*>(QString::fromLatin1(id)))
            if (it->window() == window_.get() && it->isVisible()) return it;
        return nullptr;
    }
    // Sends real key events through the window to whichever item has focus, hence the focus call
    // first. The text is inserted into what the input already holds, and it must be Latin-1,
    // because each character is converted with toLatin1().
    void type_into(const char* id, const QString& text) {
        QQuickItem* input = item(id);
        ASSERT_TRUE(input) << id;
        input->forceActiveFocus();
        for (const QChar ch : text) QTest::keyClick(window_.get(), ch.toLatin1());
    }

    // The window as drawn once the colour transitions have come to rest: two grabs in a row alike.
    QImage settled_shot() {
        QImage last = window_->grabWindow();
        for (int i = 0; i < 100; ++i) {
            QTest::qWait(20);
            QImage next = window_->grabWindow();
            if (next == last) return next;
            last = next;
        }
        // Still changing after 100 rounds of 20 ms, at least two seconds: the caller gets a null
        // image.
        return QImage();
    }

    // Declared before window_ so that it is also destroyed after it if TearDown has not reset
    // them.
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QQuickWindow> window_;
    // Borrowed from the window, which owns it; not valid once window_ is reset.
    QObject* root_ = nullptr;
};

// What an accessibility client can read from one input, copied out so that it can be compared at
// leisure.
struct Told {
    QString name, value, description, text;
    bool password = false;
};

Told told(QQuickItem* input) {
    Told t;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(input);
    // Without an interface the strings stay empty and the password flag false; the name check in
    // the calling test then fails.
    if (!a) return t;
    t.name = a->text(QAccessible::Name);
    t.value = a->text(QAccessible::Value);
    t.description = a->text(QAccessible::Description);
    // The text interface is a second way to the content beside the Value text, so both are
    // recorded.
    if (QAccessibleTextInterface* text = a->textInterface()) t.text = text->text(0, text->characterCount());
    t.password = a->state().passwordEdit;
    return t;
}

TEST_F(AccountPagesTest, PasswordInputsTellAssistiveTechnologyNothingOfTheirText) {
    struct Case {
        int page;
        bool recovery;
        const char* id;
        const char* label;
        bool secret;
    };
    // Page 0 is sign-in and page 2 is unlock, as in the host's Loader. The recovery key counts as
    // not secret here: its text is expected to be readable.
    const Case cases[] = {
        {0, false, "account.login.email", "邮箱", false},
        {0, false, "account.login.code", "验证码", false},
        {0, false, "account.login.password", "登录密码", true},
        {2, false, "account.unlock.password", "加密密码", true},
        {2, true, "account.unlock.recovery-key", "恢复密钥", false},
    };
    const QString typed = QStringLiteral("Typed9secret");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        set("page", c.page);
        set("codeSent", true);
        set("passwordLoginMode", QByteArray(c.id) == "account.login.password");
        set("unlockUseRecoveryKey", c.recovery);
        type_into(c.id, typed);
        QQuickItem* input = item(c.id);
        ASSERT_TRUE(input);
        const Told t = told(input);
        EXPECT_EQ(t.name, QString::fromUtf8(c.label));
        EXPECT_EQ(t.password, c.secret);
        if (c.secret) {
            // Looks for the first half of the typed text, so a partly revealed password fails too.
            for (const QString& s : {t.name, t.value, t.description, t.text}) EXPECT_FALSE(s.contains(QStringLiteral("Typed9")));
            // The mask keeps the length: 12 typed characters must show as 12, but not as the same
            // ones.
            EXPECT_EQ(input->property("displayText").toString().size(), typed.size());
            EXPECT_NE(input->property("displayText").toString(), typed);
        } else {
            EXPECT_EQ(t.value, typed);
        }
        // Assistive tools may still type into it.
        if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(input)) {
            a->setText(QAccessible::Value, QStringLiteral("set"));
            EXPECT_EQ(input->property("text").toString(), QStringLiteral("set"));
        }
    }
    // The last case wrote "set" into the recovery key input, so this shows that the input's text
    // travels back to the account object.
    EXPECT_EQ(root_->property("unlockRecoveryKey").toString(), QStringLiteral("set"));
}

// Feeds hand-made events to masked_accessibility_event. A non-null result is the replacement
// event, read back here as the same type as the one passed in; null means the event needs no
// replacement. Text is replaced by as many dots as it had characters, while a value change is
// emptied altogether.
TEST_F(AccountPagesTest, ChangeEventsOfMaskedInputsCarryNoText) {
    set("page", 2);
    QQuickItem* password = item("account.unlock.password");
    ASSERT_TRUE(password);
    QAccessibleTextInsertEvent inserted(password, 3, QStringLiteral("abc"));
    QAccessibleTextRemoveEvent removed(password, 0, QStringLiteral("xy"));
    QAccessibleTextUpdateEvent updated(password, 0, QStringLiteral("old"), QStringLiteral("newer"));
    QAccessibleValueChangeEvent value(password, QStringLiteral("newer"));
    const QString dots3(3, QChar(0x25CF)), dots2(2, QChar(0x25CF)), dots5(5, QChar(0x25CF));
    auto mi = murvale::app::masked_accessibility_event(&inserted);
    ASSERT_TRUE(mi);
    EXPECT_EQ(static_cast<QAccessibleTextInsertEvent*>(mi.get())->textInserted(), dots3);
    // Masking must leave the position alone, or a client would lose track of where the insertion
    // happened.
    EXPECT_EQ(static_cast<QAccessibleTextInsertEvent*>(mi.get())->changePosition(), 3);
    auto mr = murvale::app::masked_accessibility_event(&removed);
    ASSERT_TRUE(mr);
    EXPECT_EQ(static_cast<QAccessibleTextRemoveEvent*>(mr.get())->textRemoved(), dots2);
    auto mu = murvale::app::masked_accessibility_event(&updated);
    ASSERT_TRUE(mu);
    // "old" becomes three dots and "newer" five, so the removed and inserted parts are masked
    // separately.
    EXPECT_EQ(static_cast<QAccessibleTextUpdateEvent*>(mu.get())->textRemoved(), dots3);
    EXPECT_EQ(static_cast<QAccessibleTextUpdateEvent*>(mu.get())->textInserted(), dots5);
    auto mv = murvale::app::masked_accessibility_event(&value);
    ASSERT_TRUE(mv);
    EXPECT_EQ(static_cast<QAccessibleValueChangeEvent*>(mv.get())->value().toString(), QString());
    // A caret move says nothing of the text; an input that shows its text keeps its events.
    QAccessibleTextCursorEvent caret(password, 2);
    EXPECT_FALSE(murvale::app::masked_accessibility_event(&caret));
    set("unlockUseRecoveryKey", true);
    // Can be found only after the switch to recovery mode above, as item() skips inputs that are
    // not visible.
    QQuickItem* key = item("account.unlock.recovery-key");
    ASSERT_TRUE(key);
    QAccessibleTextInsertEvent plain(key, 0, QStringLiteral("K7"));
    EXPECT_FALSE(murvale::app::masked_accessibility_event(&plain));
    // The recovery key reads in a fixed-pitch face.
    EXPECT_TRUE(QFontInfo(key->property("font").value<QFont>()).fixedPitch());
}

TEST_F(AccountPagesTest, ButtonsAreButtonsWithTheirTextAndRefuseWhileBusy) {
    set("loginEmail", QStringLiteral("a@example.com"));
    // The string form of the signal is used because the object is known here just as a QObject,
    // with no C++ class to name the signal by.
    QSignalSpy sends(root_, SIGNAL(sendLoginCode()));
    QAccessibleInterface* send = QAccessible::queryAccessibleInterface(item("account.login.send-code"));
    ASSERT_TRUE(send);
    EXPECT_EQ(send->role(), QAccessible::Button);
    EXPECT_EQ(send->text(QAccessible::Name), QStringLiteral("发送验证码"));
    ASSERT_TRUE(send->actionInterface());
    send->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(sends.count(), 1);
    // Qt 6.4 reports no disabled state for Quick items; the refused action is what shows it.
    set("busy", true);
    send->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Still one: the press made while busy must not have added a second send.
    EXPECT_EQ(sends.count(), 1);
    EXPECT_FALSE(item("account.login.email")->isEnabled());
}

TEST_F(AccountPagesTest, ScreenshotsOfEachStateInBothSchemes) {
    const QString a = QStringLiteral("wang.li@example.com");
    struct Scene {
        const char* name;
        std::function<void()> arrange;
    };
    // Scenes run in this order on one window and set just what they need, so earlier values carry
    // over. "unlock-password" relies on unlockUseRecoveryKey not being set yet and must stay ahead
    // of "unlock-recovery-key".
    const Scene scenes[] = {
        {"signin-code-sent",
         [&] {
             set("page", 0);
             set("loginEmail", a);
             set("codeSentEmail", a);
             set("codeSent", true);
             set("resendSeconds", 60);
             set("loginCode", QStringLiteral("4821"));
         }},
        {"signin-password",
         [&] {
             set("page", 0);
             set("passwordLoginMode", true);
             set("loginPassword", QStringLiteral("hunter22"));
         }},
        {"unlock-password",
         [&] {
             set("page", 2);
             set("unlockPassword", QStringLiteral("correct horse"));
         }},
        {"unlock-recovery-key",
         [&] {
             set("page", 2);
             set("unlockUseRecoveryKey", true);
             set("unlockRecoveryKey", QStringLiteral("K7Q2-9XMA-3FHD-W8PE"));
         }},
        {"unlock-choice",
         [&] {
             set("page", 2);
             set("unlockChoicePending", true);
             set("existingCommandsNote", QStringLiteral("本机已有 5 条命令，将保留并作为这台设备的命令上传。"));
         }},
    };
    constexpr std::size_t n = std::size(scenes);
    // The second index is the scheme: 0 light, 1 dark. Rows run parallel to names.
    QImage shots[n][2];
    const char* names[n];
    for (std::size_t s = 0; s < n; ++s) {
        names[s] = scenes[s].name;
        scenes[s].arrange();
        for (int dark = 0; dark < 2; ++dark) {
            QMetaObject::invokeMethod(window_.get(), "setDark", Q_ARG(QVariant, dark == 1));
            shots[s][dark] = settled_shot();
        }
        QMetaObject::invokeMethod(window_.get(), "setDark", Q_ARG(QVariant, false));
    }
    const QString dir = QStringLiteral(MURVALE_BINARY_DIR "/artifacts/account-signin");
    ASSERT_TRUE(QDir().mkpath(dir));
    // Returns null on success, otherwise a text saying what failed.
    const char* failure = murvale::app::probe::save_scheme_pairs(shots, names, dir, QStringLiteral("account"));
    EXPECT_EQ(failure, nullptr) << failure;
}

}  // namespace

// Both environment defaults are set before QApplication exists, because the platform plugin is
// chosen when it is constructed; values already in the environment win. InitGoogleTest goes first
// to take its own flags out of argv before Qt reads it.
int main(int argc, char** argv) {
    // Offscreen unless told otherwise, also when ctest lists the tests.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    murvale::app::install_ui_defaults();
    return RUN_ALL_TESTS();
}
