#include "murvale/platform/normal_rights.h"
#include "murvale/platform/spawn.h"
#include "user_record.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <map>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

// What a failing child tells its parent before it ends. `index`: the path the folder check
// refused (0 the folder, i > 0 its entry i - 1).
struct ChildReport {
    std::uint8_t step;
    int code;
    int index;
};

[[noreturn]] void child_fail(int fd, NormalRightsStep step, int code, int index = -1) {
    const ChildReport report{static_cast<std::uint8_t>(step), code, index};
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

// `fd` moved above the standard descriptors, which the child points at /dev/null.
int above_standard_descriptors(int fd) {
    if (fd < 0 || fd > 2) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

std::vector<char*> c_strings(std::vector<std::string>& items) {
    std::vector<char*> out;
    out.reserve(items.size() + 1);
    for (auto& s : items) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// The data folder and what is in it, as the new process will meet them. The library's -wal and
// -shm belong to the running library and go when it closes.
std::vector<std::string> folder_paths_to_check(const std::string& dir) {
    std::vector<std::string> out{dir};
    if (dir.empty()) return {};
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name == "murvale.db-wal" || name == "murvale.db-shm") continue;
        out.push_back(it->path().string());
    }
    return out;
}

// In the child, as the user: the folder is that user's own and no link (what the program checks
// before it uses it), and the folder and each entry can be read and written. A path that is gone
// passes: the program makes what it misses. Only async-signal-safe calls.
void check_folder_in_child(int fd, const std::vector<const char*>& paths) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
        struct stat st {};
        if (::lstat(paths[i], &st) != 0) {
            if (errno == ENOENT) continue;
            child_fail(fd, NormalRightsStep::folder_refused, errno, static_cast<int>(i));
        }
        if (i == 0 && (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()))
            child_fail(fd, NormalRightsStep::folder_refused, 0, 0);
        int want = 0;
        if (S_ISDIR(st.st_mode)) want = R_OK | W_OK | X_OK;
        else if (S_ISREG(st.st_mode)) want = R_OK | W_OK;
        if (want != 0 && ::access(paths[i], want) != 0)
            child_fail(fd, NormalRightsStep::folder_refused, errno, static_cast<int>(i));
    }
}

