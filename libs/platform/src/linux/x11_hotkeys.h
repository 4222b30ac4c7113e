#pragma once
// Global hotkeys as passive key grabs on the root window, over one xcb connection of their own.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

typedef struct xcb_connection_t xcb_connection_t;
typedef struct _XCBKeySymbols xcb_key_symbols_t;

namespace murvale::platform {

class X11Hotkeys {
public:
    X11Hotkeys() = default;
    X11Hotkeys(const X11Hotkeys&) = delete;
    X11Hotkeys& operator=(const X11Hotkeys&) = delete;
    ~X11Hotkeys();

    // 0, or 1459 when the display cannot be reached.
    std::uint32_t connect(const std::optional<std::string>& display);
    bool connected() const { return conn_ != nullptr; }
    int fd() const;

    // RegisterHotKey semantics: 0 or a Windows error code.
    std::uint32_t grab(int id, std::uint32_t modifiers, std::uint32_t key);
    bool ungrab(int id);

    // Reads everything that has arrived; appends the ids of hotkeys pressed (repeats dropped).
    void drain(std::vector<int>& pressed);

    // Above zero: hotkey grabs hold the keyboard after a press until the input focus moves, at
    // most `hold`. Takes effect for grabs made afterwards.
    void set_keyboard_hold(std::chrono::milliseconds hold) { hold_ = hold; }
    // While the keyboard is held, or a hotkey key is still down after the hold ended: how long
    // the caller may wait before calling tick(). Nothing when tick() has nothing to do.
    std::optional<std::chrono::milliseconds> tick_due() const;
    // Releases a held keyboard once the focus moved or the hold ran out, and notices a hotkey key
    // going up that the hold's end kept from being reported.
    void tick();
    bool keyboard_held() const { return held_.has_value(); }

private:
    struct Grab {
        std::uint32_t modifiers = 0;
        std::uint32_t key = 0;
        std::uint16_t xmods = 0;
        std::vector<std::uint8_t> keycodes;
        bool down = false;
    };
    void ungrab_codes(const Grab& g);
    std::uint16_t lock_variants(int i) const;
    void handle_event(void* event, std::vector<int>& pressed);
    void disconnect();
    std::uint32_t input_focus();
    void release_keyboard();
    bool key_is_down(std::uint8_t keycode);

    using Clock = std::chrono::steady_clock;
    struct Held {
        std::uint32_t focus = 0;  // the input focus when the hotkey was pressed
        Clock::time_point since;
        std::uint8_t keycode = 0;
        int id = 0;
        std::uint32_t press_time = 0;  // server time of the press, in ms
    };

    xcb_connection_t* conn_ = nullptr;
    xcb_key_symbols_t* syms_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint16_t alt_mask_ = 0;
    std::uint16_t numlock_mask_ = 0;
    std::map<int, Grab> grabs_;
    void* lookahead_ = nullptr;
    std::chrono::milliseconds hold_{0};
    std::optional<Held> held_;
    // A hotkey key released while nobody held the grab: its release went to the focus window,
    // so it is watched until it is up (MOD_NOREPEAT).
    std::optional<Held> watch_release_;
};

}  // namespace murvale::platform
