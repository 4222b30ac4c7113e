/*
 * Runs a local HTTP server as a child process and gives tests typed calls to steer and inspect it.
 * The constructor spawns Python with two pipes, reads the port from the child's output and keeps
 * the child's input open; the destructor closes that input and reaps the process. In between, the
 * helpers go through control(), which makes one blocking libcurl request and records a test
 * failure on a transport error or a status other than 200. put_file() also needs base64_of(),
 * because file bytes travel inside JSON.
 */
#pragma once
// Starts the loopback cloud (loopback_cloud.py) for one test, on 127.0.0.1 and a free port, and
// talks to its control path. The server ends when this object closes its standard input.

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace murvale::testing {

class LoopbackCloud {
public:
    explicit LoopbackCloud(std::vector<std::string> extra_args = {}) {
        // O_CLOEXEC keeps the child from inheriting the original pipe ends. If it held the write
        // end of its own standard input, it would never see end of file there. The dup2 actions
        // below make descriptors 0 and 1 without that flag, so those two survive the exec.
        int in_pipe[2], out_pipe[2];
        if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe failed";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
        std::vector<std::string> argv_s{"python3", MURVALE_LOOPBACK_CLOUD};
        argv_s.insert(argv_s.end(), extra_args.begin(), extra_args.end());
        // These pointers refer into the strings of argv_s, so argv_s must not change or go away
        // before the spawn call. The list must end with a null pointer.
        std::vector<char*> argv;
        for (auto& s : argv_s) argv.push_back(s.data());
        argv.push_back(nullptr);
        // Returns an error number directly instead of setting errno.
        const int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
        // The parent gives up its copies of the child's ends. While it still held the write end of
        // out_pipe, a child that died early would not show up as end of file, and the loop below
        // would wait out its full 20 seconds.
        posix_spawn_file_actions_destroy(&actions);
        ::close(in_pipe[0]);
        ::close(out_pipe[1]);
        stdin_ = in_pipe[1];
        if (rc != 0) {
            ADD_FAILURE() << "cannot start python3";
            pid_ = -1;
            ::close(out_pipe[0]);
            return;
        }
        // The first line is {"port": N}.
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Polls in slices of 200 ms so that the deadline is checked even when the child stays
        // silent. The line may arrive in several reads, hence the appending; end of file or a read
        // error ends the wait early.
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{out_pipe[0], POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            char buf[256];
            const ssize_t n = ::read(out_pipe[0], buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, static_cast<std::size_t>(n));
        }
        ::close(out_pipe[0]);
        // With no line feed, find gives npos and substr passes on whatever arrived. The false
        // argument makes bad JSON a discarded value instead of an exception.
        auto parsed = nlohmann::json::parse(line.substr(0, line.find('\n')), nullptr, false);
        if (parsed.is_discarded() || !parsed.contains("port")) {
            ADD_FAILURE() << "the loopback cloud did not start: " << line;
            return;
        }
        port_ = parsed["port"].get<std::uint16_t>();
    }

    ~LoopbackCloud() {
        // Must come before the wait: with its input still open the child has no signal to end, and
        // the loop would run its full 100 × 50 ms = 5 seconds before the kill.
        if (stdin_ >= 0) ::close(stdin_);
        if (pid_ <= 0) return;
        for (int i = 0; i < 100; ++i) {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            // 0 means still running. An error other than EINTR means there is no child left to
            // wait for.
            if (r == pid_ || (r < 0 && errno != EINTR)) return;
            ::usleep(50000);
        }
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

    // A copy would close the same descriptor and wait for the same process a second time.
    LoopbackCloud(const LoopbackCloud&) = delete;
    LoopbackCloud& operator=(const LoopbackCloud&) = delete;

    std::uint16_t port() const { return port_; }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // One control request; the parsed reply (null when it had no body).
    nlohmann::json control(const std::string& method, const std::string& path,
                           const nlohmann::json& body = nlohmann::json()) {
        CURL* h = curl_easy_init();
        const std::string url = address() + path;
        std::string reply;
        const std::string payload = body.is_null() ? std::string() : body.dump();
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_PROXY, "");
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
        if (!payload.empty()) {
            // libcurl keeps this pointer and does not copy the text, so payload has to live until
            // curl_easy_perform returns.
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, payload.c_str());
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(payload.size()));
        }
        // The plus sign turns the lambda into a plain function pointer, which a variadic call
        // needs. Returning fewer bytes than were offered would abort the transfer.
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char* d, std::size_t s, std::size_t n, void* u) {
            static_cast<std::string*>(u)->append(d, s * n);
            return s * n;
        });
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
        const CURLcode rc = curl_easy_perform(h);
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(h);
        EXPECT_EQ(rc, CURLE_OK) << path;
        EXPECT_EQ(status, 200) << path << ": " << reply;
        if (reply.empty()) return nullptr;
        return nlohmann::json::parse(reply, nullptr, false);
    }

    // Answers the next matching request(s) from the rule instead of the service.
    void fault(const nlohmann::json& rule) { control("POST", "/__test/faults", {{"rules", nlohmann::json::array({rule})}}); }
    void clear_faults() { control("DELETE", "/__test/faults"); }

    nlohmann::json requests() { return control("GET", "/__test/requests")["requests"]; }
    void clear_requests() { control("DELETE", "/__test/requests"); }
    // The last request the service received (not counting the control path).
    nlohmann::json last_request() {
        // A null reply counts as empty, so the result is then null as well.
        auto all = requests();
        return all.empty() ? nlohmann::json() : all.back();
    }

    std::string login_code(const std::string& email) {
        auto r = control("GET", "/__test/code?email=" + email);
        return r["code"].is_string() ? r["code"].get<std::string>() : std::string();
    }
    std::string create_account(const std::string& email, const std::string& password) {
        return control("POST", "/__test/accounts", {{"email", email}, {"password", password}})["id"];
    }
    void revoke(const std::string& email) { control("POST", "/__test/revoke", {{"email", email}}); }
    nlohmann::json state() { return control("GET", "/__test/state"); }
    void put_file(const std::string& path, const std::string& bytes);

private:
    pid_t pid_ = -1;
    // Write end of the child's standard input; holding it open keeps the server running.
    int stdin_ = -1;
    std::uint16_t port_ = 0;
};

// Standard Base64 with padding. Three bytes are packed into 24 bits and cut into four groups of 6:
// "Man" is 0x4D616E, groups 19, 22, 5, 46, giving "TWFu". One byte left over gives two characters
// and "==" ("M" becomes "TQ=="); two give three and "=" ("Ma" becomes "TWE="). The casts to
// unsigned char keep bytes from 0x80 up from being sign-extended into the other groups.
inline std::string base64_of(const std::string& bytes) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
    }
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
    }
    return out;
}

// Defined outside the class because base64_of is declared only after it.
inline void LoopbackCloud::put_file(const std::string& path, const std::string& bytes) {
    control("PUT", "/__test/files", {{"path", path}, {"base64", base64_of(bytes)}});
}

}  // namespace murvale::testing
