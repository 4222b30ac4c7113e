/*
 * Gives tests child processes that end with their owner, a private X display, a private session
 * bus and a lock check made from another process. ChildProcess::start can wait for a line that the
 * child writes to descriptor 3. PrivateDisplay and PrivateSessionBus use that line to learn that
 * their server is up and how to reach it, and then keep the ChildProcess so that the server stops
 * with them.
 */
#include "murvale/platform/test_support.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace murvale::platform::testing {

namespace {

std::vector<std::string> merged_env(const std::map<std::string, std::string>& extra) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const auto eq = entry.find('=');
        // An inherited variable that is overridden is left out, since with two entries of one name
        // the child might read the old one.
        if (eq != std::string::npos && extra.count(entry.substr(0, eq))) continue;
        out.push_back(entry);
    }
    for (const auto& [k, v] : extra) out.push_back(k + "=" + v);
    return out;
}

bool read_line(int fd, std::string& line, int timeout_ms) {
    // One deadline covers the whole line, so a child that writes slowly can't stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    line.clear();
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        struct pollfd pfd {fd, POLLIN, 0};
        const int r = ::poll(&pfd, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        char c;
        const ssize_t n = ::read(fd, &c, 1);
        // At end of file a last line without a newline still counts; a child that wrote nothing
        // gives false.
        if (n <= 0) return !line.empty();
        if (c == '\n') return true;
        line.push_back(c);
    }
}

}  // namespace

// The source gives up the pid so that only one object ever signals and reaps the child.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        terminate();
        pid_ = other.pid_;
        other.pid_ = -1;
    }
    return *this;
}
ChildProcess::~ChildProcess() { terminate(); }

void ChildProcess::terminate() {
    // The guard matters beyond the empty case: kill with 0 or -1 would signal a whole group of
    // processes, the test's own among them.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // wait gives -1 for a timeout but also for a child ended by a signal, as SIGTERM normally
    // does. Only after a timeout is pid_ still set, and only then may SIGKILL be sent, as the pid
    // of a reaped child can be reused.
    if (wait(3000) == -1 && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

// Returns the exit code, or -1 for a timeout, a death by signal or no child. After a timeout the
// pid is kept, so wait can be called again.
int ChildProcess::wait(int timeout_ms) {
    if (pid_ <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (r < 0 && errno != EINTR) {
            pid_ = -1;
            return -1;
        }
        // Checked after waitpid, so a timeout of 0 still looks once.
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// argv must hold at least the program's name. When first_line is given, the call returns only once
// the child has written that line, and fails if none comes.
std::optional<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                                const std::map<std::string, std::string>& env,
                                                std::string* first_line, const std::string* output_file) {
    int fds[2] = {-1, -1};
    // Close-on-exec keeps the pipe's own ends out of the started program; the copy made as
    // descriptor 3 stays open there.
    if (first_line && ::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (first_line) posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    if (output_file) {
        posix_spawn_file_actions_addopen(&actions, 1, output_file->c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        // Standard error joins standard output in the same file, which is appended to and never
        // cut short.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }

    // posix_spawnp wants writable char pointers, hence the copy. The pointers lead into args and
    // envs, so neither may change before the spawn.
    std::vector<std::string> args = argv;
    std::vector<char*> cargv;
    for (auto& a : args) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::vector<std::string> envs = merged_env(env);
    std::vector<char*> cenv;
    for (auto& e : envs) cenv.push_back(e.data());
    cenv.push_back(nullptr);

    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a write end, read_line could never see end of file, and a child that
    // died early would cost the full ten seconds.
    if (first_line) ::close(fds[1]);
    if (rc != 0) {
        if (first_line) ::close(fds[0]);
        return std::nullopt;
    }
    ChildProcess child;
    child.pid_ = pid;
    if (first_line) {
        const bool got = read_line(fds[0], *first_line, 10000);
        ::close(fds[0]);
        // Leaving here destroys child, which stops the process.
        if (!got) return std::nullopt;
    }
    return child;
}

int run_program(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, int timeout_ms) {
    auto child = ChildProcess::start(argv, env);
    if (!child) return -1;
    // After a timeout the child is stopped as it goes out of scope, which can add some three
    // seconds.
    return child->wait(timeout_ms);
}

std::optional<PrivateDisplay> PrivateDisplay::start() {
    std::string number;
    // With -displayfd the server picks a free display itself and writes its number to descriptor
    // 3, so "5" becomes the name ":5".
    auto server = ChildProcess::start(
        {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"}, {}, &number);
    if (!server || number.empty()) return std::nullopt;
    PrivateDisplay d;
    d.server_ = std::move(*server);
    d.name_ = ":" + number;
    return d;
}

std::optional<PrivateSessionBus> PrivateSessionBus::start() {
    // Our own configuration: no service folders, so that the bus never starts a real file
    // manager or portal in place of a test's fake. The daemon has read it once it prints its address.
    TempDir dir;
    const auto config = dir / "bus.conf";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // daemon starts.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <type>session</type>\n"
                             "  <listen>unix:tmpdir=/tmp</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";
    std::string address;
    // Without --nofork the daemon would detach, and stopping the child would not stop it.
    auto daemon = ChildProcess::start(
        {"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--nopidfile", "--print-address=3"}, {},
        &address);
    if (!daemon || address.empty()) return std::nullopt;
    PrivateSessionBus bus;
    bus.daemon_ = std::move(*daemon);
    bus.address_ = address;
    return bus;
}

bool another_process_sees_lock(const std::filesystem::path& file) {
    const std::string path = file.string();
    // A process's own fcntl locks never conflict with its own query, so the question has to come
    // from another process.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) ::_exit(2);
        struct flock fl {};
        // Asking about a write lock finds shared and exclusive locks alike. F_GETLK only asks and
        // takes no lock, so a read-only descriptor is enough.
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        if (::fcntl(fd, F_GETLK, &fl) != 0) ::_exit(2);
        ::_exit(fl.l_type == F_UNLCK ? 1 : 0);
    }
    if (pid < 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The child exits with 0 for a lock, 1 for none and 2 for an error, so a file that can't be
    // opened reads as not locked.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace murvale::platform::testing
