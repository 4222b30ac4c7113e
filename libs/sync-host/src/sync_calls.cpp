/*
 * Carries out the two record operations of the sync component, "records.pull" and "records.push".
 * Each request function builds the argument object, sends it through supervise_sync_component and
 * reads the reply into typed results. An error of the call itself is passed on unchanged, while a
 * reply that cannot be read becomes a protocol error with the generic message.
 */
#include "murvale/sync_host/sync_calls.h"

#include <array>

namespace murvale::sync_host {

namespace {

constexpr std::array<std::string_view, 3> kPullFields{"records", "nextSince", "hasMore"};
constexpr std::array<std::string_view, 4> kPulledFields{"recordId", "rev", "deleted", "body"};
constexpr std::array<std::string_view, 1> kPushFields{"results"};
constexpr std::array<std::string_view, 5> kOutcomeFields{"recordId", "ok", "rev", "conflict", "currentRev"};

// Unpacks a Result or returns its error from the enclosing function. It expands to several
// statements and declares two names, so it cannot be the sole body of an if without braces, and
// var must be new in its scope.
#define SYNC_HOST_TAKE(var, expr)             \
    auto var##_r = (expr);                    \
    if (!var##_r) return var##_r.error();     \
    auto var = std::move(*var##_r)

Result<PulledRecord> read_pulled(const sync::Value& v) {
    SYNC_HOST_TAKE(rec, sync::ValueRecord::open(v, kPulledFields));
    SYNC_HOST_TAKE(id, rec.string("recordId"));
    SYNC_HOST_TAKE(rev, rec.i64("rev"));
    SYNC_HOST_TAKE(deleted, rec.boolean("deleted"));
    SYNC_HOST_TAKE(body, rec.opt_string("body"));
    return PulledRecord{std::move(id), rev, deleted, std::move(body)};
}

Result<PushOutcome> read_outcome(const sync::Value& v) {
    SYNC_HOST_TAKE(rec, sync::ValueRecord::open(v, kOutcomeFields));
    SYNC_HOST_TAKE(id, rec.string("recordId"));
    SYNC_HOST_TAKE(ok, rec.boolean("ok"));
    SYNC_HOST_TAKE(rev, rec.i64("rev"));
    SYNC_HOST_TAKE(conflict, rec.boolean("conflict"));
    std::optional<std::int64_t> current;
    // A missing currentRev and a null one both leave current empty; a value of the wrong type
    // makes the whole outcome unreadable.
    if (const sync::Value* raw = rec.raw("currentRev"); raw && !raw->is_null()) {
        SYNC_HOST_TAKE(value, sync::value_i64(*raw));
        current = value;
    }
    return PushOutcome{std::move(id), ok, rev, conflict, current};
}

}  // namespace

Result<RecordsPullResult> read_records_pull_result(const sync::Value& value) {
    SYNC_HOST_TAKE(rec, sync::ValueRecord::open(value, kPullFields));
    SYNC_HOST_TAKE(records, rec.array("records"));
    SYNC_HOST_TAKE(next, rec.u64("nextSince"));
    SYNC_HOST_TAKE(more, rec.boolean("hasMore"));
    RecordsPullResult out;
    out.nextSince = next;
    out.hasMore = more;
    for (const auto& element : *records) {
        // One bad record fails the whole page. Leaving it out would hand the caller a nextSince
        // that has moved on without it.
        SYNC_HOST_TAKE(record, read_pulled(element));
        out.records.push_back(std::move(record));
    }
    return out;
}

Result<std::vector<PushOutcome>> read_records_push_result(const sync::Value& value) {
    SYNC_HOST_TAKE(rec, sync::ValueRecord::open(value, kPushFields));
    SYNC_HOST_TAKE(results, rec.array("results"));
    std::vector<PushOutcome> out;
    for (const auto& element : *results) {
        // Outcomes keep the order of the reply; whether they match the changes that were sent is
        // not checked here.
        SYNC_HOST_TAKE(outcome, read_outcome(element));
        out.push_back(std::move(outcome));
    }
    return out;
}

sync::Value records_pull_args(std::string_view space_id, std::int64_t since, std::uint32_t limit) {
    sync::Value args = sync::Value::object();
    args["spaceId"] = sync::make_string(space_id);
    // A negative since becomes 0, because the cast to unsigned would turn it into a huge number.
    args["since"] = static_cast<std::uint64_t>(since >= 1 ? since : 0);
    args["limit"] = static_cast<std::uint64_t>(limit);
    return args;
}

sync::Value records_push_args(std::string_view space_id, const std::vector<PushChange>& changes) {
    sync::Value list = sync::Value::array();
    for (const auto& c : changes) {
        sync::Value change = sync::Value::object();
        change["recordId"] = sync::make_string(c.recordId);
        change["baseRev"] = c.baseRev;
        change["deleted"] = c.deleted;
        // The key is present even without a body, with null as its value.
        change["body"] = c.body ? sync::make_string(*c.body) : sync::Value(nullptr);
        list.push_back(std::move(change));
    }
    sync::Value args = sync::Value::object();
    args["spaceId"] = sync::make_string(space_id);
    args["changes"] = std::move(list);
    return args;
}

SyncOutcome<RecordsPullResult> request_records_pull(SyncClient& client, std::string_view space_id, std::int64_t since,
                                                    std::uint32_t limit) {
    auto reply = supervise_sync_component(client, "records.pull", records_pull_args(space_id, since, limit));
    if (!reply) return std::move(reply).error();
    auto read = read_records_pull_result(*reply);
    // The reader's own error text is dropped, so the user sees the same message whatever part of
    // the reply was wrong.
    if (!read) return make_protocol_error(sync::kGenericMessage);
    return std::move(*read);
}

SyncOutcome<std::vector<PushOutcome>> request_records_push(SyncClient& client, std::string_view space_id,
                                                           const std::vector<PushChange>& changes) {
    auto reply = supervise_sync_component(client, "records.push", records_push_args(space_id, changes));
    if (!reply) return std::move(reply).error();
    auto read = read_records_push_result(*reply);
    // This error does not say whether the changes were stored, since the component had already
    // answered.
    if (!read) return make_protocol_error(sync::kGenericMessage);
    return std::move(*read);
}

}  // namespace murvale::sync_host
