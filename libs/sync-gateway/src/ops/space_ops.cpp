/*
 * Serves what belongs to a whole space: its daily snapshots, its trash and its deletion. The two
 * handlers that return record bodies need the unlocked master key and open each body with
 * open_record_text, while listing snapshots and deleting the space need only a session. All of
 * them pass cloud failures through session_cloud_error, so a refused token also clears the
 * session.
 */
#include "../args.h"
#include "operations.h"

#include "murvale/cloud/cloud_api.h"

namespace murvale::gateway::ops {

IpcResult<Value> handle_snapshots_list(GatewayState& state, const Value& args) {
    auto a = read_space_args(args);
    if (!a) return sync::generic_protocol_error();
    // A session is enough, since the list holds only ids, days and counts and nothing in it has to
    // be decrypted. It therefore works while the account is locked.
    if (auto s = require_session(state); !s) return std::move(s).error();
    auto client = get_api_client(state);
    if (!client) return std::move(client).error();
    auto list = cloud::fetch_snapshots(**client, a->space_id);
    if (!list) return session_cloud_error(state, std::move(list).error());

    // Snapshots keep the order of the server's reply, and a space without them gives an empty
    // array, not an error.
    Value snapshots = Value::array();
    for (const auto& s : list->snapshots) {
        Value entry = Value::object();
        entry["id"] = sync::make_string(s.id);
        entry["day"] = sync::make_string(s.day);
        entry["recordCount"] = s.record_count;
        snapshots.push_back(std::move(entry));
    }
    Value out = Value::object();
    out["snapshots"] = std::move(snapshots);
    return out;
}

IpcResult<Value> handle_snapshots_get(GatewayState& state, const Value& args) {
    auto a = read_snapshots_get_args(args);
    if (!a) return sync::generic_protocol_error();
    // Checked before the download, so a locked account is told so without a request being made.
    auto master = require_unlocked(state);
    if (!master) return std::move(master).error();
    auto client = get_api_client(state);
    if (!client) return std::move(client).error();
    auto detail = cloud::fetch_snapshot(**client, a->space_id, a->snapshot_id);
    if (!detail) return session_cloud_error(state, std::move(detail).error());

    Value records = Value::array();
    for (const auto& r : detail->records) {
        // Snapshot records are sealed like the live records of their space.
        auto body = open_record_text(*master, a->space_id, r.record_id, r.ciphertext);
        // A single record that does not open fails the whole snapshot, so the caller never takes a
        // partial one for complete. The trash list below is more lenient.
        if (!body) return sync::ipc_error(sync::kCodeProtocol, body.message());
        Value entry = Value::object();
        entry["recordId"] = sync::make_string(r.record_id);
        entry["rev"] = r.rev;
        entry["body"] = Value(std::move(*body));
        records.push_back(std::move(entry));
    }
    Value out = Value::object();
    out["records"] = std::move(records);
    return out;
}

IpcResult<Value> handle_trash_list(GatewayState& state, const Value& args) {
    auto a = read_space_args(args);
    if (!a) return sync::generic_protocol_error();
    // The key is required even though unreadable records are tolerated, because without it no body
    // could be shown at all.
    auto master = require_unlocked(state);
    if (!master) return std::move(master).error();
    auto client = get_api_client(state);
    if (!client) return std::move(client).error();
    auto trash = cloud::fetch_trash(**client, a->space_id);
    if (!trash) return session_cloud_error(state, std::move(trash).error());

    Value records = Value::array();
    for (const auto& r : trash->records) {
        Value entry = Value::object();
        entry["recordId"] = sync::make_string(r.record_id);
        entry["rev"] = r.rev;
        entry["deletedAt"] = sync::make_string(r.deleted_at);
        // A trashed record that does not open is still listed.
        auto body = open_record_text(*master, a->space_id, r.record_id, r.ciphertext);
        // A null body tells the caller that this record could not be read. Its id, revision and
        // deletion time are still there, and the error message is dropped.
        entry["body"] = body ? Value(std::move(*body)) : Value(nullptr);
        records.push_back(std::move(entry));
    }
    Value out = Value::object();
    out["records"] = std::move(records);
    return out;
}

IpcResult<Value> handle_space_delete(GatewayState& state, const Value& args) {
    auto a = read_space_args(args);
    if (!a) return sync::generic_protocol_error();
    // Deleting touches no sealed content, so the key is not asked for and a locked account can
    // still delete a space.
    if (auto s = require_session(state); !s) return std::move(s).error();
    auto client = get_api_client(state);
    if (!client) return std::move(client).error();
    if (auto deleted = cloud::delete_space(**client, a->space_id); !deleted)
        return session_cloud_error(state, std::move(deleted).error());
    // The local session is left as it was, including any device id it holds.
    return empty_object();
}

}  // namespace murvale::gateway::ops
