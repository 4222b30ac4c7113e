// The sync bookkeeping: key values, outbox reads and acknowledgements, and the cloud restore.

#include "store_test_util.h"

#include <gmock/gmock.h>
#include <limits>

namespace murvale::store::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Exercises the store's sync functions against a database file in a temporary folder that is new
// for each test. Tests act through the store's functions on one long-lived connection, and open
// short-lived raw connections to the same file to look at rows directly, forge them or install a
// trigger. Saving a command already queues a change, so several tests empty or replace the queue
// before the step they measure. Reading the queue, acknowledging by sequence number and recording
// base revisions per space form one cycle, and the restore tests check that an import feeds the
// same tables in one step or not at all.
class Sync : public ::testing::Test {
protected:
    void SetUp() override { conn = open_ok(db); }

    // The id is a number, so it can be joined into the SQL text without quoting.
    std::string uid_of(std::int64_t id) {
        RawDb raw(db);
        return raw.value("SELECT uid FROM command_sync WHERE command_id=" + std::to_string(id));
    }
    // Deletes the queued rows directly, so that what a test reads afterwards comes from its own
    // later changes and not from its setup saves.
    void clear_outbox() {
        RawDb raw(db);
        raw.exec("DELETE FROM sync_outbox");
    }
    // Every column comes back as text, in the order of the SELECT: index 1 is the sequence number,
    // which callers convert before comparing it as a number.
    std::vector<std::vector<std::string>> outbox_rows() {
        RawDb raw(db);
        return raw.rows("SELECT uid,seq,deleted,usage_only FROM sync_outbox ORDER BY seq");
    }

    // The order of these members matters: db is initialised from dir, and destruction runs
    // backwards, so conn goes before the folder it has a file in.
    TempDir dir;
    fs::path db = dir / "murvale.db";
    Connection conn;
};

