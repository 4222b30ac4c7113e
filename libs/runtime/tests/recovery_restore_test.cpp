// Restoring from a checked backup: the staged replacement and the refusals of commit_recovery.

#include "recovery_test_support.h"

#include <gtest/gtest.h>

namespace murvale::runtime::recovery::test {
namespace {

using platform::FakeCall;
using platform::FakeFileLayer;
using platform::FakeOp;

// Runs commit_recovery on the real file system. Each test starts with a backup of five commands
// that has already passed its check. SetUp leaves data_ uncreated, so a test that wants a current
// library puts one there itself. candidate_ is not refreshed, so a test that edits the backup
// commits with an outdated check.
class Restore : public testing::Test {
protected:
    void SetUp() override {
        make_library(dir_ / "backups/commands-1.db", 5, "new");
        backup_ = dir_ / "backups/commands-1.db";
        // Read before the check, so later comparisons show that neither the check nor the commit
        // wrote to the backup.
        backup_bytes_ = read_bytes(backup_);
        auto c = check_recovery_candidate(real_.ctx, backup_);
        ASSERT_TRUE(c.ok()) << c.message();
        candidate_ = *c;
    }

    Result<RecoveryOutcome> restore() { return commit_recovery(real_.ctx, data_, candidate_); }

    std::vector<fs::path> incidents() const {
        std::vector<fs::path> out;
        // directory_iterator throws on a missing folder, so a restore refused before making one
        // counts as zero incidents. Unfinished folders are counted too, because names are not
        // filtered.
        if (!fs::exists(data_ / "recovery")) return out;
        for (const auto& e : fs::directory_iterator(data_ / "recovery")) out.push_back(e.path());
        return out;
    }

    // Nothing of the restore is left but the library and the incident folder.
    void expect_clean_data_dir() {
        for (const auto& e : fs::directory_iterator(data_)) {
            const std::string name = e.path().filename().string();
            EXPECT_TRUE(name == "murvale.db" || name == "recovery") << "left behind: " << name;
        }
        EXPECT_TRUE(real_.temp_is_empty());
    }

