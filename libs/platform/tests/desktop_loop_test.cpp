/*
 * Checks the desktop message loop from both ends: what is posted or pressed, and what get_message
 * then returns. The first two tests need no X server; the fixture starts a private one, lets loops
 * register hotkeys on it and presses keys there through xdotool. Reads go through next_message,
 * which puts a time limit on the blocking call, and collect builds on it to show that nothing
 * further arrives. Registration answers with an error code, 0 for success, and a press comes back
 * as a message carrying the id given at registration.
 */
#include "murvale/platform/desktop_loop.h"
#include "murvale/platform/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace murvale::platform {
namespace {

using namespace std::chrono_literals;
using testing::PrivateDisplay;
using testing::run_program;

// Modifiers first, then the key, in the argument order of register_hotkey and probe_global_hotkey.
// The key tests press this combination as alt+r.
constexpr std::uint32_t kAltR[2] = {kModNoRepeat | kModAlt, 0x52};

// get_message on a helper thread, so a missing message fails the test instead of hanging it.
std::optional<DesktopMessage> next_message(DesktopLoop& loop, std::chrono::milliseconds timeout = 3000ms) {
    auto poster = loop.poster();
    // launch::async is required: a deferred future never becomes ready in wait_for. The lambda
    // borrows the loop, so the thread must finish before this function returns.
    auto future = std::async(std::launch::async, [&loop] { return loop.get_message(); });
    if (future.wait_for(timeout) == std::future_status::ready) return future.get();
    // The quit wakes the helper thread out of get_message, and get() then waits for it to end, so
    // no thread is still using the loop when the caller goes on.
    poster->post_quit();
    future.get();
    return std::nullopt;
}

// Everything that arrives until nothing more comes for `quiet`.
std::vector<DesktopMessage> collect(DesktopLoop& loop, std::chrono::milliseconds quiet = 500ms) {
    std::vector<DesktopMessage> out;
    // The quiet period starts again after each message, so the total wait grows with the number of
    // messages. A quit ends the collection and is not included.
    while (auto m = next_message(loop, quiet)) {
        if (m->kind == DesktopMessage::Kind::quit) break;
        out.push_back(*m);
    }
    return out;
}

int count_hotkeys(const std::vector<DesktopMessage>& messages) {
    int n = 0;
    for (const auto& m : messages) n += m.kind == DesktopMessage::Kind::hotkey;
    return n;
}

TEST(DesktopLoop, ThreadMessagesArriveInOrderAndPostingEndsWithTheLoop) {
    auto loop = create_desktop_loop();
    ASSERT_TRUE(loop.ok());
    auto poster = (*loop)->poster();
    // Both are posted before anyone reads, so the loop has to queue them and hand them out in
    // order.
    EXPECT_TRUE(poster->post_thread_message(0x8008));
    EXPECT_TRUE(poster->post_quit());
    auto first = next_message(**loop);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind, DesktopMessage::Kind::thread_message);
    EXPECT_EQ(first->code, 0x8008u);
    auto second = next_message(**loop);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->kind, DesktopMessage::Kind::quit);
    // Destroys the loop while the poster is still held. Posting afterwards must report false and
    // not touch the destroyed loop.
    loop->reset();
    EXPECT_FALSE(poster->post_thread_message(0x8008));
    EXPECT_FALSE(poster->post_quit());
}

TEST(DesktopLoop, NoDisplayIsReportedAsNoInteractiveDesktop) {
    DesktopLoopOptions options;
    options.display = ":9731";  // nothing listens there
    auto loop = create_desktop_loop(options);
    // Creating the loop succeeds even without a display; the error appears only when a hotkey is
    // registered or probed.
    ASSERT_TRUE(loop.ok());
    EXPECT_EQ((*loop)->register_hotkey(1, kAltR[0], kAltR[1]), kErrorNoInteractiveDesktop);
    EXPECT_EQ(probe_global_hotkey(kAltR[0], kAltR[1], std::string(":9731")), kErrorNoInteractiveDesktop);
}

class X11HotkeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        display_ = PrivateDisplay::start();
        // A skip in SetUp keeps the test body from running, so the bodies and helpers can use
        // display_ without checking it.
        if (!display_) GTEST_SKIP() << "Xvfb could not be started";
    }
    // Each call makes a separate loop on the private display. A failure is recorded here and gives
    // nullptr, so callers assert the pointer before using it.
    std::unique_ptr<DesktopLoop> make_loop() {
        DesktopLoopOptions options;
        options.display = display_->name();
        auto loop = create_desktop_loop(options);
        EXPECT_TRUE(loop.ok());
        return loop.ok() ? std::move(*loop) : nullptr;
    }
    int xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        // DISPLAY sends the key presses to the private server, not to the desktop the tests are
        // run from.
        return run_program(argv, {{"DISPLAY", display_->name()}});
    }
    // Outlives the loops, which are locals of the test bodies and are destroyed before the
    // fixture's members.
    std::optional<PrivateDisplay> display_;
};

