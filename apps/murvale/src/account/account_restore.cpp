/*
 * Restores commands from a cloud copy, either a device's current records or one of its snapshots,
 * into this computer's library. The page moves from source to version to confirmation, and its
 * handlers pass copies of the chosen rows to jobs that do the blocking calls and hand results back
 * to the window. A fetch pulls the live records, reads the snapshot if one was chosen, decodes
 * both into candidates and opens the review. Nothing about this computer's device or sync changes
 * until the review commits; then the account is read again and the computer keeps, attaches or
 * registers a device. The page's lists live in one per-thread state that row indices point into.
 */
#include "account/account_restore.h"

#include "account/account_key_file.h"
#include "account/account_pages.h"

#include "murvale/core/text.h"
#include "murvale/runtime/service.h"
#include "murvale/sync/protocol.h"
#include "murvale/sync_host/sync_error.h"
#include "services/ui_state.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <span>
#include <system_error>
#include <thread>

namespace murvale::app::account {

namespace {

constexpr std::array<std::string_view, 1> kSnapshotGetFields{"records"};
constexpr std::array<std::string_view, 3> kSnapshotRecordFields{"recordId", "rev", "body"};

// Limits are detected on this computer, so they carry the local code with a sentence for the user,
// unlike malformed replies, which become protocol errors.
sync_host::SyncError limit_error(std::string_view sentence) {
    return sync_host::make_sync_error(sync_host::kCodeLocal, sentence);
}

// Refuses a record when any of the three fields is missing or has the wrong type. Snapshot records
// are asked for without a deletion mark, so each is built as not deleted.
std::optional<sync::SnapshotRecord> read_snapshot_record(const sync::Value& v) {
    if (!v.is_object()) return std::nullopt;
    auto rec = sync::ValueRecord::open(v, kSnapshotRecordFields);
    if (!rec) return std::nullopt;
    auto id = rec->string("recordId");
    auto rev = rec->i64("rev");
    auto body = rec->string("body");
    if (!id || !rev || !body) return std::nullopt;
    return sync::SnapshotRecord{std::move(*id), *rev, false, std::move(*body)};
}

}  // namespace

// Reads a space page by page from cursor 0 until a page says there is no more. Deleted records are
// kept in the result too, so they use up the read limit, while the smaller question of how many
// commands there are is asked of undeleted records alone. Any failed page drops what was gathered
// and returns its error.
sync_host::SyncOutcome<std::vector<sync::SnapshotRecord>> pull_live_state(const RestorePullPage& pull) {
    std::vector<sync::SnapshotRecord> records;
    std::size_t live = 0;
    std::int64_t since = 0;
    for (;;) {
        auto page = pull(since, kRestorePullPage);
        if (!page) return std::move(page).error();
        // Tested before the page is appended, so the vector never grows past the limit; landing
        // exactly on it is still accepted.
        if (records.size() + page->records.size() > kMaxRestoreRecordsRead) return limit_error(kRestoreTooManyRecords);
        for (auto& r : page->records) {
            if (!r.deleted) ++live;
            records.push_back({std::move(r.recordId), r.rev, r.deleted, std::move(r.body)});
        }
        if (live > kMaxRestoreLiveRecords) return limit_error(kRestoreTooManyCommands);
        if (!page->hasMore) break;
        // A cursor that stays put would ask for the same page for ever.
        constexpr auto kMaxCursor = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        // The unsigned comparison comes first so that the cast cannot turn a huge cursor negative.
        // With since at 500, a next cursor of 500 or 499 ends the pull with an error, and 501 goes
        // on.
        if (page->nextSince > kMaxCursor || static_cast<std::int64_t>(page->nextSince) <= since)
            return sync_host::make_protocol_error(sync::kGenericMessage);
        since = static_cast<std::int64_t>(page->nextSince);
    }
    return records;
}

// All or nothing: one malformed element rejects the whole reply, so a restore never goes ahead
// with records silently left out. An empty array is valid and gives an empty vector, which callers
// must tell apart from no value.
std::optional<std::vector<sync::SnapshotRecord>> read_snapshot_records(const sync::Value& result) {
    if (!result.is_object()) return std::nullopt;
    auto rec = sync::ValueRecord::open(result, kSnapshotGetFields);
    if (!rec) return std::nullopt;
    auto list = rec->array("records");
    if (!list || !(*list)->is_array()) return std::nullopt;
    std::vector<sync::SnapshotRecord> out;
    out.reserve((*list)->size());
    for (const auto& element : **list) {
        auto record = read_snapshot_record(element);
        if (!record) return std::nullopt;
        out.push_back(std::move(*record));
    }
    return out;
}

namespace {

// Reading the bodies is most of a restore's work: a large state is read in slices on several
// threads, and the slices joined in order.
sync::RestoreList decode_records(const std::vector<sync::SnapshotRecord>& records) {
    constexpr std::size_t kSlice = 4096;
    // The standard lets hardware_concurrency return 0 when the number is unknown; that becomes 1,
    // which leads to the single-threaded path below.
    const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
    // One worker per started slice, at most 8 and at most the hardware's threads. For 10000
    // records on 8 threads this is (10000 + 4095) / 4096 = 3 workers, and per becomes (10000 + 2)
    // / 3 = 3334, giving slices of 3334, 3334 and 3332. No records gives 0 workers, which the next
    // line also handles directly.
    const std::size_t workers = std::min<std::size_t>({8, hardware, (records.size() + kSlice - 1) / kSlice});
    if (workers <= 1) return sync::commands_from_snapshot_records(records);
    const std::span<const sync::SnapshotRecord> all(records);
    const std::size_t per = (records.size() + workers - 1) / workers;
    // Sized in full before any thread starts, because the threads hold references to its elements
    // and a later growth would move them. Each thread writes its own element alone, so no lock is
    // needed.
    std::vector<sync::RestoreList> parts(workers);
    std::vector<std::thread> threads;
    for (std::size_t w = 1; w < workers; ++w) {
        // Both the start and the length are clamped, since subspan beyond the end of the span is
        // undefined behaviour.
        const std::size_t from = std::min(w * per, all.size());
        const auto slice = all.subspan(from, std::min(per, all.size() - from));
        try {
            threads.emplace_back([&part = parts[w], slice] { part = sync::commands_from_snapshot_records(slice); });
        } catch (const std::system_error&) {
            parts[w] = sync::commands_from_snapshot_records(slice);  // no thread to spare: read it here
        }
    }
    // The calling thread reads the first slice itself, so only workers - 1 threads are started.
    // The parts may be read only after the joins that follow.
    parts[0] = sync::commands_from_snapshot_records(all.subspan(0, std::min(per, all.size())));
    for (auto& t : threads) t.join();
    sync::RestoreList out = std::move(parts[0]);
    // Joining by slice index, not by which thread finished first, keeps the candidates in the
    // order of the records, the same as the single-threaded path gives.
    for (std::size_t w = 1; w < workers; ++w) {
        out.unreadable += parts[w].unreadable;
        std::move(parts[w].candidates.begin(), parts[w].candidates.end(), std::back_inserter(out.candidates));
    }
    return out;
}

}  // namespace

// Turns records into what the review needs: candidates labelled with the source device, the
// adoption preview against the live state, and the number of records that could not be read. Both
// lists may be the same object, as happens when the current state is restored.
RestoreFetchResult decode_restore(const std::vector<sync::SnapshotRecord>& restored,
                                  const std::vector<sync::SnapshotRecord>& live, const RestoreFetchInput& input) {
    sync::RestoreList decoded = decode_records(restored);
    RestoreFetchResult out;
    // The decoded candidates are passed on without being moved, because the preview on the next
    // line reads them again.
    out.candidates = sync_host::restore_review_candidates(decoded.candidates, input.source.name, input.source.platform);
    out.adoption = sync_host::snapshot_restore_preview(input.source.spaceId, live, decoded.candidates, input.same_identity);
    out.unreadable = decoded.unreadable;
    return out;
}

// The live state is pulled first even for a snapshot, because decode_restore compares the restored
// commands with it. The two callables carry all cloud access, so this function holds just the
// order of calls and the checks on their replies.
sync_host::SyncOutcome<RestoreFetchResult> fetch_restore_version(const RestorePullPage& pull, const RestoreCall& call,
                                                                 const RestoreFetchInput& input) {
    auto live = pull_live_state(pull);
    if (!live) return std::move(live).error();
    // A version without a snapshot stands for the current cloud state, so the records just pulled
    // serve as both sides and no second request is made.
    if (!input.version.snapshot) return decode_restore(*live, *live, input);
    sync::Value args = sync::Value::object();
    args["spaceId"] = sync::make_string(input.source.spaceId);
    args["snapshotId"] = sync::make_string(input.version.snapshot->id);
    auto reply = call("snapshots.get", std::move(args), {"records"});
    if (!reply) return std::move(reply).error();
    auto records = read_snapshot_records(*reply);
    if (!records) return sync_host::make_protocol_error(sync::kGenericMessage);
    // The limit for live records applies to the full size here, since snapshot records are all
    // built as not deleted.
    if (records->size() > kMaxRestoreLiveRecords) return limit_error(kRestoreTooManyCommands);
    return decode_restore(*records, *live, input);
}

// Decides which device this computer will be after the restore; the second member tells the
// preview whether that is the source device itself. A registered computer keeps its device even if
// takeover is ticked, and counts as the same only when the source is its own row. An unregistered
// one attaches to a Windows source on takeover and so becomes that device; otherwise it registers
// as a new one.
RestoreChoice restore_identity_for(bool registered, bool takeover, const SourceDeviceRow& source) {
    if (registered) return {RestoreIdentity::keep, source.current};
    if (takeover && source.platform == "windows") return {RestoreIdentity::attach, true};
    return {RestoreIdentity::register_new, false};
}

// Gives the starting value of the replace choice, which the user can still change. A registered
// computer restoring its own Windows device with 12 local commands starts with replace on; with 0
// local commands there is nothing to replace, so it starts off.
bool restore_starts_with_replace(bool registered, const SourceDeviceRow& source, std::uint64_t local_commands) {
    return registered && source.current && source.platform == "windows" && local_commands != 0;
}

// Applied again when the review is built, so a replace flag left on the page has no effect for a
// source from another platform.
bool restore_replaces_all(bool replace_choice, const SourceDeviceRow& source) {
    return replace_choice && source.platform == "windows";
}

// ---- The restore page ----------------------------------------------------------------------

namespace {

using Done = SyncOutcome<std::monostate>;

// The row indices held by the window are positions in these vectors, so a vector and the rows
// shown from it must be filled together and in the same order.
struct RestoreState {
    std::vector<SourceDeviceRow> sources;
    std::vector<VersionEntry> versions;
    std::uint64_t local_count = 0;
    bool registered = false;
};
// Thread-local, so a worker thread would see its own empty state instead of the page's. Use it
// from the UI thread and hand jobs copies of the rows they need.
RestoreState& restore_state() {
    static thread_local RestoreState s;
    return s;
}

// Gives a copy, so the caller's row stays valid if the state is reset meanwhile. An index of -1,
// meaning nothing chosen, and one past the end both give no value.
std::optional<SourceDeviceRow> source_at(int index) {
    const auto& sources = restore_state().sources;
    if (index < 0 || static_cast<std::size_t>(index) >= sources.size()) return std::nullopt;
    return sources[static_cast<std::size_t>(index)];
}
std::optional<VersionEntry> version_at(int index) {
    const auto& versions = restore_state().versions;
    if (index < 0 || static_cast<std::size_t>(index) >= versions.size()) return std::nullopt;
    return versions[static_cast<std::size_t>(index)];
}

void fill_restore_sources(AccountView& window, const StatusAndDevices& result) {
    window.set_restore_needs_identity(!result.device_id_known);
    window.set_local_command_count(clamp_count(result.local_count));
    RestoreState& state = restore_state();
    state.sources = result.sources;
    // The full count is kept beside the one given to the window, because the replace default tests
    // it against zero.
    state.local_count = result.local_count;
    state.registered = result.device_id_known;
    const std::int64_t now = sync_host::now_unix_ms();
    auto rows = std::make_shared<std::vector<RestoreSourceRow>>();
    for (const auto& s : state.sources)
        rows->push_back({qs(s.current ? s.name + "（本机）" : s.name), qs(sync_host::platform_display_name(s.platform)),
                         qs(sync_host::last_sync_text(s.lastSyncAt, now)), clamp_count(s.recordCount),
                         s.platform == "windows"});
    window.set_account_restore_sources_model(std::move(rows));
}

void show_restore_sources(AccountView& window, SyncOutcome<StatusAndDevices> result) {
    window.set_busy(false);
    window.set_restore_sources_loading(false);
    if (!result) {
        show_account_error(window, "没能读取设备列表", result.error().message);
        return;
    }
    fill_restore_sources(window, *result);
}

// On failure the step and the earlier versions stay as they were, so the user can try again from
// the same place. On success the state is filled before the rows are built and the step moves
// last.
void show_source_versions(AccountView& window, SyncOutcome<std::vector<VersionEntry>> result, int next_step) {
    window.set_busy(false);
    if (!result) {
        show_account_error(window, "没能读取历史版本", result.error().message);
        return;
    }
    restore_state().versions = std::move(*result);
    build_version_rows(window, restore_state().versions);
    // advance_restore sets the index to -1 before loading, so a newly read list starts on its
    // first version. If the list is empty, index 0 finds nothing in version_at and the
    // confirmation step is not entered.
    if (window.restore_version_index() < 0) window.set_restore_version_index(0);
    window.set_restore_step(next_step);
}

// Needs both indices to be set on the window already; if either finds no row, the page stays on
// its step. Takeover and replace are set afresh on each entry, so choices made for an earlier
// version do not carry over.
void enter_restore_confirmation(AccountView& window) {
    auto source = source_at(window.restore_source_index());
    auto version = version_at(window.restore_version_index());
    if (!source || !version) return;
    const RestoreState& state = restore_state();
    window.set_restore_takeover(false);
    window.set_restore_replace_all(restore_starts_with_replace(state.registered, *source, state.local_count));
    window.set_restore_version_label(qs(version_summary(source->name, *version)));
    window.set_restore_step(2);
}

struct HistoryTarget {
    StatusAndDevices sources;
    std::vector<VersionEntry> versions;
};

// Loads both lists before anything reaches the window, so the page gets a complete pair or just
// the first error.
SyncOutcome<HistoryTarget> load_history_restore_job(const AccountContext& context, const SourceDeviceRow& row) {
    auto sources = fetch_status_and_devices(context);
    if (!sources) return std::move(sources).error();
    auto versions = list_source_versions(context, row);
    if (!versions) return std::move(versions).error();
    return HistoryTarget{std::move(*sources), std::move(*versions)};
}

// Looks up the device and snapshot by id, because the lists were fetched anew and the positions on
// the history page need not match them. When both are found the page goes straight to
// confirmation; otherwise it returns to the first step with the fresh lists in place to choose
// from.
void apply_history_restore_target(AccountView& window, SyncOutcome<HistoryTarget> result, const std::string& device_id,
                                  const std::string& snapshot_id) {
    window.set_busy(false);
    if (!result) {
        show_account_error(window, "没能读取历史版本", result.error().message);
        return;
    }
    int source_pos = -1, version_pos = -1;
    for (std::size_t i = 0; i < result->sources.sources.size(); ++i)
        if (result->sources.sources[i].id == device_id) {
            source_pos = static_cast<int>(i);
            break;
        }
    for (std::size_t i = 0; i < result->versions.size(); ++i)
        if (result->versions[i].snapshot && result->versions[i].snapshot->id == snapshot_id) {
            version_pos = static_cast<int>(i);
            break;
        }
    fill_restore_sources(window, result->sources);
    restore_state().versions = std::move(result->versions);
    build_version_rows(window, restore_state().versions);
    if (source_pos >= 0 && version_pos >= 0) {
        // The source and version indices must both be set before enter_restore_confirmation, which
        // reads them back from the window.
        select_restore_source(window, source_pos);
        window.set_restore_version_index(version_pos);
        enter_restore_confirmation(window);
        return;
    }
    window.set_restore_step(0);
    show_account_error(window, "这个历史版本已经不在了", "请重新选择要恢复的设备和版本。");
}

// ---- After the review's commit ----

struct CommitData {
    SourceDeviceRow source;
    RestoreIdentity identity = RestoreIdentity::register_new;
    std::string email;
};

// What the commit found: the account as it is by then, and what was done for this computer.
struct RestoredDevice {
    AccountStatus status;
    RestoreIdentity identity = RestoreIdentity::keep;
    // None when the account moved on (signed out, or another account): nothing was started.
    std::optional<SyncTurnedOn> outcome;
};

// The device mode was fixed when the review opened; the account may have moved on since. A
// computer that has a device by now keeps it (the user started fresh meanwhile) and only turns
// sync on; a computer signed out or signed in to another account gets no device from this restore.
SyncOutcome<RestoredDevice> restored_device_job(const AccountContext& context, const CommitData& data,
                                                const std::string& new_name) {
    auto status = fetch_account_status(context);
    if (!status) return std::move(status).error();
    // The identity starts as keep, so the early returns below report keep without setting it. It
    // changes only when a device is really about to be requested.
    RestoredDevice out{*status};
    if (!status->logged_in || status->email != data.email) return out;
    if (status->device_id_known || data.identity == RestoreIdentity::keep) {
        out.outcome = enable_sync_for_device(context);
        return out;
    }
    out.identity = data.identity;
    sync::Value args = sync::Value::object();
    if (data.identity == RestoreIdentity::register_new) {
        args["name"] = sync::make_string(new_name);
        out.outcome = register_device_with_cloud(context, "device.register", std::move(args), new_name, data.email);
    } else {
        // Attaching names the source device by its id and goes on under that device's name; the
        // new name is used only for a fresh registration.
        args["deviceId"] = sync::make_string(data.source.id);
        args["takeover"] = true;
        out.outcome = register_device_with_cloud(context, "device.attach", std::move(args), data.source.name, data.email);
    }
    return out;
}

// The commands are already restored here, so each message says so and speaks only of sync. A
// failed result means the account or its status could not be read, an empty outcome that nothing
// was started, and otherwise the outcome holds the device name or the error of turning sync on.
void apply_restored_device(AccountView& window, SyncOutcome<RestoredDevice> result, const std::string& source_name) {
    window.set_busy(false);
    if (!result) {
        show_account_error(window, "命令已恢复，但没能开通同步", result.error().message);
        return;
    }
    if (!result->outcome) {
        apply_account_status(window, result->status);
        show_account_info(window, "命令已恢复到本机", "账户已经退出登录或换了账户，这台电脑没有开通同步。");
        return;
    }
    SyncTurnedOn& done = *result->outcome;
    if (result->identity == RestoreIdentity::keep) {
        apply_restore_sync_start(window, std::move(done));
        return;
    }
    if (done) {
        apply_sync_enabled(window, *done);
        return;
    }
    // Set before show_registration_error, which moves on to the devices page when the device limit
    // was reached; the other order would cover that page.
    window.set_page(2);
    // A copy with just the message replaced: the code must survive, because
    // show_registration_error tests it for the device limit.
    SyncError shown = done.error();
    shown.message =
        sync_host::describe_enable_sync_error(result->identity != RestoreIdentity::attach, done.error(),
                                             text::quoted_value(source_name));
    show_registration_error(window, "命令已恢复，但没能开通同步", shown);
}

// The device name is worked out while the job is being built, on the UI thread, and travels into
// it as a copy.
void start_restored_registration(AccountView& window, const CommitData& data) {
    (void)window.show_window();
    auto context = account_context();
    if (!context) return;
    spawn_account_action<SyncOutcome<RestoredDevice>>(
        window, [c = *context, data, name = default_device_name()] { return restored_device_job(c, data, name); },
        [source_name = data.source.name](AccountView& w, SyncOutcome<RestoredDevice> r) {
            apply_restored_device(w, std::move(r), source_name);
        });
}

// The commands are in the library already: the device follows in the account window, opened
// again when it was closed, once a call running there has come back.
void register_restored_device(const CommitData& data) {
    show_in_account_window([data](AccountView& window) { start_restored_registration(window, data); });
}

// Runs on the UI thread with the fetched result and hands the review everything it needs, so the
// review never reads the page's state. If there is no account context, no opener, or the opener
// fails, an error is shown and no device work follows.
void open_restore_review(AccountView& window, const RestoreFetchInput& input, SyncOutcome<RestoreFetchResult> result) {
    window.set_busy(false);
    if (!result) {
        show_account_error(window, "没能读取云端命令", result.error().message);
        return;
    }
    auto context = account_context();
    const RestoreReviewOpener& opener = restore_review_opener();
    if (!context || !opener) {
        show_account_error(window, "没能打开检查窗口", "请重启 Murvale 后重试。");
        return;
    }
    const bool replace = restore_replaces_all(input.replace, input.source);
    RestoreReviewRequest request;
    // The batch is built from the candidates before the following line moves them into the
    // request; swapping the two would compare an emptied list with the library.
    request.batch = import::build_review_batch(static_cast<std::uint8_t>(import::ReviewSourceKind::cloud_restore),
                                               result->candidates, runtime::list_commands(context->service), replace);
    request.candidates = std::move(result->candidates);
    if (result->adoption) {
        request.adoption.space_id = result->adoption->source_space_id;
        request.adoption.records = std::move(result->adoption->base_revisions);
        request.adoption.alias_records = std::move(result->adoption->alias_records);
    }
    // The review runs it once; the flag keeps it to once whatever calls it.
    auto ran = std::make_shared<bool>(false);
    // The e-mail is taken now, not at commit time, so that restored_device_job can notice a change
    // of account in between.
    request.on_commit = [ran, data = CommitData{input.source, input.identity, utf8(window.account_email())}] {
        if (std::exchange(*ran, true)) return;
        register_restored_device(data);
    };
    Status opened = opener(std::move(request));
    if (!opened) {
        show_account_error(window, "没能打开检查窗口", opened.message());
        return;
    }
    // Told only after the review has opened, so a failure to open is not followed by a second
    // message about unreadable records.
    if (result->unreadable > 0)
        show_account_info(window, "有 " + std::to_string(result->unreadable) + " 条需要更新客户端才能读取",
                          "这些命令来自更新版本的 Murvale，这次不会恢复，云端的数据保持不变。");
}

}  // namespace

// Binds the cloud calls to fetch_restore_version, after making sure the sync client is ready. The
// callables hold the context by reference, which is fine because they are used only before this
// function returns.
SyncOutcome<RestoreFetchResult> fetch_snapshot_job(const AccountContext& context, const RestoreFetchInput& input) {
    auto ready = ensure_sync_client(context);
    if (!ready) return std::move(ready).error();
    const std::string space = input.source.spaceId;
    RestorePullPage pull = [&context, space](std::int64_t since, std::uint32_t limit)
        -> SyncOutcome<sync_host::RecordsPullResult> {
        auto reply = call_sync_component(context, "records.pull", sync_host::records_pull_args(space, since, limit),
                                         {"records", "nextSince", "hasMore"});
        if (!reply) return std::move(reply).error();
        auto page = sync_host::read_records_pull_result(*reply);
        if (!page) return sync_host::make_protocol_error(kCommunicationError);
        return std::move(*page);
    };
    RestoreCall call = [&context](std::string_view op, sync::Value args, std::vector<std::string_view> keys) {
        return call_sync_component(context, op, std::move(args), std::move(keys));
    };
    return fetch_restore_version(pull, call, input);
}

void forget_restore_state() { restore_state() = RestoreState{}; }

// The indices are cleared together with the state because they pointed into the lists just
// dropped. When another call is running, the page still opens but its device list stays empty and
// is not marked as loading.
void open_restore_page(AccountView& window) {
    restore_state() = RestoreState{};
    window.set_restore_step(0);
    window.set_restore_source_index(-1);
    window.set_restore_version_index(-1);
    window.set_restore_source_note(QString());
    window.set_restore_version_label(QString());
    window.set_account_restore_sources_model(std::make_shared<const std::vector<RestoreSourceRow>>());
    window.set_page(4);
    auto context = account_context();
    if (!context || window.busy()) return;
    // "No device yet" only after an answer: until then the page says the list is being read.
    window.set_restore_sources_loading(true);
    spawn_account_call<SyncOutcome<StatusAndDevices>>(
        window, [c = *context] { return fetch_status_and_devices(c); }, &show_restore_sources);
    if (!window.busy()) window.set_restore_sources_loading(false);  // the call did not start
}

// A source from another platform can be browsed but not taken over or restored as a whole, so both
// choices are switched off and the note explains why. A row out of range changes nothing.
void select_restore_source(AccountView& window, int row) {
    auto source = source_at(row);
    if (!source) return;
    window.set_restore_source_index(row);
    const bool windows = source->platform == "windows";
    window.set_restore_source_foreign(!windows);
    if (windows) {
        window.set_restore_source_note(QString());
        return;
    }
    window.set_restore_takeover(false);
    window.set_restore_replace_all(false);
    window.set_restore_source_note(qs("其他平台的设备只能浏览并挑选可用的命令，不能整体恢复。"));
}

void restore_step_back(AccountView& window) {
    if (window.restore_step() >= 1) window.set_restore_step(window.restore_step() - 1);
}

// Each step checks its selection and does nothing without one. Step 0 moves on when the version
// list arrives, step 1 moves at once, and step 2 stays put while the fetch runs and the review
// opens.
void advance_restore(AccountView& window) {
    switch (window.restore_step()) {
        case 0: {
            const int index = window.restore_source_index();
            if (index < 0) return;
            // Clears the choice made for an earlier device; otherwise show_source_versions would
            // keep that position in a list it does not belong to.
            window.set_restore_version_index(-1);
            auto source = source_at(index);
            if (!source) return;
            auto context = account_context();
            if (!context) return;
            spawn_account_call<SyncOutcome<std::vector<VersionEntry>>>(
                window, [c = *context, row = *source] { return list_source_versions(c, row); },
                [](AccountView& w, SyncOutcome<std::vector<VersionEntry>> r) { show_source_versions(w, std::move(r), 1); });
            return;
        }
        case 1:
            if (window.restore_version_index() < 0) return;
            enter_restore_confirmation(window);
            return;
        case 2: {
            auto source = source_at(window.restore_source_index());
            auto version = version_at(window.restore_version_index());
            if (!source || !version) return;
            // Everything that depends on the page state is settled here on the UI thread and
            // copied into the input. The job and the review then work from the same choices even
            // if the page changes while the fetch runs.
            const RestoreChoice choice =
                restore_identity_for(restore_state().registered, window.restore_takeover(), *source);
            RestoreFetchInput input{*source, *version, choice.identity, choice.same_identity,
                                    window.restore_replace_all()};
            auto context = account_context();
            if (!context) return;
            spawn_account_action<SyncOutcome<RestoreFetchResult>>(
                window, [c = *context, input] { return fetch_snapshot_job(c, input); },
                [input](AccountView& w, SyncOutcome<RestoreFetchResult> r) { open_restore_review(w, input, std::move(r)); });
            return;
        }
        default: return;
    }
}

// Opens the restore page for a version picked in the history. The ids are captured instead of the
// row number, and apply_history_restore_target finds them again in the newly loaded lists.
void restore_history_version(AccountView& window, int row) {
    auto entry = history_entry_at(row);
    if (!entry) return;
    restore_state() = RestoreState{};
    window.set_restore_source_note(QString());
    window.set_restore_version_label(QString());
    window.set_page(4);
    auto context = account_context();
    if (!context) return;
    spawn_account_call<SyncOutcome<HistoryTarget>>(
        window, [c = *context, source = entry->source] { return load_history_restore_job(c, source); },
        [device = entry->source.id, snapshot = entry->snapshot.id](AccountView& w, SyncOutcome<HistoryTarget> r) {
            apply_history_restore_target(w, std::move(r), device, snapshot);
        });
}

}  // namespace murvale::app::account
