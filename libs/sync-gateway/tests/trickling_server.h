#pragma once
// A server that never stops sending, for the deadlines of the component's exchanges.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace murvale::gateway::testing {

// A server that answers with `status` and then sends its body two bytes at a time, often enough
// that no stall is ever seen, for far longer than any exchange may take.
class TricklingServer {
public:
    explicit TricklingServer(std::string status = "200 OK") : status_(std::move(status)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~TricklingServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
    }
    std::uint16_t port() const { return port_; }
    // The client hung up while the body was still coming.
    bool dropped() const { return dropped_; }

private:
    void serve() {
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        char request[4096];
        (void)::recv(c, request, sizeof request, 0);
        const std::string head = "HTTP/1.1 " + status_ + "\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n";
        (void)::send(c, head.data(), head.size(), MSG_NOSIGNAL);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        while (!stop_ && std::chrono::steady_clock::now() < until) {
            if (::send(c, "  ", 2, MSG_NOSIGNAL) < 0) break;
            // The pace of the trickle; a peer that has closed shows as readable with nothing to read.
            pollfd p{c, POLLIN, 0};
            char byte = 0;
            if (::poll(&p, 1, 250) > 0 && ::recv(c, &byte, 1, MSG_DONTWAIT) <= 0) {
                dropped_ = true;
                break;
            }
        }
        ::close(c);
    }

    std::string status_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> dropped_{false};
    std::thread thread_;
};

}  // namespace murvale::gateway::testing
