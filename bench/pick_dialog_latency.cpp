// System-mode choose_file to the helper's dialog mapped on a private Xvfb (no portal):
// from the probe's call to the MapNotify of the dialog window, over N picks (default 20).
//
//   pick_dialog_latency [N]

#include "bench_support.h"
#include "murvale/platform/test_support.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using murvale::platform::testing::ChildProcess;
using murvale::platform::testing::TempDir;

// The probe gets this title for its dialog, the event loop compares `_NET_WM_NAME` with it, and
// xdotool searches for it. All three must agree, or a pick ends in the 20 s limit.
constexpr const char* kTitle = "murvale-latency";

// The 0 asks the server to create the atom if no client has used the name yet, which matters on a
// fresh display. A failed reply gives `XCB_ATOM_NONE`; the reply is malloc'd by xcb and freed
// here.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

// The 256 counts 32-bit units, so up to 1,024 bytes of the title are read. The value has no
// terminating NUL, hence the explicit length. A window that is already gone, or has no such
// property, gives an empty name.
std::string window_name(xcb_connection_t* c, xcb_window_t w, xcb_atom_t net_wm_name, xcb_atom_t utf8) {
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, net_wm_name, utf8, 0, 256), nullptr);
    std::string name;
    if (r) name.assign(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
    std::free(r);
    return name;
}

// Subtracting the probe's stamp from this value is meaningful only while both processes read the
// same monotonic clock.
std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    const int picks = murvale::bench::count_argument(argc, argv, 20);
    const auto display = murvale::bench::start_private_display();
    xcb_connection_t* c = xcb_connect(display.name().c_str(), nullptr);
    if (xcb_connection_has_error(c)) return 1;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Selected on the root, this mask reports the mapping of its direct children. It has to be in
    // place before the first probe starts, or an early MapNotify would be lost.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    const xcb_atom_t net_wm_name = atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");

    TempDir dir;
    const std::string runtime = murvale::bench::make_runtime_dir(dir / "runtime");
    const std::string probe_output = (dir / "probe.log").string();
    murvale::bench::Samples ms;
    for (int i = 0; i < picks; ++i) {
        std::string ready;
        // The bus address names a socket that does not exist, which keeps the desktop's session
        // bus, and any portal on it, out of the measurement.
        auto probe = ChildProcess::start({MURVALE_PICK_PROBE, "--mode", "system", "--helper", MURVALE_DIALOG_HELPER,
                                          "--dialog-title", kTitle, "--cwd", dir.path().string()},
                                         {{"DISPLAY", display.name()},
                                          {"QT_QPA_PLATFORM", "xcb"},
                                          {"XDG_RUNTIME_DIR", runtime},
                                          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}},
                                         &ready, &probe_output);
        if (!probe || ready.rfind("ready ", 0) != 0) return 1;
        // Skips the six characters of "ready "; the rest is the moment of the call in nanoseconds.
        const std::int64_t asked = std::stoll(ready.substr(6));
        std::int64_t mapped = 0;
        const std::int64_t give_up = now_ns() + 20'000'000'000;
        while (mapped == 0 && now_ns() < give_up) {
            // Polling instead of blocking lets the loop check its deadline. The 200 µs pause is
            // the coarseness this adds to a figure.
            xcb_generic_event_t* e = xcb_poll_for_event(c);
            if (!e) {
                xcb_flush(c);
                struct timespec pause = {0, 200'000};
                nanosleep(&pause, nullptr);
                continue;
            }
            // The top bit only marks events sent by another client, so it is masked off before the
            // type is compared.
            if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
                // The time is taken before the title is fetched, because that fetch is a round
                // trip to the server and would be counted otherwise.
                const std::int64_t at = now_ns();
                if (window_name(c, m->window, net_wm_name, utf8) == kTitle) mapped = at;
            }
            std::free(e);
        }
        if (mapped == 0) return 1;
        ms.add(static_cast<double>(mapped - asked) / 1e6);
        // Escape goes to the dialog once it is visible and focused. The probe is then waited for,
        // so that picks follow one another and do not overlap under the same title.
        murvale::platform::testing::run_program(
            {"xdotool", "search", "--sync", "--onlyvisible", "--name", kTitle, "windowfocus", "--sync", "key", "Escape"},
            {{"DISPLAY", display.name()}}, 20000);
        probe->wait(20000);
    }
    std::printf("choose_file to dialog mapped over %d picks: median %.1f ms, min %.1f ms, max %.1f ms\n", picks,
                ms.median(), ms.fastest(), ms.slowest());
    xcb_disconnect(c);
    return 0;
}
