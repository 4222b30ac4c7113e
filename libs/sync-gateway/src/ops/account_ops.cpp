/*
 * Handles status, profile, sign-in, sign-out and account deletion. Apart from status, which only
 * reads memory, the handlers check what they need locally, call the cloud and then change the
 * local state through the GatewayState functions. A new session is stored only once the cloud has
 * accepted the sign-in, while signing out goes ahead whatever the cloud answers. Failures of calls
 * that need a session go through session_cloud_error, which also receives the state; the sign-in
 * steps use cloud_error_body.
 */
#include "../args.h"
#include "operations.h"

#include "murvale/cloud/cloud_api.h"

namespace murvale::gateway::ops {

namespace {

Value email_result(std::string_view email) {
    Value out = Value::object();
    out["email"] = sync::make_string(email);
    return out;
}

// Both sign-in flows end the same way: the reply becomes the session.
IpcResult<Value> finish_login(GatewayState& state, cloud::CloudResult<cloud::LoginResponse> reply) {
    // A refused sign-in leaves whatever session there is untouched.
    if (!reply) return cloud_error_body(std::move(reply).error());
    // Also saves the session, so a sign-in the cloud accepted still fails here when the file
    // cannot be written.
    auto email = complete_login(state, *reply);
    if (!email) return std::move(email).error();
    return email_result(*email);
}

}  // namespace

// Makes no cloud call and has no failure path: signed out, it answers with false flags and null
// for the email and device id.
IpcResult<Value> handle_status(GatewayState& state, const Value&) {
    Value out = Value::object();
    const SyncSession* s = state.session ? &*state.session : nullptr;
    out["loggedIn"] = s != nullptr;
    out["email"] = s != nullptr ? sync::make_string(s->email) : Value(nullptr);
    out["unlocked"] = state.master_key.has_value();
    out["deviceId"] = s != nullptr ? nullable_string(s->device_id) : Value(nullptr);
    out["hasKeyEnvelope"] = s != nullptr && s->has_key_envelope;
    return out;
}

IpcResult<Value> handle_me(GatewayState& state, const Value&) {
    if (auto s = require_session(state); !s) return std::move(s).error();
    auto client = get_api_client(state);
    if (!client) return std::move(client).error();
    auto me = cloud::fetch_me(**client);
    if (!me) return session_cloud_error(state, std::move(me).error());

    // Only the device id and the envelope flag are taken over from the reply. Working on a copy
    // keeps the old session if the save fails, and the request then fails although the cloud
    // answered.
    SyncSession refreshed = *state.session;
    refreshed.device_id = me->session_device_id;
    refreshed.has_key_envelope = me->has_key_envelope;
    if (auto st = save_session(state, std::move(refreshed)); !st) return std::move(st).error();

    Value out = Value::object();
    out["id"] = sync::make_string(me->id);
    out["email"] = sync::make_string(me->email);
    out["storageUsedBytes"] = me->storage_used_bytes;
    out["hasPassword"] = me->has_password;
    out["hasKeyEnvelope"] = me->has_key_envelope;
    out["sessionDeviceId"] = nullable_string(me->session_device_id);
    return out;
}

// Needs neither a store nor a session, because it changes nothing locally; the session comes with
// handle_auth_verify.
IpcResult<Value> handle_auth_start(GatewayState& state, const Value& args) {
    auto a = read_auth_start_args(args);
    if (!a) return sync::generic_protocol_error();
    auto client = get_api_client(state);
    if (!client) return std::move(client).error();
    if (auto sent = cloud::start_email_login(**client, a->email); !sent) return cloud_error_body(std::move(sent).error());
    return empty_object();
}

IpcResult<Value> handle_auth_verify(GatewayState& state, const Value& args) {
    auto a = read_auth_verify_args(args);
    if (!a) return sync::generic_protocol_error();
    // Checked before the cloud is asked, because save_session needs the store. Otherwise the cloud
    // could accept a sign-in that cannot be kept here.
    if (auto store = require_secret_store(state); !store) return std::move(store).error();
    auto client = get_api_client(state);
    if (!client) return std::move(client).error();
    return finish_login(state, cloud::verify_email_login(**client, a->email, std::string_view(a->code.data(), a->code.size())));
}

IpcResult<Value> handle_auth_password(GatewayState& state, const Value& args) {
    auto a = read_auth_password_args(args);
    if (!a) return sync::generic_protocol_error();
    if (auto store = require_secret_store(state); !store) return std::move(store).error();
    auto client = get_api_client(state);
    if (!client) return std::move(client).error();
    // The password is handed over as a view into `a`, which has to stay alive until the call
    // returns.
    return finish_login(state,
                        cloud::password_login(**client, a->email, std::string_view(a->password.data(), a->password.size())));
}

IpcResult<Value> handle_auth_logout(GatewayState& state, const Value&) {
    // The cloud is told when it can be reached; signing out here never depends on it.
    if (state.session) {
        // Has to come before forget_session, since get_api_client takes the token from the
        // session. Without a session the call is skipped, but the stored files are still deleted
        // below.
        if (auto client = get_api_client(state)) (void)cloud::logout(**client);
    }
    if (auto st = forget_session(state); !st) return std::move(st).error();
    return empty_object();
}

IpcResult<Value> handle_account_delete(GatewayState& state, const Value& args) {
    auto a = read_account_delete_args(args);
    if (!a) return sync::generic_protocol_error();
    if (auto s = require_session(state); !s) return std::move(s).error();
    auto client = get_api_client(state);
    if (!client) return std::move(client).error();
    // The cloud compares the typed address with the account's.
    if (auto deleted = cloud::delete_account(**client, a->confirm_email); !deleted)
        return session_cloud_error(state, std::move(deleted).error());
    // Reached only once the cloud has deleted the account. An error from here means that local
    // files could not be removed, not that the account still exists.
    if (auto st = forget_session(state); !st) return std::move(st).error();
    return empty_object();
}

}  // namespace murvale::gateway::ops
