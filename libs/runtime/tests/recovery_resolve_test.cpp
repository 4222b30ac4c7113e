// Resolving an interrupted restore from its journal: each stage against what is on disk, and the
// refusals that leave every file in place.

#include "recovery_test_support.h"

#include <gtest/gtest.h>

namespace murvale::runtime::recovery::test {
namespace {

// One number ties a restore's staging file, displaced file and incident folder together. It is
// kept as text because it has more digits than a 64-bit integer can hold.
const std::string kNumber = "17000000000000000000123";

// A data directory caught in the middle of a restore numbered kNumber.
class InterruptedRestore : public testing::Test {
protected:
    // The old library holds 2 commands and the new one 5, so count and hash both tell them apart.
    // The source copies lie outside data_, so snapshots of data_ leave them out. There is no
    // library and no journal in data_ yet: each test places the ones its moment of interruption
    // calls for.
    void SetUp() override {
        make_library(dir_ / "old.db", 2, "old");
        old_ = read_bytes(dir_ / "old.db");
        make_library(dir_ / "new.db", 5, "new");
        new_ = read_bytes(dir_ / "new.db");
        fs::create_directories(incident());
        write_bytes(incident() / "murvale.db", old_);
        write_bytes(incident() / "manifest.json", "{}");
    }

    fs::path db() const { return data_ / "murvale.db"; }
    fs::path staging() const { return staging_path(data_, kNumber); }
    fs::path displaced() const { return displaced_path(data_, kNumber); }
    fs::path incident() const { return incident_path(data_, kNumber); }
    fs::path journal_path() const { return data_ / "recovery-operation.json"; }

    // Builds a journal that is valid for this directory: the three paths carry kNumber, and the
    // count and hash are those of new_. With new_ in place as the library the identity check
    // matches; with old_ (2 commands) it does not. Tests then spoil one field, so a refusal can be
    // put down to that field.
    RecoveryJournal journal(const std::string& stage, bool library_absent = false) const {
        RecoveryJournal j;
        j.record.stage = stage;
        j.record.incident_dir = incident();
        j.record.staging = staging();
        j.record.displaced = displaced();
        j.record.expected_count = 5;
        j.record.expected_sha256 = sha256_hex(new_);
        j.library_absent = library_absent;
        return j;
    }
    void write_journal(const RecoveryJournal& j) const { write_bytes(journal_path(), *serialize_recovery_journal(j)); }

    // There are three outcomes: an error is a refusal, an empty optional means there was no
    // interrupted restore to report, and a string is the sentence that says how it was settled.
    Result<std::optional<std::string>> resolve() { return resolve_interrupted_recovery(real_.ctx, data_); }

    // A refusal: the sentence, and not one file changed.
    void expect_refused(const std::string& expected_start) {
        // Taken after the test has arranged its files and before the resolver runs, so the journal
        // itself is part of what must stay unchanged.
        const Snapshot before = snapshot_real(data_);
        auto r = resolve();
        // A failed ASSERT leaves only this helper, not the test that called it. A caller that
        // loops has to look at HasFatalFailure() itself.
        ASSERT_FALSE(r.ok());
        // Only the start is compared, because some sentences, such as the one for a damaged
        // journal, end in a colon and are followed by details of the error.
        EXPECT_TRUE(r.message().starts_with(expected_start)) << r.message();
        EXPECT_EQ(snapshot_real(data_), before);
        EXPECT_TRUE(real_.temp_is_empty());
    }

    // Whatever the stage, a settled restore ends the same way: journal, staging copy and displaced
    // library are gone, while the incident folder remains. A test can therefore arrange another
    // interruption in the same directory straight afterwards.
    void expect_resolved(const std::string& text) {
        auto r = resolve();
        ASSERT_TRUE(r.ok()) << r.message();
        // The placeholder turns a missing report into a readable mismatch instead of reading an
        // empty optional.
        EXPECT_EQ(r->value_or("<none>"), text);
        EXPECT_FALSE(fs::exists(journal_path()));
        EXPECT_FALSE(fs::exists(staging()));
        EXPECT_FALSE(fs::exists(displaced()));
        EXPECT_TRUE(fs::exists(incident() / "manifest.json")) << "the evidence must stay";
    }

