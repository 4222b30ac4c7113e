// Checking a backup on a private copy: what passes, what is refused and with which sentence, and
// that the chosen file is only read and the private folder is always gone afterwards.

#include "recovery_test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>

namespace murvale::runtime::recovery::test {
namespace {

// Starts the sentences for a candidate that was examined and found unusable. Refusals about the
// kind of file or its side files come without it, so the cases below state which form they expect.
const std::string kUnusable = "恢复候选不可用：";

// Holds the chosen backups in one folder and a real context whose temporary folder is separate.
// Tests put their own file layer into the context by pointer, so that layer has to live until the
// last check that uses it.
class CandidateCheck : public testing::Test {
protected:
    fs::path backup(const std::string& name, int commands = 4) {
        const fs::path p = dir_ / name;
        make_library(p, commands, "b");
        return p;
    }
    // The check, asserting that the source is unchanged and no private folder remains.
    Result<RecoveryCandidate> check(const fs::path& path) {
        // Sparse giants are compared by size only.
        const bool small = fs::is_regular_file(path) && fs::file_size(path) < (1u << 26);
        // A missing path or a folder counts as not small, because its size is asked only once it
        // is known to be a regular file. The bytes are read before the check so that they can be
        // compared with those after it.
        const std::string before = small ? read_bytes(path) : std::string();
        auto result = check_recovery_candidate(real_.ctx, path);
        if (small) {
            EXPECT_EQ(read_bytes(path), before) << "the chosen file was changed";
        }
        EXPECT_TRUE(real_.temp_is_empty()) << "a private copy was left behind";
        return result;
    }

