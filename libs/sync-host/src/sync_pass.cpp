/*
 * Sends local command changes to the cloud in one pass and records how the pass ended. A space
 * without a stored cursor gets a full upload of its commands; otherwise the outbox is read batch
 * by batch. Both ways build their changes with prepare_change and send them through push_changes,
 * which acknowledges accepted records in the local store and retries conflicts once. Store
 * failures come back under kCodeLocal, while errors of the sync client keep their own code. The
 * first error ends the upload, but batches acknowledged before it stay acknowledged.
 */
#include "murvale/sync_host/sync_pass.h"

#include "murvale/core/text.h"
#include "murvale/runtime/command_index.h"
#include "murvale/sync/record_body.h"
#include "murvale/sync_host/account_texts.h"

#include <algorithm>
#include <limits>

namespace murvale::sync_host {

namespace {

SyncError local_error(const Error& error) { return {std::string(kCodeLocal), error.message}; }
SyncError local_error(std::string_view text) { return {std::string(kCodeLocal), std::string(text)}; }

// Every revision of the space's sync base, read once per batch.
SyncOutcome<std::map<std::string, std::int64_t>> base_revisions(const runtime::RuntimeService& service,
                                                                const std::string& space_id) {
    auto revs = map_kv_read_result(runtime::read_base_revisions(service, space_id));
    if (!revs) return local_error(revs.error());
    return std::move(*revs);
}

SyncOutcome<std::monostate> acknowledge_pushed_batch(const runtime::RuntimeService& service,
                                                     const std::string& space_id,
                                                     std::vector<runtime::PushedRecord> entries) {
    auto done = map_kv_write_result(runtime::request_ack_pushed_records(service, space_id, std::move(entries)));
    if (!done) return local_error(done.error());
    return std::monostate{};
}

// The result points into outcomes, so the vector must outlive it. Null means the reply did not
// mention the record.
const PushOutcome* first_outcome(const std::vector<PushOutcome>& outcomes, const std::string& record_id) {
    for (const auto& o : outcomes)
        if (o.recordId == record_id) return &o;
    return nullptr;
}

std::vector<PushChange> wire_changes(const std::vector<PendingChange>& changes) {
    std::vector<PushChange> out;
    out.reserve(changes.size());
    for (const auto& c : changes) out.push_back({c.recordId, c.baseRev, c.deleted, c.body});
    return out;
}

// The acknowledgement names the seq that was read along with the change, not the newest one, so it
// speaks only for the version actually sent. A deletion carries no body.
runtime::PushedRecord ack_of(const PendingChange& change, std::int64_t rev) {
    return {change.recordId, change.deleted ? std::nullopt : change.body, change.entry.seq, rev};
}

void count(SyncPassStats& stats, const PendingChange& change) {
    if (change.deleted)
        ++stats.deleted;
    else
        ++stats.pushed;
}

}  // namespace

// The key is uid and seq together: after (u, 4) was handled, the same row read again is skipped,
// but (u, 7) counts as new work.
bool key_not_in_set(const HandledSet& handled, const OutboxEntry& entry) {
    return !handled.contains({entry.uid, entry.seq});
}

Status map_kv_write_result(Result<runtime::DoneReply> queued) {
    // There are three ways to fail: the request was not queued, no reply came back, or the reply
    // itself holds an error. The last is passed on unchanged.
    if (!queued) return queued.error();
    auto reply = queued->recv();
    if (!reply) return make_error(std::string(kStoreThreadGone));
    return std::move(*reply);
}

SyncOutcome<std::optional<PendingChange>> prepare_change(const runtime::RuntimeService& service,
                                                         const std::string& space_id,
                                                         const std::map<std::string, std::int64_t>& base_revisions,
                                                         OutboxEntry entry) {
    PendingChange change;
    change.recordId = entry.uid;
    change.deleted = entry.deleted;
    // With no stored revision for the uid, baseRev keeps its default.
    if (auto it = base_revisions.find(entry.uid); it != base_revisions.end()) change.baseRev = it->second;
    if (!entry.deleted) {
        // An empty optional is no error: the row is not a deletion but has no command to send, and
        // callers skip it.
        if (!entry.command) return std::optional<PendingChange>();
        auto base = map_kv_read_result(runtime::read_base_record_body(service, space_id, entry.uid));
        if (!base) return local_error(base.error());
        // base_view only points into the string held by base, so base has to stay alive until the
        // record has been built.
        std::optional<std::string_view> base_view;
        if (*base) base_view = **base;
        change.body = sync::record_from_command(*entry.command, entry.usage, entry.updated_at_ms, base_view);
    }
    // Moved last, because the lines above still read the command, usage and time from entry.
    change.entry = std::move(entry);
    return std::optional<PendingChange>(std::move(change));
}

SyncOutcome<std::monostate> push_changes(const runtime::RuntimeService& service, SyncClient& client,
                                         const std::string& space_id, const std::vector<PendingChange>& changes,
                                         SyncPassStats& stats) {
    // Up to two requests are made. Accepted changes of the first are acknowledged before the
    // second goes out, so a failure of the second does not lose them. A change that is missing
    // from the reply, or refused without a conflict, is not acknowledged and causes no error.
    auto outcomes = request_records_push(client, space_id, wire_changes(changes));
    if (!outcomes) return std::move(outcomes).error();

    std::vector<runtime::PushedRecord> acks;
    std::vector<PendingChange> repush;
    for (const auto& change : changes) {
        const PushOutcome* o = first_outcome(*outcomes, change.recordId);
        if (!o) continue;
        if (o->ok) {
            acks.push_back(ack_of(change, o->rev));
            count(stats, change);
        } else if (o->conflict) {
            // Our copy wins: sent again over the cloud's current revision.
            PendingChange again = change;
            // For example, a change based on revision 4 that meets revision 7 in the cloud is
            // resent with baseRev 7. If the reply gives no current revision, 0 is sent.
            again.baseRev = o->currentRev.value_or(0);
            repush.push_back(std::move(again));
        }
    }
    if (!acks.empty()) {
        auto done = acknowledge_pushed_batch(service, space_id, std::move(acks));
        if (!done) return done;
    }
    if (repush.empty()) return std::monostate{};

    auto second = request_records_push(client, space_id, wire_changes(repush));
    if (!second) return std::move(second).error();
    std::vector<runtime::PushedRecord> resolved;
    for (const auto& change : repush) {
        // Unlike first_outcome, this looks past failed outcomes for the same record until it finds
        // an accepted one.
        const PushOutcome* ok = nullptr;
        for (const auto& o : *second)
            if (o.recordId == change.recordId && o.ok) {
                ok = &o;
                break;
            }
        // A second conflict stays queued for a later pass; it is not pushed a third time.
        if (!ok) continue;
        resolved.push_back(ack_of(change, ok->rev));
        count(stats, change);
        // Comes on top of the normal count: a resent deletion that is accepted adds one to deleted
        // and one here.
        ++stats.conflictsResolved;
    }
    if (!resolved.empty()) return acknowledge_pushed_batch(service, space_id, std::move(resolved));
    return std::monostate{};
}

namespace {

SyncOutcome<std::monostate> first_upload(const runtime::RuntimeService& service, SyncClient& client,
                                         const std::string& space_id, SyncPassStats& stats) {
    // Prepares the whole list before sending anything, so a store error during preparation leaves
    // the cloud untouched. If a later batch fails, no cursor is written, and the next pass starts
    // the full upload over.
    auto revs = base_revisions(service, space_id);
    if (!revs) return std::move(revs).error();
    auto uids = map_kv_read_result(runtime::read_command_uids(service));
    if (!uids) return local_error(uids.error());
    const auto commands = runtime::list_commands(service);
    const std::int64_t now = now_unix_ms();

    std::vector<PendingChange> prepared;
    for (const auto& command : commands) {
        auto uid = uids->find(command.id);
        // A command without a uid cannot be addressed in the cloud and is left out.
        if (uid == uids->end()) continue;
        OutboxEntry entry;
        entry.uid = uid->second;
        // These changes do not come from outbox rows, so they have no seq of their own; 0 is what
        // goes into their acknowledgements.
        entry.seq = 0;
        entry.command = command;
        entry.updated_at_ms = now;
        auto change = prepare_change(service, space_id, *revs, std::move(entry));
        if (!change) return std::move(change).error();
        if (*change) prepared.push_back(std::move(**change));
    }
    for (std::size_t start = 0; start < prepared.size(); start += kPushBatchSize) {
        // The last batch may be shorter: were kPushBatchSize 100, then 250 changes would go out as
        // 100, 100 and 50.
        const auto end = std::min(prepared.size(), start + kPushBatchSize);
        std::vector<PendingChange> batch(std::make_move_iterator(prepared.begin() + static_cast<std::ptrdiff_t>(start)),
                                         std::make_move_iterator(prepared.begin() + static_cast<std::ptrdiff_t>(end)));
        auto pushed = push_changes(service, client, space_id, batch, stats);
        if (!pushed) return pushed;
    }
    return std::monostate{};
}

SyncOutcome<std::monostate> outbox_passes(const runtime::RuntimeService& service, SyncClient& client,
                                          const std::string& space_id, bool include_usage, SyncPassStats& stats) {
    HandledSet handled;
    bool pushed_any = false;
    // Reading on after the highest `seq` taken keeps rows the cloud refuses from hiding newer
    // ones; a renewed row has a newer `seq` and so still comes in this pass.
    std::optional<std::int64_t> after;
    for (;;) {
        auto read = after ? runtime::read_outbox_batch(service, kPushBatchSize, include_usage, *after)
                          : runtime::read_outbox_batch(service, kPushBatchSize, include_usage);
        auto rows = map_kv_read_result(std::move(read));
        if (!rows) return local_error(rows.error());
        std::vector<OutboxEntry> fresh;
        for (auto& row : *rows)
            if (key_not_in_set(handled, row)) fresh.push_back(std::move(row));
        if (fresh.empty()) break;
        // Sorting has to come before the cut, so that the lowest seqs are kept. The rows cut off
        // lie after the new read position and are read again in the next round.
        std::stable_sort(fresh.begin(), fresh.end(),
                         [](const OutboxEntry& a, const OutboxEntry& b) { return a.seq < b.seq; });
        if (fresh.size() > kPushBatchSize) fresh.resize(kPushBatchSize);

        // Read again for each batch, since push_changes may have acknowledged records in between.
        auto revs = base_revisions(service, space_id);
        if (!revs) return std::move(revs).error();
        std::vector<PendingChange> prepared;
        for (auto& entry : fresh) {
            handled.insert({entry.uid, entry.seq});
            // Follows the highest seq taken, including rows that prepare_change goes on to skip.
            // After rows 3, 5 and 9 the next read starts after 9.
            after = std::max(after.value_or(std::numeric_limits<std::int64_t>::min()), entry.seq);
            auto change = prepare_change(service, space_id, *revs, std::move(entry));
            if (!change) return std::move(change).error();
            if (*change) prepared.push_back(std::move(**change));
        }
        // A batch of skipped rows only moves the read on; the read past the last row ends the loop.
        if (prepared.empty()) continue;
        auto pushed = push_changes(service, client, space_id, prepared, stats);
        if (!pushed) return pushed;
        pushed_any = true;
    }
    // Also true when rows were read but none of them gave a change to send. Only the error of the
    // probe matters; what it pulls is not looked at.
    if (!pushed_any) {
        // Nothing to send: still ask the component once, so a locked or signed-out account shows.
        auto probe = request_records_pull(client, space_id, std::numeric_limits<std::int64_t>::max(), 1);
        if (!probe) return std::move(probe).error();
    }
    return std::monostate{};
}

}  // namespace

SyncOutcome<SyncPassStats> run_sync_pass(const runtime::RuntimeService& service, SyncClient& client,
                                         bool include_usage) {
    auto space = map_kv_read_result(runtime::read_sync_value(service, "device_space_id"));
    if (!space) return local_error(space.error());
    // Without a space id the pass ends here, before anything is sent or last_error is touched.
    if (!*space) return local_error(kNotSetUp);
    const std::string space_id = **space;
    const std::string cursor_key = "cursor:" + space_id;
    auto cursor = map_kv_read_result(runtime::read_sync_value(service, cursor_key));
    if (!cursor) return local_error(cursor.error());
    // The mere presence of the cursor decides, not its value.
    const bool first = !cursor->has_value();

    SyncPassStats stats;
    auto outcome = first ? first_upload(service, client, space_id, stats)
                         : outbox_passes(service, client, space_id, include_usage, stats);

    // A pass cut off by our own shut-down is no failure of sync: leave the record as it was.
    if (!outcome && client.exiting()) return std::move(outcome).error();

    // The time is written for failed passes too, so last_sync_ms marks the last attempt that was
    // recorded, not the last success.
    std::vector<runtime::SyncKeyEntry> finish{{"last_sync_ms", std::to_string(now_unix_ms())}};
    if (outcome) {
        finish.push_back({"last_error", std::nullopt});
        // Written only after the full upload succeeded, which switches later passes to the outbox.
        if (first) finish.push_back({cursor_key, "0"});
    } else {
        // Shown in the tray menu and the status lines: a cloud message of any length is cut here.
        finish.push_back({"last_error", text::quoted_value(user_message_for_error_code(outcome.error().code,
                                                                                       outcome.error().message))});
    }
    (void)map_kv_write_result(runtime::request_write_sync_value(service, std::move(finish)));
    // The result reflects the upload alone; whether the write above was stored does not change it.
    if (!outcome) return std::move(outcome).error();
    return stats;
}

}  // namespace murvale::sync_host
