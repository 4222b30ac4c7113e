// A stop at every file change of a restore, on the in-memory file layer: a power loss (only what
// was flushed survives) and a killed process (everything done survives). Whatever is left, the
// next start must resolve it without a person and without losing the old library, and a second
// stop during that resolution must be resolvable too.

#include "recovery_test_support.h"

#include <gtest/gtest.h>

namespace murvale::runtime::recovery::test {
namespace {

using platform::FakeCall;
using platform::FakeFileLayer;
using platform::FakeOp;

const fs::path kData = "/data";
const fs::path kBackup = "/backups/commands-20240101.db";

enum class Failure { none, swap, check_after_swap };

struct ScenarioCase {
    const char* name;
    const char* library;  // plain, live (with -wal and -shm), damaged, absent
    Failure failure;
};

void PrintTo(const ScenarioCase& s, std::ostream* os) { *os << s.name; }

class PowerLoss : public testing::TestWithParam<ScenarioCase> {
protected:
    void SetUp() override {
        TempDir scratch;
        const std::string kind = GetParam().library;
        if (kind == "plain") {
            make_library(scratch / "old.db", 3, "old");
            old_["murvale.db"] = read_bytes(scratch / "old.db");
        } else if (kind == "live") {
            LiveFiles live = make_live_library(scratch.path(), 2);
            old_ = {{"murvale.db", live.db}, {"murvale.db-wal", live.wal}, {"murvale.db-shm", live.shm}};
        } else if (kind == "damaged") {
            old_["murvale.db"] = std::string(4096, 'x');
        }
        make_library(scratch / "backup.db", 5, "new");
        backup_ = read_bytes(scratch / "backup.db");
        ctx_.files = nullptr;
        ctx_.temp = &temp_files_;
        ctx_.temp_dir = temp_.path();
    }

    std::unique_ptr<FakeFileLayer> fresh_disk() {
        auto fake = std::make_unique<FakeFileLayer>();
        put_snapshot(*fake, kData, old_);
        fake->put_file(kBackup, backup_);
        return fake;
    }

    RecoveryContext on(FakeFileLayer& fake) {
        RecoveryContext ctx = ctx_;
        ctx.files = &fake;
        return ctx;
    }

    // The chosen failure, armed on a layer that runs the restore.
    void arm(FakeFileLayer& fake) {
        auto swapped = std::make_shared<bool>(false);
        const Failure failure = GetParam().failure;
        fake.set_observer([swapped](const FakeCall& c) {
            if (c.op == FakeOp::rename_no_replace && c.to.filename() == "murvale.db" &&
                c.path.filename().string().starts_with("murvale.recovery-"))
                *swapped = true;
            if (c.op == FakeOp::remove_file && c.path.filename() == "murvale.db") *swapped = false;
        });
        fake.set_fault([swapped, failure](const FakeCall& c) {
            if (failure == Failure::swap && c.op == FakeOp::rename_no_replace && c.to.filename() == "murvale.db" &&
                c.path.filename().string().starts_with("murvale.recovery-"))
                return EIO;
            if (failure == Failure::check_after_swap && *swapped && c.op == FakeOp::open_read &&
                c.path.filename() == "murvale.db")
                return EIO;
            return 0;
        });
    }

    RecoveryCandidate candidate() {
        auto fake = fresh_disk();
        auto c = check_recovery_candidate(on(*fake), kBackup);
        EXPECT_TRUE(c.ok()) << c.message();
        return c.ok() ? *c : RecoveryCandidate{};
    }

    // Resolves `disk` as the next start would and checks the outcome.
    void expect_resolves(FakeFileLayer& disk, const std::string& where) {
        auto resolved = resolve_interrupted_recovery(on(disk), kData);
        ASSERT_TRUE(resolved.ok()) << where << ": " << resolved.message() << "\n" << describe(snapshot_fake(disk, kData));
        ASSERT_TRUE(resolved_without_loss(snapshot_fake(disk, kData), old_, backup_)) << where;
        auto again = resolve_interrupted_recovery(on(disk), kData);
        ASSERT_TRUE(again.ok() && !again->has_value()) << where << ": a second start found more to do";
    }