    TempDir dir_;
    RealContext real_;
};

TEST_F(CandidateCheck, AcceptedBackupsReportCountSizeAndHashOfTheirBytes) {
    const fs::path plain = backup("plain.db", 7);
    auto c = check(plain);
    ASSERT_TRUE(c.ok()) << c.message();
    EXPECT_EQ(c->path, plain);
    EXPECT_EQ(c->count, 7u);
    EXPECT_EQ(c->size_bytes, fs::file_size(plain));
    // The hash is taken over the bytes of the chosen file itself. A later restore relies on it to
    // notice that the file has changed since the check.
    EXPECT_EQ(c->sha256, sha256_hex(read_bytes(plain)));

    // A WAL-mode backup whose -wal holds only its header, with a -shm: accepted, both copied along.
    const fs::path wal_mode = backup("walmode.db", 2);
    // A WAL header takes 32 bytes, so this one holds no frames and no change is missing from the
    // main file.
    write_bytes(fs::path(wal_mode.string() + "-wal"), std::string(32, '\0'));
    write_bytes(fs::path(wal_mode.string() + "-shm"), std::string(32768, '\0'));
    auto w = check(wal_mode);
    ASSERT_TRUE(w.ok()) << w.message();
    EXPECT_EQ(w->count, 2u);
    // Only the main file is hashed; the side files do not enter into it.
    EXPECT_EQ(w->sha256, sha256_hex(read_bytes(wal_mode)));

    // An empty library is a valid backup with no commands.
    auto empty = check(backup("empty.db", 0));
    ASSERT_TRUE(empty.ok()) << empty.message();
    EXPECT_EQ(empty->count, 0u);
}

TEST_F(CandidateCheck, RefusesBackupsThatCannotBeRestored) {
    struct Case {
        const char* name;
        // Called when its case is reached, not when the table is built, so each case puts its
        // files in place just before its own check.
        std::function<fs::path()> make;
        std::string expected_start;
    };
    const std::vector<Case> cases = {
        {"missing", [&] { return dir_ / "nothing.db"; }, "恢复候选不是可读取的数据库文件"},
        {"folder",
         [&] {
             fs::create_directory(dir_ / "folder.db");
             return dir_ / "folder.db";
         },
         "恢复候选的 主数据库 不是普通文件，不能安全审核"},
        {"link",
         [&] {
             const fs::path target = backup("target.db");
             fs::create_symlink(target, dir_ / "link.db");
             return dir_ / "link.db";
         },
         "恢复候选的 主数据库 是重解析点，不能安全审核"},
        {"wal with frames",
         [&] {
             const fs::path p = backup("framed.db");
             // One byte more than the 32-byte header is enough to count as content, which may hold
             // changes the main file lacks.
             write_bytes(fs::path(p.string() + "-wal"), std::string(33, 'w'));
             return p;
         },
         "恢复候选存在未独立化的 WAL 文件；请先由原程序正确关闭或导出完整 SQLite 备份，再选择单文件备份。源文件保持不变"},
        {"rollback journal",
         [&] {
             const fs::path p = backup("journaled.db");
             // A single byte is enough: a journal that is not empty may mean that an interrupted
             // write still has to be undone.
             write_bytes(fs::path(p.string() + "-journal"), "j");
             return p;
         },
         "恢复候选存在未独立化的 rollback journal 文件；"},
        {"wal that is a folder",
         [&] {
             const fs::path p = backup("walfolder.db");
             fs::create_directory(p.string() + "-wal");
             return p;
         },
         "恢复候选的 WAL 不是普通文件，不能安全审核"},
        {"newer version",
         [&] {
             const fs::path p = backup("newer.db");
             // One above 5, the newest version the program reads.
             set_user_version(p, 6);
             return p;
         },
         kUnusable + "仅支持 schema 1/2/3/4/5 的 Murvale 备份；不修改原备份或降级读取未来版本"},
        {"foreign database",
         [&] {
             const fs::path p = dir_ / "foreign.db";
             sqlite3* db = nullptr;
             sqlite3_open(p.c_str(), &db);
             // A sound SQLite file that never had its version set, so it fails on the version rule
             // and not on reading.
             exec_sql(db, "CREATE TABLE photos(id INTEGER PRIMARY KEY, name TEXT); INSERT INTO photos VALUES(1,'a')");
             sqlite3_close(db);
             return p;
         },
         kUnusable + "仅支持 schema 1/2/3/4/5 的 Murvale 备份"},
        {"not a database",
         [&] {
             // Only the common prefix is compared for this case and the two after it; what follows
             // depends on how the damage is discovered.
             write_bytes(dir_ / "notes.db", std::string(5000, 'n'));
             return dir_ / "notes.db";
         },
         kUnusable},
        {"damaged",
         [&] {
             const fs::path p = backup("damaged.db", 40);
             std::string bytes = read_bytes(p);
             // Every page after the first gets an impossible page type.
             const std::size_t page = (static_cast<unsigned char>(bytes[16]) << 8) | static_cast<unsigned char>(bytes[17]);
             // SQLite keeps its page size big-endian in bytes 16 and 17, for example 10 00 for
             // 4096. Starting at the second page leaves the file header intact, so the file still
             // looks like a database and the damage has to be found further in.
             for (std::size_t at = page; at < bytes.size(); at += page) bytes[at] = '\x42';
             write_bytes(p, bytes);
             return p;
         },
         kUnusable},
        {"truncated",
         [&] {
             const fs::path p = backup("truncated.db", 40);
             std::string bytes = read_bytes(p);
             // The header survives, but it describes more pages than the file now has.
             write_bytes(p, bytes.substr(0, bytes.size() / 2));
             return p;
         },
         kUnusable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = check(c.make());
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(result.message().starts_with(c.expected_start)) << result.message();
    }
}

// Sizes at and above the limits, with sparse files so nothing large is written.
TEST_F(CandidateCheck, RefusesOversizedFilesBeforeCopyingAnything) {
    const fs::path big = dir_ / "big.db";
    {
        std::ofstream(big).put('\0');
        // Extends the one-byte file to a single byte over the limit without writing the rest, so
        // the test needs hardly any disk space.
        fs::resize_file(big, kMaxCandidateBytes + 1);
    }
    auto refused = check(big);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(), kUnusable + "恢复候选超过 536870912 字节预览上限，未创建副本");

    const fs::path p = backup("bigshm.db");
    const fs::path shm = p.string() + "-shm";
    std::ofstream(shm).put('\0');
    // The main file is fine here; its side file alone goes over a limit of its own.
    fs::resize_file(shm, kMaxSidecarBytes + 1);
    auto shm_refused = check(p);
    ASSERT_FALSE(shm_refused.ok());
    EXPECT_EQ(shm_refused.message(), "恢复候选的 SHM 超出安全容量，请先导出完整 SQLite 备份");
}

// Reports a chosen amount of free space and passes every other call to the real file system, so
// the copies themselves are still made.
class ReportedFreeSpace final : public platform::ForwardingFileLayer {
public:
    explicit ReportedFreeSpace(std::uint64_t free) : ForwardingFileLayer(platform::system_file_layer()), free_(free) {}
    Result<std::uint64_t> free_bytes(const fs::path&) override { return free_; }
    std::uint64_t free_;
};

TEST_F(CandidateCheck, RefusesWhenTheTemporaryVolumeCannotHoldTheCopies) {
    const fs::path p = backup("space.db");
    // There are no side files, so the space needed is the size of the database plus the margin.
    // One byte less is refused and exactly this much is accepted.
    const std::uint64_t need = fs::file_size(p) + kSpaceMargin;
    ReportedFreeSpace tight(need - 1);
    real_.ctx.temp = &tight;
    auto refused = check(p);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(), kUnusable + "只读校验前 TEMP 临时盘容量不足：可用 " + std::to_string(need - 1) +
                                     " 字节，完整私有副本至少需 " + std::to_string(need) + " 字节；未创建任何预览副本");
    ReportedFreeSpace enough(need);
    real_.ctx.temp = &enough;
    EXPECT_TRUE(check(p).ok());
}

// The private folder is for this user only, and a failure to remove it is reported.
class WatchedTemp final : public platform::ForwardingFileLayer {
public:
    WatchedTemp() : ForwardingFileLayer(platform::system_file_layer()) {}
    Status make_dir(const fs::path& p, unsigned mode) override {
        Status st = inner().make_dir(p, mode);
        if (st.ok()) {
            made.push_back(p);
            // Reads the mode back from the folder instead of trusting the argument, since the
            // umask can change what is really created.
            modes.push_back(mode_of(p));
        }
        return st;
    }
    Result<bool> remove_dir(const fs::path& p) override {
        // Only removing a folder fails here; other calls still reach the real file system. That
        // leaves the private folder behind, as on a system that denies access.
        if (refuse_removal) return make_error("拒绝访问。 (os error 13)");
        return inner().remove_dir(p);
    }
    std::vector<fs::path> made;
    std::vector<unsigned> modes;
    bool refuse_removal = false;
};

TEST_F(CandidateCheck, PrivateFolderIsOwnerOnlyAndItsRemovalIsChecked) {
    const fs::path good = backup("good.db");
    WatchedTemp watched;
    real_.ctx.temp = &watched;
    const mode_t old_mask = ::umask(0);  // a permissive umask must not widen the folder
    // Called directly and not through the helper of the fixture, so the permissive umask covers
    // just this one call.
    auto c = check_recovery_candidate(real_.ctx, good);
    ::umask(old_mask);
    ASSERT_TRUE(c.ok()) << c.message();
    ASSERT_EQ(watched.made.size(), 1u);
    EXPECT_EQ(watched.modes[0], 0700u);
    EXPECT_TRUE(watched.made[0].filename().string().starts_with(
        "murvale-recovery-preview-" + std::to_string(::getpid()) + "-"));

    watched.refuse_removal = true;
    // The helper cannot be used here, as it would fail on the folder that this test leaves behind
    // on purpose. The backup itself is good, so the failed cleanup alone turns the result into a
    // refusal, and the sentence names the folder that remains.
    auto kept = check_recovery_candidate(real_.ctx, good);
    ASSERT_FALSE(kept.ok());
    EXPECT_EQ(kept.message(), kUnusable + "清理恢复只读副本失败；私有副本可能残留于 " + watched.made.back().string() +
                                  "：拒绝访问。 (os error 13)");
}

// A backup whose bytes change while it is being checked: whatever the check reports, a restore
// of it is refused and the library stays as it was.
class ChangingSource final : public platform::ForwardingFileLayer {
public:
    // Runs change once, after the first read of source. Files it opens refer back to its own
    // change_, so it must outlive them.
    ChangingSource(fs::path source, std::function<void()> change)
        : ForwardingFileLayer(platform::system_file_layer()), source_(std::move(source)), change_(std::move(change)) {}
    Result<std::unique_ptr<platform::ReadFile>> open_read(const fs::path& p, platform::ReadShare s) override {
        auto f = inner().open_read(p, s);
        // Other paths are opened normally, and so is the source once the change has run, because
        // change_ is empty from then on.
        if (f.ok() && *f && p == source_ && change_) {
            return std::unique_ptr<platform::ReadFile>(std::make_unique<ChangeAfterFirstRead>(std::move(*f), change_));
        }
        return f;
    }

private:
    struct ChangeAfterFirstRead final : platform::ReadFile {
        ChangeAfterFirstRead(std::unique_ptr<platform::ReadFile> f, std::function<void()>& change)
            : file(std::move(f)), change(change) {}
        Result<std::size_t> read(char* b, std::size_t n) override {
            // Reads are capped at 4096 bytes so that a small backup is not taken in whole before
            // the change happens; the caller has to go on reading afterwards.
            auto r = file->read(b, std::min<std::size_t>(n, 4096));
            if (change) {
                // Taken out before it is run, so it cannot run a second time. The explicit nullptr
                // is needed because a moved-from std::function may still hold something.
                auto once = std::move(change);
                change = nullptr;
                once();
            }
            return r;
        }
        Result<std::uint64_t> size() override { return file->size(); }
        Result<platform::FileIdentity> identity() override { return file->identity(); }
        std::unique_ptr<platform::ReadFile> file;
        std::function<void()>& change;
    };
    fs::path source_;
    std::function<void()> change_;
};

// Two endings are acceptable: the check refuses the mixed copy, or it accepts something whose hash
// no longer fits the file, and then the restore has to refuse it.
TEST_F(CandidateCheck, ABackupThatChangesDuringTheCheckIsNeverRestored) {
    const fs::path p = backup("moving.db", 3);
    make_library(dir_ / "other.db", 300, "o");
    const std::string other = read_bytes(dir_ / "other.db");
    // Truncating and rewriting keeps the same file, so the handle already open for the copy sees
    // the new bytes. Replacing the file by a rename would leave that handle on the old ones.
    ChangingSource changing(p, [&] {
        // Rewritten in place by another program while the first block is being copied.
        const int fd = ::open(p.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, other.data(), other.size()), static_cast<ssize_t>(other.size()));
        ::close(fd);
    });
    real_.ctx.files = &changing;
    auto during = check_recovery_candidate(real_.ctx, p);
    // Back to the real layer, so the restore reads the backup as it now is on disk, without
    // another change in between.
    real_.ctx.files = &platform::system_file_layer();
    EXPECT_TRUE(real_.temp_is_empty());
    if (!during.ok()) return;  // refused outright: nothing to restore

