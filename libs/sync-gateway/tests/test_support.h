/*
 * Gives tests whole-file reads and writes, a protector whose steps are recorded and can be made to
 * fail, and launchers for the built component program. run_component feeds input and drains both
 * output streams at the same time, then returns them with the exit code in a ProcessRun.
 * run_component_on_files connects the child to existing files and returns only the exit code. Both
 * locate the program through component_path.
 */
#pragma once
// Shared helpers of the gateway's tests: temporary folders, a scripted protector and a child
// process of the real murvale-sync driven through pipes.

#include "murvale/platform/test_support.h"
#include "murvale/sync_gateway/secret_store.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace murvale::gateway::testing {

using platform::testing::TempDir;

// A file that cannot be opened reads as an empty string, so a test that must tell missing from
// empty has to check for existence itself.
inline std::string read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces earlier content. The folder must already exist, as a failed open is not reported.
inline void write_bytes(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reversible, clearly not secret: "FAKE" + binding length + binding + bytes. Lets tests script
// failures of each step and read back what was sealed.
class FakeProtector final : public SecretProtector {
public:
    bool fail_protect = false;
    bool fail_unprotect = false;
    // Empty means the step succeeds; any other text becomes the error message of that step.
    std::string fail_before_write;
    std::string fail_after_replace;
    // Each step is noted before its failure switch is looked at, so failed steps appear here too,
    // in the order they were called.
    std::vector<std::string> calls;

    Result<std::vector<unsigned char>> dpapi_protect(std::span<const unsigned char> plaintext,
                                               std::optional<std::string_view> binding) override {
        calls.push_back("protect");
        if (fail_protect) return make_error("refused");
        // The bar keeps "no binding" (length 0) apart from an empty binding (length 1). The length
        // is stored in one byte, so a binding may have at most 254 bytes.
        std::string b = binding ? "|" + std::string(*binding) : std::string();
        std::vector<unsigned char> out{'F', 'A', 'K', 'E', static_cast<unsigned char>(b.size())};
        out.insert(out.end(), b.begin(), b.end());
        out.insert(out.end(), plaintext.begin(), plaintext.end());
        return out;
    }
    std::optional<SecureBytes> dpapi_unprotect(std::span<const unsigned char> blob, std::optional<std::string_view> binding) override {
        calls.push_back("unprotect");
        // The size test comes before the marker comparison, so a short blob is refused without
        // reading past its end.
        if (fail_unprotect || blob.size() < 5 || std::string_view(reinterpret_cast<const char*>(blob.data()), 4) != "FAKE")
            return std::nullopt;
        const std::string b = binding ? "|" + std::string(*binding) : std::string();
        const std::size_t n = blob[4];
        // The blob opens only with the binding it was sealed with. For "ab" the stored part is
        // "|ab", n is 3 and the plaintext starts at offset 8.
        if (n != b.size() || blob.size() < 5 + n ||
            std::string_view(reinterpret_cast<const char*>(blob.data() + 5), n) != b) {
            return std::nullopt;
        }
        return SecureBytes(blob.begin() + 5 + static_cast<std::ptrdiff_t>(n), blob.end());
    }
    Status before_write(const fs::path&) override {
        calls.push_back("before_write");
        if (!fail_before_write.empty()) return make_error(fail_before_write);
        return {};
    }
    Status after_replace(const fs::path&) override {
        calls.push_back("after_replace");
        if (!fail_after_replace.empty()) return make_error(fail_after_replace);
        return {};
    }
};

// MURVALE_BINARY_DIR has to be defined by the build, and the component must have been built before
// these tests run.
inline std::string component_path() { return std::string(MURVALE_BINARY_DIR) + "/apps/murvale/murvale-sync"; }

struct ProcessRun {
    // Stays -1 when the pipes or the child could not be created.
    int exit_code = -1;
    std::string out;
    std::string err;
    // A last line without a line feed gets a visible marker, so that tests notice it: "a\nb" gives
    // "a" and "b<no line feed>", while "a\n" gives just "a".
    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        std::size_t start = 0;
        while (start < out.size()) {
            const std::size_t nl = out.find('\n', start);
            if (nl == std::string::npos) {
                result.push_back(out.substr(start) + "<no line feed>");
                break;
            }
            result.push_back(out.substr(start, nl - start));
            start = nl + 1;
        }
        return result;
    }
};

// Runs murvale-sync with `args`, writes `input` to its standard input and closes it, and collects
// both output streams until it ends. `env` entries are added to (or replace) the environment.
inline ProcessRun run_component(const std::vector<std::string>& args, std::string input,
                                const std::map<std::string, std::string>& env = {}) {
    ProcessRun run;
    int in_pipe[2], out_pipe[2], err_pipe[2];
    // Close-on-exec keeps the original descriptors out of the child; only the copies made as 0, 1
    // and 2 survive. Otherwise the child would hold the write end of its own input and never see
    // it end.
    if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);

    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        // Replaced variables are left out here, so that no name occurs twice in the child's
        // environment.
        if (env.count(name) == 0) env_strings.push_back(entry);
    }
    for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
    std::vector<char*> envp;
    // The pointers are taken only once the vector is complete, because a later push_back could
    // move the strings and leave them dangling.
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::string program = component_path();
    std::vector<std::string> argv_strings{program};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    // The closes that follow matter as well: while the parent held the child's write ends, the
    // read loop would never reach end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (rc != 0) {
        // posix_spawn returns its error number directly, so rc is printed and not errno.
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(rc);
        ::close(in_pipe[1]);
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        return run;
    }

    // The child may stop reading (after shutdown): writes then fail with EPIPE, which is fine.
    std::thread writer([fd = in_pipe[1], data = std::move(input)] {
        // Applies to the whole test process and stays in force. Writing on its own thread avoids a
        // deadlock in which the child blocks on full output pipes while the parent blocks on a
        // full input pipe.
        std::signal(SIGPIPE, SIG_IGN);
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    });

    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_fds = 2;
    char buf[65536];
    while (open_fds > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up can be reported without POLLIN, so it also leads to a read, which then
            // returns the remaining bytes or 0.
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? run.out : run.err).append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                // poll skips negative descriptors, so the finished stream is ignored while the
                // other one is still drained.
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    writer.join();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal is reported as 128 plus its number, so SIGKILL (9) gives 137.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// Runs murvale-sync with its standard input and output opened on the given files; the exit code.
inline int run_component_on_files(const std::vector<std::string>& args, const std::string& stdin_file,
                                  const std::string& stdout_file) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, stdin_file.c_str(), O_RDONLY, 0);
    // Without O_CREAT and O_TRUNC the output file must already exist, and old bytes beyond the new
    // output remain. Standard error is shared with the test.
    posix_spawn_file_actions_addopen(&actions, 1, stdout_file.c_str(), O_WRONLY, 0);
    std::string program = component_path();
    std::vector<std::string> argv_strings{program};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // A failed start is reported only through the -1; unlike run_component, no test failure is
    // recorded here.
    if (rc != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace murvale::gateway::testing
