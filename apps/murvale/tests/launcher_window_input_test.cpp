// The launcher's search box: no keystroke lost right after the window appears, input-method
// composition, caret scrolling, its edit menu and assistive technology setting the value.
#include "launcher_window_support.h"

#include <QAccessible>
#include <QInputMethodEvent>
#include <QQuickItem>

namespace murvale::app {
namespace {

using launcher_testing::make_rows;
using launcher_testing::record_callbacks;
using Log = std::vector<std::string>;

class LauncherWindowInputTest : public launcher_testing::LauncherWindowFixture {
protected:
    void SetUp() override {
        LauncherWindowFixture::SetUp();
        record_callbacks(*window, log);
    }
    QQuickItem* input() const { return find<QQuickItem>("launcher.input"); }
    QString placeholder() const {
        return find<QQuickItem>("search-input")->findChild<QQuickItem*>(QStringLiteral("placeholder"))->property("text").toString();
    }
    void send_ime(const QString& preedit, const QString& commit = {}) {
        QInputMethodEvent e(preedit, {});
        if (!commit.isEmpty()) e.setCommitString(commit);
        QCoreApplication::sendEvent(input(), &e);
    }
    Log log;
};

TEST_F(LauncherWindowInputTest, KeysTypedBeforeTheWindowIsActiveReachTheSearchBoxInOrder) {
    // As after the hotkey: the window is on screen and the keys come before the window system has
    // made it the active window, so it has no focus item yet. Another window holds the activation
    // here to keep it so.
    show();
    QWindow other;
    other.resize(100, 100);
    other.show();
    other.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ASSERT_EQ(quick()->activeFocusItem(), nullptr);
    type(QStringLiteral("calc"));
    EXPECT_EQ(window->query(), QStringLiteral("calc"));
    quick()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(quick()));
    type(QStringLiteral("ul"));
    EXPECT_EQ(window->query(), QStringLiteral("calcul"));
    EXPECT_EQ(focus_item(), input());
    EXPECT_EQ(log, (Log{"query_changed(c)", "query_changed(ca)", "query_changed(cal)", "query_changed(calc)",
                        "query_changed(calcu)", "query_changed(calcul)"}));
}

TEST_F(LauncherWindowInputTest, WindowKeysStillWorkBeforeTheWindowIsActive) {
    window->set_results(make_rows(3));
    show();
    QWindow other;
    other.resize(100, 100);
    other.show();
    other.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ASSERT_EQ(quick()->activeFocusItem(), nullptr);
    QTest::keyClick(quick(), Qt::Key_Down);
    QTest::keyClick(quick(), Qt::Key_Return);
    QTest::keyClick(quick(), Qt::Key_F2);
    EXPECT_EQ(log, (Log{"launch_row(1)", "edit_row(1)"}));
}

TEST_F(LauncherWindowInputTest, ImeCompositionHidesThePlaceholderAndCommitsIntoTheQuery) {
    show();
    EXPECT_EQ(placeholder(), QStringLiteral("输入别名、名称或拼音…"));
    send_ime(QStringLiteral("ji"));
    EXPECT_EQ(placeholder(), QString());
    EXPECT_TRUE(window->ime_composing());
    EXPECT_EQ(window->query(), QString());
    EXPECT_FALSE(exists("launcher.clear"));
    send_ime(QStringLiteral("jisuan"));
    send_ime(QString(), QStringLiteral("计算"));
    EXPECT_FALSE(window->ime_composing());
    EXPECT_EQ(window->query(), QStringLiteral("计算"));
    // Keys typed right after the commit follow it.
    type(QStringLiteral("qi"));
    EXPECT_EQ(window->query(), QStringLiteral("计算qi"));
    EXPECT_EQ(log, (Log{"query_changed(计算)", "query_changed(计算q)", "query_changed(计算qi)"}));
    // A composition that is given up leaves the query alone and brings the placeholder back.
    window->set_query(QString());
    send_ime(QStringLiteral("x"));
    send_ime(QString());
    EXPECT_EQ(placeholder(), QStringLiteral("输入别名、名称或拼音…"));
    EXPECT_EQ(window->query(), QString());
    // The shell's input filter may report the composition too.
    window->set_ime_composing(true);
    EXPECT_TRUE(window->ime_composing());
}

TEST_F(LauncherWindowInputTest, CaretScrollingKeepsTheCaretInsideTheField) {
    show();
    auto* field = find<QQuickItem>("search-input");
    const QString long_query = QStringLiteral("一段很长很长的查询文字用来测试搜索框的横向滚动是否始终让光标留在框内abcdefghij");
    for (QChar c : long_query) {
        QInputMethodEvent e;
        e.setCommitString(QString(c));
        QCoreApplication::sendEvent(input(), &e);
    }
    ASSERT_EQ(window->query(), long_query);
    const qreal w = field->width();  // narrower now: the clear button takes its cell
    ASSERT_LT(w, 652 - 50 - 12);
    auto caret_x = [&] {
        const QRectF r = input()->property("cursorRectangle").toRectF();
        return r.x() + input()->x();
    };
    ASSERT_GT(input()->width(), w);
    EXPECT_LT(input()->x(), 0);
    EXPECT_LE(caret_x(), w - 1 + 0.5);
    EXPECT_GE(caret_x(), 0);
    key(Qt::Key_Home);
    EXPECT_EQ(input()->x(), 0);
    key(Qt::Key_End);
    EXPECT_LT(input()->x(), 0);
    // Deleting from the end never leaves empty space at the right while the text is wider.
    for (int i = 0; i < 10; ++i) key(Qt::Key_Backspace);
    EXPECT_GE(input()->x() + input()->width(), w - 1 - 0.5);
    // A short text sits at the start again.
    window->set_query(QStringLiteral("calc"));
    EXPECT_EQ(input()->x(), 0);
}

TEST_F(LauncherWindowInputTest, WindowKeysLeaveTheCaretAndTextAlone) {
    window->set_results(make_rows(3));
    show();
    type(QStringLiteral("abc"));
    key(Qt::Key_Left);
    const int caret = input()->property("cursorPosition").toInt();
    key(Qt::Key_Down);
    key(Qt::Key_Up);
    key(Qt::Key_Down);
    EXPECT_EQ(input()->property("cursorPosition").toInt(), caret);
    EXPECT_EQ(window->query(), QStringLiteral("abc"));
    EXPECT_EQ(window->selected_index(), 1);
}

TEST_F(LauncherWindowInputTest, EditMenuOffersWhatTheTextAllows) {
    show();
    auto* field = find<QQuickItem>("search-input");
    auto menu_state = [&] {
        QTest::mouseClick(quick(), Qt::RightButton, {}, field->mapToScene(QPointF(20, 26)).toPoint());
        QObject* menu = field->property("contextMenu").value<QObject*>();
        std::string state;
        if (!menu) return state;
        for (const char* name : {"undo", "redo", "cut", "copy", "paste", "selectAll"}) {
            QObject* item = menu->findChild<QObject*>(QString::fromLatin1(name));
            state += item && item->property("enabled").toBool() ? "1" : "0";
        }
        QMetaObject::invokeMethod(field, "closeContextMenu");
        return state;
    };
    EXPECT_EQ(menu_state(), "110010");
    type(QStringLiteral("np"));
    EXPECT_EQ(menu_state(), "111111");
}

TEST_F(LauncherWindowInputTest, AssistiveTechnologySettingTheValueIsAnEdit) {
    show();
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(input());
    ASSERT_TRUE(a);
    a->setText(QAccessible::Value, QStringLiteral("notepad"));
    EXPECT_EQ(window->query(), QStringLiteral("notepad"));
    EXPECT_TRUE(exists("launcher.clear"));
    EXPECT_EQ(log, (Log{"query_changed(notepad)"}));
}

}  // namespace
}  // namespace murvale::app
