#pragma once
// xdotool on a test's private display: keys, typing and clicks into a window found by its title,
// counting the visible windows of a title, and acting again until the window shows the result
// (a window that has just come in may still be settling when the first click lands).
#include "support/x11_session.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace murvale::app::testing {

// A window's place on the screen and its size, as the X server has it.
struct WindowGeometry {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

class Xdotool {
public:
    // On the session's display (started by the time xdotool runs); `scratch` keeps what a
    // search prints.
    Xdotool(const X11Session& session, std::filesystem::path scratch);

    // xdotool with `args`, to its end (at most `timeout_ms`); its exit code.
    int run(const std::vector<std::string>& args, int timeout_ms = 10000) const;
    // What `args` print, or empty when xdotool fails.
    std::string output(const std::vector<std::string>& args) const;
    // How many visible windows have a title matching `title`; -1 when the search failed.
    int visible_count(const std::string& title) const;
    // Waits until `count` visible windows have a title matching `title`; false after `timeout_ms`.
    bool wait_for_windows(const std::string& title, int count = 1, int timeout_ms = 30000) const;

    // The geometry of the first visible window titled `title`; all zero when there is none.
    WindowGeometry geometry(const std::string& title) const;
    // Gives the X input focus to the visible window titled `title` (a pattern, "^…$").
    int focus(const std::string& title) const;
    // Focuses the window, then presses each key of `keys` in turn; the first failing exit code.
    int keys_to(const std::string& title, const std::vector<std::string>& keys) const;
    int key(const std::string& name) const;  // to whatever has the focus, with modifiers cleared
    int type(const std::string& text) const;  // 15 ms between keys
    // Focuses the window and presses `button` at the window point (`x`, `y`).
    int click_at(const std::string& title, int x, int y, int button = 1) const;
    // Clicks the middle of an item-tree entry (window coordinates).
    int click_middle(const std::string& title, const nlohmann::json& entry, int button = 1) const;
    // Closes the visible window titled `title` as its frame's close button does; false when there
    // is none or the close did not reach the server.
    bool close(const std::string& title) const;

private:
    const X11Session& session_;
    std::filesystem::path scratch_;
    mutable int asks_ = 0;
};

// What a frame's close button sends: WM_DELETE_WINDOW through WM_PROTOCOLS to `window` on
// `display`. True once the server has delivered it.
bool send_delete_window(const std::string& display, std::uint32_t window);

// Does `act` until `done` holds, waiting up to `each_ms` for it after each act, `total_ms` in all;
// acts are seconds apart, so a slow answer is not acted on twice. Says whether `done` held.
bool act_until(const std::function<void()>& act, const std::function<bool()>& done, int each_ms = 5000,
               int total_ms = 40000);

}  // namespace murvale::app::testing