    const fs::path data = dir_ / "data";
    make_library(data / "murvale.db", 2, "mine");
    // Kept to prove that a refused restore leaves the current library as it was, byte for byte.
    const std::string mine = read_bytes(data / "murvale.db");
    auto restored = commit_recovery(real_.ctx, data, *during);
    if (restored.ok()) {
        // Only when the mixed copy happened to be the new file byte for byte: then it is what the
        // user was shown.
        EXPECT_EQ(sha256_hex(read_bytes(data / "murvale.db")), during->sha256);
        EXPECT_EQ(restored->count, during->count);
        return;
    }
    EXPECT_EQ(restored.message(), "恢复候选自只读校验后已变化，请重新校验；未修改当前数据库");
    EXPECT_EQ(read_bytes(data / "murvale.db"), mine);
}

TEST(CandidateCopy, LimitsHoldBeforeAndDuringTheCopy) {
    TempDir dir;
    auto& files = platform::system_file_layer();
    write_bytes(dir / "src", std::string(1000, 'a'));
    // The limit is inclusive: 1000 bytes pass with a limit of 1000 and are refused with 999.
    EXPECT_TRUE(copy_candidate_bounded(files, dir / "src", files, dir / "exact", 1000).ok());
    EXPECT_EQ(read_bytes(dir / "exact"), std::string(1000, 'a'));

    auto over = copy_candidate_bounded(files, dir / "src", files, dir / "over", 999);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.message(), "恢复候选文件超过 999 字节安全上限；请先导出更小的独立备份");
    // The size is known before copying starts, so not even an empty target file may be left.
    EXPECT_FALSE(fs::exists(dir / "over"));

    // A file that grows while it is copied: refused, and the half copy removed.
    struct Growing final : platform::ForwardingFileLayer {
        Growing() : ForwardingFileLayer(platform::system_file_layer()) {}
        Result<std::unique_ptr<platform::ReadFile>> open_read(const fs::path&, platform::ReadShare) override {
            struct Endless final : platform::ReadFile {
                Result<std::size_t> read(char* b, std::size_t n) override {
                    // Fills every request and never signals the end, so only counting the bytes
                    // during the copy can stop it.
                    std::fill(b, b + n, 'g');
                    return n;
                }
                // Claims 10 bytes, far below the limit, so the check made before copying lets it
                // through.
                Result<std::uint64_t> size() override { return 10; }
                Result<platform::FileIdentity> identity() override { return platform::FileIdentity{}; }
            };
            return std::unique_ptr<platform::ReadFile>(std::make_unique<Endless>());
        }
    } growing;
    auto grew = copy_candidate_bounded(growing, dir / "src", files, dir / "grew", 100000);
    ASSERT_FALSE(grew.ok());
    EXPECT_EQ(grew.message(), "复制期间恢复候选文件超过 100000 字节安全上限");
    EXPECT_FALSE(fs::exists(dir / "grew"));
}

