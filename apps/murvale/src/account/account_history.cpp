/*
 * Reads the cloud's snapshots and turns them into the history page's rows and the version list of
 * a restore source. The history load runs in the background, first fetching the devices and then
 * the snapshots of each source row, and flattens them into one entry per source and snapshot. The
 * result fills the page's model and a per-thread cache in the same order, which history_entry_at
 * later looks up by row number. Version lists put the live state ahead of the dated snapshots.
 */
#include "account/account_history.h"

#include "account/account_pages.h"
#include "murvale/core/text.h"

#include <algorithm>
#include <array>
#include <limits>

namespace murvale::app::account {

namespace {

constexpr std::array<std::string_view, 1> kListFields{"snapshots"};
constexpr std::array<std::string_view, 3> kSnapshotFields{"id", "day", "recordCount"};

// Hides a return: on error the enclosing function ends here with that error. Otherwise var holds
// the moved-out value.
#define ACCOUNT_TAKE(var, expr)           \
    auto var##_r = (expr);                \
    if (!var##_r) return var##_r.error(); \
    auto var = std::move(*var##_r)

// The day is kept as plain text and its format is not checked here.
Result<SnapshotInfo> read_snapshot(const sync::Value& v) {
    if (!v.is_object()) return make_error("expected an object");
    ACCOUNT_TAKE(rec, sync::ValueRecord::open(v, kSnapshotFields));
    ACCOUNT_TAKE(id, rec.string("id"));
    ACCOUNT_TAKE(day, rec.string("day"));
    ACCOUNT_TAKE(count, rec.u64("recordCount"));
    return SnapshotInfo{std::move(id), std::move(day), count};
}

}  // namespace

// Sorting by text puts "2024-05-10" ahead of "2024-05-09". The comparison is strict, so equal days
// count as ties and the stable sort leaves them in reply order.
Result<std::vector<SnapshotInfo>> read_snapshot_list(const sync::Value& result) {
    if (!result.is_object()) return make_error("expected an object");
    ACCOUNT_TAKE(rec, sync::ValueRecord::open(result, kListFields));
    ACCOUNT_TAKE(list, rec.array("snapshots"));
    if (!list->is_array()) return make_error("expected a list");
    std::vector<SnapshotInfo> out;
    out.reserve(list->size());
    for (const auto& element : *list) {
        ACCOUNT_TAKE(snapshot, read_snapshot(element));
        out.push_back(std::move(snapshot));
    }
    // std::string compares bytes, and a prefix is the smaller text.
    std::stable_sort(out.begin(), out.end(), [](const SnapshotInfo& a, const SnapshotInfo& b) { return a.day > b.day; });
    return out;
}

// One row per entry in the same order, so a row number also indexes the cached entries.
std::vector<HistoryRowText> history_row_texts(const std::vector<HistoryEntry>& entries) {
    std::vector<HistoryRowText> out;
    out.reserve(entries.size());
    // Device names come from other clients: drawn on one line, as the device list draws them.
    for (const auto& e : entries)
        out.push_back({text::one_line_shown(e.source.name), e.snapshot.day, clamp_count(e.snapshot.record_count)});
    return out;
}

// Two snapshots give three versions: index 0 is the live state with the source's own count, and
// snapshot i sits at index i + 1.
std::vector<VersionEntry> source_versions(const SourceDeviceRow& source, const std::vector<SnapshotInfo>& snapshots) {
    std::vector<VersionEntry> out;
    out.reserve(snapshots.size() + 1);
    out.push_back({source.recordCount, std::nullopt});
    for (const auto& s : snapshots) out.push_back({s.record_count, SnapshotRef{s.id, s.day}});
    return out;
}

std::vector<VersionRowText> version_row_texts(const std::vector<VersionEntry>& versions) {
    std::vector<VersionRowText> out;
    out.reserve(versions.size());
    for (const auto& v : versions) {
        VersionRowText row;
        row.label = v.snapshot ? sync_host::month_day_label(v.snapshot->day) : std::string("最新状态");
        // A known count of 0 stays 0; only a missing count becomes -1, so the two remain distinct.
        row.count = v.record_count ? clamp_count(*v.record_count) : -1;
        out.push_back(std::move(row));
    }
    return out;
}

std::string version_summary(const std::string& device_name, const VersionEntry& version) {
    sync_host::DeviceVersion v;
    // The day stays unset for the live state, which is how the label function can tell it from a
    // dated version.
    if (version.snapshot) v.day = version.snapshot->day;
    v.record_count = version.record_count;
    return sync_host::device_version_label(text::quoted_value(device_name), v);
}

// ---- The history page's load and the version lists --------------------------------------------

namespace {

using HistoryResult = SyncOutcome<std::vector<HistoryEntry>>;

struct HistoryState {
    std::vector<HistoryEntry> entries;  // row i of history_rows
};
// One instance per thread, so only the thread that shows the results sees the loaded entries.
HistoryState& history_state() {
    static thread_local HistoryState s;
    return s;
}

// Makes one device request and then one snapshot request per source row, in turn. Any failure
// discards the entries gathered so far, so the page never gets a partial history. A source without
// snapshots adds no entry.
HistoryResult load_history_job(const AccountContext& context) {
    auto devices = fetch_device_list(context);
    if (!devices) return std::move(devices).error();
    std::vector<HistoryEntry> entries;
    for (const auto& row : sync_host::device_rows_current_first(*devices)) {
        auto snapshots = fetch_snapshot_list(context, row.spaceId);
        if (!snapshots) return std::move(snapshots).error();
        // The source row is copied into each entry because several snapshots share it, while the
        // snapshot itself can be moved.
        for (auto& s : *snapshots) entries.push_back({row, std::move(s)});
    }
    return entries;
}

void show_history_versions(AccountView& window, HistoryResult result) {
    window.set_busy(false);
    window.set_history_loading(false);
    if (!result) {
        window.set_history_loaded(false);
        show_account_error(window, "没能读取历史版本", result.error().message);
        return;
    }
    auto rows = std::make_shared<std::vector<HistoryRow>>();
    // Has to run before the entries are moved into the cache on the next step, since the row texts
    // are made from them.
    for (const auto& r : history_row_texts(*result)) rows->push_back({qs(r.device), qs(r.day), r.count});
    history_state().entries = std::move(*result);
    window.set_account_history_model(std::move(rows));
    window.set_history_loaded(true);
}

}  // namespace

SyncOutcome<std::vector<SnapshotInfo>> fetch_snapshot_list(const AccountContext& context, const std::string& space_id) {
    auto reply = call_sync_component(context, "snapshots.list", args_of({{"spaceId", space_id}}), {"snapshots"});
    if (!reply) return std::move(reply).error();
    auto list = read_snapshot_list(*reply);
    if (!list) return sync_host::make_protocol_error(kCommunicationError);
    return std::move(*list);
}

// Only the snapshots are requested; the live state's count comes from the row the caller already
// has.
SyncOutcome<std::vector<VersionEntry>> list_source_versions(const AccountContext& context, const SourceDeviceRow& row) {
    auto snapshots = fetch_snapshot_list(context, row.spaceId);
    if (!snapshots) return std::move(snapshots).error();
    return source_versions(row, *snapshots);
}

void build_version_rows(AccountView& window, const std::vector<VersionEntry>& versions) {
    auto rows = std::make_shared<std::vector<VersionRow>>();
    for (const auto& r : version_row_texts(versions)) rows->push_back({qs(r.label), r.count});
    window.set_account_restore_versions_model(std::move(rows));
}

// Hands out a copy, so the entry outlives a reload or forget_history_entries.
std::optional<HistoryEntry> history_entry_at(int index) {
    const auto& entries = history_state().entries;
    if (index < 0 || static_cast<std::size_t>(index) >= entries.size()) return std::nullopt;
    return entries[static_cast<std::size_t>(index)];
}

void forget_history_entries() { history_state().entries.clear(); }

void start_history_load(AccountView& window) {
    auto context = account_context();
    if (!context) return;
    spawn_account_call<HistoryResult>(window, [c = *context] { return load_history_job(c); }, &show_history_versions);
    // The loading flags are set only once a call is running, because show_history_versions is what
    // ends the loading state.
    if (window.busy()) {
        window.set_history_loading(true);
        window.set_history_loaded(false);
    }
}

// Runs three steps in order and stops at the first failure, so the caller gets all parts or one
// error. The last field is true when the status carries a device id.
SyncOutcome<StatusAndDevices> fetch_status_and_devices(const AccountContext& context) {
    auto status = read_status(context);
    if (!status) return std::move(status).error();
    auto devices = fetch_device_list(context);
    if (!devices) return std::move(devices).error();
    auto count = count_local_commands(context);
    if (!count) return std::move(count).error();
    return StatusAndDevices{sync_host::device_rows_current_first(*devices), *count, status->deviceId.has_value()};
}

}  // namespace murvale::app::account
