/*
 * Checks how the launcher's last place is kept in window-position.json and carried between runs.
 * The first tests call the read and write functions directly on a temporary folder. The fixture
 * tests go through the worker: starting it loads the file into the memory's last position or load
 * error, remembering measures the window and queues a write, and stopping it flushes that queue.
 * The file can therefore be checked reliably after the stop. Remembering also needs a settled
 * placement and a shown launcher, which the tests set by hand.
 */
#include "shell/position_memory.h"
#include "shell_fakes.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace murvale::app {
namespace {

namespace fs = std::filesystem;
using testing::FakeLauncher;
using testing::qs;
using testing::spin_until;
using testing::TempDir;

std::string read_text(const fs::path& p) { return platform::testing::slurp(p); }

// The work corner keeps its defaults; the remaining fields make a record the writer accepts.
SavedPosition at(int x, int y) {
    SavedPosition p;
    p.x = x;
    p.y = y;
    p.dpi = 96;
    p.device = "screen";
    return p;
}

// Reading has three outcomes: success with no value when the file is absent, success with a
// position, and an error whose message starts with a fixed prefix.
TEST(PositionFile, ReadGivesNothingAPositionOrTheSentence) {
    TempDir dir;
    auto none = read_saved_position(dir.path());
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
    ASSERT_TRUE(write_saved_position(dir.path(), at(10, 20)).ok());
    auto some = read_saved_position(dir.path());
    ASSERT_TRUE(some.ok());
    EXPECT_EQ(**some, at(10, 20));
    fs::remove(dir / "window-position.json");
    // A directory under the file's name exists but cannot be read as a file, so it must not pass
    // for an absent one.
    fs::create_directory(dir / "window-position.json");
    auto unreadable = read_saved_position(dir.path());
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(unreadable.message().rfind(std::string(kPositionUnreadablePrefix), 0), 0u);

    // We write this file ourselves: a pipe is not waited on, a link is not followed.
    fs::remove(dir / "window-position.json");
    // A plain open of a pipe with no peer would block, and this test would hang. The write must
    // fail as well and leave the pipe in place.
    ASSERT_EQ(::mkfifo((dir / "window-position.json").c_str(), 0600), 0);
    EXPECT_FALSE(read_saved_position(dir.path()).ok());
    EXPECT_FALSE(write_saved_position(dir.path(), at(1, 2)).ok());
    EXPECT_TRUE(fs::is_fifo(dir / "window-position.json"));
    fs::remove(dir / "window-position.json");
    TempDir elsewhere;
    ASSERT_TRUE(write_saved_position(elsewhere.path(), at(3, 4)).ok());
    // The link's target is a valid record, so the refusal is due to the link itself.
    fs::create_symlink(elsewhere / "window-position.json", dir / "window-position.json");
    EXPECT_FALSE(read_saved_position(dir.path()).ok());

    // Private whatever the umask.
    TempDir fresh;
    // With the umask cleared, the mode on disk is the one the writer asked for. The old mask is
    // restored before the assertions, because a failed ASSERT returns at once.
    const mode_t old = ::umask(0);
    const Status written = write_saved_position(fresh.path(), at(5, 6));
    ::umask(old);
    ASSERT_TRUE(written.ok()) << written.message();
    struct stat st {};
    ASSERT_EQ(::stat((fresh / "window-position.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(PositionFile, WriterNeverReplacesADamagedFileNorWritesAnInvalidRecord) {
    TempDir dir;
    // Well-formed JSON whose one oddity is the extra key z; an unknown key is enough to count as
    // damaged.
    const std::string damaged = "{\"version\":1,\"x\":1,\"y\":2,\"work_left\":0,\"work_top\":0,\"dpi\":96,\"device\":\"d\",\"z\":0}";
    std::ofstream(dir / "window-position.json", std::ios::binary) << damaged;
    const Status st = write_saved_position(dir.path(), at(5, 5));
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.message().rfind(std::string(kPositionDamagedPrefix), 0), 0u);
    EXPECT_EQ(read_text(dir / "window-position.json"), damaged);

    TempDir clean;
    SavedPosition bad = at(1, 1);
    // 961 dpi is outside the accepted range, and the record is refused before a file is created.
    bad.dpi = 961;
    EXPECT_EQ(write_saved_position(clean.path(), bad).message(), kPositionRecordInvalid);
    EXPECT_FALSE(fs::exists(clean / "window-position.json"));
}

class PositionMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        launcher_.toolkit_window()->setGeometry(100, 60, 400, 120);
        launcher_.toolkit_window()->show();
        // The fake's own flag, separate from the window's visibility; remembering consults it.
        launcher_.shown = true;
    }
    TempDir dir_;
    FakeLauncher launcher_;
};

// A damaged file does not stop the worker from starting: the error is stored and no position is
// loaded.
TEST_F(PositionMemoryTest, LoadErrorIsKeptAndTheFileLeftAlone) {
    std::ofstream(dir_ / "window-position.json") << "{}";
    auto memory = start_position_worker(dir_.path(), &launcher_);
    ASSERT_TRUE(memory.ok());
    ASSERT_TRUE((*memory)->load_error.has_value());
    EXPECT_EQ((*memory)->load_error->rfind(std::string(kPositionDamagedPrefix), 0), 0u);
    EXPECT_FALSE((*memory)->last.has_value());
    // A remembered position cannot be written over it; the launcher says so.
    (*memory)->placement->settled = true;
    remember_launcher_position(**memory, &launcher_);
    // The write fails on the worker's side, so the message arrives later and has to be waited for.
    EXPECT_TRUE(spin_until([&] { return !launcher_.status.isEmpty(); }));
    EXPECT_TRUE(launcher_.status.startsWith(qs(kPositionNotSavedPrefix))) << launcher_.status.toStdString();
    stop_position_worker(**memory);
    // Read after the stop, when no queued write can still change the file.
    EXPECT_EQ(read_text(dir_ / "window-position.json"), "{}");
}

// Walks through the conditions one at a time, so each refusal has a single cause: first unsettled,
// then settled but hidden, then both conditions met.
TEST_F(PositionMemoryTest, RemembersOnlySettledShownPlacesAndEachNewPlaceOnce) {
    auto memory = start_position_worker(dir_.path(), &launcher_);
    ASSERT_TRUE(memory.ok());
    PositionMemory& m = **memory;
    remember_launcher_position(m, &launcher_);  // still being placed
    EXPECT_FALSE(m.last.has_value());
    m.placement->settled = true;
    launcher_.shown = false;
    remember_launcher_position(m, &launcher_);  // hidden
    EXPECT_FALSE(m.last.has_value());
    launcher_.shown = true;
    remember_launcher_position(m, &launcher_);
    ASSERT_TRUE(m.last.has_value());
    const SavedPosition first = *m.last;
    EXPECT_TRUE(is_valid_saved_position(first));
    EXPECT_EQ(first.dpi, 96u);
    stop_position_worker(m);  // writes what is queued before it returns
    auto back = read_saved_position(dir_.path());
    ASSERT_TRUE(back.ok() && back->has_value());
    EXPECT_EQ(**back, first);

    // The same place again is not sent; a restarted worker starts from the file.
    auto again = start_position_worker(dir_.path(), &launcher_);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ((*again)->last, first);
    (*again)->placement->settled = true;
    // Removing the file turns a repeated write into something visible: if the unchanged place were
    // sent again, the file would reappear.
    fs::remove(dir_ / "window-position.json");
    remember_launcher_position(**again, &launcher_);
    stop_position_worker(**again);
    EXPECT_FALSE(fs::exists(dir_ / "window-position.json"));
    stop_position_worker(**again);  // a second stop does nothing
}

TEST_F(PositionMemoryTest, MinimizedOrMaximizedWindowsAreNotMeasured) {
    QWindow* w = launcher_.toolkit_window();
    // Shows that the normal window can be measured, so the empty results below come from the
    // window state.
    ASSERT_TRUE(measure_window_position(w).has_value());
    w->setWindowStates(Qt::WindowMinimized);
    EXPECT_FALSE(measure_window_position(w).has_value());
    w->setWindowStates(Qt::WindowMaximized);
    EXPECT_FALSE(measure_window_position(w).has_value());
    EXPECT_FALSE(measure_window_position(nullptr).has_value());
}

}  // namespace
}  // namespace murvale::app
