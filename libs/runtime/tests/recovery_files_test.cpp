// The journal's form and the small file helpers every recovery step relies on.

#include "recovery_test_support.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

namespace murvale::runtime::recovery::test {
namespace {

using platform::FakeCall;
using platform::FakeFileLayer;
using platform::FakeOp;

// Checks how the recovery journal is serialized, parsed and replaced on disk, and how the helpers
// that create, copy, hash and remove files behave when a step fails. The file tests other than
// tree removal run on a FakeFileLayer, which can answer a chosen call with an errno and keeps a
// durable copy beside the current state, so a test can tell "done" from "flushed". Tree removal
// runs in a real temporary directory with a real symlink. The sample journal built here is the
// common input of the journal tests and varies just in its absent-library flag.
RecoveryJournal sample_journal(bool library_absent) {
    RecoveryJournal j;
    j.record = Journal{"live-displaced", "/d/recovery/incident-12", "/d/murvale.recovery-12.db",
                       "/d/murvale.displaced-12.db", 7, std::string(64, 'c')};
    j.library_absent = library_absent;
    return j;
}

TEST(RecoveryJournalForm, WrittenInFieldOrderAndTheAbsentLibraryOnlyWhenTrue) {
    // Stops before the closing newline and brace, so both endings can be appended: "\n}" when the
    // flag is false, or a comma and the seventh key when it is true.
    const std::string six =
        "{\n"
        "  \"stage\": \"live-displaced\",\n"
        "  \"incident_dir\": \"/d/recovery/incident-12\",\n"
        "  \"staging\": \"/d/murvale.recovery-12.db\",\n"
        "  \"displaced\": \"/d/murvale.displaced-12.db\",\n"
        "  \"expected_count\": 7,\n"
        "  \"expected_sha256\": \"" + std::string(64, 'c') + "\"";
    EXPECT_EQ(*serialize_recovery_journal(sample_journal(false)), six + "\n}");
    EXPECT_EQ(*serialize_recovery_journal(sample_journal(true)), six + ",\n  \"library_absent\": true\n}");

    for (bool absent : {false, true}) {
        auto back = parse_recovery_journal(*serialize_recovery_journal(sample_journal(absent)));
        ASSERT_TRUE(back.ok()) << back.message();
        EXPECT_EQ(*back, sample_journal(absent));
    }
    // A journal of the plain six keys reads as "a library existed".
    auto plain = parse_recovery_journal(*write_journal(sample_journal(true).record));
    ASSERT_TRUE(plain.ok());
    // The record was taken from a journal whose flag was true, so false here shows that the flag
    // is not part of the six-key record and that a missing key reads as false.
    EXPECT_FALSE(plain->library_absent);

    RecoveryJournal bad = sample_journal(false);
    // The byte 0xff cannot occur in valid UTF-8. Such a path has to be refused, because a journal
    // with altered text would name a different file.
    bad.record.staging = fs::path(std::string("/d/murvale.recovery-\xff.db"));
    EXPECT_EQ(serialize_recovery_journal(bad).message(), "path contains invalid UTF-8 characters");
}

TEST(RecoveryJournalWrite, ReplacesThroughItsPartialFile) {
    FakeFileLayer fake;
    fake.put_dir("/d");
    // A write that was stopped earlier can leave this name occupied. The next write has to get
    // past it, or recovery could no longer record its stage.
    fake.put_file("/d/recovery-operation.json.partial", "left by a stopped write");
    RecoveryContext ctx{&fake, &fake, "/tmp", {}};
    ASSERT_TRUE(write_recovery_journal(ctx, "/d", sample_journal(false)).ok());
    RecoveryJournal next = sample_journal(false);
    next.record.stage = "verified";
    // The first write met a stale partial file and no journal; this one meets an existing journal
    // and has to replace it.
    ASSERT_TRUE(write_recovery_journal(ctx, "/d", next).ok());
    EXPECT_EQ(fake.file_bytes("/d/recovery-operation.json"), *serialize_recovery_journal(next));
    EXPECT_EQ(fake.kind_of("/d/recovery-operation.json.partial"), platform::EntryKind::missing);
    // On disk already, not only done.
    EXPECT_EQ(fake.durable_copy()->file_bytes("/d/recovery-operation.json"), *serialize_recovery_journal(next));

    // Fails the last move of the partial file over the journal. The previous journal must then
    // survive whole, since it is what the next start reads.
    fake.set_fault([](const FakeCall& c) { return c.op == FakeOp::rename_replace ? EXDEV : 0; });
    auto failed = write_recovery_journal(ctx, "/d", sample_journal(false));
    EXPECT_EQ(failed.message(), "原子更新恢复阶段记录失败：不能把文件移动到另一个磁盘。 (os error 18)");
    EXPECT_EQ(fake.file_bytes("/d/recovery-operation.json"), *serialize_recovery_journal(next));
}

TEST(RecoveryNumbers, UniqueDecimalWithoutLeadingZeros) {
    std::set<std::string> seen;
    std::vector<std::thread> threads;
    std::mutex m;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                // The number is drawn outside the lock, so the four threads really compete for it;
                // the lock protects just the set. In total 4 x 500 = 2000 numbers must differ.
                const std::string n = recovery_number_text(next_recovery_number());
                std::lock_guard lock(m);
                EXPECT_TRUE(seen.insert(n).second) << n;
            }
        });
    }
    // The set is read without the lock below, which is correct only once the threads have ended.
    for (auto& t : threads) t.join();
    for (const std::string& n : seen) {
        ASSERT_GE(n.size(), 1u);
        // 39 digits is the length of the largest 128-bit value, checked at the end of this test.
        ASSERT_LE(n.size(), 39u);
        // A drawn number of 0 would fail here too, because zero is printed as "0".
        EXPECT_NE(n[0], '0');
        EXPECT_EQ(n.find_first_not_of("0123456789"), std::string::npos);
    }
    EXPECT_EQ(recovery_number_text(0), "0");
    // Flipping all bits of zero gives the maximum, 2^128 - 1, so the text conversion is tested at
    // both ends of its range.
    RecoveryNumber max = ~RecoveryNumber{0};
    EXPECT_EQ(recovery_number_text(max), "340282366920938463463374607431768211455");
}

