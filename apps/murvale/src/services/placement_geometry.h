#pragma once
// The arithmetic of window placement, free of any window system: where the launcher goes in a
// work area, how high its result list may grow, and how any other window is kept inside its
// monitor. Rectangles have exclusive right and bottom edges; all arithmetic is signed 64-bit.

#include "murvale/core/window_position.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace murvale::app {

struct PxRect {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t right = 0;
    std::int64_t bottom = 0;

    std::int64_t width() const { return right - left; }
    std::int64_t height() const { return bottom - top; }
    bool operator==(const PxRect&) const = default;
};

struct PxPoint {
    std::int64_t x = 0;
    std::int64_t y = 0;
    bool operator==(const PxPoint&) const = default;
};

struct PxSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const PxSize&) const = default;
};

inline constexpr double kListHeightMargin = 24;
inline constexpr double kMinListHeight = 240;

// Top-left corner of a window of `width` x `height` physical pixels in `work`: the saved offset
// from the work area's corner rescaled to `dpi` when the saved position belongs to this monitor,
// else centred; always clamped so that a window that fits lies inside.
PxPoint launcher_origin_in_work_area(const PxRect& work, std::int64_t width, std::int64_t height, std::uint32_t dpi,
                                     const std::optional<SavedPosition>& saved, bool saved_on_this_monitor);

// max((work height - frame) / scale - 24, 240), in logical pixels.
double list_height_limit(double work_height_px, double frame_px, double scale);

// A monitor's DPI as placement uses it: a missing or zero answer is 96, anything lower is 48.
std::uint32_t effective_monitor_dpi(std::optional<std::uint32_t> reported);

// The toolkit's scale-factor variable, when it holds a finite number above 0.
std::optional<double> explicit_scale_factor(const std::optional<std::string>& text);

// Physical size of a preferred logical size: width rounded to nearest, height rounded up, each
// limited to 0 .. 4294967040.
PxSize physical_launcher_size(double preferred_width, double preferred_height, double scale);

// The window's corner moved the least so that a window of `size` lies inside `work`; a window
// larger than the work area sticks to its left or top edge.
PxPoint clamp_into_work_area(PxPoint origin, PxSize size, const PxRect& work);

// One pass of keeping a window inside its work area. `window` is the outer rectangle,
// `min_size` the smallest outer size the window accepts.
struct WorkAreaFit {
    PxRect window;  // the new outer rectangle
    bool moved = false;
    bool resized = false;
};
WorkAreaFit fit_rect_into_work_area(const PxRect& window, PxSize min_size, const PxRect& work, bool centre);

// The monitor nearest to `target`: the largest overlap, else the smallest distance; the first
// wins a tie. Nothing for an empty list.
std::optional<std::size_t> nearest_monitor(const std::vector<PxRect>& monitors, const PxRect& target);

}  // namespace murvale::app