TEST(CandidateVolume, FailuresToMeasureTheVolumeAreNamed) {
    platform::FakeFileLayer fake;
    // The fault function returns the errno a call should fail with, and 0 lets the call go ahead.
    // Each of the two steps is failed in turn, since each has a sentence of its own.
    fake.set_fault([](const platform::FakeCall& c) { return c.op == platform::FakeOp::volume_root ? EIO : 0; });
    auto root = query_volume_free_space(fake, "/tmp");
    EXPECT_EQ(root.message(), "无法判定恢复磁盘所在卷，未开始写入：读写设备时出错。 (os error 5)");
    fake.set_fault([](const platform::FakeCall& c) { return c.op == platform::FakeOp::free_bytes ? EACCES : 0; });
    auto free = query_volume_free_space(fake, "/tmp");
    EXPECT_EQ(free.message(), "无法查询恢复磁盘可用容量，拒绝危险写入：拒绝访问。 (os error 13)");

    // The folder does not exist yet, as may be the case for the target of a restore, and the
    // volume must still be found and measured.
    auto real = query_volume_free_space(platform::system_file_layer(), fs::temp_directory_path() / "not-yet-there");
    ASSERT_TRUE(real.ok()) << real.message();
    EXPECT_TRUE(real->root.is_absolute());
    EXPECT_GT(real->free_bytes, 0u);
}

