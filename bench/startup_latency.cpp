// Measures starts of murvale on a private Xvfb for libraries of two (or more) sizes: the time
// from the process start (just before posix_spawn) to its "hotkey-ready" line on standard error,
// the CPU time it has used by then (all threads; it does not swing with the machine's load as the
// wall time does), and its resident memory once it has been idle for a second. The first start of each size, which
// also creates and seeds its library, is reported apart; the later starts open the existing
// libraries and alternate between the sizes, so that both see the same machine. With two or more
// sizes the ratios of the last size to the first are printed.
//
//   build/<dir>/bench/startup_latency [runs] [commands...]   (defaults: 9 runs, 1000 and 50000)
//
// The program measured is build/<dir>/apps/murvale/murvale (MURVALE_BINARY_DIR), or the one that
// MURVALE_STARTUP_PROGRAM names (an earlier build kept aside, to compare two builds on one machine).

#include "bench_support.h"
#include "murvale/platform/test_support.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using murvale::bench::Clock;
using murvale::bench::Samples;

struct Sample {
    double ready_ms = -1;
    double cpu_ms = -1;  // user + system time of all its threads so far, when the line is read
    long rss_kb = -1;
};

// Fields 14 and 15 of /proc/PID/stat, in clock ticks; threads that have ended are counted too.
double cpu_ms_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::strtod(field.c_str(), nullptr);
    return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

long rss_kb_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

std::optional<Sample> one_start(const std::string& program, const std::vector<std::string>& args,
                                const std::vector<std::string>& env) {
    int err_pipe[2];
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    std::vector<std::string> argv_s{program};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& s : argv_s) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s = env;
    for (auto& s : env_s) envp.push_back(s.data());
    envp.push_back(nullptr);

    const auto start = Clock::now();
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(err_pipe[1]);
    if (rc != 0) {
        ::close(err_pipe[0]);
        return std::nullopt;
    }
    Sample sample;
    std::string seen;
    const auto deadline = start + std::chrono::seconds(60);
    while (Clock::now() < deadline && seen.find('\n') == std::string::npos) {
        pollfd pfd{err_pipe[0], POLLIN, 0};
        if (::poll(&pfd, 1, 100) <= 0) continue;
        char buf[512];
        const ssize_t n = ::read(err_pipe[0], buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<std::size_t>(n));
    }
    const auto ready = Clock::now();
    if (seen.rfind("hotkey-ready", 0) == 0) {
        sample.cpu_ms = cpu_ms_of(pid);
        sample.ready_ms = std::chrono::duration<double, std::milli>(ready - start).count();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        sample.rss_kb = rss_kb_of(pid);
    } else {
        std::fprintf(stderr, "no hotkey-ready line: %s\n", seen.c_str());
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(err_pipe[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "murvale ended with status %d\n", status);
    return sample;
}

struct Size {
    std::string commands;
    fs::path data_dir;
    Samples ready, cpu, rss;
};

}  // namespace

int main(int argc, char** argv) {
    const int runs = murvale::bench::count_argument(argc, argv, 9);
    std::vector<Size> sizes;
    for (int i = 2; i < argc; ++i) sizes.push_back(Size{argv[i], {}, {}, {}, {}});
    if (sizes.empty()) sizes = {Size{"1000", {}, {}, {}, {}}, Size{"50000", {}, {}, {}, {}}};
    std::string program = std::string(MURVALE_BINARY_DIR) + "/apps/murvale/murvale";
    if (const char* other = std::getenv("MURVALE_STARTUP_PROGRAM"); other != nullptr && *other != '\0') program = other;

    const auto display = murvale::bench::start_private_display();
    char templ[] = "/tmp/murvale-startup-XXXXXX";
    if (!::mkdtemp(templ)) return 1;
    const fs::path root(templ);
    const std::string runtime = murvale::bench::make_runtime_dir(root / "runtime");

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        for (const char* drop : {"DISPLAY=", "QT_QPA_PLATFORM=", "XDG_RUNTIME_DIR=", "DBUS_SESSION_BUS_ADDRESS="})
            if (entry.rfind(drop, 0) == 0) goto skip;
        env.push_back(entry);
    skip:;
    }
    env.push_back("DISPLAY=" + display.name());
    env.push_back("QT_QPA_PLATFORM=xcb");
    env.push_back("XDG_RUNTIME_DIR=" + runtime);
    env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent");

    auto args_of = [](const Size& size) {
        return std::vector<std::string>{"--data-dir", size.data_dir.string(), "--demo", size.commands, "--hidden"};
    };
    int code = 0;
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        Size& size = sizes[k];
        size.data_dir = root / ("data-" + std::to_string(k));
        auto first = one_start(program, args_of(size), env);
        if (!first || first->ready_ms < 0) {
            code = 1;
            break;
        }
        std::printf("first start (creates and seeds %s commands): %.1f ms to hotkey-ready, RSS %.1f MB\n",
                    size.commands.c_str(), first->ready_ms, first->rss_kb / 1024.0);
    }
    // Alternating keeps a drift of the machine (another build, a warm cache) out of the ratio.
    for (int i = 0; i < runs && code == 0; ++i) {
        for (Size& size : sizes) {
            auto s = one_start(program, args_of(size), env);
            if (!s || s->ready_ms < 0) {
                code = 1;
                break;
            }
            size.ready.add(s->ready_ms);
            size.cpu.add(s->cpu_ms);
            size.rss.add(s->rss_kb / 1024.0);
        }
    }
    if (code == 0) {
        std::printf("later starts (%d runs each, alternating, existing libraries):\n", runs);
        std::printf("  %10s  %28s  %10s  %24s\n", "commands", "start -> hotkey-ready (ms)", "CPU (ms)",
                    "idle RSS after 1 s (MB)");
        std::printf("  %10s  %8s %8s %8s  %10s  %8s %8s %6s\n", "", "median", "min", "max", "median", "median", "min",
                    "max");
        for (Size& size : sizes) {
            std::printf("  %10s  %8.1f %8.1f %8.1f  %10.0f  %8.1f %8.1f %6.1f\n", size.commands.c_str(),
                        size.ready.median(), size.ready.fastest(), size.ready.slowest(), size.cpu.median(),
                        size.rss.median(), size.rss.fastest(), size.rss.slowest());
        }
        if (sizes.size() >= 2) {
            Size& a = sizes.front();
            Size& b = sizes.back();
            std::printf("  ratio %s / %s: start %.2f, CPU to hotkey-ready %.2f, idle RSS %.2f\n", b.commands.c_str(),
                        a.commands.c_str(), b.ready.median() / a.ready.median(), b.cpu.median() / a.cpu.median(),
                        b.rss.median() / a.rss.median());
        }
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    return code;
}
