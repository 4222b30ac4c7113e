#include "x11_hotkeys.h"

#include "murvale/platform/desktop_loop.h"

#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace murvale::platform {

namespace {

constexpr xcb_keysym_t kKeysymAltL = 0xffe9;
constexpr xcb_keysym_t kKeysymNumLock = 0xff7f;
constexpr std::uint8_t kBadAccess = 10;
// No keyboard repeats a held key this soon after its press (X's default delay is 660 ms), so a
// press of a hotkey within this time of the last one is the key pressed again, even when its
// release went unseen because the keyboard had been handed to another window.
constexpr std::uint32_t kMinAutoRepeatDelayMs = 150;

// The modifier bit (Mod1..Mod5 etc.) that a key such as Alt_L or Num_Lock is mapped to.
std::uint16_t modifier_mask_of(xcb_connection_t* conn, xcb_key_symbols_t* syms, xcb_keysym_t keysym,
                               std::uint16_t fallback) {
    xcb_keycode_t* wanted = xcb_key_symbols_get_keycode(syms, keysym);
    if (!wanted) return fallback;
    std::uint16_t mask = 0;
    if (auto* reply = xcb_get_modifier_mapping_reply(conn, xcb_get_modifier_mapping(conn), nullptr)) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
        const int per = reply->keycodes_per_modifier;
        for (int m = 0; m < 8 && !mask; ++m) {
            for (int k = 0; k < per && !mask; ++k) {
                const xcb_keycode_t code = codes[m * per + k];
                for (xcb_keycode_t* w = wanted; code && *w != XCB_NO_SYMBOL; ++w) {
                    if (*w == code) mask = static_cast<std::uint16_t>(1u << m);
                }
            }
        }
        std::free(reply);
    }
    std::free(wanted);
    return mask ? mask : fallback;
}

std::optional<xcb_keysym_t> keysym_for_virtual_key(std::uint32_t vk) {
    if (vk >= 0x30 && vk <= 0x39) return vk;                   // digits: XK_0..XK_9
    if (vk >= 0x41 && vk <= 0x5A) return vk + 0x20;            // letters: XK_a..XK_z
    return std::nullopt;
}

}  // namespace

X11Hotkeys::~X11Hotkeys() { disconnect(); }

void X11Hotkeys::disconnect() {
    std::free(lookahead_);
    lookahead_ = nullptr;
    held_.reset();
    watch_release_.reset();
    if (syms_) xcb_key_symbols_free(syms_);
    syms_ = nullptr;
    if (conn_) xcb_disconnect(conn_);
    conn_ = nullptr;
    grabs_.clear();
}

std::uint32_t X11Hotkeys::connect(const std::optional<std::string>& display) {
    if (conn_) return 0;
    int screen_no = 0;
    xcb_connection_t* conn = xcb_connect(display ? display->c_str() : nullptr, &screen_no);
    if (!conn || xcb_connection_has_error(conn)) {
        if (conn) xcb_disconnect(conn);
        return kErrorNoInteractiveDesktop;
    }
    const xcb_setup_t* setup = xcb_get_setup(conn);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screen_no && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(conn);
        return kErrorNoInteractiveDesktop;
    }
    conn_ = conn;
    root_ = it.data->root;
    syms_ = xcb_key_symbols_alloc(conn_);
    alt_mask_ = modifier_mask_of(conn_, syms_, kKeysymAltL, XCB_MOD_MASK_1);
    numlock_mask_ = modifier_mask_of(conn_, syms_, kKeysymNumLock, XCB_MOD_MASK_2);
    return 0;
}

int X11Hotkeys::fd() const { return conn_ ? xcb_get_file_descriptor(conn_) : -1; }

std::uint16_t X11Hotkeys::lock_variants(int i) const {
    switch (i) {
        case 0: return 0;
        case 1: return XCB_MOD_MASK_LOCK;
        case 2: return numlock_mask_;
        default: return static_cast<std::uint16_t>(numlock_mask_ | XCB_MOD_MASK_LOCK);
    }
}

