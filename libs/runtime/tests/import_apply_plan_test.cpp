/*
 * Feeds imported rows and an existing library into a review batch, sets a choice or tick on single
 * rows, and checks the plan that comes out. Each test follows the same order: build the batch, set
 * the choices, then build the plan, which reads them from the batch. A usable plan lists additions
 * and overwrites beside a snapshot of the library; a refused one yields only a message, compared
 * here word for word.
 */
#include "murvale/runtime/import_review.h"

#include <gtest/gtest.h>

using namespace murvale;
using namespace murvale::import;

namespace {

Command cmd(std::string alias, std::vector<std::string> extras = {}) {
    Command c;
    c.alias = std::move(alias);
    c.title = c.alias;
    c.target = "x.exe";
    c.extra_aliases = std::move(extras);
    return c;
}

// Sets an id and a revision, which `cmd` leaves alone. A test that finds id 1 and revision 4 on an
// overwrite therefore knows they were taken from the library command and not from the imported
// row.
Command lib(std::int64_t id, std::string alias, std::vector<std::string> extras = {}) {
    Command c = cmd(std::move(alias), std::move(extras));
    c.id = id;
    c.revision = 4;
    return c;
}

// Keeps the rows in the order given, so the index passed to `set_row_choice` is the position in
// `rows`. The 3 is the source kind that the plan is later expected to carry.
ReviewBatch batch_of(std::vector<Command> rows, std::vector<Command> library, bool replace_all = false) {
    std::vector<ReviewCandidate> cands;
    for (auto& c : rows) cands.push_back(ReviewCandidate{"s", std::move(c), {}, {}});
    return build_review_batch(3, std::move(cands), std::move(library), replace_all);
}

TEST(ImportApplyPlan, AddsOverwritesAndKeepBoth) {
    // One suffix serves all the names of a command. For "git" with "g", 2 fails because the
    // library has "git-2", even though "g-2" is free, so both names move on to 3.
    auto b = batch_of({cmd("new"), cmd("notes"), cmd("git", {"g"})}, {lib(1, "notes"), lib(2, "git"), lib(3, "git-2")});
    ASSERT_TRUE(set_row_choice(b, 1, ConflictChoice::overwrite).ok());
    ASSERT_TRUE(set_row_choice(b, 2, ConflictChoice::keep_both).ok());
    auto plan = build_apply_plan(b);
    ASSERT_TRUE(plan.ok()) << plan.message();
    ASSERT_EQ(plan->adds.size(), 2u);
    EXPECT_EQ(plan->adds[0].alias, "new");
    EXPECT_EQ(plan->adds[1].alias, "git-3");  // git-2 is taken by the library
    EXPECT_EQ(plan->adds[1].extra_aliases, std::vector<std::string>{"g-3"});
    ASSERT_EQ(plan->overwrites.size(), 1u);
    EXPECT_EQ(plan->overwrites[0].id, 1);
    EXPECT_EQ(plan->overwrites[0].revision, 4);
    EXPECT_EQ(plan->keep_both_count, 1u);
    EXPECT_EQ(plan->source_kind, 3);
    EXPECT_EQ(plan->snapshot.size(), 3u);

    // The store request carries the whole snapshot as the expected library, including "git-2",
    // which no row touches.
    const store::ImportPlan request = to_store_import_plan(*plan);
    EXPECT_EQ(request.expected_library, plan->snapshot);
    EXPECT_EQ(request.additions, plan->adds);
    EXPECT_EQ(request.overwrites, plan->overwrites);
    EXPECT_FALSE(request.replace_all);
}

// A keep-both copy takes the first "-{n}" free of every alias in use: the library's, its
// extra aliases, every ticked row that is not skipped and the copies renamed before it; unticked
// and skipped rows do not count.
TEST(ImportApplyPlan, KeepBothSkipsEveryAliasInUse) {
    // Row 0 cannot take 2 ("git-2" is in the library) or 3 ("git-3" is a ticked row, "g-3" is in
    // the library). It gets 4, because the row holding "g-4" is unticked. Row 3 then finds "git-4"
    // used by that copy and takes 5, which the skipped last row does not hold.
    auto b = batch_of({cmd("git", {"g"}), cmd("git-3"), cmd("g-4"), cmd("GIT"), cmd("git-5")},
                      {lib(1, "git", {"g"}), lib(2, "git-2"), lib(3, "g-3")});
    ASSERT_TRUE(set_row_choice(b, 0, ConflictChoice::keep_both).ok());
    set_row_checked(b, 2, false);
    ASSERT_TRUE(set_row_choice(b, 3, ConflictChoice::keep_both).ok());
    ASSERT_TRUE(set_row_choice(b, 4, ConflictChoice::skip).ok());
    auto plan = build_apply_plan(b);
    ASSERT_TRUE(plan.ok()) << plan.message();
    std::vector<std::string> adds;
    for (const auto& c : plan->adds) {
        std::string a = c.alias;
        for (const auto& e : c.extra_aliases) a += "+" + e;
        adds.push_back(a);
    }
    EXPECT_EQ(adds, (std::vector<std::string>{"git-4+g-4", "git-3", "GIT-5"}));
    EXPECT_EQ(plan->keep_both_count, 2u);
    EXPECT_TRUE(check_apply_plan(b).ok());
}

TEST(ImportApplyPlan, KeepBothAvoidsEarlierRenames) {
    auto b = batch_of({cmd("git"), cmd("git")}, {lib(2, "git")});
    ASSERT_TRUE(set_row_choice(b, 0, ConflictChoice::keep_both).ok());
    ASSERT_TRUE(set_row_choice(b, 1, ConflictChoice::keep_both).ok());
    auto plan = build_apply_plan(b);
    ASSERT_TRUE(plan.ok()) << plan.message();
    EXPECT_EQ(plan->adds.at(0).alias, "git-2");
    EXPECT_EQ(plan->adds.at(1).alias, "git-3");
}

TEST(ImportApplyPlan, Refusals) {
    {
        // Two rows overwriting one library command.
        auto b = batch_of({cmd("notes"), cmd("n2", {"notes"})}, {lib(1, "notes")});
        // Row 1 meets the same library command through its extra alias, so different main aliases
        // do not make the two overwrites distinct.
        ASSERT_TRUE(set_row_choice(b, 0, ConflictChoice::overwrite).ok());
        ASSERT_TRUE(set_row_choice(b, 1, ConflictChoice::overwrite).ok());
        EXPECT_EQ(build_apply_plan(b).message(), "「notes」被选择覆盖了两次，请只保留一行");
    }
    {
        // Overwrite A while an extra alias collides with B, which stays.
        auto b = batch_of({cmd("a", {"b"})}, {lib(1, "a"), lib(2, "b")});
        ASSERT_TRUE(set_row_choice(b, 0, ConflictChoice::overwrite).ok());
        EXPECT_EQ(build_apply_plan(b).message(), "别名「b」导入后会同时属于两条命令，请修改或跳过其中一行");
    }
    {
        // Replacing everything with no ticked row would empty the library, so it has its own
        // message; the merge in the next block only reports that nothing is selected.
        auto b = batch_of({cmd("a")}, {lib(1, "z")}, true);
        set_row_checked(b, 0, false);
        EXPECT_EQ(build_apply_plan(b).message(), "替换全部命令时至少要导入一条命令，否则会清空你的命令库");
    }
    {
        auto b = batch_of({cmd("a")}, {});
        set_row_checked(b, 0, false);
        EXPECT_EQ(build_apply_plan(b).message(), "还没有选中要导入的命令");
    }
    {
        // Every suffix from 2 to 999 taken.
        std::vector<Command> library{lib(1, "k")};
        // The search ends at 999 and reports failure instead of trying "k-1000".
        for (int n = 2; n <= 999; ++n) library.push_back(lib(n, "k-" + std::to_string(n)));
        auto b = batch_of({cmd("k")}, library);
        ASSERT_TRUE(set_row_choice(b, 0, ConflictChoice::keep_both).ok());
        EXPECT_EQ(build_apply_plan(b).message(), "「k」找不到可用的新别名，请手动修改");
    }
    {
        // A suffixed alias longer than the alias limit fails validation.
        auto b = batch_of({cmd(std::string(127, 'a'))}, {lib(1, std::string(127, 'a'))});
        // 127 characters plus "-2" make 129, one over the limit of 128.
        ASSERT_TRUE(set_row_choice(b, 0, ConflictChoice::keep_both).ok());
        EXPECT_EQ(build_apply_plan(b).message(), "别名最长 128 个字符");
    }
}

TEST(ImportApplyPlan, ModesAndTheFinalCheck) {
    // Merge with only overwrites is valid.
    auto merge = batch_of({cmd("notes")}, {lib(1, "notes")});
    ASSERT_TRUE(set_row_choice(merge, 0, ConflictChoice::overwrite).ok());
    auto plan = build_apply_plan(merge);
    ASSERT_TRUE(plan.ok());
    EXPECT_TRUE(plan->adds.empty());

    // Replace-all: library aliases do not count in the final check, but keep-both still avoids them.
    auto replace = batch_of({cmd("notes"), cmd("NOTES")}, {lib(1, "notes")}, true);
    // Row 0 has no choice set and goes in as "notes", since the library command of that name is
    // being replaced. Row 1 differs from it only in case.
    ASSERT_TRUE(set_row_choice(replace, 1, ConflictChoice::keep_both).ok());
    auto r = build_apply_plan(replace);
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r->adds.at(0).alias, "notes");
    EXPECT_EQ(r->adds.at(1).alias, "NOTES-2");
    EXPECT_TRUE(r->replace_all);
}

TEST(ImportApplyPlan, NormalizedAliasesIfFree) {
    // The set holds lower-case forms: "GIT" with 2 is looked up as "git-2" and gives nothing. The
    // names returned with 3 keep the case they came with.
    const std::unordered_set<std::string> taken{"git-2"};
    EXPECT_FALSE(normalized_aliases_if_free({"GIT"}, taken, 2));
    EXPECT_EQ(normalized_aliases_if_free({"GIT", "g"}, taken, 3), (std::vector<std::string>{"GIT-3", "g-3"}));
}

}  // namespace
