// Saves, deletes, launch counts and the batch operations, with the outbox the triggers keep.

#include "store_test_util.h"

#include "murvale/platform/clock.h"

#include <gmock/gmock.h>

#include <limits>

namespace murvale::store::test {
namespace {

// The largest value an SQLite INTEGER holds, 9223372036854775807. The tests use it as a refused
// revision, as the ceiling of a launch count and, plus one, as a launch time out of range.
constexpr std::int64_t kMaxInt = std::numeric_limits<std::int64_t>::max();

// Each test starts with its own directory and library. The helpers read through a RawDb on the
// same file instead of through conn, so they check what reached the tables and not what the store
// calls report.
class Writes : public ::testing::Test {
protected:
    void SetUp() override { conn = open_ok(db); }

    std::vector<Command> all() { return load_ok(conn); }
    // Rows come back as text. Ordinal 0 is the main alias; the extra aliases follow from 1 in the
    // command's own order.
    std::vector<std::vector<std::string>> aliases(std::int64_t id) {
        RawDb raw(db);
        return raw.rows("SELECT ordinal,alias,alias_norm FROM command_aliases WHERE command_id=" + std::to_string(id) +
                        " ORDER BY ordinal");
    }
    // The columns are uid, seq, deleted, usage_only and command_id, and tests pick them by index.
    // The join is a LEFT JOIN because a deleted command has no command_sync row, yet its outbox
    // row must still be listed.
    std::vector<std::vector<std::string>> outbox() {
        RawDb raw(db);
        return raw.rows("SELECT o.uid,o.seq,o.deleted,o.usage_only,s.command_id FROM sync_outbox o "
                        "LEFT JOIN command_sync s ON s.uid=o.uid ORDER BY o.seq");
    }
    // Has to be called while the command exists: its command_sync row disappears with it.
    std::string uid_of(std::int64_t id) {
        RawDb raw(db);
        return raw.value("SELECT uid FROM command_sync WHERE command_id=" + std::to_string(id));
    }
    // Plays the part of a finished upload. It empties the queue but does not reset the sequence,
    // so later changes continue from the last number.
    void clear_outbox() {
        RawDb raw(db);
        raw.exec("DELETE FROM sync_outbox");
    }

    // The order of these members matters. db is built from dir, and members are destroyed in
    // reverse, so conn goes before the directory that holds its file.
    TempDir dir;
    fs::path db = dir / "murvale.db";
    Connection conn;
};

TEST_F(Writes, RevisionsMoveForwardAndStaleSavesAreRefused) {
    Command first = save_ok(conn, make_command("notes"));
    EXPECT_GE(first.id, 1);
    EXPECT_EQ(first.revision, 1);

    Command edit = first;
    edit.title = "第二版";
    Command second = save_ok(conn, edit);
    EXPECT_EQ(second.id, first.id);
    EXPECT_EQ(second.revision, 2);

    // Still carries revision 1 while the row is at 2. A save must name the stored revision,
    // otherwise the later edit would silently overwrite the second one.
    Command stale = first;
    stale.title = "过期的编辑";
    auto refused = save_command(conn, stale);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(), "命令已被修改或删除，请重新加载后编辑");
    EXPECT_EQ(all(), std::vector<Command>{second});
}

TEST_F(Writes, InvalidIdOrRevisionIsRefusedBeforeWriting) {
    const Command saved = save_ok(conn, make_command("a"));
    // The largest integer is refused although it is positive, because a save stores the revision
    // plus one and there is no number left for that.
    const std::vector<std::pair<std::int64_t, std::int64_t>> bad = {{-1, 1}, {saved.id, 0}, {saved.id, kMaxInt}, {saved.id, -5}};
    for (const auto& [id, revision] : bad) {
        Command c = saved;
        c.id = id;
        c.revision = revision;
        auto r = save_command(conn, c);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.message(), "命令标识或修订无效");
    }
    EXPECT_EQ(all(), std::vector<Command>{saved});
}

