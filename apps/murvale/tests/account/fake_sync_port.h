#pragma once
// A scripted stand-in for the sync host: records every operation with its arguments, answers
// from per-operation reply queues, and can hold one call until the test releases it. Safe to
// use from the `murvale-account` threads. Like the real client, a call holds the client lock for
// its whole time, a held one too; what the real client does without that lock does so here.

#include "account/account_sync_port.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace murvale::app::account::testing {

class FakeSyncPort final : public AccountSyncPort {
public:
    struct Call {
        std::string op;
        std::string args;  // compact JSON
        bool operator==(const Call&) const = default;
    };

    // Queues the answer to the next call of `op`; an operation without one answers "no reply".
    void reply(const std::string& op, SyncOutcome<sync::Value> result) {
        std::lock_guard lock(mutex_);
        replies_[op].push_back(std::move(result));
    }
    void reply_json(const std::string& op, const std::string& json) {
        auto v = sync::parse_value(json);
        reply(op, v ? SyncOutcome<sync::Value>(std::move(*v)) : SyncOutcome<sync::Value>(SyncError{"test", "bad json"}));
    }
    void fail(const std::string& op, std::string code, std::string message) {
        reply(op, SyncError{std::move(code), std::move(message)});
    }
    // The status reply of the component, as JSON members.
    void status(bool logged_in, bool unlocked, bool envelope, const char* email = "ann@example.com",
                const char* device = nullptr) {
        sync::Value v = sync::Value::object();
        v["loggedIn"] = logged_in;
        v["email"] = email ? sync::make_string(email) : sync::Value();
        v["unlocked"] = unlocked;
        v["deviceId"] = device ? sync::make_string(device) : sync::Value();
        v["hasKeyEnvelope"] = envelope;
        reply("status", std::move(v));
    }

    // The next call of `op` waits in the job thread until release().
    void hold(const std::string& op) {
        std::lock_guard lock(mutex_);
        hold_op_ = op;
        held_ = false;
    }
    bool wait_until_held(std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, bound, [&] { return held_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        hold_op_.clear();
        held_ = false;
        released_ = true;
        cv_.notify_all();
    }

    std::vector<Call> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<std::string> ops() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& c : calls_) out.push_back(c.op);
        return out;
    }
    // Everything that happened, in order: "call status", "stop runner", "spawn engine", ...
    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    void clear_log() {
        std::lock_guard lock(mutex_);
        calls_.clear();
        events_.clear();
    }
    int pause_resets() { return pause_resets_.load(); }
    bool engine_running() {
        std::lock_guard lock(mutex_);
        return engine_;
    }
    void set_engine_running(bool running) {
        std::lock_guard lock(mutex_);
        engine_ = running;
    }
    void set_launch_error(std::string text) {
        std::lock_guard lock(mutex_);
        launch_error_ = std::move(text);
    }

    // ---- AccountSyncPort ----
    bool has_client() override {
        std::lock_guard lock(mutex_);
        return client_;
    }
    void create_client(const sync_host::SyncLaunchConfig& config) override {
        std::lock_guard lock(mutex_);
        client_ = true;
        events_.push_back("create client " + config.arguments.back());
    }
    Result<sync_host::SyncLaunchConfig> launch_config(const std::filesystem::path&, const std::optional<std::string>& server,
                                                      std::string_view install_id) override {
        std::lock_guard lock(mutex_);
        if (!launch_error_.empty()) return make_error(launch_error_);
        sync_host::SyncLaunchConfig c;
        c.program = "murvale-sync";
        c.arguments = {server.value_or(""), std::string(install_id)};
        return c;
    }
    SyncOutcome<sync::Value> call(std::string_view op, sync::Value args, std::vector<std::string_view>) override {
        std::lock_guard client(client_mutex_);
        std::unique_lock lock(mutex_);
        const sync::SecureString dumped = sync::dump_value(args);
        calls_.push_back({std::string(op), std::string(dumped.data(), dumped.size())});
        events_.push_back("call " + std::string(op));
        if (!hold_op_.empty() && hold_op_ == op) {
            held_ = true;
            released_ = false;
            cv_.notify_all();
            cv_.wait_for(lock, std::chrono::seconds(30), [&] { return released_; });
        }
        auto& queue = replies_[std::string(op)];
        if (queue.empty()) return SyncError{"test", "no reply for " + std::string(op)};
        auto r = std::move(queue.front());
        queue.pop_front();
        return r;
    }
    // The real client only notes the reset for its next call, without the client lock.
    void reset_restart_pause() override { ++pause_resets_; }
    void stop_sync_runner() override {
        std::lock_guard lock(mutex_);
        engine_ = false;
        events_.push_back("stop runner");
    }
    void spawn_sync_engine(const runtime::RuntimeService&, const sync_host::SyncLaunchConfig& config) override {
        std::lock_guard lock(mutex_);
        if (!engine_) events_.push_back("spawn engine " + config.arguments.back());
        engine_ = true;
    }
    bool request_sync_now() override {
        std::lock_guard lock(mutex_);
        events_.push_back(engine_ ? "sync now" : "sync now (no engine)");
        return engine_;
    }

    // Whether a call holds the client lock now (a held call does).
    bool client_locked() {
        if (!client_mutex_.try_lock()) return true;
        client_mutex_.unlock();
        return false;
    }

private:
    std::mutex client_mutex_;  // the client lock: held by a call for its whole time
    std::mutex mutex_;
    std::condition_variable cv_;
    std::map<std::string, std::deque<SyncOutcome<sync::Value>>> replies_;
    std::vector<Call> calls_;
    std::vector<std::string> events_;
    std::string hold_op_;
    bool held_ = false;
    bool released_ = false;
    bool client_ = false;
    bool engine_ = false;
    std::atomic<int> pause_resets_{0};
    std::string launch_error_;
};

}  // namespace murvale::app::account::testing
