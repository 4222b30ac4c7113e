// Holding the keyboard after a hotkey press, against an X server of our own: what is typed at
// once after the hotkey reaches the window that takes the focus next, in order; without a focus
// change the keyboard is let go after the hold; holding the hotkey still counts once, pressing
// it again quickly counts twice.

#include "murvale/platform/desktop_loop.h"
#include "murvale/platform/test_support.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace murvale::platform {
namespace {

using namespace std::chrono_literals;
using testing::PrivateDisplay;
using testing::run_program;

constexpr std::uint32_t kAltR[2] = {kModNoRepeat | kModAlt, 0x52};

// A plain top-level window on a connection of its own that records the letters it is sent.
class KeyWindow {
public:
    explicit KeyWindow(const std::string& display) {
        conn_ = xcb_connect(display.c_str(), nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
        window_ = xcb_generate_id(conn_);
        const std::uint32_t mask = XCB_EVENT_MASK_KEY_PRESS;
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 100, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &mask);
        xcb_map_window(conn_, window_);
        syms_ = xcb_key_symbols_alloc(conn_);
        sync();
    }
    ~KeyWindow() {
        xcb_key_symbols_free(syms_);
        xcb_disconnect(conn_);
    }
    void focus() {
        xcb_set_input_focus(conn_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
        sync();
    }
    // The letters that have arrived so far.
    std::string typed() {
        while (xcb_generic_event_t* e = xcb_poll_for_event(conn_)) {
            if ((e->response_type & 0x7F) == XCB_KEY_PRESS) {
                auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
                const xcb_keysym_t sym = xcb_key_symbols_get_keysym(syms_, k->detail, 0);
                if (sym >= 'a' && sym <= 'z') typed_ += static_cast<char>(sym);
            }
            std::free(e);
        }
        return typed_;
    }

private:
    void sync() { std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }

    xcb_connection_t* conn_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_key_symbols_t* syms_ = nullptr;
    std::string typed_;
};

// The loop running as the desktop thread runs it: get_message without pause.
class LoopThread {
public:
    LoopThread(std::unique_ptr<DesktopLoop> loop, std::function<void()> on_hotkey)
        : loop_(std::move(loop)), on_hotkey_(std::move(on_hotkey)) {
        thread_ = std::thread([this] {
            for (;;) {
                const DesktopMessage m = loop_->get_message();
                if (m.kind == DesktopMessage::Kind::quit) return;
                if (m.kind == DesktopMessage::Kind::hotkey) {
                    ++hotkeys_;
                    if (on_hotkey_) on_hotkey_();
                }
            }
        });
    }
    ~LoopThread() {
        loop_->poster()->post_quit();
        thread_.join();
    }
    int hotkeys() const { return hotkeys_; }

private:
    std::unique_ptr<DesktopLoop> loop_;
    std::function<void()> on_hotkey_;
    std::atomic<int> hotkeys_{0};
    std::thread thread_;
};

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout = 3000ms) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

class HotkeyHoldTest : public ::testing::Test {
protected:
    void SetUp() override {
        display_ = PrivateDisplay::start();
        if (!display_) GTEST_SKIP() << "Xvfb could not be started";
    }
    std::unique_ptr<DesktopLoop> make_loop(std::chrono::milliseconds hold) {
        DesktopLoopOptions options;
        options.display = display_->name();
        options.hold_keyboard_after_hotkey = hold;
        auto loop = create_desktop_loop(options);
        EXPECT_TRUE(loop.ok());
        if (!loop.ok()) return nullptr;
        EXPECT_EQ((*loop)->register_hotkey(1, kAltR[0], kAltR[1]), 0u);
        return std::move(*loop);
    }
    int xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, {{"DISPLAY", display_->name()}});
    }
    std::optional<PrivateDisplay> display_;
};

TEST_F(HotkeyHoldTest, KeysTypedAtOnceReachTheWindowThatTakesTheFocus) {
    for (const bool hold : {true, false}) {
        SCOPED_TRACE(hold ? "held" : "not held");
        KeyWindow before(display_->name());
        KeyWindow launcher(display_->name());
        before.focus();
        // The window comes up a little later than the keys, as a real one does.
        LoopThread loop(make_loop(hold ? kHotkeyKeyboardHold : 0ms), [&launcher] {
            std::this_thread::sleep_for(40ms);
            launcher.focus();
        });
        ASSERT_EQ(xdotool({"key", "--delay", "0", "alt+r", "type", "--delay", "0", "calc"}), 0);
        if (hold) {
            EXPECT_TRUE(wait_for([&] { return launcher.typed() == "calc"; })) << launcher.typed();
            EXPECT_EQ(before.typed(), "");
        } else {
            // Without the hold the keys went where the focus was when they were typed.
            EXPECT_TRUE(wait_for([&] { return before.typed().size() + launcher.typed().size() >= 4; }));
            EXPECT_NE(launcher.typed(), "calc");
        }
        // The loop thread counts the hotkey in its own time, even after the keys have arrived.
        EXPECT_TRUE(wait_for([&] { return loop.hotkeys() >= 1; }, 10000ms));
        EXPECT_EQ(loop.hotkeys(), 1);
    }
}

TEST_F(HotkeyHoldTest, WithoutAFocusChangeTheKeyboardIsLetGoAfterTheHold) {
    KeyWindow window(display_->name());
    window.focus();
    LoopThread loop(make_loop(kHotkeyKeyboardHold), nullptr);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(xdotool({"key", "--delay", "0", "alt+r", "type", "--delay", "0", "ok"}), 0);
    ASSERT_TRUE(wait_for([&] { return window.typed() == "ok"; })) << window.typed();
    EXPECT_GE(std::chrono::steady_clock::now() - start, kHotkeyKeyboardHold - 50ms);
    EXPECT_EQ(loop.hotkeys(), 1);
}

TEST_F(HotkeyHoldTest, HoldingTheHotkeyCountsOncePressingItAgainCountsAgain) {
    KeyWindow window(display_->name());
    window.focus();
    // Each press hands the keyboard straight back to the same window.
    LoopThread loop(make_loop(kHotkeyKeyboardHold), nullptr);
    // Held past the keyboard's repeat delay, then typing: the repeats are the hotkey's, the
    // letters after it the window's.
    ASSERT_EQ(xdotool({"keydown", "alt", "keydown", "r", "sleep", "0.9", "keyup", "r", "keyup", "alt", "type", "xy"}), 0);
    EXPECT_TRUE(wait_for([&] { return window.typed() == "xy"; })) << window.typed();
    EXPECT_EQ(loop.hotkeys(), 1);
    // Pressed twice in quick succession: two presses, and what follows still arrives.
    ASSERT_EQ(xdotool({"key", "--delay", "20", "alt+r", "alt+r", "type", "--delay", "0", "go"}), 0);
    EXPECT_TRUE(wait_for([&] { return loop.hotkeys() == 3; }));
    EXPECT_TRUE(wait_for([&] { return window.typed() == "xygo"; })) << window.typed();
}

}  // namespace
}  // namespace murvale::platform
