#pragma once
// Launcher placement on the monitors, and keeping any other window inside its monitor's work
// area.
//
// The toolkit speaks logical pixels; a screen's top-left corner is in physical (native) pixels
// and its extent scales by its device pixel ratio. The launcher's placement and the remembered
// position are kept in physical pixels of the virtual screen, as the position file stores them,
// and converted at the window's edge. fit_window_into_work_area works in logical pixels.

#include "murvale/core/settings.h"
#include "shell/launcher_link.h"
#include "shell/position_memory.h"
#include "services/placement_geometry.h"

#include <QPoint>
#include <QPointer>
#include <QScreen>

#include <optional>
#include <string>

class QWindow;

namespace murvale::app {

struct MonitorInfo {
    QPointer<QScreen> screen;
    PxRect monitor;  // physical
    PxRect work;     // physical
    std::string device;
    double device_pixel_ratio = 1;
    std::uint32_t dpi = 96;
};

std::optional<MonitorInfo> monitor_info(QScreen* screen);

// Logical point on `screen` to physical, and back.
PxPoint to_physical_point(const QPoint& logical, const QScreen& screen);
QPoint to_logical_point(const PxPoint& physical, const QScreen& screen);

struct MonitorChoice {
    QPointer<QScreen> screen;
    std::optional<MonitorInfo> info;     // nothing when the monitor could not be read
    std::optional<SavedPosition> saved;  // only in remember mode with a remembered position
};

// The monitor for the launcher_position mode; in remember mode a shown launcher's place is
// remembered first.
MonitorChoice choose_launcher_monitor(LauncherPosition mode, PositionMemory& memory, LauncherLink& launcher);

// Sets the list height limit and moves the launcher (its size is left alone).
void place_launcher_on_monitor(LauncherLink& launcher, const MonitorInfo& info, const std::optional<SavedPosition>& saved);

// False while the launcher has no native window yet; else sets the list height limit, fits the
// size to the content and moves the window.
bool refit_launcher_height(LauncherLink& launcher, const MonitorInfo& info, const std::optional<SavedPosition>& saved);

// Sets the window's size from its preferred size when they differ; nothing while hidden.
void resize_launcher_to_content(LauncherLink& launcher);

// Any window but the launcher: false only when it is shown but has no native window yet.
bool fit_window_into_work_area(QWindow* window, bool centre);

// The show flow's placement: chooses the monitor, starts a new placement generation, places a
// window that has no native window yet, shows it, then refits it, on later turns of the event
// loop when the native window is late (at most 10 retries). False when the window could not be
// shown.
bool show_launcher_placed(LauncherLink& launcher, const AppSettings& settings, PositionMemory& memory);

// A successful hide voids pending placement timers.
void end_launcher_placement(PositionMemory& memory);

}  // namespace murvale::app