    // Keep dir_ ahead of data_: members are initialised in declaration order, and data_ is built
    // from dir_.
    TempDir dir_;
    RealContext real_;
    fs::path data_ = dir_ / "data";
    fs::path backup_;
    std::string backup_bytes_;
    RecoveryCandidate candidate_;
};

TEST_F(Restore, ReplacesALibraryWithSideFilesAndKeepsThemInTheIncidentFolder) {
    // Three commands here against five in the backup, so the counts below tell which library ended
    // up in place. live.db lies beside data_, not in it, and does not disturb the check for
    // leftovers.
    LiveFiles live = make_live_library(dir_.path(), 3);
    write_bytes(data_ / "murvale.db", live.db);
    write_bytes(data_ / "murvale.db-wal", live.wal);
    write_bytes(data_ / "murvale.db-shm", live.shm);

    auto outcome = restore();
    ASSERT_TRUE(outcome.ok()) << outcome.message();
    EXPECT_EQ(outcome->count, 5u);
    EXPECT_EQ(outcome->database, data_ / "murvale.db");
    EXPECT_EQ(read_bytes(data_ / "murvale.db"), backup_bytes_);
    // SQLite takes a -wal beside a database as belonging to it, so the old side files have to be
    // gone from data_, not merely copied. This runs before open_store below, which can create side
    // files of its own.
    expect_clean_data_dir();
    EXPECT_EQ(read_bytes(backup_), backup_bytes_) << "the backup is only read";

    ASSERT_EQ(incidents().size(), 1u);
    const fs::path incident = incidents()[0];
    EXPECT_EQ(outcome->incident_dir, incident);
    EXPECT_EQ(read_bytes(incident / "murvale.db"), live.db);
    EXPECT_EQ(read_bytes(incident / "murvale.db-wal"), live.wal);
    EXPECT_EQ(read_bytes(incident / "murvale.db-shm"), live.shm);
    // mode_of returns 0 for a missing path and keeps the setuid, setgid and sticky bits, so a
    // missing folder or an extra bit fails here as well.
    EXPECT_EQ(mode_of(incident), 0700u);
    EXPECT_EQ(mode_of(data_ / "recovery"), 0700u);

    // The path goes through the JSON writer, so its quotes and escapes match those in the manifest
    // whatever the temporary folder is called.
    auto path_text = json::write(json::Json(backup_.string()), json::kCompact);
    // The manifest is compared as text, which also fixes its layout: keys in alphabetical order,
    // two spaces of indent, no newline at the end, and the preserved files in the order main file,
    // -wal, -shm. The candidate's path is the backup's own, not that of a staged copy.
    const std::string expected =
        "{\n"
        "  \"candidate\": {\n"
        "    \"count\": 5,\n"
        "    \"path\": " + *path_text + ",\n"
        "    \"sha256\": \"" + candidate_.sha256 + "\",\n"
        "    \"size_bytes\": " + std::to_string(backup_bytes_.size()) + "\n"
        "  },\n"
        "  \"format\": \"murvale-recovery-incident\",\n"
        "  \"preserved\": [\n"
        "    {\n"
        "      \"name\": \"murvale.db\",\n"
        "      \"sha256\": \"" + sha256_hex(live.db) + "\",\n"
        "      \"size_bytes\": " + std::to_string(live.db.size()) + "\n"
        "    },\n"
        "    {\n"
        "      \"name\": \"murvale.db-wal\",\n"
        "      \"sha256\": \"" + sha256_hex(live.wal) + "\",\n"
        "      \"size_bytes\": " + std::to_string(live.wal.size()) + "\n"
        "    },\n"
        "    {\n"
        "      \"name\": \"murvale.db-shm\",\n"
        "      \"sha256\": \"" + sha256_hex(live.shm) + "\",\n"
        "      \"size_bytes\": " + std::to_string(live.shm.size()) + "\n"
        "    }\n"
        "  ],\n"
        "  \"version\": 1\n"
        "}";
    EXPECT_EQ(read_bytes(incident / "manifest.json"), expected);

    // The restored library opens as the backup, without side files of the old one.
    auto conn = store::open_store(data_ / "murvale.db");
    ASSERT_TRUE(conn.ok()) << conn.message();
    EXPECT_EQ(store::load_commands(*conn)->size(), 5u);
}

TEST_F(Restore, IntoAnEmptyDataDirectory) {
    auto outcome = restore();
    ASSERT_TRUE(outcome.ok()) << outcome.message();
    EXPECT_EQ(read_bytes(data_ / "murvale.db"), backup_bytes_);
    // An incident folder with a manifest is written even when there was no library to preserve.
    ASSERT_EQ(incidents().size(), 1u);
    auto manifest = json::parse_strict(read_bytes(incidents()[0] / "manifest.json"));
    ASSERT_TRUE(manifest.ok());
    // The type is checked separately, so that a missing or null list cannot pass for an empty one.
    EXPECT_TRUE((*manifest)["preserved"].is_array());
    EXPECT_TRUE((*manifest)["preserved"].empty());
    expect_clean_data_dir();
}

TEST_F(Restore, RefusesTheLibraryItselfByAnyName) {
    make_library(data_ / "murvale.db", 2, "mine");
    // The link gives the same file a second name outside data_, so comparing paths would not
    // recognise it as the current library.
    fs::create_hard_link(data_ / "murvale.db", dir_ / "backups/looks-like-a-backup.db");
    for (const fs::path& p : {data_ / "murvale.db", dir_ / "backups/looks-like-a-backup.db"}) {
        SCOPED_TRACE(p.string());
        auto c = check_recovery_candidate(real_.ctx, p);
        // The check accepts the library, since it is a valid database and the check is not told
        // the data directory. The refusal has to come from commit_recovery.
        ASSERT_TRUE(c.ok()) << c.message();
        auto r = commit_recovery(real_.ctx, data_, *c);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.message(), "不能把当前主数据库自身作为恢复候选");
    }
    EXPECT_TRUE(incidents().empty());
}

TEST_F(Restore, RefusesABackupEditedAfterItsCheck) {
    make_library(data_ / "murvale.db", 2, "mine");
    const std::string mine = read_bytes(data_ / "murvale.db");
    {
        // The backup grows from five to six commands while candidate_ still describes the old
        // bytes. The block closes the connection before restore(), and SQLite moves the log into
        // the main file when the last connection closes.
        auto conn = store::open_store(backup_);
        ASSERT_TRUE(conn.ok());
        add_commands(*conn, 1, "late");
    }
    auto r = restore();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "恢复候选自只读校验后已变化，请重新校验；未修改当前数据库");
    EXPECT_EQ(read_bytes(data_ / "murvale.db"), mine);
    // The refusal comes before the recovery folder is made, so a stale candidate leaves no trace
    // in the data directory.
    EXPECT_FALSE(fs::exists(data_ / "recovery"));
}

