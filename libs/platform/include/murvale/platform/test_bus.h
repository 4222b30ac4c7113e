#pragma once
// A peer on a private bus for tests: it owns names, answers method calls and emits signals,
// standing in for a file manager, a portal or logind.

#include "murvale/platform/bus.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace murvale::platform::detail {
class BusConnection;
}

namespace murvale::platform::testing {

class BusPeer {
public:
    struct Received {
        std::string sender;   // the caller's unique name
        BusMethodCall call;   // destination as addressed; timeout unused
    };
    // The reply to a call; nothing leaves the call unanswered (for time-out tests).
    using Answer = std::function<std::optional<BusResult<std::vector<BusValue>>>(const Received&)>;

    // Connects to the bus at `address` (PrivateSessionBus::address()).
    static BusResult<std::unique_ptr<BusPeer>> connect(const std::string& address);
    ~BusPeer();

    BusResult<bool> own_name(const std::string& name);
    // Answers every call addressed to this peer (by default with an empty reply), on the peer's
    // own thread; the handler may emit signals.
    void answer_with(Answer answer);
    BusResult<bool> send_signal(const std::string& path, const std::string& interface, const std::string& member,
                                const std::vector<BusValue>& args);
#ifndef emit
    // The first name of send_signal(); Qt's `emit` keyword hides it where Qt is included.
    BusResult<bool> emit(const std::string& path, const std::string& interface, const std::string& member,
                         const std::vector<BusValue>& args) {
        return send_signal(path, interface, member, args);
    }
#endif

    std::string unique_name() const;
    std::vector<Received> calls() const;
    // Waits (at most `timeout`) until `count` calls have come in.
    bool wait_for_calls(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    BusPeer() = default;
    std::shared_ptr<detail::BusConnection> connection_;
    struct State {
        mutable std::mutex mutex;
        mutable std::condition_variable changed;
        std::vector<Received> calls;
        Answer answer;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace murvale::platform::testing
