#pragma once
// The main program's one channel to the sync component murvale-sync: the child is started on
// first use with a hello, serves one request at a time with a reply time-out, and is restarted
// with growing waits after it died (with a pause after three restarts in ten minutes).
//
// Locks, in this order only: the slot lock, then the client lock, then one of the pending table,
// the child's input, `current`, the child's process state.

#include "murvale/core/outcome.h"
#include "murvale/core/result.h"
#include "murvale/platform/piped_child.h"
#include "murvale/sync/protocol.h"
#include "murvale/sync_host/sync_error.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace murvale::sync_host {

template <class T>
using SyncOutcome = Outcome<T, SyncError>;

inline constexpr std::string_view kSyncProgramName = "murvale-sync";

struct SyncLaunchConfig {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> environment;
    std::chrono::milliseconds response_timeout{120'000};
    std::chrono::milliseconds restart_backoff{1'000};
};

std::vector<std::string> sync_component_args(const std::filesystem::path& data_dir, std::string_view install_id,
                                             const std::optional<std::string>& server_override);
// murvale-sync beside the running program; computes only, starts nothing.
Result<SyncLaunchConfig> sync_component_launch_config(const std::filesystem::path& data_dir,
                                                      const std::optional<std::string>& server_override,
                                                      std::string_view install_id);

// What tests replace: the monotonic clock and the sleep of the restart waits, and the starter.
struct SyncClientHooks {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::nanoseconds)> sleep;
    platform::PipedChildStarter* starter = nullptr;
};

class SyncClient {
public:
    explicit SyncClient(SyncLaunchConfig config, SyncClientHooks hooks = {});
    ~SyncClient();
    SyncClient(const SyncClient&) = delete;
    SyncClient& operator=(const SyncClient&) = delete;

    const SyncLaunchConfig& config() const { return config_; }

    // How a reply is read beyond the protocol's own rules.
    struct CallRules {
        // Members of the result object that may not be given twice: a reply that repeats one is
        // unreadable (the protocol itself keeps the last).
        std::vector<std::string_view> unique_result_keys;
    };
    // The one way requests reach the component: the reply's result, or the failure.
    SyncOutcome<sync::Value> call(std::string_view op, sync::Value args);
    SyncOutcome<sync::Value> call(std::string_view op, sync::Value args, CallRules rules);
    // Marks the client exiting and stops the current child without waiting for a call.
    void shutdown();
    // Forgets the restart history (the account window does this each time it opens). Takes no
    // lock a call holds, so the UI thread may call it while a call waits.
    void reset_restart_pause();
    // Set once shutdown() ran; never cleared.
    bool exiting() const { return exiting_.load(); }

    // For tests: whether a child is recorded, and the id the next request takes (without the lock).
    bool has_process();
    std::uint64_t next_id();

private:
    struct Pending;
    struct Process;

    // Under the client lock.
    SyncOutcome<sync::Value> request_with_timeout(std::string_view op, sync::Value args, CallRules rules = {});
    void retire_process();
    SyncOutcome<std::monostate> start_process();

    static void stop_child(platform::PipedChild& child);

    const SyncLaunchConfig config_;
    SyncClientHooks hooks_;
    std::atomic<bool> exiting_{false};

    std::mutex mutex_;  // the client lock
    std::deque<std::chrono::steady_clock::time_point> restarts_;
    std::atomic<bool> pause_reset_{false};  // restarts_ is emptied by the next call
    std::unique_ptr<Process> process_;
    std::atomic<std::uint64_t> next_id_{1};  // read without the lock by tests
    bool started_ = false;

    std::mutex current_mutex_;
    std::shared_ptr<platform::PipedChild> current_;
};

SyncOutcome<sync::Value> supervise_sync_component(SyncClient& client, std::string_view op, sync::Value args);
void shutdown_sync_component(SyncClient& client);
void reset_restart_pause(SyncClient& client);

// The process-wide slot.
std::shared_ptr<SyncClient> create_sync_client(SyncLaunchConfig config);
std::shared_ptr<SyncClient> current_sync_client();
// Puts `client` into the slot; whatever was there is shut down (the test-script mode).
void replace_sync_client(std::shared_ptr<SyncClient> client);
void remove_sync_client();

}  // namespace murvale::sync_host