TEST_F(Restore, ResolvesALeftoverJournalFirstAndThenProceeds) {
    make_library(data_ / "murvale.db", 2, "mine");
    const std::string number = "42";
    write_bytes(staging_path(data_, number), "half a copy");
    fs::create_directories(incident_path(data_, number));
    RecoveryJournal j;
    // All three paths share one number. The staging file and the incident folder exist but the
    // displaced file does not, so this attempt stopped while the old library was still under its
    // own name.
    j.record = Journal{"prepared", incident_path(data_, number), staging_path(data_, number),
                       displaced_path(data_, number), 1, std::string(64, 'a')};
    write_bytes(data_ / "recovery-operation.json", *serialize_recovery_journal(j));
    auto outcome = restore();
    ASSERT_TRUE(outcome.ok()) << outcome.message();
    EXPECT_FALSE(fs::exists(staging_path(data_, number)));
    EXPECT_EQ(read_bytes(data_ / "murvale.db"), backup_bytes_);
    EXPECT_EQ(incidents().size(), 2u);  // the earlier evidence stays
}

// ---- On the in-memory layer, with injected failures --------------------------------------------

class RestoreWithFaults : public Restore {
protected:
    // The base class checks the backup on the real disk. Then ctx_.files is switched to the fake
    // layer and the candidate's path to the same bytes there, so its recorded hash and size still
    // hold. ctx_.temp stays real, so private copies do not pass through the injected faults.
    void SetUp() override {
        Restore::SetUp();
        LiveFiles live = make_live_library(dir_.path(), 2);
        old_ = {{"murvale.db", live.db}, {"murvale.db-wal", live.wal}, {"murvale.db-shm", live.shm}};
        put_snapshot(fake_, "/data", old_);
        fake_.put_file("/backups/commands-1.db", backup_bytes_);
        ctx_ = real_.ctx;
        ctx_.files = &fake_;
        candidate_.path = "/backups/commands-1.db";
    }
    // Hides Restore::restore, which is not virtual. Tests of this fixture therefore work on the
    // fake /data, and the real data_ is not used.
    Result<RecoveryOutcome> restore() { return commit_recovery(ctx_, "/data", candidate_); }
    Snapshot data_files() const { return snapshot_fake(fake_, "/data"); }

    FakeFileLayer fake_;
    RecoveryContext ctx_;
    Snapshot old_;
};

TEST_F(RestoreWithFaults, AFailureToLookAtTheLibraryNeverSkipsItsPreservation) {
    // murvale.db cannot be looked at: refused before anything is touched, nothing left over.
    fake_.set_fault([](const FakeCall& c) {
        // A fault returns the errno the call should fail with, or 0 to let it through.
        return c.op == FakeOp::entry && c.path == "/data/murvale.db" ? EACCES : 0;
    });
    auto r = restore();
    ASSERT_FALSE(r.ok());
    // check_restore_space looks first and refuses with its own sentence.
    EXPECT_EQ(r.message(), "读取现有数据库 murvale.db 大小失败：拒绝访问。 (os error 13)");

    // Incremented before the comparison: look 1 gives 1 > 1 and passes, look 2 gives 2 > 1 and
    // fails with EACCES. If that error were taken for a missing file, the library would be
    // replaced without a preserved copy.
    int looks = 0;
    fake_.set_fault([&](const FakeCall& c) {
        // Let the space check look, then fail every later look at the library.
        if (c.op == FakeOp::entry && c.path == "/data/murvale.db") return ++looks > 1 ? EACCES : 0;
        return 0;
    });
    r = restore();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "保留 murvale.db 失败，未修改当前数据库：拒绝访问。 (os error 13)");
    EXPECT_EQ(library_files(data_files()), old_);
    // Entries inside the folder are named recovery/..., which this test does not accept. The
    // folder itself may stay, but it must be empty.
    for (const auto& [name, bytes] : data_files())
        EXPECT_TRUE(name.starts_with("murvale.db") || name == "recovery") << "left behind: " << name;
}

