// Reading a source device's commands back from the cloud: the paged live state with its bounds,
// one day's snapshot, and the decoding into review candidates and adoption data.

#include "account/account_restore.h"

#include "murvale/core/command_rules.h"
#include "murvale/sync/record_body.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace murvale::app::account {
namespace {

using sync_host::PulledRecord;
using sync_host::RecordsPullResult;
using sync_host::SyncError;
using sync_host::SyncOutcome;

// The alias fills the first two arguments of the command, so a test can recognise a decoded
// command by its alias alone. The result is the encoded record text that live() and the snapshot
// replies put in a record's body.
std::string body_for(const std::string& alias, const std::string& target) {
    return sync::record_from_command(new_command(alias, alias, target), std::nullopt, 1700000000000, std::nullopt);
}

// A record that is not deleted and has a readable body. The default target is a web address, which
// gets no platform note from a Windows or a macOS source; pass a path to test the notes.
PulledRecord live(const std::string& id, std::int64_t rev, const std::string& alias,
                  const std::string& target = "https://example.com/x") {
    return {id, rev, false, body_for(alias, target)};
}

// A cloud that hands out `records` in pages of the asked size, recording each `since`.
struct PagedCloud {
    // Positions in this list act as the cursor, so `since` is an index here and has nothing to do
    // with a record's rev.
    std::vector<PulledRecord> records;
    std::vector<std::int64_t> sinces;
    std::vector<std::uint32_t> limits;
    // When set, the request with the zero-based index failing_page gets this error instead of a
    // page; with the default index the very first request fails.
    std::optional<SyncError> fail_at_page;
    std::size_t failing_page = 0;

    // The returned function points back at this object, so the cloud must outlive it. The request
    // logs can be read after the pull.
    RestorePullPage pull() {
        return [this](std::int64_t since, std::uint32_t limit) -> SyncOutcome<RecordsPullResult> {
            sinces.push_back(since);
            limits.push_back(limit);
            // The current request is already in `sinces`, hence the minus one: on the first
            // request the size is 1 and the index 0.
            if (fail_at_page && sinces.size() - 1 == failing_page) return *fail_at_page;
            RecordsPullResult page;
            const auto start = static_cast<std::size_t>(since);
            // The last page is cut to what is left: with 1200 records, since 1000 and limit 500,
            // end is 1200 and not 1500.
            const std::size_t end = std::min(records.size(), start + limit);
            for (std::size_t i = start; i < end; ++i) page.records.push_back(records[i]);
            page.nextSince = end;
            // False as soon as the end is reached, so an exact multiple of the page size causes no
            // extra empty request, and an empty cloud answers one final page.
            page.hasMore = end < records.size();
            return page;
        };
    }
};

// The space id and the device name come back in the expectations: the space in the adoption data
// and the snapshot request, the name in each candidate's source label.
SourceDeviceRow source(const std::string& platform, bool current = false) {
    return {"dev-1", "space-1", "办公室电脑", platform, std::nullopt, 3, current};
}

// Records the calls that fetch a snapshot. Its function also points back at this object, so the
// log must outlive the fetch.
struct CallLog {
    std::vector<std::string> ops;
    std::vector<std::string> args;
    std::vector<std::vector<std::string_view>> unique;
    // Left unset where no snapshot may be fetched: calling an empty std::function throws, so an
    // unexpected call fails that test.
    std::function<SyncOutcome<sync::Value>()> reply;

