// The store thread's steps per request kind, in order, and what the failure of each step leaves.

#include "service_test_support.h"

#include <gmock/gmock.h>

namespace murvale::runtime {
namespace {

using namespace test_support;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using Log = std::vector<std::string>;

// Counts through the index and not the store, so a test can tell a committed change from a
// published one.
std::size_t index_size(const RuntimeService& s) { return count_commands(s).total; }

// Looks a command up by id in the published list, whatever the store itself holds.
bool in_index(const RuntimeService& s, std::int64_t id) {
    for (const auto& c : list_commands(s))
        if (c.id == id) return true;
    return false;
}

// Usage is read from the index entry inside a single read, so both numbers belong to the same
// state. An unknown id and an index that can't be read both give zeros.
CommandUsage index_usage(const RuntimeService& s, std::int64_t id) {
    auto usage = s.index()->read([&](const CommandIndex& index) {
        const auto pos = index.position_of(id);
        return pos == CommandIndex::npos ? CommandUsage{}
                                         : CommandUsage{index.entries[pos].launch_count, index.entries[pos].last_launch_ms};
    });
    return usage.value_or(CommandUsage{});
}

// Backup names carry more than their prefix, so files are counted by how the name starts.
std::size_t count_files_starting(const fs::path& folder, const std::string& prefix) {
    std::size_t n = 0;
    for (const auto& name : files_in(folder))
        if (name.starts_with(prefix)) ++n;
    return n;
}

// ---- Save ----

TEST(ServiceSteps, SaveStoresRefreshesUsagePublishesThenBacksUp) {
    // `failing` names the step at which the stub reports an error, and `log` the steps expected up
    // to there. A failure is either an error, which fails the request, or a warning, which comes
    // with a successful reply.
    struct Case {
        std::string failing;
        Log log;
        std::string error;  // empty: success
        bool published;
        std::optional<std::string> warning;
    };
    // The rows follow the order of the steps. A failed save stops at once with the index
    // untouched; a failed backup comes last, after the change is stored and published, so it can
    // only be a warning.
    const Case cases[] = {
        {"", {"save_command", "load_usage", "backup:commands-"}, "", true, std::nullopt},
        {"save_command", {"save_command"}, "别名已存在，请编辑原命令或换一个别名", false, std::nullopt},
        // Committed, but the index is not refreshed and no backup is taken.
        {"load_usage", {"save_command", "load_usage"}, "usage broken", false, std::nullopt},
        {"backup:commands-", {"save_command", "load_usage", "backup:commands-"}, "", true, "disk full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        StubService s;
        s.start({stored_command(1, "one")});
        if (!c.failing.empty())
            s.fail(c.failing, c.error.empty() ? *c.warning : c.error);
        // Stays empty if the backup step is never reached, which keeps that apart from an index
        // that was really empty.
        std::optional<std::size_t> visible_at_backup;
        // The observer is called as the stub reaches a step, so the size is taken at the moment
        // the backup starts and not after the reply.
        s.observe([&](const std::string& step) {
            if (step == "backup:commands-") visible_at_backup = index_size(s.svc());
        });
        auto reply = wait_reply(request_save_command(s.svc(), sample("two")));
        EXPECT_EQ(s.log(), c.log);
        if (c.error.empty()) {
            ASSERT_TRUE(reply.ok()) << reply.message();
            // The library starts with id 1, so the new command gets id 2, and a new command starts
            // at revision 1.
            EXPECT_EQ(reply->command.id, 2);
            EXPECT_EQ(reply->command.revision, 1);
            EXPECT_EQ(reply->backup_warning, c.warning);
            EXPECT_EQ(visible_at_backup, 2u);  // the new index is out before the backup starts
        } else {
            ASSERT_FALSE(reply.ok());
            EXPECT_EQ(reply.message(), c.error);
        }
        // When loading the usage fails, the store already holds the new command but the index must
        // not show it.
        EXPECT_EQ(in_index(s.svc(), 2), c.published);
    }
}

// The order of steps decides the outcome: the store commits before the index is touched, so the
// lock error arrives with the command already stored. No automatic backup follows, as the log
// shows.
TEST(ServiceSteps, SaveIntoAPoisonedIndexIsCommittedButAnsweredWithTheLockError) {
    StubService s;
    s.start();
    s.svc().index()->poison();
    auto reply = wait_reply(request_save_command(s.svc(), sample("x")));
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.message(), "索引锁错误");
    EXPECT_EQ(s.log(), (Log{"save_command", "load_usage"}));
    EXPECT_EQ(s.stored().size(), 1u);
    // Reads of a poisoned index differ in what they give: searching and counting come back empty,
    // while the lookup before a launch reports the error, so nothing is started from an index that
    // can't be read.
    EXPECT_EQ(search_commands(s.svc(), "x", 8).size(), 0u);
    EXPECT_EQ(count_commands(s.svc()), (CommandCounts{0, 0}));
    EXPECT_EQ(get_command_for_launch(s.svc(), 1, 1).message(), "索引锁错误");
}

// ---- Delete ----

TEST(ServiceSteps, DeleteIsFramedByTwoAutomaticBackups) {
    // A delete takes one copy before and one after. The first is a condition for deleting, and its
    // failure is an error; the second comes after the commit, and its failure is a warning.
    struct Case {
        std::string failing;
        // Both copies log the same step name, so a failure set from the start would hit the first.
        // This flag asks for the second alone.
        bool fail_second_backup_only;
        Log log;
        std::string error;
        bool removed_from_index;
        std::optional<std::string> warning;
    };
    const Log full{"backup:commands-", "delete_command", "load_usage", "backup:commands-"};
    const Case cases[] = {
        {"", false, full, "", true, std::nullopt},
        // Without the copy before it nothing is deleted.
        {"backup:commands-", false, {"backup:commands-"}, "backup refused", false, std::nullopt},
        {"delete_command", false, {"backup:commands-", "delete_command"}, "stale", false, std::nullopt},
        {"load_usage", false, {"backup:commands-", "delete_command", "load_usage"}, "usage broken", false, std::nullopt},
        {"backup:commands-", true, full, "", true, "second copy failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing + (c.fail_second_backup_only ? " (second)" : ""));
        StubService s;
        s.start({stored_command(1, "one"), stored_command(2, "two")});
        // The stub is given the text the caller should see in the end, whether that is the error
        // or the warning.
        const std::string sentence = c.error.empty() ? c.warning.value_or("") : c.error;
        if (c.fail_second_backup_only) {
            // The failure is armed while the delete runs, which is after the first copy has
            // succeeded and before the second starts.
            s.observe([&](const std::string& step) {
                if (step == "delete_command") s.fail("backup:commands-", sentence);
            });
        } else if (!c.failing.empty()) {
            s.fail(c.failing, sentence);
        }
        auto reply = wait_reply(request_delete_command(s.svc(), 1, 1));
        EXPECT_EQ(s.log(), c.log);
        if (c.error.empty()) {
            ASSERT_TRUE(reply.ok()) << reply.message();
            EXPECT_EQ(reply->backup_warning, c.warning);
        } else {
            ASSERT_FALSE(reply.ok());
            EXPECT_EQ(reply.message(), c.error);
        }
        // After a failed usage load the command is gone from the store but still in the index, so
        // this is about what was published and not what was committed.
        EXPECT_EQ(in_index(s.svc(), 1), !c.removed_from_index);
        EXPECT_TRUE(in_index(s.svc(), 2));
    }
}

TEST(ServiceSteps, DeleteWritesTwoCommandsBackupFiles) {
    StubService s;
    s.start({stored_command(1, "one")});
    // The two copies are taken in quick succession within one request; both must survive, so the
    // second may not reuse the name of the first.
    auto reply = wait_reply(request_delete_command(s.svc(), 1, 1));
    ASSERT_TRUE(reply.ok()) << reply.message();
    EXPECT_EQ(count_files_starting(backups_folder(s.dir.path()), "commands-"), 2u);
}

// ---- Batches ----

TEST(ServiceSteps, BatchTakesItsNamedBackupBeforeWritingAndTheAutomaticOneAfter) {
    // The index can be poisoned before the request or in the middle of it. The two need different
    // answers, because in the second case the data is already committed.
    struct Case {
        std::string failing;
        bool poison_first;
        bool poison_during_op;
        Log log;
        std::string error;
        bool applied_to_index;
        std::optional<std::string> warning;
    };
    // Usage is loaded before the write here, unlike in a save or a delete. A failure to load it
    // therefore leaves the whole batch unwritten.
    const Log full{"load_usage", "backup:before-batch-", "batch_set_enabled", "backup:commands-"};
    // An index poisoned beforehand is noticed before the first store step, hence the empty log.
    // Poisoned during the write, it is noticed at publishing, and the sentence says that the data
    // is committed. The named backup must succeed before anything is written, while the automatic
    // one may fail with a warning.
    const Case cases[] = {
        {"", false, false, full, "", true, std::nullopt},
        {"", true, false, {}, "索引锁错误，请重启后重试", false, std::nullopt},
        {"load_usage", false, false, {"load_usage"}, "usage broken", false, std::nullopt},
        {"backup:before-batch-", false, false, {"load_usage", "backup:before-batch-"},
         "批量操作前备份失败，整批保留：disk full", false, std::nullopt},
        {"batch_set_enabled", false, false, {"load_usage", "backup:before-batch-", "batch_set_enabled"},
         "所选命令已修改或删除，整批未提交；请重新选择", false, std::nullopt},
        {"", false, true, {"load_usage", "backup:before-batch-", "batch_set_enabled"},
         "数据已提交，但索引发布失败；请重启核验", false, std::nullopt},
        {"backup:commands-", false, false, full, "", true, "copy failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing + (c.poison_first ? " poisoned" : "") + (c.poison_during_op ? " poisoned later" : ""));
        StubService s;
        s.start({stored_command(1, "one"), stored_command(2, "two")});
        if (!c.failing.empty()) {
            // The service puts its own words in front of the named backup's error, so the stub is
            // given just the raw part, "disk full". The other errors pass through unchanged and
            // are given as the caller should see them.
            const std::string raw = c.failing == "backup:before-batch-" ? "disk full"
                                    : c.error.empty()                  ? *c.warning
                                                                       : c.error;
            s.fail(c.failing, raw);
        }
        if (c.poison_first) s.svc().index()->poison();
        if (c.poison_during_op)
            s.observe([&](const std::string& step) {
                // At this step the checks before the write have already passed, so the lock error
                // can appear only when the new index is published.
                if (step == "batch_set_enabled") s.svc().index()->poison();
            });
        auto reply = wait_reply(request_batch_set_enabled(s.svc(), {{1, 1}}, false));
        EXPECT_EQ(s.log(), c.log);
        if (c.error.empty()) {
            ASSERT_TRUE(reply.ok()) << reply.message();
            EXPECT_EQ(reply->count, 1u);
            EXPECT_EQ(reply->backup_warning, c.warning);
            // The reply names the backup taken before the write, the one a user would go back to.
            EXPECT_THAT(reply->backup_path.filename().string(), StartsWith("before-batch-"));
            EXPECT_TRUE(fs::exists(reply->backup_path));
            EXPECT_EQ(reply->backup_path.parent_path(), backups_folder(s.dir.path()));
        } else {
            ASSERT_FALSE(reply.ok());
            EXPECT_EQ(reply.message(), c.error);
        }
        // A poisoned index counts as zero commands, so the number enabled says something only when
        // the lock is whole.
        if (!c.poison_first && !c.poison_during_op) {
            // Two commands start enabled and the batch disables one: 1 is left if it was applied,
            // 2 if not.
            EXPECT_EQ(count_commands(s.svc()).enabled, c.applied_to_index ? 1u : 2u);
        }
    }
}

TEST(ServiceSteps, CategoryAndDeleteBatchesFollowTheSameOrder) {
    StubService s;
    s.start({stored_command(1, "one"), stored_command(2, "two"), stored_command(3, "three")});
    // The name has ordinary blanks on both sides and an ideographic space at the end. The log
    // shows that the store receives it already trimmed, as "Tools".
    auto category = wait_reply(request_batch_set_category(s.svc(), {{1, 1}, {2, 1}}, "  Tools \u3000"));
    ASSERT_TRUE(category.ok()) << category.message();
    EXPECT_EQ(category->count, 2u);
    EXPECT_EQ(s.log(), (Log{"load_usage", "backup:before-batch-", "batch_set_category", "category=Tools",
                            "backup:commands-"}));
    // Categories are keyed by their lower-case form and keep the written form as the value, so two
    // commands in one category give one entry.
    EXPECT_EQ(list_categories(s.svc()), (std::map<std::string, std::string>{{"tools", "Tools"}}));

    // Cleared so that the second comparison covers the steps of the delete alone.
    s.clear_log();
    auto removed = wait_reply(request_batch_delete(s.svc(), {{3, 1}}));
    ASSERT_TRUE(removed.ok()) << removed.message();
    EXPECT_EQ(s.log(), (Log{"load_usage", "backup:before-batch-", "batch_delete_commands", "backup:commands-"}));
    EXPECT_EQ(count_commands(s.svc()).total, 2u);
}

TEST(ServiceSteps, TheStoreThreadChecksSelectionAndCategoryAgainBeforeAnything) {
    // Requests offered directly, past the request functions' own checks.
    StubService s;
    s.start({stored_command(1, "one")});
    // The sender moves into the request and the receiver stays here, which is how the answer of a
    // request offered by hand comes back.
    auto [sender, receiver] = make_reply_slot<Result<BatchOutcome>>();
    // The same id appears twice, which the request function would have refused before queueing.
    ServiceRequest bad_selection = BatchSetEnabled{{{1, 1}, {1, 1}}, false, std::move(sender)};
    // The offer accepts it: the queue doesn't look at a request's content, so the check has to be
    // repeated on the store thread.
    ASSERT_EQ(s.svc().offer(bad_selection), OfferResult::accepted);
    auto reply = wait_reply(receiver);
    EXPECT_EQ(reply.message(), "所选命令标识或修订无效，或含重复命令");

    auto [sender2, receiver2] = make_reply_slot<Result<BatchOutcome>>();
    // A tab is a control character, and it sits inside the name, where trimming can't remove it.
    ServiceRequest bad_category = BatchSetCategory{{{1, 1}}, "a\tb", std::move(sender2)};
    ASSERT_EQ(s.svc().offer(bad_category), OfferResult::accepted);
    EXPECT_EQ(wait_reply(receiver2).message(), "分类最长 64 个字符，不能含控制字符");
    EXPECT_THAT(s.log(), IsEmpty());
}

// ---- Launch counts ----

TEST(ServiceSteps, ALaunchCountChangesTwoNumbersInPlaceAndTakesNoBackup) {
    StubService s;
    // The second command starts with a usage of its own, so the test can tell an update of one
    // entry from a change to them all.
    s.start({stored_command(1, "one"), stored_command(2, "two")}, {{2, CommandUsage{5, 1000}}});
    auto reply = wait_reply(request_record_launch(s.svc(), 1));
    ASSERT_TRUE(reply.ok()) << reply.message();
    // One step in the store and no reload of usage: the index entry is updated in place.
    EXPECT_EQ(s.log(), (Log{"record_launch"}));
    EXPECT_EQ(index_usage(s.svc(), 1).launch_count, 1u);
    // A bound of this size holds for the present time in milliseconds since the Unix epoch, but
    // not in seconds, so it also checks the unit.
    EXPECT_GT(index_usage(s.svc(), 1).last_launch_ms, 1'600'000'000'000);
    EXPECT_EQ(index_usage(s.svc(), 2), (CommandUsage{5, 1000}));
    // Not even the folder exists, so no backup was tried anywhere in this request.
    EXPECT_FALSE(fs::exists(backups_folder(s.dir.path())));

    s.fail("record_launch", "命令已删除，未记录使用次数");
    // When the store refuses the count, the index keeps the old one; raising it first would leave
    // the two apart.
    EXPECT_EQ(wait_reply(request_record_launch(s.svc(), 1)).message(), "命令已删除，未记录使用次数");
    EXPECT_EQ(index_usage(s.svc(), 1).launch_count, 1u);

    // The stub's failure has to be cleared, or it would answer before the poisoned index is
    // reached.
    s.clear_failures();
    s.svc().index()->poison();
    EXPECT_EQ(wait_reply(request_record_launch(s.svc(), 1)).message(), "索引锁错误");
}

// ---- Imports ----

ImportPlan merge_plan(const std::vector<Command>& expected) {
    // Builds a plan with one change and one addition. `expected` must not be empty, since its
    // first command is the one overwritten; the copy keeps its id and revision, and only the title
    // changes.
    ImportPlan plan;
    plan.expected_library = expected;
    Command changed = expected.front();
    changed.title = "Renamed";
    plan.overwrites = {changed};
    plan.additions = {sample("fresh")};
    return plan;
}

TEST(ServiceSteps, ImportProvesTheLibraryUnchangedThenBacksUpAppliesAndPublishes) {
    // As in the batches, the index is poisoned either beforehand or during the write, and the
    // answer must tell whether the data was committed.
    struct Case {
        std::string failing;
        bool poison_first;
        bool poison_during_apply;
        Log log;
        std::string error;
        std::optional<std::string> warning;
    };
    // The library is read first, to compare it with the one the plan was made for. The backup
    // comes before the write, and usage is loaded after it.
    const Log full{"load_commands", "backup:before-review-", "apply_import", "load_usage", "backup:commands-"};
    // An index poisoned beforehand is found after the backup and before the write, so nothing is
    // stored. If usage can't be loaded or the index is poisoned during the write, the import is
    // already committed; the lock sentence says so.
    const Case cases[] = {
        {"", false, false, full, "", std::nullopt},
        {"load_commands", false, false, {"load_commands"}, "命令缺少别名注册记录，请保留原库并恢复备份", std::nullopt},
        {"backup:before-review-", false, false, {"load_commands", "backup:before-review-"},
         "导入前备份失败，当前数据保留：disk full", std::nullopt},
        {"", true, false, {"load_commands", "backup:before-review-"}, "索引锁错误，请重启后重试", std::nullopt},
        {"apply_import", false, false, {"load_commands", "backup:before-review-", "apply_import"},
         "未写入任何更改：命令清单已变化，请重新检查后导入", std::nullopt},
        {"load_usage", false, false, {"load_commands", "backup:before-review-", "apply_import", "load_usage"},
         "usage broken", std::nullopt},
        {"", false, true, {"load_commands", "backup:before-review-", "apply_import", "load_usage"},
         "索引锁错误：数据已提交，请重启核验", std::nullopt},
        {"backup:commands-", false, false, full, "", "copy failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing + (c.poison_first ? " poisoned" : "") + (c.poison_during_apply ? " poisoned later" : ""));
        StubService s;
        s.start({stored_command(1, "one"), stored_command(2, "two")});
        if (!c.failing.empty()) {
            // The named backup's error gets the service's own words in front, so the stub supplies
            // just the raw part.
            const std::string raw = c.failing == "backup:before-review-" ? "disk full"
                                    : c.error.empty()                   ? *c.warning
                                                                        : c.error;
            s.fail(c.failing, raw);
        }
        if (c.poison_first) s.svc().index()->poison();
        if (c.poison_during_apply)
            s.observe([&](const std::string& step) {
                // The lock was whole when it was checked before the write, so this error surfaces
                // at publishing, after the usage was loaded.
                if (step == "apply_import") s.svc().index()->poison();
            });
        // The plan expects exactly what the store holds at this moment, so the comparison passes
        // and each row gets as far as its own failure.
        auto reply = wait_reply(request_apply_import(s.svc(), merge_plan(s.stored())));
        EXPECT_EQ(s.log(), c.log);
        if (c.error.empty()) {
            ASSERT_TRUE(reply.ok()) << reply.message();
            EXPECT_EQ(reply->additions, 1u);
            EXPECT_EQ(reply->overwrites, 1u);
            // Nothing counts as replaced, because the plan merges and doesn't replace the whole
            // library.
            EXPECT_EQ(reply->replaced, 0u);
            EXPECT_EQ(reply->backup_warning, c.warning);
            EXPECT_THAT(reply->backup_path.filename().string(), StartsWith("before-review-"));
            // Two commands at the start and one added; the overwritten one keeps its place in the
            // count.
            EXPECT_EQ(count_commands(s.svc()).total, 3u);
            EXPECT_EQ(list_commands(s.svc()).front().title, "Renamed");
        } else {
            ASSERT_FALSE(reply.ok());
            EXPECT_EQ(reply.message(), c.error);
        }
    }
}

TEST(ServiceSteps, AnEmptyOrOutdatedPlanIsRefusedBeforeAnyBackup) {
    StubService s;
    s.start({stored_command(1, "one")});
    ImportPlan nothing;
    nothing.expected_library = s.stored();
    // A plan without changes is turned away before the library is even read, as the empty log
    // shows.
    EXPECT_EQ(wait_reply(request_apply_import(s.svc(), nothing)).message(), "还没有选中要导入的命令");
    EXPECT_THAT(s.log(), IsEmpty());

    ImportPlan outdated = merge_plan(s.stored());
    // Only a revision differs, while ids and texts are the same; that is enough for the plan to
    // count as outdated.
    outdated.expected_library.front().revision = 7;
    EXPECT_EQ(wait_reply(request_apply_import(s.svc(), outdated)).message(), "命令清单已变化，请重新检查后导入");
    // The refusal comes from comparing the loaded library with the plan, so one read is logged and
    // no backup is taken.
    EXPECT_EQ(s.log(), (Log{"load_commands"}));
    EXPECT_FALSE(fs::exists(backups_folder(s.dir.path())));

    // A replace-all that adds nothing is still a real request (it empties the library).
    ImportPlan replace;
    // The expected library has to be right here too: replacing everything is held to the same
    // comparison.
    replace.expected_library = s.stored();
    replace.replace_all = true;
    auto replaced = wait_reply(request_apply_import(s.svc(), replace));
    ASSERT_TRUE(replaced.ok()) << replaced.message();
    // The one command that was in the library counts as replaced, and the index is empty
    // afterwards.
    EXPECT_EQ(replaced->replaced, 1u);
    EXPECT_EQ(count_commands(s.svc()).total, 0u);
}

TEST(ServiceSteps, ACloudRestoreRunsTheImportStepsWithTheCloudApply) {
    StubService s;
    s.start({stored_command(1, "one")});
    auto plan = merge_plan(s.stored());
    // Only the addition is left, so the total below is the one existing command and the new one.
    plan.overwrites.clear();
    auto reply = wait_reply(request_apply_cloud_import(s.svc(), plan, {{"fresh", "rec-1"}}, CloudBinding{"space", {}}));
    ASSERT_TRUE(reply.ok()) << reply.message();
    // The same five steps as a plain import; only the write itself differs.
    EXPECT_EQ(s.log(),
              (Log{"load_commands", "backup:before-review-", "apply_cloud_import", "load_usage", "backup:commands-"}));
    EXPECT_EQ(reply->additions, 1u);
    EXPECT_EQ(count_commands(s.svc()).total, 2u);
}

// ---- Sync bookkeeping ----

TEST(ServiceSteps, SyncRequestsRunTheirStoreOperationWithoutBackupOrIndexChange) {
    // Each request is answered from a single store operation. The fixed answers of the stub show
    // that the result reaches the caller, and the log shows that the arguments reach the store.
    StubService s;
    s.start({stored_command(1, "one")});
    // One dereference opens the result and leaves an optional, because a missing key is a valid
    // answer and not an error.
    EXPECT_EQ(*wait_reply(read_sync_value(s.svc(), "device_id")), std::optional<std::string>("value of device_id"));
    EXPECT_EQ(wait_reply(read_outbox_batch(s.svc(), 500, true))->front().seq, 7);
    EXPECT_EQ(wait_reply(read_base_revisions(s.svc(), "sp"))->at("r1"), 3);
    EXPECT_EQ(*wait_reply(read_base_record_body(s.svc(), "sp", "r1")), std::nullopt);
    EXPECT_EQ(wait_reply(read_command_uids(s.svc()))->at(1), "u1");
    EXPECT_TRUE(wait_reply(request_ack_pushed_records(s.svc(), "sp", {PushedRecord{"r1", "{}", 7, 4}})).ok());
    // A key may be paired with no value, and such a pair still counts as one of the two entries
    // the store receives.
    EXPECT_TRUE(wait_reply(request_write_sync_value(s.svc(), {{"a", "1"}, {"b", std::nullopt}})).ok());
    // The logged names carry the arguments: the limit of 500 and the usage flag for the outbox,
    // the space and record for the base reads, and the number of entries for the two writes.
    EXPECT_EQ(s.log(), (Log{"read_sync_kv", "read_outbox:500:usage", "read_base_revs:sp", "read_base_body:sp:r1",
                            "read_uid_map", "ack_pushed_records:sp:1", "write_sync_kv:2"}));
    EXPECT_FALSE(fs::exists(backups_folder(s.dir.path())));

    // The failing step is named with its limit, and without the usage suffix because this read
    // passes false.
    s.fail("read_outbox:10", "同步队列与命令不一致，请保留原库并恢复备份");
    EXPECT_EQ(wait_reply(read_outbox_batch(s.svc(), 10, false)).message(), "同步队列与命令不一致，请保留原库并恢复备份");
}

TEST(ServiceSteps, AnOutboxReadAfterASeqLeavesOutTheRowsUpToIt) {
    StubService s;
    s.start({stored_command(1, "one")});
    // A store without its own bounded read filters the plain one (the stub's row has seq 7).
    EXPECT_EQ(wait_reply(read_outbox_batch(s.svc(), 500, true, 6))->size(), 1u);
    // The bound itself is left out: after 6 the row with seq 7 is returned, after 7 it is not. A
    // caller can therefore pass the last seq it has handled to go on from there.
    EXPECT_TRUE(wait_reply(read_outbox_batch(s.svc(), 500, true, 7))->empty());
}

}  // namespace
}  // namespace murvale::runtime
