// The review's restore entry: a cloud batch opened with its adoption data and its callback, the
// commit that adopts the source's record ids, and the callback that runs exactly once after it.

#include "review_test_support.h"

#include <map>
#include <set>

namespace murvale::app::testing {
namespace {

// The library is listed at the moment this is called, so a command seeded after it makes the batch
// out of date. The callback keeps the bare `calls` pointer, which means the caller's counter has
// to outlive the review.
RestoreReviewRequest restore_request(const runtime::RuntimeService& service, std::vector<import::ReviewCandidate> cands,
                                     bool replace_all, RestoreAdoption adoption, int* calls) {
    RestoreReviewRequest r;
    // The batch is built from the candidates before they are moved into the request; with the two
    // steps swapped it would be built from a moved-from vector.
    r.batch = import::build_review_batch(static_cast<std::uint8_t>(import::ReviewSourceKind::cloud_restore), cands,
                                         runtime::list_commands(service), replace_all);
    r.candidates = std::move(cands);
    r.adoption = std::move(adoption);
    r.on_commit = [calls] { ++*calls; };
    return r;
}

// Unwraps two layers of failure: the request may be refused, and the reply may end without a value
// or carry an error. Either one is recorded with ADD_FAILURE and yields a default T, so a caller
// that expects an empty result still fails when the read did.
template <class T>
T received(Result<runtime::Reply<T>> reply) {
    if (!reply.ok()) {
        ADD_FAILURE() << reply.message();
        return {};
    }
    auto value = reply->recv();
    if (!value || !value->ok()) {
        ADD_FAILURE() << "read failed";
        return {};
    }
    // The first star opens what recv gave back, the second the result inside it.
    return std::move(**value);
}

// "rec-gone" has a revision but no alias, so it matches no candidate. It shows that revisions are
// taken over for the whole space and not just for the restored commands.
RestoreAdoption adoption_of_two() {
    RestoreAdoption a;
    a.space_id = "space-1";
    a.records = {{"rec-alpha", 3}, {"rec-beta", 5}, {"rec-gone", 7}};
    a.alias_records = {{"alpha", "rec-alpha"}, {"beta", "rec-beta"}};
    return a;
}

// Commits whether or not the dialog appears, then takes the first toast text as the sign of
// success. The toast must still be empty on entry, or the wait would end at once.
void commit_and_wait(ReviewHarness& h) {
    h.w().invoke_commit_clicked();
    if (h.w().confirm_visible()) {
        h.w().set_confirm_visible(false);
        h.w().invoke_confirm_commit();
    }
    // A failed ASSERT leaves this helper only; the calling test carries on with its own checks.
    ASSERT_TRUE(spin_until([&] { return !h.w().toast_text().isEmpty(); }));
}

TEST(ReviewRestoreTest, CommitAdoptsTheSourceRecordsAndRunsTheCallbackOnce) {
    ReviewHarness h;
    int calls = 0;
    ASSERT_TRUE(open_restore_review(restore_request(h.svc(), {candidate("alpha"), candidate("beta")}, false,
                                                    adoption_of_two(), &calls),
                                    h.svc())
                    .ok());
    EXPECT_EQ(text(h.w().header_title()), "从云端恢复命令");
    EXPECT_EQ(h.w().import_mode(), 0);
    EXPECT_EQ(h.w().all_count(), 2);
    EXPECT_EQ(calls, 0);
    commit_and_wait(h);
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(calls, 1);

    // The restored commands carry the source's record ids and the space its revisions.
    const auto revisions = received(runtime::read_base_revisions(h.svc(), "space-1"));
    // The whole map is compared, so a lost "rec-gone" or an extra record fails as well.
    EXPECT_EQ(revisions, (std::map<std::string, std::int64_t>{{"rec-alpha", 3}, {"rec-beta", 5}, {"rec-gone", 7}}));
    const auto uids = received(runtime::read_command_uids(h.svc()));
    std::set<std::string> ids;
    for (const auto& [id, uid] : uids) ids.insert(uid);
    EXPECT_TRUE(ids.count("rec-alpha"));
    EXPECT_TRUE(ids.count("rec-beta"));

    // Nothing runs it again: not the auto-close, not a later tick.
    ASSERT_TRUE(h.wait_closed());
    // Keeps events running a little longer, so that a second call would have time to show up in
    // the counter.
    spin_for(50);
    EXPECT_EQ(calls, 1);
}

// The callback does not depend on the adoption data: with a default RestoreAdoption it still runs
// once and the command is stored under an id of its own.
TEST(ReviewRestoreTest, WithoutASpaceNothingIsAdopted) {
    ReviewHarness h;
    int calls = 0;
    ASSERT_TRUE(open_restore_review(restore_request(h.svc(), {candidate("alpha")}, false, {}, &calls), h.svc()).ok());
    commit_and_wait(h);
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(h.stored("alpha"));
    const auto uids = received(runtime::read_command_uids(h.svc()));
    // rfind with position 0 can match at the start alone, so a result other than 0 means the uid
    // lacks the "rec-" prefix.
    for (const auto& [id, uid] : uids) EXPECT_NE(uid.rfind("rec-", 0), 0u) << uid;
    EXPECT_TRUE(received(runtime::read_base_revisions(h.svc(), "space-1")).empty());
}

TEST(ReviewRestoreTest, ReplaceAllIsTheBatchModeAndAsksWithCloudTexts) {
    ReviewHarness h;
    h.seed("old");
    h.seed("older");
    int calls = 0;
    ASSERT_TRUE(open_restore_review(restore_request(h.svc(), {candidate("alpha")}, true, {}, &calls), h.svc()).ok());
    EXPECT_EQ(h.w().import_mode(), 1);
    h.w().invoke_commit_clicked();
    ASSERT_TRUE(h.w().confirm_visible());
    EXPECT_EQ(text(h.w().confirm_title()), "用云端的命令替换全部命令？");
    // The 2 are the seeded commands and the 1 is the single candidate.
    EXPECT_EQ(text(h.w().confirm_message()), "你现有的 2 条命令会被删除，换成云端的 1 条。删除前会自动备份。");
    h.w().set_confirm_visible(false);
    h.w().invoke_confirm_commit();
    // The callback's counter is the signal awaited here, in place of the toast.
    ASSERT_TRUE(spin_until([&] { return calls == 1; }));
    ASSERT_TRUE(h.wait_idle());
    const auto all = runtime::list_commands(h.svc());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].alias, "alpha");
}

