/*
 * Runs a JSON list of sync steps against a freshly made sync client and writes a record for each
 * executed step, with pass and fail counts, beside the script. run_sync_test_script checks the
 * script, reads install_id, makes the client and hands the steps one at a time to run_step, which
 * serves three local.* operations here and passes other names to the component. The steps share
 * one client and one sync_kv, so their order matters, and the first failure ends the run. Each
 * record is redacted before it joins the output. An error before the first step is returned and
 * leaves no result file.
 */
#include "sync/sync_test_script.h"

#include "murvale/core/cli.h"
#include "murvale/core/text.h"
#include "murvale/platform/fs.h"
#include "murvale/sync_host/sync_calls.h"
#include "murvale/sync_host/sync_pass.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>

namespace murvale::app {

namespace {

using sync::Value;
using sync_host::SyncError;
using sync_host::SyncOutcome;

constexpr std::string_view kNoInstallId = "sync_kv 缺少 install_id";
constexpr std::string_view kNoSpace = "找不到该设备的云端空间";

Value object() { return Value::object(); }

// Gives nullopt alike for a value that is no object, a missing member and a member that is not a
// string, so callers choose their own default and need no type checks of their own.
std::optional<std::string> string_member(const Value& v, std::string_view key) {
    if (!v.is_object()) return std::nullopt;
    auto it = v.find(platform::SecureString(key.data(), key.size()));
    if (it == v.end() || !it->is_string()) return std::nullopt;
    return std::string(sync::view_of(*it));
}

// The value of every member named "token" or "recoveryKey", at any depth, becomes "<redacted>".
void redact_values(Value& v) {
    if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it) {
            const auto& key = it.key();
            const std::string_view name(key.data(), key.size());
            // A matching member is replaced whole, whatever its type, and is not walked further;
            // other members are searched for nested matches.
            if (name == "token" || name == "recoveryKey")
                *it = sync::make_string("<redacted>");
            else
                redact_values(*it);
        }
    } else if (v.is_array()) {
        for (auto& item : v) redact_values(item);
    }
}

// Two levels of failure: an error means the read itself failed, an empty optional means there is
// no value under the key. Callers have to test both before dereferencing.
Result<std::optional<std::string>> read_kv(const runtime::RuntimeService& service, const std::string& key) {
    return sync_host::map_kv_read_result(runtime::read_sync_value(service, key));
}

// Registers this device under the stored install_id, asks for the account status, then writes what
// both replies gave to sync_kv. Nothing is written unless both calls succeed, so sync_enabled is
// not set to 1 after a failed registration.
SyncOutcome<Value> local_enable(const runtime::RuntimeService& service, sync_host::SyncClient& client,
                                const Value& args) {
    const std::string name = string_member(args, "deviceName").value_or("Murvale");
    auto install = read_kv(service, "install_id");
    if (!install) return sync_host::make_sync_error(sync_host::kCodeLocal, install.message());
    if (!*install) return sync_host::make_sync_error(sync_host::kCodeLocal, kNoInstallId);

    Value reg_args = object();
    reg_args["name"] = sync::make_string(name);
    reg_args["installId"] = sync::make_string(**install);
    auto registered = sync_host::supervise_sync_component(client, "device.register", std::move(reg_args));
    if (!registered) return std::move(registered).error();
    auto status = sync_host::supervise_sync_component(client, "status", object());
    if (!status) return std::move(status).error();

    // The ids and the email are passed as optionals: a reply without the member, or with one that
    // is not a string, gives an empty entry here rather than an error.
    std::vector<runtime::SyncKeyEntry> entries{
        {"device_id", string_member(*registered, "deviceId")},
        {"device_space_id", string_member(*registered, "spaceId")},
        {"device_name", name},
        {"platform", std::string("windows")},
        {"account_email", string_member(*status, "email")},
        {"sync_enabled", std::string("1")},
    };
    auto written = sync_host::map_kv_write_result(runtime::request_write_sync_value(service, std::move(entries)));
    if (!written) return sync_host::make_sync_error(sync_host::kCodeLocal, written.message());
    // The whole registration reply becomes the step's result; the run loop redacts it before it is
    // written.
    return std::move(*registered);
}

SyncOutcome<Value> local_sync_now(const runtime::RuntimeService& service, sync_host::SyncClient& client) {
    auto stats = sync_host::run_sync_pass(service, client, true);
    if (!stats) return sync_host::make_sync_error(stats.error().code, stats.error().message);
    Value result = object();
    result["pushed"] = stats->pushed;
    result["deleted"] = stats->deleted;
    result["conflictsResolved"] = stats->conflictsResolved;
    return result;
}

}  // namespace

