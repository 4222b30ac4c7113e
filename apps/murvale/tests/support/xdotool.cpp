/*
 * Drives windows on a test display by starting one xdotool process per request and reading its
 * exit code or the text it leaves in a scratch file. Windows are searched by title on each call,
 * so no window id is kept between calls. Closing is the exception: xdotool only finds the id, and
 * a direct XCB connection sends the request. Focusing comes before keys and clicks, and
 * act_until() repeats an action whose effect may come late.
 */
#include "support/xdotool.h"

#include "murvale/platform/test_support.h"
#include "support/item_tree.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace murvale::app::testing {

namespace fs = std::filesystem;
using platform::testing::ChildProcess;

// The session is kept by reference, so it must outlive this object.
Xdotool::Xdotool(const X11Session& session, fs::path scratch) : session_(session), scratch_(std::move(scratch)) {}

int Xdotool::run(const std::vector<std::string>& args, int timeout_ms) const {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return platform::testing::run_program(argv, {{"DISPLAY", session_.display()}}, timeout_ms);
}

std::string Xdotool::output(const std::vector<std::string>& args) const {
    // The counter is shared with visible_count(), so no two calls of this object use the same
    // file: a first call here writes xdotool-1.txt, a search after it search-2.txt.
    const std::string out = (scratch_ / ("xdotool-" + std::to_string(++asks_) + ".txt")).string();
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto child = ChildProcess::start(argv, {{"DISPLAY", session_.display()}}, nullptr, &out);
    if (!child || child->wait(10000) != 0) return {};
    return platform::testing::slurp(out);
}

WindowGeometry Xdotool::geometry(const std::string& title) const {
    WindowGeometry g;
    std::istringstream in(output({"search", "--onlyvisible", "--name", title, "getwindowgeometry", "--shell"}));
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        // For "WIDTH=640" eq is 5, so parsing starts at offset 6 and gives 640; text that is no
        // number gives 0.
        const int value = std::atoi(line.c_str() + eq + 1);
        if (key == "X") g.x = value;
        else if (key == "Y") g.y = value;
        else if (key == "WIDTH") g.width = value;
        else if (key == "HEIGHT") g.height = value;
        else if (key == "SCREEN") break;  // the first window's lines end here
    }
    return g;
}

bool Xdotool::close(const std::string& title) const {
    std::istringstream ids(output({"search", "--onlyvisible", "--name", title}));
    std::string first;
    // The search prints one window id per line, and only the first match is closed.
    if (!std::getline(ids, first) || first.empty()) return false;
    return send_delete_window(session_.display(), static_cast<std::uint32_t>(std::stoul(first)));
}

bool send_delete_window(const std::string& display, std::uint32_t window) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        // A failed lookup yields a null reply, which becomes XCB_ATOM_NONE; free() accepts null.
        const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(r);
        return a;
    };
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    // Format 32 makes the server treat the data as 32-bit words, matching the data32 entries
    // filled in below.
    ev.format = 32;
    ev.window = window;
    ev.type = atom("WM_PROTOCOLS");
    ev.data.data32[0] = atom("WM_DELETE_WINDOW");
    ev.data.data32[1] = XCB_CURRENT_TIME;
    // Checked, so the reply waits for the server to have handled the request. Hanging up right
    // after a bare flush loses it whenever the server is busy (painting the window, say): it sees
    // the hang-up and the request in one wake-up and drops the client unread.
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_send_event_checked(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev)));
    // xcb_request_check also returns null when the connection broke, so a null error alone does
    // not prove delivery.
    const bool ok = error == nullptr && !xcb_connection_has_error(c);
    std::free(error);
    xcb_disconnect(c);
    return ok;
}

int Xdotool::visible_count(const std::string& title) const {
    const std::string out = (scratch_ / ("search-" + std::to_string(++asks_) + ".txt")).string();
    auto child = ChildProcess::start({"xdotool", "search", "--onlyvisible", "--name", title}, {{"DISPLAY", session_.display()}},
                                     nullptr, &out);
    // xdotool search exits with 1 when nothing matches, which must count as zero windows; only a
    // negative result is a failure.
    if (!child || child->wait(10000) < 0) return -1;
    const std::string ids = platform::testing::slurp(out);
    return static_cast<int>(std::count(ids.begin(), ids.end(), '\n'));
}

bool Xdotool::wait_for_windows(const std::string& title, int count, int timeout_ms) const {
    return platform::testing::wait_for([&] { return visible_count(title) == count; }, timeout_ms);
}

int Xdotool::focus(const std::string& title) const {
    return run({"search", "--onlyvisible", "--name", title, "windowfocus", "--sync"});
}

int Xdotool::keys_to(const std::string& title, const std::vector<std::string>& keys) const {
    // Without the focus the keys would go to another window, so none is sent if this fails. A key
    // failing later leaves the earlier ones already pressed.
    if (const int rc = focus(title); rc != 0) return rc;
    for (const auto& k : keys)
        if (const int rc = key(k); rc != 0) return rc;
    return 0;
}

int Xdotool::key(const std::string& name) const { return run({"key", "--clearmodifiers", name}); }

int Xdotool::type(const std::string& text) const { return run({"type", "--delay", "15", text}); }

int Xdotool::click_at(const std::string& title, int x, int y, int button) const {
    if (const int rc = focus(title); rc != 0) return rc;
    // %1 stands for the first window the search found; --window makes x and y relative to that
    // window's corner instead of the screen's.
    return run({"search", "--onlyvisible", "--name", title, "mousemove", "--window", "%1", std::to_string(x),
                std::to_string(y), "click", std::to_string(button)});
}

int Xdotool::click_middle(const std::string& title, const nlohmann::json& entry, int button) const {
    const auto at = ItemTreeDump::middle_of(entry);
    return click_at(title, std::stoi(at[0]), std::stoi(at[1]), button);
}

bool act_until(const std::function<void()>& act, const std::function<bool()>& done, int each_ms, int total_ms) {
    // Each round checks done first, so a result that came in late, or already held at the start,
    // triggers no further action. With the defaults, 5000 ms a round within 40000 ms leaves room
    // for about eight attempts.
    return platform::testing::wait_for([&] {
        if (!done()) act();
        return platform::testing::wait_for(done, each_ms);
    }, total_ms);
}

}  // namespace murvale::app::testing
