// Applying reviewed import plans: merge, replace all and the refusals that write nothing.

#include "store_test_util.h"

#include <gmock/gmock.h>

namespace murvale::store::test {
namespace {

using ::testing::HasSubstr;

// Applies import plans to a real library on disk and checks both what comes back and what the file
// then holds. SetUp stores three commands and one launch; a test takes plan(), which records the
// library as it stands, shapes it with additions, overwrites or replace_all, and hands it to
// apply_import or apply_import_changes. Commands are read back through conn, while RawDb looks at
// the sync and outbox tables over its own connection. A plan has to be taken after the last edit
// to the commands, or it counts as stale.
class Import : public ::testing::Test {
protected:
    void SetUp() override {
        conn = open_ok(db);
        base.push_back(save_ok(conn, make_command("alpha", "甲", "a.exe", {"a2"})));
        base.push_back(save_ok(conn, make_command("beta", "乙", "b.exe")));
        base.push_back(save_ok(conn, make_command("gamma", "丙", "c.exe")));
        // Gives beta a usage row of {1, 99}, so the merge test can see it survive and the replace
        // test can see it go.
        EXPECT_TRUE(record_launch(conn, base[1].id, 99).ok());
    }

    ImportPlan plan() {
        ImportPlan p;
        p.expected_library = load_ok(conn);
        return p;
    }
    std::string uid_of(std::int64_t id) {
        RawDb raw(db);
        return raw.value("SELECT uid FROM command_sync WHERE command_id=" + std::to_string(id));
    }
    // Comparing the commands alone would miss a write that leaves them equal, so the outbox
    // counter must stand still too.
    void expect_unchanged(const std::vector<Command>& before, long long seq_before) {
        EXPECT_EQ(load_ok(conn), before);
        EXPECT_EQ(outbox_seq(db), seq_before);
    }

    // Declared first because db is built from it, and so destroyed last, after conn.
    TempDir dir;
    fs::path db = dir / "murvale.db";
    Connection conn;
    std::vector<Command> base;
};

TEST_F(Import, MergeAddsAndOverwritesAndKeepsEverythingElse) {
    ImportPlan p = plan();
    // A copy of the stored command, so its id and revision still match the library; the refusal
    // cases further down change one of the two.
    Command over = base[1];
    over.title = "乙（导入）";
    over.extra_aliases = {"b2"};
    p.overwrites = {over};
    // The blanks around epsilon are trimmed on the way in: the result is expected to hold the bare
    // alias.
    p.additions = {make_command("delta", "丁", "d.exe"), make_command(" epsilon ", "戊", "e.exe", {"e2"})};
    const std::string beta_uid = uid_of(base[1].id);

    auto r = apply_import(conn, p);
    ASSERT_TRUE(r.ok()) << r.message();
    // 3 stored + 2 added = 5. The overwrite replaces beta in place at index 1 instead of adding a
    // row.
    ASSERT_EQ(r->size(), 5u);
    EXPECT_EQ((*r)[0], base[0]);
    EXPECT_EQ((*r)[2], base[2]);
    EXPECT_EQ((*r)[1].title, "乙（导入）");
    EXPECT_EQ((*r)[1].revision, base[1].revision + 1);
    EXPECT_EQ((*r)[1].extra_aliases, std::vector<std::string>{"b2"});
    EXPECT_EQ((*r)[3].alias, "delta");
    EXPECT_EQ((*r)[4].alias, "epsilon");
    EXPECT_GT((*r)[3].id, base[2].id);
    EXPECT_GT((*r)[4].id, (*r)[3].id);
    EXPECT_EQ(*r, load_ok(conn));
    // The overwritten command keeps its statistics and its sync record id.
    auto usage = load_usage(conn);
    ASSERT_TRUE(usage.ok());
    EXPECT_EQ(usage->at(base[1].id), (CommandUsage{1, 99}));
    EXPECT_EQ(uid_of(base[1].id), beta_uid);
}

TEST_F(Import, ApplyChangesReturnsTheIdsOfTheAdditionsInOrder) {
    ImportPlan p = plan();
    p.additions = {make_command("n1"), make_command("n2"), make_command("n3")};
    // apply_import_changes runs here inside a transaction its caller has opened, so the test
    // begins and ends one itself.
    auto tx_ok = sqlite3_exec(conn.handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    ASSERT_EQ(tx_ok, SQLITE_OK);
    auto ids = apply_import_changes(conn, p);
    ASSERT_TRUE(ids.ok()) << ids.message();
    ASSERT_EQ(ids->size(), 3u);
    auto now = load_ok(conn);
    // The three base commands fill indexes 0 to 2, so addition i sits at 3 + i.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(now[3 + i].id, (*ids)[i]);
    sqlite3_exec(conn.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    // Back to three commands: the rollback could not have undone the additions if
    // apply_import_changes had committed them.
    EXPECT_EQ(load_ok(conn).size(), 3u);
}

TEST_F(Import, ChangedLibraryIsRefusedButALaunchIsNoChange) {
    ImportPlan p = plan();
    p.additions = {make_command("late")};
    // The launch comes after the plan was taken, so the library now differs from the plan in its
    // usage alone.
    ASSERT_TRUE(record_launch(conn, base[0].id, 500).ok());
    {
        ImportPlan launched = p;
        auto r = apply_import(conn, launched);
        ASSERT_TRUE(r.ok()) << r.message();
    }

    // A new plan is needed because the import just made has added a command.
    ImportPlan stale = plan();
    stale.additions = {make_command("later")};
    // Gamma is edited after stale was taken, which is the change the import has to notice.
    Command edited = base[2];
    edited.category = "改过";
    save_ok(conn, edited);
    const auto before = load_ok(conn);
    const long long seq = outbox_seq(db);
    auto r = apply_import(conn, stale);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "未写入任何更改：命令清单已变化，请重新检查后导入");
    expect_unchanged(before, seq);
}

TEST_F(Import, RefusedPlansWriteNothing) {
    struct Case {
        std::string name;
        std::function<void(ImportPlan&)> shape;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"replace all with an overwrite",
         [&](ImportPlan& p) {
             p.replace_all = true;
             p.overwrites = {base[0]};
         },
         "未写入任何更改：替换全部时不能覆盖单条命令"},
        {"addition collides with a kept command",
         [&](ImportPlan& p) { p.additions = {make_command("fresh"), make_command("ＢＥＴＡ")}; },
         "未写入任何更改：UNIQUE constraint failed: commands.alias_norm"},
        {"addition's extra alias collides",
         [&](ImportPlan& p) { p.additions = {make_command("fresh", "t", "x.exe", {"A2"})}; },
         "未写入任何更改：别名“A2”已被命令占用，整条修改未提交"},
        {"overwrite with a stale revision",
         [&](ImportPlan& p) {
             Command c = base[0];
             // 7 does not match the stored revision. The alias keeps its blanks to show that the
             // refusal quotes it as given.
             c.revision = 7;
             c.alias = " alpha ";
             p.overwrites = {c};
         },
         "未写入任何更改：「 alpha 」刚刚被修改过"},
        {"overwrite without an id",
         [&](ImportPlan& p) {
             Command c = base[0];
             // No stored row has id 0, and the refusal uses the same sentence as for a stale
             // revision.
             c.id = 0;
             p.overwrites = {c};
         },
         "未写入任何更改：「alpha」刚刚被修改过"},
        {"overwrite breaking a field rule",
         [&](ImportPlan& p) {
             Command c = base[0];
             c.target = " ";
             p.overwrites = {c};
         },
         "未写入任何更改：目标不能为空或含 NUL 字符"},
        {"overwrite taking another main alias",
         [&](ImportPlan& p) {
             Command c = base[0];
             // Normalizes to the alias gamma already holds, so the unique constraint on
             // commands.alias_norm stops it.
             c.alias = "Gamma";
             p.overwrites = {c};
         },
         "未写入任何更改：UNIQUE constraint failed: commands.alias_norm"},
        {"bad row after good ones",
         [&](ImportPlan& p) {
             // Two valid rows come first, so the refusal of the third must leave no trace of them
             // either.
             p.additions = {make_command("ok1"), make_command("ok2"), make_command("bad alias")};
         },
         "未写入任何更改：别名不能为空，也不能含空格或控制字符"},
    };
    // Taken once for the whole loop: as no case may write, the same values hold before each of
    // them.
    const auto before = load_ok(conn);
    const long long seq = outbox_seq(db);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImportPlan p = plan();
        c.shape(p);
        auto r = apply_import(conn, p);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.message(), c.message);
        expect_unchanged(before, seq);
    }
}

