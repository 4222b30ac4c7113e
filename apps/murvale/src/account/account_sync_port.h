#pragma once
// What the account controller uses of the sync host: the process-wide sync component client, the
// engine and its runner. The program's implementation forwards to the real ones; tests put a
// scripted fake in the context. Every member may be called from a `murvale-account` thread.

#include "murvale/core/result.h"
#include "murvale/runtime/service.h"
#include "murvale/sync/value.h"
#include "murvale/sync_host/sync_client.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvale::app::account {

using sync_host::SyncError;
template <class T>
using SyncOutcome = sync_host::SyncOutcome<T>;

class AccountSyncPort {
public:
    virtual ~AccountSyncPort() = default;

    // The client slot: whether a client exists, and creating it (a client made meanwhile by
    // another thread wins). Creating starts no process.
    virtual bool has_client() = 0;
    virtual void create_client(const sync_host::SyncLaunchConfig& config) = 0;
    // The launch configuration of murvale-sync; the error is the user text.
    virtual Result<sync_host::SyncLaunchConfig> launch_config(const std::filesystem::path& data_dir,
                                                              const std::optional<std::string>& server,
                                                              std::string_view install_id) = 0;
    // One request on the existing client: the reply's result or the failure. `unique_keys` are
    // result members that may not be repeated.
    virtual SyncOutcome<sync::Value> call(std::string_view op, sync::Value args,
                                          std::vector<std::string_view> unique_keys) = 0;
    // Lifts the pause after repeated crashes; nothing without a client.
    virtual void reset_restart_pause() = 0;

    // The sync runner.
    virtual void stop_sync_runner() = 0;
    virtual void spawn_sync_engine(const runtime::RuntimeService& service, const sync_host::SyncLaunchConfig& config) = 0;
    virtual bool request_sync_now() = 0;
};

// The program's: the sync host's client slot and the app's sync runner.
std::shared_ptr<AccountSyncPort> program_sync_port();

}  // namespace murvale::app::account
