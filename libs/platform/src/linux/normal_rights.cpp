#include "murvale/platform/normal_rights.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace murvale::platform {

namespace {

std::optional<unsigned> parse_id(const std::string& text) {
    if (text.empty() || text.size() > 10) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string_view env_name(std::string_view entry) {
    const auto eq = entry.find('=');
    return eq == std::string_view::npos ? entry : entry.substr(0, eq);
}

// What a failing child tells its parent before it ends.
struct ChildReport {
    std::uint8_t step;
    int code;
};

[[noreturn]] void child_fail(int fd, NormalRightsStep step, int code) {
    const ChildReport report{static_cast<std::uint8_t>(step), code};
    ssize_t n;
    do {
        n = ::write(fd, &report, sizeof report);
    } while (n < 0 && errno == EINTR);
    ::_exit(127);
}

void reap_later(pid_t pid) {
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // Nothing left to wait with; the child is reparented when we end.
    }
}

std::vector<char*> c_strings(std::vector<std::string>& items) {
    std::vector<char*> out;
    out.reserve(items.size() + 1);
    for (auto& s : items) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

class SystemBackend final : public NormalRightsBackend {
public:
    std::optional<NormalRightsFailure> start_with_normal_rights(const NormalRightsRequest& request) override {
        auto who = desktop_user_for(static_cast<unsigned>(::geteuid()), [](const char* name) -> std::optional<std::string> {
            const char* v = std::getenv(name);
            return v ? std::optional<std::string>(v) : std::nullopt;
        });
        if (auto* failure = std::get_if<NormalRightsFailure>(&who)) return *failure;
        return start_as_desktop_user(request, std::get<DesktopUser>(who));
    }
};

}  // namespace

std::variant<DesktopUser, NormalRightsFailure> desktop_user_for(unsigned effective_uid, const EnvLookup& env) {
    DesktopUser user;
    if (effective_uid != 0) return user;

    const auto uid_text = env("SUDO_UID");
    const auto gid_text = env("SUDO_GID");
    const auto name = env("SUDO_USER");
    if (!uid_text || !gid_text || !name) return NormalRightsFailure{NormalRightsStep::no_desktop_user, 0};
    const auto uid = parse_id(*uid_text);
    const auto gid = parse_id(*gid_text);
    if (!uid || !gid || *uid == 0 || name->empty()) return NormalRightsFailure{NormalRightsStep::no_desktop_process, 0};

    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    int err;
    while ((err = ::getpwuid_r(*uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (err != 0 || !found) return NormalRightsFailure{NormalRightsStep::read_session, err != 0 ? err : ENOENT};
    // The name sudo reports must be the account behind the uid.
    if (*name != entry.pw_name) return NormalRightsFailure{NormalRightsStep::no_desktop_process, 0};

    user.switch_user = true;
    user.uid = *uid;
    user.gid = *gid;
    user.name = entry.pw_name;
    user.home = entry.pw_dir ? entry.pw_dir : "";
    user.shell = entry.pw_shell ? entry.pw_shell : "";

    int count = 32;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    for (int attempt = 0; attempt < 8; ++attempt) {
        int n = count;
        if (::getgrouplist(user.name.c_str(), static_cast<gid_t>(user.gid), groups.data(), &n) >= 0) {
            groups.resize(static_cast<std::size_t>(n));
            user.groups.assign(groups.begin(), groups.end());
            return user;
        }
        if (n <= count) break;
        count = n;
        groups.resize(static_cast<std::size_t>(count));
    }
    return NormalRightsFailure{NormalRightsStep::open_token, errno != 0 ? errno : EINVAL};
}

std::vector<std::string> normal_rights_environment(const std::vector<std::string>& inherited, const DesktopUser& user) {
    if (!user.switch_user) return inherited;
    const std::pair<const char*, const std::string*> replaced[] = {
        {"HOME", &user.home}, {"USER", &user.name}, {"LOGNAME", &user.name}, {"SHELL", &user.shell}};
    std::vector<std::string> out;
    out.reserve(inherited.size() + 4);
    for (const auto& entry : inherited) {
        const std::string_view name = env_name(entry);
        if (name.substr(0, 5) == "SUDO_") continue;
        bool skip = false;
        for (const auto& [key, value] : replaced) skip = skip || name == key;
        if (!skip) out.push_back(entry);
    }
    for (const auto& [key, value] : replaced)
        if (!value->empty()) out.push_back(std::string(key) + "=" + *value);
    return out;
}

std::optional<NormalRightsFailure> start_as_desktop_user(const NormalRightsRequest& request, const DesktopUser& user) {
    std::vector<std::string> inherited;
    for (char** e = environ; *e; ++e) inherited.emplace_back(*e);
    std::vector<std::string> env = normal_rights_environment(inherited, user);
    std::vector<std::string> argv_items;
    argv_items.reserve(request.args.size() + 1);
    argv_items.push_back(request.program);
    argv_items.insert(argv_items.end(), request.args.begin(), request.args.end());
    std::vector<char*> argv = c_strings(argv_items);
    std::vector<char*> envp = c_strings(env);
    std::vector<gid_t> groups(user.groups.begin(), user.groups.end());
    const std::string& program = request.program;
    const std::string& dir = request.working_dir;

    int report_pipe[2];
    if (::pipe2(report_pipe, O_CLOEXEC) != 0) return NormalRightsFailure{NormalRightsStep::create_process, errno};

    // Everything the child needs is prepared above: between fork and exec it only makes
    // async-signal-safe calls.
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int err = errno;
        ::close(report_pipe[0]);
        ::close(report_pipe[1]);
        return NormalRightsFailure{NormalRightsStep::create_process, err};
    }
    if (pid == 0) {
        ::close(report_pipe[0]);
        const int fd = report_pipe[1];
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM})
            ::signal(sig, SIG_DFL);
        if (user.switch_user) {
            if (::setgroups(groups.size(), groups.data()) != 0) child_fail(fd, NormalRightsStep::duplicate_token, errno);
            if (::setresgid(user.gid, user.gid, user.gid) != 0) child_fail(fd, NormalRightsStep::duplicate_token, errno);
            if (::setresuid(user.uid, user.uid, user.uid) != 0) child_fail(fd, NormalRightsStep::duplicate_token, errno);
        }
        if (!dir.empty() && ::chdir(dir.c_str()) != 0) child_fail(fd, NormalRightsStep::create_process, errno);
        // Our descriptors (the library, the instance lock and socket) stay with us.
        ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
        ::execve(program.c_str(), argv.data(), envp.data());
        child_fail(fd, NormalRightsStep::create_process, errno);
    }
    ::close(report_pipe[1]);
    ChildReport report{};
    ssize_t n;
    do {
        n = ::read(report_pipe[0], &report, sizeof report);
    } while (n < 0 && errno == EINTR);
    ::close(report_pipe[0]);
    if (n == static_cast<ssize_t>(sizeof report)) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return NormalRightsFailure{static_cast<NormalRightsStep>(report.step), report.code};
    }
    // The exec closed the pipe: the program runs. Nobody waits for it but the reaper.
    reap_later(pid);
    return std::nullopt;
}

NormalRightsBackend& system_normal_rights_backend() {
    static SystemBackend backend;
    return backend;
}

}  // namespace murvale::platform