    TempDir dir_;
    RealContext real_;
    // Initialized from dir_, so it must stay declared after it: members are initialized in
    // declaration order.
    fs::path data_ = dir_ / "data";
    std::string old_, new_;
};

// A restore stopped before its first journal leaves its staging copy and its unfinished incident
// folder; no journal names them, so they go. Nothing else does: not the library, not a completed
// incident folder, not a displaced library, not a name that only looks like ours.
TEST_F(InterruptedRestore, WithoutAJournalOnlyOurOwnLeftoverCopiesGo) {
    write_bytes(db(), old_);
    write_bytes(staging(), new_);
    // A second number shows that the cleanup goes by the form of the name and not by one
    // particular restore.
    write_bytes(staging_path(data_, "42"), new_);
    const fs::path partial = incident_partial_path(data_, "42");
    fs::create_directories(partial);
    write_bytes(partial / "murvale.db", old_);
    fs::create_symlink(db(), partial / "link");  // removed as a link, never followed
    // Each name misses the pattern in one way: a displaced library may be the only copy of the old
    // data, "4x" is not all digits, the next has no digits at all, and the others have an extra
    // ending or a letter for the number.
    const fs::path kept[] = {displaced(), data_ / "murvale.recovery-4x.db", data_ / "murvale.recovery-.db",
                             data_ / "murvale.recovery-1.db.bak", data_ / "recovery" / "incident-7.partial.txt",
                             data_ / "recovery" / "incident-x.partial"};
    for (const fs::path& p : kept) write_bytes(p, "keep");
    fs::create_directory(data_ / "murvale.recovery-5.db");  // a folder of that name is not our copy
    // The name fits an unfinished incident folder exactly, but it is a link. Both the link and the
    // file behind it must survive, so the kind of entry counts as well as its name.
    fs::create_symlink(data_ / "elsewhere", data_ / "recovery" / "incident-8.partial");
    fs::create_directories(data_ / "elsewhere");
    write_bytes(data_ / "elsewhere" / "f", "keep");

    auto r = resolve();
    ASSERT_TRUE(r.ok()) << r.message();
    // Clearing leftovers is not reported: without a journal there was no restore to settle, even
    // though files were removed.
    EXPECT_FALSE(r->has_value());
    EXPECT_FALSE(fs::exists(staging()));
    EXPECT_FALSE(fs::exists(staging_path(data_, "42")));
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_EQ(read_bytes(db()), old_);
    // Comparing the whole folder shows that the completed incident neither lost nor gained a file.
    EXPECT_EQ(snapshot_real(incident()), (Snapshot{{"manifest.json", "{}"}, {"murvale.db", old_}}));
    for (const fs::path& p : kept) EXPECT_EQ(read_bytes(p), "keep") << p;
    EXPECT_TRUE(fs::is_directory(data_ / "murvale.recovery-5.db"));
    EXPECT_TRUE(fs::is_symlink(data_ / "recovery" / "incident-8.partial"));
    EXPECT_EQ(read_bytes(data_ / "elsewhere" / "f"), "keep");
}

// What a journal names stays until the journal is settled; then earlier leftovers go as well.
TEST_F(InterruptedRestore, AJournalsOwnFilesStayWhileItIsRefused) {
    write_bytes(db(), old_);
    write_bytes(staging(), new_);
    write_bytes(staging_path(data_, "42"), new_);
    fs::create_directories(incident_partial_path(data_, kNumber));
    // The paths are valid and only the stage is unknown. The refusal must come before any cleanup,
    // so even the copy numbered 42, which this journal does not name, is still there afterwards.
    write_journal(journal("no-such-stage"));
    auto refused = resolve();
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(fs::exists(staging()));
    EXPECT_TRUE(fs::exists(staging_path(data_, "42")));
    EXPECT_TRUE(fs::exists(incident_partial_path(data_, kNumber)));

    // Same files, now with a stage that can be settled. The leftovers that survived the refusal go
    // in this run, which shows that the journal was what held them back.
    write_journal(journal("prepared"));
    expect_resolved("上次恢复尚未替换数据库，已保留原库并清理暂存文件");
    EXPECT_FALSE(fs::exists(staging_path(data_, "42")));
    EXPECT_FALSE(fs::exists(incident_partial_path(data_, kNumber)));
}

TEST_F(InterruptedRestore, PreparedRemovesTheStagingFileAndKeepsTheLibrary) {
    write_bytes(db(), old_);
    write_bytes(staging(), new_);
    write_journal(journal("prepared"));
    expect_resolved("上次恢复尚未替换数据库，已保留原库并清理暂存文件");
    EXPECT_EQ(read_bytes(db()), old_);
}

TEST_F(InterruptedRestore, JournalOfExactlyTheLimitIsReadAndOneByteMoreIsRefused) {
    write_bytes(db(), old_);
    std::string text = *serialize_recovery_journal(journal("prepared"));
    // The padding goes right after the opening brace, where JSON ignores spaces, so only the size
    // changes. A text of 600 bytes would get kMaxJournalBytes - 600 spaces. The subtraction is
    // unsigned, so the text must not already be longer than the limit.
    text.insert(1, std::string(kMaxJournalBytes - text.size(), ' '));
    ASSERT_EQ(text.size(), kMaxJournalBytes);
    write_bytes(journal_path(), text);
    expect_resolved("上次恢复尚未替换数据库，已保留原库并清理暂存文件");

    // The content is still valid JSON with a known stage, so the one extra byte is the sole reason
    // for the refusal. The file is written anew because the successful run above removed it.
    text.insert(1, " ");
    write_bytes(journal_path(), text);
    expect_refused("恢复阶段记录体积异常，保留原始文件并拒绝自动恢复");
}

TEST_F(InterruptedRestore, RefusesWhatItCannotTrustAndChangesNothing) {
    // Both libraries are present by default. That alone makes "sidecars-removed" ambiguous, so
    // that case needs no more than its journal.
    write_bytes(db(), old_);
    write_bytes(displaced(), old_);
    const std::string foreign =
        "恢复阶段记录路径不属于当前 Murvale 数据目录；为防止误删外部文件，保留现场并拒绝自动恢复";
    // Changes the staging path and nothing else, so the refusal comes from the path rule. Inside
    // the lambda, staging_path is the parameter and hides the function of that name.
    auto with_staging = [&](const fs::path& staging_path) {
        RecoveryJournal j = journal("prepared");
        j.record.staging = staging_path;
        return j;
    };
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string expected;
    };
    // Stage names are case-sensitive, and an unknown one is quoted with its quotes, backslashes
    // and line breaks escaped, so the message stays on one line. At "live-displaced", old_ is a
    // readable library that fails the identity check: it is refused and not rolled back, because
    // it might hold data that exists nowhere else.
    const std::vector<Case> cases = {
        {"not json", [&] { write_bytes(journal_path(), "{\"stage\": "); }, "恢复阶段记录损坏，保留现场："},
        {"missing key",
         [&] { write_bytes(journal_path(), R"({"stage":"prepared","incident_dir":"i","staging":"s","displaced":"d","expected_count":1})"); },
         "恢复阶段记录损坏，保留现场："},
        {"library_absent not a boolean",
         [&] {
             // Two characters from the end is ahead of the closing brace, so the extra key belongs
             // to the object. Its value is a number where a boolean is due.
             std::string t = *serialize_recovery_journal(journal("prepared"));
             t.insert(t.size() - 2, ",\n  \"library_absent\": 1");
             write_bytes(journal_path(), t);
         },
         "恢复阶段记录损坏，保留现场："},
        {"staging in another folder", [&] { write_journal(with_staging(dir_ / ("murvale.recovery-" + kNumber + ".db"))); },
         foreign},
        {"40 digits", [&] { write_journal(with_staging(data_ / ("murvale.recovery-" + std::string(40, '7') + ".db"))); },
         foreign},
        {"no digits", [&] { write_journal(with_staging(data_ / "murvale.recovery-.db")); }, foreign},
        {"upper-case ending", [&] { write_journal(with_staging(data_ / ("murvale.recovery-" + kNumber + ".DB"))); },
         foreign},
        {"displaced of another restore",
         [&] {
             // The path is well formed and inside data_, but its number 99 differs from the one in
             // the staging and incident paths. The three must agree.
             RecoveryJournal j = journal("prepared");
             j.record.displaced = displaced_path(data_, "99");
             write_journal(j);
         },
         foreign},
        {"incident elsewhere",
         [&] {
             RecoveryJournal j = journal("prepared");
             j.record.incident_dir = dir_ / "elsewhere";
             write_journal(j);
         },
         foreign},
        {"journal is a link",
         [&] {
             // The link leads to a perfectly valid journal, so following it would have settled the
             // restore. Being a link is enough to refuse.
             write_journal(journal("prepared"));
             fs::rename(journal_path(), data_ / "real.json");
             fs::create_symlink(data_ / "real.json", journal_path());
         },
         "恢复阶段记录是重解析点，拒绝跟随或修改"},
        {"journal is a folder", [&] { fs::create_directory(journal_path()); }, "恢复阶段记录不是普通文件，拒绝自动恢复或清理"},
        {"staging is a link",
         [&] {
             // The path text is exactly the expected one. Only a look at the entry itself shows
             // that it leads out of the data directory.
             write_journal(journal("prepared"));
             fs::create_symlink(dir_ / "old.db", staging());
         },
         foreign},
        {"preserved side file is a folder",
         [&] {
             // Preserved side files are checked even at "prepared", a stage that has no need to
             // put them back.
             write_journal(journal("prepared"));
             fs::create_directory(incident() / "murvale.db-wal");
         },
         "保全恢复附属文件 " + (incident() / "murvale.db-wal").string() + " 不是普通文件；保留阶段记录，拒绝自动回退"},
        {"unknown stage",
         [&] { write_journal(journal("PREPARED")); },
         "未知恢复阶段 \"PREPARED\"，拒绝自动修改现场；证据保留在 " + incident().string()},
        {"unknown stage with quotes and a line break",
         [&] { write_journal(journal("a\"b\\c\nd")); },
         "未知恢复阶段 \"a\\\"b\\\\c\\nd\"，拒绝自动修改现场；证据保留在 " + incident().string()},
        {"both libraries before the swap", [&] { write_journal(journal("sidecars-removed")); },
         "恢复阶段状态存在歧义，当前库与暂存原库同时存在；现场保留在 " + incident().string()},
        {"a valid library that is not the backup",
         [&] { write_journal(journal("live-displaced")); },
         "恢复阶段记录与当前有效数据库身份不一致；为避免覆盖现有数据，保留当前库、原库及日志，需人工核验"},
        {"old library lost before the swap",
         [&] {
             // The incident folder still holds a copy of the old library, yet the resolver does
             // not fall back on it: it stops and names the folder in its message.
             fs::remove(db());
             fs::remove(displaced());
             write_journal(journal("sidecars-removed"));
         },
         "恢复在替换前中断且原数据库不可定位；现场保留在 " + incident().string()},
        {"old library lost after the swap",
         [&] {
             fs::remove(db());
             fs::remove(displaced());
             write_journal(journal("verified"));
         },
         "恢复中断且原数据库不可定位；现场保留在 " + incident().string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // remove_all, because one case leaves a folder under the journal's name; for a link it
        // removes the link and not its target. The error code keeps an entry that is not there
        // from throwing.
        fs::remove_all(journal_path(), ec);
        fs::remove(data_ / "real.json", ec);
        fs::remove(staging(), ec);
        fs::remove_all(incident() / "murvale.db-wal", ec);
        // The cases about a lost library delete both files, so they are put back before the next
        // case is arranged.
        if (!fs::exists(db())) write_bytes(db(), old_);
        if (!fs::exists(displaced())) write_bytes(displaced(), old_);
        c.arrange();
        expect_refused(c.expected);
        if (HasFatalFailure()) return;
    }
}

TEST_F(InterruptedRestore, BeforeTheSwapTheOldLibraryAndItsSideFilesComeBack) {
    LiveFiles live = make_live_library(dir_.path(), 3);
    write_bytes(incident() / "murvale.db", live.db);
    write_bytes(incident() / "murvale.db-wal", live.wal);
    write_bytes(incident() / "murvale.db-shm", live.shm);
    // The main file comes back from the displaced copy, but the -wal and -shm now exist only in
    // the incident folder, so the two sources have to be combined.
    write_bytes(displaced(), live.db);  // moved aside, side files already removed
    write_bytes(staging(), new_);
    write_journal(journal("sidecars-removed"));
    expect_resolved("上次恢复在替换前中断，已还原原数据库现场");
    EXPECT_EQ(read_bytes(db()), live.db);
    EXPECT_EQ(read_bytes(data_ / "murvale.db-wal"), live.wal);
    EXPECT_EQ(read_bytes(data_ / "murvale.db-shm"), live.shm);

    // Stopped before the library moved: only the side files come back.
    fs::remove(data_ / "murvale.db-wal");
    // The library is in place and nothing is displaced, which is how the resolver can tell that it
    // never moved. The -shm from the first run already equals the preserved one and is accepted;
    // only the -wal has to be restored.
    write_journal(journal("sidecars-removed"));
    expect_resolved("上次恢复在替换前中断，已还原原数据库现场");
    EXPECT_EQ(read_bytes(data_ / "murvale.db-wal"), live.wal);
    EXPECT_EQ(count_commands(db()), 3u);  // the commands in the -wal are back
}

TEST_F(InterruptedRestore, APreservedSideFileNeverOverwritesADifferentOne) {
    // Both files are 64 bytes long, so comparing sizes would not reveal the difference; the
    // contents have to be compared.
    write_bytes(incident() / "murvale.db-wal", std::string(64, 'k'));
    write_bytes(db(), old_);
    write_bytes(data_ / "murvale.db-wal", std::string(64, 'c'));
    write_journal(journal("sidecars-removed"));
    auto r = resolve();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "恢复现场中的 murvale.db-wal 与当前文件不一致，拒绝自动覆盖");
    EXPECT_EQ(read_bytes(data_ / "murvale.db-wal"), std::string(64, 'c'));
    // The journal stays, so the next start meets the same conflict again instead of taking the
    // restore for settled.
    EXPECT_TRUE(fs::exists(journal_path()));
}

TEST_F(InterruptedRestore, AfterTheSwapAMatchingLibraryCompletesTheRestore) {
    // "live-displaced" can still be the recorded stage when the new library is already in place.
    // The stage alone cannot tell whether the swap happened, so the file's identity decides.
    for (const char* stage : {"live-displaced", "verified"}) {
        SCOPED_TRACE(stage);
        write_bytes(db(), new_);
        write_bytes(displaced(), old_);
        write_journal(journal(stage));
        expect_resolved("已核验并完成上次中断的数据库恢复");
        EXPECT_EQ(read_bytes(db()), new_);
    }
}

TEST_F(InterruptedRestore, AfterTheSwapADamagedOrMissingLibraryIsRolledBack) {
    for (const char* stage : {"verified", "live-displaced"}) {
        SCOPED_TRACE(stage);
        // These bytes are no readable library, so nothing is lost by replacing them. This is what
        // separates a rollback from the refusal of a valid library with the wrong identity.
        write_bytes(db(), std::string(4096, 'd'));
        write_bytes(displaced(), old_);
        write_journal(journal(stage));
        expect_resolved("上次恢复未完成，已回退到原数据库现场");
        EXPECT_EQ(read_bytes(db()), old_);
    }
    // The swap itself never happened.
    fs::remove(db());
    // An intact staging copy is available, but the resolver does not carry on with the swap: it
    // returns to the old library and discards the copy.
    write_bytes(displaced(), old_);
    write_bytes(staging(), new_);
    write_journal(journal("live-displaced"));
    expect_resolved("上次恢复未完成，已回退到原数据库现场");
    EXPECT_EQ(read_bytes(db()), old_);
}

TEST_F(InterruptedRestore, ARestoreIntoAnEmptyDirectoryResolvesWithoutADisplacedFile) {
    // With no library before the restore, there was none to preserve either.
    fs::remove(incident() / "murvale.db");
    // Stopped between moving nothing aside and the swap, and again with a damaged new library.
    write_bytes(staging(), new_);
    // The flag makes "no library and nothing displaced" a legitimate state. Without it the same
    // files would be refused as a lost library. Rolling back here means returning to an empty
    // directory.
    write_journal(journal("live-displaced", true));
    expect_resolved("上次恢复未完成，已回退到原数据库现场");
    EXPECT_FALSE(fs::exists(db()));

    // Nothing was displaced to take its place, so the damaged new library is simply removed.
    write_bytes(db(), std::string(4096, 'd'));
    write_journal(journal("verified", true));
    expect_resolved("上次恢复未完成，已回退到原数据库现场");
    EXPECT_FALSE(fs::exists(db()));

    write_journal(journal("sidecars-removed", true));
    expect_resolved("上次恢复在替换前中断，已还原原数据库现场");

    write_bytes(db(), new_);
    write_journal(journal("live-displaced", true));
    expect_resolved("已核验并完成上次中断的数据库恢复");
    EXPECT_EQ(read_bytes(db()), new_);
}

// A rollback stopped right after the old library moved back: the journal already says so, and
// the next start finishes the rollback instead of finding the old library where the new was due.
TEST_F(InterruptedRestore, ARollbackStoppedAfterTheOldLibraryMovedBackStillResolves) {
    platform::FakeFileLayer fake;
    put_snapshot(fake, "/data", {{"murvale.db", std::string(4096, 'd')},
                                 {"murvale.displaced-" + kNumber + ".db", old_},
                                 {"recovery/incident-" + kNumber + "/murvale.db", old_},
                                 {"recovery/incident-" + kNumber + "/murvale.db-wal", std::string(100, 'w')}});
    // journal() fills in paths under the real temporary directory. They must be moved to /data, or
    // the journal would be refused as belonging to another directory.
    RecoveryJournal j = journal("live-displaced");
    j.record.incident_dir = incident_path("/data", kNumber);
    j.record.staging = staging_path("/data", kNumber);
    j.record.displaced = displaced_path("/data", kNumber);
    fake.put_file("/data/recovery-operation.json", *serialize_recovery_journal(j));
    bool moved_back = false;
    // Stops the rollback at a precise point: the rename onto murvale.db sets the flag, and the
    // first folder flush after it cuts off further changes. The side files have not been settled
    // by then, and the journal is still there.
    fake.set_observer([&](const platform::FakeCall& c) {
        if (c.op == platform::FakeOp::sync_dir && moved_back) fake.lose_power_after(0);
        if (c.op == platform::FakeOp::rename_no_replace && c.to == "/data/murvale.db") moved_back = true;
    });
    RecoveryContext ctx = real_.ctx;
    ctx.files = &fake;
    ASSERT_FALSE(resolve_interrupted_recovery(ctx, "/data").ok());
    // Makes sure the failure above came from the planned stop and not from an earlier refusal,
    // which would leave the rest of the test proving nothing.
    ASSERT_TRUE(moved_back);

    // The first copy keeps only what was flushed, the second every change made. The old library's
    // move may be missing from one and present in the other, and both must end in the same state.
    std::vector<std::unique_ptr<platform::FakeFileLayer>> disks;
    disks.push_back(fake.durable_copy());
    disks.push_back(fake.current_copy());
    for (auto& disk : disks) {
        ctx.files = disk.get();
        auto r = resolve_interrupted_recovery(ctx, "/data");
        ASSERT_TRUE(r.ok()) << r.message();
        EXPECT_EQ(disk->file_bytes("/data/murvale.db"), old_);
        // The preserved -wal has to come back as well: the commands in it would be missing if only
        // the main file were restored.
        EXPECT_EQ(disk->file_bytes("/data/murvale.db-wal"), std::string(100, 'w'));
        EXPECT_EQ(disk->kind_of("/data/recovery-operation.json"), platform::EntryKind::missing);
    }
}

// Only "not found" counts as absent: a failure to look never lets a file be moved over another.
TEST_F(InterruptedRestore, AFailureToLookIsNeverTakenForAMissingLibrary) {
    platform::FakeFileLayer fake;
    put_snapshot(fake, "/data", {{"murvale.db", old_}, {"murvale.displaced-" + kNumber + ".db", old_},
                                 {"recovery/incident-" + kNumber + "/murvale.db", old_}});
    RecoveryJournal j = journal("sidecars-removed");
    j.record.incident_dir = incident_path("/data", kNumber);
    j.record.staging = staging_path("/data", kNumber);
    j.record.displaced = displaced_path("/data", kNumber);
    fake.put_file("/data/recovery-operation.json", *serialize_recovery_journal(j));
    // The library is there, but asking about it fails with EACCES. Taken for "missing", that
    // answer would make the state look like a library still to be moved back from the displaced
    // file.
    fake.set_fault([](const platform::FakeCall& c) {
        return c.op == platform::FakeOp::target && c.path == "/data/murvale.db" ? EACCES : 0;
    });
    RecoveryContext ctx = real_.ctx;
    ctx.files = &fake;
    auto r = resolve_interrupted_recovery(ctx, "/data");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "无法确定 /data/murvale.db 是否存在，保留现场：拒绝访问。 (os error 13)");
    // Stricter than comparing files before and after: it also rules out a change that was made and
    // then undone.
    EXPECT_TRUE(fake.mutations().empty());
}

}  // namespace
}  // namespace murvale::runtime::recovery::test
