// The sign-in and unlock pages in the real account window, offscreen, through its adapter: what
// assistive technology is told about each input (the password inputs are flagged and give away
// nothing of what was typed, the others give their text, and every one can be typed into), the
// change events of masked inputs, the recovery key's fixed-pitch face, the buttons' accessible
// press, and the screenshots of the code mode after a send, the password mode, the unlock form in
// both modes and the after-unlock choice, light and dark.
#include "account_window_support.h"
#include "../probe_support.h"
#include "ui/secret_input_accessibility.h"
#include "ui/ui_defaults.h"

#include <QAccessibleTextInterface>
#include <QDir>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <functional>
#include <iterator>

namespace murvale::app {
namespace {

using account_testing::AccountWindowFixture;
using account_testing::Calls;

// Adds to the shared window fixture what these tests need beyond it: typing key by key, as a
// person would, and a picture taken once nothing moves any more.
class SignInPagesTest : public AccountWindowFixture {
protected:
    // The accessibility support goes in before the base set-up runs, so it is already in place for
    // whatever that set-up creates.
    void SetUp() override {
        // The program installs it with its UI defaults; this executable's main does not.
        install_secret_input_accessibility();
        AccountWindowFixture::SetUp();
    }

    // Keys go to the window, which hands them to the item with active focus, so the focus call has
    // to come first. Text must stay within Latin-1, since toLatin1() turns other characters into
    // 0. A failed ASSERT here leaves only this helper, so callers look the input up and check it
    // again themselves.
    void type_into(const char* id, const QString& text) {
        QQuickItem* input = find(id);
        ASSERT_TRUE(input) << id;
        input->forceActiveFocus();
        for (const QChar ch : text) QTest::keyClick(window->quick_window(), ch.toLatin1());
        turn();
    }

