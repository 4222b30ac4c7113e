// The gate for outside files: a path that names one of an open library's files, directly, by a
// link or by a hard link, is refused without the process losing its POSIX locks on it; a save
// target in the library's folder is refused, also through links.
#include "murvale/platform/file_gate.h"
#include "murvale/platform/local_directory.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace murvale::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The temporary stream is destroyed when the statement ends, so the text is on disk and the file
// closed before the next line runs. That close also drops this process's locks on the file, so a
// locked library file must not be written with this helper.
void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// A process-associated read lock, the kind SQLite takes and any close of the file drops.
int lock_for_reading(const fs::path& p) {
    // The caller owns the descriptor and has to keep it open, because the lock lasts only as long
    // as no descriptor of this file is closed in the process.
    const int fd = ::open(p.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(fd, 0) << p;
    // Zeroing leaves l_start and l_len at 0. With SEEK_SET that means from the first byte to the
    // end of the file, however far it grows, so the whole file is locked.
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    // F_SETLK does not wait: a conflicting lock held elsewhere gives -1 and a failed expectation
    // instead of a hanging test.
    EXPECT_EQ(::fcntl(fd, F_SETLK, &fl), 0);
    return fd;
}

// Lays out a library in D and an ordinary folder, downloads, beside it, and holds read locks on
// two of the library's files while a test runs. A test that wants the library refused has to
// register it itself with protect_library_files and keep the returned object, since SetUp
// registers nothing.
class FileGate : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(data());
        fs::create_directories(outside());
        // The files are written before the locks are taken. The other way round, closing the
        // stream would drop the lock just gained.
        for (const char* name : {"murvale.db", "murvale.db-wal", "murvale.db-shm"}) write(data() / name, "SQLite format 3");
        write(data() / "settings.json", "{}");
        // The -wal file gets no lock, which is why still_locked asks about the other two files
        // only.
        for (const char* name : {"murvale.db", "murvale.db-shm"}) locks_.push_back(lock_for_reading(data() / name));
    }
    void TearDown() override {
        // This runs before dir_ is destroyed, so the descriptors are closed while the folder still
        // exists.
        for (int fd : locks_) ::close(fd);
    }
    fs::path data() const { return dir_.path() / "D"; }
    fs::path outside() const { return dir_.path() / "downloads"; }
    // The question needs another process: POSIX record locks do not conflict within the process
    // that holds them, so asking from here would report nothing even while they are held.
    bool still_locked() const {
        return testing::another_process_sees_lock(data() / "murvale.db") && testing::another_process_sees_lock(data() / "murvale.db-shm");
    }

    TempDir dir_;
    std::vector<int> locks_;
};