    RestoreCall call() {
        return [this](std::string_view op, sync::Value a, std::vector<std::string_view> keys) {
            ops.emplace_back(op);
            // The arguments are kept as dumped text, so the comparison covers member order and
            // spacing as well as the values.
            args.emplace_back(sync::dump_value(a).c_str());
            unique.push_back(keys);
            return reply();
        };
    }
};

TEST(RestorePullTest, TwelveHundredRecordsComeInThreePages) {
    PagedCloud cloud;
    for (int i = 0; i < 1200; ++i) cloud.records.push_back(live("r" + std::to_string(i), i + 1, "a" + std::to_string(i)));
    auto records = pull_live_state(cloud.pull());
    ASSERT_TRUE(records.ok()) << records.error().message;
    EXPECT_EQ(records->size(), 1200u);
    // Each request starts at the cursor the previous page returned. The third page holds only 200
    // records and ends the pull, so there is no request with since 1200.
    EXPECT_EQ(cloud.sinces, (std::vector<std::int64_t>{0, 500, 1000}));
    EXPECT_EQ(cloud.limits, (std::vector<std::uint32_t>{500, 500, 500}));
    EXPECT_EQ(records->front().record_id, "r0");
    EXPECT_EQ(records->back().record_id, "r1199");
    EXPECT_EQ(records->back().rev, 1200);
}

// Every case must end in an error, and the page count shows that the pull stops at the page where
// the fault appears, neither earlier nor later.
TEST(RestorePullTest, PageFaultsAndBounds) {
    struct Case {
        const char* name;
        std::function<SyncOutcome<RecordsPullResult>(std::int64_t)> page;
        std::string code, message;
        // Compared for equality below: the exact number of pages requested, with the faulty one
        // counted.
        std::size_t max_pages;
    };
    const std::string generic = "同步组件通信出错，请重启 Murvale 后重试";
    // Endless pages of deleted records. The cursor moves on by n each time, so the cursor checks
    // pass and only the bound on records read can stop the pull: 400 pages make 200000, page 401
    // exceeds it.
    auto tombstones = [](std::size_t n, std::int64_t since) {
        RecordsPullResult p;
        for (std::size_t i = 0; i < n; ++i) p.records.push_back({"t" + std::to_string(since) + "-" + std::to_string(i), 1, true, {}});
        p.nextSince = static_cast<std::uint64_t>(since) + n;
        p.hasMore = true;
        return p;
    };
    // The same endless pages with live records. 100 pages of 500 reach exactly 50000, which is
    // still allowed; page 101 brings 50500 and fails. The body "{}" is enough, because the pull
    // does not decode bodies.
    auto lives = [](std::size_t n, std::int64_t since) {
        RecordsPullResult p;
        for (std::size_t i = 0; i < n; ++i) p.records.push_back({"l" + std::to_string(since + static_cast<std::int64_t>(i)), 1, false, "{}"});
        p.nextSince = static_cast<std::uint64_t>(since) + n;
        p.hasMore = true;
        return p;
    };
    const std::vector<Case> cases = {
        {"cursor stays put",
         [](std::int64_t) -> SyncOutcome<RecordsPullResult> { return RecordsPullResult{{}, 0, true}; }, "protocol",
         generic, 1},
        {"cursor moves back",
         [](std::int64_t since) -> SyncOutcome<RecordsPullResult> {
             // The first request has since 0 and gets 10, a valid step. The second has since 10
             // and gets 5, so the fault shows on page 2.
             return RecordsPullResult{{}, since == 0 ? 10u : 5u, true};
         },
         "protocol", generic, 2},
        {"cursor beyond the signed range",
         [](std::int64_t) -> SyncOutcome<RecordsPullResult> {
             // The cursor arrives unsigned but is sent back as a signed 64-bit number. This value
             // does not fit and would turn into -1 in a plain cast.
             return RecordsPullResult{{}, std::numeric_limits<std::uint64_t>::max(), true};
         },
         "protocol", generic, 1},
        {"more than 50000 live records",
         [&](std::int64_t since) -> SyncOutcome<RecordsPullResult> { return lives(500, since); }, "local",
         "一次最多导入 50000 条命令", 101},
        {"more than 200000 records read, tombstones included",
         [&](std::int64_t since) -> SyncOutcome<RecordsPullResult> { return tombstones(500, since); }, "local",
         std::string(kRestoreTooManyRecords), 401},
        {"a page fails",
         [](std::int64_t) -> SyncOutcome<RecordsPullResult> { return sync_host::make_sync_error("network", "x"); },
         "network", "暂时连不上同步服务，稍后会自动重试。", 1},
    };
    for (const auto& c : cases) {
        std::size_t pages = 0;
        auto out = pull_live_state([&](std::int64_t since, std::uint32_t) {
            ++pages;
            return c.page(since);
        });
        ASSERT_FALSE(out.ok()) << c.name;
        EXPECT_EQ(out.error().code, c.code) << c.name;
        EXPECT_EQ(out.error().message, c.message) << c.name;
        EXPECT_EQ(pages, c.max_pages) << c.name;
    }
}

TEST(RestorePullTest, ExactlyFiftyThousandLiveRecordsAndALastPageWithoutMore) {
    // The bounds count what arrived: 50,000 live records and the tombstones beside them pass.
    PagedCloud cloud;
    for (int i = 0; i < 50000; ++i) cloud.records.push_back({"r" + std::to_string(i), 1, false, "{}"});
    // The tombstones come after the live records, so the pull goes on for two more pages once the
    // live count stands at its limit.
    for (int i = 0; i < 700; ++i) cloud.records.push_back({"d" + std::to_string(i), 1, true, {}});
    auto records = pull_live_state(cloud.pull());
    ASSERT_TRUE(records.ok()) << records.error().message;
    EXPECT_EQ(records->size(), 50700u);
    // The last page says no more; its cursor is not checked.
    auto last = pull_live_state([](std::int64_t, std::uint32_t) -> SyncOutcome<RecordsPullResult> {
        // The cursor 0 does not advance, which is a protocol error when more pages are announced;
        // here hasMore is false and the record is accepted.
        return RecordsPullResult{{{"x", 1, false, "{}"}}, 0, false};
    });
    ASSERT_TRUE(last.ok());
    EXPECT_EQ(last->size(), 1u);
}

// Five records, three outcomes: r1 to r3 become candidates, the tombstone r4 is dropped without
// being counted, and r5 counts as unreadable because of its body.
TEST(RestoreFetchTest, LiveStateDecodesIntoCandidatesAndAdoption) {
    PagedCloud cloud;
    cloud.records = {live("r1", 4, "web"), live("r2", 6, "notepad", "C:\\Windows\\notepad.exe"),
                     live("r3", 9, "safari", "/Applications/Safari.app"), {"r4", 2, true, std::nullopt},
                     {"r5", 3, false, R"({"v":7,"type":"command"})"}};
    CallLog calls;
    RestoreFetchInput in;
    in.source = source("windows", true);
    // Adoption data is produced for the same identity only; the macOS test below leaves this unset
    // and gets none.
    in.same_identity = true;
    auto out = fetch_restore_version(cloud.pull(), calls.call(), in);
    ASSERT_TRUE(out.ok()) << out.error().message;
    EXPECT_TRUE(calls.ops.empty());  // the live state needs no snapshot
    ASSERT_EQ(out->candidates.size(), 3u);
    EXPECT_EQ(out->unreadable, 1u);
    for (const auto& c : out->candidates) EXPECT_EQ(c.source, "云端 · 办公室电脑");
    EXPECT_EQ(out->candidates[0].note, std::nullopt);
    EXPECT_EQ(out->candidates[1].note, std::nullopt);  // a Windows source keeps its Windows commands usable
    EXPECT_EQ(out->candidates[2].note, std::optional<std::string>("仅 macOS 可用"));
    ASSERT_TRUE(out->adoption);
    EXPECT_EQ(out->adoption->source_space_id, "space-1");
    // Every live record's revision, tombstones and unreadable ones included.
    EXPECT_EQ(out->adoption->base_revisions.size(), 5u);
    // Maps an alias to the id of the record that holds it in the cloud.
    EXPECT_EQ(out->adoption->alias_records.at("notepad"), "r2");
}

TEST(RestoreFetchTest, AMacSourceMarksWindowsCommandsAndNeverReplaces) {
    PagedCloud cloud;
    cloud.records = {live("r1", 1, "web"), live("r2", 1, "notepad", "C:\\Windows\\notepad.exe"),
                     live("r3", 1, "safari", "/Applications/Safari.app")};
    CallLog calls;
    RestoreFetchInput in;
    in.source = source("macos");
    // Asking for a replace is not enough: restore_replaces_all refuses it for a macOS source, as
    // checked at the end.
    in.replace = true;
    auto out = fetch_restore_version(cloud.pull(), calls.call(), in);
    ASSERT_TRUE(out.ok());
    ASSERT_EQ(out->candidates.size(), 3u);
    EXPECT_EQ(out->candidates[0].note, std::nullopt);
    EXPECT_EQ(out->candidates[1].note, std::optional<std::string>("仅 Windows 可用"));
    // A macOS path is marked even when the source is itself a Mac, while the Windows path is
    // marked here but not for a Windows source.
    EXPECT_EQ(out->candidates[2].note, std::optional<std::string>("仅 macOS 可用"));
    EXPECT_FALSE(out->adoption);  // not the same identity: nothing adopted
    EXPECT_FALSE(restore_replaces_all(in.replace, in.source));
    EXPECT_TRUE(restore_replaces_all(true, source("windows")));
    EXPECT_FALSE(restore_replaces_all(false, source("windows")));
}

TEST(RestoreFetchTest, ADaySnapshotAfterTheLiveState) {
    PagedCloud cloud;
    cloud.records = {live("r1", 8, "web"), live("r2", 9, "mail")};
    CallLog calls;
    // The snapshot holds an older r1 under another alias and lacks r2, so candidates from the live
    // state would be noticed. The members "extra" and "other" are unknown ones that must be
    // ignored.
    calls.reply = [] {
        sync::Value record = sync::Value::object();
        record["recordId"] = sync::make_string("r1");
        record["rev"] = 2;
        record["body"] = sync::make_string(body_for("old", "https://old"));
        record["extra"] = 1;
        sync::Value result = sync::Value::object();
        result["records"] = sync::Value::array();
        result["records"].push_back(std::move(record));
        result["other"] = true;
        return SyncOutcome<sync::Value>(std::move(result));
    };
    RestoreFetchInput in;
    in.source = source("windows");
    in.version = {1, SnapshotRef{"snap-7", "2025-03-07"}};
    in.same_identity = true;
    auto out = fetch_restore_version(cloud.pull(), calls.call(), in);
    ASSERT_TRUE(out.ok()) << out.error().message;
    // Stops the test unless there was exactly one call, which the [0] accesses below rely on.
    ASSERT_EQ(calls.ops, (std::vector<std::string>{"snapshots.get"}));
    EXPECT_EQ(calls.args[0], R"({"snapshotId":"snap-7","spaceId":"space-1"})");
    EXPECT_EQ(calls.unique[0], (std::vector<std::string_view>{"records"}));
    // Only the snapshot's record is offered; "web" and "mail" from the live state contribute just
    // their revisions, so r1 stays at 8 although the snapshot says 2.
    ASSERT_EQ(out->candidates.size(), 1u);
    EXPECT_EQ(out->candidates[0].command->alias, "old");
    // Revisions come from the live state, not from the snapshot.
    EXPECT_EQ(out->adoption->base_revisions,
              (std::vector<std::pair<std::string, std::int64_t>>{{"r1", 8}, {"r2", 9}}));
}

TEST(RestoreFetchTest, SnapshotFaults) {
    const std::string generic = "同步组件通信出错，请重启 Murvale 后重试";
    struct Case {
        const char* name;
        std::string reply;
    };
    const std::vector<Case> unreadable = {
        {"not an object", "[1]"},
        {"no records", R"({"snapshots":[]})"},
        {"records not a list", R"({"records":{}})"},
        {"a record without body", R"({"records":[{"recordId":"a","rev":1}]})"},
        {"a rev that is text", R"({"records":[{"recordId":"a","rev":"1","body":"{}"}]})"},
        {"an element that is not an object", R"({"records":[["a",1,"{}"]]})"},
    };
    // The empty cloud makes the live pull succeed with no records, so the error can only come from
    // the snapshot reply.
    for (const auto& c : unreadable) {
        PagedCloud cloud;
        CallLog calls;
        // The parse result is dereferenced unchecked, so each reply in the table must be valid
        // JSON with a wrong shape, not broken text.
        calls.reply = [&] { return SyncOutcome<sync::Value>(*sync::parse_value(c.reply)); };
        RestoreFetchInput in;
        in.source = source("windows");
        in.version = {1, SnapshotRef{"s", "2025-01-01"}};
        auto out = fetch_restore_version(cloud.pull(), calls.call(), in);
        ASSERT_FALSE(out.ok()) << c.name;
        EXPECT_EQ(out.error().code, "protocol") << c.name;
        EXPECT_EQ(out.error().message, generic) << c.name;
    }
    // A failed pull fetches no snapshot.
    PagedCloud cloud;
    cloud.records = {live("r1", 1, "a")};
    cloud.fail_at_page = sync_host::make_sync_error("locked", "x");
    CallLog calls;
    // A reply is set although none is expected, so a wrong call would show up in `ops` rather than
    // as an exception.
    calls.reply = [] { return SyncOutcome<sync::Value>(sync::Value::object()); };
    RestoreFetchInput in;
    in.source = source("windows");
    in.version = {1, SnapshotRef{"s", "2025-01-01"}};
    auto out = fetch_restore_version(cloud.pull(), calls.call(), in);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().message, "需要输入加密密码才能继续同步。");
    EXPECT_TRUE(calls.ops.empty());
}

