#include "murvale/platform/session_bus.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace murvale::platform {

namespace {

// An address of a transport no bus library knows: connecting fails at once, nothing is started.
constexpr std::string_view kUnreachable = "disabled:";

// The "NAME=VALUE" entry we set, empty when the session gave an address. Written once in main
// before any thread starts, read-only afterwards.
std::string& stand_in_entry() {
    static std::string entry;
    return entry;
}

}  // namespace

void refuse_session_bus_autolaunch() {
    const std::string name(kSessionBusVariable);
    const char* address = std::getenv(name.c_str());
    if (address != nullptr && *address != '\0') return;
    // The user's own bus of the login session is what the libraries would look for first; it is
    // there already, nothing is started for it.
    std::string value(kUnreachable);
    if (const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR"); runtime_dir != nullptr && *runtime_dir == '/') {
        const std::string bus = std::string(runtime_dir) + "/bus";
        struct stat st {};
        if (::stat(bus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid())
            value = "unix:path=" + bus;
    }
    ::setenv(name.c_str(), value.c_str(), 1);
    stand_in_entry() = name + "=" + value;
}

bool session_bus_address_given() {
    const char* address = std::getenv(std::string(kSessionBusVariable).c_str());
    if (address == nullptr || *address == '\0') return false;
    return address != kUnreachable;
}

bool is_our_session_bus_stand_in(std::string_view entry) {
    const std::string& ours = stand_in_entry();
    return !ours.empty() && entry == ours;
}

}  // namespace murvale::platform
