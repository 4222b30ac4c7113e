#include "services/placement_geometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace murvale::app {

namespace {

constexpr double kMaxWindowExtent = 4294967040.0;

std::int64_t clamp_extent(double v) {
    if (!(v > 0)) return 0;  // also NaN
    return static_cast<std::int64_t>(std::min(v, kMaxWindowExtent));
}

std::int64_t clamp_range(std::int64_t v, std::int64_t lo, std::int64_t hi) { return std::max(lo, std::min(v, hi)); }

std::int64_t axis_distance(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
    if (a1 <= b0) return b0 - a1;
    if (b1 <= a0) return a0 - b1;
    return 0;
}

}  // namespace

PxPoint launcher_origin_in_work_area(const PxRect& work, std::int64_t width, std::int64_t height, std::uint32_t dpi,
                                     const std::optional<SavedPosition>& saved, bool saved_on_this_monitor) {
    const std::int64_t free_x = std::max<std::int64_t>(0, work.right - (work.left + width));
    const std::int64_t free_y = std::max<std::int64_t>(0, work.bottom - (work.top + height));
    std::int64_t dx;
    std::int64_t dy;
    if (saved && saved_on_this_monitor) {
        const std::int64_t saved_dpi = saved->dpi == 0 ? 96 : saved->dpi;
        // C++ division truncates toward zero, as the rescaling wants.
        dx = static_cast<std::int64_t>(dpi) * (static_cast<std::int64_t>(saved->x) - saved->work_left) / saved_dpi;
        dy = static_cast<std::int64_t>(dpi) * (static_cast<std::int64_t>(saved->y) - saved->work_top) / saved_dpi;
    } else {
        dx = free_x / 2;
        dy = free_y / 2;
    }
    return {clamp_range(work.left + dx, work.left, work.left + free_x),
            clamp_range(work.top + dy, work.top, work.top + free_y)};
}

double list_height_limit(double work_height_px, double frame_px, double scale) {
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
    return std::max((work_height_px - frame_px) / scale - kListHeightMargin, kMinListHeight);
}

std::uint32_t effective_monitor_dpi(std::optional<std::uint32_t> reported) {
    if (!reported || *reported == 0) return 96;
    return std::max<std::uint32_t>(*reported, 48);
}

std::optional<double> explicit_scale_factor(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    double value = 0;
    const char* begin = text->data();
    const char* end = begin + text->size();
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end || !std::isfinite(value) || !(value > 0)) return std::nullopt;
    return value;
}

PxSize physical_launcher_size(double preferred_width, double preferred_height, double scale) {
    const float w = ::roundf(static_cast<float>(preferred_width * scale));
    const float h = ::ceilf(static_cast<float>(preferred_height * scale));
    return {clamp_extent(w), clamp_extent(h)};
}

PxPoint clamp_into_work_area(PxPoint origin, PxSize size, const PxRect& work) {
    // The left (top) edge wins when the window is wider (higher) than the work area.
    const std::int64_t x = std::max(work.left, std::min(origin.x, std::max(work.right - size.width, work.left)));
    const std::int64_t y = std::max(work.top, std::min(origin.y, std::max(work.bottom - size.height, work.top)));
    return {x, y};
}

WorkAreaFit fit_rect_into_work_area(const PxRect& window, PxSize min_size, const PxRect& work, bool centre) {
    const std::int64_t work_w = work.width();
    const std::int64_t work_h = work.height();
    const std::int64_t w = window.width() <= work_w ? window.width() : std::max(work_w, min_size.width);
    const std::int64_t h = window.height() <= work_h ? window.height() : std::max(work_h, min_size.height);
    PxPoint origin;
    if (centre) {
        origin = {work.left + std::max<std::int64_t>(0, work_w - w) / 2, work.top + std::max<std::int64_t>(0, work_h - h) / 2};
    } else {
        origin = clamp_into_work_area({window.left, window.top}, {w, h}, work);
    }
    WorkAreaFit fit;
    fit.window = {origin.x, origin.y, origin.x + w, origin.y + h};
    fit.resized = w != window.width() || h != window.height();
    fit.moved = origin.x != window.left || origin.y != window.top;
    return fit;
}

std::optional<std::size_t> nearest_monitor(const std::vector<PxRect>& monitors, const PxRect& target) {
    std::optional<std::size_t> best;
    std::int64_t best_overlap = 0;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const PxRect& m = monitors[i];
        const std::int64_t ow = std::min(m.right, target.right) - std::max(m.left, target.left);
        const std::int64_t oh = std::min(m.bottom, target.bottom) - std::max(m.top, target.top);
        const std::int64_t overlap = ow > 0 && oh > 0 ? ow * oh : 0;
        if (overlap > best_overlap) {
            best_overlap = overlap;
            best = i;
        }
    }
    if (best) return best;
    // No overlap: the closest edge, measured as the squared distance between the rectangles.
    std::int64_t best_distance = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const PxRect& m = monitors[i];
        const std::int64_t dx = axis_distance(m.left, m.right, target.left, target.right);
        const std::int64_t dy = axis_distance(m.top, m.bottom, target.top, target.bottom);
        const std::int64_t d = dx * dx + dy * dy;
        if (d < best_distance) {
            best_distance = d;
            best = i;
        }
    }
    return best;
}

}  // namespace murvale::app
