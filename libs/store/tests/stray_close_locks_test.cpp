// The library's locks outlast any other open and close of its files in the same process: a
// toolkit, an input method or a font library reading a file the user linked to the library.
// Once such a close dropped the locks, another program's read deleted -wal and -shm, and what
// was saved afterwards was gone after a crash; or an outside writer wrote during our write.

#include "store_test_util.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace murvale::store::test {
namespace {

using platform::testing::ChildProcess;
using platform::testing::run_program;
using platform::testing::wait_for;

// SQLite's lock bytes: on the database file, and on -shm after the WAL index header.
constexpr off_t kPendingByte = 0x40000000;
constexpr off_t kSharedFirst = kPendingByte + 2;
constexpr off_t kSharedSize = 510;
constexpr off_t kShmWriteLock = 120;
constexpr off_t kShmFirstReadMark = 123;
constexpr off_t kShmReadMarks = 5;
constexpr off_t kShmDmsLock = 128;

// The strongest lock another process finds on each range ('-' none, 'R' read, 'W' write),
// asked by a forked child: a process never conflicts with its own locks, and a close here could
// drop the very locks in question.
std::string locks_seen(const fs::path& file, const std::vector<std::pair<off_t, off_t>>& ranges) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return "pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        std::string out;
        for (const auto& [start, len] : ranges) {
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            fl.l_start = start;
            fl.l_len = len;
            if (fd < 0 || ::fcntl(fd, F_GETLK, &fl) != 0) out += '?';
            else out += fl.l_type == F_UNLCK ? '-' : fl.l_type == F_RDLCK ? 'R' : 'W';
        }
        (void)!::write(pipe_fds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string out;
    char buf[64];
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return out;
}

// The library's locks as another process sees them, in words for the failure messages:
// the database's shared lock, and on -shm the write lock, whether any reader mark is held, and
// the lock that says a process has the index mapped.
std::string library_locks(const fs::path& db) {
    const std::string file = locks_seen(db, {{kSharedFirst, kSharedSize}});
    const std::string shm = locks_seen(db.string() + "-shm", {{kShmWriteLock, 1},
                                                               {kShmFirstReadMark, kShmReadMarks},
                                                               {kShmDmsLock, 1}});
    if (file.size() != 1 || shm.size() != 3) return "unreadable: " + file + "/" + shm;
    return std::string("shared ") + file[0] + " write " + shm[0] + " reader " + (shm[1] == '-' ? '-' : 'R') +
           " mapped " + shm[2];
}

std::vector<std::string> aliases_in(const fs::path& db) {
    auto conn = open_store(db);
    EXPECT_TRUE(conn.ok()) << conn.message();
    if (!conn.ok()) return {};
    auto commands = load_commands(*conn);
    EXPECT_TRUE(commands.ok()) << commands.message();
    std::vector<std::string> out;
    if (commands.ok())
        for (const auto& c : *commands) out.push_back(c.alias);
    return out;
}

int outside(const char* mode, const fs::path& db) { return run_program({MURVALE_STORE_OUTSIDE_SQLITE, mode, db}); }

bool exited(const ChildProcess& child) {
    auto state = platform::testing::process_state(child.pid());
    return !state || state->first == 'Z';
}

struct StrayCase {
    const char* state;   // what the holder is doing: "idle" or "writing"
    const char* suffix;  // the file opened and closed: "", "-wal" or "-shm"
    bool through_link;
};

std::string case_name(const StrayCase& c) {
    return std::string(c.state) + " murvale.db" + c.suffix + (c.through_link ? " through a link" : "");
}

TEST(StrayCloseLocks, AnotherOpenAndCloseInTheProcessKeepsEveryLockTheWalAndWhatIsSavedNext) {
    std::vector<StrayCase> cases;
    for (const char* state : {"idle", "writing"})
        for (const char* suffix : {"", "-wal", "-shm"})
            for (bool link : {false, true}) cases.push_back({state, suffix, link});

    for (const auto& c : cases) {
        SCOPED_TRACE(case_name(c));
        TempDir tmp;
        const fs::path data = tmp / "data";
        const fs::path db = data / "murvale.db";
        const fs::path signals = tmp / "signals";
        fs::create_directories(signals);
        fs::path stray = db.string() + c.suffix;
        if (c.through_link) {
            // As ~/.XCompose or ~/.asoundrc linked to the library.
            fs::create_symlink(stray, tmp / "linked");
            stray = tmp / "linked";
        }
        {
            // The library as a second start finds it: existing, in WAL mode, side files made by the holder.
            auto made = open_store(db);
            ASSERT_TRUE(made.ok()) << made.message();
        }

        auto child = ChildProcess::start({MURVALE_STORE_LOCK_CHILD, db, c.state, stray, signals});
        ASSERT_TRUE(child.has_value());
        ASSERT_TRUE(wait_for([&] { return fs::exists(signals / "ready") || exited(*child); }));
        ASSERT_TRUE(fs::exists(signals / "ready")) << "the holder ended: " << child->wait();

        const bool writing = std::string(c.state) == "writing";
        EXPECT_EQ(library_locks(db), writing ? "shared R write W reader R mapped R" : "shared R write - reader - mapped R");
        if (writing) {
            EXPECT_EQ(outside("write", db), 0) << "an outside writer must find the library busy";
        }
        EXPECT_EQ(outside("read", db), 0);
        EXPECT_TRUE(fs::exists(db.string() + "-wal"));
        EXPECT_TRUE(fs::exists(db.string() + "-shm"));

        std::ofstream(signals / "go") << "1";
        ASSERT_TRUE(wait_for([&] { return fs::exists(signals / "saved") || exited(*child); }));
        ASSERT_TRUE(fs::exists(signals / "saved")) << "the holder ended: " << child->wait();
        ::kill(child->pid(), SIGKILL);
        child->wait();

        EXPECT_THAT(aliases_in(db), ::testing::IsSupersetOf({"kept", "after"}));
    }
}

// The program's writer and its readers are connections of one process: they must still read
// and write together, see each other's commits and keep out of each other's write, while an
// outside writer stays out; and a reader that locked first must not keep the writer from the
// write lock it needs to fold the log back into the file when it closes last.
TEST(StrayCloseLocks, ConnectionsOfOneProcessStillReadAndWriteTogether) {
    TempDir tmp;
    const fs::path db = tmp / "data" / "murvale.db";
    {
        auto made = open_store(db);
        ASSERT_TRUE(made.ok()) << made.message();
        ASSERT_TRUE(save_command(*made, make_command("one", "一")).ok());
    }
    ASSERT_FALSE(fs::exists(db.string() + "-wal"));

    auto reader = std::make_unique<RawDb>(db, SQLITE_OPEN_READONLY);
    EXPECT_EQ(reader->rows("SELECT title FROM commands WHERE alias='one'"),
              (std::vector<std::vector<std::string>>{{"一"}}));
    auto opened = open_store(db);
    ASSERT_TRUE(opened.ok()) << opened.message();
    Connection writer = std::move(*opened);
    auto second = std::make_unique<RawDb>(db);
    sqlite3_busy_timeout(second->get(), 0);

    ASSERT_EQ(sqlite3_exec(writer.handle(), "BEGIN IMMEDIATE; UPDATE commands SET title='二' WHERE alias='one'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(writer.handle());
    EXPECT_EQ(reader->rows("SELECT title FROM commands WHERE alias='one'"),
              (std::vector<std::vector<std::string>>{{"一"}}));
    EXPECT_EQ(sqlite3_exec(second->get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) & 0xff, SQLITE_BUSY);
    EXPECT_EQ(outside("write", db), 0) << "an outside writer must find the library busy";
    ASSERT_EQ(sqlite3_exec(writer.handle(), "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);

    EXPECT_EQ(reader->rows("SELECT title FROM commands WHERE alias='one'"),
              (std::vector<std::vector<std::string>>{{"二"}}));
    second->exec("UPDATE commands SET title='三' WHERE alias='one'");
    auto seen = load_commands(writer);
    ASSERT_TRUE(seen.ok()) << seen.message();
    ASSERT_EQ(seen->size(), 1u);
    EXPECT_EQ(seen->at(0).title, "三");

    // Each close of one connection's descriptors leaves the others' locks.
    reader.reset();
    EXPECT_EQ(library_locks(db), "shared R write - reader - mapped R");
    second.reset();
    EXPECT_EQ(library_locks(db), "shared R write - reader - mapped R");
    // The last close folds the log back into the file, under a write lock on the file that the
    // read-only reader locked first.
    writer.close();
    EXPECT_FALSE(fs::exists(db.string() + "-wal"));
    EXPECT_THAT(aliases_in(db), ::testing::ElementsAre("one"));
}

// The locks of a file end with SQLite's last descriptor of it: nothing stays open or locked after
// the last close, and a library put in place of the file (as a restore does) is locked as itself.
TEST(StrayCloseLocks, TheLastCloseOfAFileEndsItsLocksAndAReplacedLibraryIsLockedAnew) {
    const auto descriptors = [] { return platform::testing::names_in("/proc/self/fd").size(); };
    TempDir tmp;
    const fs::path db = tmp / "data" / "murvale.db";
    const std::size_t before = descriptors();
    {
        auto made = open_store(db);
        ASSERT_TRUE(made.ok()) << made.message();
        ASSERT_TRUE(save_command(*made, make_command("one")).ok());
    }
    EXPECT_EQ(descriptors(), before);
    EXPECT_EQ(locks_seen(db, {{0, 0}}), "-");

    fs::copy_file(db, tmp / "restored.db");
    fs::rename(tmp / "restored.db", db);
    {
        auto opened = open_store(db);
        ASSERT_TRUE(opened.ok()) << opened.message();
        ASSERT_TRUE(save_command(*opened, make_command("two")).ok());
        EXPECT_EQ(library_locks(db), "shared R write - reader - mapped R");
        EXPECT_EQ(outside("read", db), 0);
        EXPECT_TRUE(fs::exists(db.string() + "-wal"));
    }
    EXPECT_EQ(descriptors(), before);
    EXPECT_EQ(locks_seen(db, {{0, 0}}), "-");
    EXPECT_THAT(aliases_in(db), ::testing::ElementsAre("one", "two"));
}

}  // namespace
}  // namespace murvale::store::test