// Waits for the new process's word on `fd`: nothing on "ready", else why it did not take over.
std::optional<NormalRightsFailure> await_take_over(int fd, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::string said;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return NormalRightsFailure{NormalRightsStep::not_taken_over, ETIMEDOUT, {}};
        struct pollfd p {fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1000)));
        if (r < 0 && errno != EINTR) return NormalRightsFailure{NormalRightsStep::not_taken_over, errno, {}};
        if (r <= 0) continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return NormalRightsFailure{NormalRightsStep::not_taken_over, errno, {}};
        }
        if (n == 0) break;
        if (said.size() < 65536) said.append(buffer, static_cast<std::size_t>(n));
        if (said.rfind("ready\n", 0) == 0) return std::nullopt;
    }
    // Ended without taking over; its start-up error, when it sent one.
    std::string sentence;
    if (said.rfind("error:", 0) == 0) sentence = said.substr(6);
    while (!sentence.empty() && sentence.back() == '\n') sentence.pop_back();
    return NormalRightsFailure{NormalRightsStep::not_taken_over, 0, sentence};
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

    // SUDO_GID is not asked: the groups come from the user database, like a login's.
    const auto uid_text = env("SUDO_UID");
    const auto name = env("SUDO_USER");
    if (!uid_text || !name) return NormalRightsFailure{NormalRightsStep::no_desktop_user, 0};
    const auto uid = parse_id(*uid_text);
    if (!uid || *uid == 0 || name->empty()) return NormalRightsFailure{NormalRightsStep::no_desktop_process, 0};

    auto looked_up = detail::user_record(static_cast<uid_t>(*uid));
    if (const int* err = std::get_if<int>(&looked_up)) return NormalRightsFailure{NormalRightsStep::read_session, *err};
    auto& entry = std::get<detail::UserRecord>(looked_up);
    // The name sudo reports must be the account behind the uid.
    if (*name != entry.name) return NormalRightsFailure{NormalRightsStep::no_desktop_process, 0};

    user.switch_user = true;
    user.uid = *uid;
    user.gid = static_cast<unsigned>(entry.gid);
    user.name = std::move(entry.name);
    user.home = std::move(entry.home);
    user.shell = std::move(entry.shell);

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
        // The profile folder of the process owner (root's), not the user's.
        if (name == "LOCALAPPDATA") continue;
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
    const std::vector<std::string> folder = folder_paths_to_check(request.data_dir);
    std::vector<const char*> folder_c;
    for (const auto& p : folder) folder_c.push_back(p.c_str());

    int report_pipe[2];
    if (::pipe2(report_pipe, O_CLOEXEC) != 0) return NormalRightsFailure{NormalRightsStep::create_process, errno};
    report_pipe[1] = above_standard_descriptors(report_pipe[1]);
    if (report_pipe[1] < 0) {
        const int err = errno;
        ::close(report_pipe[0]);
        return NormalRightsFailure{NormalRightsStep::create_process, err};
    }
    // The new process's word that it takes over; its number goes into the child's environment.
    // A socket, so that a word sent after we stopped listening is an error, not a SIGPIPE.
    int take_over[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, take_over) != 0) {
        const int err = errno;
        ::close(report_pipe[0]);
        ::close(report_pipe[1]);
        return NormalRightsFailure{NormalRightsStep::create_process, err};
    }
    take_over[1] = above_standard_descriptors(take_over[1]);
    if (take_over[1] < 0) {
        const int err = errno;
        ::close(report_pipe[0]);
        ::close(report_pipe[1]);
        ::close(take_over[0]);
        return NormalRightsFailure{NormalRightsStep::create_process, err};
    }
    // Set over what is inherited, never beside it: the first of two entries is the one read.
    std::map<std::string, std::string> extra;
    for (const auto& entry : request.env) {
        const std::size_t eq = entry.find('=');
        extra[entry.substr(0, eq)] = eq == std::string::npos ? std::string() : entry.substr(eq + 1);
    }
    extra[std::string(kTakeOverReportVariable)] = std::to_string(take_over[1]);
    env = merge_environment(env, extra);
    envp = c_strings(env);
    const int take_over_fd = take_over[1];

    // Everything the child needs is prepared above: between fork and exec it only makes
    // async-signal-safe calls.
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int err = errno;
        ::close(report_pipe[0]);
        ::close(report_pipe[1]);
        ::close(take_over[0]);
        ::close(take_over[1]);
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
        check_folder_in_child(fd, folder_c);
        if (!dir.empty() && ::chdir(dir.c_str()) != 0) child_fail(fd, NormalRightsStep::create_process, errno);
        // Nothing of the starting instance's terminal or session: a session of its own without a
        // controlling terminal, and /dev/null as 0-2. Neither it nor what it launches can then type
        // into that terminal (TIOCSTI) or be hung up with it.
        if (::setsid() < 0) child_fail(fd, NormalRightsStep::create_process, errno);
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0) child_fail(fd, NormalRightsStep::create_process, errno);
        for (int standard = 0; standard <= 2; ++standard)
            if (null != standard && ::dup2(null, standard) < 0) child_fail(fd, NormalRightsStep::create_process, errno);
        if (null > 2) ::close(null);
        // Our descriptors (the library, the instance lock and socket) stay with us; the new
        // process keeps only its word to us.
        if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
            child_fail(fd, NormalRightsStep::create_process, errno);
        ::close(take_over[0]);
        if (::fcntl(take_over_fd, F_SETFD, 0) != 0) child_fail(fd, NormalRightsStep::create_process, errno);
        ::execve(program.c_str(), argv.data(), envp.data());
        child_fail(fd, NormalRightsStep::create_process, errno);
    }
    ::close(report_pipe[1]);
    ::close(take_over[1]);
    ChildReport report{};
    ssize_t n = -1;
    // One wait covers the time up to the exec and the take-over after it: a child held before
    // the exec is ended like one held after.
    const auto deadline = std::chrono::steady_clock::now() + request.take_over_wait;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        struct pollfd p {report_pipe[0], POLLIN, 0};
        const int r = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1000))) : 0;
        if (r < 0 && errno == EINTR) continue;
        if (r == 0 && left.count() > 1000) continue;
        if (r <= 0) {
            ::close(report_pipe[0]);
            ::close(take_over[0]);
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            return NormalRightsFailure{NormalRightsStep::not_taken_over, ETIMEDOUT, {}};
        }
        do {
            n = ::read(report_pipe[0], &report, sizeof report);
        } while (n < 0 && errno == EINTR);
        break;
    }
    ::close(report_pipe[0]);
    if (n == static_cast<ssize_t>(sizeof report)) {
        ::close(take_over[0]);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        NormalRightsFailure failure{static_cast<NormalRightsStep>(report.step), report.code, {}};
        if (report.index >= 0 && static_cast<std::size_t>(report.index) < folder.size())
            failure.detail = folder[static_cast<std::size_t>(report.index)];
        return failure;
    }
    // The exec closed the pipe: the program runs.
    std::optional<NormalRightsFailure> taken = await_take_over(
        take_over[0],
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    if (taken) {
        // Late, held or gone: it must never start beside us. The pid is still ours to end, as
        // nothing has reaped it yet.
        ::close(take_over[0]);
        ::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return taken;
    }
    // Once it takes over, our end stays open until this process ends: the new process waits for
    // that before it opens the library. Nobody waits for it but the reaper.
    reap_later(pid);
    return taken;
}

