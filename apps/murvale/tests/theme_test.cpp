/*
 * Checks how the shell picks dark or light and passes it on to its windows, first with a source
 * whose answer the test sets, then against a fake settings portal on a private D-Bus daemon. The
 * theme functions share one state, so the fixture resets it around each test. In the portal tests
 * the service answers on its own thread, while the source under test belongs to the test's thread
 * and sees signals only when that thread handles events.
 */
#include "murvale/platform/test_support.h"
#include "shell/portal_theme.h"
#include "shell/theme.h"
#include "shell_fakes.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QThread>

#include <gtest/gtest.h>

namespace murvale::app {
namespace {

using testing::FakeLauncher;
using testing::spin_until;

// Writing dark notifies nobody, so a test calls refresh_system_theme() to have the new value
// noticed.
class FixedSource final : public SystemThemeSource {
public:
    bool prefers_dark() override { return dark; }
    bool dark = false;
};

class ThemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_theme_state();
        set_system_theme_source(source_);
    }
    // Hooks left by a test may refer to locals of its body, which are gone by now, so no theme may
    // be applied before this reset.
    void TearDown() override { reset_theme_state(); }
    std::shared_ptr<FixedSource> source_ = std::make_shared<FixedSource>();
};

TEST_F(ThemeTest, ModeGivesTheDarkFlag) {
    source_->dark = true;
    // With the system dark, 1 is the one value here that gives light; even 7 and -1 must be
    // accepted and give dark.
    for (auto [mode, dark] : {std::pair{0, true}, {1, false}, {2, true}, {7, true}, {-1, true}}) {
        set_theme_mode(mode);
        EXPECT_EQ(current_theme_dark(), dark) << mode;
    }
    source_->dark = false;
    set_theme_mode(ThemeMode::system);
    EXPECT_FALSE(current_theme_dark());
    set_system_theme_source(nullptr);  // no system source at all: light
    set_theme_mode(0);
    EXPECT_FALSE(current_theme_dark());
}

TEST_F(ThemeTest, SystemChangesFollowOnlyUnderSystemMode) {
    FakeLauncher launcher;
    follow_launcher_theme(&launcher);
    EXPECT_EQ(launcher.dark_calls, std::vector<bool>{false});  // applied at once
    set_theme_mode(ThemeMode::system);
    source_->dark = true;
    refresh_system_theme();
    refresh_system_theme();  // unchanged: nothing applied
    // The second false comes from set_theme_mode, which applies the theme even when the flag stays
    // the same; the two refreshes add a single true.
    EXPECT_EQ(launcher.dark_calls, (std::vector<bool>{false, false, true}));
    set_theme_mode(ThemeMode::light);
    source_->dark = false;
    refresh_system_theme();
    source_->dark = true;
    refresh_system_theme();
    // The last false is the switch to light mode. The two refreshes after it add nothing, though
    // the source went to false and back to true.
    EXPECT_EQ(launcher.dark_calls, (std::vector<bool>{false, false, true, false}));
}

TEST_F(ThemeTest, HooksOfClosedWindowsGoAndHooksMayRegisterHooks) {
    std::vector<std::string> calls;
    auto a_gone = std::make_shared<bool>(false);
    int b_runs = 0;
    // A hook's answer says whether to keep it: once a_gone is true, "a" still runs in that
    // application and is dropped after it.
    register_theme_hook([&calls, a_gone](bool) {
        calls.push_back("a");
        return !*a_gone;
    });
    register_theme_hook([&](bool) {
        calls.push_back("b");
        // The second run (the first application) opens a window whose hook registers itself.
        if (++b_runs == 2) {
            register_theme_hook([&calls](bool) {
                calls.push_back("c");
                return true;
            });
        }
        return true;
    });
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));  // each applied once when registered
    calls.clear();
    apply_theme_to_windows(true);
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "c"}));  // "c" ran at its registration
    calls.clear();
    *a_gone = true;
    apply_theme_to_windows(false);
    // Hooks registered during an application come before the ones kept from it.
    EXPECT_EQ(calls, (std::vector<std::string>{"c", "a", "b"}));
    calls.clear();
    apply_theme_to_windows(true);
    EXPECT_EQ(calls, (std::vector<std::string>{"c", "b"}));

    auto launcher = std::make_unique<FakeLauncher>();
    follow_launcher_theme(launcher.get());
    EXPECT_EQ(launcher->dark_calls, std::vector<bool>{current_theme_dark()});
    // The hook outlives the launcher here, so it must find out that the launcher is gone without
    // touching it.
    launcher.reset();
    calls.clear();
    apply_theme_to_windows(false);  // the launcher's hook answers that it is gone
    apply_theme_to_windows(false);
    EXPECT_EQ(calls, (std::vector<std::string>{"c", "b", "c", "b"}));
}

// The settings portal, served from a thread of its own on a connection of its own.
class FakePortal final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Set before the thread starts and afterwards changed only on the portal's thread, where
    // ReadOne also runs.
    uint scheme = 1;
public slots:
    // Other keys get 0 instead of a D-Bus error, so a source asking for the wrong one would see
    // light, not a failed call.
    QDBusVariant ReadOne(const QString& ns, const QString& key) {
        if (ns == "org.freedesktop.appearance" && key == "color-scheme") return QDBusVariant(QVariant::fromValue(scheme));
        return QDBusVariant(QVariant::fromValue(0u));
    }
};

