#include "murvale/runtime/import_review.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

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

// A tick or a choice recomputes only the rows linked to the changed one by shared aliases. Over a
// batch full of clashes (in the batch, with the library, through extra aliases, folded case,
// blocked and noted rows) every action must leave exactly what a whole recompute leaves.
// A status's refusal, empty for success.
std::string refusal(const Status& s) { return s.ok() ? std::string() : s.message(); }

void expect_same_rows(const ReviewBatch& got, const ReviewBatch& want, const std::string& step) {
    ASSERT_EQ(got.rows.size(), want.rows.size()) << step;
    for (std::size_t i = 0; i < got.rows.size(); ++i) {
        const ReviewRow& a = got.rows[i];
        const ReviewRow& b = want.rows[i];
        ASSERT_EQ(a.id, b.id) << step;
        EXPECT_EQ(a.status, b.status) << step << " row " << a.id;
        EXPECT_EQ(a.choice, b.choice) << step << " row " << a.id;
        EXPECT_EQ(a.checked, b.checked) << step << " row " << a.id;
        EXPECT_EQ(a.message, b.message) << step << " row " << a.id;
        EXPECT_EQ(a.clash, b.clash) << step << " row " << a.id;
        EXPECT_EQ(a.remembered_choice, b.remembered_choice) << step << " row " << a.id;
        EXPECT_EQ(a.command, b.command) << step << " row " << a.id;
    }
    EXPECT_EQ(review_counts(got), review_counts(want)) << step;
    EXPECT_EQ(plan_counts(got), plan_counts(want)) << step;
    EXPECT_EQ(refusal(check_apply_plan(got)), refusal(check_apply_plan(want))) << step;
    // The check of a settled batch skips the rows that share no alias: it refuses what the plan
    // itself refuses.
    const auto plan = build_apply_plan(got);
    EXPECT_EQ(refusal(check_apply_plan(got)), plan.ok() ? std::string() : plan.message()) << step;
    EXPECT_EQ(duplicate_overwrite_groups(got), duplicate_overwrite_groups(want)) << step;
    // And what the recomputes recorded is what a pass over the rows finds.
    EXPECT_EQ(settled_review_counts(got), review_counts(got)) << step;
    EXPECT_EQ(settled_plan_counts(got), plan_counts(got)) << step;
    EXPECT_EQ(settled_overwrite_groups(got), duplicate_overwrite_groups(got)) << step;
}

ReviewBatch clash_batch(std::uint32_t rows, bool replace_all) {
    const std::vector<std::string> pool = {"calc", "Calc", "notes", "NOTES", "edit", "mail", "web", "term", "ｃａｌｃ"};
    std::vector<ReviewCandidate> candidates;
    for (std::uint32_t i = 0; i < rows; ++i) {
        std::string alias = i % 3 == 0 ? pool[i % pool.size()] : "only" + std::to_string(i);
        std::vector<std::string> extras;
        if (i % 7 == 0) extras.push_back(pool[(i / 7) % pool.size()]);
        if (i % 11 == 0) extras.push_back("link" + std::to_string(i % 4));
        // Extra aliases that an earlier ready row or a library command has: an overwrite then
        // brings a second owner of that alias into the plan.
        if (i % 9 == 0) extras.push_back("shared" + std::to_string(i % 5));
        if (i % 20 == 11) alias = "shared" + std::to_string(i % 5);
        if (i % 27 == 9) extras.push_back("nb");
        // Aliases a keep-both copy's first new name would take.
        if (i == 2) alias = "calc-2";
        if (i == 4) alias = "notes-3";
        if (i % 13 == 5) alias = "link" + std::to_string(i % 4);
        std::optional<std::string> problem, note;
        if (i % 17 == 3) problem = "读取器的问题";
        if (i % 19 == 4) note = "请核对";
        if (i % 23 == 6) alias = "bad alias";
        std::optional<Command> c = cmd(alias, "t" + std::to_string(i) + ".exe", extras);
        if (i % 29 == 8) c.reset();
        candidates.push_back(cand(std::move(c), problem, note));
    }
    return build_review_batch(0, std::move(candidates),
                              {library_cmd(1, "calc"), library_cmd(2, "notes", {"nb"}), library_cmd(3, "link1"),
                               library_cmd(4, "web"), library_cmd(5, "notes-2")},
                              replace_all);
}

