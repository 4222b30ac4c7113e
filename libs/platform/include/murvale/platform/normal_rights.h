#pragma once
// Starting this program again with the normal rights of the desktop user (on Windows: the desktop
// shell's token handed to CreateProcessWithTokenW).
//
// On Linux "elevated" means root. A process that is not root already has normal rights and starts
// the program as itself. Root that was started through sudo hands back to the invoking user named
// by SUDO_UID and SUDO_USER, after checking them against the user database; its group, groups and
// home come from the database too (SUDO_GID is not trusted). Root without such an invoker has nobody to hand back to. The program and
// every argument are one argv element each; no shell is involved.

#include <chrono>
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
    // The data folder the new process will use: checked as the user it runs as, the way that
    // process checks it (a folder of that user's own, not a link, and every entry in it usable),
    // before the program is started. Empty: no check.
    std::string data_dir;
    // Set in the new process's environment ("NAME=value").
    std::vector<std::string> env;
    // How long the new process may take to say it takes over.
    std::chrono::milliseconds take_over_wait{std::chrono::seconds(30)};

    bool operator==(const NormalRightsRequest&) const = default;
};

// The step that failed, in the order the restart takes them.
enum class NormalRightsStep : std::uint8_t {
    no_desktop_user,     // root without an invoking user to hand back to
    no_desktop_process,  // the invoker's ids are unusable: not numbers, root itself, another name
    read_session,        // the invoker's entry in the user database cannot be read
    open_token,          // the invoker's groups cannot be read
    duplicate_token,     // taking on the invoker's groups or ids failed
    folder_refused,      // the user cannot use the data folder (detail: the path refused)
    create_process,      // the new process could not be started
    not_taken_over,      // it started but ended or went silent before taking over (detail: its sentence)
};

struct NormalRightsFailure {
    NormalRightsStep step = NormalRightsStep::create_process;
    int code = 0;  // the system's error number; 0 when there is none
    std::string detail;

    bool operator==(const NormalRightsFailure&) const = default;
};

// How long the restarting instance waits for the new process to say it takes over. A process
// that does not say so in time is ended: it never runs beside this one.
inline constexpr int kTakeOverWaitSeconds = 30;

// The new process's side of the hand-over. The restart gives it a socket, named by this variable;
// claim_take_over_report takes it once at start (the variable is removed, so that nothing the
// program starts inherits it). The program then sends one word: ready, once everything a start
// checks before it takes over the data folder has passed, and then waits for the restarting
// instance to end (a user switched to has an instance lock of its own, so the lock alone does not
// keep the two apart); or its start-up error, which the waiting instance shows instead of quitting.
inline constexpr const char* kTakeOverReportVariable = "MURVALE_TAKE_OVER_REPORT_FD";
void claim_take_over_report();
// Whether a waiting instance hears it. A restart whose word cannot be delivered has been given up
// by the instance that started it, which runs on: this process ends without taking over.
enum class TakeOverReady { not_a_restart, delivered, undelivered };
TakeOverReady report_take_over_ready();
bool report_take_over_failure(const std::string& sentence);
// This start is a restart by an instance of another user (root handing back).
bool restarted_by_another_user();
// After ready: whether the restarting instance ended within `limit` (true when this start is no
// restart).
bool await_restarting_instance_end(std::chrono::milliseconds limit);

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
// variables and LOCALAPPDATA (the profile folder of the process owner) and with HOME, USER,
// LOGNAME and SHELL of the user.
std::vector<std::string> normal_rights_environment(const std::vector<std::string>& inherited,
                                                   const DesktopUser& user);

// Starts the program as `user` (or as ourselves when no switch is needed) with the environment
// of normal_rights_environment, after the data folder check, and waits (at most
// request.take_over_wait) until the new process reports that it takes over; the child is reaped,
// and ended first when it did not take over.
std::optional<NormalRightsFailure> start_as_desktop_user(const NormalRightsRequest& request, const DesktopUser& user);

class NormalRightsBackend {
public:
    virtual ~NormalRightsBackend() = default;
    // Starts the program and waits until it takes over; nothing on success.
    virtual std::optional<NormalRightsFailure> start_with_normal_rights(const NormalRightsRequest& request) = 0;
};

// The real backend (the process's own uid and environment); the started child is reaped.
NormalRightsBackend& system_normal_rights_backend();

}  // namespace murvale::platform
