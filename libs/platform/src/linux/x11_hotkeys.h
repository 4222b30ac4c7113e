#pragma once
// Global hotkeys as passive key grabs on the root window, over one xcb connection of their own.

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

    xcb_connection_t* conn_ = nullptr;
    xcb_key_symbols_t* syms_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint16_t alt_mask_ = 0;
    std::uint16_t numlock_mask_ = 0;
    std::map<int, Grab> grabs_;
    void* lookahead_ = nullptr;
};

}  // namespace murvale::platform