TEST(ImportReview, OneRowActionsMatchAWholeRecompute) {
    struct Action {
        bool tick;  // a tick, else a choice
        std::uint32_t id;
        int value;  // the tick (0, 1) or the choice (0 to 3)
    };
    // Scripted: a row that claims an alias first, unticked and ticked again; overwrites of one
    // library command by two rows; keep-both on rows that share an alias; a row linked only
    // through an extra alias.
    const std::vector<std::vector<Action>> scripts = {
        {{true, 0, 0}, {true, 0, 1}, {true, 3, 0}, {true, 9, 0}, {true, 3, 1}, {true, 9, 1}},
        {{false, 0, 2}, {false, 9, 2}, {true, 0, 0}, {false, 0, 1}, {false, 9, 3}, {true, 0, 1}},
        {{false, 3, 3}, {false, 12, 3}, {true, 3, 0}, {false, 12, 1}, {true, 3, 1}, {false, 3, 0}},
        {{true, 7, 0}, {false, 7, 3}, {true, 14, 0}, {true, 7, 1}, {false, 11, 0}, {false, 18, 2}},
        // Row 81 ("calc", "shared1") overwriting brings a second "shared1" after row 11; row 9
        // ("calc", "shared4", "nb") one of the library's "nb".
        {{false, 81, 2}, {true, 11, 0}, {true, 11, 1}, {false, 9, 2}, {false, 81, 1}, {false, 9, 3}, {false, 81, 3}},
        // Keep-both copies of "calc" and "notes" rows, whose "-2" (a row's) and "-3" (the
        // library's and a row's) are taken.
        {{false, 27, 3}, {false, 30, 3}, {false, 54, 3}, {true, 2, 0}, {true, 4, 0}, {false, 57, 3}, {true, 2, 1}},
    };
    std::set<std::string> outcomes;  // the plan's answers met on the way
    for (bool replace_all : {false, true}) {
        std::vector<std::vector<Action>> all = scripts;
        // And a long run of random ones.
        std::mt19937 rng(replace_all ? 7 : 11);
        std::vector<Action> random;
        for (int i = 0; i < 400; ++i)
            random.push_back({rng() % 2 == 0, static_cast<std::uint32_t>(rng() % 130), static_cast<int>(rng() % 4)});
        all.push_back(random);
        for (std::size_t s = 0; s < all.size(); ++s) {
            ReviewBatch b = clash_batch(120, replace_all);
            for (std::size_t k = 0; k < all[s].size(); ++k) {
                const Action& a = all[s][k];
                ReviewBatch whole = b;
                whole.settled.reset();  // no record of the last recompute: everything is recomputed
                std::string got, want;
                if (a.tick) {
                    set_row_checked(b, a.id, a.value != 0);
                    set_row_checked(whole, a.id, a.value != 0);
                } else {
                    got = refusal(set_row_choice(b, a.id, static_cast<ConflictChoice>(a.value)));
                    want = refusal(set_row_choice(whole, a.id, static_cast<ConflictChoice>(a.value)));
                }
                const std::string step = (replace_all ? "replace, " : "merge, ") + std::string("script ") +
                                         std::to_string(s) + " step " + std::to_string(k);
                EXPECT_EQ(got, want) << step;
                expect_same_rows(b, whole, step);
                if (HasFailure()) return;
                outcomes.insert(refusal(check_apply_plan(b)));
            }
        }
    }
    // The runs meet a sound plan and each kind of refusal the rows can make.
    EXPECT_TRUE(outcomes.count(""));
    EXPECT_TRUE(outcomes.count("别名「shared1」导入后会同时属于两条命令，请修改或跳过其中一行"));
    EXPECT_TRUE(outcomes.count("别名「nb」导入后会同时属于两条命令，请修改或跳过其中一行"));
    EXPECT_TRUE(outcomes.count("「calc」被选择覆盖了两次，请只保留一行"));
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