TEST_F(Writes, TextsAreTrimmedWhereTheyAreStoredButArgumentsAreKept) {
    // The alias ends in U+3000, the ideographic space, and the target in a tab, so trimming has to
    // cover more than the ASCII space.
    Command c = make_command("  spaced\u3000", "  标题 ", "  C:\\Tools\\run.exe\t", {"  extra1 ", "第二 "});
    c.kind = CommandKind::program;
    // Outer spaces and empty strings can carry meaning in an argument list, so args must come back
    // unchanged. The same goes for working_dir and the env values below.
    c.args = {"  --keep  ", ""};
    c.working_dir = " D:\\work ";
    c.env = {{"NAME", " value "}};
    c.category = " 工具 ";
    const Command saved = save_ok(conn, c);
    EXPECT_EQ(saved.alias, "spaced");
    EXPECT_EQ(saved.title, "标题");
    EXPECT_EQ(saved.target, "C:\\Tools\\run.exe");
    EXPECT_EQ(saved.extra_aliases, (std::vector<std::string>{"extra1", "第二"}));
    EXPECT_EQ(saved.category, "工具");
    EXPECT_EQ(saved.args, c.args);
    EXPECT_EQ(saved.working_dir, " D:\\work ");
    EXPECT_EQ(saved.env, c.env);
    EXPECT_EQ(all(), std::vector<Command>{saved});
    EXPECT_EQ(aliases(saved.id), (std::vector<std::vector<std::string>>{
                                     {"0", "spaced", "spaced"}, {"1", "extra1", "extra1"}, {"2", "第二", "第二"}}));
}

TEST_F(Writes, StoredEncodingsAreTheCompactJsonForms) {
    Command c = make_command("enc");
    c.kind = CommandKind::program;
    c.args = {"a b", "引号\""};
    // Given as Z then A, but expected in the column as A then Z: keys are stored in sorted order.
    // The kind column holds a JSON string, so its quotes belong to the stored text.
    c.env = {{"Z", "1"}, {"A", "路径"}};
    const Command saved = save_ok(conn, c);
    RawDb raw(db);
    EXPECT_EQ(raw.rows("SELECT kind,args,env,enabled FROM commands WHERE id=" + std::to_string(saved.id)),
              (std::vector<std::vector<std::string>>{{"\"program\"", "[\"a b\",\"引号\\\"\"]", "{\"A\":\"路径\",\"Z\":\"1\"}", "1"}}));
    // Empty args and env are stored as an empty array and an empty object, not as NULL or empty
    // text.
    Command plain = save_ok(conn, make_command("plain"));
    EXPECT_EQ(raw.rows("SELECT kind,args,env FROM commands WHERE id=" + std::to_string(plain.id)),
              (std::vector<std::vector<std::string>>{{"\"open\"", "[]", "{}"}}));
}

TEST_F(Writes, AliasCollisionsAfterNormalizationChangeNothing) {
    const Command notepad = save_ok(conn, make_command("Notepad", "记事本", "notepad.exe", {"记事本"}));
    const Command code = save_ok(conn, make_command("code", "VS Code", "code.exe", {"vsc"}));
    struct Case {
        std::string name;
        Command command;
        std::string message;
    };
    Command steal_extra = code;
    // "vsc" is already this command's own alias and is no conflict. The second entry collides only
    // after its outer spaces are trimmed, and the message quotes the trimmed form.
    steal_extra.extra_aliases = {"vsc", " 记事本 "};
    Command steal_main = code;
    steal_main.extra_aliases = {"NOTEPAD"};
    // Aliases are compared in normalized form, so fullwidth ＮＯＴＥＰＡＤ and plain NOTEPAD both meet
    // the stored Notepad. Main against main gives the general message; when an extra alias is
    // involved on either side, the message names the alias, with the letter case it was typed in.
    const std::vector<Case> cases = {
        {"main alias like another main alias", make_command("ＮＯＴＥＰＡＤ"), "别名已存在，请编辑原命令或换一个别名"},
        {"main alias like another extra alias", make_command("记事本 "), "别名“记事本”已被命令占用，整条修改未提交"},
        {"extra alias like another main alias", make_command("fresh", "t", "x.exe", {"NOTEPAD"}),
         "别名“NOTEPAD”已被命令占用，整条修改未提交"},
        {"update takes another command's extra alias", steal_extra, "别名“记事本”已被命令占用，整条修改未提交"},
        {"update takes another command's main alias", steal_main, "别名“NOTEPAD”已被命令占用，整条修改未提交"},
    };
    const auto before = all();
    // The triggers raise this number on writes, so comparing it afterwards shows that a refused
    // save leaves no bump behind, even where the visible rows look the same.
    const long long seq_before = outbox_seq(db);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = save_command(conn, c.command);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.message(), c.message);
        EXPECT_EQ(all(), before);
        EXPECT_EQ(outbox_seq(db), seq_before);
    }
    EXPECT_EQ(aliases(notepad.id).size(), 2u);
}

