/*
 * Tests the D-Bus layer in three settings: value and match-rule helpers alone, real connections to
 * a private dbus-daemon, and the in-memory fake. In the daemon tests a BusPeer plays the remote
 * service, while the bus under test comes from connect_bus, which finds the daemon through
 * environment variables that the fixture sets. Signals arrive on another thread, so a SignalLog
 * collects them under a mutex and the test waits for a count. To show that something was not
 * delivered, the tests let a broader subscription witness the same signal first.
 */
#include "murvale/platform/bus.h"

#include "murvale/platform/fake_bus.h"
#include "murvale/platform/test_bus.h"
#include "murvale/platform/test_support.h"
#include "murvale/platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <thread>
#include <mutex>

namespace murvale::platform {
namespace {

using namespace std::chrono_literals;
using testing::BusPeer;
using testing::PrivateSessionBus;

// Sets (or, with nullptr, removes) one environment variable for a test's lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied into a string because the pointer from getenv may not survive
        // the setenv below.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        // An empty optional means the variable was not set before, so it is removed again; a
        // variable that was set but empty is put back as empty.
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// Signals as they arrive on the dispatch thread, for the test thread to wait on.
class SignalLog {
public:
    // The handler holds a plain pointer to this log, so the log must outlive the subscription. The
    // tests declare the log first, which makes the subscription go first at the end of the scope.
    BusSignalHandler handler() {
        return [this](const BusSignal& s) {
            std::lock_guard lock(mutex_);
            signals_.push_back(s);
            threads_.push_back(current_thread_name());
            changed_.notify_all();
        };
    }
    bool wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        // The predicate is checked before sleeping, so signals that came before the call count
        // too. It waits for at least `count` and gives false after ten seconds; a test that needs
        // an exact number checks the size itself.
        return changed_.wait_for(lock, 10s, [&] { return signals_.size() >= count; });
    }
    std::vector<BusSignal> signals() {
        // Returns a copy made under the lock, since the dispatch thread may append while the test
        // looks at the result.
        std::lock_guard lock(mutex_);
        return signals_;
    }
    std::vector<std::string> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    // Guards both vectors, which grow together: the thread at index i is the one that delivered
    // the signal at index i.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<BusSignal> signals_;
    std::vector<std::string> threads_;
};

// Each array is given the signature of its elements, "(us)" for the inner one and "(sa(us))" for
// the outer one, so the whole value reads a(sa(us)). The nesting gives the signature and
// round-trip tests a struct in an array in a struct in an array.
BusValue portal_filters() {
    // a(sa(us)): [("图片", [(0, "*.png"), (1, "image/jpeg")])]
    return BusValue::array(
        "(sa(us))", {BusValue::structure({BusValue::string("图片"),
                                          BusValue::array("(us)", {BusValue::structure({BusValue::uint32(0),
                                                                                        BusValue::string("*.png")}),
                                                                   BusValue::structure({BusValue::uint32(1),
                                                                                        BusValue::string("image/jpeg")})})})});
}

TEST(BusValue, SignaturesAndReaders) {
    struct Case {
        BusValue value;
        std::string signature;
    };
    // An empty container still has its full signature, so strings({}) is "as" and vardict({}) is
    // "a{sv}". A variant shows only "v", whatever it holds, which is why a vardict with the nested
    // filters inside is still "a{sv}".
    const std::vector<Case> cases{
        {BusValue::string("x"), "s"},
        {BusValue::object_path("/a"), "o"},
        {BusValue::boolean(true), "b"},
        {BusValue::uint32(7), "u"},
        {BusValue::strings({}), "as"},
        {BusValue::strings({"a", "b"}), "as"},
        {BusValue::bytes("/tmp"), "ay"},
        {BusValue::vardict({}), "a{sv}"},
        {BusValue::vardict({{"multiple", BusValue::boolean(true)}, {"filters", portal_filters()}}), "a{sv}"},
        {portal_filters(), "a(sa(us))"},
        {BusValue::variant(BusValue::int64(-1)), "v"},
        {BusValue::array("{ss}", {BusValue::dict_entry(BusValue::string("k"), BusValue::string("v"))}), "a{ss}"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.signature(), c.signature) << c.value.to_text();

    // The entries of a vardict are variants, yet the checks below read them without unwrapping:
    // find("choices") gives 3 straight from as_uint32.
    const BusValue options = BusValue::vardict({{"uris", BusValue::strings({"file:///a", "file:///b"})},
                                                {"choices", BusValue::uint32(3)},
                                                {"modal", BusValue::boolean(false)}});
    ASSERT_NE(options.find("uris"), nullptr);
    EXPECT_EQ(options.find("uris")->as_strings(), (std::vector<std::string>{"file:///a", "file:///b"}));
    EXPECT_EQ(options.find("choices")->as_uint32(), 3u);
    EXPECT_EQ(options.find("modal")->as_bool(), false);
    EXPECT_EQ(options.find("missing"), nullptr);
    // Readers refuse other types rather than convert.
    EXPECT_FALSE(options.find("choices")->as_int32());
    // A uint32 is not read as text, and below a list of one string is not taken for that string.
    EXPECT_FALSE(options.find("choices")->as_string());
    EXPECT_FALSE(BusValue::strings({"a"}).as_string());
    // find() on a value that is no dictionary gives null, the same answer as for a missing key.
    EXPECT_EQ(BusValue::uint32(1).find("x"), nullptr);
    EXPECT_EQ(BusValue::variant(BusValue::string("in")).as_string(), "in");
    // The angle brackets mark the variant around each value, and the entries keep the order in
    // which they were given.
    EXPECT_EQ(options.to_text(), "{'uris': <['file:///a', 'file:///b']>, 'choices': <3>, 'modal': <false>}");
}

// The fields are sender, path, interface and member, in that order. An empty one is left out of
// the rule: with only the fourth given, the text is type='signal',member='Response'.
TEST(BusMatchRule, NamesOnlyTheGivenFields) {
    EXPECT_EQ(bus_match_rule({}), "type='signal'");
    EXPECT_EQ(bus_match_rule({"org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                              "PrepareForSleep"}),
              "type='signal',sender='org.freedesktop.login1',path='/org/freedesktop/login1',"
              "interface='org.freedesktop.login1.Manager',member='PrepareForSleep'");
    EXPECT_EQ(bus_match_rule({"", "", "", "Response"}), "type='signal',member='Response'");
}

TEST(BusConnect, AbsentBusesAreValuesNotAttempts) {
    testing::TempDir dir;
    // The directory is new and nothing is created in it, so the address is well formed but no
    // socket answers there. The string must outlive the table below, which keeps pointers into it.
    const std::string nowhere = "unix:path=" + (dir / "no-socket").string();
    struct Case {
        const char* what;
        BusKind kind;
        // Null removes the variable and "" sets it to an empty value; these are separate cases,
        // and both must end as an absent bus.
        const char* session;
        const char* system;
    };
    const std::vector<Case> cases{
        {"no session address", BusKind::session, nullptr, nullptr},
        {"empty session address", BusKind::session, "", nullptr},
        {"autolaunch is refused", BusKind::session, "autolaunch:", nullptr},
        {"autolaunch in a list", BusKind::session, "unix:path=/nonexistent;autolaunch:", nullptr},
        {"nothing listening", BusKind::session, nowhere.c_str(), nullptr},
        {"no system bus socket", BusKind::system, nullptr, nowhere.c_str()},
    };
    for (const auto& c : cases) {
        // Built anew in each round and undone at its end, also when an ASSERT leaves the test
        // early, so no case sees the addresses of another.
        ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", c.session);
        ScopedEnv system("DBUS_SYSTEM_BUS_ADDRESS", c.system);
        auto bus = connect_bus(c.kind);
        ASSERT_FALSE(bus.ok()) << c.what;
        EXPECT_EQ(bus.error().kind, BusErrorKind::absent) << c.what << ": " << bus.error().message;
    }
}

// Gives each test its own daemon and points both the session and the system address at it, so
// either kind of connect_bus ends there and never on the machine's real buses. The peer gets the
// address directly and has a connection apart from the one under test.
class PrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        daemon_ = PrivateSessionBus::start();
        // A skip in SetUp also keeps the test body from running, so a machine without dbus-daemon
        // reports these tests as skipped rather than failed.
        if (!daemon_) GTEST_SKIP() << "dbus-daemon could not be started";
        session_.emplace("DBUS_SESSION_BUS_ADDRESS", daemon_->address().c_str());
        system_.emplace("DBUS_SYSTEM_BUS_ADDRESS", daemon_->address().c_str());
        auto peer = BusPeer::connect(daemon_->address());
        ASSERT_TRUE(peer.ok()) << peer.error().message;
        peer_ = std::move(peer.value());
    }

    // A failed connection is recorded as a failure but cannot end the test from here; it comes
    // back as null, so callers check the pointer with ASSERT_TRUE before they use it.
    std::shared_ptr<Bus> connect(BusKind kind = BusKind::session) {
        auto bus = connect_bus(kind);
        EXPECT_TRUE(bus.ok()) << bus.error().message;
        return bus.ok() ? bus.value() : nullptr;
    }

    // Members are destroyed from the last to the first: the peer leaves, then both variables get
    // their old values back, and the daemon goes last.
    std::optional<PrivateSessionBus> daemon_;
    std::optional<ScopedEnv> session_;
    std::optional<ScopedEnv> system_;
    std::unique_ptr<BusPeer> peer_;
};

TEST_F(PrivateBus, CallsCarryTypedArgumentsBothWays) {
    ASSERT_TRUE(peer_->own_name("org.freedesktop.portal.Desktop").ok());
    peer_->answer_with([](const BusPeer::Received& in) -> std::optional<BusResult<std::vector<BusValue>>> {
        // Echo the arguments back after an object path, the way a portal answers with its handle.
        std::vector<BusValue> out{BusValue::object_path("/org/freedesktop/portal/desktop/request/1_5/t")};
        // The reply is one longer than the arguments, so argument i comes back at index i + 1.
        out.insert(out.end(), in.call.args.begin(), in.call.args.end());
        return out;
    });
    auto bus = connect();
    ASSERT_TRUE(bus);
    EXPECT_EQ(bus->kind(), BusKind::session);
    // The daemon gives every connection a unique name that starts with a colon, unlike well-known
    // names such as org.example.Peer.
    EXPECT_EQ(bus->unique_name().substr(0, 1), ":");
    // The values sit where a wrong conversion would show: 4000000000 does not fit a signed 32-bit
    // integer, -5 needs the sign, the string list is empty, and the folder is five bytes long with
    // its closing zero, which a plain C string would lose.
    const std::vector<BusValue> args{
        BusValue::string("x11:1a"), BusValue::string("打开命令文件"),
        BusValue::vardict({{"handle_token", BusValue::string("murvale1")},
                           {"multiple", BusValue::boolean(false)},
                           {"filters", portal_filters()},
                           {"current_folder", BusValue::bytes(std::string("/tmp\0", 5))}}),
        BusValue::uint32(4000000000u), BusValue::int64(-5), BusValue::real(0.5), BusValue::strings({})};
    auto reply = bus->call({"org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                            "org.freedesktop.portal.FileChooser", "OpenFile", args, 5s});
    ASSERT_TRUE(reply.ok()) << reply.error().message;
    ASSERT_EQ(reply->size(), args.size() + 1);
    EXPECT_EQ((*reply)[0].as_string(), "/org/freedesktop/portal/desktop/request/1_5/t");
    EXPECT_EQ((*reply)[0].type(), BusValue::Type::object_path);
    for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ((*reply)[i + 1], args[i]) << args[i].to_text();
    // Index 3 is argument 2, the dictionary, moved up by the object path. The length of 5 makes
    // the comparison include the zero byte.
    EXPECT_EQ((*reply)[3].find("current_folder")->as_bytes(), std::string("/tmp\0", 5));

    const auto calls = peer_->calls();
    ASSERT_EQ(calls.size(), 1u);
    // The peer sees the caller under its unique name, since this connection asked for no other.
    EXPECT_EQ(calls[0].sender, bus->unique_name());
    EXPECT_EQ(calls[0].call.interface, "org.freedesktop.portal.FileChooser");
    EXPECT_EQ(calls[0].call.member, "OpenFile");
    EXPECT_EQ(calls[0].call.args, args);
}

TEST_F(PrivateBus, FailedCallsSayWhy) {
    ASSERT_TRUE(peer_->own_name("org.example.Peer").ok());
    peer_->answer_with([](const BusPeer::Received& in) -> std::optional<BusResult<std::vector<BusValue>>> {
        // No value means that the peer sends no reply at all, so the call ends only through its
        // own time limit.
        if (in.call.member == "Silent") return std::nullopt;
        return BusError{BusErrorKind::remote, "org.example.Error.Refused", "不行"};
    });
    auto bus = connect();
    ASSERT_TRUE(bus);
    struct Case {
        std::string destination;
        std::string member;
        BusErrorKind kind;
        std::string name;
    };
    // The four rows fail at different places: the peer answers with an error, the peer stays
    // silent, the daemon knows no owner for the name, and the last destination is not a valid bus
    // name. An empty `name` means that the error name is not compared.
    const std::vector<Case> cases{
        {"org.example.Peer", "Refuse", BusErrorKind::remote, "org.example.Error.Refused"},
        {"org.example.Peer", "Silent", BusErrorKind::timed_out, ""},
        {"org.example.Nobody", "Anything", BusErrorKind::no_service, "org.freedesktop.DBus.Error.ServiceUnknown"},
        {"not a name", "Anything", BusErrorKind::invalid, ""},
    };
    for (const auto& c : cases) {
        // The limit is short because the silent case has to use it up in full.
        auto reply = bus->call({c.destination, "/org/example", "org.example.Peer", c.member, {}, 300ms});
        ASSERT_FALSE(reply.ok()) << c.member;
        EXPECT_EQ(reply.error().kind, c.kind) << c.member << ": " << reply.error().message;
        if (!c.name.empty()) {
            EXPECT_EQ(reply.error().name, c.name) << c.member;
        }
    }
    EXPECT_EQ(bus->call({"org.example.Peer", "/org/example", "org.example.Peer", "Refuse", {}, 1s}).error().message,
              "不行");
    // A failed call concerns that call alone; none of the failures above may cost the connection.
    EXPECT_TRUE(bus->connected());
}

TEST_F(PrivateBus, SignalsReachMatchingSubscriptionsOnTheBusThread) {
    ASSERT_TRUE(peer_->own_name("org.freedesktop.portal.Desktop").ok());
    auto bus = connect();
    ASSERT_TRUE(bus);
    const std::string handle = "/org/freedesktop/portal/desktop/request/1_9/murvale1";
    SignalLog response;
    // Its subscription below fixes only the interface, so it also hears what the narrow one must
    // leave out, and its count tells when all three signals have come in.
    SignalLog any_member;
    auto sub = bus->subscribe({"org.freedesktop.portal.Desktop", handle, "org.freedesktop.portal.Request", "Response"},
                              response.handler());
    ASSERT_TRUE(sub.ok()) << sub.error().message;
    auto wide = bus->subscribe({"", "", "org.freedesktop.portal.Request", ""}, any_member.handler());
    ASSERT_TRUE(wide.ok());

    const BusValue results = BusValue::vardict({{"uris", BusValue::strings({"file:///tmp/a.txt"})}});
    // Another path, another member: only the wide subscription hears them.
    ASSERT_TRUE(peer_->send_signal(handle + "x", "org.freedesktop.portal.Request", "Response", {BusValue::uint32(1), results}).ok());
    ASSERT_TRUE(peer_->send_signal(handle, "org.freedesktop.portal.Request", "Closed", {}).ok());
    // The one full match is sent last. Signals of one sender keep their order, so a wrong delivery
    // of the first two would already stand in the log when this one arrives.
    ASSERT_TRUE(peer_->send_signal(handle, "org.freedesktop.portal.Request", "Response", {BusValue::uint32(0), results}).ok());
    ASSERT_TRUE(any_member.wait_for(3));
    ASSERT_TRUE(response.wait_for(1));
    const auto got = response.signals();
    ASSERT_EQ(got.size(), 1u);
    // The subscription names the well-known name, but a signal carries the unique name of the
    // connection that sent it.
    EXPECT_EQ(got[0].sender, peer_->unique_name());
    EXPECT_EQ(got[0].path, handle);
    EXPECT_EQ(got[0].member, "Response");
    ASSERT_EQ(got[0].args.size(), 2u);
    EXPECT_EQ(got[0].args[0].as_uint32(), 0u);
    EXPECT_EQ(got[0].args[1].find("uris")->as_strings(), std::vector<std::string>{"file:///tmp/a.txt"});
    // The handler records the name of the thread it runs on: one signal, one entry, and not the
    // test's own thread.
    EXPECT_EQ(response.threads(), std::vector<std::string>{"murvale-bus"});
    // In the order they were sent.
    std::vector<std::string> order;
    // Adds what follows the handle in the path, so the first signal, sent from handle + "x",
    // becomes "Responsex" and the other two keep their bare member names.
    for (const auto& s : any_member.signals()) order.push_back(s.member + s.path.substr(handle.size()));
    EXPECT_EQ(order, (std::vector<std::string>{"Responsex", "Closed", "Response"}));

    // A sender rule naming someone else hears nothing.
    SignalLog other;
    auto elsewhere = bus->subscribe({"org.example.SomeoneElse", "", "org.freedesktop.portal.Request", ""}, other.handler());
    ASSERT_TRUE(elsewhere.ok());
    ASSERT_TRUE(peer_->send_signal(handle, "org.freedesktop.portal.Request", "Closed", {}).ok());
    // Three signals were logged before, so a count of four means that this one has come through
    // the bus.
    ASSERT_TRUE(any_member.wait_for(4));
    EXPECT_TRUE(other.signals().empty());
}

// A match on a well-known name follows whoever owns it at that moment. Two peers send the same
// kind of signal, and the log must hold only those sent by the owner of the time, also after the
// name has changed hands.
TEST_F(PrivateBus, AWellKnownSenderMeansItsCurrentOwner) {
    auto bus = connect();
    ASSERT_TRUE(bus);
    auto other = BusPeer::connect(daemon_->address());
    ASSERT_TRUE(other.ok());
    SignalLog login1;
    SignalLog witness;
    // Subscribed before anyone owns the name.
    auto sub = bus->subscribe({"org.freedesktop.login1", "/l", "org.example.T", ""}, login1.handler());
    ASSERT_TRUE(sub.ok());
    // With no sender in its rule, the witness hears both peers, so its count covers the stranger's
    // signal too.
    auto all = bus->subscribe({"", "/l", "org.example.T", ""}, witness.handler());
    ASSERT_TRUE(all.ok());
    ASSERT_TRUE(peer_->own_name("org.freedesktop.login1").ok());
    ASSERT_TRUE(peer_->send_signal("/l", "org.example.T", "FromOwner", {}).ok());
    ASSERT_TRUE((*other)->send_signal("/l", "org.example.T", "FromStranger", {}).ok());
    ASSERT_TRUE(witness.wait_for(2));
    // The name moves to the other peer when its owner leaves.
    peer_.reset();
    ASSERT_TRUE((*other)->own_name("org.freedesktop.login1").ok());
    ASSERT_TRUE((*other)->send_signal("/l", "org.example.T", "FromNewOwner", {}).ok());
    ASSERT_TRUE(witness.wait_for(3));
    // Two of the three signals are due here. Had the stranger's been let through, it would stand
    // between them in the list below.
    ASSERT_TRUE(login1.wait_for(2));
    std::vector<std::string> heard;
    for (const auto& s : login1.signals()) heard.push_back(s.member);
    EXPECT_EQ(heard, (std::vector<std::string>{"FromOwner", "FromNewOwner"}));
}

TEST_F(PrivateBus, ASignalSentBeforeTheReplyIsNotMissed) {
    // A quick portal may emit Response before its OpenFile reply arrives; subscribing first catches it.
    ASSERT_TRUE(peer_->own_name("org.freedesktop.portal.Desktop").ok());
    BusPeer* peer = peer_.get();
    // The signal is sent inside the handler, before the return value that becomes the reply, so it
    // is on its way ahead of the reply.
    peer_->answer_with([peer](const BusPeer::Received&) -> std::optional<BusResult<std::vector<BusValue>>> {
        (void)peer->send_signal("/req/1", "org.freedesktop.portal.Request", "Response",
                         {BusValue::uint32(1), BusValue::vardict({})});
        return std::vector<BusValue>{BusValue::object_path("/req/1")};
    });
    auto bus = connect();
    ASSERT_TRUE(bus);
    SignalLog log;
    // Subscribing comes before the call; the other way round, the signal could pass while no rule
    // matched it yet.
    auto sub = bus->subscribe({"", "/req/1", "org.freedesktop.portal.Request", "Response"}, log.handler());
    ASSERT_TRUE(sub.ok());
    auto reply = bus->call({"org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                            "org.freedesktop.portal.FileChooser", "SaveFile", {}, 5s});
    ASSERT_TRUE(reply.ok()) << reply.error().message;
    // The reply and the signal are handed over separately, so a finished call does not show that
    // the handler has run; the log is waited for on its own.
    ASSERT_TRUE(log.wait_for(1));
    EXPECT_EQ(log.signals()[0].args[0].as_uint32(), 1u);
}

TEST_F(PrivateBus, EndedSubscriptionsHearNothingMore) {
    auto bus = connect();
    ASSERT_TRUE(bus);
    SignalLog witness;
    auto all = bus->subscribe({"", "/t", "org.example.T", ""}, witness.handler());
    ASSERT_TRUE(all.ok());

    std::atomic<int> once_count{0};
    std::optional<BusSubscription> once;
    // The test thread fills `once` and the bus thread reads it from the handler, so both take this
    // mutex.
    std::mutex once_mutex;
    auto sub = bus->subscribe({"", "/t", "org.example.T", "Ping"}, [&](const BusSignal&) {
        ++once_count;
        std::lock_guard lock(once_mutex);
        // Here reset() runs on the very thread that runs the handler, so it cannot wait for that
        // handler to end as it does for other callers; it has to return and still stop later
        // deliveries.
        if (once) once->reset();  // ends itself from within its own handler
    });
    ASSERT_TRUE(sub.ok());
    {
        std::lock_guard lock(once_mutex);
        // The subscription exists only after subscribe() returns, so it is moved to where the
        // handler can find it. No Ping has been sent yet, so the first one already finds it there.
        once.emplace(std::move(sub.value()));
    }
    std::atomic<int> later_count{0};
    auto later = bus->subscribe({"", "/t", "org.example.T", "Ping"}, [&](const BusSignal&) { ++later_count; });
    ASSERT_TRUE(later.ok());

    for (int i = 0; i < 3; ++i) ASSERT_TRUE(peer_->send_signal("/t", "org.example.T", "Ping", {}).ok());
    ASSERT_TRUE(witness.wait_for(3));
    // Three signals were sent, but the first delivery ended the subscription, so the count stays
    // at one.
    EXPECT_EQ(once_count.load(), 1);
    EXPECT_EQ(later_count.load(), 3);

    later->reset();
    ASSERT_TRUE(peer_->send_signal("/t", "org.example.T", "Ping", {}).ok());
    // The witness has seen the fourth signal, while the ended subscription must still stand at
    // three.
    ASSERT_TRUE(witness.wait_for(4));
    EXPECT_EQ(later_count.load(), 3);
    EXPECT_FALSE(later->active());
}

TEST_F(PrivateBus, EndingASubscriptionWaitsForItsRunningHandler) {
    auto bus = connect();
    ASSERT_TRUE(bus);
    // A promise can be set only once, which fits because this test sends a single signal.
    std::promise<void> entered;
    std::atomic<bool> release{false};
    std::atomic<bool> destroyed{false};
    // Stands for whatever the handler holds: it must be gone once reset() returns.
    std::shared_ptr<int> held(new int(0), [&](int* p) {
        delete p;
        destroyed = true;
    });
    // The closure has its own copy of `held`. Once the test drops its reference below, the
    // handler's copy alone keeps the object alive, so `destroyed` tells when the handler itself is
    // gone.
    auto sub = bus->subscribe({"", "/t", "org.example.T", ""}, [&entered, &release, held](const BusSignal&) {
        entered.set_value();
        while (!release) std::this_thread::sleep_for(1ms);
    });
    ASSERT_TRUE(sub.ok());
    held.reset();
    ASSERT_TRUE(peer_->send_signal("/t", "org.example.T", "Ping", {}).ok());
    // Goes on only when the handler is known to be running; otherwise reset() could come first and
    // have nothing to wait for.
    ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);
    std::atomic<bool> reset_done{false};
    // reset() is expected to block, so it needs a thread of its own; the test thread must stay
    // free to let the handler go.
    std::thread ender([&] {
        sub->reset();
        reset_done = true;
    });
    // Gives the other thread time to get into reset(). A reset() that did not wait would be done
    // by now, and the check below would fail.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(reset_done.load());
    EXPECT_FALSE(destroyed.load());
    // Must come before join(): the handler loops until this is set, and reset() waits for the
    // handler.
    release = true;
    ender.join();
    EXPECT_TRUE(destroyed.load());
}

// A subscription object may be ended after the caller has given up its last pointer to the bus, so
// owners need not destroy the two in a fixed order.
TEST_F(PrivateBus, SubscriptionsMayOutliveTheirBus) {
    auto bus = connect();
    ASSERT_TRUE(bus);
    auto sub = bus->subscribe({"", "", "org.example.T", ""}, [](const BusSignal&) {});
    ASSERT_TRUE(sub.ok());
    bus.reset();
    sub->reset();  // nothing left to end: no crash, no hang
}

TEST_F(PrivateBus, SystemBusFollowsItsAddress) {
    // The sync host's case: logind's PrepareForSleep(b) on the system bus.
    ASSERT_TRUE(peer_->own_name("org.freedesktop.login1").ok());
    // Reaches the same private daemon, because the fixture also set DBUS_SYSTEM_BUS_ADDRESS.
    auto bus = connect(BusKind::system);
    ASSERT_TRUE(bus);
    EXPECT_EQ(bus->kind(), BusKind::system);
    SignalLog log;
    auto sub = bus->subscribe(
        {"org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep"},
        log.handler());
    ASSERT_TRUE(sub.ok());
    ASSERT_TRUE(peer_->send_signal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                            {BusValue::boolean(true)})
                    .ok());
    ASSERT_TRUE(peer_->send_signal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                            {BusValue::boolean(false)})
                    .ok());
    ASSERT_TRUE(log.wait_for(2));
    // logind sends true before the machine sleeps and false after it wakes, so the order matters
    // as much as the values.
    EXPECT_EQ(log.signals()[0].args[0].as_bool(), true);
    EXPECT_EQ(log.signals()[1].args[0].as_bool(), false);
}

TEST_F(PrivateBus, ALostDaemonIsReportedAsDisconnected) {
    auto bus = connect();
    ASSERT_TRUE(bus);
    SignalLog log;
    auto sub = bus->subscribe({"", "", "org.example.T", ""}, log.handler());
    ASSERT_TRUE(sub.ok());
    // The peer goes before the daemon it is connected to, and the bus under test is then left with
    // a dead connection.
    peer_.reset();
    daemon_.reset();
    auto reply = bus->call({"org.example.Peer", "/p", "org.example.Peer", "Any", {}, 2s});
    ASSERT_FALSE(reply.ok());
    // The kind must be disconnected and not timed_out, although the call had a limit of two
    // seconds; callers can thus tell a lost bus from a slow service.
    EXPECT_EQ(reply.error().kind, BusErrorKind::disconnected) << reply.error().message;
    EXPECT_FALSE(bus->connected());
    // A new subscription is refused with the same kind, rather than accepted and then silent for
    // good.
    EXPECT_EQ(bus->subscribe({"", "", "org.example.T", ""}, log.handler()).error().kind, BusErrorKind::disconnected);
}

// The fake needs no daemon. It is made with a kind and a unique name, hands itself out through
// connector(), answers calls with the given function and keeps a record of them for the test.
TEST(FakeBus, RecordsCallsAndDeliversMatchingSignals) {
    auto fake = std::make_shared<FakeBus>(BusKind::system, ":1.3");
    fake->answer_with([](const BusMethodCall& call) -> BusResult<std::vector<BusValue>> {
        if (call.member == "Fail") return BusError{BusErrorKind::remote, "org.example.E", "no"};
        return std::vector<BusValue>{BusValue::string("ok")};
    });
    auto connector = fake->connector();
    // The fake was made as a system bus, so asking its connector for a session bus gives the same
    // absent error as a real missing bus.
    EXPECT_EQ(connector(BusKind::session).error().kind, BusErrorKind::absent);
    auto bus = connector(BusKind::system);
    ASSERT_TRUE(bus.ok());
    EXPECT_EQ((*bus)->call({"d", "/p", "i", "M", {BusValue::uint32(1)}, 3s}).value()[0].as_string(), "ok");
    EXPECT_EQ((*bus)->call({"d", "/p", "i", "Fail", {}, 3s}).error().name, "org.example.E");
    ASSERT_EQ(fake->calls().size(), 2u);
    EXPECT_EQ(fake->calls()[0].call.args, std::vector<BusValue>{BusValue::uint32(1)});
    EXPECT_EQ(fake->calls()[0].call.timeout, 3s);
    // The record includes the thread of the caller, here the test's own, so a test can check where
    // a call was made.
    EXPECT_EQ(fake->calls()[0].thread_name, current_thread_name());

    // A plain int read without waiting is enough, because the fake runs the handlers inside
    // send_signal, on the calling thread.
    int heard = 0;
    auto sub = (*bus)->subscribe({"org.freedesktop.login1", "", "", "PrepareForSleep"}, [&](const BusSignal&) { ++heard; });
    ASSERT_TRUE(sub.ok());
    EXPECT_EQ(fake->subscriptions().size(), 1u);
    // The result is the number of subscriptions reached: one here, none for another sender. The
    // sender is compared as written, with no name ownership as on a real daemon.
    EXPECT_EQ(fake->send_signal({"org.freedesktop.login1", "/org/freedesktop/login1", "x", "PrepareForSleep", {}}), 1);
    EXPECT_EQ(fake->send_signal({"org.other", "/", "x", "PrepareForSleep", {}}), 0);
    EXPECT_EQ(heard, 1);
    sub->reset();
    EXPECT_TRUE(fake->subscriptions().empty());
    // The same sender and member as before, but with the subscription ended nobody is reached.
    EXPECT_EQ(fake->send_signal({"org.freedesktop.login1", "/", "x", "PrepareForSleep", {}}), 0);

    fake->disconnect();
    // After disconnect() a call fails as on a real lost bus, without asking the answer function
    // that would have said "ok".
    EXPECT_EQ((*bus)->call({"d", "/p", "i", "M", {}, 1s}).error().kind, BusErrorKind::disconnected);
    EXPECT_EQ(absent_bus_connector()(BusKind::session).error().kind, BusErrorKind::absent);
}

}  // namespace
}  // namespace murvale::platform
