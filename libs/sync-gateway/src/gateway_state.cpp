/*
 * Builds the GatewayState and keeps its session and master key in step with the files of the
 * secret store. The require_ functions and get_api_client are the checks handlers run first: each
 * gives back what was asked for or the error to reply with. Saving writes the file first and
 * memory second, so a failed write leaves the old values in force; signing out clears memory even
 * when deleting a file fails. Session and key belong to one account, and complete_login drops both
 * when another account signs in.
 */
#include "murvale/sync_gateway/gateway_state.h"

namespace murvale::gateway {

using sync::ErrorBody;
using sync::ipc_error;

// Without an install id the state comes back with no store, and so with no session or key.
// Otherwise the session is loaded first, because loading the key needs its account id.
GatewayState open_gateway_state(const GatewayConfig& config, const ServerAddress& server, const fs::path& data_dir,
                                std::optional<std::string> install_id, cloud::PublicKey release_public_key) {
    GatewayState state;
    state.platform_id = config.platform_id;
    state.server = server;
    state.client_factory = config.client_factory;
    state.kdf_params = config.kdf_params;
    state.release_public_key = release_public_key;
    state.install_id = std::move(install_id);
    if (!state.install_id) return state;

    std::shared_ptr<SecretProtector> protector =
        config.protector_factory ? config.protector_factory(*state.install_id) : nullptr;
    state.store.emplace(data_dir / "sync", config.master_key_file, config.session_file, std::move(protector));

    // Nothing is reported at start: an unusable session file means signed out, an unusable key
    // file means locked, and both files stay as they are.
    auto session = state.store->load_session();
    if (!session || !session->has_value()) return state;
    state.session = std::move(**session);
    auto key = state.store->load_master_key(state.session->account_id);
    if (key && key->has_value()) state.master_key = std::move(**key);
    return state;
}

// The pointer refers into `state`, so it must not be kept beyond the state or a replacement of its
// store.
sync::IpcResult<SecretStore*> require_secret_store(GatewayState& state) {
    if (!state.store) return ipc_error(sync::kCodeProtocol, kNoInstallId);
    return &*state.store;
}

sync::IpcResult<const SyncSession*> require_session(GatewayState& state) {
    if (!state.session) return ipc_error(sync::kCodeNotLoggedIn, kNeedLogin);
    return &*state.session;
}

// The session is checked first, so a signed-out caller is told to sign in rather than to unlock.
// The key is returned as a copy; clearing the one in `state` does not clear the caller's.
sync::IpcResult<cloud::MasterKey> require_unlocked(GatewayState& state) {
    if (!state.session) return ipc_error(sync::kCodeNotLoggedIn, kNeedLogin);
    if (!state.master_key) return ipc_error(sync::kCodeLocked, kNeedUnlock);
    return *state.master_key;
}

// The client is made on first use and then reused, but its token is set on every call. After a
// session change, fetch the client here again, or it still carries the earlier token.
sync::IpcResult<cloud::CloudClient*> get_api_client(GatewayState& state) {
    if (!state.client) {
        if (!state.client_factory) return ipc_error(sync::kCodeNetwork, "无法连接到同步服务（网络错误，错误 0，初始化）");
        auto made = state.client_factory(state.server);
        // Nothing is kept on failure, so the next call tries again.
        if (!made) return ipc_error(sync::kCodeNetwork, made.message());
        state.client = std::move(*made);
        // A factory can succeed and still yield a null client; `state.client` then stays empty and
        // the next call tries again.
        if (!state.client) return ipc_error(sync::kCodeNetwork, "无法连接到同步服务（网络错误，错误 0，初始化）");
    }
    if (state.session) {
        state.client->set_bearer_token(std::string_view(state.session->token.data(), state.session->token.size()));
    } else {
        state.client->set_bearer_token(std::nullopt);
    }
    return state.client.get();
}

IpcStatus save_session(GatewayState& state, SyncSession session) {
    auto store = require_secret_store(state);
    if (!store) return store.error();
    if (auto st = (*store)->write_session_file(session); !st) return map_secret_store_error(st.error());
    state.session = std::move(session);
    return std::monostate{};
}

IpcStatus store_master_key(GatewayState& state, cloud::MasterKey& key) {
    // Clears the caller's key on every way out, errors included, so callers cannot use it
    // afterwards. `key` must not refer to the key inside `state`, which is cleared before the copy
    // below.
    struct ZeroOnExit {
        cloud::MasterKey& k;
        ~ZeroOnExit() { k.clear(); }
    } zero{key};
    auto store = require_secret_store(state);
    if (!store) return store.error();
    // The key file is sealed for its account, so a key needs the account it belongs to.
    if (!state.session) return ipc_error(sync::kCodeNotLoggedIn, kNeedLogin);
    if (auto st = (*store)->write_master_key(key, state.session->account_id); !st)
        return map_secret_store_error(st.error());
    if (state.master_key) state.master_key->clear();
    state.master_key = key;
    return std::monostate{};
}

sync::IpcResult<std::string> complete_login(GatewayState& state, const cloud::LoginResponse& reply) {
    if (state.session && state.session->account_id != reply.me.id) {
        // Runs before the new session is saved, so the former account's key cannot stay beside the
        // new session. A new sign-in to the same account skips this and stays unlocked.
        if (auto st = forget_session(state); !st) return st.error();
    }
    SyncSession session;
    session.email = reply.me.email;
    session.account_id = reply.me.id;
    session.token = reply.token;
    session.device_id = reply.me.session_device_id;
    session.has_key_envelope = reply.me.has_key_envelope;
    if (auto st = save_session(state, std::move(session)); !st) return st.error();

    if (!state.master_key) {
        auto store = require_secret_store(state);
        if (!store) return store.error();
        // The stored key opens only for the account it was stored for; another account's key
        // (left behind after a refused token) stays unusable here.
        auto key = (*store)->load_master_key(state.session->account_id);
        // A key that fails to load is no login error: the user is signed in but locked. The same
        // holds when the account has no key envelope.
        if (key && key->has_value() && state.session->has_key_envelope) state.master_key = std::move(**key);
    }
    return reply.me.email;
}

IpcStatus mark_key_envelope_present(GatewayState& state) {
    if (!state.session) return ipc_error(sync::kCodeNotLoggedIn, kNeedLogin);
    // The change is made on a copy, so a failed save leaves the flag in memory as it was.
    SyncSession updated = *state.session;
    updated.has_key_envelope = true;
    return save_session(state, std::move(updated));
}

// Deletes only the session file and ignores the outcome. The key file stays, so complete_login can
// pick the key up again when the same account signs in.
void clear_session_state(GatewayState& state) {
    if (state.store) (void)state.store->delete_secret_file(state.store->session_file());
    state.session.reset();
    if (state.master_key) state.master_key->clear();
    state.master_key.reset();
}

// Goes further than clear_session_state: it deletes the stored secrets too and reports a failure.
// Memory is cleared first, so even on an error, or without a store, the gateway is signed out.
IpcStatus forget_session(GatewayState& state) {
    state.session.reset();
    if (state.master_key) state.master_key->clear();
    state.master_key.reset();
    auto store = require_secret_store(state);
    if (!store) return store.error();
    if (auto st = (*store)->delete_secret_files(); !st) return map_secret_store_error(st.error());
    return std::monostate{};
}

}  // namespace murvale::gateway