// Keeps the portal off the test's thread, so a source that blocks on a read there can still be
// answered; on one shared thread the slot could not run during the wait.
class PortalHost {
public:
    PortalHost(const std::string& address, uint scheme) {
        portal_.scheme = scheme;
        // Must come before the blocking calls: Qt deadlocks when such a call targets an object of
        // the calling thread.
        portal_.moveToThread(&thread_);
        thread_.start();
        QMetaObject::invokeMethod(&portal_, [this, address] {
            // The connection name is fixed for the process, so two hosts must not exist at once.
            auto bus = QDBusConnection::connectToBus(QString::fromStdString(address), "fake-portal");
            // The object goes up before the service name, so a client that sees the name appear
            // finds the object ready.
            ok_ = bus.registerObject(kPortalPath, &portal_, QDBusConnection::ExportAllSlots) &&
                  bus.registerService(kPortalService);
        }, Qt::BlockingQueuedConnection);
    }
    ~PortalHost() {
        // Needs the thread's event loop, so it comes before quit(); afterwards the blocking call
        // would never return.
        QMetaObject::invokeMethod(&portal_, [] {
            QDBusConnection bus("fake-portal");
            bus.unregisterService(kPortalService);
            QDBusConnection::disconnectFromBus("fake-portal");
        }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    bool ok() const { return ok_; }
    void emit_change(uint scheme) {
        QMetaObject::invokeMethod(&portal_, [this, scheme] {
            // Stored before the signal goes out, so a source that reads again on the signal gets
            // the same value.
            portal_.scheme = scheme;
            QDBusMessage signal = QDBusMessage::createSignal(kPortalPath, kPortalSettingsInterface, "SettingChanged");
            // Without the QDBusVariant the third argument would travel as a plain uint, and the
            // signature would be ssu instead of ssv.
            signal << QString("org.freedesktop.appearance") << QString("color-scheme")
                   << QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme)));
            QDBusConnection("fake-portal").send(signal);
        }, Qt::BlockingQueuedConnection);
    }

private:
    FakePortal portal_;
    QThread thread_;
    bool ok_ = false;
};

class PortalTest : public ::testing::Test {
protected:
    void SetUp() override {
        bus_ = platform::testing::PrivateSessionBus::start();
        if (!bus_) GTEST_SKIP() << "dbus-daemon could not be started";
        client_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(bus_->address()), "portal-client"));
        ASSERT_TRUE(client_->isConnected());
    }
    void TearDown() override {
        // Also runs after a skipped SetUp, when client_ is empty. Closing the named connection
        // lets the next test open that name on its own bus instead of getting this one back.
        client_.reset();
        QDBusConnection::disconnectFromBus("portal-client");
    }
    std::optional<platform::testing::PrivateSessionBus> bus_;
    std::unique_ptr<QDBusConnection> client_;
};

TEST_F(PortalTest, AbsentPortalMeansLight) {
    int changes = 0;
    PortalThemeSource source(*client_, [&] { ++changes; });
    EXPECT_FALSE(source.prefers_dark());
    // Handles events for a while, so that a stray change could arrive and be counted.
    testing::spin_for(50);
    EXPECT_EQ(changes, 0);
}

TEST_F(PortalTest, PresentPortalIsReadAndFollowed) {
    PortalHost host(bus_->address(), 1);
    ASSERT_TRUE(host.ok());
    int changes = 0;
    PortalThemeSource source(*client_, [&] { ++changes; });
    EXPECT_TRUE(source.prefers_dark());
    host.emit_change(2);  // prefer light
    EXPECT_TRUE(spin_until([&] { return changes == 1; }));
    EXPECT_FALSE(source.prefers_dark());
    host.emit_change(0);  // no preference: still light, no change
    host.emit_change(1);
    // Signals arrive in order, so counting the 0 as a change would reach 2 too early or run past
    // it to 3.
    EXPECT_TRUE(spin_until([&] { return changes == 2; }));
    EXPECT_TRUE(source.prefers_dark());
}

TEST_F(PortalTest, PortalStartingLaterIsPickedUp) {
    int changes = 0;
    PortalThemeSource source(*client_, [&] { ++changes; });
    EXPECT_FALSE(source.prefers_dark());
    PortalHost host(bus_->address(), 1);
    ASSERT_TRUE(host.ok());
    // No SettingChanged is sent in this test, so the one change must come from the service
    // appearing on the bus.
    EXPECT_TRUE(spin_until([&] { return changes == 1; }));
    EXPECT_TRUE(source.prefers_dark());
}

TEST(ColorScheme, OnlyOneMeansDarkAtAnyDepth) {
    EXPECT_TRUE(color_scheme_is_dark(QVariant::fromValue(1u)));
    EXPECT_FALSE(color_scheme_is_dark(QVariant::fromValue(2u)));
    EXPECT_FALSE(color_scheme_is_dark(QVariant::fromValue(0u)));
    // A 1 wrapped in a further variant counts like a bare one, while a string is light whatever it
    // says.
    EXPECT_TRUE(color_scheme_is_dark(QVariant::fromValue(QDBusVariant(QVariant::fromValue(1u)))));
    EXPECT_FALSE(color_scheme_is_dark(QVariant(QString("dark"))));
}

}  // namespace
}  // namespace murvale::app

#include "theme_test.moc"