TEST_F(X11HotkeyTest, GrabbedCombinationIsTakenForEveryoneElse) {
    auto mine = make_loop();
    auto other = make_loop();
    ASSERT_TRUE(mine && other);
    EXPECT_EQ(mine->register_hotkey(1, kAltR[0], kAltR[1]), 0u);
    // Ids belong to a loop, so id 1 is free here; it is the combination that clashes.
    EXPECT_EQ(other->register_hotkey(1, kAltR[0], kAltR[1]), kErrorHotkeyAlreadyRegistered);
    // Windows refuses a second registration of one combination on the same thread too.
    EXPECT_EQ(mine->register_hotkey(2, kAltR[0], kAltR[1]), kErrorHotkeyAlreadyRegistered);
    EXPECT_EQ(probe_global_hotkey(kAltR[0], kAltR[1], display_->name()), kErrorHotkeyAlreadyRegistered);
    EXPECT_EQ(probe_global_hotkey(kModNoRepeat | kModControl | kModAlt, 0x59, display_->name()), 0u);
    // A key that no keyboard has is a bad parameter.
    EXPECT_EQ(mine->register_hotkey(3, kModNoRepeat | kModAlt, 0x70), kErrorInvalidParameter);

    // The second call returns false because the id is gone. The release is real: the other loop,
    // refused above, can now take the combination.
    EXPECT_TRUE(mine->unregister_hotkey(1));
    EXPECT_FALSE(mine->unregister_hotkey(1));
    EXPECT_EQ(other->register_hotkey(1, kAltR[0], kAltR[1]), 0u);
}

TEST_F(X11HotkeyTest, KeyPressesReachTheLoopWithAndWithoutLockKeys) {
    auto loop = make_loop();
    ASSERT_TRUE(loop);
    // Id 2 is registered before id 1, so the ids expected below cannot be mistaken for the order
    // of registration.
    ASSERT_EQ(loop->register_hotkey(2, kAltR[0], kAltR[1]), 0u);
    ASSERT_EQ(loop->register_hotkey(1, kModNoRepeat | kModControl | kModShift, 0x31), 0u);

    ASSERT_EQ(xdotool({"key", "alt+r"}), 0);
    auto m = next_message(*loop);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, DesktopMessage::Kind::hotkey);
    EXPECT_EQ(m->code, 0x0312u);
    EXPECT_EQ(m->hotkey_id, 2);

    ASSERT_EQ(xdotool({"key", "ctrl+shift+1"}), 0);
    m = next_message(*loop);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->hotkey_id, 1);

    for (const char* lock : {"Num_Lock", "Caps_Lock"}) {
        // X reports Num Lock and Caps Lock as modifier bits, so a grab for Alt alone would miss
        // these presses. Pressing the lock key again afterwards switches it off for the next
        // round.
        ASSERT_EQ(xdotool({"key", lock, "alt+r", lock}), 0) << lock;
        m = next_message(*loop);
        ASSERT_TRUE(m) << lock;
        EXPECT_EQ(m->hotkey_id, 2) << lock;
    }

    // Other combinations with the same key are not ours.
    ASSERT_EQ(xdotool({"key", "ctrl+alt+r", "r", "shift+alt+r"}), 0);
    // Modifiers must match exactly: an added Ctrl or Shift, or no Alt at all, yields no hotkey
    // message within the quiet period.
    EXPECT_EQ(count_hotkeys(collect(*loop)), 0);
}

TEST_F(X11HotkeyTest, HoldingTheKeyCountsOnce) {
    auto loop = make_loop();
    ASSERT_TRUE(loop);
    ASSERT_EQ(loop->register_hotkey(1, kAltR[0], kAltR[1]), 0u);
    // A held key repeats on the server; MOD_NOREPEAT keeps it to one message.
    ASSERT_EQ(xdotool({"keydown", "alt", "keydown", "r", "sleep", "0.7", "keyup", "r", "keyup", "alt"}), 0);
    EXPECT_EQ(count_hotkeys(collect(*loop)), 1);
    // Released and pressed again: a new message.
    ASSERT_EQ(xdotool({"key", "alt+r"}), 0);
    EXPECT_EQ(count_hotkeys(collect(*loop)), 1);
}

}  // namespace
}  // namespace murvale::platform