std::uint32_t X11Hotkeys::grab(int id, std::uint32_t modifiers, std::uint32_t key) {
    if (!conn_) return kErrorNoInteractiveDesktop;
    if (grabs_.count(id)) return kErrorHotkeyAlreadyRegistered;
    const std::uint32_t wanted = modifiers & (kModAlt | kModControl | kModShift);
    for (const auto& [other_id, g] : grabs_) {
        // The X server lets one client grab a combination twice; Windows does not.
        if ((g.modifiers & (kModAlt | kModControl | kModShift)) == wanted && g.key == key)
            return kErrorHotkeyAlreadyRegistered;
    }
    const auto keysym = keysym_for_virtual_key(key);
    if (!keysym) return kErrorInvalidParameter;

    Grab g;
    g.modifiers = modifiers;
    g.key = key;
    if (modifiers & kModAlt) g.xmods |= alt_mask_;
    if (modifiers & kModControl) g.xmods |= XCB_MOD_MASK_CONTROL;
    if (modifiers & kModShift) g.xmods |= XCB_MOD_MASK_SHIFT;
    if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms_, *keysym)) {
        for (xcb_keycode_t* c = codes; *c != XCB_NO_SYMBOL; ++c) g.keycodes.push_back(*c);
        std::free(codes);
    }
    if (g.keycodes.empty()) return kErrorInvalidParameter;

    std::vector<xcb_void_cookie_t> cookies;
    for (std::uint8_t code : g.keycodes) {
        for (int v = 0; v < 4; ++v) {
            // A synchronous keyboard grab freezes the keyboard at the press; tick() lets it go.
            const std::uint8_t keyboard_mode = hold_.count() > 0 ? XCB_GRAB_MODE_SYNC : XCB_GRAB_MODE_ASYNC;
            cookies.push_back(xcb_grab_key_checked(conn_, 1, root_, static_cast<std::uint16_t>(g.xmods | lock_variants(v)),
                                                   code, XCB_GRAB_MODE_ASYNC, keyboard_mode));
        }
    }
    std::uint32_t result = 0;
    for (auto cookie : cookies) {
        if (xcb_generic_error_t* err = xcb_request_check(conn_, cookie)) {
            if (result == 0) result = err->error_code == kBadAccess ? kErrorHotkeyAlreadyRegistered : kErrorInvalidParameter;
            std::free(err);
        }
    }
    if (result == 0 && xcb_connection_has_error(conn_)) result = kErrorNoInteractiveDesktop;
    if (result != 0) {
        // Only this client's own grabs are released; another client's stay as they are.
        if (conn_ && !xcb_connection_has_error(conn_)) {
            ungrab_codes(g);
            xcb_flush(conn_);
        }
        return result;
    }
    grabs_.emplace(id, std::move(g));
    return 0;
}

void X11Hotkeys::ungrab_codes(const Grab& g) {
    for (std::uint8_t code : g.keycodes) {
        for (int v = 0; v < 4; ++v) xcb_ungrab_key(conn_, code, root_, static_cast<std::uint16_t>(g.xmods | lock_variants(v)));
    }
}

bool X11Hotkeys::ungrab(int id) {
    auto it = grabs_.find(id);
    if (it == grabs_.end() || !conn_) return false;
    if (held_ && held_->id == id) release_keyboard();
    if (watch_release_ && watch_release_->id == id) watch_release_.reset();
    ungrab_codes(it->second);
    grabs_.erase(it);
    // Checked round trip so the key is free for others when this returns.
    std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
    return true;
}

