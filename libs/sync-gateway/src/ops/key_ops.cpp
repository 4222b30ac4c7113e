/*
 * Creates, opens and rewrites the envelope that holds an account's master key twice, wrapped once
 * under a password and once under a recovery secret. Init makes the key and both wraps, uploads
 * them and then stores the key locally. Unlock and verify both go through open_envelope, but only
 * unlock keeps the key it gets. The two change operations need the key to be unlocked already:
 * they fetch the envelope, replace one wrap, carry the other over and send back the version they
 * read. The master key itself does not change there, so records sealed earlier stay readable.
 */
#include "../args.h"
#include "operations.h"

#include "murvale/cloud/cloud_api.h"

namespace murvale::gateway::ops {

namespace {

using cloud::Key32;
using cloud::MasterKey;

// The view owns nothing, so the string must outlive it. It spares an extra copy of the secret.
std::string_view view(const SecureString& s) { return {s.data(), s.size()}; }

// For local steps such as deriving, generating or wrapping a key. Cloud failures go through
// session_cloud_error instead, because they may end the session.
sync::ErrorBody protocol_error(const Error& e) { return sync::ipc_error(sync::kCodeProtocol, e.message); }

// Used by init and new recovery once their upload has succeeded. The text is moved into the reply,
// not copied.
Value recovery_key_result(const cloud::RecoverySecret& secret) {
    SecureString text = cloud::format_recovery_key(secret);
    Value out = Value::object();
    out["recoveryKey"] = Value(std::move(text));
    return out;
}

// Which secret opens the envelope and what went wrong, told apart so each operation can word it.
enum class UnwrapFailure { recovery_format, params_refused, derivation, wrong_secret };

// A set key means success, and failure and message then mean nothing. The default is wrong_secret,
// so an unwrap that fails has nothing more to fill in.
struct Unwrapped {
    std::optional<MasterKey> key;
    UnwrapFailure failure = UnwrapFailure::wrong_secret;
    std::string message;
};

// Expects exactly one of the two secrets, which open_envelope checks beforehand. The recovery key
// is looked at first; without it the password is dereferenced with no further test.
Unwrapped unwrap_with_secret(const cloud::KeyEnvelope& envelope, const KeysSecretArgs& a, std::string_view account_id) {
    Unwrapped out;
    if (a.recovery_key) {
        auto secret = cloud::parse_recovery_key(view(*a.recovery_key));
        if (!secret) {
            out.failure = UnwrapFailure::recovery_format;
            out.message = secret.message();
            return out;
        }
        const Key32 kek = cloud::derive_recovery_kek(*secret);
        // Slot and account id must be the ones used when the key was wrapped. If this does not
        // open, the result keeps its default of wrong_secret.
        auto key = cloud::unwrap_master_key(kek, cloud::kSlotRecovery, account_id, envelope.recovery_wrapped);
        if (key) out.key = std::move(*key);
        return out;
    }
    // The parameters come from the envelope, not from today's defaults, because the same password
    // gives a different key under different parameters.
    auto params = cloud::kdf_params_from_envelope(envelope.kdf);
    if (!params) {
        out.failure = UnwrapFailure::params_refused;
        out.message = params.message();
        return out;
    }
    auto kek = cloud::derive_password_kek(view(*a.password), *params);
    if (!kek) {
        out.failure = UnwrapFailure::derivation;
        out.message = kek.message();
        return out;
    }
    auto key = cloud::unwrap_master_key(*kek, cloud::kSlotPassword, account_id, envelope.password_wrapped);
    if (key) out.key = std::move(*key);
    return out;
}

// Shared by unlock and verify: the envelope and the master key it holds for the given secret.
struct Opened {
    // When open_envelope returns, exactly one of the two is set. Callers test error first and may
    // then dereference key.
    std::optional<MasterKey> key;
    std::optional<sync::ErrorBody> error;
};

// The verifying flag changes only how some failures are worded, and both modes take the same path
// to the key. Nothing is stored here; that is left to the caller.
Opened open_envelope(GatewayState& state, const Value& args, bool verifying) {
    Opened out;
    auto a = read_keys_secret_args(args);
    if (!a) {
        out.error = sync::generic_protocol_error();
        return out;
    }
    auto session = require_session(state);
    if (!session) {
        out.error = std::move(session).error();
        return out;
    }
    const std::string account_id = (*session)->account_id;
    auto client = get_api_client(state);
    if (!client) {
        out.error = std::move(client).error();
        return out;
    }
    auto envelope = cloud::fetch_key_envelope(**client);
    if (!envelope) {
        out.error = session_cloud_error(state, std::move(envelope).error());
        return out;
    }
    // Judged only once the account is known to have an envelope.
    if (a->password.has_value() == a->recovery_key.has_value()) {
        // Equal flags mean both secrets or neither: true == true and false == false both end here,
        // and only a request with exactly one goes on.
        out.error = sync::generic_protocol_error();
        return out;
    }
    Unwrapped u = unwrap_with_secret(*envelope, *a, account_id);
    if (u.key) {
        out.key = std::move(u.key);
        return out;
    }
    switch (u.failure) {
        case UnwrapFailure::recovery_format:
            // Unlock explains a malformed recovery key in the parser's words, while verify answers
            // just as it does for a wrong one.
            out.error = sync::ipc_error(sync::kCodeLocked, verifying ? kWrongSecret : std::string_view(u.message));
            break;
        // Refused parameters say nothing about the secret, so both modes report them as a protocol
        // error and not as locked.
        case UnwrapFailure::params_refused: out.error = sync::ipc_error(sync::kCodeProtocol, u.message); break;
        case UnwrapFailure::derivation:
            out.error = verifying ? sync::ipc_error(sync::kCodeLocked, kWrongSecret)
                                  : sync::ipc_error(sync::kCodeProtocol, u.message);
            break;
        case UnwrapFailure::wrong_secret: out.error = sync::ipc_error(sync::kCodeLocked, kWrongSecret); break;
    }
    return out;
}

}  // namespace

IpcResult<Value> handle_keys_init(GatewayState& state, const Value& args) {
    auto a = read_keys_init_args(args);
    if (!a) return sync::generic_protocol_error();
    auto session = require_session(state);
    if (!session) return std::move(session).error();
    const std::string account_id = (*session)->account_id;

    // The state may bring its own source of parameters. When that function is empty the defaults
    // apply.
    auto params = state.kdf_params ? state.kdf_params() : cloud::default_kdf_params();
    if (!params) return protocol_error(params.error());
    auto kek = cloud::derive_password_kek(view(a->password), *params);
    if (!kek) return protocol_error(kek.error());
    // One key is generated and then wrapped twice, so the password and the recovery key both lead
    // to the same master key.
    auto master = cloud::generate_master_key();
    if (!master) return protocol_error(master.error());
    auto secret = cloud::generate_recovery_secret();
    if (!secret) return protocol_error(secret.error());
    const Key32 recovery_kek = cloud::derive_recovery_kek(*secret);

    cloud::KeyEnvelopeWrite envelope;
    // No envelope is fetched before this write, so it expects version 0, where the two change
    // operations send the version they read.
    envelope.expected_version = 0;
    // The parameters travel with the envelope, because a later unlock needs them to derive the
    // same key from the password.
    envelope.kdf = cloud::new_argon2id_kdf(*params);
    auto password_wrapped = cloud::wrap_master_key(*kek, cloud::kSlotPassword, account_id, *master);
    if (!password_wrapped) return protocol_error(password_wrapped.error());
    auto recovery_wrapped = cloud::wrap_master_key(recovery_kek, cloud::kSlotRecovery, account_id, *master);
    if (!recovery_wrapped) return protocol_error(recovery_wrapped.error());
    envelope.password_wrapped = std::move(*password_wrapped);
    envelope.recovery_wrapped = std::move(*recovery_wrapped);

    // All key work is finished by now, so a failure in it leaves the server untouched.
    auto client = get_api_client(state);
    if (!client) return std::move(client).error();
    if (auto put = cloud::put_key_envelope(**client, envelope); !put) return session_cloud_error(state, std::move(put).error());

    // Stored only after the server took the envelope. The other way round, a failed upload would
    // leave a local key that no envelope holds.
    if (auto st = store_master_key(state, *master); !st) return std::move(st).error();
    SyncSession updated = *state.session;
    updated.has_key_envelope = true;
    if (auto st = save_session(state, std::move(updated)); !st) return std::move(st).error();
    // The envelope holds only the master key wrapped under this secret, not the secret itself, so
    // the caller has to take it from this reply.
    return recovery_key_result(*secret);
}

IpcResult<Value> handle_keys_unlock(GatewayState& state, const Value& args) {
    Opened opened = open_envelope(state, args, false);
    if (opened.error) return std::move(*opened.error);
    // The key is certain to be set here, because open_envelope leaves it empty only together with
    // an error.
    if (auto st = store_master_key(state, *opened.key); !st) return std::move(st).error();
    if (auto st = mark_key_envelope_present(state); !st) return std::move(st).error();
    return empty_object();
}

IpcResult<Value> handle_keys_verify_secret(GatewayState& state, const Value& args) {
    // Proves the secret and changes nothing: the opened key is dropped (and zeroed) here.
    Opened opened = open_envelope(state, args, true);
    if (opened.error) return std::move(*opened.error);
    return empty_object();
}

IpcResult<Value> handle_keys_change_password(GatewayState& state, const Value& args) {
    auto a = read_keys_change_password_args(args);
    if (!a) return sync::generic_protocol_error();
    auto master = require_unlocked(state);
    if (!master) return std::move(master).error();
    const std::string account_id = state.session->account_id;
    auto client = get_api_client(state);
    if (!client) return std::move(client).error();
    auto current = cloud::fetch_key_envelope(**client);
    if (!current) return session_cloud_error(state, std::move(current).error());

    auto params = state.kdf_params ? state.kdf_params() : cloud::default_kdf_params();
    if (!params) return protocol_error(params.error());
    auto kek = cloud::derive_password_kek(view(a->new_password), *params);
    if (!kek) return protocol_error(kek.error());
    auto password_wrapped = cloud::wrap_master_key(*kek, cloud::kSlotPassword, account_id, *master);
    if (!password_wrapped) return protocol_error(password_wrapped.error());

    cloud::KeyEnvelopeWrite envelope;
    // Names the envelope this change was built on: if version 4 was fetched, the write expects 4,
    // so a change made in between can be noticed.
    envelope.expected_version = current->version;
    envelope.kdf = cloud::new_argon2id_kdf(*params);
    envelope.password_wrapped = std::move(*password_wrapped);
    // Carried over as fetched, so the existing recovery key goes on working after the password
    // change.
    envelope.recovery_wrapped = std::move(current->recovery_wrapped);
    // The client is asked for again after the key derivation, and a failure here returns before
    // anything is written.
    client = get_api_client(state);
    if (!client) return std::move(client).error();
    if (auto put = cloud::put_key_envelope(**client, envelope); !put) return session_cloud_error(state, std::move(put).error());
    return empty_object();
}

IpcResult<Value> handle_keys_new_recovery(GatewayState& state, const Value&) {
    auto master = require_unlocked(state);
    if (!master) return std::move(master).error();
    const std::string account_id = state.session->account_id;
    auto client = get_api_client(state);
    if (!client) return std::move(client).error();
    auto current = cloud::fetch_key_envelope(**client);
    if (!current) return session_cloud_error(state, std::move(current).error());

    auto secret = cloud::generate_recovery_secret();
    if (!secret) return protocol_error(secret.error());
    const Key32 recovery_kek = cloud::derive_recovery_kek(*secret);
    auto recovery_wrapped = cloud::wrap_master_key(recovery_kek, cloud::kSlotRecovery, account_id, *master);
    if (!recovery_wrapped) return protocol_error(recovery_wrapped.error());

    cloud::KeyEnvelopeWrite envelope;
    envelope.expected_version = current->version;
    // The parameters belong to the password wrap and must move together with it. New ones here
    // would stop the current password from opening the envelope.
    envelope.kdf = std::move(current->kdf);
    envelope.password_wrapped = std::move(current->password_wrapped);
    // Replaces the old recovery wrap, so the previous recovery key does not open the new envelope.
    envelope.recovery_wrapped = std::move(*recovery_wrapped);
    client = get_api_client(state);
    if (!client) return std::move(client).error();
    if (auto put = cloud::put_key_envelope(**client, envelope); !put) return session_cloud_error(state, std::move(put).error());
    // Handed out only after the upload succeeded, so the caller is not given a key that the stored
    // envelope does not know.
    return recovery_key_result(*secret);
}

}  // namespace murvale::gateway::ops
