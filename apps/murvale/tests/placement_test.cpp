// Launcher placement: the arithmetic as tables, then the window side on the offscreen screen.

#include "shell/position_memory.h"
#include "shell_fakes.h"
#include "services/close_guards.h"
#include "services/placement.h"
#include "services/placement_geometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

#include <cmath>

namespace murvale::app {
namespace {

using testing::spin_for;
using testing::spin_until;

// x and y are absolute positions in physical pixels, while wl and wt give the corner of the work
// area at saving time, so the offset under test is x - wl and y - wt.
SavedPosition saved_at(std::int32_t x, std::int32_t y, std::int32_t wl, std::int32_t wt, std::uint32_t dpi,
                       std::string device = "DISPLAY1") {
    SavedPosition p;
    p.x = x;
    p.y = y;
    p.work_left = wl;
    p.work_top = wt;
    p.dpi = dpi;
    p.device = std::move(device);
    return p;
}

// Pins the order of the arithmetic: take the saved offset from its old work corner, scale it by
// new dpi over old dpi, clamp it to the free space, then add the current corner. Without a usable
// saved position the launcher is centred.
TEST(PlacementGeometryTest, LauncherOriginInTheWorkArea) {
    const PxRect work{0, 0, 1920, 1040};
    struct Case {
        const char* name;
        PxRect work;
        std::int64_t w, h;
        std::uint32_t dpi;
        std::optional<SavedPosition> saved;
        // Whether the saved position belongs to the monitor being placed on; when false, the saved
        // point is ignored.
        bool same;
        PxPoint want;
    };
    // Centring on 1920x1040 gives (1920 - 640) / 2 = 640 and (1040 - 120) / 2 = 460. From 96 to
    // 144 dpi the offset 100, 200 grows by 1.5 to 150, 300. The free space ends at 1920 - 640 =
    // 1280 and 1040 - 120 = 920, which caps the 5000 offsets. On the second monitor 2000 - 1920 =
    // 80 and 100 - 30 = 70 are added back to the corner. At 100 dpi an offset of 7 becomes 7.29
    // and lands on 7. A launcher wider than the work area starts at its left edge.
    const std::vector<Case> cases = {
        {"centred", work, 640, 120, 96, std::nullopt, false, {640, 460}},
        {"saved here, same dpi", work, 640, 120, 96, saved_at(100, 200, 0, 0, 96), true, {100, 200}},
        {"saved at 96, now 144", work, 640, 120, 144, saved_at(100, 200, 0, 0, 96), true, {150, 300}},
        {"saved on another monitor: centred", work, 640, 120, 96, saved_at(100, 200, 0, 0, 96), false, {640, 460}},
        {"offset past the free space", work, 640, 120, 96, saved_at(5000, 5000, 0, 0, 96), true, {1280, 920}},
        {"negative offset", work, 640, 120, 96, saved_at(-50, -10, 0, 0, 96), true, {0, 0}},
        {"offset kept from the work corner", {1920, 30, 3840, 1080}, 640, 120, 96, saved_at(2000, 100, 1920, 30, 96), true,
         {2000, 100}},
        {"truncates toward zero", work, 640, 120, 100, saved_at(-7, 7, 0, 0, 96), true, {0, 7}},
        {"wider than the work area", {0, 0, 500, 1040}, 640, 120, 96, std::nullopt, false, {0, 460}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(launcher_origin_in_work_area(c.work, c.w, c.h, c.dpi, c.saved, c.same), c.want);
    }
}

TEST(PlacementGeometryTest, ListHeightDpiScaleAndSize) {
    // The limit is the work height less the frame height, divided by the scale, less 24, and at
    // least 240. So 700 / 1.5 - 24 = 442.67, while 300 / 1.5 - 24 = 176 is raised to 240.
    EXPECT_NEAR(list_height_limit(700, 0, 1.5), 442.6667, 1e-3);
    EXPECT_EQ(list_height_limit(300, 0, 1.5), 240);
    EXPECT_EQ(list_height_limit(300, 0, 1.0), 276);
    EXPECT_EQ(list_height_limit(1040, 40, 1.0), 976);
    EXPECT_EQ(list_height_limit(2160, 0, 2.0), 1056);

    // A missing or zero dpi counts as 96, and a very low one is raised to 48.
    EXPECT_EQ(effective_monitor_dpi(std::nullopt), 96u);
    EXPECT_EQ(effective_monitor_dpi(0u), 96u);
    EXPECT_EQ(effective_monitor_dpi(40u), 48u);
    EXPECT_EQ(effective_monitor_dpi(144u), 144u);

    EXPECT_EQ(explicit_scale_factor(std::string("1.5")), 1.5);
    // The whole text must be a finite number above zero, so trailing characters, "nan" and "inf"
    // give no factor at all.
    for (const char* bad : {"", "0", "-2", "abc", "nan", "inf", "1.5x"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(explicit_scale_factor(std::string(bad)), std::nullopt);
    }
    EXPECT_EQ(explicit_scale_factor(std::nullopt), std::nullopt);

    // The height is rounded up so that content is not cut off: 120.2 * 1.5 = 180.3 becomes 181.
    // The width is not, as 640.4 gives 640.
    EXPECT_EQ(physical_launcher_size(640, 120.2, 1.5), (PxSize{960, 181}));
    EXPECT_EQ(physical_launcher_size(640.4, 120, 1.0), (PxSize{640, 120}));
    // Negative sizes become 0. Huge ones stop at 4294967040, which is 2^32 - 256, the largest
    // single-precision float below 2^32.
    EXPECT_EQ(physical_launcher_size(-5, 1e12, 1.0), (PxSize{0, 4294967040}));
}

// The far edge is work size minus window size, here 1000 - 300 = 700 and 800 - 200 = 600. When the
// window doesn't fit, the near edge wins.
TEST(PlacementGeometryTest, KeepingAWindowInsideTheWorkArea) {
    const PxRect work{0, 0, 1000, 800};
    EXPECT_EQ(clamp_into_work_area({900, 700}, {300, 200}, work), (PxPoint{700, 600}));
    EXPECT_EQ(clamp_into_work_area({-40, -5}, {300, 200}, work), (PxPoint{0, 0}));
    EXPECT_EQ(clamp_into_work_area({300, 10}, {1200, 200}, work), (PxPoint{0, 10}));  // too wide: left edge
    EXPECT_EQ(clamp_into_work_area({10, 20}, {300, 200}, work), (PxPoint{10, 20}));

    struct Case {
        const char* name;
        PxRect window;
        PxSize min;
        bool centre;
        WorkAreaFit want;
    };
    // Rectangles are left, top, right, bottom, and the two flags in the expected result are moved
    // and resized. The minimum size beats the work area, so 1100 stays wider than the 1000
    // available. Shrinking at the corner sets resized alone, because the origin was already
    // inside.
    const std::vector<Case> cases = {
        {"inside, kept", {10, 10, 310, 210}, {0, 0}, false, {{10, 10, 310, 210}, false, false}},
        {"sticks out: moved", {900, 700, 1200, 900}, {0, 0}, false, {{700, 600, 1000, 800}, true, false}},
        {"too large: shrunk to the work area", {0, 0, 1500, 300}, {0, 0}, false, {{0, 0, 1000, 300}, false, true}},
        {"too large, minimum wins", {0, 0, 1500, 300}, {1100, 0}, false, {{0, 0, 1100, 300}, false, true}},
        {"centred", {0, 0, 400, 200}, {0, 0}, true, {{300, 300, 700, 500}, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WorkAreaFit got = fit_rect_into_work_area(c.window, c.min, work, c.centre);
        EXPECT_EQ(got.window, c.want.window);
        EXPECT_EQ(got.moved, c.want.moved);
        EXPECT_EQ(got.resized, c.want.resized);
    }
}

// Overlap decides first: the rectangle from 1800 to 2200 has 120 pixels on the first monitor and
// 200 on the second. With no overlap the closest monitor is taken, and an empty list has no
// answer. The 1x1 rectangles stand for points.
TEST(PlacementGeometryTest, NearestMonitor) {
    const std::vector<PxRect> monitors = {{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}, {0, 1080, 1920, 2160}};
    EXPECT_EQ(nearest_monitor(monitors, {2000, 10, 2001, 11}), 1u);
    EXPECT_EQ(nearest_monitor(monitors, {1800, 0, 2200, 100}), 1u);  // most of it on the second
    EXPECT_EQ(nearest_monitor(monitors, {5000, 500, 5001, 501}), 1u);
    EXPECT_EQ(nearest_monitor(monitors, {-300, 1500, -299, 1501}), 2u);
    EXPECT_EQ(nearest_monitor({}, {0, 0, 1, 1}), std::nullopt);
}

// The window side, on the single offscreen screen.
class FakePlacedLauncher final : public testing::QuietLauncher {
public:
    // Starts at a size other than the preferred one, so a show that forgets to resize is noticed.
    FakePlacedLauncher() { window.resize(320, 80); }
    // The interface hands out a mutable window from a const method, hence the cast on the member.
    QWindow* toolkit_window() const override { return const_cast<QWindow*>(&window); }
    bool is_shown() const override { return window.isVisible(); }
    double preferred_width() const override { return preferred_w; }
    double preferred_height() const override { return preferred_h; }
    void set_list_height_limit(double v) override { list_limit = v; }

    QWindow window;
    double preferred_w = 400;
    // The half pixel makes the rounding of the height visible.
    double preferred_h = 100.5;
    // Records what placement passes in, for the test to compare.
    double list_limit = 0;
};

// Follows one show, hide and show cycle through the shared placement state: a completed show
// leaves it settled, and ending the placement clears that flag.
TEST(LauncherPlacementTest, ShowPlacesCentredSizesToContentAndSettles) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect work = screen->availableGeometry();
    FakePlacedLauncher launcher;
    PositionMemory memory;
    AppSettings settings = default_app_settings();
    settings.launcher_position = LauncherPosition::center_primary;

    ASSERT_TRUE(show_launcher_placed(launcher, settings, memory));
    EXPECT_TRUE(launcher.window.isVisible());
    EXPECT_EQ(memory.placement->generation, 1u);
    EXPECT_TRUE(memory.placement->settled);
    EXPECT_EQ(launcher.window.size(), QSize(400, 101));  // height rounded up
    // The outer frame counts: its height is taken from the work area, its size is centred.
    const QSize outer = launcher.window.frameGeometry().size();
    const int frame_h = outer.height() - 101;
    // The same rule as list_height_limit, with the frame taken from the real window and a scale of
    // 1.
    EXPECT_DOUBLE_EQ(launcher.list_limit, std::max(work.height() - frame_h - 24.0, 240.0));
    const QPoint want(work.x() + (work.width() - outer.width()) / 2, work.y() + (work.height() - outer.height()) / 2);
    EXPECT_EQ(launcher.window.framePosition(), want);

    // A hide voids the placement; the next show begins a new generation.
    end_launcher_placement(memory);
    EXPECT_FALSE(memory.placement->settled);
    launcher.window.hide();
    ASSERT_TRUE(show_launcher_placed(launcher, settings, memory));
    // Three rather than two, since voiding the placement also moves the generation on.
    EXPECT_EQ(memory.placement->generation, 3u);
}

TEST(LauncherPlacementTest, RememberModeUsesTheSavedOffsetOnTheSameMonitor) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // Saved positions are in physical pixels, so the work area comes from monitor_info and the
    // window's logical position is converted before comparing.
    const auto info = monitor_info(screen);
    ASSERT_TRUE(info);
    FakePlacedLauncher launcher;
    PositionMemory memory;
    // Dpi and device match the current screen, so the offset 30, 40 must come back unscaled.
    memory.last = saved_at(static_cast<std::int32_t>(info->work.left + 30), static_cast<std::int32_t>(info->work.top + 40),
                           static_cast<std::int32_t>(info->work.left), static_cast<std::int32_t>(info->work.top),
                           info->dpi, info->device);
    AppSettings settings = default_app_settings();
    settings.launcher_position = LauncherPosition::remember;
    ASSERT_TRUE(show_launcher_placed(launcher, settings, memory));
    EXPECT_EQ(to_physical_point(launcher.window.framePosition(), *screen), (PxPoint{info->work.left + 30, info->work.top + 40}));

    // A device that is gone: centred on the monitor nearest to the saved point.
    launcher.window.hide();
    // The saved coordinates stay valid; the unknown device name alone makes the offset unusable.
    memory.last->device = "unplugged";
    ASSERT_TRUE(show_launcher_placed(launcher, settings, memory));
    const QRect work = screen->availableGeometry();
    const QSize outer = launcher.window.frameGeometry().size();
    EXPECT_EQ(launcher.window.framePosition(),
              QPoint(work.x() + (work.width() - outer.width()) / 2, work.y() + (work.height() - outer.height()) / 2));
}

TEST(FitWindowIntoWorkAreaTest, MovesShrinksAndLeavesMaximizedAndHiddenWindowsAlone) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect work = screen->availableGeometry();

    QWindow hidden;
    EXPECT_TRUE(fit_window_into_work_area(&hidden, false));  // not shown: nothing to do

    QWindow window;
    // Leaves a strip of the window on the screen, so it has to move both left and up.
    window.setGeometry(work.right() - 50, work.bottom() - 20, 300, 200);
    window.show();
    const QSize margins = window.frameGeometry().size() - window.geometry().size();
    ASSERT_TRUE(fit_window_into_work_area(&window, false));
    const QSize outer = window.frameGeometry().size();
    // QRect's right() and bottom() are one less than the true edge, hence the + 1.
    EXPECT_EQ(window.framePosition(), QPoint(work.right() + 1 - outer.width(), work.bottom() + 1 - outer.height()));

    window.setGeometry(work.x(), work.y(), work.width() + 200, 100);
    ASSERT_TRUE(fit_window_into_work_area(&window, false));
    EXPECT_EQ(window.frameGeometry().width(), work.width());
    // The frame has to fit, not just the client area, so the client width gives up the frame's
    // margins.
    EXPECT_EQ(window.width(), work.width() - margins.width());

    window.resize(200, 100);
    ASSERT_TRUE(fit_window_into_work_area(&window, true));
    const QSize small = window.frameGeometry().size();
    EXPECT_EQ(window.framePosition(),
              QPoint(work.x() + (work.width() - small.width()) / 2, work.y() + (work.height() - small.height()) / 2));

    // Centring is requested here too, so unchanged geometry shows that the maximized state takes
    // precedence.
    window.showMaximized();
    const QRect before = window.geometry();
    EXPECT_TRUE(fit_window_into_work_area(&window, true));
    EXPECT_EQ(window.geometry(), before);
}

TEST(FitWindowIntoWorkAreaTest, RetriesOnLaterTurnsAtMostTenTimes) {
    QWindow window;
    int calls = 0;
    place_window_with_retries(&window, true, [&](QWindow*, bool centre) {
        EXPECT_TRUE(centre);
        ++calls;
        return false;
    });
    EXPECT_EQ(calls, 1);  // the first attempt runs at once, the retries on later turns
    spin_for(100);
    // The immediate attempt plus ten retries, after which a callback that keeps failing is no
    // longer called.
    EXPECT_EQ(calls, 11);

    calls = 0;
    // Success on the third call ends the series early.
    place_window_with_retries(&window, false, [&](QWindow*, bool) { return ++calls == 3; });
    spin_for(100);
    EXPECT_EQ(calls, 3);

    // A window that has gone stops the retries.
    calls = 0;
    // Deleted before the event loop runs, so the first attempt has happened and a retry is still
    // due; that retry must not touch the dead window.
    auto* gone = new QWindow;
    place_window_with_retries(gone, false, [&](QWindow*, bool) {
        ++calls;
        return false;
    });
    delete gone;
    spin_for(50);
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace murvale::app
