#pragma once
// Starting this program again with the normal rights of the desktop user (on Windows: the desktop
// shell's token handed to CreateProcessWithTokenW).
//
// On Linux "elevated" means root. A process that is not root already has normal rights and starts
// the program as itself. Root that was started through sudo hands back to the invoking user named
// by SUDO_UID, SUDO_GID and SUDO_USER, after checking them against the user database: that user's
// groups, ids and home. Root without such an invoker has nobody to hand back to. The program and
// every argument are one argv element each; no shell is involved.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace murvale::platform {

struct NormalRightsRequest {
    std::string program;            // absolute path of the executable; also the child's argv[0]
    std::vector<std::string> args;  // after the program path
    std::string working_dir;        // empty: ours

    bool operator==(const NormalRightsRequest&) const = default;
};

// The step that failed, in the order the restart takes them.
enum class NormalRightsStep : std::uint8_t {
    no_desktop_user,     // root without an invoking user to hand back to
    no_desktop_process,  // the invoker's ids are unusable: not numbers, root itself, another name
    read_session,        // the invoker's entry in the user database cannot be read
    open_token,          // the invoker's groups cannot be read
    duplicate_token,     // taking on the invoker's groups or ids failed
    create_process,      // the new process could not be started
};

struct NormalRightsFailure {
    NormalRightsStep step = NormalRightsStep::create_process;
    int code = 0;  // the system's error number; 0 when there is none

    bool operator==(const NormalRightsFailure&) const = default;
};

// Who the new process runs as.
struct DesktopUser {
    bool switch_user = false;  // false: run as ourselves (we are not root)
    unsigned uid = 0;
    unsigned gid = 0;
    std::string name;
    std::string home;
    std::string shell;
    std::vector<unsigned> groups;

    bool operator==(const DesktopUser&) const = default;
};

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The user the restart hands to, from our effective uid and the sudo variables; the passwd and
// group lookups use the system's databases.
std::variant<DesktopUser, NormalRightsFailure> desktop_user_for(unsigned effective_uid, const EnvLookup& env);

// The child's environment: ours unchanged when no switch is needed; otherwise without the SUDO_
// variables and with HOME, USER, LOGNAME and SHELL of the user.
std::vector<std::string> normal_rights_environment(const std::vector<std::string>& inherited,
                                                   const DesktopUser& user);

// Starts the program as `user` (or as ourselves when no switch is needed) with the environment
// of normal_rights_environment, and returns without waiting; the child is reaped.
std::optional<NormalRightsFailure> start_as_desktop_user(const NormalRightsRequest& request, const DesktopUser& user);

class NormalRightsBackend {
public:
    virtual ~NormalRightsBackend() = default;
    // Starts the program and returns without waiting for it; nothing on success.
    virtual std::optional<NormalRightsFailure> start_with_normal_rights(const NormalRightsRequest& request) = 0;
};

// The real backend (the process's own uid and environment); the started child is reaped.
NormalRightsBackend& system_normal_rights_backend();

}  // namespace murvale::platform