TEST_F(Import, ReplaceAllQueuesEveryDeletionBeforeTheNewCommands) {
    const std::vector<std::string> old_uids = {uid_of(base[0].id), uid_of(base[1].id), uid_of(base[2].id)};
    {
        RawDb raw(db);
        // Clears what the saves in SetUp queued, so that the rows counted below come from the
        // import.
        raw.exec("DELETE FROM sync_outbox");
    }
    ImportPlan p = plan();
    p.replace_all = true;
    // Alpha is taken again, which works only if the old alpha has left the unique alias index
    // before the insert.
    p.additions = {make_command("alpha", "新甲", "new-a.exe"), make_command("zeta")};
    auto r = apply_import(conn, p);
    ASSERT_TRUE(r.ok()) << r.message();
    ASSERT_EQ(r->size(), 2u);
    // Ids are never reused, also for an alias that existed before.
    EXPECT_GT((*r)[0].id, base[2].id);
    EXPECT_EQ((*r)[0].revision, 1);

    RawDb raw(db);
    EXPECT_EQ(raw.number("SELECT count(*) FROM command_usage"), 0);
    // One main alias for each of the two new commands; alpha's former a2 is gone.
    EXPECT_EQ(raw.number("SELECT count(*) FROM command_aliases"), 2);
    auto rows = raw.rows("SELECT uid,seq,deleted FROM sync_outbox ORDER BY seq");
    // Three deletions and two new commands. The rows are ordered by seq, so their position tells
    // which was stamped first.
    ASSERT_EQ(rows.size(), 5u);
    std::set<std::string> seqs;
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i][0], old_uids[i]);
        EXPECT_EQ(rows[i][2], "1");
        seqs.insert(rows[i][1]);
    }
    // Each deletion is stamped with its own outbox_seq value.
    EXPECT_EQ(seqs.size(), 3u);
    EXPECT_EQ(rows[3][2], "0");
    EXPECT_EQ(rows[4][2], "0");
}

TEST_F(Import, EmptyMergePlanReturnsTheLibraryUnchanged) {
    const auto before = load_ok(conn);
    const long long seq = outbox_seq(db);
    auto r = apply_import(conn, plan());
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(*r, before);
    expect_unchanged(before, seq);
}

TEST_F(Import, BusyLibraryFailsBehindThePrefix) {
    // A second connection holds the write lock, so apply_import cannot start writing.
    RawDb other(db);
    other.exec("BEGIN IMMEDIATE");
    auto r = apply_import(conn, plan());
    other.exec("ROLLBACK");
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.message(), HasSubstr("未写入任何更改：database is locked"));
}

}  // namespace
}  // namespace murvale::store::test
