#pragma once
// Two questions the start-up and the launcher placement ask the X display directly: can it be
// reached at all (the toolkit would end the process instead of reporting it), and which window
// the desktop calls active (GetForegroundWindow), to find the monitor the user is working on.

#include <cstdint>
#include <optional>
#include <string>

namespace murvale::platform {

// A rectangle in root-window pixels (physical), right and bottom exclusive.
struct ScreenRect {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t right = 0;
    std::int64_t bottom = 0;

    bool operator==(const ScreenRect&) const = default;
};

// True when an X connection to `display` (nothing: $DISPLAY) can be opened.
bool x11_display_reachable(const std::optional<std::string>& display = {});

// The window the window manager names in _NET_ACTIVE_WINDOW, in root coordinates; nothing
// without a window manager that says, for no active window, or when the display is gone.
// The connection is opened once and kept.
std::optional<ScreenRect> foreground_window_rect(const std::optional<std::string>& display = {});

}  // namespace murvale::platform