TEST_F(Sync, KeyValuesAreWrittenTogetherOrNotAtAll) {
    ASSERT_TRUE(write_sync_kv(conn, {{"account_email", std::string("a@example.com")}, {"last_error", std::string("x")}}).ok());
    // An entry without a value clears its key. The key account_email is not named here and must
    // keep its earlier value.
    ASSERT_TRUE(write_sync_kv(conn, {{"last_error", std::nullopt}, {"sync_enabled", std::string("1")}}).ok());
    EXPECT_EQ(*read_sync_kv(conn, "account_email"), std::optional<std::string>("a@example.com"));
    EXPECT_EQ(*read_sync_kv(conn, "last_error"), std::nullopt);
    EXPECT_EQ(*read_sync_kv(conn, "sync_enabled"), std::optional<std::string>("1"));

    // The second entry fails, so the first is rolled back with it.
    {
        RawDb raw(db);
        // The condition limits the refusal to device_name, so the write of sync_enabled is
        // accepted and there is something to roll back.
        raw.exec("CREATE TRIGGER refuse_kv BEFORE INSERT ON sync_kv WHEN NEW.key='device_name' "
                 "BEGIN SELECT RAISE(ABORT,'refused'); END;");
    }
    auto r = write_sync_kv(conn, {{"sync_enabled", std::string("0")}, {"device_name", std::string("PC")}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "refused");
    // Still "1" from the earlier write; "0" here would mean half of the failed call was kept.
    EXPECT_EQ(*read_sync_kv(conn, "sync_enabled"), std::optional<std::string>("1"));
}

TEST_F(Sync, KeysAreBoundNeverSpliced) {
    const std::string key = "x'); DROP TABLE commands; --";
    ASSERT_TRUE(write_sync_kv(conn, {{key, std::string("v'\"")}}).ok());
    EXPECT_EQ(*read_sync_kv(conn, key), std::optional<std::string>("v'\""));
    // Loading reads the commands table, so it would fail if the key's text had been run as SQL.
    EXPECT_TRUE(load_commands(conn).ok());
}

TEST_F(Sync, OutboxReadsHonourTheUsageFlagAndTheLimit) {
    const Command a = save_ok(conn, make_command("a"));
    const Command b = save_ok(conn, make_command("b"));
    const Command c = save_ok(conn, make_command("c"));
    // The three saves queued full changes; with those gone, the usage flag of each row reflects
    // only the launch or edit below.
    clear_outbox();
    ASSERT_TRUE(record_launch(conn, a.id, 10).ok());  // usage only
    Command b2 = b;
    b2.title = "changed";
    // The returned command is kept because the outbox entry is later compared with it as a whole.
    b2 = save_ok(conn, b2);                          // full change
    ASSERT_TRUE(record_launch(conn, c.id, 20).ok());  // usage only

    // Three rows are queued, but without usage-only rows just the edit of b remains.
    auto full = read_outbox(conn, 500, false);
    ASSERT_TRUE(full.ok()) << full.message();
    ASSERT_EQ(full->size(), 1u);
    EXPECT_EQ((*full)[0].uid, uid_of(b.id));
    EXPECT_FALSE((*full)[0].usage_only);
    EXPECT_EQ((*full)[0].command, std::optional<Command>(b2));
    EXPECT_EQ((*full)[0].usage, std::nullopt);
    EXPECT_GT((*full)[0].updated_at_ms, 0);

    // With usage rows included, the limit of 2 takes the lowest sequence numbers: a, then b,
    // leaving out c.
    auto two = read_outbox(conn, 2, true);
    ASSERT_TRUE(two.ok());
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ((*two)[0].uid, uid_of(a.id));
    EXPECT_TRUE((*two)[0].usage_only);
    // One launch recorded at time 10 gives the pair 1 and 10.
    EXPECT_EQ((*two)[0].usage, std::optional<CommandUsage>(CommandUsage{1, 10}));
    EXPECT_LT((*two)[0].seq, (*two)[1].seq);

    EXPECT_TRUE(read_outbox(conn, 0, true)->empty());
    // This limit exceeds the signed 64-bit range of SQLite integers, and must still mean all three
    // rows.
    EXPECT_EQ(read_outbox(conn, UINT64_MAX, true)->size(), 3u);
}

TEST_F(Sync, OutboxReadsOnPastTheRowsAlreadyTaken) {
    std::vector<Command> saved;
    for (const char* alias : {"a", "b", "c", "d"}) saved.push_back(save_ok(conn, make_command(alias)));
    clear_outbox();
    // Saving again in the same order gives rising sequence numbers, so the queue order matches the
    // order of saved.
    for (auto& c : saved) {
        c.title = "changed";
        c = save_ok(conn, c);
    }
    auto all = read_outbox(conn, 500, true);
    ASSERT_TRUE(all.ok());
    ASSERT_EQ(all->size(), 4u);
    const std::int64_t second = (*all)[1].seq;

    struct Case {
        std::optional<std::int64_t> after;
        std::uint64_t limit;
        std::vector<std::string> uids;
    };
    // The cursor is exclusive: after the second row, a limit of 500 yields the third and fourth,
    // and a limit of 1 only the third. A cursor on the last row yields nothing, and the smallest
    // possible one reads from the start, as no cursor does.
    const std::vector<Case> cases{
        {std::nullopt, 2, {uid_of(saved[0].id), uid_of(saved[1].id)}},
        {second, 500, {uid_of(saved[2].id), uid_of(saved[3].id)}},
        {second, 1, {uid_of(saved[2].id)}},
        {(*all)[3].seq, 500, {}},
        {std::numeric_limits<std::int64_t>::min(), 500,
         {uid_of(saved[0].id), uid_of(saved[1].id), uid_of(saved[2].id), uid_of(saved[3].id)}},
    };
    for (const auto& c : cases) {
        auto rows = read_outbox(conn, c.limit, true, c.after);
        ASSERT_TRUE(rows.ok()) << rows.message();
        std::vector<std::string> uids;
        for (const auto& r : *rows) uids.push_back(r.uid);
        EXPECT_EQ(uids, c.uids) << (c.after ? std::to_string(*c.after) : "none");
    }
}

TEST_F(Sync, OutboxOfDeletionsOnlyIsReadWithoutLoadingCommands) {
    const Command a = save_ok(conn, make_command("a"));
    // Taken while the command still exists, since the forged deletion below needs it.
    const std::string uid = uid_of(a.id);
    ASSERT_TRUE(delete_command(conn, a.id, a.revision).ok());
    // Leaves one command in the library for the UPDATE to break; the first is already deleted.
    save_ok(conn, make_command("b"));
    {
        RawDb raw(db);
        // A library that would not load: reading deletions must not need it.
        raw.exec("UPDATE commands SET kind='broken'");
        // The queued save of b would need its command, so the queue is cut down to a single
        // deletion.
        raw.exec("DELETE FROM sync_outbox");
        raw.exec("INSERT INTO sync_outbox VALUES('" + uid + "',1,1,0)");
    }
    auto r = read_outbox(conn, 10, true);
    ASSERT_TRUE(r.ok()) << r.message();
    ASSERT_EQ(r->size(), 1u);
    EXPECT_TRUE((*r)[0].deleted);
    EXPECT_FALSE((*r)[0].usage_only);
    EXPECT_EQ((*r)[0].command, std::nullopt);
    EXPECT_EQ((*r)[0].updated_at_ms, 0);
}

TEST_F(Sync, OutboxNamingAMissingCommandIsRefused) {
    save_ok(conn, make_command("a"));
    {
        RawDb raw(db);
        // The row is not a deletion, so it needs a command that does not exist. The whole read
        // fails, even though the entry for a is valid.
        raw.exec("INSERT INTO sync_outbox VALUES('no-such-uid',99,0,0)");
    }
    auto r = read_outbox(conn, 10, true);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "同步队列与命令不一致，请保留原库并恢复备份");
}

