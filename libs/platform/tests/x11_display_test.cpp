// The display questions against an X server of our own: reachability, and the active window
// the window manager names on the root window.

#include "murvale/platform/test_support.h"
#include "murvale/platform/x11_display.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace murvale::platform {
namespace {

using testing::PrivateDisplay;

class ActiveWindow {
public:
    explicit ActiveWindow(const std::string& display) {
        int screen_no = 0;
        conn_ = xcb_connect(display.c_str(), &screen_no);
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
        static const char kName[] = "_NET_ACTIVE_WINDOW";
        auto* reply = xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, sizeof kName - 1, kName), nullptr);
        atom_ = reply->atom;
        std::free(reply);
    }
    ~ActiveWindow() { xcb_disconnect(conn_); }

    xcb_window_t create(std::int16_t x, std::int16_t y, std::uint16_t w, std::uint16_t h) {
        const xcb_window_t win = xcb_generate_id(conn_);
        const std::uint32_t override_redirect = 1;
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, win, screen_->root, x, y, w, h, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_OVERRIDE_REDIRECT,
                          &override_redirect);
        xcb_map_window(conn_, win);
        xcb_aux_sync();
        return win;
    }
    void set_active(xcb_window_t win) {
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, screen_->root, atom_, XCB_ATOM_WINDOW, 32, 1, &win);
        xcb_aux_sync();
    }

private:
    void xcb_aux_sync() { std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }

    xcb_connection_t* conn_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    xcb_atom_t atom_ = XCB_ATOM_NONE;
};

TEST(X11DisplayTest, ReachabilityAndTheActiveWindow) {
    auto display = PrivateDisplay::start();
    if (!display) GTEST_SKIP() << "Xvfb could not be started";
    EXPECT_TRUE(x11_display_reachable(display->name()));
    EXPECT_FALSE(x11_display_reachable(std::string(":4999")));

    // No window manager has said anything yet.
    EXPECT_EQ(foreground_window_rect(display->name()), std::nullopt);

    ActiveWindow x(display->name());
    const auto win = x.create(100, 50, 300, 200);
    x.set_active(win);
    EXPECT_EQ(foreground_window_rect(display->name()), (ScreenRect{100, 50, 400, 250}));
    x.set_active(XCB_WINDOW_NONE);
    EXPECT_EQ(foreground_window_rect(display->name()), std::nullopt);
}

}  // namespace
}  // namespace murvale::platform