namespace {
int& take_over_report_fd() {
    static int fd = -1;
    return fd;
}

bool& restarted_by_other_user() {
    static bool other = false;
    return other;
}

bool send_take_over_word(const std::string& word, bool keep) {
    int& fd = take_over_report_fd();
    if (fd < 0) return false;
    std::string_view rest(word);
    bool sent = true;
    while (!rest.empty()) {
        const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            sent = false;
            break;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    if (!sent || !keep) {
        ::close(fd);
        fd = -1;
    }
    return sent;
}
}  // namespace

void claim_take_over_report() {
    const char* text = std::getenv(kTakeOverReportVariable);
    if (!text) return;
    const std::string value(text);
    ::unsetenv(kTakeOverReportVariable);
    const auto fd = parse_id(value);
    if (!fd || *fd < 3 || *fd > 1 << 20 || ::fcntl(static_cast<int>(*fd), F_SETFD, FD_CLOEXEC) != 0) return;
    // Only a socket is the restart's; anything else under that number is not ours to write to.
    struct stat st {};
    if (::fstat(static_cast<int>(*fd), &st) != 0 || !S_ISSOCK(st.st_mode)) return;
    take_over_report_fd() = static_cast<int>(*fd);
    // The restarting instance made the socket pair: its credentials are the other end's.
    struct ucred peer {};
    socklen_t size = sizeof peer;
    restarted_by_other_user() = ::getsockopt(static_cast<int>(*fd), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
                                peer.uid != ::geteuid();
}

bool restarted_by_another_user() { return restarted_by_other_user(); }

TakeOverReady report_take_over_ready() {
    if (take_over_report_fd() < 0) return TakeOverReady::not_a_restart;
    return send_take_over_word("ready\n", true) ? TakeOverReady::delivered : TakeOverReady::undelivered;
}

bool report_take_over_failure(const std::string& sentence) {
    return send_take_over_word("error:" + sentence + "\n", false);
}

bool await_restarting_instance_end(std::chrono::milliseconds limit) {
    int& fd = take_over_report_fd();
    if (fd < 0) return true;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool ended = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        struct pollfd p {fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        char byte;
        const ssize_t n = ::recv(fd, &byte, 1, 0);
        if (n > 0 || (n < 0 && errno == EINTR)) continue;
        ended = true;  // its end closed: the process is gone
        break;
    }
    ::close(fd);
    fd = -1;
    return ended;
}

NormalRightsBackend& system_normal_rights_backend() {
    static SystemBackend backend;
    return backend;
}

}  // namespace murvale::platform