TEST_F(RestoreWithFaults, AFailureToLookBeforeDisplacingStopsWithTheJournalInPlace) {
    // The space check and the preservation use up looks 1 and 2. Look 3 fails with EIO, and later
    // looks pass again.
    int looks = 0;
    fake_.set_fault([&](const FakeCall& c) {
        // The third look at murvale.db is the one before it is moved aside.
        if (c.op == FakeOp::entry && c.path == "/data/murvale.db") return ++looks == 3 ? EIO : 0;
        return 0;
    });
    auto r = restore();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "暂存原数据库失败，保留现场：读写设备时出错。 (os error 5)");
    // By now the journal has been written, and it has to stay, since the next start needs it to
    // settle the attempt.
    EXPECT_EQ(fake_.kind_of("/data/recovery-operation.json"), platform::EntryKind::file);
    fake_.set_fault(nullptr);
    auto resolved = resolve_interrupted_recovery(ctx_, "/data");
    ASSERT_TRUE(resolved.ok()) << resolved.message();
    EXPECT_TRUE(resolved_without_loss(data_files(), old_, backup_bytes_));
    // resolved_without_loss accepts either library; this narrows it to the old one, since the swap
    // was not reached.
    EXPECT_EQ(library_files(data_files()), old_);
}

TEST_F(RestoreWithFaults, TheSwapNeverReplacesAFileThatAppearedAtTheLibraryName) {
    // In a rename, path is the source and to is the target, so this matches the old library
    // leaving its name. A plain rename would silently overwrite the newcomer, whereas
    // rename_no_replace fails with EEXIST and the restore rolls back.
    fake_.set_observer([&](const FakeCall& c) {
        // Someone writes a murvale.db right after the old one was moved aside.
        if (c.op == FakeOp::rename_no_replace && c.path == "/data/murvale.db")
            fake_.put_file("/data/murvale.db", "written by someone else");
    });
    auto r = restore();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "启用恢复数据库失败；原数据库已回退：文件已存在。 (os error 17)");
    EXPECT_EQ(library_files(data_files()), old_);
    EXPECT_EQ(fake_.kind_of("/data/recovery-operation.json"), platform::EntryKind::missing);
}

TEST_F(RestoreWithFaults, AFailedCheckAfterTheSwapRollsBackAtOnce) {
    bool swapped = false;
    fake_.set_observer([&](const FakeCall& c) {
        // Toggled rather than set: the swap makes it true, and the rollback's rename of the old
        // library to the same name makes it false again, which ends the fault.
        if (c.op == FakeOp::rename_no_replace && c.to == "/data/murvale.db") swapped = !swapped;
    });
    fake_.set_fault([&](const FakeCall& c) {
        // Reads before the swap must pass, because preserving the old library needs them.
        return swapped && c.op == FakeOp::open_read && c.path == "/data/murvale.db" ? EIO : 0;
    });
    auto r = restore();
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.message().starts_with("恢复后核验失败；原数据库已回退：恢复候选不可用：")) << r.message();
    EXPECT_EQ(library_files(data_files()), old_);
    EXPECT_EQ(fake_.kind_of("/data/recovery-operation.json"), platform::EntryKind::missing);
}

TEST_F(RestoreWithFaults, AFailureBeforeTheJournalRemovesWhatTheRestoreCreated) {
    fake_.set_fault([](const FakeCall& c) {
        // Fails the write and not the creation, so a staging file already exists and has to be
        // removed.
        return c.op == FakeOp::write && c.path.filename().string().starts_with("murvale.recovery-") ? ENOSPC : 0;
    });
    auto r = restore();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "磁盘空间不足。 (os error 28)");
    const Snapshot after = data_files();
    EXPECT_EQ(library_files(after), old_);
    for (const auto& [name, bytes] : after) {
        EXPECT_FALSE(name.starts_with("murvale.recovery-")) << name;
        EXPECT_FALSE(name.ends_with(".partial")) << name;
    }

    // When the clean-up fails too, the sentence says what remains.
    fake_.set_fault([](const FakeCall& c) {
        // The filter looks at the file name alone, so it hits the preserved copies in the incident
        // folder. The staging copy is complete by then, and its removal is what fails with EBUSY.
        if (c.op == FakeOp::write && c.path.filename().string().starts_with("murvale.db")) return ENOSPC;
        if (c.op == FakeOp::remove_file && c.path.filename().string().starts_with("murvale.recovery-")) return EBUSY;
        return 0;
    });
    r = restore();
    ASSERT_FALSE(r.ok());
    // The first error leads and the clean-up result follows item by item, so a failed removal does
    // not hide why the restore stopped.
    EXPECT_TRUE(r.message().starts_with("保留 murvale.db 失败，未修改当前数据库：磁盘空间不足。 (os error 28)"
                                        "；清理未完成恢复副本失败（staging=文件或设备正在使用中。 (os error 16)"
                                        "；incident.partial=已清理），私有文件可能残留"))
        << r.message();
}

