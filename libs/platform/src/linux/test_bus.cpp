/*
 * Acts as a session bus peer for tests: it records the method calls it receives and replies as the
 * test directs. The handler installed by connect and the BusPeer share one State, whose mutex
 * guards both the recorded calls and the answer function.
 */
#include "murvale/platform/test_bus.h"

#include "bus_connection.h"

namespace murvale::platform::testing {

BusResult<std::unique_ptr<BusPeer>> BusPeer::connect(const std::string& address) {
    auto connection = detail::BusConnection::open(BusKind::session, address);
    if (!connection.ok()) return connection.error();
    std::unique_ptr<BusPeer> peer(new BusPeer());
    peer->connection_ = std::move(connection.value());
    // The handler holds State and not the peer, so State outlives the peer if the handler does.
    std::shared_ptr<State> state = peer->state_;
    auto served = peer->connection_->serve([state](const detail::BusConnection::IncomingCall& in) {
        Answer answer;
        {
            std::lock_guard lock(state->mutex);
            state->calls.push_back({in.sender, in.call});
            // The answer is copied under the lock and run after its release, so it may itself use
            // calls or answer_with without a deadlock.
            answer = state->answer;
        }
        state->changed.notify_all();
        // With no answer set, the caller gets an empty successful reply.
        if (!answer) return std::optional<BusResult<std::vector<BusValue>>>(std::vector<BusValue>{});
        return answer({in.sender, in.call});
    });
    if (!served.ok()) return served.error();
    return peer;
}

BusPeer::~BusPeer() {
    if (connection_) connection_->shutdown();
}

BusResult<bool> BusPeer::own_name(const std::string& name) { return connection_->request_name(name); }

void BusPeer::answer_with(Answer answer) {
    std::lock_guard lock(state_->mutex);
    state_->answer = std::move(answer);
}

BusResult<bool> BusPeer::send_signal(const std::string& path, const std::string& interface,
                                     const std::string& member, const std::vector<BusValue>& args) {
    return connection_->emit(path, interface, member, args);
}

std::string BusPeer::unique_name() const { return connection_->unique_name(); }

std::vector<BusPeer::Received> BusPeer::calls() const {
    std::lock_guard lock(state_->mutex);
    return state_->calls;
}

// Counts calls since connect, not since the last wait: to wait for a second call, pass 2. Gives
// false on timeout.
bool BusPeer::wait_for_calls(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->calls.size() >= count; });
}

}  // namespace murvale::platform::testing