TEST_F(Writes, SwappingMainAndExtraAliasWithinOneCommandIsAllowed) {
    Command c = save_ok(conn, make_command("one", "t", "x.exe", {"two"}));
    // Both names are already stored as rows of this command. The swap works only if a command's
    // own old rows do not count as collisions while the new ones are written.
    c.alias = "two";
    c.extra_aliases = {"one"};
    const Command saved = save_ok(conn, c);
    EXPECT_EQ(aliases(saved.id), (std::vector<std::vector<std::string>>{{"0", "two", "two"}, {"1", "one", "one"}}));
}

TEST_F(Writes, RemovingTheLastExtraAliasLeavesOnlyTheMainRow) {
    Command c = save_ok(conn, make_command("main", "t", "x.exe", {"only-extra"}));
    // With no extra aliases left to write, the save must still remove the old row at ordinal 1 and
    // keep ordinal 0.
    c.extra_aliases.clear();
    const Command saved = save_ok(conn, c);
    EXPECT_EQ(aliases(saved.id), (std::vector<std::vector<std::string>>{{"0", "main", "main"}}));
}

TEST_F(Writes, FieldRulesRunBeforeAnythingIsWritten) {
    Command c = make_command("many");
    // One more than the limit of 16. The names differ, so the count is the only rule broken.
    for (int i = 0; i < 17; ++i) c.extra_aliases.push_back("e" + std::to_string(i));
    auto r = save_command(conn, c);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "最多 16 个附加别名");
    // The kind stays at "open", and only the program kind may carry separate arguments or
    // environment variables.
    Command open_with_args = make_command("openargs");
    open_with_args.args = {"x"};
    r = save_command(conn, open_with_args);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "独立参数和环境变量需要使用“程序及参数”方式");
    EXPECT_TRUE(all().empty());
    // The sequence of a new library is 0 and stays there, so neither refused save got as far as a
    // trigger.
    EXPECT_EQ(outbox_seq(db), 0);
}

TEST_F(Writes, DeleteNeedsTheCurrentRevisionAndCascades) {
    Command c = save_ok(conn, make_command("gone", "t", "x.exe", {"gone2"}));
    // Gives the command a usage row; without it the later check that command_usage is empty would
    // prove nothing about the cascade.
    ASSERT_TRUE(record_launch(conn, c.id, 10).ok());
    // A revision ahead of the stored one is refused as well. The revisions must be equal, not
    // merely recent enough.
    auto stale = delete_command(conn, c.id, c.revision + 1);
    ASSERT_FALSE(stale.ok());
    EXPECT_EQ(stale.message(), "命令已被修改或删除，请重新加载后操作");
    EXPECT_EQ(all().size(), 1u);

    ASSERT_TRUE(delete_command(conn, c.id, c.revision).ok());
    EXPECT_TRUE(all().empty());
    RawDb raw(db);
    EXPECT_EQ(raw.number("SELECT count(*) FROM command_aliases"), 0);
    EXPECT_EQ(raw.number("SELECT count(*) FROM command_usage"), 0);
    EXPECT_EQ(raw.number("SELECT count(*) FROM command_sync"), 0);
    // A missing command gives the same message as a changed one, so a caller cannot tell the two
    // apart and has to reload in both cases.
    auto again = delete_command(conn, c.id, c.revision);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.message(), "命令已被修改或删除，请重新加载后操作");
}

TEST_F(Writes, LaunchCountsNeverMoveTimeBackwardsAndSaturate) {
    const Command c = save_ok(conn, make_command("run"));
    auto first = record_launch(conn, c.id, 2000);
    ASSERT_TRUE(first.ok()) << first.message();
    EXPECT_EQ(*first, (CommandUsage{1, 2000}));
    // The launch still counts, from 1 to 2, but the last-used time keeps the larger value: 2000
    // against 1000 stays 2000.
    auto older = record_launch(conn, c.id, 1000);
    ASSERT_TRUE(older.ok());
    EXPECT_EQ(*older, (CommandUsage{2, 2000}));

    {
        RawDb raw(db);
        // Puts the counter at its ceiling directly. The next launch must leave it there instead of
        // overflowing, while the time still moves on to 3000.
        raw.exec("UPDATE command_usage SET launch_count=9223372036854775807");
    }
    auto saturated = record_launch(conn, c.id, 3000);
    ASSERT_TRUE(saturated.ok()) << saturated.message();
    EXPECT_EQ(*saturated, (CommandUsage{static_cast<std::uint64_t>(kMaxInt), 3000}));

    // This value, 2 to the power 63, fits the unsigned parameter but not SQLite's signed 64-bit
    // column, so it is refused and not stored as a negative time.
    auto too_late = record_launch(conn, c.id, static_cast<std::uint64_t>(kMaxInt) + 1);
    ASSERT_FALSE(too_late.ok());
    EXPECT_EQ(too_late.message(), "使用时间超出 SQLite 范围");

    // No command has this id. The count of usage rows below stays at 1, so the refusal left no
    // orphan row.
    auto missing = record_launch(conn, c.id + 100, 5);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.message(), "命令已删除，未记录使用次数");
    RawDb raw(db);
    EXPECT_EQ(raw.number("SELECT count(*) FROM command_usage"), 1);
    // A launch count is not a change of the command.
    EXPECT_EQ(all().at(0).revision, 1);
}

