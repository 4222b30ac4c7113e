#pragma once
// The process-wide sync runner: the one sync engine thread, its start at program launch, its
// subscribers (called on the UI thread) and its stop.

#include "murvale/runtime/service.h"
#include "murvale/sync_host/sync_client.h"
#include "murvale/sync_host/sync_engine.h"
#include "sync/send_to_sync_runner.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace murvale::app {

// Reads sync_enabled and install_id without blocking (a 50 ms UI timer polls the replies) and,
// when sync is on, starts the runner with a 5 s initial delay. Also starts listening for the
// system's resume from sleep.
void start_sync_runner_if_enabled(const runtime::RuntimeService& service, const std::filesystem::path& data_dir,
                                  const std::optional<std::string>& server);
// Creates the runner unless one exists (the account controller: delay 0, then request_sync_now).
void spawn_sync_engine(const runtime::RuntimeService& service, const sync_host::SyncLaunchConfig& config,
                       std::chrono::seconds initial_delay);
// Posts run_now; false when there is no runner.
bool request_sync_now();
// Takes the runner out and stops it (at most 2 s of waiting).
void stop_sync_runner();
// At exit: takes the runner out, shuts the sync component client down, then stops the runner.
void shutdown_sync_runner();
bool sync_runner_exists();

using SyncSubscriber = std::function<void(const sync_host::SyncRunEvent&)>;
// Listeners are never removed; they are called on the UI thread in registration order.
void add_sync_subscriber(SyncSubscriber listener);

// For tests: the engine hooks every new runner gets (the subscribers' delivery is added to them).
void set_sync_engine_hooks_for_tests(std::optional<sync_host::EngineHooks> hooks);

}  // namespace murvale::app