TEST_F(Sync, AcknowledgingAMovedOnChangeKeepsItQueuedButRecordsTheBase) {
    Command a = save_ok(conn, make_command("a"));
    const std::string uid = uid_of(a.id);
    auto pushed = read_outbox(conn, 10, true);
    ASSERT_TRUE(pushed.ok());
    const std::int64_t pushed_seq = pushed->at(0).seq;
    a.title = "edited after the push was read";
    // The edit moves the queued row to a higher sequence number, so the one read before no longer
    // matches.
    a = save_ok(conn, a);

    ASSERT_TRUE(ack_pushed_records(conn, "space-1", {{uid, std::string("{\"v\":1}"), pushed_seq, 7}}).ok());
    auto rows = outbox_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_GT(std::stoll(rows[0][1]), pushed_seq);
    // Revision 7 is recorded although the row stays queued, so the next push can build on what the
    // cloud now holds.
    EXPECT_EQ(*read_base_revs(conn, "space-1"), (std::map<std::string, std::int64_t>{{uid, 7}}));
    EXPECT_EQ(*read_base_body(conn, "space-1", uid), std::optional<std::string>("{\"v\":1}"));

    // The current seq is removed; a body-less acknowledgement keeps only the revision.
    ASSERT_TRUE(ack_pushed_records(conn, "space-1", {{uid, std::nullopt, std::stoll(rows[0][1]), 8}}).ok());
    EXPECT_TRUE(outbox_rows().empty());
    // The body stored by the first acknowledgement is cleared, not left beside the newer revision
    // 8.
    EXPECT_EQ(*read_base_body(conn, "space-1", uid), std::nullopt);
    EXPECT_EQ(*read_base_revs(conn, "space-1"), (std::map<std::string, std::int64_t>{{uid, 8}}));
    EXPECT_EQ(*read_base_body(conn, "other", uid), std::nullopt);
}

TEST_F(Sync, UidMapListsEveryCommand) {
    const Command a = save_ok(conn, make_command("a"));
    const Command b = save_ok(conn, make_command("b"));
    auto m = read_uid_map(conn);
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(*m, (std::map<std::int64_t, std::string>{{a.id, uid_of(a.id)}, {b.id, uid_of(b.id)}}));
}