TEST(Selection, RefusalsAndTheLargestSelection) {
    struct Case {
        std::string name;
        Selection selection;
        std::string message;
    };
    Selection too_many;
    for (std::int64_t i = 1; i <= 50001; ++i) too_many.push_back({i, 1});
    // Drops the last pair and so has exactly 50000, the upper limit, which must still pass.
    Selection largest(too_many.begin(), too_many.end() - 1);
    // In the "id twice" case the two pairs for id 1 name different revisions, so duplicates are
    // found by id alone.
    const std::vector<Case> cases = {
        {"empty", {}, "请选择 1 至 50000 条命令"},
        {"50001 pairs", too_many, "请选择 1 至 50000 条命令"},
        {"id twice", {{1, 1}, {2, 1}, {1, 2}}, "所选命令标识或修订无效，或含重复命令"},
        {"id zero", {{0, 1}}, "所选命令标识或修订无效，或含重复命令"},
        {"revision zero", {{1, 0}}, "所选命令标识或修订无效，或含重复命令"},
        {"revision at the top", {{1, kMaxInt}}, "所选命令标识或修订无效，或含重复命令"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = validate_selection(c.selection);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.message(), c.message);
    }
    EXPECT_TRUE(validate_selection(largest).ok());
    // The highest revision that is accepted, since adding one to it still fits.
    EXPECT_TRUE(validate_selection({{1, kMaxInt - 1}}).ok());
}

TEST_F(Writes, BatchWithOneStalePairChangesNothing) {
    std::vector<Command> saved;
    for (const char* a : {"b1", "b2", "b3"}) saved.push_back(save_ok(conn, make_command(a)));
    Command moved = saved[1];
    moved.title = "又改了";
    // This edit moves b2 to revision 2 while b1 and b3 stay at 1, so two of the three pairs below
    // are current and one is not.
    saved[1] = save_ok(conn, moved);
    // The selection still names the revision the user saw before that edit.
    const Selection selection{{saved[0].id, 1}, {saved[1].id, 1}, {saved[2].id, 1}};
    const auto before = all();
    const long long seq_before = outbox_seq(db);

    // The three operations must each refuse the whole selection, and each has its own wording for
    // it.
    auto enabled = batch_set_enabled(conn, selection, false);
    ASSERT_FALSE(enabled.ok());
    EXPECT_EQ(enabled.message(), "所选命令已修改或删除，整批未提交；请重新选择");
    auto category = batch_set_category(conn, selection, "新分类");
    ASSERT_FALSE(category.ok());
    EXPECT_EQ(category.message(), "所选命令已修改或删除，分类整批未提交；请重新选择");
    auto removed = batch_delete_commands(conn, selection);
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.message(), "所选命令已修改或删除，整批未删除；请重新选择");

    EXPECT_EQ(all(), before);
    EXPECT_EQ(outbox_seq(db), seq_before);
}