TEST_F(RestoreWithFaults, FoldersOfTheRestoreAreOwnerOnly) {
    ASSERT_TRUE(restore().ok());
    EXPECT_EQ(fake_.dir_mode("/data/recovery"), 0700u);
    for (const std::string& entry : fake_.tree("/data/recovery")) {
        // tree marks folders with a trailing slash, which is cut off before dir_mode is asked.
        if (entry.ends_with("/")) {
            EXPECT_EQ(fake_.dir_mode(entry.substr(0, entry.size() - 1)), 0700u) << entry;
        }
    }
}

// ---- Disk space --------------------------------------------------------------------------------

TEST(RestoreSpace, NeedsRoomForTheCopyThePreservedFilesAndTheMargin) {
    FakeFileLayer data;
    // 1000 + 200 = 1200 bytes to preserve, the figure used in separate_need.
    data.put_file("/data/murvale.db", std::string(1000, 'o'));
    data.put_file("/data/murvale.db-wal", std::string(200, 'w'));
    const std::uint64_t backup = 5000;

    struct Case {
        const char* name;
        fs::path temp_root;  // "/" puts the temporary folder on the data volume
        std::uint64_t data_free, temp_free;
        std::string expected;  // empty: passes
    };
    const std::uint64_t separate_need = backup + 1200 + kSpaceMargin;
    // Before the margin this is 10000 bytes against 5000 + 1200 = 6200. Adding up just the backup
    // and the library would wrongly pass the shared case that is one byte short.
    const std::uint64_t shared_need = 2 * backup + kSpaceMargin;  // 2 x the backup beats backup + library
    // The limits are tested at the exact need, which passes, and one byte below, which is refused.
    // UINT64_MAX rules out the temporary or data volume as the cause, so the message must name the
    // other one.
    const std::vector<Case> cases = {
        {"separate volumes, exactly enough", "/tmp", separate_need, backup + kSpaceMargin, ""},
        {"separate volumes, one byte short", "/tmp", separate_need - 1, UINT64_MAX,
         "恢复前磁盘容量不足：数据盘可用 " + std::to_string(separate_need - 1) + " 字节，安全写入需预留至少 " +
             std::to_string(separate_need) + " 字节（含原库保全）；请释放空间或调整数据目录，当前数据库未修改"},
        {"temporary volume one byte short", "/tmp", UINT64_MAX, backup + kSpaceMargin - 1,
         "恢复前 TEMP 临时盘容量不足：可用 " + std::to_string(backup + kSpaceMargin - 1) +
             " 字节，私有只读副本需预留至少 " + std::to_string(backup + kSpaceMargin) + " 字节；请释放空间，当前数据库未修改"},
        {"one volume, exactly twice the backup", "/", shared_need, UINT64_MAX, ""},
        {"one volume, one byte short", "/", shared_need - 1, UINT64_MAX,
         "恢复前磁盘容量不足：数据盘可用 " + std::to_string(shared_need - 1) + " 字节，安全写入需预留至少 " +
             std::to_string(shared_need) + " 字节（含原库保全）；请释放空间或调整数据目录，当前数据库未修改"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Created anew for each case, so a volume root set by an earlier case does not linger. The
        // data layer can be reused because its root is "/" each time.
        FakeFileLayer temp;
        data.set_volume("/", c.data_free);
        temp.set_volume(c.temp_root, c.temp_free);
        RecoveryContext ctx{&data, &temp, "/tmp", {}};
        Status st = check_restore_space(ctx, "/data", backup);
        if (c.expected.empty()) {
            EXPECT_TRUE(st.ok()) << st.message();
        } else {
            ASSERT_FALSE(st.ok());
            EXPECT_EQ(st.message(), c.expected);
        }
    }
    FakeFileLayer temp;
    RecoveryContext ctx{&data, &temp, "/tmp", {}};
    // Twice 2^63 is 2^64, which wraps to 0 in 64 bits; an unchecked sum would ask for little more
    // than the margin.
    EXPECT_EQ(check_restore_space(ctx, "/data", std::uint64_t{1} << 63).message(), "恢复所需容量计算溢出");
    // Added last, because the link would make the cases above fail too. Its target's size is not
    // counted; the restore is refused instead.
    data.put_link("/data/murvale.db-shm", "/elsewhere");
    EXPECT_EQ(check_restore_space(ctx, "/data", backup).message(),
              "现有数据库文件 murvale.db-shm 不是普通文件，无法安全计算保全容量；未开始恢复");
}

}  // namespace
}  // namespace murvale::runtime::recovery::test
