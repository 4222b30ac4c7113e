#pragma once
// A bus that talks to nobody: it records every call (with the thread it came from), answers
// through a handler the test sets, and delivers the signals a test emits to the matching
// subscriptions, on the thread that emits them.

#include "murvale/platform/bus.h"
#include "murvale/platform/thread.h"

#include <map>
#include <mutex>

namespace murvale::platform {

class FakeBus final : public Bus, public std::enable_shared_from_this<FakeBus> {
public:
    struct Call {
        BusMethodCall call;
        std::string thread_name;
    };
    using Answer = std::function<BusResult<std::vector<BusValue>>(const BusMethodCall&)>;

    explicit FakeBus(BusKind kind = BusKind::session, std::string unique_name = ":1.7")
        : kind_(kind), unique_name_(std::move(unique_name)) {}

    BusKind kind() const override { return kind_; }
    std::string unique_name() const override { return unique_name_; }
    bool connected() const override {
        std::lock_guard lock(mutex_);
        return connected_;
    }

    // The handler runs without the fake's lock, so it may emit signals before it answers.
    BusResult<std::vector<BusValue>> call(const BusMethodCall& call) override {
        Answer answer;
        {
            std::lock_guard lock(mutex_);
            calls_.push_back({call, current_thread_name()});
            if (!connected_) return BusError{BusErrorKind::disconnected, "", "总线连接已断开"};
            answer = answer_;
        }
        if (!answer) return std::vector<BusValue>{};
        return answer(call);
    }

    BusResult<BusSubscription> subscribe(const BusSignalRule& rule, BusSignalHandler handler) override {
        std::lock_guard lock(mutex_);
        if (!connected_) return BusError{BusErrorKind::disconnected, "", "总线连接已断开"};
        const int id = next_id_++;
        subscriptions_[id] = {rule, std::make_shared<BusSignalHandler>(std::move(handler))};
        std::weak_ptr<FakeBus> self = weak_from_this();
        FakeBus* raw = this;
        // A fake made on the stack has no shared owner; it then outlives its subscriptions.
        return BusSubscription([self, raw, id, owned = !self.expired()] {
            std::shared_ptr<FakeBus> alive = self.lock();
            if (owned && !alive) return;
            std::lock_guard lock(raw->mutex_);
            raw->subscriptions_.erase(id);
        });
    }

    // Every call answers through `answer` from now on (by default: an empty reply).
    void answer_with(Answer answer) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }
    // Calls fail with `disconnected` from now on, and no signal is delivered.
    void disconnect() {
        std::lock_guard lock(mutex_);
        connected_ = false;
    }

    // Delivers `signal` to each subscription whose rule it matches; how many got it.
    int send_signal(const BusSignal& signal) {
        std::vector<std::shared_ptr<BusSignalHandler>> targets;
        {
            std::lock_guard lock(mutex_);
            if (!connected_) return 0;
            for (const auto& [id, sub] : subscriptions_)
                if (matches(sub.rule, signal)) targets.push_back(sub.handler);
        }
        for (const auto& handler : targets) (*handler)(signal);
        return static_cast<int>(targets.size());
    }

#ifndef emit
    // The first name of send_signal(); Qt's `emit` keyword hides it where Qt is included.
    int emit(const BusSignal& signal) { return send_signal(signal); }
#endif

    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // The rules of the subscriptions still active.
    std::vector<BusSignalRule> subscriptions() const {
        std::lock_guard lock(mutex_);
        std::vector<BusSignalRule> out;
        for (const auto& [id, sub] : subscriptions_) out.push_back(sub.rule);
        return out;
    }

    // A connector that hands out this fake for its own kind and "absent" for the other.
    BusConnector connector() {
        std::shared_ptr<FakeBus> self = shared_from_this();
        return [self](BusKind kind) -> BusResult<std::shared_ptr<Bus>> {
            if (kind != self->kind_) return BusError{BusErrorKind::absent, "", "没有这条总线"};
            return std::shared_ptr<Bus>(self);
        };
    }

    static bool matches(const BusSignalRule& rule, const BusSignal& signal) {
        auto field = [](const std::string& want, const std::string& have) { return want.empty() || want == have; };
        return field(rule.sender, signal.sender) && field(rule.path, signal.path) &&
               field(rule.interface, signal.interface) && field(rule.member, signal.member);
    }

private:
    struct Subscription {
        BusSignalRule rule;
        std::shared_ptr<BusSignalHandler> handler;
    };
    const BusKind kind_;
    const std::string unique_name_;
    mutable std::mutex mutex_;
    bool connected_ = true;
    Answer answer_;
    std::vector<Call> calls_;
    std::map<int, Subscription> subscriptions_;
    int next_id_ = 1;
};

// A connector for which every bus is absent.
inline BusConnector absent_bus_connector() {
    return [](BusKind) -> BusResult<std::shared_ptr<Bus>> {
        return BusError{BusErrorKind::absent, "", "没有这条总线"};
    };
}

}  // namespace murvale::platform
