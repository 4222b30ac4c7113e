/*
 * Exercises the local folder reader from the outside in: which paths and file systems may be
 * opened, what a listing keeps and in which order, where it stops, and how raw directory records
 * are parsed. The listing tests build real folders with DiskDir and read them through read_ok,
 * which turns a failed read into a test failure and an empty listing. The parsing tests need no
 * folder: record and cat assemble bytes in the kernel's layout, and walk_dirent_batch runs over
 * them with a length that may disagree with the buffer. Refusals are compared by their exact
 * message, so changing a text or which check comes first can break these tests.
 */
#include "murvale/platform/local_directory.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <linux/magic.h>

namespace murvale::platform {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// Under the build folder, which sits on a disk: the system's temporary folder may be RAM, which
// the reader refuses.
class DiskDir {
public:
    // The base folder is shared and may already exist, which create_directories accepts. mkdtemp
    // then writes the unique name over the X characters, so it needs the string's own writable
    // buffer.
    DiskDir() {
        const fs::path base = fs::path(MURVALE_BINARY_DIR) / "test-dirs";
        fs::create_directories(base);
        std::string pattern = (base / "dir-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~DiskDir() {
        // The overload taking an error_code does not throw on a file system error; an exception
        // leaving a destructor would end the whole test run.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

    void file(const std::string& name) const { std::ofstream(path_ / name) << "x"; }
    void folder(const std::string& name) const { fs::create_directories(path_ / name); }

private:
    fs::path path_;
};

// The filter is a run of label and pattern pairs, each part ended by a NUL, with one more NUL
// closing the list. The s suffix keeps those embedded NULs; a plain literal converted to
// std::string would stop after the first label.
DirectoryListing read_ok(const std::string& dir, const std::string& filter = "所有文件\0*.*\0\0"s,
                         const std::string& name_filter = "") {
    Result<DirectoryListing> r = read_local_directory({dir, filter, name_filter, std::make_shared<std::atomic<bool>>(false)});
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that has a result. The empty listing returned below lets the caller carry on and
    // fail on its own checks.
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.message());
    return r.ok() ? *r : DirectoryListing{};
}

// The labels carry the folder or file icon, so comparing them checks kind and order together.
std::vector<std::string> labels(const DirectoryListing& l) {
    std::vector<std::string> out;
    for (const BrowserEntry& e : l.entries) out.push_back(e.label);
    return out;
}

TEST(LocalDirectory, AdmissionRefusals) {
    DiskDir d;
    d.folder("real/sub");
    d.file("plain.txt");
    fs::create_directory_symlink(d.path() / "real", d.path() / "link");
    struct Case { std::string path; std::string message; };
    // A link as the last component gets its own message, while a link further up (link/sub) counts
    // as moved, as does a doubled slash. The path ending in /.. is refused for its form, although
    // it names a folder that exists.
    const Case cases[] = {
        {"relative/dir", "仅允许浏览本地固定磁盘盘符（例如 C:\\）"},
        {d.str() + "/real/..", "文件夹路径不能含 . 或 .. 等跳转组件"},
        {d.str() + "/link", std::string(kDirIsLink)},
        {d.str() + "/link/sub", std::string(kDirMoved)},
        {d.str() + "/plain.txt", std::string(kDirNotDirectory)},
        {d.str() + "/missing", std::string(kDirOpenFailedPrefix) + "系统找不到指定的文件或文件夹。 (os error 2)"},
        {d.str() + "//real", std::string(kDirMoved)},
    };
    for (const Case& c : cases) {
        Result<DirectoryHandle> r = open_browsable_directory(c.path);
        ASSERT_FALSE(r.ok()) << c.path;
        EXPECT_EQ(r.message(), c.message) << c.path;
    }
    // These also rely on the build folder's path containing no link, since link/sub above is
    // refused. One trailing slash is accepted, unlike the doubled slash in the middle.
    EXPECT_TRUE(open_browsable_directory(d.str() + "/real/sub").ok());
    EXPECT_TRUE(open_browsable_directory(d.str() + "/real/sub/").ok());
}

TEST(LocalDirectory, OnlyDiskFileSystemsAreAdmitted) {
    struct Case { const char* name; unsigned long type; bool admitted; };
    // The decision rests on the type number alone, so none of these file systems has to be
    // mounted. The last row matters most when editing the rule: a number it does not know must be
    // refused, so a new disk file system has to be added explicitly.
    const Case cases[] = {
        {"ext2/ext3/ext4", 0xEF53, true},
        {"xfs", 0x58465342, true},
        {"btrfs", 0x9123683E, true},
        {"f2fs", 0xF2F52010, true},
        {"vfat", 0x4D44, true},
        {"exfat", 0x2011BAB0, true},
        {"ntfs/ntfs3", 0x5346544E, true},
        {"jfs", 0x3153464A, true},
        {"reiserfs", 0x52654973, true},
        {"nilfs2", 0x3434, true},
        {"zfs", 0x2FC12FC1, true},
        {"bcachefs", 0xCA451A4E, true},
        {"ecryptfs", 0xF15F, true},
        {"overlay", 0x794C7630, true},
        {"proc", 0x9FA0, false},
        {"sysfs", 0x62656572, false},
        {"devpts", 0x1CD1, false},
        {"cgroup", 0x27E0EB, false},
        {"cgroup2", 0x63677270, false},
        {"debugfs", 0x64626720, false},
        {"securityfs", 0x73636673, false},
        {"tracefs", 0x74726163, false},
        {"configfs", 0x62656570, false},
        {"bpf", 0xCAFE4A11, false},
        {"pstore", 0x6165676C, false},
        {"mqueue", 0x19800202, false},
        {"hugetlbfs", 0x958458F6, false},
        {"autofs", 0x0187, false},
        {"efivarfs", 0xDE5E81E4, false},
        {"binfmt_misc", 0x42494E4D, false},
        {"nsfs", 0x6E736673, false},
        {"selinuxfs", 0xF97CFF8C, false},
        {"tmpfs", 0x01021994, false},
        {"ramfs", 0x858458F6, false},
        {"nfs", 0x6969, false},
        {"smb", 0x517B, false},
        {"cifs", 0xFF534D42, false},
        {"smb2", 0xFE534D42, false},
        {"9p", 0x01021997, false},
        {"ceph", 0x00C36400, false},
        {"fuse", 0x65735546, false},
        {"iso9660", 0x9660, false},
        {"udf", 0x15013346, false},
        {"squashfs", 0x73717368, false},
        {"unknown", 0x12345678, false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_local_disk_file_system(c.type), c.admitted) << c.name;
}

// The machine's own mounts of RAM and pseudo file systems, where they are what they usually are.
TEST(LocalDirectory, RamAndPseudoFileSystemsAreRefused) {
    struct Case { const char* path; unsigned long type; };
    // /proc/1 and /sys/class show that a folder below the mount point is refused just like the
    // mount point itself.
    const Case cases[] = {
        {"/dev/shm", TMPFS_MAGIC},
        {"/proc", PROC_SUPER_MAGIC},
        {"/proc/1", PROC_SUPER_MAGIC},
        {"/sys", SYSFS_MAGIC},
        {"/sys/class", SYSFS_MAGIC},
        {"/dev/pts", DEVPTS_SUPER_MAGIC},
        {"/sys/fs/cgroup", CGROUP2_SUPER_MAGIC},
    };
    // Counts the cases that really ran; without it the test would pass on a machine where every
    // path is skipped.
    int checked = 0;
    for (const Case& c : cases) {
        struct statfs fs {};
        // A path that is absent or mounted as another type is skipped, since machines and
        // containers differ. The cast makes the signed field comparable with the table's unsigned
        // numbers.
        if (::statfs(c.path, &fs) != 0 || static_cast<unsigned long>(fs.f_type) != c.type) continue;
        ++checked;
        Result<DirectoryHandle> r = open_browsable_directory(c.path);
        ASSERT_FALSE(r.ok()) << c.path;
        EXPECT_EQ(r.message(), kDirNotLocalFixed) << c.path;
    }
    EXPECT_GE(checked, 2);  // /proc and /sys are there on every Linux
}

TEST(LocalDirectory, TheMachinesOwnDiskFoldersAreAdmitted) {
    // The build folder sits on a disk (or a container's overlay), and so does the root.
    for (const char* path : {MURVALE_BINARY_DIR, "/"}) {
        // The root is a path with no component after its slash, so it also covers that edge of the
        // path checks.
        Result<DirectoryHandle> r = open_browsable_directory(path);
        EXPECT_TRUE(r.ok()) << path << ": " << (r.ok() ? "" : r.message());
    }
}

TEST(LocalDirectory, ListsWhatTheRulesKeepInOrder) {
    DiskDir d;
    // con.txt, a:b and the name with a trailing dot would be trouble on Windows but are ordinary
    // names here and must be listed, as must hidden ones.
    for (const char* n : {"c", "a", "B", ".hidden", "con.txt", "a:b", "trailing.", "报告.TXT"}) d.file(n);
    for (const char* n : {"zeta", "Alpha", ".git"}) d.folder(n);
    // Links are left out of the listing, whether they lead to a file or a folder.
    fs::create_symlink(d.path() / "a", d.path() / "link-to-a");
    fs::create_directory_symlink(d.path() / "zeta", d.path() / "link-to-zeta");
    // The byte 0xFF cannot occur in UTF-8, so this name is left out; the listing is not marked
    // truncated because of it.
    d.file("bad\xff");
    const DirectoryListing all = read_ok(d.str());
    EXPECT_FALSE(all.truncated);
    EXPECT_EQ(all.directory, d.str());
    // Folders come first, then files by lower-cased bytes: B sorts as b, after a:b and before c,
    // and the dot of .hidden (0x2E) comes before the letters.
    EXPECT_EQ(labels(all), (std::vector<std::string>{"📁 .git", "📁 Alpha", "📁 zeta", "📄 .hidden", "📄 a",
                                                     "📄 a:b", "📄 B", "📄 c", "📄 con.txt", "📄 trailing.",
                                                     "📄 报告.TXT"}));
    EXPECT_EQ(all.entries[0].name, ".git");
    EXPECT_TRUE(all.entries[0].folder);

    // The save pick's filter: folders and .txt files only.
    const DirectoryListing text = read_ok(d.str(), "文本文件\0*.txt\0\0"s);
    // The pattern ignores case, so 报告.TXT matches *.txt, and folders stay whatever their names.
    EXPECT_EQ(labels(text), (std::vector<std::string>{"📁 .git", "📁 Alpha", "📁 zeta", "📄 con.txt", "📄 报告.TXT"}));
    // Only the first pair filters.
    const DirectoryListing first_pair = read_ok(d.str(), "所有文件\0*.*\0文本\0*.txt\0\0"s);
    // Were the second pair applied too, only the .txt files would remain beside the folders; all
    // 11 entries must still be there.
    EXPECT_EQ(first_pair.entries.size(), all.entries.size());
}

TEST(LocalDirectory, NameFilterKeepsFoldersAndFiles) {
    DiskDir d;
    d.file("report.abc.txt");
    d.folder("xabcx");
    d.file("other.txt");
    const DirectoryListing l = read_ok(d.str(), "所有文件\0*.*\0\0"s, "ABC");
    // The listing reports the filter in lower case, the form it is matched in. It matches anywhere
    // in a name and, unlike the pattern, also applies to folders.
    EXPECT_EQ(l.name_filter, "abc");
    EXPECT_EQ(labels(l), (std::vector<std::string>{"📁 xabcx", "📄 report.abc.txt"}));
}

TEST(LocalDirectory, EmptyAndLimits) {
    DiskDir empty;
    const DirectoryListing none = read_ok(empty.str());
    EXPECT_TRUE(none.entries.empty());
    EXPECT_FALSE(none.truncated);

    DiskDir d;
    // Exactly 512 entries fill the listing without truncating it. The file added afterwards leaves
    // the count at 512 and only sets the flag, so reaching the limit must not by itself count as
    // truncation.
    for (int i = 0; i < 512; ++i) d.file("f" + std::to_string(i));
    const DirectoryListing exact = read_ok(d.str());
    EXPECT_EQ(exact.entries.size(), 512u);
    EXPECT_FALSE(exact.truncated);
    d.file("one-more");
    const DirectoryListing over = read_ok(d.str());
    EXPECT_EQ(over.entries.size(), 512u);
    EXPECT_TRUE(over.truncated);
}

TEST(LocalDirectory, ManyRejectedNamesStopAtTheNameLimit) {
    DiskDir d;
    const int dir = ::open(d.str().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    for (int i = 0; i < 70000; ++i) {
        // Opening relative to the folder's descriptor spares resolving the full path 70000 times.
        const int f = ::openat(dir, ("n" + std::to_string(i) + ".bin").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(f, 0);
        ::close(f);
    }
    ::close(dir);
    const DirectoryListing l = read_ok(d.str(), "文本文件\0*.txt\0\0"s);
    // No name ends in .txt, so the entry limit is never reached. The flag has to come from the
    // number of names examined, which bounds the work even when nothing is kept.
    EXPECT_TRUE(l.entries.empty());
    EXPECT_TRUE(l.truncated);
}

TEST(LocalDirectory, ACancelledReadEndsWithoutAListing) {
    DiskDir d;
    // Set before the read starts, so the outcome does not depend on timing. Cancelling gives an
    // error, not a partial listing marked truncated.
    auto cancel = std::make_shared<std::atomic<bool>>(true);
    Result<DirectoryListing> r = read_local_directory({d.str(), "", "", cancel});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), kDirScanCancelled);
}

// ---- malformed batches ---------------------------------------------------------------------

std::vector<unsigned char> record(const std::string& name, std::uint16_t reclen = 0, unsigned char type = DT_REG) {
    // The fixed part takes 19 bytes, then come the name and its NUL, rounded up to a multiple of
    // 8: for "a" that is 21, giving 24, and for "a.txt" 25, giving 32.
    const std::size_t natural = (19 + name.size() + 1 + 7) / 8 * 8;
    // A given reclen also sets the buffer size, but never below 19, so the fixed fields can be
    // written even when the record claims 8. The zero fill supplies the closing NUL where there is
    // room.
    std::vector<unsigned char> r(reclen ? std::max<std::size_t>(reclen, 19) : natural, 0);
    const std::uint16_t len = reclen ? reclen : static_cast<std::uint16_t>(natural);
    std::memcpy(r.data() + 16, &len, 2);
    r[18] = type;
    // The name is cut to the room left, which is how a record without a NUL is made: "abcde" in 24
    // bytes fills all 5 after the fixed part.
    std::memcpy(r.data() + 19, name.data(), std::min(name.size(), r.size() - 19));
    return r;
}

std::vector<unsigned char> cat(std::initializer_list<std::vector<unsigned char>> parts) {
    std::vector<unsigned char> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(LocalDirectory, MalformedBatchesEndTheWalk) {
    std::vector<std::string> seen;
    // The length is passed apart from the buffer so that a batch can be cut short. Clearing seen
    // makes it hold only what the latest walk delivered.
    auto walk = [&](const std::vector<unsigned char>& b, std::size_t length) {
        seen.clear();
        return walk_dirent_batch(b.data(), length, [&](const DirentRecord& r) {
            seen.emplace_back(r.name);
            return true;
        });
    };
    const auto good = cat({record("."), record(".."), record("a.txt"), record("目录", 0, DT_DIR)});
    ASSERT_TRUE(walk(good, good.size()).ok());
    EXPECT_EQ(seen, (std::vector<std::string>{".", "..", "a.txt", "目录"}));

    const auto two = cat({record("a"), record("b")});
    // Each record is 24 bytes, so the batch is 48. With 46 given, the second record starts at 24
    // and claims to end at 48, past the end.
    EXPECT_EQ(walk(two, two.size() - 2).message(), kRecordNameOutOfBuffer);
    EXPECT_EQ(seen, std::vector<std::string>{"a"});  // what came before was seen
    EXPECT_EQ(walk(two, 24 + 10).message(), kRecordInvalid);   // a fixed part cut short
    EXPECT_EQ(walk(cat({record("a", 20)}), 20).message(), kRecordInvalidName);  // no room for name and NUL
    EXPECT_EQ(walk(cat({record("a", 8)}), 19).message(), kRecordInvalidName);   // length inside the fixed part
    EXPECT_EQ(walk(cat({record("abcde", 24)}), 24).message(), kRecordInvalidName);  // no NUL in the record
    EXPECT_EQ(walk(cat({record("", 24)}), 24).message(), kRecordInvalidName);       // an empty name
    // The buffer really holds 65528 bytes, but only 24 are declared valid: the length given
    // decides, not what lies behind it.
    EXPECT_EQ(walk(cat({record("a", 0xFFF8)}), 24).message(), kRecordNameOutOfBuffer);

    // Offsets this large cannot come from a real buffer, so the arithmetic is checked directly,
    // without any memory being read.
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(check_dirent_bounds(max - 10, 24, max).message(), kRecordLengthOverflow);
    // From max - 30 the 19 fixed bytes still fit and only the full 40 wrap around. In the line
    // above, from max - 10, even the fixed part wraps, hence the different message.
    EXPECT_EQ(check_dirent_bounds(max - 30, 40, max).message(), kRecordNameLengthOverflow);
    // A record ending exactly at the end of the batch is accepted.
    EXPECT_TRUE(check_dirent_bounds(0, 24, 24).ok());
    EXPECT_EQ(next_dirent_offset(max - 5, 24).message(), kRecordOffsetOverflow);
    EXPECT_EQ(*next_dirent_offset(24, 24), 48u);
}

TEST(LocalDirectory, SortIsStableFoldersFirstByLowerCaseBytes) {
    std::vector<BrowserEntry> e = {
        {"📄 c", "c", false}, {"📄 B", "B", false}, {"📁 z", "z", true}, {"📄 a", "a", false},
        {"📄 ab", "ab", false}, {"📄 A", "A", false}, {"📁 Y", "Y", true}, {"📄 Ä", "Ä", false},
    };
    sort_browser_entries(e);
    std::vector<std::string> names;
    for (const auto& x : e) names.push_back(x.name);
    // a and A are equal once lower-cased, so they keep their input order. Ä starts with the byte
    // 0xC3 in UTF-8 and so comes after every ASCII letter.
    EXPECT_EQ(names, (std::vector<std::string>{"Y", "z", "a", "A", "ab", "B", "c", "Ä"}));
}

}  // namespace
}  // namespace murvale::platform