TEST(RestoreFetchTest, ALargeStateKeepsItsOrderAndCounts) {
    // Large enough to be read in slices.
    std::vector<sync::SnapshotRecord> records;
    // Indices 0 to 12000 contain twelve tombstones (999 to 11999) and twelve unreadable bodies
    // (500 to 11500). That leaves 11977 candidates, the last one from index 12000.
    for (int i = 0; i < 12001; ++i) {
        if (i % 1000 == 999) records.push_back({"d" + std::to_string(i), 1, true, std::nullopt});
        else if (i % 1000 == 500) records.push_back({"n" + std::to_string(i), 1, false, R"({"v":5})"});
        else records.push_back({"r" + std::to_string(i), 1, false, body_for("a" + std::to_string(i), "https://x")});
    }
    RestoreFetchInput in;
    in.source = source("windows");
    // The same list is passed for both record arguments, and decode_restore is called directly,
    // without a pull.
    const auto out = decode_restore(records, records, in);
    EXPECT_EQ(out.unreadable, 12u);
    // The size must hold before the loop below indexes the candidates with k.
    ASSERT_EQ(out.candidates.size(), 12001u - 12u - 12u);
    std::size_t k = 0;
    for (int i = 0; i < 12001; ++i) {
        if (i % 1000 == 999 || i % 1000 == 500) continue;
        // k advances only for readable records, so the gaps close up: candidate 499 is a499 and
        // candidate 500 is a501. A swapped or lost stretch fails at its first element.
        ASSERT_EQ(out.candidates[k++].command->alias, "a" + std::to_string(i));
    }
}