    TempDir temp_;
    UnflushedTemp temp_files_;
    RecoveryContext ctx_;
    Snapshot old_;
    std::string backup_;
};

TEST_P(PowerLoss, EveryChangeOfARestoreAndOfItsResolutionIsRecoverable) {
    const RecoveryCandidate c = candidate();

    auto baseline = fresh_disk();
    arm(*baseline);
    auto done = commit_recovery(on(*baseline), kData, c);
    EXPECT_EQ(done.ok(), GetParam().failure == Failure::none) << (done.ok() ? "" : done.message());
    if (GetParam().failure != Failure::none) {
        ASSERT_FALSE(done.ok());
        EXPECT_NE(done.message().find("原数据库已回退"), std::string::npos) << done.message();
    }
    const std::size_t changes = baseline->mutation_count();
    ASSERT_GT(changes, 20u);

    std::size_t nested_runs = 0;
    for (std::size_t k = 0; k <= changes; ++k) {
        auto running = fresh_disk();
        arm(*running);
        running->lose_power_after(k);
        (void)commit_recovery(on(*running), kData, c);

        // A power loss keeps only what was flushed; a killed process leaves every change made.
        for (const bool power_loss : {true, false}) {
            const std::string where =
                std::string(power_loss ? "power lost" : "killed") + " after change " + std::to_string(k);
            auto disk = power_loss ? running->durable_copy() : running->current_copy();

            // A second stop of the same kind while the next start resolves.
            auto probe = disk->current_copy();
            ASSERT_TRUE(resolve_interrupted_recovery(on(*probe), kData).ok()) << where;
            const std::size_t resolve_changes = probe->mutation_count();
            for (std::size_t j = 0; j < resolve_changes; ++j) {
                auto again = disk->current_copy();
                again->lose_power_after(j);
                (void)resolve_interrupted_recovery(on(*again), kData);
                auto after = power_loss ? again->durable_copy() : again->current_copy();
                expect_resolves(*after, where + ", then during the resolution after change " + std::to_string(j));
                if (HasFatalFailure()) return;
                ++nested_runs;
            }

            expect_resolves(*disk, where);
            if (HasFatalFailure()) return;
        }
    }
    EXPECT_GT(nested_runs, 0u);
    RecordProperty("changes", static_cast<int>(changes));
    RecordProperty("nested_runs", static_cast<int>(nested_runs));
    EXPECT_TRUE(fs::is_empty(temp_.path())) << "private copies left in the temporary folder";
}

INSTANTIATE_TEST_SUITE_P(
    Recovery, PowerLoss,
    testing::Values(ScenarioCase{"plain", "plain", Failure::none}, ScenarioCase{"live", "live", Failure::none},
                    ScenarioCase{"damaged", "damaged", Failure::none}, ScenarioCase{"absent", "absent", Failure::none},
                    ScenarioCase{"live_swap_fails", "live", Failure::swap},
                    ScenarioCase{"damaged_check_fails", "damaged", Failure::check_after_swap},
                    ScenarioCase{"absent_check_fails", "absent", Failure::check_after_swap}),
    [](const testing::TestParamInfo<ScenarioCase>& info) { return std::string(info.param.name); });

// Every rename of the recovery is flushed into its folder before anything else changes, and every
// file is flushed before it is renamed into place: the order a power loss cannot undo.
TEST(PowerLossOrdering, EveryRenameIsFollowedByAFlushOfItsFolder) {
    TempDir scratch, temp;
    LiveFiles live = make_live_library(scratch.path(), 2);
    make_library(scratch / "backup.db", 2, "new");
    FakeFileLayer fake;
    put_snapshot(fake, kData, {{"murvale.db", live.db}, {"murvale.db-wal", live.wal}, {"murvale.db-shm", live.shm}});
    fake.put_file(kBackup, read_bytes(scratch / "backup.db"));
    RecoveryContext ctx{&fake, &platform::system_file_layer(), temp.path(), {}};
    auto c = check_recovery_candidate(ctx, kBackup);
    ASSERT_TRUE(c.ok()) << c.message();
    ASSERT_TRUE(commit_recovery(ctx, kData, *c).ok());

    const auto& log = fake.mutations();
    std::size_t renames = 0;
    for (std::size_t i = 0; i < log.size(); ++i) {
        const FakeCall& call = log[i];
        if (call.op != FakeOp::rename_no_replace && call.op != FakeOp::rename_replace) continue;
        ++renames;
        ASSERT_LT(i + 1, log.size());
        EXPECT_EQ(log[i + 1].op, FakeOp::sync_dir) << "rename " << call.path << " -> " << call.to;
        EXPECT_EQ(log[i + 1].path, call.to.parent_path()) << "rename " << call.path << " -> " << call.to;
        // The renamed file's bytes were flushed since it was last written.
        if (call.path.filename() == "murvale.db" || call.path.extension() == ".partial" ||
            call.path.filename().string().starts_with("murvale.recovery-")) {
            for (std::size_t back = i; back-- > 0;) {
                if (log[back].path != call.path) continue;
                if (log[back].op == FakeOp::write) ADD_FAILURE() << call.path << " renamed after an unflushed write";
                if (log[back].op == FakeOp::sync || log[back].op == FakeOp::create) break;
            }
        }
    }
    // Incident folder, three journal writes... at least the journal, the folder and both swaps.
    EXPECT_GE(renames, 7u);
}

}  // namespace
}  // namespace murvale::runtime::recovery::test