TEST_F(Sync, CloudRestoreAdoptsRecordIdsAndQueuesDeletionsForUnclaimedRecords) {
    save_ok(conn, make_command("local"));
    ImportPlan plan;
    // The import is refused unless this equals the current library.
    plan.expected_library = load_ok(conn);
    plan.replace_all = true;
    plan.additions = {make_command("Notes", "笔记", "notes.exe"), make_command("other")};
    // The key is lower case while the command's alias is "Notes", so the match has to ignore case.
    const AliasRecordMap records{{"notes", "rec-notes"}};
    // An addition claims rec-notes; nothing claims rec-gone, so it must be queued for deletion.
    CloudBinding binding{"space-9", {{"rec-notes", 3}, {"rec-gone", 5}}};

    auto r = apply_cloud_import(conn, plan, records, binding);
    ASSERT_TRUE(r.ok()) << r.message();
    ASSERT_EQ(r->size(), 2u);
    const Command notes = (*r)[0];
    EXPECT_EQ(uid_of(notes.id), "rec-notes");

    RawDb raw(db);
    // The change the insert queued now stands under the record id.
    EXPECT_EQ(raw.number("SELECT count(*) FROM sync_outbox WHERE uid='rec-notes' AND deleted=0"), 1);
    // The counter holds the last number given out, and the deletion carries exactly that number.
    const long long seq = raw.number("SELECT value FROM sync_kv WHERE key='outbox_seq'");
    EXPECT_EQ(raw.rows("SELECT seq,deleted,usage_only FROM sync_outbox WHERE uid='rec-gone'"),
              (std::vector<std::vector<std::string>>{{std::to_string(seq), "1", "0"}}));
    EXPECT_EQ(*read_base_revs(conn, "space-9"), (std::map<std::string, std::int64_t>{{"rec-gone", 5}, {"rec-notes", 3}}));
    // The binding brings revisions only, so no base body is known yet.
    EXPECT_EQ(*read_base_body(conn, "space-9", "rec-notes"), std::nullopt);
}

TEST_F(Sync, CloudRestoreFailuresLeaveTheLibraryUnchanged) {
    save_ok(conn, make_command("local"));
    const auto before = load_ok(conn);
    const auto outbox_before = outbox_rows();
    struct Case {
        // More than a trace label: its beginning also selects the mismatching library in the loop.
        std::string name;
        std::vector<Command> additions;
        AliasRecordMap records;
        std::optional<CloudBinding> binding;
        std::string message_start;
    };
    const std::vector<Case> cases = {
        {"two additions take one record",
         {make_command("one"), make_command("two")},
         {{"one", "rec-1"}, {"two", "rec-1"}},
         std::nullopt,
         "未写入任何更改：云端记录编号重复：UNIQUE constraint failed: command_sync.uid"},
        {"binding names a record twice",
         {make_command("one")},
         {},
         CloudBinding{"s", {{"r", 1}, {"r", 2}}},
         "未写入任何更改：云端记录绑定失败：UNIQUE constraint failed"},
        {"plan built against another library", {make_command("one")}, {}, std::nullopt,
         "未写入任何更改：命令清单已变化，请重新检查后导入"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImportPlan plan;
        // An empty expected library differs from the stored one, which holds one command.
        plan.expected_library = c.name.starts_with("plan built") ? std::vector<Command>{} : before;
        plan.additions = c.additions;
        auto r = apply_cloud_import(conn, plan, c.records, c.binding);
        ASSERT_FALSE(r.ok());
        EXPECT_THAT(r.message(), StartsWith(c.message_start));
        EXPECT_EQ(load_ok(conn), before);
        EXPECT_EQ(outbox_rows(), outbox_before);
        // In the binding case the first entry for r is valid, so this shows it was rolled back
        // with the duplicate.
        EXPECT_TRUE(read_base_revs(conn, "s")->empty());
    }
}

}  // namespace
}  // namespace murvale::store::test