TEST_F(Writes, BatchesReturnTheCommittedLibrary) {
    std::vector<Command> saved;
    for (const char* a : {"c1", "c2", "c3", "c4"}) saved.push_back(save_ok(conn, make_command(a)));
    // The result is the whole library, not just the two commands named. The changed rows move to
    // revision 2 and the untouched c2 stays at 1.
    auto disabled = batch_set_enabled(conn, {{saved[0].id, 1}, {saved[2].id, 1}}, false);
    ASSERT_TRUE(disabled.ok()) << disabled.message();
    ASSERT_EQ(disabled->size(), 4u);
    EXPECT_FALSE((*disabled)[0].enabled);
    EXPECT_EQ((*disabled)[0].revision, 2);
    EXPECT_TRUE((*disabled)[1].enabled);
    EXPECT_EQ((*disabled)[1].revision, 1);
    EXPECT_EQ(*disabled, all());

    // The tab is inside the text, where trimming cannot remove it. After the refusal c2 is still
    // at revision 1, which the next call relies on.
    auto bad_category = batch_set_category(conn, {{saved[1].id, 1}}, "带\t制表符");
    ASSERT_FALSE(bad_category.ok());
    EXPECT_EQ(bad_category.message(), "分类最长 64 个字符，不能含控制字符");
    auto categorized = batch_set_category(conn, {{saved[1].id, 1}}, "  常用  ");
    ASSERT_TRUE(categorized.ok()) << categorized.message();
    EXPECT_EQ((*categorized)[1].category, "常用");

    // Both commands are at revision 2 since they were disabled, and the pairs need not be in id
    // order.
    auto remaining = batch_delete_commands(conn, {{saved[2].id, 2}, {saved[0].id, 2}});
    ASSERT_TRUE(remaining.ok()) << remaining.message();
    ASSERT_EQ(remaining->size(), 2u);
    EXPECT_EQ((*remaining)[0].id, saved[1].id);
    EXPECT_EQ((*remaining)[1].id, saved[3].id);
}

TEST_F(Writes, OutboxArithmeticOfTheTriggers) {
    // A new command with two extra aliases: one bump for the row, one for each of its three alias rows.
    Command c = save_ok(conn, make_command("queued", "t", "x.exe", {"q2", "q3"}));
    EXPECT_EQ(outbox_seq(db), 4);
    const std::string uid = uid_of(c.id);
    EXPECT_EQ(outbox(), (std::vector<std::vector<std::string>>{{uid, "4", "0", "0", std::to_string(c.id)}}));

    // Two updates leave one row carrying the latest seq.
    c.title = "一";
    c = save_ok(conn, c);
    c.title = "二";
    c = save_ok(conn, c);
    // Read back instead of written as a number, so the test does not depend on how many bumps an
    // update makes, only on the row carrying the last one.
    const long long seq = outbox_seq(db);
    EXPECT_EQ(outbox(), (std::vector<std::vector<std::string>>{{uid, std::to_string(seq), "0", "0", std::to_string(c.id)}}));

    // A launch does not turn a pending full change into a usage-only one.
    ASSERT_TRUE(record_launch(conn, c.id, 100).ok());
    EXPECT_EQ(outbox_seq(db), seq + 1);
    EXPECT_EQ(outbox().at(0)[3], "0");
    // Once uploaded, a launch alone is a usage-only change.
    clear_outbox();
    ASSERT_TRUE(record_launch(conn, c.id, 200).ok());
    // The sequence is at seq + 2 because each of the two launches added one and emptying the
    // outbox took nothing back.
    EXPECT_EQ(outbox(), (std::vector<std::vector<std::string>>{{uid, std::to_string(seq + 2), "0", "1", std::to_string(c.id)}}));

    // A deletion leaves exactly one row for the uid, though alias and usage rows go by cascade.
    const long long before_delete = outbox_seq(db);
    ASSERT_TRUE(delete_command(conn, c.id, c.revision).ok());
    auto rows = outbox();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], uid);
    EXPECT_EQ(rows[0][2], "1");
    EXPECT_EQ(rows[0][3], "0");
    // One bump in total: the three alias rows and the usage row removed by the cascade must add
    // none of their own.
    EXPECT_EQ(rows[0][1], std::to_string(before_delete + 1));
}

TEST_F(Writes, UpdatedTimeFollowsTheCommandRow) {
    Command c = save_ok(conn, make_command("timed"));
    RawDb raw(db);
    // An impossible old time, so that any new stamp is easy to tell from an untouched one.
    raw.exec("UPDATE command_sync SET updated_at_ms=5");
    const std::int64_t before = platform::unix_time_millis();
    c.title = "later";
    c = save_ok(conn, c);
    const long long stamped = raw.number("SELECT updated_at_ms FROM command_sync WHERE command_id=" + std::to_string(c.id));
    // The stamp must fall between the clock readings taken around the save, with one millisecond
    // of slack on each side for rounding.
    EXPECT_GE(stamped, before - 1);
    EXPECT_LE(stamped, platform::unix_time_millis() + 1);
    // Back to the marker value: a launch changes the usage row, not the command row, and must
    // leave the time at 5.
    raw.exec("UPDATE command_sync SET updated_at_ms=5");
    ASSERT_TRUE(record_launch(conn, c.id, 1).ok());
    EXPECT_EQ(raw.number("SELECT updated_at_ms FROM command_sync"), 5);
}

}  // namespace
}  // namespace murvale::store::test