// Looks up the device's space in the component's device list, then pulls that space page by page
// into one array. A failed page ends the step with its error, and the records gathered so far are
// dropped.
SyncOutcome<Value> dump_space_step(sync_host::SyncClient& client, const Value& args) {
    const std::string device_id = string_member(args, "deviceId").value_or("");
    auto listed = sync_host::supervise_sync_component(client, "device.list", object());
    if (!listed) return std::move(listed).error();
    std::optional<std::string> space;
    if (listed->is_object()) {
        auto devices = listed->find("devices");
        if (devices != listed->end() && devices->is_array()) {
            for (const auto& d : *devices) {
                // An entry without a string id compares as nullopt, which differs from any string,
                // so it is skipped even when deviceId was not given and device_id is empty.
                if (string_member(d, "id") != device_id) continue;
                // The first device with the id decides: if it has no string spaceId, the search
                // still stops and the step reports that no space was found.
                space = string_member(d, "spaceId");
                break;
            }
        }
    }
    if (!space) return sync_host::make_sync_error(sync_host::kCodeLocal, kNoSpace);

    Value records = Value::array();
    // The cursor starts at 0 and takes each page's nextSince. If the first page says 500 with
    // hasMore set, the next request asks from 500; if that one answers 500 again with hasMore, the
    // step fails.
    std::int64_t since = 0;
    for (;;) {
        auto page = sync_host::request_records_pull(client, *space, since, 500);
        if (!page) return sync_host::make_sync_error(page.error().code, page.error().message);
        for (const auto& r : page->records) {
            Value rec = object();
            rec["recordId"] = sync::make_string(r.recordId);
            rec["rev"] = r.rev;
            rec["deleted"] = r.deleted;
            // A record without a body is written as null, which keeps it apart from one whose body
            // is an empty string.
            rec["body"] = r.body ? sync::make_string(*r.body) : Value(nullptr);
            records.push_back(std::move(rec));
        }
        if (!page->hasMore) break;
        // A cursor that does not move on (or leaves the signed range) would page for ever.
        if (page->nextSince <= static_cast<std::uint64_t>(since) ||
            page->nextSince > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return sync_host::make_protocol_error(sync::kGenericMessage);
        since = static_cast<std::int64_t>(page->nextSince);
    }
    Value result = object();
    result["spaceId"] = sync::make_string(*space);
    result["records"] = std::move(records);
    return result;
}

void redact_secrets(Value& value) { redact_values(value); }

namespace {

// Names not matched here, the empty one included, go to the component unchanged, so a script can
// call its operations directly and an unknown name comes back as that step's outcome.
SyncOutcome<Value> run_step(const runtime::RuntimeService& service, sync_host::SyncClient& client,
                            const std::string& op, const Value& args) {
    if (op == "local.enable") return local_enable(service, client, args);
    if (op == "local.sync_now") return local_sync_now(service, client);
    if (op == "local.dump_space") return dump_space_step(client, args);
    return sync_host::supervise_sync_component(client, op, args);
}

}  // namespace

// Appends to the full file name instead of replacing the extension, so a.json and a.txt in one
// folder get separate results.
std::filesystem::path sync_test_result_path(const std::filesystem::path& script) {
    std::filesystem::path out = script;
    out += ".result.json";
    return out;
}

Status run_sync_test_script(const std::filesystem::path& script, const runtime::RuntimeService& service,
                            const std::optional<std::string>& server) {
    auto text = platform::read_file(script);
    if (!text) return text.error();
    // Checked before parsing so that a wrongly encoded script gets its own message instead of a
    // JSON syntax error.
    if (!text::is_valid_utf8(*text)) return make_error("同步测试脚本不是有效的 UTF-8 文本：" + script.string());
    auto parsed = sync::parse_value(*text);
    if (!parsed) {
        // The value reader gives no reason; the plain JSON reader says where it failed.
        try {
            const auto checked = nlohmann::json::parse(*text);
            (void)checked;
        } catch (const nlohmann::json::exception& e) {
            return make_error(e.what());
        }
        return make_error("同步测试脚本不是有效的 JSON：" + script.string());
    }
    // A script without a steps array is not an error: the list stays empty and the result reports
    // 0 passed and 0 failed.
    std::vector<Value> steps;
    if (parsed->is_object()) {
        auto it = parsed->find("steps");
        if (it != parsed->end() && it->is_array())
            for (const auto& s : *it) steps.push_back(s);
    }

    // Needed before the client can be made, since the launch configuration takes the install id.
    auto install = read_kv(service, "install_id");
    if (!install) return install.error();
    if (!*install) return make_error(std::string(kNoInstallId));
    auto config = sync_host::sync_component_launch_config(service.data_dir(), server, **install);
    if (!config) return config.error();
    auto client = std::make_shared<sync_host::SyncClient>(std::move(*config));
    sync_host::replace_sync_client(client);

    Value records = Value::array();
    std::uint64_t pass = 0, fail = 0;
    for (const auto& step : steps) {
        // A step that is no object, or has no string op, is still run, with an empty name, and
        // gets a record like the others.
        const std::string op = string_member(step, "op").value_or("");
        Value args = object();
        if (step.is_object()) {
            auto it = step.find("args");
            if (it != step.end()) args = *it;
        }
        auto outcome = run_step(service, *client, op, args);
        Value record = object();
        record["op"] = sync::make_string(op);
        record["ok"] = outcome.ok();
        if (outcome) {
            record["result"] = std::move(*outcome);
            ++pass;
        } else {
            Value error = object();
            error["code"] = sync::make_string(outcome.error().code);
            error["message"] = sync::make_string(outcome.error().message);
            record["error"] = std::move(error);
            ++fail;
        }
        // Runs on the finished record, so results and errors pass through the same redaction
        // before they are kept.
        redact_secrets(record);
        records.push_back(std::move(record));
        // Later steps may depend on this one, so they are neither run nor recorded. With three
        // steps and the second failing, the file holds two records, pass 1 and fail 1.
        if (!outcome) break;
    }
    // This function's own share of the client goes first, so it does not keep the client alive
    // past the removal below.
    client.reset();
    sync_host::remove_sync_client();

    Value result = object();
    result["steps"] = std::move(records);
    result["pass"] = pass;
    result["fail"] = fail;
    // Two-space indent, keys in byte order (the value's objects are ordered maps), no final LF.
    const auto dumped = result.dump(2, ' ', false, Value::error_handler_t::replace);
    const auto target = sync_test_result_path(script);
    auto tmp = target;
    tmp += ".tmp";
    return platform::replace_file_atomically(tmp, target, std::string_view(dumped.data(), dumped.size()));
}

}  // namespace murvale::app