TEST(RecoveryFileHelpers, NewFilesAreNeverOverwrittenAndNeverLeftHalfWritten) {
    FakeFileLayer fake;
    fake.put_file("/d/exists", "keep");
    // The error has to come from creating the file, before a byte is written, so the old content
    // stays.
    EXPECT_EQ(write_new_file_synced(fake, "/d/exists", "new").message(), "文件已存在。 (os error 17)");
    EXPECT_EQ(fake.file_bytes("/d/exists"), "keep");

    ASSERT_TRUE(write_new_file_synced(fake, "/d/fresh", std::string(20000, 'f')).ok());
    // Its bytes are flushed; its name is the caller's to flush with the folder.
    ASSERT_TRUE(fake.sync_dir("/d").ok());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing 20000 bytes twice.
    EXPECT_TRUE(fake.durable_copy()->file_bytes("/d/fresh") == std::string(20000, 'f'));

    // The file has been created and written when its sync fails. The helper must report the sync
    // error and also take the file away again.
    fake.set_fault([](const FakeCall& c) { return c.op == FakeOp::sync && c.path == "/d/torn" ? EIO : 0; });
    EXPECT_EQ(write_new_file_synced(fake, "/d/torn", "x").message(), "读写设备时出错。 (os error 5)");
    EXPECT_EQ(fake.kind_of("/d/torn"), platform::EntryKind::missing);

    // Both the write and the cleanup fail here. The message must carry both errors, 28 first and
    // 16 second, because the caller has to learn that an unfinished file may remain.
    fake.set_fault([](const FakeCall& c) {
        if (c.path != "/d/stuck") return 0;
        return c.op == FakeOp::write ? ENOSPC : c.op == FakeOp::remove_file ? EBUSY : 0;
    });
    EXPECT_EQ(write_new_file_synced(fake, "/d/stuck", "x").message(),
              "写入或同步新恢复文件失败：磁盘空间不足。 (os error 28)；清理未完成的文件失败：文件或设备正在使用中。 (os error 16)");

    // The same double failure for the copy helper, which words its two parts differently.
    fake.set_fault([](const FakeCall& c) {
        if (c.path != "/d/copy") return 0;
        return c.op == FakeOp::write ? ENOSPC : c.op == FakeOp::remove_file ? EBUSY : 0;
    });
    EXPECT_EQ(copy_preserved_file(fake, "/d/fresh", "/d/copy").message(),
              "复制或同步失败：磁盘空间不足。 (os error 28)；清理未完成的保全文件失败：文件或设备正在使用中。 (os error 16)");
    // With the fault cleared, the unfinished copy can be removed, which frees the target name for
    // the successful copy that follows.
    fake.set_fault(nullptr);
    ASSERT_TRUE(remove_file_if_exists(fake, "/d/copy").ok());
    ASSERT_TRUE(copy_preserved_file(fake, "/d/fresh", "/d/copy").ok());
    // As with a new file, the copied name becomes durable through the folder's sync.
    ASSERT_TRUE(fake.sync_dir("/d").ok());
    EXPECT_TRUE(fake.durable_copy()->file_bytes("/d/copy") == std::string(20000, 'f'));
    EXPECT_EQ(copy_preserved_file(fake, "/d/none", "/d/copy2").message(), "系统找不到指定的文件或文件夹。 (os error 2)");
}