TEST(CandidateJobs, EachJobRepliesOnceAndAnEscapingFailureBecomesItsSentence) {
    // Throws where the layer would normally return an error, which stands for a failure that no
    // step of the check or the restore expects.
    struct Throwing final : platform::ForwardingFileLayer {
        Throwing() : ForwardingFileLayer(platform::system_file_layer()) {}
        Result<platform::EntryInfo> entry(const fs::path&) override { throw std::runtime_error("boom"); }
    } throwing;
    RealContext real;
    real.ctx.files = &throwing;

    auto [send, receive] = make_reply_slot<Result<RecoveryCandidate>>();
    run_recovery_check_job(real.ctx, "/nowhere/backup.db", std::move(send));
    auto reply = receive.recv();
    // An empty optional would mean that the job ended without replying, and whoever waits for it
    // would learn nothing.
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->message(), "备份检查意外结束，请重新选择备份。");

    auto [commit_send, commit_receive] = make_reply_slot<Result<RecoveryOutcome>>();
    run_recovery_commit_job(real.ctx, "/nowhere", RecoveryCandidate{"/nowhere/backup.db", "", 0, 0},
                            std::move(commit_send));
    auto commit_reply = commit_receive.recv();
    ASSERT_TRUE(commit_reply.has_value());
    // The sentence differs from that of the check: a restore may have been interrupted halfway, so
    // it asks the user to leave everything as it is and restart.
    EXPECT_EQ(commit_reply->message(), "后台恢复线程异常；请保留现场，重启后按提示处理");
}

TEST(CurrentDatabase, VerifiedOnAPrivateCopyWithItsSideFiles) {
    TempDir dir;
    RealContext real;
    // The bytes of a library still in use, whose commands are partly or wholly in the -wal. A
    // chosen backup in this state would be refused, but the current database has to be readable
    // with its side files.
    LiveFiles live = make_live_library(dir.path(), 3);
    write_bytes(dir / "data/murvale.db", live.db);
    write_bytes(dir / "data/murvale.db-wal", live.wal);
    write_bytes(dir / "data/murvale.db-shm", live.shm);
    auto c = verify_current_database(real.ctx, dir / "data/murvale.db");
    ASSERT_TRUE(c.ok()) << c.message();
    EXPECT_EQ(c->count, 3u);  // the commands in the -wal count
    // Unchanged, so the changes in the -wal were read from the copy and not merged into the
    // original.
    EXPECT_EQ(read_bytes(dir / "data/murvale.db-wal"), live.wal);
    EXPECT_TRUE(real.temp_is_empty());

    auto missing = verify_current_database(real.ctx, dir / "data/none.db");
    ASSERT_FALSE(missing.ok());
    // There is no separate check for a missing file here: the failure shows when the copy is made,
    // and the system's reason is passed on.
    EXPECT_EQ(missing.message(), kUnusable + "复制当前数据库只读副本失败：系统找不到指定的文件或文件夹。 (os error 2)");
    EXPECT_TRUE(real.temp_is_empty());
}

}  // namespace
}  // namespace murvale::runtime::recovery::test
