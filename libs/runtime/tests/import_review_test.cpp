#include "murvale/runtime/import_review.h"

#include <gtest/gtest.h>

using namespace murvale;
using namespace murvale::import;

namespace {

Command cmd(std::string alias, std::string target = "x.exe", std::vector<std::string> extras = {}) {
    Command c;
    c.alias = std::move(alias);
    c.title = c.alias;
    c.target = std::move(target);
    c.extra_aliases = std::move(extras);
    return c;
}

Command library_cmd(std::int64_t id, std::string alias, std::vector<std::string> extras = {}) {
    Command c = cmd(std::move(alias), "lib.exe", std::move(extras));
    c.id = id;
    c.revision = 3;
    return c;
}

ReviewCandidate cand(std::optional<Command> c, std::optional<std::string> problem = {},
                     std::optional<std::string> note = {}) {
    return ReviewCandidate{"src", std::move(c), std::move(problem), std::move(note)};
}

const ReviewRow& row(const ReviewBatch& b, std::uint32_t id) { return *find_review_row(b, id); }

TEST(ImportReview, StatusesAndMessages) {
    auto b = build_review_batch(0,
                                {cand(cmd("a")), cand(cmd("A")), cand(cmd("notes")), cand(std::nullopt),
                                 cand(cmd("p"), "读取器的问题"), cand(cmd("bad alias")), cand(cmd("n"), {}, "请核对")},
                                {library_cmd(7, "Notes")}, false);
    EXPECT_EQ(row(b, 0).status, RowStatus::ready);
    EXPECT_EQ(row(b, 0).choice, ConflictChoice::add);
    EXPECT_EQ(row(b, 1).status, RowStatus::conflict);
    EXPECT_EQ(row(b, 1).message, std::optional<std::string>("和本批第 1 行别名相同"));
    EXPECT_EQ(row(b, 1).choice, ConflictChoice::skip);
    EXPECT_FALSE(row(b, 1).clash);
    EXPECT_EQ(row(b, 2).status, RowStatus::conflict);
    EXPECT_EQ(row(b, 2).message, std::optional<std::string>("和现有命令「Notes」别名相同"));
    ASSERT_TRUE(row(b, 2).clash);
    EXPECT_EQ(row(b, 2).clash->id, 7);
    EXPECT_EQ(row(b, 3).status, RowStatus::blocked);
    EXPECT_EQ(row(b, 3).message, std::optional<std::string>("这一行无法解析，请先修改"));
    EXPECT_EQ(row(b, 4).message, std::optional<std::string>("读取器的问题"));
    EXPECT_FALSE(row(b, 4).checked);
    EXPECT_EQ(row(b, 5).status, RowStatus::blocked);
    EXPECT_EQ(row(b, 6).status, RowStatus::attention);
    EXPECT_EQ(row(b, 6).message, std::optional<std::string>("请核对"));

    EXPECT_EQ(review_counts(b), (ReviewCounts{7, 1, 2, 3, 1, 4}));
    EXPECT_EQ(plan_counts(b), (PlanCounts{2, 0, 0, 2}));

    // Unchecking the first makes the second ready and added.
    set_row_checked(b, 0, false);
    EXPECT_EQ(row(b, 1).status, RowStatus::ready);
    EXPECT_EQ(row(b, 1).choice, ConflictChoice::add);
    // Only earlier included rows make later ones conflict, so checking it again restores the clash.
    set_row_checked(b, 0, true);
    EXPECT_EQ(row(b, 0).status, RowStatus::ready);
    EXPECT_EQ(row(b, 1).status, RowStatus::conflict);
    EXPECT_EQ(row(b, 1).choice, ConflictChoice::skip);
}

// A recompute writes each row's clash and message afresh: after the library command behind a
// clash changed, after the row that claimed an alias first was unticked, after the clash went.
TEST(ImportReview, ClashesAndMessagesFollowEveryRecompute) {
    auto b = build_review_batch(0, {cand(cmd("calc")), cand(cmd("x")), cand(cmd("x")), cand(cmd("x"))},
                                {library_cmd(7, "calc")}, false);
    EXPECT_EQ(row(b, 0).message, "和现有命令「calc」别名相同");
    ASSERT_TRUE(row(b, 0).clash);
    EXPECT_EQ(row(b, 0).clash->target, "lib.exe");
    EXPECT_EQ(row(b, 2).message, "和本批第 2 行别名相同");
    EXPECT_EQ(row(b, 3).message, "和本批第 2 行别名相同");

    b.snapshot[0].alias = "Calc";
    b.snapshot[0].target = "moved.exe";
    b.snapshot[0].revision = 4;
    set_row_checked(b, 1, false);
    EXPECT_EQ(row(b, 0).message, "和现有命令「Calc」别名相同");
    ASSERT_TRUE(row(b, 0).clash);
    EXPECT_EQ(*row(b, 0).clash, b.snapshot[0]);
    // With the second row unticked the third claims "x" first; the fourth clashes with it.
    EXPECT_EQ(row(b, 2).status, RowStatus::ready);
    EXPECT_FALSE(row(b, 2).message);
    EXPECT_EQ(row(b, 3).message, "和本批第 3 行别名相同");

    b.snapshot.clear();
    recompute_review_rows(b);
    EXPECT_EQ(row(b, 0).status, RowStatus::ready);
    EXPECT_FALSE(row(b, 0).clash);
    EXPECT_FALSE(row(b, 0).message);
}

TEST(ImportReview, ChoiceRules) {
    auto b = build_review_batch(0, {cand(cmd("notes")), cand(cmd("x")), cand(cmd("X")), cand(std::nullopt)},
                                {library_cmd(7, "notes")}, false);
    struct Case {
        std::uint32_t id;
        ConflictChoice choice;
        std::optional<std::string> refusal;
    };
    const std::vector<Case> cases = {
        {0, ConflictChoice::add, "这一行的别名重名，请选择跳过、覆盖现有或保留两者"},
        {0, ConflictChoice::overwrite, std::nullopt},
        {0, ConflictChoice::keep_both, std::nullopt},
        {2, ConflictChoice::add, "这一行的别名重名，请选择跳过或保留两者"},
        {2, ConflictChoice::overwrite, "只有和现有命令重名时才能覆盖"},
        {2, ConflictChoice::keep_both, std::nullopt},
        {1, ConflictChoice::keep_both, "这一行没有重名，请选择添加或跳过"},
        {1, ConflictChoice::overwrite, "只有和现有命令重名时才能覆盖"},
        {3, ConflictChoice::add, "这一行无法添加，请先修改"},
        {99, ConflictChoice::skip, "这一行已不在列表中，请重新选择"},
    };
    for (const auto& c : cases) {
        auto r = set_row_choice(b, c.id, c.choice);
        if (c.refusal) {
            ASSERT_FALSE(r.ok()) << c.id;
            EXPECT_EQ(r.message(), *c.refusal);
        } else {
            EXPECT_TRUE(r.ok()) << c.id << " " << r.message();
            EXPECT_EQ(row(b, c.id).choice, c.choice);
        }
    }
    EXPECT_EQ(set_rows_choice(b, {0, 1, 2, 3}, ConflictChoice::skip), 3u);
}

TEST(ImportReview, RememberedChoiceFollowsConflicts) {
    auto b = build_review_batch(0, {cand(cmd("a")), cand(cmd("a"))}, {}, false);
    ASSERT_TRUE(set_row_choice(b, 1, ConflictChoice::keep_both).ok());
    // Ready and back: keep-both returns from the remembered choice.
    set_row_checked(b, 0, false);
    EXPECT_EQ(row(b, 1).status, RowStatus::ready);
    EXPECT_EQ(row(b, 1).choice, ConflictChoice::add);
    set_row_checked(b, 0, true);
    EXPECT_EQ(row(b, 1).status, RowStatus::conflict);
    EXPECT_EQ(row(b, 1).choice, ConflictChoice::keep_both);

    // Its own edit keeps keep-both while it stays a conflict, but forgets the remembered choice.
    ASSERT_TRUE(edit_row_command(b, 1, cmd("a", "other.exe")).ok());
    EXPECT_EQ(row(b, 1).choice, ConflictChoice::keep_both);
    set_row_checked(b, 0, false);
    set_row_checked(b, 0, true);
    EXPECT_EQ(row(b, 1).choice, ConflictChoice::skip);

    // The same after a restore.
    ASSERT_TRUE(set_row_choice(b, 1, ConflictChoice::keep_both).ok());
    ASSERT_TRUE(restore_row_command(b, 1).ok());
    EXPECT_FALSE(row(b, 1).edited);
    set_row_checked(b, 0, false);
    set_row_checked(b, 0, true);
    EXPECT_EQ(row(b, 1).choice, ConflictChoice::skip);
}

TEST(ImportReview, ReplaceAllIgnoresTheLibrary) {
    auto b = build_review_batch(0, {cand(cmd("notes")), cand(cmd("NOTES"))}, {library_cmd(1, "notes")}, true);
    EXPECT_EQ(row(b, 0).status, RowStatus::ready);
    EXPECT_EQ(row(b, 1).status, RowStatus::conflict);
    EXPECT_FALSE(row(b, 1).clash);
}

TEST(ImportReview, BlockedRowsAndEdits) {
    auto b = build_review_batch(0, {cand(cmd("p"), "读取器的问题")}, {}, false);
    set_row_checked(b, 0, true);
    EXPECT_FALSE(row(b, 0).checked);  // blocked rows are left alone
    set_rows_checked(b, {0}, true);
    EXPECT_FALSE(row(b, 0).checked);

    Command invalid = cmd("");
    EXPECT_EQ(edit_row_command(b, 0, invalid).message(), "别名不能为空，也不能含空格或控制字符");
    EXPECT_FALSE(row(b, 0).edited);
    EXPECT_EQ(edit_row_command(b, 5, cmd("q")).message(), "这一行已不在列表中，请重新选择");

    ASSERT_TRUE(edit_row_command(b, 0, cmd("p")).ok());
    EXPECT_EQ(row(b, 0).status, RowStatus::ready);
    EXPECT_TRUE(row(b, 0).checked);
    EXPECT_EQ(row(b, 0).choice, ConflictChoice::add);
    ASSERT_TRUE(restore_row_command(b, 0).ok());
    EXPECT_EQ(row(b, 0).status, RowStatus::blocked);
    EXPECT_EQ(restore_row_command(b, 9).message(), "这一行已不在列表中，请重新选择");
}

TEST(ImportReview, RemovingKeepsIds) {
    auto b = build_review_batch(0, {cand(cmd("a")), cand(cmd("b")), cand(cmd("b"))}, {}, false);
    EXPECT_EQ(remove_review_rows(b, {0, 0, 42}), 1u);
    ASSERT_EQ(b.rows.size(), 2u);
    EXPECT_EQ(b.rows[0].id, 1u);
    EXPECT_EQ(row(b, 2).message, std::optional<std::string>("和本批第 2 行别名相同"));
    EXPECT_EQ(find_review_row(b, 0), nullptr);
}

TEST(ImportReview, DuplicateOverwrites) {
    auto b = build_review_batch(0, {cand(cmd("notes")), cand(cmd("n2", "y.exe", {"notes"})), cand(cmd("other"))},
                                {library_cmd(7, "notes")}, false);
    ASSERT_TRUE(set_row_choice(b, 0, ConflictChoice::overwrite).ok());
    ASSERT_TRUE(set_row_choice(b, 1, ConflictChoice::overwrite).ok());
    EXPECT_EQ(duplicate_overwrite_groups(b), (std::vector<std::vector<std::uint32_t>>{{0, 1}}));
    EXPECT_EQ(resolve_duplicate_overwrites(b, {1}), std::vector<std::uint32_t>{1});
    EXPECT_EQ(row(b, 0).choice, ConflictChoice::overwrite);
    EXPECT_EQ(row(b, 1).choice, ConflictChoice::skip);
    EXPECT_TRUE(duplicate_overwrite_groups(b).empty());
}

TEST(ImportReview, CandidatesFromPreview) {
    std::vector<ImportDraft> drafts(4);
    drafts[0].source = "来源：ALTRun 第 1 行";
    drafts[1].problem = "当前已有此别名；合并不会覆盖原命令";
    drafts[2].problem = "命令含未闭合引号，无法安全拆分目标与参数";
    drafts[3].problem = "文件内别名重复（含大小写/全角等价名称）";
    auto c = review_candidates_from_preview(std::move(drafts));
    EXPECT_EQ(c[0].source, "ALTRun 第 1 行");
    EXPECT_EQ(c[1].source, "第 1 条");
    EXPECT_EQ(c[3].source, "第 3 条");
    EXPECT_FALSE(c[1].problem);
    EXPECT_TRUE(c[2].problem);
    EXPECT_FALSE(c[3].problem);
}

}  // namespace