TEST(RestoreFetchTest, AllDeletedGivesAnEmptyBatch) {
    PagedCloud cloud;
    cloud.records = {{"r1", 2, true, std::nullopt}, {"r2", 3, true, std::nullopt}};
    CallLog calls;
    RestoreFetchInput in;
    in.source = source("windows");
    // A state made of tombstones alone is a success with nothing to review, and deleted records do
    // not count as unreadable.
    auto out = fetch_restore_version(cloud.pull(), calls.call(), in);
    ASSERT_TRUE(out.ok());
    EXPECT_TRUE(out->candidates.empty());
    EXPECT_EQ(out->unreadable, 0u);
}

TEST(RestoreChoiceTest, IdentityAndStartingReplace) {
    struct Case {
        const char* name;
        bool registered, takeover;
        SourceDeviceRow source;
        RestoreChoice want;
    };
    const std::vector<Case> cases = {
        {"registered, own device", true, true, source("windows", true), {RestoreIdentity::keep, true}},
        {"registered, other device, takeover ignored", true, true, source("windows"), {RestoreIdentity::keep, false}},
        {"takeover of a Windows device", false, true, source("windows"), {RestoreIdentity::attach, true}},
        {"takeover of a macOS device", false, true, source("macos"), {RestoreIdentity::register_new, false}},
        {"a new computer", false, false, source("windows"), {RestoreIdentity::register_new, false}},
    };
    // A registered computer keeps its identity whatever the takeover flag says. Otherwise only a
    // takeover of a Windows device attaches; a macOS source leads to a new registration even with
    // takeover.
    for (const auto& c : cases) EXPECT_EQ(restore_identity_for(c.registered, c.takeover, c.source), c.want) << c.name;
    // The one accepted combination; each line below changes a single input from it, and that alone
    // is enough to turn the answer to false.
    EXPECT_TRUE(restore_starts_with_replace(true, source("windows", true), 3));
    EXPECT_FALSE(restore_starts_with_replace(true, source("windows", true), 0));
    EXPECT_FALSE(restore_starts_with_replace(true, source("windows", false), 3));
    EXPECT_FALSE(restore_starts_with_replace(false, source("windows", true), 3));
    EXPECT_FALSE(restore_starts_with_replace(true, source("macos", true), 3));
}

}  // namespace
}  // namespace murvale::app::account
