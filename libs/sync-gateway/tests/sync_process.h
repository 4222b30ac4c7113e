#pragma once
// The real murvale-sync as a long-running child, one request and one reply at a time, so a test
// can act between requests (read a login code from the loopback cloud, restart the component).

#include "test_support.h"

#include <nlohmann/json.hpp>

namespace murvale::gateway::testing {

class SyncProcess {
public:
    SyncProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
        int in_pipe[2], out_pipe[2];
        if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe failed";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
        std::vector<std::string> env_strings;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry(*e);
            if (env.count(entry.substr(0, entry.find('='))) == 0) env_strings.push_back(entry);
        }
        for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& s : env_strings) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::string program = component_path();
        std::vector<std::string> argv_s{program};
        argv_s.insert(argv_s.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& s : argv_s) argv.push_back(s.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(in_pipe[0]);
        ::close(out_pipe[1]);
        in_ = in_pipe[1];
        out_ = out_pipe[0];
        if (rc != 0) {
            ADD_FAILURE() << "cannot start " << program;
            pid_ = -1;
        }
    }
    ~SyncProcess() { (void)finish(); }
    SyncProcess(const SyncProcess&) = delete;
    SyncProcess& operator=(const SyncProcess&) = delete;

    // Writes one line and returns the reply line without its line feed ("" when none came).
    std::string exchange(const std::string& line) {
        std::string data = line + "\n";
        std::signal(SIGPIPE, SIG_IGN);
        for (std::size_t done = 0; done < data.size();) {
            const ssize_t n = ::write(in_, data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return "";
            done += static_cast<std::size_t>(n);
        }
        for (;;) {
            const std::size_t nl = pending_.find('\n');
            if (nl != std::string::npos) {
                std::string reply = pending_.substr(0, nl);
                pending_.erase(0, nl + 1);
                return reply;
            }
            pollfd p{out_, POLLIN, 0};
            // Generous: an exchange may wait for the loopback cloud's injected delays.
            const int ready = ::poll(&p, 1, 120000);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return "";
            char buf[65536];
            const ssize_t n = ::read(out_, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return "";
            pending_.append(buf, static_cast<std::size_t>(n));
        }
    }

    // The reply to {id, op, args}, checked to carry the request's id.
    nlohmann::json call(const std::string& op, const nlohmann::json& args = nlohmann::json::object()) {
        const std::uint64_t id = ++next_id_;
        const std::string reply = exchange(nlohmann::json{{"id", id}, {"op", op}, {"args", args}}.dump());
        auto parsed = nlohmann::json::parse(reply, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << op << ": " << reply;
        if (parsed.is_discarded()) return nlohmann::json::object();
        EXPECT_EQ(parsed.value("id", std::uint64_t{0}), id) << op;
        return parsed;
    }

    int pid() const { return pid_; }

    // Sends `signal` and returns the raw wait status.
    int kill_and_wait(int signal) {
        if (pid_ <= 0) return -1;
        ::kill(pid_, signal);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        exit_code_ = 128 + signal;
        return status;
    }

    // Closes standard input and waits for the exit code.
    int finish() {
        if (in_ >= 0) {
            ::close(in_);
            in_ = -1;
        }
        if (out_ >= 0) {
            ::close(out_);
            out_ = -1;
        }
        if (pid_ <= 0) return exit_code_;
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exit_code_;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int exit_code_ = -1;
    std::uint64_t next_id_ = 0;
    std::string pending_;
};

// "ok" results and "code message" errors, for short expectations.
inline std::string outcome(const nlohmann::json& reply) {
    if (reply.value("ok", false)) return "ok";
    const auto& e = reply["error"];
    return e.value("code", std::string("?")) + " " + e.value("message", std::string("?"));
}

}  // namespace murvale::gateway::testing
