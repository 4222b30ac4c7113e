/*
 * Connects the account code to the program's real sync client and sync engine through the
 * AccountSyncPort interface. Each method forwards to a function of sync_host or of the app, and
 * the port keeps no state of its own. The client is looked up anew on each use, so it has to be
 * created before a call can succeed.
 */
#include "account/account_sync_port.h"

#include "sync/sync_runner.h"

#include <chrono>

namespace murvale::app::account {

namespace {

class ProgramSyncPort final : public AccountSyncPort {
public:
    bool has_client() override { return sync_host::current_sync_client() != nullptr; }
    void create_client(const sync_host::SyncLaunchConfig& config) override { sync_host::create_sync_client(config); }
    Result<sync_host::SyncLaunchConfig> launch_config(const std::filesystem::path& data_dir,
                                                      const std::optional<std::string>& server,
                                                      std::string_view install_id) override {
        return sync_host::sync_component_launch_config(data_dir, server, install_id);
    }
    SyncOutcome<sync::Value> call(std::string_view op, sync::Value args,
                                  std::vector<std::string_view> unique_keys) override {
        auto client = sync_host::current_sync_client();
        // The slot is filled before any call; it is emptied only at exit.
        if (!client) return sync_host::make_protocol_error("Murvale 正在退出");
        return client->call(op, std::move(args), sync_host::SyncClient::CallRules{std::move(unique_keys)});
    }
    // Without a client there is nothing to reset, and the call does nothing.
    void reset_restart_pause() override {
        if (auto client = sync_host::current_sync_client()) sync_host::reset_restart_pause(*client);
    }
    // The app:: prefix is required: the bare name would find this method itself and recurse
    // without end.
    void stop_sync_runner() override { app::stop_sync_runner(); }
    void spawn_sync_engine(const runtime::RuntimeService& service, const sync_host::SyncLaunchConfig& config) override {
        app::spawn_sync_engine(service, config, std::chrono::seconds(0));
    }
    bool request_sync_now() override { return app::request_sync_now(); }
};

}  // namespace

// Separate ports are interchangeable, since they all reach the same current client.
std::shared_ptr<AccountSyncPort> program_sync_port() { return std::make_shared<ProgramSyncPort>(); }

}  // namespace murvale::app::account