    // The window as drawn once the colour transitions have come to rest: two grabs in a row alike.
    QImage settled_shot() const {
        QImage last = window->quick_window()->grabWindow();
        // At most 100 rounds of 20 ms, so a picture that keeps changing ends the wait after about
        // two seconds with a null image instead of hanging the test.
        for (int i = 0; i < 100; ++i) {
            QTest::qWait(20);
            QImage next = window->quick_window()->grabWindow();
            if (next == last) return next;
            last = next;
        }
        return QImage();
    }
};

// A copy of what the accessible interface reports, taken at one moment. The defaults are also the
// answer for an input that has no interface.
struct Told {
    QString name, value, description, text;
    bool password = false;
};

// Reads the input the way a screen reader would, through its accessible interface and not its QML
// properties. Without an interface the result is empty, which cannot pass by accident: the caller
// also expects a non-empty name, and the password flag on secret inputs.
Told told(QQuickItem* input) {
    Told t;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(input);
    if (!a) return t;
    t.name = a->text(QAccessible::Name);
    t.value = a->text(QAccessible::Value);
    t.description = a->text(QAccessible::Description);
    // The text interface is a second way to the content, separate from the Value text, so it is
    // read over its full length and checked as well.
    if (QAccessibleTextInterface* text = a->textInterface()) t.text = text->text(0, text->characterCount());
    t.password = a->state().passwordEdit;
    return t;
}

TEST_F(SignInPagesTest, PasswordInputsTellAssistiveTechnologyNothingOfTheirText) {
    struct Case {
        int page;
        bool password_mode;
        bool recovery;
        const char* id;
        const char* label;
        bool secret;
        const char* root_property;
    };
    // The recovery key counts as not secret here: it is shown in clear, so its value must be
    // readable. The last column names the property of the window's state root that has to follow
    // the input.
    const Case cases[] = {
        {0, false, false, "account.login.email", "邮箱", false, "loginEmail"},
        {0, false, false, "account.login.code", "验证码", false, "loginCode"},
        {0, true, false, "account.login.password", "登录密码", true, "loginPassword"},
        {2, false, false, "account.unlock.password", "加密密码", true, "unlockPassword"},
        {2, false, true, "account.unlock.recovery-key", "恢复密钥", false, "unlockRecoveryKey"},
    };
    show();
    const QString typed = QStringLiteral("Typed9secret");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // One window serves all the cases, so each pass writes every switch again; otherwise the
        // password mode of the third case would still be on in the fourth.
        window->set_code_sent(true);
        window->set_password_login_mode(c.password_mode);
        window->set_unlock_use_recovery_key(c.recovery);
        window->set_page(c.page);
        turn();
        type_into(c.id, typed);
        QQuickItem* input = find(c.id);
        ASSERT_TRUE(input);
        // Proves that the typing arrived. Without it, an input left empty would pass the checks
        // below that nothing leaks.
        EXPECT_EQ(window->state_root()->property(c.root_property).toString(), typed);
        const Told t = told(input);
        EXPECT_EQ(t.name, QString::fromUtf8(c.label));
        EXPECT_EQ(t.password, c.secret);
        if (c.secret) {
            // Searching for the first six characters rather than the whole text also catches a
            // leak that is cut short.
            for (const QString& s : {t.name, t.value, t.description, t.text}) EXPECT_FALSE(s.contains(QStringLiteral("Typed9")));
            // Masked on screen too, one bullet a character.
            EXPECT_EQ(input->property("displayText").toString().size(), typed.size());
            EXPECT_NE(input->property("displayText").toString(), typed);
        } else {
            EXPECT_EQ(t.value, typed);
            EXPECT_EQ(t.text, typed);
        }
        // Assistive tools may still type into it, and the window state follows.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(input);
        ASSERT_TRUE(a);
        // Setting the value replaces the content and does not append, so "set" is expected alone,
        // with nothing left of the typed text.
        a->setText(QAccessible::Value, QStringLiteral("set"));
        turn();
        EXPECT_EQ(input->property("text").toString(), QStringLiteral("set"));
        EXPECT_EQ(window->state_root()->property(c.root_property).toString(), QStringLiteral("set"));
    }
}

// Builds the events by hand and passes them straight to masked_accessibility_event. A non-null
// result is the replacement to send, owned by the returned pointer; null means the event needs no
// masking.
TEST_F(SignInPagesTest, ChangeEventsOfMaskedInputsCarryNoText) {
    window->set_page(2);
    turn();
    QQuickItem* password = find("account.unlock.password");
    ASSERT_TRUE(password);
    EXPECT_TRUE(is_masked_text_input(password));
    QAccessibleTextInsertEvent inserted(password, 3, QStringLiteral("abc"));
    QAccessibleTextRemoveEvent removed(password, 0, QStringLiteral("xy"));
    QAccessibleTextUpdateEvent updated(password, 0, QStringLiteral("old"), QStringLiteral("newer"));
    QAccessibleValueChangeEvent value(password, QStringLiteral("newer"));
    // Masking keeps the length and hides the characters: "abc" becomes three bullets and "xy" two,
    // while the update from "old" to "newer" reports three removed and five inserted.
    const QString dots3(3, QChar(0x25CF)), dots2(2, QChar(0x25CF)), dots5(5, QChar(0x25CF));
    auto mi = masked_accessibility_event(&inserted);
    ASSERT_TRUE(mi);
    // The casts rely on the replacement having the same event class as the event passed in.
    EXPECT_EQ(static_cast<QAccessibleTextInsertEvent*>(mi.get())->textInserted(), dots3);
    EXPECT_EQ(static_cast<QAccessibleTextInsertEvent*>(mi.get())->changePosition(), 3);
    auto mr = masked_accessibility_event(&removed);
    ASSERT_TRUE(mr);
    EXPECT_EQ(static_cast<QAccessibleTextRemoveEvent*>(mr.get())->textRemoved(), dots2);
    auto mu = masked_accessibility_event(&updated);
    ASSERT_TRUE(mu);
    EXPECT_EQ(static_cast<QAccessibleTextUpdateEvent*>(mu.get())->textRemoved(), dots3);
    EXPECT_EQ(static_cast<QAccessibleTextUpdateEvent*>(mu.get())->textInserted(), dots5);
    auto mv = masked_accessibility_event(&value);
    ASSERT_TRUE(mv);
    // A value change gets no bullets, just an empty value. toString() gives an empty string for an
    // invalid variant too, so either form passes.
    EXPECT_EQ(static_cast<QAccessibleValueChangeEvent*>(mv.get())->value().toString(), QString());
    // A caret move says nothing of the text; an input that shows its text keeps its events.
    QAccessibleTextCursorEvent caret(password, 2);
    EXPECT_FALSE(masked_accessibility_event(&caret));
    window->set_unlock_use_recovery_key(true);
    turn();
    QQuickItem* key = find("account.unlock.recovery-key");
    ASSERT_TRUE(key);
    EXPECT_FALSE(is_masked_text_input(key));
    QAccessibleTextInsertEvent plain(key, 0, QStringLiteral("K7"));
    EXPECT_FALSE(masked_accessibility_event(&plain));
    // Every character of a key takes one advance, whichever fixed-width face the machine has.
    const QFont font = key->property("font").value<QFont>();
    const QFontMetricsF metrics(font);
    const qreal advance = metrics.horizontalAdvance(QLatin1Char('0'));
    // Guards the loop below: with a zero advance for '0', a font that measured everything as zero
    // would pass as fixed-pitch.
    EXPECT_GT(advance, 0);
    for (QChar c : QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-"))
        EXPECT_EQ(metrics.horizontalAdvance(c), advance) << QString(c).toStdString() << " in "
                                                         << QFontInfo(font).family().toStdString();
}

TEST_F(SignInPagesTest, ButtonsAreButtonsWithTheirTextAndRefuseWhileBusy) {
    show();
    window->set_login_email(QStringLiteral("a@example.com"));
    turn();
    EXPECT_EQ(accessible_role("account.login.send-code"), QAccessible::Button);
    EXPECT_EQ(accessible_name("account.login.send-code"), QStringLiteral("发送验证码"));
    press_accessibly("account.login.send-code");
    press_accessibly("account.login.use-password");
    turn();
    EXPECT_TRUE(window->password_login_mode());
    press_accessibly("account.login.use-code");
    turn();
    // Busy begins in code mode, so if the press on use-password got through, the mode would flip
    // to true and the check below would see it.
    window->set_busy(true);
    turn();
    press_accessibly("account.login.send-code");
    press_accessibly("account.login.use-password");
    EXPECT_FALSE(window->password_login_mode());
    EXPECT_FALSE(item_property("account.login.email", "enabled").toBool());
    // One entry stands for the press made before busy. A second would mean that the disabled
    // button still sent a code.
    EXPECT_EQ(calls(), (Calls{"send_login_code"}));
}

TEST_F(SignInPagesTest, ScreenshotsOfEachStateInBothSchemes) {
    // The application font is shared by the whole process and the UI defaults may change it, so it
    // is kept here and put back at the end.
    const QFont font = QGuiApplication::font();
    install_ui_defaults();
    show();
    const QString a = QStringLiteral("wang.li@example.com");
    struct Scene {
        const char* name;
        std::function<void()> arrange;
    };
    // The scenes run in this order on one window and build on each other: the password scene, for
    // example, still has the address set by the first. Reordering them changes the pictures.
    const Scene scenes[] = {
        {"signin-code-sent",
         [&] {
             window->set_login_email(a);
             window->set_code_sent_email(a);
             window->set_code_sent(true);
             window->set_resend_seconds(60);
             window->set_login_code(QStringLiteral("4821"));
             window->set_page(0);
         }},
        {"signin-password",
         [&] {
             window->set_password_login_mode(true);
             window->set_login_password(QStringLiteral("hunter22"));
             window->set_page(0);
         }},
        {"unlock-password",
         [&] {
             window->set_account_email(a);
             window->set_unlock_password(QStringLiteral("correct horse"));
             window->set_page(2);
         }},
        {"unlock-recovery-key",
         [&] {
             window->set_unlock_use_recovery_key(true);
             window->set_unlock_recovery_key(QStringLiteral("K7Q2-9XMA-3FHD-W8PE"));
             window->set_page(2);
         }},
        {"unlock-choice",
         [&] {
             window->set_unlock_choice_pending(true);
             window->set_existing_commands_note(QStringLiteral("本机已有 5 条命令，将保留并作为这台设备的命令上传。"));
             window->set_page(2);
         }},
    };
    constexpr std::size_t n = std::size(scenes);
    // The second index is the scheme, 0 for light and 1 for dark, matching the loop over dark
    // below.
    QImage shots[n][2];
    const char* names[n];
    for (std::size_t s = 0; s < n; ++s) {
        names[s] = scenes[s].name;
        scenes[s].arrange();
        turn();
        for (int dark = 0; dark < 2; ++dark) {
            window->set_theme_dark(dark == 1);
            turn();
            shots[s][dark] = settled_shot();
        }
        window->set_theme_dark(false);
    }
    const QString dir = QStringLiteral(MURVALE_BINARY_DIR "/artifacts/account-signin");
    ASSERT_TRUE(QDir().mkpath(dir));
    const char* failure = probe::save_scheme_pairs(shots, names, dir, QStringLiteral("account"));
    // The streamed text is evaluated only when the check fails, so a null failure is never
    // printed.
    EXPECT_EQ(failure, nullptr) << failure;
    QGuiApplication::setFont(font);
}

}  // namespace
}  // namespace murvale::app
