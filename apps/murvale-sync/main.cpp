// The sync component: a windowless child that answers one JSON request per line.

#include "murvale/cloud/cloud_client.h"
#include "murvale/platform/protected_data.h"
#include "murvale/sync_gateway/component.h"
#include "murvale/sync_gateway/secret_store.h"

#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace murvale;

Result<std::unique_ptr<cloud::CloudClient>> https_client(const gateway::ServerAddress& address) {
    return cloud::open_winhttp_session(address.host, address.port, address.secure);
}

std::shared_ptr<gateway::SecretProtector> user_protector(std::string_view install_id) {
    std::shared_ptr<platform::DataProtection> protection;
    if (auto dir = platform::default_protection_key_dir()) protection = platform::open_user_data_protection(*dir);
    return std::make_shared<gateway::DpapiProtector>(install_id, std::move(protection));
}

}  // namespace

int main(int argc, char** argv) {
    // The master key and the bearer token live in this process: a crash must not write them to a
    // core file, and no other process of the user may read our memory.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    // A parent that goes away must end the program through a failed write, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    gateway::GatewayConfig config;
    config.client_factory = &https_client;
    config.protector_factory = &user_protector;
    gateway::ComponentIo io = gateway::standard_io();
    return gateway::sync_component_main(args, config, io);
}
