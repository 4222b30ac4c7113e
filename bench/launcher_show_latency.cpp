// Measures the hotkey road to the screen: xdotool presses Alt+R on a private Xvfb, the launcher
// probe (the launcher window with 10,000 commands, the desktop thread and the show handler, as
// the program runs them) shows its window, and the clock stops when the X server's screen shows
// the painted search row. The clock starts when the command is written to xdotool's pipe.
//
//   launcher_show_latency [presses] [probe]     (default 50, the probe next to this build)

#include "murvale/platform/test_support.h"
#include "../apps/murvale/tests/launcher_window/x11_driver.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace murvale;
using Clock = std::chrono::steady_clock;

// One pixel of the screen, as 0xRRGGBB.
class ScreenPixel {
public:
    explicit ScreenPixel(const std::string& display) {
        conn_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(conn_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    }
    ~ScreenPixel() { xcb_disconnect(conn_); }
    bool ok() const { return root_ != 0; }
    std::optional<std::uint32_t> at(int x, int y) {
        auto cookie = xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(x),
                                    static_cast<std::int16_t>(y), 1, 1, ~0u);
        xcb_get_image_reply_t* reply = xcb_get_image_reply(conn_, cookie, nullptr);
        if (!reply) return std::nullopt;
        const std::uint8_t* p = xcb_get_image_data(reply);
        const std::uint32_t rgb = (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
        std::free(reply);
        return rgb;
    }

private:
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;
};

bool wait_pixel(ScreenPixel& screen, int x, int y, bool want_equal, std::uint32_t colour, int timeout_ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Clock::now() < end) {
        const auto p = screen.at(x, y);
        if (p && ((*p == colour) == want_equal)) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const int presses = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const std::string probe = argc > 2 ? argv[2] : MURVALE_LAUNCHER_PROBE;

    auto display = platform::testing::PrivateDisplay::start();
    if (!display) {
        std::fprintf(stderr, "Xvfb could not be started\n");
        return 1;
    }
    char dir_template[] = "/tmp/murvale-show-latency-XXXXXX";
    const char* dir = ::mkdtemp(dir_template);
    if (!dir) return 1;
    const std::string report = std::string(dir) + "/report.txt";
    std::string ready;
    std::map<std::string, std::string> env{{"DISPLAY", display->name()},
                                           {"QT_QPA_PLATFORM", "xcb"},
                                           {"QT_QUICK_BACKEND", "software"},
                                           {"XDG_RUNTIME_DIR", std::string(dir)},
                                           {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}};
    auto child = platform::testing::ChildProcess::start(
        {probe, "--data-dir", std::string(dir) + "/data", "--report", report, "--commands", "10000"}, env, &ready);
    if (!child || ready != "ready") {
        std::fprintf(stderr, "the launcher probe did not start\n");
        return 1;
    }
    launcher_x11::XdotoolPipe xdotool;
    ScreenPixel screen(display->name());
    if (!xdotool.start(display->name()) || !screen.ok()) {
        std::fprintf(stderr, "xdotool or the X connection could not be started\n");
        return 1;
    }

    // The first show tells where the window is; the search row's card is white when painted.
    int x = 0, y = 0;
    auto shows = [](const std::vector<std::string>& lines) {
        int n = 0;
        for (const auto& l : lines) n += l.rfind("shown ", 0) == 0;
        return n;
    };
    auto hides = [](const std::vector<std::string>& lines) {
        int n = 0;
        for (const auto& l : lines) n += l.rfind("hidden\t", 0) == 0;
        return n;
    };
    xdotool.send("key --delay 0 alt+r");
    if (!launcher_x11::wait_for_report(report, [&](const auto& l) { return shows(l) == 1; })) {
        std::fprintf(stderr, "the launcher did not show\n");
        return 1;
    }
    for (const auto& l : launcher_x11::read_lines(report))
        if (l.rfind("shown ", 0) == 0) std::sscanf(l.c_str(), "shown %d %d", &x, &y);
    const int px = x + 14 + 620, py = y + 46 + 8;
    constexpr std::uint32_t kCardWhite = 0xffffff;
    if (!wait_pixel(screen, px, py, true, kCardWhite, 5000)) {
        std::fprintf(stderr, "the search row never appeared on screen\n");
        return 1;
    }

    std::vector<double> samples;
    for (int i = 0; i <= presses; ++i) {
        // Hidden first: the hotkey toggles.
        const int hidden_before = hides(launcher_x11::read_lines(report));
        xdotool.send("key --delay 0 alt+r");
        if (!launcher_x11::wait_for_report(report, [&](const auto& l) { return hides(l) > hidden_before; }) ||
            !wait_pixel(screen, px, py, false, kCardWhite, 5000)) {
            std::fprintf(stderr, "the launcher did not hide\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const auto start = Clock::now();
        xdotool.send("key --delay 0 alt+r");
        if (!wait_pixel(screen, px, py, true, kCardWhite, 5000)) {
            std::fprintf(stderr, "press %d: the launcher did not appear\n", i + 1);
            return 1;
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (i > 0) samples.push_back(ms);  // the first one after the warm-up show is dropped too
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    child->terminate();
    std::filesystem::remove_all(dir);

    std::sort(samples.begin(), samples.end());
    std::printf("hotkey press (xdotool) -> launcher window mapped and painted on the X screen, 10000 commands, "
                "%d presses under Xvfb\n",
                presses);
    std::printf("median %.3f ms   min %.3f ms   p90 %.3f ms   max %.3f ms\n", samples[samples.size() / 2],
                samples.front(), samples[samples.size() * 9 / 10], samples.back());
    return 0;
}