TEST_F(FileGate, EveryWayOfNamingTheLibraryIsRefusedAndTheLocksStay) {
    // The object has to stay alive for the whole loop, because the registration ends with its last
    // copy.
    ProtectedFiles guard = protect_library_files(data() / "murvale.db");
    struct Case {
        const char* name;
        // A plain function pointer is enough as the lambdas capture nothing. Each one creates its
        // link only when the loop calls it, then returns the path to try.
        fs::path (*make)(const fs::path& data, const fs::path& out);
    };
    // The links of earlier cases stay in the folder while later ones run, so each case needs file
    // names of its own.
    const Case cases[] = {
        {"the library itself", [](const fs::path& d, const fs::path&) { return d / "murvale.db"; }},
        {"a link to the library", [](const fs::path& d, const fs::path& o) {
             fs::create_symlink(d / "murvale.db", o / "evil.lnk");
             return o / "evil.lnk";
         }},
        {"a relative link to -shm", [](const fs::path&, const fs::path& o) {
             // A relative target is resolved from the folder holding the link:
             // downloads/../D/murvale.db-shm leads to D/murvale.db-shm.
             fs::create_symlink("../D/murvale.db-shm", o / "evil.desktop");
             return o / "evil.desktop";
         }},
        {"a link to -wal", [](const fs::path& d, const fs::path& o) {
             fs::create_symlink(d / "murvale.db-wal", o / "desktop.ini");
             return o / "desktop.ini";
         }},
        {"a hard link to the library", [](const fs::path& d, const fs::path& o) {
             // A hard link has no target to follow. Its name and folder are unrelated to the
             // library, and just the shared device and inode numbers tell that it is the same
             // file.
             fs::create_hard_link(d / "murvale.db", o / "copy.db");
             return o / "copy.db";
         }},
        {"a link to a link", [](const fs::path& d, const fs::path& o) {
             fs::create_symlink(d / "murvale.db", o / "one");
             fs::create_symlink(o / "one", o / "two.lnk");
             return o / "two.lnk";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = c.make(data(), outside());
        auto read = read_outside_file(p);
        ASSERT_FALSE(read.ok());
        EXPECT_TRUE(read.message().starts_with(kOwnLibraryFileRefusal)) << read.message();
        EXPECT_FALSE(open_outside_file(p).ok());
        // Through the plain reader too: it is the same gate.
        EXPECT_FALSE(read_file(p).ok());
        EXPECT_TRUE(names_protected_file(p));
        // The locks are not taken again between cases, so checking here ties a lost lock to the
        // first case that dropped it.
        EXPECT_TRUE(still_locked());
    }
}

TEST_F(FileGate, WithoutTheGateAPlainCloseDropsTheLockTheTestsLookFor) {
    // What the refusals above prevent: the probe really sees a lost lock.
    ASSERT_TRUE(still_locked());
    // This is a second descriptor on a file already locked through locks_. Closing it drops the
    // process's lock although the first descriptor stays open.
    const int fd = ::open((data() / "murvale.db").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_FALSE(testing::another_process_sees_lock(data() / "murvale.db"));
}

TEST_F(FileGate, OtherFilesAreReadAndTheRegistrationEndsWithItsLastCopy) {
    write(outside() / "app.desktop", "[Desktop Entry]\n");
    {
        ProtectedFiles guard = protect_library_files(data() / "murvale.db");
        // Both objects now stand for one registration, and dropping either must not end it.
        ProtectedFiles copy = guard;
        auto read = read_outside_file(outside() / "app.desktop");
        ASSERT_TRUE(read.ok()) << read.message();
        EXPECT_EQ(*read, "[Desktop Entry]\n");
        // Assigning an empty object gives up the first holder. The copy still holds the
        // registration, so the library must stay protected until the block ends.
        guard = ProtectedFiles();
        EXPECT_TRUE(names_protected_file(data() / "murvale.db"));
    }
    EXPECT_FALSE(names_protected_file(data() / "murvale.db"));
}

TEST_F(FileGate, SizeAndKindAreDecidedBeforeTheFileIsOpenedForReading) {
    write(outside() / "big.ini", std::string(100, 'x'));
    // The file has 100 bytes, so a limit of 99 refuses it and a limit of 100 lets it through: the
    // limit itself is allowed. The third value is the sentence the caller wants for a file that is
    // too large, and it comes back unchanged.
    auto big = read_outside_file(outside() / "big.ini", OutsideOpen{99, Links::follow, "太大"});
    ASSERT_FALSE(big.ok());
    EXPECT_EQ(big.message(), "太大");
    EXPECT_TRUE(read_outside_file(outside() / "big.ini", OutsideOpen{100}).ok());

    // A pipe with no writer is refused at once, never waited on; so is a folder.
    ASSERT_EQ(::mkfifo((outside() / "pipe.lnk").c_str(), 0600), 0);
    // A plain blocking open of a pipe for reading waits for a writer. As none ever comes here, a
    // gate that opened it that way would hang the test.
    auto pipe = read_outside_file(outside() / "pipe.lnk");
    ASSERT_FALSE(pipe.ok());
    EXPECT_TRUE(pipe.message().starts_with(kNotRegularFilePrefix)) << pipe.message();
    EXPECT_FALSE(read_outside_file(outside()).ok());

    // Links::refuse refuses the link itself, wherever it points.
    fs::create_symlink(outside() / "big.ini", outside() / "link.ini");
    EXPECT_TRUE(read_outside_file(outside() / "link.ini").ok());
    // UINT64_MAX rules out the size limit, and the line above has just read the same link
    // successfully, so Links::refuse alone accounts for the refusal.
    auto refused = read_outside_file(outside() / "link.ini", OutsideOpen{UINT64_MAX, Links::refuse});
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.message().starts_with(kNotRegularFilePrefix)) << refused.message();
}

// Tries many spellings of places in or leading to the data folder, then ordinary targets outside
// it. Files that do not exist yet count as well, because a save would create them.
TEST_F(FileGate, SaveTargetsInTheDataFolderAreRefusedDirectlyAndThroughLinks) {
    ProtectedFiles guard = protect_library_files(data() / "murvale.db");
    fs::create_directories(data() / "backups");
    fs::create_symlink(data(), outside() / "data-link");
    fs::create_symlink(data() / "murvale.db", outside() / "key.txt");
    // The journal file does not exist, so this link dangles. Writing through it would create a
    // file in the data folder, so a missing target must not make the check pass.
    fs::create_symlink(data() / "murvale.db-journal", outside() / "dangling.txt");
    // This name lies beside D and not in it, so looking at the folder is not enough: the file
    // itself has to be recognised as the library.
    fs::create_hard_link(data() / "murvale.db", dir_.path() / "hard.txt");
    // "L2/.." is the data folder for the kernel, whatever ".." folds to as text.
    fs::create_symlink(data() / "backups", outside() / "L2");
    // For downloads/L2/../murvale.db, folding the text gives downloads/murvale.db, which looks
    // harmless. The kernel follows L2 to D/backups first and then goes up to D, so the path really
    // names D/murvale.db.
    const std::vector<fs::path> refused{
        data() / "murvale.db",
        data() / "murvale.db-wal",
        data() / "murvale.db-shm",
        data() / "murvale.db-journal",
        data() / "settings.json",
        data() / "windows-integration.json",
        data() / "backups" / "before-review-1.db",
        data() / "new key.txt",
        outside() / "data-link" / "murvale.db",
        outside() / "key.txt",
        outside() / "dangling.txt",
        dir_.path() / "hard.txt",
        outside() / ".." / "D" / "murvale.db",
        outside() / "L2" / ".." / "murvale.db",
        outside() / "L2" / ".." / "Murvale 恢复密钥.txt",
    };
    for (const fs::path& p : refused) {
        SCOPED_TRACE(p.string());
        auto target = check_save_target(p);
        ASSERT_FALSE(target.ok());
        // The message has to contain the path as the caller wrote it, not the place it resolves
        // to.
        EXPECT_NE(target.message().find(p.string()), std::string::npos) << target.message();
    }
    EXPECT_TRUE(still_locked());

    auto fresh = check_save_target(outside() / "Murvale 恢复密钥.txt");
    ASSERT_TRUE(fresh.ok()) << fresh.message();
    // A missing file is an accepted target. The flag tells a new file from one that would be
    // replaced, as the next case shows.
    EXPECT_FALSE(fresh->exists);
    write(outside() / "old.txt", "old");
    auto existing = check_save_target(outside() / "old.txt");
    ASSERT_TRUE(existing.ok()) << existing.message();
    EXPECT_TRUE(existing->exists);
    EXPECT_FALSE(check_save_target(outside()).ok());  // a folder in the file's place
}

TEST_F(FileGate, ASavedFileGoesOnlyWhereTheCheckLookedAndNothingIsLeftInTheDataFolder) {
    ProtectedFiles guard = protect_library_files(data() / "murvale.db");
    const fs::path docs = dir_.path() / "docs";
    fs::create_directories(docs);
    fs::create_symlink(docs, outside() / "chosen");
    const fs::path path = outside() / "chosen" / "key.txt";
    // The link chosen leads to docs at this moment. The target must hold on to that folder, since
    // the path will mean something else by the time of the write.
    auto target = open_save_target(path);
    ASSERT_TRUE(target.ok()) << target.message();
    EXPECT_FALSE(target->exists());

    // The folder named is swapped for the data folder between the check and the write.
    fs::remove(outside() / "chosen");
    fs::create_symlink(data(), outside() / "chosen");
    const auto data_names = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(data())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    // Comparing the sorted names before and after the write would also reveal a temporary file
    // left in the data folder, which looking for key.txt alone would miss.
    const auto before = data_names();
    // The path now leads into the data folder, yet the bytes must land in docs, where the link
    // pointed when the target was opened.
    ASSERT_TRUE(target->replace_with("KEY").ok());
    EXPECT_EQ(data_names(), before);
    EXPECT_FALSE(fs::exists(data() / "key.txt"));
    std::ifstream in(docs / "key.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "KEY");
    // The new file must be readable and writable by its owner and by nobody else, mode 0600.
    EXPECT_EQ(fs::status(docs / "key.txt").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(docs)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"key.txt"});  // no temporary file stays
    EXPECT_TRUE(still_locked());

    // Replacing: a link in the file's place is replaced, never written through.
    write(dir_.path() / "elsewhere.txt", "old");
    fs::create_symlink(dir_.path() / "elsewhere.txt", docs / "linked.txt");
    auto linked = open_save_target(docs / "linked.txt");
    ASSERT_TRUE(linked.ok()) << linked.message();
    // A link in the file's place counts as existing, so the caller learns that something will be
    // replaced.
    EXPECT_TRUE(linked->exists());
    ASSERT_TRUE(linked->replace_with("NEW").ok());
    // The name now holds a regular file, and the file the link pointed to keeps its old text.
    EXPECT_FALSE(fs::is_symlink(docs / "linked.txt"));
    std::ifstream old(dir_.path() / "elsewhere.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old");
}

// The kernel's own files (/proc, /sys) are no place for a file: refused at once, before any
// question about replacing what is there, with the sentence the browser refuses their listing
// with, wherever the path reaches them from.
TEST_F(FileGate, SaveTargetsOnTheKernelsFileSystemsAreRefusedAtOnce) {
    fs::create_symlink("/proc/self", outside() / "self-link");
    const std::vector<fs::path> refused{
        "/proc/self/environ",
        "/proc/self/Murvale 恢复密钥.txt",
        "/proc/version",
        "/sys/kernel/Murvale 恢复密钥.txt",
        outside() / "self-link" / "environ",
    };
    for (const fs::path& p : refused) {
        SCOPED_TRACE(p.string());
        auto target = check_save_target(p);
        ASSERT_FALSE(target.ok());
        // The path after the fixed sentence is the one given, so self-link/environ is reported
        // under that name and not as a path in /proc.
        EXPECT_EQ(target.message(), std::string(kDirNotLocalFixed) + "：" + p.string());
    }
    // This name merely begins like the link. It is an ordinary new file in downloads and must
    // pass, so comparing the text of paths is not enough.
    auto beside = check_save_target(outside() / "self-link.txt");
    EXPECT_TRUE(beside.ok()) << beside.message();
}

// The gate says why it refused by its own code: callers map that, not an errno read afterwards.
TEST_F(FileGate, EveryRefusalCarriesTheGatesOwnCode) {
    ProtectedFiles guard = protect_library_files(data() / "murvale.db");
    write(outside() / "big.desktop", std::string(100, 'x'));
    fs::create_directory(outside() / "folder.desktop");
    ASSERT_EQ(::mkfifo((outside() / "pipe.desktop").c_str(), 0600), 0);
    // Links are followed by default, so this case reaches the device behind the link and is
    // refused for its kind.
    fs::create_symlink("/dev/null", outside() / "device.desktop");
    fs::create_symlink(data() / "murvale.db", outside() / "own.desktop");
    // The link leads to a readable regular file, so its case is refused for being a link and for
    // nothing else.
    fs::create_symlink(outside() / "big.desktop", outside() / "link.desktop");
    struct Case {
        const char* name;
        OutsideOpen how;
        GateCode code;
        int os_error;
    };
    // The name picks the file, for example big becomes big.desktop. That file appears twice: its
    // 100 bytes exceed the limit of 99, while the default options read it and must report no
    // refusal.
    const Case cases[] = {
        {"folder", {}, GateCode::not_regular_file, 0},
        {"pipe", {}, GateCode::not_regular_file, 0},
        {"device", {}, GateCode::not_regular_file, 0},
        {"own", {}, GateCode::own_library_file, 0},
        {"big", OutsideOpen{99}, GateCode::too_large, 0},
        {"link", OutsideOpen{UINT64_MAX, Links::refuse}, GateCode::not_regular_file, 0},
        {"missing", {}, GateCode::system, ENOENT},
        {"big", {}, GateCode::none, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fields start with values no case expects, so a call that leaves either one unset
        // fails, a successful read included.
        GateRefusal why{GateCode::replaced, 99};
        // A stale errno is planted before the call. If os_error were copied from it, EACCES would
        // appear where the table expects ENOENT or 0.
        errno = EACCES;
        auto read = read_outside_file(outside() / (std::string(c.name) + ".desktop"), c.how, &why);
        EXPECT_EQ(read.ok(), c.code == GateCode::none);
        EXPECT_EQ(why.code, c.code);
        EXPECT_EQ(why.os_error, c.os_error);
    }
    EXPECT_TRUE(still_locked());
}

}  // namespace
}  // namespace murvale::platform
