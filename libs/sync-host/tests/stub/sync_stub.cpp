// A stand-in for murvale-sync that misbehaves on purpose, for the client's tests.
// murvale_sync_stub MODE [N]: reads request lines and answers each one in the way MODE says.

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Appends the newline that ends a reply and loops until the whole line is out, because one write
// to a pipe may take only part of it. Writing straight to descriptor 1 leaves nothing in a stream
// buffer if the process ends or pauses next.
void write_line(const std::string& text) {
    std::string line = text + "\n";
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(1, line.data() + done, line.size() - done);
        // With SIGPIPE ignored in main, a reader that has gone shows up here as a failed write,
        // and the stub ends with status 3.
        if (n <= 0) std::exit(3);
        done += static_cast<std::size_t>(n);
    }
}

void reply_ok(std::uint64_t id, const nlohmann::json& result) {
    write_line(nlohmann::json{{"id", id}, {"ok", true}, {"result", result}}.dump());
}

void reply_error(std::uint64_t id, const std::string& code, const std::string& message) {
    write_line(nlohmann::json{{"id", id}, {"ok", false}, {"error", {{"code", code}, {"message", message}}}}.dump());
}

// Descriptors besides 0, 1 and 2 (and the one listing them).
int extra_fds() {
    DIR* dir = ::opendir("/proc/self/fd");
    // -1 keeps a failed listing apart from a count of zero.
    if (!dir) return -1;
    int count = 0;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const int fd = std::atoi(name.c_str());
        if (fd > 2 && fd != ::dirfd(dir)) ++count;
    }
    ::closedir(dir);
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    std::string mode = argc > 1 ? argv[1] : "normal";
    // The unit of n depends on the mode: MiB for oversized, milliseconds for late, replies for
    // die-after. It is 0 when the argument is absent.
    const long n = argc > 2 ? std::atol(argv[2]) : 0;
    long answered = 0;
    std::string line;
    while (std::getline(std::cin, line)) {
        const auto request = nlohmann::json::parse(line, nullptr, false);
        // Parsing is told not to throw, so a malformed line is dropped here without a reply.
        if (request.is_discarded()) continue;
        const std::uint64_t id = request.value("id", std::uint64_t{0});
        const std::string op = request.value("op", std::string());
        const bool hello = op == "hello";

        // The hello branches come first, so modes such as hang, garbage or late still complete the
        // handshake and misbehave only from the next request on.
        if (hello && mode == "hello2") {
            reply_ok(id, {{"protocol", 2}, {"version", "9.9.9"}});
        } else if (hello && mode == "hello-error") {
            reply_error(id, "locked", "component says locked");
            // Later requests are served normally.
            mode = "normal";
        } else if (hello && mode == "hello-array") {
            reply_ok(id, nlohmann::json::array({1, "0.5.0"}));
        } else if (hello && mode == "stall") {
            // Answers hello, then never reads again: a large request fills the pipe.
            reply_ok(id, {{"protocol", 1}, {"version", "0.5.0"}});
            // pause returns after a handled signal, hence the loop.
            for (;;) ::pause();
        } else if (hello) {
            reply_ok(id, {{"protocol", 1}, {"version", "0.5.0"}});
        } else if (mode == "hang") {
            // Reading goes on without a reply, so the process still ends once its input closes.
            continue;
        } else if (mode == "garbage") {
            // Two kinds of bad line: plain text, then a reply with the right id that is cut off
            // before its result.
            write_line("this is not json {");
            write_line("{\"id\":" + std::to_string(id) + ",\"ok\":true,\"result\":");
        } else if (mode == "oversized") {
            // `n` MiB of one line first, then the real answer.
            const std::string block(1 << 20, 'x');
            // The blocks hold no newline, so they all join into one line, which the empty
            // write_line below ends.
            for (long i = 0; i < n; ++i)
                if (::write(1, block.data(), block.size()) < 0) return 3;
            write_line("");
            reply_ok(id, {{"id", id}});
        } else if (mode == "late") {
            std::this_thread::sleep_for(std::chrono::milliseconds(n));
            reply_ok(id, {{"id", id}});
        } else if (mode == "unterminated") {
            // The JSON is complete and carries the right id; only the newline is missing before
            // the process exits.
            const std::string partial = "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"result\":{}}";
            if (::write(1, partial.data(), partial.size()) < 0) return 3;
            return 0;
        } else if (op == "device.list") {
            // The first spaceId is a number and the second a string, so a reader meets both types
            // in one list.
            reply_ok(id, {{"devices", {{{"id", "other"}, {"spaceId", 5}}, {{"id", "dev"}, {"spaceId", "sp"}}}}});
        } else if (op == "records.pull" && mode.rfind("paging", 0) == 0) {
            // paging-stuck: the cursor stays; paging-huge: it leaves the signed range; paging: 3 pages.
            const std::uint64_t since = request["args"].value("since", std::uint64_t{0});
            std::uint64_t next = since + 1;
            if (mode == "paging-stuck") next = since;
            // This is 2^63, one above the largest signed 64-bit value.
            if (mode == "paging-huge") next = 9223372036854775808ull;
            const nlohmann::json record{{"recordId", "r" + std::to_string(since)}, {"rev", 1}, {"deleted", false}, {"body", nullptr}};
            // In plain paging, since 0, 1 and 2 return r0, r1 and r2 with nextSince 1, 2 and 3,
            // and hasMore turns false on the third. The other paging modes report more every time.
            reply_ok(id, {{"records", {record}}, {"nextSince", next}, {"hasMore", mode != "paging" || next < 3}});
        } else if (op == "fds") {
            reply_ok(id, {{"extra", extra_fds()}});
        } else if (op == "fail") {
            reply_error(id, "conflict", "the component's own text");
        } else {
            reply_ok(id, {{"id", id}, {"op", op}, {"pid", ::getpid()}, {"args", request.value("args", nlohmann::json())}});
        }
        ++answered;
        // The hello reply counts too: with n = 2 the process answers hello and one request, then
        // exits.
        if (mode == "die-after" && answered >= n) return 0;
    }
    return 0;
}