void X11Hotkeys::handle_event(void* raw, std::vector<int>& pressed) {
    auto* ev = static_cast<xcb_generic_event_t*>(raw);
    const std::uint8_t type = ev->response_type & 0x7F;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(ev);
    const std::uint16_t clean = static_cast<std::uint16_t>(key->state & ~(XCB_MOD_MASK_LOCK | numlock_mask_) & 0xFF);
    for (auto& [id, g] : grabs_) {
        bool code_matches = false;
        for (auto c : g.keycodes) code_matches = code_matches || c == key->detail;
        if (!code_matches) continue;
        if (type == XCB_KEY_RELEASE) {
            // Auto-repeat arrives as a release and a press with the same time stamp. The press may
            // still be unread on the socket when the release was the last event read, so this
            // reads the socket too rather than only what xcb has queued.
            if (!lookahead_) lookahead_ = xcb_poll_for_event(conn_);
            auto* next = static_cast<xcb_generic_event_t*>(lookahead_);
            if (next && (next->response_type & 0x7F) == XCB_KEY_PRESS) {
                auto* np = reinterpret_cast<xcb_key_press_event_t*>(next);
                if (np->detail == key->detail && np->time == key->time) {
                    std::free(lookahead_);
                    lookahead_ = nullptr;
                    // The repeated press froze the keyboard again.
                    if (hold_.count() > 0) release_keyboard();
                    return;
                }
            }
            g.down = false;
            if (watch_release_ && watch_release_->id == id) watch_release_.reset();
            // A release reaches this connection only under one of its grabs; with the keyboard
            // held, that grab must not outlive it.
            if (hold_.count() > 0) release_keyboard();
            return;
        }
        if (clean != g.xmods) continue;
        if (g.down) {  // MOD_NOREPEAT
            const bool pressed_again = hold_.count() > 0 && watch_release_ && watch_release_->id == id &&
                                       static_cast<std::uint32_t>(key->time - watch_release_->press_time) <
                                           kMinAutoRepeatDelayMs;
            if (!pressed_again) {
                // An auto-repeat: the keyboard it froze goes at once.
                if (hold_.count() > 0) release_keyboard();
                return;
            }
            watch_release_.reset();
        }
        g.down = true;
        pressed.push_back(id);
        if (hold_.count() > 0) held_ = Held{input_focus(), Clock::now(), key->detail, id, key->time};
        return;
    }
    // Only grabs send key events here; one this loop does not know must not keep the keyboard
    // frozen or grabbed.
    if (hold_.count() > 0 && !held_) release_keyboard();
}

std::uint32_t X11Hotkeys::input_focus() {
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr);
    if (!reply) return XCB_NONE;
    const std::uint32_t focus = reply->focus;
    std::free(reply);
    return focus;
}

bool X11Hotkeys::key_is_down(std::uint8_t keycode) {
    xcb_query_keymap_reply_t* reply = xcb_query_keymap_reply(conn_, xcb_query_keymap(conn_), nullptr);
    if (!reply) return false;
    const bool down = (reply->keys[keycode / 8] >> (keycode % 8)) & 1;
    std::free(reply);
    return down;
}

void X11Hotkeys::release_keyboard() {
    if (!conn_) return;
    // Ends the grab the press activated and thaws the keyboard: the queued key events go to
    // the window that has the focus now, the hotkey's own release among them.
    xcb_ungrab_keyboard(conn_, XCB_CURRENT_TIME);
    xcb_flush(conn_);
    if (held_) watch_release_ = held_;
    held_.reset();
}

std::optional<std::chrono::milliseconds> X11Hotkeys::tick_due() const {
    if (!conn_) return std::nullopt;
    if (held_) return std::chrono::milliseconds(1);
    if (watch_release_) return std::chrono::milliseconds(10);
    return std::nullopt;
}

void X11Hotkeys::tick() {
    if (!conn_) return;
    if (held_) {
        const bool moved = input_focus() != held_->focus;
        if (moved || Clock::now() - held_->since >= hold_) release_keyboard();
    }
    if (watch_release_ && !held_ && !key_is_down(watch_release_->keycode)) {
        if (auto it = grabs_.find(watch_release_->id); it != grabs_.end()) it->second.down = false;
        watch_release_.reset();
    }
}

void X11Hotkeys::drain(std::vector<int>& pressed) {
    if (!conn_) return;
    for (;;) {
        void* ev = lookahead_;
        lookahead_ = nullptr;
        if (!ev) ev = xcb_poll_for_event(conn_);
        if (!ev) break;
        handle_event(ev, pressed);
        std::free(ev);
    }
    if (xcb_connection_has_error(conn_)) disconnect();  // the X server went away; the grabs went with it
}

}  // namespace murvale::platform