TEST(RecoveryFileHelpers, RemovalIsDurableAndMissingIsSuccess) {
    FakeFileLayer fake;
    fake.put_file("/d/gone", "x");
    ASSERT_TRUE(remove_file_if_exists(fake, "/d/gone").ok());
    // The test makes no sync_dir call of its own, so the removal has to be durable by the time the
    // helper returns.
    EXPECT_EQ(fake.durable_copy()->kind_of("/d/gone"), platform::EntryKind::missing);
    EXPECT_TRUE(remove_file_if_exists(fake, "/d/gone").ok());
    // Here even the parent folders do not exist, and that counts as already removed as well.
    EXPECT_TRUE(remove_file_if_exists(fake, "/nowhere/at/all").ok());
    fake.put_dir("/d/folder");
    EXPECT_EQ(remove_file_if_exists(fake, "/d/folder").message(), "目标是文件夹，不是文件。 (os error 21)");
}

TEST(RecoveryFileHelpers, Sha256OfFiles) {
    FakeFileLayer fake;
    fake.put_file("/abc", "abc");
    fake.put_file("/big", std::string(200000, 'q'));
    // The well-known SHA-256 test value for "abc", which pins the algorithm and the lowercase hex
    // form independently of sha256_hex.
    EXPECT_EQ(*sha256_file_hex(fake, "/abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A long input can reveal bytes lost or repeated between reads that three bytes would not
    // show.
    EXPECT_EQ(*sha256_file_hex(fake, "/big"), sha256_hex(std::string(200000, 'q')));
    EXPECT_EQ(sha256_file_hex(fake, "/none").message(), "系统找不到指定的文件或文件夹。 (os error 2)");
}

TEST(RecoveryFileHelpers, TreesAreRemovedWithoutFollowingLinks) {
    TempDir dir;
    write_bytes(dir / "outside/keep.txt", "keep");
    write_bytes(dir / "tree/a/b.txt", "b");
    // The link sits inside the tree and points to a folder outside it. Removal has to delete the
    // link itself; descending through it would delete keep.txt.
    fs::create_symlink(dir / "outside", dir / "tree/link");
    ASSERT_TRUE(remove_tree(platform::system_file_layer(), dir / "tree").ok());
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_EQ(read_bytes(dir / "outside/keep.txt"), "keep");
    // A second removal finds nothing and still succeeds, so an interrupted cleanup can simply be
    // repeated.
    EXPECT_TRUE(remove_tree(platform::system_file_layer(), dir / "tree").ok());
}

}  // namespace
}  // namespace murvale::runtime::recovery::test
