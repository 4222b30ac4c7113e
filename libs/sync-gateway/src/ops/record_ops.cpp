/*
 * Moves records between the caller, who sees plain text, and the cloud, which gets and returns
 * sealed bodies. Pull fetches one page and opens each live body with the master key. Push seals
 * the whole batch, sends it in one call and then matches the reply back to the changes. The
 * opening step, open_record_text, is shared with the snapshot and trash handlers.
 */
#include "../args.h"
#include "operations.h"

#include "murvale/cloud/cloud_api.h"
#include "murvale/core/text.h"

namespace murvale::gateway::ops {

namespace {
// Follows the cloud client's own limit for one call, so a batch accepted here fits in a single
// request.
constexpr std::size_t kMaxPushChanges = cloud::kMaxPushChangesPerCall;
// A larger page size is lowered to this, not refused.
constexpr std::uint32_t kMaxPullLimit = 1000;
}  // namespace

// Space and record id must be those the body was sealed with, which is why push hands over the
// same pair.
Result<SecureString> open_record_text(const cloud::MasterKey& master_key, std::string_view space_id,
                                      std::string_view record_id, std::span<const unsigned char> sealed) {
    auto opened = cloud::decrypt_record_body(master_key, space_id, record_id, sealed);
    if (!opened) return opened.error();
    const std::string_view text = platform::as_text(*opened);
    // Decrypting proves nothing about the encoding, and the result goes into the reply as text, so
    // bytes that are not UTF-8 are refused.
    if (!text::is_valid_utf8(text)) return make_error("云端记录内容无法读取");
    return SecureString(text.data(), text.size());
}

IpcResult<Value> handle_records_pull(GatewayState& state, const Value& args) {
    auto a = read_records_pull_args(args);
    if (!a) return sync::generic_protocol_error();
    auto master = require_unlocked(state);
    if (!master) return std::move(master).error();
    auto client = get_api_client(state);
    if (!client) return std::move(client).error();
    // Keeps the page size between 1 and 1000: 0 becomes 1, 50 stays 50 and 5000 becomes 1000.
    const std::uint32_t limit = a->limit == 0 ? 1 : std::min(a->limit, kMaxPullLimit);
    auto page = cloud::pull_records(**client, a->space_id, a->since, limit);
    if (!page) return session_cloud_error(state, std::move(page).error());

    Value records = Value::array();
    for (const auto& r : page->records) {
        Value entry = Value::object();
        entry["recordId"] = sync::make_string(r.record_id);
        entry["rev"] = r.rev;
        entry["deleted"] = r.deleted;
        // Deleted records and records without a ciphertext get an explicit null, so the body key
        // is present in every entry.
        if (r.deleted || !r.ciphertext) {
            entry["body"] = nullptr;
        } else {
            // One record that does not open fails the page: a partial page would look complete.
            auto body = open_record_text(*master, a->space_id, r.record_id, *r.ciphertext);
            if (!body) return sync::ipc_error(sync::kCodeProtocol, body.message());
            entry["body"] = Value(std::move(*body));
        }
        records.push_back(std::move(entry));
    }
    Value out = Value::object();
    out["records"] = std::move(records);
    // Both paging values are passed on as the server gave them. The caller sends nextSince back as
    // since to get the following page.
    out["nextSince"] = page->next_since;
    out["hasMore"] = page->has_more;
    return out;
}

IpcResult<Value> handle_records_push(GatewayState& state, const Value& args) {
    auto push = read_records_push_args(args);
    if (!push) return sync::generic_protocol_error();
    // Comes before every other check, so a signed-out caller learns the limit too.
    if (push->changes.size() > kMaxPushChanges)
        return sync::ipc_error(sync::kCodeProtocol, "一次最多上传 " + std::to_string(kMaxPushChanges) + " 条记录");
    auto master = require_unlocked(state);
    if (!master) return std::move(master).error();

    // Everything is sealed before anything is sent, so a bad change never leaves half a batch.
    std::vector<cloud::PushChangeOut> prepared;
    prepared.reserve(push->changes.size());
    for (const auto& change : push->changes) {
        cloud::PushChangeOut out;
        out.record_id = change.record_id;
        // A negative base revision is sent as 0, so -3 becomes 0 while 7 stays 7.
        out.base_rev = change.base_rev < 0 ? 0 : change.base_rev;
        out.deleted = change.deleted;
        // A deletion is sent without ciphertext, and a body given along with it is ignored. A live
        // change must have one, though an empty body still counts.
        if (!change.deleted) {
            if (!change.body) return sync::generic_protocol_error();
            auto sealed = cloud::encrypt_record_body(*master, push->space_id, change.record_id,
                                                     platform::as_bytes(std::string_view(change.body->data(), change.body->size())));
            if (!sealed) return sync::ipc_error(sync::kCodeProtocol, sealed.message());
            out.ciphertext = std::move(*sealed);
        }
        prepared.push_back(std::move(out));
    }

    auto client = get_api_client(state);
    if (!client) return std::move(client).error();
    auto reply = cloud::push_records(**client, push->space_id, prepared);
    if (!reply) return session_cloud_error(state, std::move(reply).error());

    Value results = Value::array();
    // Walks the changes, not the reply, so the caller gets one result per change, in the order
    // sent, whatever order the server used.
    for (const auto& change : prepared) {
        Value outcome = Value::object();
        outcome["recordId"] = sync::make_string(change.record_id);
        const cloud::AppliedChange* applied = nullptr;
        for (const auto& a : reply->applied) {
            if (a.record_id == change.record_id) {
                applied = &a;
                break;
            }
        }
        const cloud::ConflictChange* conflict = nullptr;
        // Conflicts are searched only when the change was not applied, so ok and conflict are
        // never both true.
        if (applied == nullptr) {
            for (const auto& c : reply->conflicts) {
                if (c.record_id == change.record_id) {
                    conflict = &c;
                    break;
                }
            }
        }
        // There are three outcomes. An applied change has ok true and its new rev; a conflict has
        // ok false, rev 0 and the server's currentRev; a change the reply does not mention has ok
        // and conflict false and a null currentRev.
        outcome["ok"] = applied != nullptr;
        outcome["rev"] = applied != nullptr ? applied->rev : std::int64_t{0};
        outcome["conflict"] = conflict != nullptr;
        outcome["currentRev"] = conflict != nullptr ? Value(conflict->current_rev) : Value(nullptr);
        results.push_back(std::move(outcome));
    }
    Value out = Value::object();
    out["results"] = std::move(results);
    return out;
}

}  // namespace murvale::gateway::ops
