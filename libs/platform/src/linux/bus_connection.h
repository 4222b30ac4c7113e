#pragma once
// The sd-bus connection behind Bus, shared with the test peer (which also owns names, answers
// calls and emits signals). sd-bus objects are not thread-safe: every use of the connection and
// of its messages happens under `mutex_`.

#include "murvale/platform/bus.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <systemd/sd-bus.h>

namespace murvale::platform::detail {

// Appends `value` to a message being built; a negative errno on failure.
int append_bus_value(sd_bus_message* m, const BusValue& value);
// Reads every remaining argument of a message.
BusResult<std::vector<BusValue>> read_bus_values(sd_bus_message* m);
// A failed sd-bus call as a BusError.
BusError bus_error_from(int r, const char* name, const char* message);

// The dispatch thread holds the connection alive while it runs; whoever owns it calls
// shutdown() once (LinuxBus does so from its destructor), which stops that thread.
class BusConnection : public std::enable_shared_from_this<BusConnection> {
public:
    // Connects to `address` (a D-Bus address list) and says Hello.
    static BusResult<std::shared_ptr<BusConnection>> open(BusKind kind, const std::string& address);
    ~BusConnection();
    void shutdown();

    BusKind kind() const { return kind_; }
    std::string unique_name() const { return unique_name_; }
    bool connected() const { return !lost_.load(); }
    BusResult<std::vector<BusValue>> call(const BusMethodCall& call);
    BusResult<BusSubscription> subscribe(const BusSignalRule& rule, BusSignalHandler handler);

    // The peer's side, for tests.
    struct IncomingCall {
        std::string sender;
        BusMethodCall call;  // destination is ours; timeout unused
    };
    // nothing: the call is left without a reply.
    using CallServer = std::function<std::optional<BusResult<std::vector<BusValue>>>(const IncomingCall&)>;
    BusResult<bool> request_name(const std::string& name);
    // Answers every method call addressed to us (on any path) through `server`, on the
    // dispatch thread.
    BusResult<bool> serve(CallServer server);
    BusResult<bool> emit(const std::string& path, const std::string& interface, const std::string& member,
                         const std::vector<BusValue>& args);

private:
    BusConnection(BusKind kind, sd_bus* bus);
    struct Entry;
    struct Pending {
        std::uint64_t id;
        BusSignal signal;
    };
    struct Served {
        sd_bus_message* message;  // referenced; released under the lock
        IncomingCall call;
    };
    static int on_signal(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int on_owner_changed(sd_bus_message* m, void* userdata, sd_bus_error* error);
    int follow_owner_locked(Entry* entry);
    static int on_message(sd_bus_message* m, void* userdata, sd_bus_error* error);
    void start_dispatch_locked();
    void dispatch_loop();
    void wake();
    void cancel(std::uint64_t id);

    const BusKind kind_;
    std::string unique_name_;
    std::mutex mutex_;  // the sd_bus and every message
    sd_bus* bus_ = nullptr;
    int wake_fd_ = -1;
    std::thread dispatcher_;
    bool stopping_ = false;
    std::atomic<bool> lost_{false};
    std::vector<Pending> pending_;
    std::vector<Served> served_;

    // Subscriptions, under their own lock so that handlers run with `mutex_` free.
    std::mutex subs_mutex_;
    std::condition_variable subs_idle_;
    std::map<std::uint64_t, Entry*> entries_;
    std::uint64_t next_id_ = 1;
    std::uint64_t delivering_ = 0;
    sd_bus_slot* filter_slot_ = nullptr;
    CallServer server_;
    std::thread::id dispatcher_id_;
};

// The Bus handed to callers: ends the connection when the last owner lets go.
class LinuxBus final : public Bus {
public:
    explicit LinuxBus(std::shared_ptr<BusConnection> connection) : connection_(std::move(connection)) {}
    ~LinuxBus() override { connection_->shutdown(); }
    BusKind kind() const override { return connection_->kind(); }
    std::string unique_name() const override { return connection_->unique_name(); }
    bool connected() const override { return connection_->connected(); }
    BusResult<std::vector<BusValue>> call(const BusMethodCall& call) override { return connection_->call(call); }
    BusResult<BusSubscription> subscribe(const BusSignalRule& rule, BusSignalHandler handler) override {
        return connection_->subscribe(rule, std::move(handler));
    }
    BusConnection& connection() { return *connection_; }

private:
    std::shared_ptr<BusConnection> connection_;
};

}  // namespace murvale::platform::detail
