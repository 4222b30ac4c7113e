/*
 * Handles the operations on an account's devices: listing them, registering or attaching this
 * computer, and renaming or removing one. A handler that takes arguments checks them first, then
 * the session or key, then gets the client and calls the cloud, and the first step that fails ends
 * it. Names are sealed with the master key and account id before they are sent, and opened the
 * same way for the list. Register and attach write the returned device id into the session, and
 * remove clears the session when it names that same id. Cloud failures pass through
 * session_cloud_error, which also drops the session when the token is refused.
 */
#include "../args.h"
#include "operations.h"

#include "murvale/cloud/cloud_api.h"

namespace murvale::gateway::ops {

namespace {

// Stands in for a name that does not decrypt, so one bad name does not cost the caller the whole
// list.
constexpr std::string_view kUnreadableDeviceName = "（无法读取的设备名）";

// The result points into the given list, so it must not outlive that list. The first match wins,
// spaces without a device id are skipped, and null means the device has no space.
const cloud::Space* space_of_device(const cloud::SpaceList& spaces, std::string_view device_id) {
    for (const auto& s : spaces.spaces) {
        if (s.device_id && *s.device_id == device_id) return &s;
    }
    return nullptr;
}

// Register and attach both answer through this, so a caller can treat the two replies alike.
Value register_result(std::string_view device_id, std::string_view space_id) {
    Value out = Value::object();
    out["deviceId"] = sync::make_string(device_id);
    out["spaceId"] = sync::make_string(space_id);
    return out;
}

// This computer is now the given device: the session is rewritten with its id.
IpcStatus bind_session_to_device(GatewayState& state, std::string device_id) {
    // Working on a copy keeps the other session fields as they are. A session must exist at this
    // point, and both callers get here only after require_unlocked has succeeded.
    SyncSession updated = *state.session;
    updated.device_id = std::move(device_id);
    return save_session(state, std::move(updated));
}

Value decode_device_list(const cloud::MasterKey& master, std::string_view account_id, const cloud::DeviceList& devices,
                         const cloud::SpaceList& spaces) {
    Value list = Value::array();
    for (const auto& d : devices.devices) {
        Value info = Value::object();
        info["id"] = sync::make_string(d.id);
        // The account id has to be the one the name was sealed with in register or rename.
        auto name = cloud::decrypt_meta(master, account_id, d.name_ciphertext);
        info["name"] = name ? Value(std::move(*name)) : sync::make_string(kUnreadableDeviceName);
        info["platform"] = sync::make_string(d.platform);
        info["createdAt"] = sync::make_string(d.created_at);
        info["lastSyncAt"] = nullable_string(d.last_sync_at);
        info["removedAt"] = nullable_string(d.removed_at);
        info["current"] = d.current;
        const cloud::Space* space = space_of_device(spaces, d.id);
        // A device without a space is still listed, with a null spaceId and a recordCount of 0.
        info["spaceId"] = space != nullptr ? sync::make_string(space->id) : Value(nullptr);
        info["recordCount"] = space != nullptr ? space->record_count : std::uint64_t{0};
        list.push_back(std::move(info));
    }
    Value out = Value::object();
    out["devices"] = std::move(list);
    return out;
}

}  // namespace

IpcResult<Value> handle_device_list(GatewayState& state, const Value&) {
    auto master = require_unlocked(state);
    if (!master) return std::move(master).error();
    // Copied so that the decoding below does not depend on the session while the two requests run.
    const std::string account_id = state.session->account_id;
    auto client = get_api_client(state);
    if (!client) return std::move(client).error();
    auto devices = cloud::fetch_devices(**client);
    if (!devices) return session_cloud_error(state, std::move(devices).error());
    // If this second request fails the devices are not returned either, because without the spaces
    // each of them would look as if it had no cloud data.
    auto spaces = cloud::fetch_spaces(**client);
    if (!spaces) return session_cloud_error(state, std::move(spaces).error());
    return decode_device_list(*master, account_id, *devices, *spaces);
}

IpcResult<Value> handle_device_register(GatewayState& state, const Value& args) {
    auto a = read_device_register_args(args);
    if (!a) return sync::generic_protocol_error();
    auto master = require_unlocked(state);
    if (!master) return std::move(master).error();
    // A name that is too long is refused before anything is sent.
    auto sealed = cloud::encrypt_meta(*master, state.session->account_id, a->name);
    if (!sealed) return sync::ipc_error(sync::kCodeProtocol, sealed.message());
    // The request carries this hash, not the install id itself.
    const std::string install_hash = cloud::hash_install_id(a->install_id);
    auto client = get_api_client(state);
    if (!client) return std::move(client).error();
    auto reply = cloud::register_device(**client, state.platform_id, *sealed, install_hash);
    if (!reply) return session_cloud_error(state, std::move(reply).error());
    // The session takes the new id only after the server has replied, so a refused registration
    // never reaches this step.
    if (auto st = bind_session_to_device(state, reply->device.id); !st) return std::move(st).error();
    return register_result(reply->device.id, reply->space.id);
}

IpcResult<Value> handle_device_attach(GatewayState& state, const Value& args) {
    auto a = read_device_attach_args(args);
    if (!a) return sync::generic_protocol_error();
    // The key is not needed here, only proof that this computer could open the account's data.
    if (auto master = require_unlocked(state); !master) return std::move(master).error();
    const std::string install_hash = cloud::hash_install_id(a->install_id);
    auto client = get_api_client(state);
    if (!client) return std::move(client).error();
    // The takeover flag is passed on as given, and no decision about it is made here.
    auto device = cloud::attach_device(**client, a->device_id, install_hash, a->takeover);
    if (!device) return session_cloud_error(state, std::move(device).error());
    // Binding comes before the space lookup, so the session already holds the device id if that
    // lookup fails or finds nothing.
    if (auto st = bind_session_to_device(state, device->id); !st) return std::move(st).error();
    auto spaces = cloud::fetch_spaces(**client);
    if (!spaces) return session_cloud_error(state, std::move(spaces).error());
    // Only the device comes back from attaching, so its space is looked up in the full list.
    // Register can take it straight from the reply.
    const cloud::Space* space = space_of_device(*spaces, device->id);
    if (space == nullptr) return sync::ipc_error(sync::kCodeProtocol, "找不到该设备的云端数据");
    return register_result(device->id, space->id);
}

IpcResult<Value> handle_device_rename(GatewayState& state, const Value& args) {
    auto a = read_device_rename_args(args);
    if (!a) return sync::generic_protocol_error();
    auto master = require_unlocked(state);
    if (!master) return std::move(master).error();
    // Sealed with the same key and account id as at registration, which is what lets the device
    // list open it.
    auto sealed = cloud::encrypt_meta(*master, state.session->account_id, a->name);
    if (!sealed) return sync::ipc_error(sync::kCodeProtocol, sealed.message());
    auto client = get_api_client(state);
    if (!client) return std::move(client).error();
    if (auto renamed = cloud::rename_device(**client, a->device_id, *sealed); !renamed)
        return session_cloud_error(state, std::move(renamed).error());
    return empty_object();
}

// Asks for a session but not for the key, since no name is sealed or opened, so it also works
// while the account is locked.
IpcResult<Value> handle_device_remove(GatewayState& state, const Value& args) {
    auto a = read_device_remove_args(args);
    if (!a) return sync::generic_protocol_error();
    auto session = require_session(state);
    if (!session) return std::move(session).error();
    // Decided before the request, while the session is known to be there. A session that has no
    // device id never counts as this computer.
    const bool own_device = (*session)->device_id && *(*session)->device_id == a->device_id;
    auto client = get_api_client(state);
    if (!client) return std::move(client).error();
    if (auto removed = cloud::remove_device(**client, a->device_id); !removed)
        return session_cloud_error(state, std::move(removed).error());
    // Removing this computer signs it out here; its key file stays for a later sign-in.
    if (own_device) clear_session_state(state);
    return empty_object();
}

}  // namespace murvale::gateway::ops
