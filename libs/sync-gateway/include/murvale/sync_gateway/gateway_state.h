#pragma once
// Everything the sync component keeps between requests: the session, the unlocked master key, the
// cloud client and the secret store, with the guards and state changes that operations share.

#include "murvale/cloud/cloud_client.h"
#include "murvale/cloud/crypto.h"
#include "murvale/cloud/records.h"
#include "murvale/cloud/release_key.h"
#include "murvale/sync/protocol.h"
#include "murvale/sync_gateway/secret_store.h"
#include "murvale/sync_gateway/server_address.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace murvale::gateway {

inline constexpr std::string_view kNeedLogin = "请先登录 Murvale 账户";
inline constexpr std::string_view kNeedUnlock = "需要输入加密密码或恢复密钥才能继续";
inline constexpr std::string_view kNoInstallId = "同步组件缺少安装标识，请重启 Murvale 后重试";
inline constexpr std::string_view kWrongSecret = "加密密码或恢复密钥不正确";

// A cloud client for an address, or the transport text of the failure.
using ClientFactory = std::function<Result<std::unique_ptr<cloud::CloudClient>>(const ServerAddress&)>;
using ProtectorFactory = std::function<std::shared_ptr<SecretProtector>(std::string_view install_id)>;
// Fresh default derivation parameters (a new salt on every call).
using KdfParamsSource = std::function<Result<cloud::KdfParams>()>;

// The constant parts of the component, fixed by the program's entry.
inline constexpr std::uint32_t kUpdateDownloadMs = 45000;
// All cloud exchanges of one request end within this, well inside the main program's 120 s wait
// for the reply (key derivation and the reply line need their share of it too).
inline constexpr std::uint32_t kRequestBudgetMs = 100000;

struct GatewayConfig {
    std::string platform_id = "windows";
    ClientFactory client_factory;
    std::string master_key_file = std::string(kMasterKeyFileName);
    std::string session_file = std::string(kSessionFileName);
    ProtectorFactory protector_factory;
    KdfParamsSource kdf_params = &cloud::default_kdf_params;
    // The update feed's release key as 64 hex digits; the build's RELEASE_PUBLIC_KEY_HEX unless a
    // test program trusts its own key.
    std::string release_public_key_hex;
};

struct GatewayState {
    std::string platform_id = "windows";
    ServerAddress server;
    ClientFactory client_factory;
    std::optional<std::string> install_id;
    std::optional<SecretStore> store;  // only with an installation id
    std::optional<SyncSession> session;
    std::optional<cloud::MasterKey> master_key;  // unlocked exactly when present
    std::unique_ptr<cloud::CloudClient> client;
    KdfParamsSource kdf_params = &cloud::default_kdf_params;
    std::string release_key_id = std::string(cloud::kReleaseKeyId);
    cloud::PublicKey release_public_key{};
    // How long each file of an update check may take in all: a server that trickles its bytes
    // must not hold the check (and the temporary component) for ever.
    std::uint32_t update_download_ms = kUpdateDownloadMs;
    std::uint32_t request_budget_ms = kRequestBudgetMs;
};

using IpcStatus = sync::IpcResult<std::monostate>;

// Starts the state for the options the program was given: loads the session and, with one, the
// master key of that account. Unreadable files leave the component signed out or locked.
GatewayState open_gateway_state(const GatewayConfig& config, const ServerAddress& server,
                                const fs::path& data_dir, std::optional<std::string> install_id,
                                cloud::PublicKey release_public_key);

// --- guards ----------------------------------------------------------------------------------

sync::IpcResult<SecretStore*> require_secret_store(GatewayState& state);
sync::IpcResult<const SyncSession*> require_session(GatewayState& state);
// A copy of the master key; the caller's copy is zeroed when it goes out of scope.
sync::IpcResult<cloud::MasterKey> require_unlocked(GatewayState& state);
// The cloud client with the current session's token (none without a session).
sync::IpcResult<cloud::CloudClient*> get_api_client(GatewayState& state);

// --- state changes ---------------------------------------------------------------------------

IpcStatus save_session(GatewayState& state, SyncSession session);
// Persists the key for the signed-in account and makes it current; `key` is zeroed on every path.
IpcStatus store_master_key(GatewayState& state, cloud::MasterKey& key);
// Makes a cloud sign-in the current session; yields the account's e-mail address.
sync::IpcResult<std::string> complete_login(GatewayState& state, const cloud::LoginResponse& reply);
IpcStatus mark_key_envelope_present(GatewayState& state);
// After the cloud refused the session's token. Never fails; the key file stays for a later sign-in.
void clear_session_state(GatewayState& state);
// Signs this computer out: memory first, then both files.
IpcStatus forget_session(GatewayState& state);

}  // namespace murvale::gateway
