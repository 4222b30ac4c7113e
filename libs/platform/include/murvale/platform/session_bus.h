#pragma once
// The session bus only when the session names one. Without DBUS_SESSION_BUS_ADDRESS the bus
// libraries (libdbus under Qt, GLib) start a bus of their own for the X display on first use
// (dbus-launch and a dbus-daemon that outlive us). Here every D-Bus service then behaves as absent:
// the light theme, folders opened through xdg-open.

#include <string_view>

namespace murvale::platform {

inline constexpr std::string_view kSessionBusVariable = "DBUS_SESSION_BUS_ADDRESS";

// Call first thing in main, before any thread or library may connect. Without an address it sets
// the login session's own bus when it is there, else one that no bus library can reach or start
// ("disabled:"). Programs we start still get the environment as it was (without the variable).
void refuse_session_bus_autolaunch();

// Whether there is a bus to ask: the session named one, or the login session's own bus is there.
bool session_bus_address_given();

// Whether `entry` ("NAME=VALUE") is the address set by refuse_session_bus_autolaunch, which
// started programs must not inherit.
bool is_our_session_bus_stand_in(std::string_view entry);

}  // namespace murvale::platform
