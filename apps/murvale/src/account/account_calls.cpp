/*
 * Carries out the account jobs by combining two sources: the sync component, asked through
 * call_sync_component, and the library's stored keys, reached through read_kv and write_kv.
 * Signing in stops the sync runner, clears the old binding, stores the new address and reads the
 * status afresh. Turning sync on stores a device binding or reuses the recorded one, then
 * start_sync_for_space starts the engine. The jobs share the port in AccountContext, whose client
 * is created on first use. Errors from the component pass through unchanged, library failures
 * become local errors, and unusable replies become protocol errors.
 */
#include "account/account_calls.h"

#include "murvale/runtime/command_index.h"
#include "murvale/sync_host/sync_pass.h"

#include <array>
#include <limits>

namespace murvale::app::account {

namespace {

using Done = SyncOutcome<std::monostate>;
constexpr std::monostate kDone{};

SyncError protocol_error(std::string_view message) { return SyncError{std::string(kCodeProtocol), std::string(message)}; }

// The signed-in address of a sign-in reply: its `email` when that is a string, else the one sent.
std::string signed_in_email(const sync::Value& result, const std::string& sent) {
    if (result.is_object()) {
        auto it = result.find(sync::SecureString("email"));
        if (it != result.end() && it->is_string()) return std::string(sync::view_of(*it));
    }
    return sent;
}

// Turns the reply of either key operation into the key text. An error from the component passes
// through; a reply that is no object, lacks the key, holds a non-string or has too few groups
// gives the same protocol error. "A-B-C" has three groups and is refused, "A-B-C-D" passes.
SyncOutcome<std::string> recovery_key_of(SyncOutcome<sync::Value> reply) {
    if (!reply) return std::move(reply).error();
    const sync::Value& v = *reply;
    if (!v.is_object()) return protocol_error(kNoRecoveryKey);
    auto it = v.find(sync::SecureString("recoveryKey"));
    if (it == v.end() || !it->is_string()) return protocol_error(kNoRecoveryKey);
    std::string key(sync::view_of(*it));
    // The confirmation asks for four different groups; a shorter key cannot be confirmed.
    if (recovery_key_group_count(key) < 4) return protocol_error(kNoRecoveryKey);
    return key;
}

}  // namespace

// The comparison is made in 64 bits before the cast, so the cast cannot overflow: 3000000000
// becomes 2147483647, and 12 stays 12.
int clamp_count(std::uint64_t count) {
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
    return static_cast<int>(count > max ? max : count);
}

SyncError local_error(std::string_view message) { return SyncError{std::string(sync_host::kCodeLocal), std::string(message)}; }

// Keeps two cases apart: a failed read is an error, while a key without a value is a success
// holding nullopt. Callers decide what absence means, such as an empty name or a missing install
// id.
SyncOutcome<std::optional<std::string>> read_kv(const runtime::RuntimeService& service, std::string key) {
    auto read = sync_host::map_kv_read_result(runtime::read_sync_value(service, std::move(key)));
    if (!read) return local_error(read.message());
    return std::move(*read);
}

// The entries travel in one request. An entry with nullopt clears its key, one with text sets it.
Done write_kv(const runtime::RuntimeService& service, std::vector<runtime::SyncKeyEntry> entries) {
    Status written = sync_host::map_kv_write_result(runtime::request_write_sync_value(service, std::move(entries)));
    if (!written) return local_error(written.message());
    return kDone;
}

sync::Value empty_args() { return sync::Value::object(); }

// The key is built from pointer and length because a string_view need not end in a NUL. A name
// given twice keeps the last text.
sync::Value args_of(std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
    sync::Value v = sync::Value::object();
    for (const auto& [k, text] : members) v[sync::SecureString(k.data(), k.size())] = sync::make_string(text);
    return v;
}

// Here a missing value is an error, unlike in read_kv, because the launch configuration and the
// registration both need the id. The double dereference goes through the outcome and then the
// optional.
SyncOutcome<std::string> read_install_id(const AccountContext& context) {
    auto id = read_kv(context.service, "install_id");
    if (!id) return std::move(id).error();
    if (!*id) return local_error(kMissingInstallId);
    return std::move(**id);
}

// Returns at once when a client exists, so the install id and the launch configuration are read
// just for the first call. A failure creates no client, and the next call tries again.
Done ensure_sync_client(const AccountContext& context) {
    if (context.sync->has_client()) return kDone;
    auto id = read_install_id(context);
    if (!id) return std::move(id).error();
    auto config = context.sync->launch_config(context.data_dir, context.sync_server, *id);
    if (!config) return local_error(config.message());
    context.sync->create_client(*config);
    return kDone;
}

// The jobs here reach the component through this function, which makes sure of a client first. A
// missing install id therefore shows up as a local error before anything is sent.
SyncOutcome<sync::Value> call_sync_component(const AccountContext& context, std::string_view op, sync::Value args,
                                             std::vector<std::string_view> unique_keys) {
    auto ready = ensure_sync_client(context);
    if (!ready) return std::move(ready).error();
    return context.sync->call(op, std::move(args), std::move(unique_keys));
}

// ---- Status ----

Result<StatusResult> parse_status_reply(const sync::Value& result) {
    static constexpr std::array<std::string_view, 5> fields{"loggedIn", "email", "unlocked", "deviceId",
                                                            "hasKeyEnvelope"};
    sync::ValueRecord::Rules rules;
    rules.objects_only = true;
    auto record = sync::ValueRecord::open(result, fields, rules);
    if (!record) return record.error();
    StatusResult s;
    auto logged_in = record->boolean("loggedIn");
    auto email = record->opt_string("email");
    auto unlocked = record->boolean("unlocked");
    auto device = record->opt_string("deviceId");
    auto envelope = record->boolean("hasKeyEnvelope");
    // The checks run in a fixed order, so a reply with several bad fields reports the first of
    // them in this list. Nothing is copied into the result until the five fields have passed.
    if (!logged_in) return logged_in.error();
    if (!email) return email.error();
    if (!unlocked) return unlocked.error();
    if (!device) return device.error();
    if (!envelope) return envelope.error();
    s.loggedIn = *logged_in;
    s.email = *email;
    s.unlocked = *unlocked;
    s.deviceId = *device;
    s.hasKeyEnvelope = *envelope;
    return s;
}

SyncOutcome<StatusResult> read_status(const AccountContext& context) {
    // These names repeat the field list in parse_status_reply; a field added there belongs here
    // too.
    auto reply = call_sync_component(context, "status", empty_args(),
                                     {"loggedIn", "email", "unlocked", "deviceId", "hasKeyEnvelope"});
    if (!reply) return std::move(reply).error();
    auto parsed = parse_status_reply(*reply);
    // The parser's own detail is dropped here, so the user sees one general message whichever
    // field was wrong.
    if (!parsed) return protocol_error(kCommunicationError);
    return std::move(*parsed);
}

// Merges the component's answer with what the library stores. The component is asked first, and
// one failed step fails the whole status, so a caller does not get a half-filled one.
SyncOutcome<AccountStatus> fetch_account_status(const AccountContext& context) {
    auto status = read_status(context);
    if (!status) return std::move(status).error();
    auto enabled = read_kv(context.service, "sync_enabled");
    if (!enabled) return std::move(enabled).error();
    AccountStatus a;
    // An absent address becomes empty text, so the two look the same from here on; logged_in tells
    // whether someone is signed in.
    a.email = status->email.value_or("");
    a.logged_in = status->loggedIn;
    a.unlocked = status->unlocked;
    a.has_key_envelope = status->hasKeyEnvelope;
    // Only the one-character text "1" turns sync on; "true" or "01" do not.
    a.sync_enabled = *enabled == std::optional<std::string>("1");
    a.device_id_known = status->deviceId.has_value();
    auto name = read_kv(context.service, "device_name");
    if (!name) return std::move(name).error();
    a.device_name = name->value_or("");
    return a;
}

InitialStatus check_account_status_job(const AccountContext& context) {
    InitialStatus out{fetch_account_status(context), std::nullopt};
    if (out.status) return out;
    auto email = read_kv(context.service, "account_email");
    auto enabled = read_kv(context.service, "sync_enabled");
    // Both reads must succeed; otherwise nothing is recorded, rather than an address paired with a
    // guessed sync state.
    if (email && enabled)
        out.recorded = RecordedAccount{email->value_or(""), *enabled == std::optional<std::string>("1")};
    return out;
}

SyncOutcome<std::uint64_t> count_local_commands(const AccountContext& context) {
    return static_cast<std::uint64_t>(runtime::count_commands(context.service).total);
}

// ---- Sign-in and sign-out ----

Done clear_local_sync_binding(const AccountContext& context) {
    // The space id is read before anything is cleared because it is part of the cursor key's name:
    // space "s1" has its cursor under "cursor:s1". The write below clears the id itself, and after
    // that the name could not be rebuilt. A failed read leaves the binding as it was.
    auto space = read_kv(context.service, "device_space_id");
    if (!space) return std::move(space).error();
    std::vector<runtime::SyncKeyEntry> entries;
    for (const char* key : {"account_email", "device_id", "device_space_id", "device_name", "platform", "sync_enabled",
                            "last_sync_ms", "last_error"})
        entries.push_back({key, std::nullopt});
    if (*space) entries.push_back({"cursor:" + **space, std::nullopt});
    return write_kv(context.service, std::move(entries));
}

// The order matters. The runner is stopped before the binding it works with goes away, and the
// address is stored after the clearing, which wipes account_email along with the rest. The install
// id is not among the cleared keys, so the next registration uses the same one.
SyncOutcome<AccountStatus> remember_account_email(const AccountContext& context, const std::string& email) {
    context.sync->stop_sync_runner();
    auto cleared = clear_local_sync_binding(context);
    if (!cleared) return std::move(cleared).error();
    auto stored = write_kv(context.service, {{"account_email", email}});
    if (!stored) return std::move(stored).error();
    return fetch_account_status(context);
}

Done send_login_code_job(const AccountContext& context, const std::string& email) {
    auto reply = call_sync_component(context, "auth.start", args_of({{"email", email}}));
    if (!reply) return std::move(reply).error();
    return kDone;
}

SyncOutcome<AccountStatus> verify_login_code_job(const AccountContext& context, const std::string& email,
                                                 const std::string& code) {
    auto reply = call_sync_component(context, "auth.verify", args_of({{"email", email}, {"code", code}}));
    if (!reply) return std::move(reply).error();
    // The old binding is dropped only after the component has accepted the code; a wrong code
    // leaves this computer's records untouched.
    return remember_account_email(context, signed_in_email(*reply, email));
}

SyncOutcome<AccountStatus> password_login_job(const AccountContext& context, const std::string& email,
                                              const platform::SecureString& password) {
    sync::Value args = args_of({{"email", email}});
    // args_of takes plain text, so the password is assigned directly as a SecureString.
    args["password"] = password;
    auto reply = call_sync_component(context, "auth.password", std::move(args));
    if (!reply) return std::move(reply).error();
    return remember_account_email(context, signed_in_email(*reply, email));
}

// A failed auth.logout is noted in `call` and the clearing goes ahead, so signing out here works
// without the server. The fresh status is read only when the clearing fails; otherwise both
// optionals stay empty.
LogoutResult logout_job(const AccountContext& context) {
    LogoutResult r;
    context.sync->stop_sync_runner();
    auto reply = call_sync_component(context, "auth.logout", empty_args());
    if (!reply) r.call = std::move(reply).error();
    auto cleared = clear_local_sync_binding(context);
    if (!cleared) {
        r.clear_error = std::move(cleared).error();
        r.status_after = fetch_account_status(context);
    }
    return r;
}

// ---- Unlock ----

SyncOutcome<UnlockSuccess> unlock_job(const AccountContext& context, sync::Value args) {
    // The caller chooses the members of `args`. An error from this job does not prove that the
    // keys are still locked: the status read after a successful unlock may be what failed.
    auto reply = call_sync_component(context, "keys.unlock", std::move(args));
    if (!reply) return std::move(reply).error();
    auto status = fetch_account_status(context);
    if (!status) return std::move(status).error();
    auto count = count_local_commands(context);
    if (!count) return std::move(count).error();
    return UnlockSuccess{std::move(*status), *count};
}

// ---- Keys ----

std::size_t recovery_key_group_count(std::string_view key) {
    // Counts separators plus one, without looking at what lies between them: an empty text gives
    // 1, "AB-CD" gives 2 and "A--B" gives 3.
    std::size_t n = 1;
    for (char c : key)
        if (c == '-') ++n;
    return n;
}

SyncOutcome<std::string> init_keys_job(const AccountContext& context, const platform::SecureString& password) {
    sync::Value args = sync::Value::object();
    args["password"] = password;
    // An error can also mean that the component did its work but returned no usable key, since
    // recovery_key_of checks the reply after the call.
    return recovery_key_of(call_sync_component(context, "keys.init", std::move(args)));
}

SyncOutcome<std::string> new_recovery_key_job(const AccountContext& context) {
    return recovery_key_of(call_sync_component(context, "keys.new_recovery", empty_args()));
}

// ---- Registration and sync ----

Done start_sync_for_space(const AccountContext& context, const std::string& install_id) {
    // Uses the same configuration as ensure_sync_client, but hands it to the engine and not to the
    // request client. The caller passes the install id it has already read, so a missing one is
    // found before this point.
    auto config = context.sync->launch_config(context.data_dir, context.sync_server, install_id);
    if (!config) return local_error(config.message());
    context.sync->spawn_sync_engine(context.service, *config);
    // The running engine, new or old, starts a run at once.
    (void)context.sync->request_sync_now();
    return kDone;
}

// Registers this computer and binds the library to the answer. The order is install id, cloud
// call, check of the reply, one write, engine start. Until both ids are found to be strings
// nothing is stored, so a bad reply leaves the old binding in place.
SyncTurnedOn register_device_with_cloud(const AccountContext& context, std::string_view op, sync::Value args,
                                        const std::string& name, const std::string& email) {
    auto id = read_install_id(context);
    if (!id) return std::move(id).error();
    args["installId"] = sync::make_string(*id);
    auto reply = call_sync_component(context, op, std::move(args));
    if (!reply) return std::move(reply).error();
    const sync::Value& v = *reply;
    if (!v.is_object()) return protocol_error(kNoDeviceInfo);
    auto device = v.find(sync::SecureString("deviceId"));
    auto space = v.find(sync::SecureString("spaceId"));
    if (device == v.end() || space == v.end() || !device->is_string() || !space->is_string())
        return protocol_error(kNoDeviceInfo);
    // The last sync time and error are cleared because they belong to an earlier binding. The "1"
    // is the exact text fetch_account_status compares with.
    std::vector<runtime::SyncKeyEntry> binding{
        {"device_id", std::string(sync::view_of(*device))},
        {"device_space_id", std::string(sync::view_of(*space))},
        {"device_name", name},
        {"platform", std::string(kPlatformId)},
        {"account_email", email},
        {"last_sync_ms", std::nullopt},
        {"last_error", std::nullopt},
        {"sync_enabled", std::string("1")},
    };
    auto written = write_kv(context.service, std::move(binding));
    if (!written) return std::move(written).error();
    // The binding is already stored at this point. If the start fails, sync still reads as on, and
    // start_sync_job can start the engine later without registering again.
    auto started = start_sync_for_space(context, *id);
    if (!started) return std::move(started).error();
    return name;
}

// Turns sync back on for a device registered earlier, without a call to the component.
SyncTurnedOn enable_sync_for_device(const AccountContext& context) {
    auto id = read_install_id(context);
    if (!id) return std::move(id).error();
    auto space = read_kv(context.service, "device_space_id");
    if (!space) return std::move(space).error();
    // Only the presence of the space id matters here; its value is not used further. Without it
    // there is no local binding to resume.
    if (!*space) return local_error(kNoDeviceRecorded);
    auto name = read_kv(context.service, "device_name");
    if (!name) return std::move(name).error();
    auto written = write_kv(context.service, {{"sync_enabled", std::string("1")}, {"last_error", std::nullopt}});
    if (!written) return std::move(written).error();
    auto started = start_sync_for_space(context, *id);
    if (!started) return std::move(started).error();
    return name->value_or("");
}

// The component's device id decides the path. Without one, the device is registered under `name`.
// With one, `name` and `email` are ignored and the stored name is returned: asking for "Laptop" on
// a device stored as "Desk" gives "Desk".
SyncTurnedOn register_after_status_job(const AccountContext& context, const std::string& name, const std::string& email) {
    auto status = read_status(context);
    if (!status) return std::move(status).error();
    if (!status->deviceId) return register_device_with_cloud(context, "device.register", args_of({{"name", name}}), name, email);
    return enable_sync_for_device(context);
}

// Skips the status question and sends device.register even if the component already knows a
// device.
SyncTurnedOn register_device_job(const AccountContext& context, const std::string& name, const std::string& email) {
    return register_device_with_cloud(context, "device.register", args_of({{"name", name}}), name, email);
}

// Starts the engine without touching stored keys or looking at sync_enabled, so the caller must
// already know that sync is on.
Done start_sync_job(const AccountContext& context) {
    auto id = read_install_id(context);
    if (!id) return std::move(id).error();
    return start_sync_for_space(context, *id);
}

}  // namespace murvale::app::account
