// The account window's adapter: every property starts at its value, round-trips, and its change
// signal fires only on a real change; the bindings; every callback reaches its handler; the row
// lists reach QML with their roles and the same list set twice changes nothing.
#include "account_window_support.h"

#include <QSignalSpy>

namespace murvale::app {
namespace {

using account_testing::AccountWindowFixture;
using account_testing::Calls;
using account_testing::make_rows;

// Tests work on both sides of the adapter: the C++ setters and getters of the window, and the QML
// state object from state_root(), whose properties and signals are reached by name.
class AccountAdapterTest : public AccountWindowFixture {
protected:
    // The change signal of the state item's property `qml`.
    std::unique_ptr<QSignalSpy> spy(const char* qml) {
        // The lookup is by name at run time. A misspelt name gives index -1 and an invalid
        // property, so the expectation names it instead of leaving a spy that counts nothing. The
        // spy counts from its creation on, so make it just before the writes under test.
        QObject* state = window->state_root();
        const QMetaProperty p = state->metaObject()->property(state->metaObject()->indexOfProperty(qml));
        EXPECT_TRUE(p.isValid() && p.hasNotifySignal()) << qml;
        return std::make_unique<QSignalSpy>(state, p.notifySignal());
    }
};

// Gives a value sure to differ from the start. The general template has no body on purpose: a
// property of a new type does not build until a specialization for it is added.
template <class T>
T other_value(const T& start);
// Appending makes a different string even when the start is empty.
template <>
QString other_value(const QString& start) { return start + QStringLiteral("改"); }
template <>
bool other_value(const bool& start) { return !start; }
// An offset and not a fixed value, so it differs from whatever the start is: 0 gives 7, -1 gives
// 6.
template <>
int other_value(const int& start) { return start + 7; }
template <>
qint64 other_value(const qint64& start) { return start + 700; }

// MURVALE_ACCOUNT_PROPERTIES applies a macro to every entry of its list, so a property added there
// is tested without an edit here. In the second pass a bool starting at false is written false,
// true, true, false, and the signal count must read 0, 1, 1, 2. The last write puts the start
// value back before the next property's turn.
TEST_F(AccountAdapterTest, EveryPropertyStartsAtItsValueRoundTripsAndSignalsOnlyARealChange) {
    // All start values first: a write below may move another property (showing the toast starts
    // its countdown).
#define MURVALE_ACCOUNT_START(Type, name, qml, start) EXPECT_EQ(window->name(), Type(start)) << #name;
    MURVALE_ACCOUNT_PROPERTIES(MURVALE_ACCOUNT_START)
#undef MURVALE_ACCOUNT_START
#define MURVALE_ACCOUNT_CHECK(Type, name, qml, start)                        \
    {                                                                        \
        SCOPED_TRACE(#name);                                                 \
        const Type now = window->name();                                     \
        auto changes = spy(qml);                                             \
        window->set_##name(now);                                             \
        EXPECT_EQ(changes->count(), 0) << "writing the value already there"; \
        const Type next = other_value<Type>(now);                            \
        window->set_##name(next);                                            \
        EXPECT_EQ(window->name(), next);                                     \
        EXPECT_EQ(changes->count(), 1);                                      \
        window->set_##name(next);                                            \
        EXPECT_EQ(changes->count(), 1) << "the same value again";            \
        window->set_##name(now);                                             \
        EXPECT_EQ(changes->count(), 2);                                      \
    }
    MURVALE_ACCOUNT_PROPERTIES(MURVALE_ACCOUNT_CHECK)
#undef MURVALE_ACCOUNT_CHECK
}

// The title and the match are never set here, only what they depend on, so each check shows that a
// change of an input reaches the derived value.
TEST_F(AccountAdapterTest, TheTwoBindingsFollowWhatTheyAreMadeOf) {
    EXPECT_EQ(window->page_title(), QStringLiteral("登录"));
    EXPECT_TRUE(window->code_sent_matches());  // both empty
    window->set_login_email(QStringLiteral("a@example.com"));
    EXPECT_FALSE(window->code_sent_matches());
    window->set_code_sent_email(QStringLiteral("a@example.com"));
    EXPECT_TRUE(window->code_sent_matches());
    window->set_login_email(QStringLiteral("A@example.com"));  // plain string equality
    EXPECT_FALSE(window->code_sent_matches());
    window->set_page(1);
    EXPECT_EQ(window->page_title(), QStringLiteral("开通加密同步"));
    // The page is still 1: this flag alone switches the title, so page 1 has two titles.
    window->set_regenerating_key(true);
    EXPECT_EQ(window->page_title(), QStringLiteral("重新生成恢复密钥"));
}

// Signals are raised from the QML side by name, and the expected list is built by the same macros
// in the same order. Comparing whole lists catches a missing, doubled or crossed connection.
TEST_F(AccountAdapterTest, EveryWindowSignalReachesItsHandlerWithItsArgument) {
    QObject* state = window->state_root();
    Calls expected;
#define MURVALE_ACCOUNT_RAISE(name, qml)                 \
    QMetaObject::invokeMethod(state, qml);               \
    expected.push_back(#name);
    MURVALE_ACCOUNT_CALLBACKS(MURVALE_ACCOUNT_RAISE)
#undef MURVALE_ACCOUNT_RAISE
    int arg = 0;
// The argument grows with each callback, so the entries end in ":1", ":2" and so on. A handler
// that got another's number, or a fixed one, would show up.
#define MURVALE_ACCOUNT_RAISE_INT(name, qml, a)                  \
    QMetaObject::invokeMethod(state, qml, Q_ARG(int, ++arg));    \
    expected.push_back(std::string(#name) + ":" + std::to_string(arg));
    MURVALE_ACCOUNT_INT_CALLBACKS(MURVALE_ACCOUNT_RAISE_INT)
#undef MURVALE_ACCOUNT_RAISE_INT
    EXPECT_EQ(calls(true), expected);

    // The close button asks; the window stays.
    clear_calls();
    // The window is built hidden. Without showing it first, the visibility check at the end could
    // not tell a refused close from a window that was never open.
    show();
    window->quick_window()->close();
    EXPECT_EQ(calls(), Calls{"close_requested"});
    EXPECT_TRUE(window->quick_window()->isVisible());
}

// The check hangs on the property's change and not on typing, so writes from C++ raise it as well.
// Empty to "a" is one call, "a" again none, back to empty the second.
TEST_F(AccountAdapterTest, ChangingTheEncryptionPasswordRaisesTheStrengthCheckEachTime) {
    window->set_setup_password(QStringLiteral("a"));
    window->set_setup_password(QStringLiteral("a"));  // no change, no call
    window->set_setup_password(QString());            // the controller emptying it counts too
    EXPECT_EQ(calls(true), (Calls{"update_password_strength", "update_password_strength"}));
}

TEST_F(AccountAdapterTest, RowListsReachQmlWithTheirRolesAndTheSameListTwiceChangesNothing) {
    QObject* state = window->state_root();
    // Never null, even before the first rows.
    for (const char* p : {"deviceRows", "historyRows", "restoreSources", "restoreVersions"}) {
        // Each property hands QML a model object, not the bare list. An empty list is a model with
        // count 0, so QML can bind to it before rows arrive.
        auto* model = qobject_cast<AccountRowsModel*>(state->property(p).value<QObject*>());
        ASSERT_NE(model, nullptr) << p;
        EXPECT_EQ(model->count(), 0) << p;
    }

    // The two rows differ in every field, so reading row 0 by mistake cannot pass the checks on
    // row 1 below.
    auto devices = make_rows<DeviceItem>({{QStringLiteral("d1"), QStringLiteral("书房"), QStringLiteral("Windows"),
                                           QStringLiteral("最后同步 刚刚"), 12, QStringLiteral("2026-01-02"), true, false},
                                          {QStringLiteral("d2"), QStringLiteral("旧电脑"), QStringLiteral("macOS"),
                                           QStringLiteral("还没有同步"), 0, QStringLiteral("2025-05-06"), false, true}});
    auto changes = spy("deviceRows");
    window->set_account_devices_model(devices);
    EXPECT_EQ(changes->count(), 1);
    // Sameness is decided by the shared list object: the same pointer raises no signal, whatever
    // the contents. Code that edits rows in place and sets the same list again would therefore not
    // announce a change.
    window->set_account_devices_model(devices);
    EXPECT_EQ(changes->count(), 1) << "the very same list";
    EXPECT_EQ(window->account_devices_model(), devices);
    auto* model = qobject_cast<AccountRowsModel*>(state->property("deviceRows").value<QObject*>());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->count(), 2);
    const QVariantMap second = model->get(1);
    EXPECT_EQ(second.value(QStringLiteral("id")).toString(), QStringLiteral("d2"));
    // The id is available under two role names, "id" and "deviceId", and both must carry the same
    // value.
    EXPECT_EQ(second.value(QStringLiteral("deviceId")).toString(), QStringLiteral("d2"));
    EXPECT_EQ(second.value(QStringLiteral("name")).toString(), QStringLiteral("旧电脑"));
    EXPECT_EQ(second.value(QStringLiteral("platformLabel")).toString(), QStringLiteral("macOS"));
    EXPECT_EQ(second.value(QStringLiteral("lastSyncText")).toString(), QStringLiteral("还没有同步"));
    EXPECT_EQ(second.value(QStringLiteral("recordCount")).toInt(), 0);
    EXPECT_EQ(second.value(QStringLiteral("joinedDate")).toString(), QStringLiteral("2025-05-06"));
    EXPECT_FALSE(second.value(QStringLiteral("isCurrent")).toBool());
    EXPECT_TRUE(second.value(QStringLiteral("isRemoved")).toBool());
    // With two rows, row 5 is out of range and gives an empty map, not an error.
    EXPECT_TRUE(model->get(5).isEmpty());

    // An equal list in another object is another list.
    window->set_account_devices_model(make_rows<DeviceItem>(*devices));
    EXPECT_EQ(changes->count(), 2);
    // Null is accepted as "no rows": QML still sees a model, now with count 0.
    window->set_account_devices_model(nullptr);
    EXPECT_EQ(qobject_cast<AccountRowsModel*>(state->property("deviceRows").value<QObject*>())->count(), 0);

    window->set_account_history_model(make_rows<HistoryRow>({{QStringLiteral("书房"), QStringLiteral("2026-03-05"), 9}}));
    window->set_account_restore_sources_model(make_rows<RestoreSourceRow>(
        {{QStringLiteral("书房（本机）"), QStringLiteral("Windows"), QStringLiteral("最后同步 3 分钟前"), 40, true}}));
    // The -1 must reach QML unchanged; the table below checks that it is not clamped to 0.
    window->set_account_restore_versions_model(make_rows<VersionRow>({{QStringLiteral("最新状态"), 40},
                                                                      {QStringLiteral("3 月 5 日"), -1}}));
    struct Case {
        const char* property;
        int row;
        const char* role;
        QVariant value;
    };
    // Each entry picks a model by property, then a cell by row and role: restoreVersions, row 1,
    // "count" must give -1. A new role needs one more line here.
    const Case cases[] = {
        {"historyRows", 0, "device", QStringLiteral("书房")},
        {"historyRows", 0, "day", QStringLiteral("2026-03-05")},
        {"historyRows", 0, "count", 9},
        {"restoreSources", 0, "name", QStringLiteral("书房（本机）")},
        {"restoreSources", 0, "platform", QStringLiteral("Windows")},
        {"restoreSources", 0, "lastSync", QStringLiteral("最后同步 3 分钟前")},
        {"restoreSources", 0, "count", 40},
        {"restoreSources", 0, "windows", true},
        {"restoreVersions", 0, "label", QStringLiteral("最新状态")},
        {"restoreVersions", 1, "count", -1},
    };
    for (const Case& c : cases) {
        auto* m = qobject_cast<AccountRowsModel*>(state->property(c.property).value<QObject*>());
        // Fatal, since the next line reads through the pointer.
        ASSERT_NE(m, nullptr) << c.property;
        EXPECT_EQ(m->get(c.row).value(QString::fromLatin1(c.role)), c.value) << c.property << "." << c.role;
    }
}

TEST_F(AccountAdapterTest, TheWindowHasItsTitleSizesAndHandle) {
    QQuickWindow* w = window->quick_window();
    // Both accessors must give the same window, so callers can use either one.
    EXPECT_EQ(window->toolkit_window(), w);
    EXPECT_EQ(w->title(), QStringLiteral("Murvale · 账户与同步"));
    EXPECT_EQ(w->minimumSize(), QSize(640, 480));
    EXPECT_EQ(w->size(), QSize(760, 560));
    EXPECT_FALSE(w->isVisible()) << "built hidden";
    EXPECT_FALSE(w->icon().isNull());
    show();
    EXPECT_TRUE(w->isVisible());
    // hide_window() really hides, unlike closing the window, which in the callback test only
    // raises close_requested and leaves it on screen.
    EXPECT_TRUE(window->hide_window().ok());
    EXPECT_FALSE(w->isVisible());
}

}  // namespace
}  // namespace murvale::app
