// Measures the hotkey road to the screen: xdotool presses Alt+R on a private Xvfb, the launcher
// shows its window, and the clock stops when the X server's screen shows the painted search row
// (the inside of the search card turns white). The clock starts when the command is written to
// xdotool's pipe. By default the launcher is the probe program (the launcher window with 10,000
// commands, the desktop thread holding the keyboard after the hotkey, and the show handler); any
// program that shows a 680 px wide window titled "Murvale" on Alt+R can be measured instead.
//
//   launcher_show_latency [presses]                       (default 50)
//   launcher_show_latency [presses] -- PROGRAM ARGS...    e.g. -- build/default/apps/murvale/murvale
//                                                             --data-dir /tmp/d --demo 10000

#include "murvale/platform/desktop_loop.h"
#include "murvale/platform/test_support.h"
#include "../apps/murvale/tests/support/xdotool_pipe.h"
#include "bench_support.h"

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
#include <utility>
#include <vector>

namespace {

using namespace murvale;
using bench::Clock;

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

// The top-left corner of the shown launcher: a viewable top-level window 680 px wide titled
// "Murvale".
std::optional<std::pair<int, int>> find_launcher(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    std::optional<std::pair<int, int>> found;
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        if (auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
            const xcb_window_t* kids = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
                auto* attr = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, kids[i]), nullptr);
                auto* geo = xcb_get_geometry_reply(c, xcb_get_geometry(c, kids[i]), nullptr);
                auto* name = xcb_get_property_reply(
                    c, xcb_get_property(c, 0, kids[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
                const std::string title = name ? std::string(static_cast<const char*>(xcb_get_property_value(name)),
                                                             static_cast<std::size_t>(xcb_get_property_value_length(name)))
                                               : std::string();
                if (attr && geo && attr->map_state == XCB_MAP_STATE_VIEWABLE && geo->width == 680 && title == "Murvale")
                    found = std::make_pair(int(geo->x), int(geo->y));
                std::free(attr);
                std::free(geo);
                std::free(name);
            }
            std::free(tree);
        }
    }
    xcb_disconnect(c);
    return found;
}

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
    int presses = 50;
    std::vector<std::string> program;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") {
            program.assign(argv + i + 1, argv + argc);
            break;
        }
        presses = std::max(1, std::atoi(argv[i]));
    }

    const auto display = bench::start_private_display();
    char dir_template[] = "/tmp/murvale-show-latency-XXXXXX";
    const char* dir = ::mkdtemp(dir_template);
    if (!dir) return 1;
    const std::string runtime = bench::make_runtime_dir(std::string(dir) + "/runtime");
    if (program.empty())
        program = {MURVALE_LAUNCHER_PROBE, "--data-dir", std::string(dir) + "/data", "--commands", "10000"};
    const std::map<std::string, std::string> env{{"DISPLAY", display.name()},
                                                 {"QT_QPA_PLATFORM", "xcb"},
                                                 {"QT_QUICK_BACKEND", "software"},
                                                 {"XDG_RUNTIME_DIR", runtime},
                                                 {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}};
    const std::string log = std::string(dir) + "/program.log";
    auto child = platform::testing::ChildProcess::start(program, env, nullptr, &log);
    if (!child) {
        std::fprintf(stderr, "the launcher could not be started\n");
        return 1;
    }
    // Ready once its hotkey is taken.
    const auto ready_by = Clock::now() + std::chrono::seconds(20);
    while (platform::probe_global_hotkey(platform::kModAlt, 0x52, display.name()) == 0) {
        if (Clock::now() > ready_by) {
            std::fprintf(stderr, "the launcher never registered its hotkey (see %s)\n", log.c_str());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    app::testing::XdotoolPipe xdotool;
    ScreenPixel screen(display.name());
    if (!xdotool.start(display.name()) || !screen.ok()) {
        std::fprintf(stderr, "xdotool or the X connection could not be started\n");
        return 1;
    }

    // Where the window is, once it is shown (a program may show it at start already).
    std::optional<std::pair<int, int>> at = find_launcher(display.name());
    if (!at) {
        xdotool.send("key --delay 0 alt+r");
        const auto by = Clock::now() + std::chrono::seconds(5);
        while (!(at = find_launcher(display.name())) && Clock::now() < by)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!at) {
        std::fprintf(stderr, "no launcher window appeared\n");
        return 1;
    }
    // Inside the search card, clear of its text and its rounded corner.
    const int px = at->first + 14 + 620, py = at->second + 46 + 8;
    constexpr std::uint32_t kCardWhite = 0xffffff;
    if (!wait_pixel(screen, px, py, true, kCardWhite, 5000)) {
        std::fprintf(stderr, "the search row never appeared on screen\n");
        return 1;
    }

    bench::Samples samples;
    for (int i = 0; i <= presses; ++i) {
        // The hotkey toggles: hide first.
        xdotool.send("key --delay 0 alt+r");
        if (!wait_pixel(screen, px, py, false, kCardWhite, 5000)) {
            std::fprintf(stderr, "the launcher did not hide\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        const auto start = Clock::now();
        xdotool.send("key --delay 0 alt+r");
        if (!wait_pixel(screen, px, py, true, kCardWhite, 5000)) {
            std::fprintf(stderr, "press %d: the launcher did not appear\n", i + 1);
            return 1;
        }
        const double ms = bench::ms_since(start);
        if (i > 0) samples.add(ms);  // the first show after start-up is not counted
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    child->terminate();
    std::filesystem::remove_all(dir);

    std::printf("hotkey press (xdotool) -> launcher window mapped and painted on the X screen, %d presses under Xvfb\n",
                presses);
    bench::print_median_min_p90_max(samples);
    return 0;
}
