/*
 * Answers two questions about an X display over xcb: whether it can be reached, and where its
 * active window lies on the root. The first opens a connection and drops it again. The second
 * keeps a connection per display name in a cache under one mutex, has prepare() renew it when it
 * is new or broken, then reads _NET_ACTIVE_WINDOW from the root and asks the server for that
 * window's place.
 */
#include "murvale/platform/x11_display.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace murvale::platform {

namespace {

struct ConnectionDeleter {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionDeleter>;

struct CachedDisplay {
    Connection conn;
    xcb_window_t root = 0;
    xcb_atom_t active_atom = XCB_ATOM_NONE;
};

Connection open_connection(const std::optional<std::string>& display, int* screen_no) {
    Connection conn(xcb_connect(display ? display->c_str() : nullptr, screen_no));
    // xcb_connect reports failure through an error state on a non-null object, which must still be
    // disconnected; reset() does that and turns failure into a null pointer.
    if (conn && xcb_connection_has_error(conn.get())) conn.reset();
    return conn;
}

bool prepare(CachedDisplay& cached, const std::optional<std::string>& display) {
    if (cached.conn && !xcb_connection_has_error(cached.conn.get())) return true;
    // Drops a broken connection together with its root and atom, which belong to that connection's
    // server.
    cached = CachedDisplay{};
    int screen_no = 0;
    Connection conn = open_connection(display, &screen_no);
    if (!conn) return false;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn.get()));
    for (int i = 0; i < screen_no && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return false;
    cached.root = it.data->root;
    static const char kName[] = "_NET_ACTIVE_WINDOW";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        conn.get(), xcb_intern_atom(conn.get(), 0, sizeof kName - 1, kName), nullptr);
    if (!atom) return false;
    cached.active_atom = atom->atom;
    std::free(atom);
    // Stored last: a return above leaves conn null, so the next call starts again rather than use
    // a half-filled entry.
    cached.conn = std::move(conn);
    return true;
}

}  // namespace

bool x11_display_reachable(const std::optional<std::string>& display) {
    int screen_no = 0;
    return static_cast<bool>(open_connection(display, &screen_no));
}

std::optional<ScreenRect> foreground_window_rect(const std::optional<std::string>& display) {
    static std::mutex mutex;
    static std::map<std::string, CachedDisplay> cache;
    std::lock_guard lock(mutex);
    const char* env = std::getenv("DISPLAY");
    const std::string key = display ? *display : std::string(env ? env : "");
    CachedDisplay& cached = cache[key];
    if (!prepare(cached, display)) return std::nullopt;
    xcb_connection_t* c = cached.conn.get();

    xcb_get_property_reply_t* prop = xcb_get_property_reply(
        c, xcb_get_property(c, 0, cached.root, cached.active_atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    if (!prop) return std::nullopt;
    xcb_window_t window = XCB_WINDOW_NONE;
    // The length is in bytes, so 4 covers the one 32-bit id asked for.
    if (prop->type == XCB_ATOM_WINDOW && prop->format == 32 && xcb_get_property_value_length(prop) >= 4)
        std::memcpy(&window, xcb_get_property_value(prop), sizeof window);
    std::free(prop);
    if (window == XCB_WINDOW_NONE) return std::nullopt;

    // Both requests go out before either reply is awaited, which costs one round trip instead of
    // two.
    xcb_get_geometry_cookie_t geo_cookie = xcb_get_geometry(c, window);
    xcb_translate_coordinates_cookie_t tr_cookie = xcb_translate_coordinates(c, window, cached.root, 0, 0);
    xcb_get_geometry_reply_t* geo = xcb_get_geometry_reply(c, geo_cookie, nullptr);
    xcb_translate_coordinates_reply_t* tr = xcb_translate_coordinates_reply(c, tr_cookie, nullptr);
    std::optional<ScreenRect> out;
    if (geo && tr) {
        // A window at (-10, 20) of 800 by 600 gives -10, 20, 790, 620.
        out = ScreenRect{tr->dst_x, tr->dst_y, static_cast<std::int64_t>(tr->dst_x) + geo->width,
                         static_cast<std::int64_t>(tr->dst_y) + geo->height};
    }
    std::free(geo);
    std::free(tr);
    return out;
}

}  // namespace murvale::platform