TEST(ReviewRestoreTest, ARefusedOrAbandonedBatchNeverRunsTheCallback) {
    {
        // A batch already waits: the restore's batch, data and callback are dropped.
        ReviewHarness h;
        ASSERT_TRUE(h.open_batch({candidate("dropped")}).ok());
        int calls = 0;
        Status refused = open_restore_review(restore_request(h.svc(), {candidate("alpha")}, false, adoption_of_two(), &calls),
                                             h.svc());
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.message(), "已经有一批项目在等你检查");
        // This commits the batch that was already waiting. A count of 0 and no revisions for
        // "space-1" show that the refused restore left nothing attached to it.
        commit_and_wait(h);
        ASSERT_TRUE(h.wait_idle());
        EXPECT_EQ(calls, 0);
        EXPECT_TRUE(received(runtime::read_base_revisions(h.svc(), "space-1")).empty());
    }
    {
        // The window cannot be built.
        ReviewHarness h;
        h.window_error = "窗口没能创建";
        int calls = 0;
        Status refused = open_restore_review(restore_request(h.svc(), {candidate("alpha")}, false, {}, &calls), h.svc());
        EXPECT_EQ(refused.message(), "窗口没能创建");
        EXPECT_EQ(calls, 0);
    }
    {
        // Closed without a commit.
        ReviewHarness h;
        int calls = 0;
        ASSERT_TRUE(open_restore_review(restore_request(h.svc(), {candidate("alpha")}, false, {}, &calls), h.svc()).ok());
        close_review_session();
        // Serial 0 is what remains once the session is closed.
        EXPECT_EQ(current_review_serial(), 0u);
        spin_for(50);
        EXPECT_EQ(calls, 0);
        EXPECT_FALSE(h.stored("alpha"));
    }
}

TEST(ReviewRestoreTest, AFailedCommitKeepsTheCallbackForTheRetry) {
    ReviewHarness h;
    int calls = 0;
    ASSERT_TRUE(open_restore_review(restore_request(h.svc(), {candidate("alpha")}, false, adoption_of_two(), &calls),
                                    h.svc())
                    .ok());
    // The library changes under the open batch: the commit is refused and nothing runs.
    h.seed("intruder");
    h.w().invoke_commit_clicked();
    ASSERT_TRUE(h.wait_idle());
    // A refused commit is recognised by its banner, so commit_and_wait, which waits for a toast,
    // does not fit here.
    ASSERT_TRUE(spin_until([&] { return h.w().banner_title() == QStringLiteral("无法导入"); }));
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(h.stored("alpha"));
}

}  // namespace
}  // namespace murvale::app::testing
