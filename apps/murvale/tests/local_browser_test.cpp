// The built-in browser's controller and listing display against a recording window, on real
// folders (under the build folder, on a disk) and, where timing matters, a reader of the test's.

#include "murvale/core/local_path_rules.h"
#include "murvale/platform/file_gate.h"
#include "murvale/platform/test_support.h"
#include "picker/local_browser.h"
#include "picker_fakes.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace murvale::app::picker {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using testing::FakePickerView;
namespace fs = std::filesystem;

// Runs the Qt event loop in slices of up to 5 ms until done() holds. The condition is tested
// before anything is processed, so one that is already true returns without a single event being
// handled. On a timeout it returns false rather than failing, so the caller has to wrap it in an
// assertion.
template <class F>
bool pump_until(F&& done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class DiskDir {
public:
    // mkdtemp writes the unique suffix over the six X's in place, so it needs the writable buffer
    // from pattern.data(). The returned pointer points into that same buffer, and path_ copies the
    // text before pattern goes away.
    DiskDir() {
        const fs::path base = fs::path(MURVALE_BINARY_DIR) / "test-dirs";
        fs::create_directories(base);
        std::string pattern = (base / "picker-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    // The error_code overload keeps a failed removal from throwing, which would end the process
    // when it came out of a destructor.
    ~DiskDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string str() const { return path_.string(); }
    // Gives a string, not a path, so the result compares directly with the view's text properties.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    // Does not create parent folders: "sub/inner.txt" needs folder("sub") first.
    void file(const std::string& name) const { std::ofstream(path_ / name) << "x"; }
    void folder(const std::string& name) const { fs::create_directories(path_ / name); }

private:
    fs::path path_;
};

// A reader that waits until the test lets it go.
struct GatedReader {
    // Guards open and calls, which the test and the reading thread both touch.
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int calls = 0;
    // The gate stays open once released, so later reads through the same reader pass without
    // waiting.
    void release() {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
    // The returned function keeps a pointer to this object, so the gate has to outlive every read
    // that uses it. Once let through, the job goes to the real reader, so the results are those of
    // the folder on disk.
    DirectoryReader reader() {
        return [this](const platform::DirectoryReadJob& job) {
            {
                std::unique_lock lock(m);
                ++calls;
                cv.wait(lock, [&] { return open; });
            }
            return platform::read_local_directory(job);
        };
    }
};

// The s suffix keeps the embedded NULs. The string is 18 bytes long: 12 for the label, a NUL, 3
// for the pattern and the two closing NULs. A plain char pointer would be cut after the label.
const std::string kAll = "所有文件\0*.*\0\0"s;

// On Linux /proc/self/exe links to the running binary, so this is the folder that tests expect
// when a start path is empty or unusable.
std::string program_folder() { return fs::read_symlink("/proc/self/exe").parent_path().string(); }

class LocalBrowser : public ::testing::Test {
protected:
    // The running flag is shared by the whole process, so a read left by an earlier test has to
    // end before this one opens a browser. The factory reads create_error and show_error when it
    // is called, so a test can set them right up to the open. The fixture keeps only a weak
    // reference to the view, which is how tests see that the controller has let go of its window.
    void SetUp() override {
        ASSERT_TRUE(pump_until([] { return !directory_read_running().load(); }));
        install_picker_window_factory([this]() -> Result<std::shared_ptr<PickerView>> {
            if (!create_error.empty()) return make_error(create_error);
            auto v = std::make_shared<FakePickerView>();
            v->show_error = show_error;
            view = v;
            return std::shared_ptr<PickerView>(v);
        });
    }
    // The factory captures this fixture and has to be uninstalled before the fixture is destroyed.
    // Waiting for the read at the end keeps it from running on into the next test.
    void TearDown() override {
        close_local_file_browser();
        set_directory_reader(nullptr);
        install_picker_window_factory(nullptr);
        EXPECT_TRUE(pump_until([] { return !directory_read_running().load(); }));
    }

    // On failure this records a test failure and returns an empty pick. Tests that expect an
    // error, or need the fifth argument, call open_local_file_browser directly.
    PendingPick open(std::string_view start, bool folder_mode, const std::string& filter = kAll) {
        Result<PendingPick> p = open_local_file_browser("选择命令目标", start, filter, folder_mode);
        EXPECT_TRUE(p.ok()) << (p.ok() ? "" : p.message());
        return p.ok() ? std::move(*p) : PendingPick();
    }
    std::shared_ptr<FakePickerView> v() { return view.lock(); }
    // Checking is_loading alone would not do: it is also false after a stopped read, when
    // current_folder is still empty because nothing was delivered.
    bool listed() {
        return pump_until([this] { auto x = v(); return x && !x->is_loading && !x->current_folder.empty(); });
    }
    // Waits for the next listing of `dir`.
    bool listed_at(const std::string& dir) {
        // Compares current_folder, which follows the delivered listing. The address box, folder,
        // already shows the target while the read is still running.
        return pump_until([&] { auto x = v(); return x && !x->is_loading && x->current_folder == dir; });
    }

    std::weak_ptr<FakePickerView> view;
    std::string create_error, show_error;
};

// Drops the poll result, so an empty return can mean either no answer yet or a closed channel. A
// test that must tell them apart calls poll itself.
std::optional<PickOutcome> take(PendingPick& pick) {
    std::optional<PickOutcome> out;
    pick.poll(out);
    return out;
}

// No events are processed between the open and the first checks, so they see the window as the
// open call left it: visible, address filled in, read started but not delivered.
TEST_F(LocalBrowser, FolderPickStartsInTheProgramFolder) {
    PendingPick pick = open("", true);
    ASSERT_TRUE(v());
    EXPECT_TRUE(v()->visible);
    EXPECT_TRUE(v()->folder_mode);
    EXPECT_EQ(v()->prompt_title, "选择命令目标");
    EXPECT_EQ(v()->selected, "");
    EXPECT_EQ(v()->folder, program_folder());
    EXPECT_TRUE(v()->is_loading);
    EXPECT_EQ(v()->status, kReadingDirectory);
    ASSERT_TRUE(listed());
    // A finished listing in folder mode fills the path box: accepting picks the folder shown.
    EXPECT_EQ(v()->selected, program_folder());
    v()->press_ok();
    EXPECT_EQ(take(pick), PickOutcome::chosen(program_folder()));
    // Accepting delivers the answer at once but closes the window on a later turn of the event
    // loop, so the close has to be pumped for.
    ASSERT_TRUE(pump_until([] { return !local_browser_open(); }));
}

TEST_F(LocalBrowser, StartPathsDecideTheFirstFolder) {
    DiskDir d;
    d.file("Murvale 恢复密钥.txt");
    struct Case { std::string start; std::string first_folder; };
    // A start file need not exist, since only its parent is listed. A leading space makes an
    // otherwise good path count as not absolute, so it falls back to the program folder just as
    // "relative/a.exe" does.
    const Case cases[] = {
        {d / "Murvale 恢复密钥.txt", d.str()},
        {d / "not-yet.txt", d.str()},
        {"relative/a.exe", program_folder()},
        {" " + (d / "a.txt"), program_folder()},
        {"/", program_folder()},  // passes the rules but has no parent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        PendingPick pick = open(c.start, false);
        ASSERT_TRUE(v());
        EXPECT_EQ(v()->selected, c.start);  // as the caller passed it
        ASSERT_TRUE(listed_at(c.first_folder));
        EXPECT_EQ(v()->selected, c.start);  // file mode leaves the box alone
        v()->invoke_cancel();
        EXPECT_EQ(take(pick), PickOutcome::cancelled());
        // Only one browser may be open, so the next case could not start before this close has
        // gone through.
        ASSERT_TRUE(pump_until([] { return !local_browser_open(); }));
    }
}

TEST_F(LocalBrowser, SavePickDeliversTheDefaultPathAtOnce) {
    DiskDir d;
    PendingPick pick = open(d / "Murvale 恢复密钥.txt", false, "文本文件\0*.txt\0\0"s);
    // Pressed before any event is processed, so the first listing cannot have arrived: accepting
    // does not depend on it.
    v()->press_ok();
    EXPECT_TRUE(v()->is_finished);
    EXPECT_EQ(take(pick), PickOutcome::chosen(d / "Murvale 恢复密钥.txt"));
    // A second press and a frame close deliver nothing more; the close comes on the next turn.
    v()->press_ok();
    EXPECT_TRUE(v()->invoke_close_requested());
    EXPECT_TRUE(v()->visible);
    ASSERT_TRUE(pump_until([] { return !local_browser_open(); }));
    EXPECT_FALSE(view.lock());  // the only strong reference is gone
    std::optional<PickOutcome> more;
    // The single outcome was already taken and the controller's end is gone, so the poll reports a
    // closed channel rather than a pending one.
    EXPECT_EQ(pick.poll(more), ReplyPoll::disconnected);
}

// Saving: a file of an open library's folder is refused, links included; an existing other file
// is replaced only when the user chooses it again after being asked.
TEST_F(LocalBrowser, SavingRefusesTheDataFolderAndAsksBeforeReplacing) {
    DiskDir d;
    const fs::path data = fs::path(d.str()) / "D";
    fs::create_directories(data);
    // Recognisable content lets the check after the loop prove that the refused attempts left the
    // database file as it was.
    std::ofstream(data / "murvale.db") << "SQLite format 3";
    std::ofstream(data / "settings.json") << "{}";
    platform::ProtectedFiles library = platform::protect_library_files(data / "murvale.db");
    fs::create_symlink(data / "murvale.db", fs::path(d.str()) / "key-link.txt");
    std::ofstream(fs::path(d.str()) / "old.txt") << "old";

    Result<PendingPick> opened =
        open_local_file_browser("保存恢复密钥", d / "Murvale 恢复密钥.txt", "文本文件\0*.txt\0\0"s, false, true);
    ASSERT_TRUE(opened.ok()) << opened.message();
    PendingPick pick = std::move(*opened);
    // Two existing files, a name that does not exist yet and a link lying outside the folder that
    // leads to the database. The refusal therefore covers the folder as a whole and looks through
    // links instead of comparing the typed text.
    for (const fs::path& refused : {data / "murvale.db", data / "settings.json", data / "new.txt",
                                    fs::path(d.str()) / "key-link.txt"}) {
        SCOPED_TRACE(refused.string());
        v()->selected = refused.string();
        v()->press_ok();
        EXPECT_NE(v()->status.find(refused.string()), std::string::npos) << v()->status;
        EXPECT_FALSE(v()->is_finished);
        // murvale.db exists, yet no replace question appears: the refusal is decided before the
        // check for an existing file.
        EXPECT_FALSE(v()->asked_replace);
        EXPECT_FALSE(take(pick).has_value());
    }
    EXPECT_EQ(platform::testing::slurp(data / "murvale.db"), "SQLite format 3");
    // The kernel's files are refused at once, as listing their folders is, never asked about.
    for (const std::string refused : {"/proc/self/environ", "/sys/kernel/Murvale 恢复密钥.txt"}) {
        SCOPED_TRACE(refused);
        v()->selected = refused;
        v()->press_ok();
        EXPECT_TRUE(v()->status.starts_with(platform::kDirNotLocalFixed)) << v()->status;
        EXPECT_NE(v()->status.find(refused), std::string::npos) << v()->status;
        EXPECT_FALSE(v()->asked_replace);
        EXPECT_FALSE(v()->is_finished);
        EXPECT_FALSE(take(pick).has_value());
    }

    const fs::path old = fs::path(d.str()) / "old.txt";
    // The first press on an existing file only asks; the pick stays pending and nothing is
    // delivered.
    v()->selected = old.string();
    v()->press_ok();
    EXPECT_TRUE(v()->asked_replace);
    EXPECT_NE(v()->status.find(std::string(kReplaceQuestionSuffix)), std::string::npos) << v()->status;
    EXPECT_FALSE(v()->is_finished);
    EXPECT_FALSE(take(pick).has_value());
    // An edited path drops the question (as the window does): it is asked again, and "替换" then
    // is the answer.
    v()->selected = (fs::path(d.str()) / "fresh.txt").string();
    v()->asked_replace = false;
    v()->selected = old.string();
    v()->press_ok();
    EXPECT_TRUE(v()->asked_replace);
    EXPECT_FALSE(v()->is_finished);
    // Same path, question still standing: this press counts as the answer and delivers it.
    v()->press_ok();
    EXPECT_TRUE(v()->is_finished);
    EXPECT_EQ(take(pick), PickOutcome::chosen(old.string()));
}

// A refused accept leaves the pick pending, so the same window can still deliver a corrected path.
// b.txt does not exist, which is no obstacle in this mode.
TEST_F(LocalBrowser, AcceptChecksTheTypedPath) {
    DiskDir d;
    PendingPick pick = open(d / "a.txt", false);
    ASSERT_TRUE(listed());
    v()->selected = "relative.txt";
    v()->press_ok();
    EXPECT_EQ(v()->status, std::string(kPathNotAbsolute));
    EXPECT_FALSE(v()->is_finished);
    EXPECT_FALSE(take(pick).has_value());
    v()->selected = d / "b.txt";
    v()->press_ok();
    EXPECT_EQ(take(pick), PickOutcome::chosen(d / "b.txt"));
}

TEST_F(LocalBrowser, FrameCloseIsACancel) {
    PendingPick pick = open("", true);
    EXPECT_TRUE(v()->invoke_close_requested());  // leaves the window on screen for now
    EXPECT_TRUE(v()->visible);
    // The cancel is delivered inside the close request, while the window itself goes on a later
    // turn.
    EXPECT_EQ(take(pick), PickOutcome::cancelled());
    ASSERT_TRUE(pump_until([] { return !local_browser_open(); }));
}

TEST_F(LocalBrowser, OneBrowserAtATime) {
    PendingPick pick = open("", true);
    // Kept aside because the factory would overwrite view if the second call built another window.
    std::weak_ptr<FakePickerView> first = view;
    Result<PendingPick> second = open_local_file_browser("t", "", kAll, false);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.message(), kBrowserAlreadyOpen);
    EXPECT_TRUE(first.lock() && first.lock()->visible);
}

// Each message is a fixed prefix followed by the window's own error text. The second open gets as
// far as the show error instead of "already open", so a failed creation does not leave the browser
// marked as open.
TEST_F(LocalBrowser, CreateAndShowFailures) {
    create_error = "没有图形界面";
    Result<PendingPick> created = open_local_file_browser("t", "", kAll, false);
    EXPECT_EQ(created.message(), std::string(kBrowserCreateFailedPrefix) + "没有图形界面");
    create_error.clear();
    show_error = "显示失败";
    Result<PendingPick> shown = open_local_file_browser("t", "", kAll, false);
    EXPECT_EQ(shown.message(), std::string(kBrowserShowFailedPrefix) + "显示失败");
    EXPECT_FALSE(local_browser_open());
    EXPECT_FALSE(view.lock());
}

// Folders come before files, so "sub" is row 0 although "a.txt" sorts earlier by name. Choosing a
// file row only fills the path box; the pick is not finished by it.
TEST_F(LocalBrowser, RowsOpenFoldersAndChooseFiles) {
    DiskDir d;
    d.folder("sub");
    d.file("a.txt");
    d.file("sub/inner.txt");
    PendingPick file_pick = open(d / "x.txt", false);
    ASSERT_TRUE(listed_at(d.str()));
    EXPECT_EQ(v()->entries, (std::vector<std::string>{"📁 sub", "📄 a.txt"}));
    v()->invoke_open_entry(1);
    EXPECT_EQ(v()->selected, d / "a.txt");
    EXPECT_EQ(v()->status, kFileChosenHint);
    v()->invoke_open_entry(2);  // past the end
    v()->invoke_open_entry(-1);
    EXPECT_EQ(v()->status, kFileChosenHint);
    // Opening a folder empties the search box, so a filter typed for one folder is not carried
    // into the next.
    v()->search = "leftover";
    v()->invoke_open_entry(0);
    EXPECT_EQ(v()->search, "");
    ASSERT_TRUE(listed_at(d / "sub"));
    EXPECT_EQ(v()->entries, (std::vector<std::string>{"📄 inner.txt"}));
    EXPECT_EQ(v()->folder, d / "sub");
    v()->invoke_go_up();
    ASSERT_TRUE(listed_at(d.str()));
    v()->invoke_cancel();
    ASSERT_TRUE(pump_until([] { return !local_browser_open(); }));

    PendingPick folder_pick = open(d.str(), true);
    ASSERT_TRUE(listed_at(d.str()));
    // Folder mode lists files but does not let them be chosen: the box keeps the folder.
    v()->invoke_open_entry(1);
    EXPECT_EQ(v()->status, kFolderModeFileRow);
    EXPECT_EQ(v()->selected, d.str());
}

TEST_F(LocalBrowser, EditedAddressBlocksNavigation) {
    DiskDir d;
    // 200 files make two pages, so the page change tried below would show if it were not blocked.
    for (int i = 0; i < 200; ++i) d.file("f" + std::to_string(1000 + i));
    PendingPick pick = open(d.str(), true);
    ASSERT_TRUE(listed_at(d.str()));
    // Once the address box differs from the listed folder, going up and filtering are refused with
    // a message.
    v()->folder = d.str() + "/other";
    v()->invoke_go_up();
    EXPECT_EQ(v()->status, kAddressChanged);
    v()->press_filter();
    EXPECT_EQ(v()->status, kAddressChanged);
    v()->status.clear();
    // Page changes and rows are ignored silently instead. Row 0 is a file and would otherwise set
    // the folder-mode message, so an empty status shows that the click had no effect.
    v()->invoke_change_page(1);
    v()->invoke_open_entry(0);
    EXPECT_EQ(v()->page_index, 0);
    EXPECT_EQ(v()->status, "");
    // 转到 with a path that breaks the rules says so and keeps everything.
    v()->folder = "somewhere";
    v()->press_go();
    EXPECT_EQ(v()->status, std::string(kPathNotAbsolute));
    EXPECT_EQ(v()->current_folder, d.str());
}

TEST_F(LocalBrowser, PagesOf128) {
    DiskDir d;
    // Numbering from 1000 gives every name four digits, so name order equals number order. 200
    // entries split into 128 and 72, and the second page starts at index 128, which is f1128.
    for (int i = 0; i < 200; ++i) d.file("f" + std::to_string(1000 + i));
    PendingPick pick = open(d.str(), true);
    ASSERT_TRUE(listed_at(d.str()));
    EXPECT_EQ(v()->page_count, 2);
    EXPECT_EQ(v()->entries.size(), 128u);
    EXPECT_EQ(v()->status, "本地目录收录 200 项；显示 1-128 项");
    v()->invoke_change_page(-1);
    EXPECT_EQ(v()->page_index, 0);
    v()->invoke_change_page(1);
    EXPECT_EQ(v()->page_index, 1);
    EXPECT_EQ(v()->entries.size(), 72u);
    EXPECT_EQ(v()->entries.front(), "📄 f1128");
    EXPECT_EQ(v()->status, "本地目录收录 200 项；显示 129-200 项");
    // A step past the last page must not even rebuild the rows, which the unchanged model count
    // shows.
    const int models = v()->entries_models;
    v()->invoke_change_page(1);
    EXPECT_EQ(v()->page_index, 1);
    EXPECT_EQ(v()->entries_models, models);
    v()->invoke_open_entry(3);
    EXPECT_EQ(v()->status, kFolderModeFileRow);  // the row on the shown page: f1131, a file
}

// Drives show_browser_page directly with a hand-made state, with no window or read involved. When
// the listing is truncated, the note depends on whether a name filter is set.
TEST_F(LocalBrowser, SummaryNotes) {
    BrowserState state;
    FakePickerView view;
    show_browser_page(view, state);
    EXPECT_EQ(view.status, "本地目录收录 0 项；显示 0-0 项");
    EXPECT_EQ(view.page_count, 0);
    EXPECT_TRUE(view.entries.empty());
    state.listing.assign(3, platform::BrowserEntry{"📄 a", "a", false});
    state.truncated = true;
    show_browser_page(view, state);
    EXPECT_EQ(view.status, "本地目录收录 3 项；显示 1-3 项（最多扫描512项，超出的未收录；可按名称收窄）");
    state.name_filter = "abc";
    show_browser_page(view, state);
    EXPECT_EQ(view.status, "本地目录（名称含“abc”）收录 3 项；显示 1-3 项（匹配项最多收录512项；名称检索最多枚举65536项）");
    // Three entries fill only page 0, so page 1 starts past the end and the range reads 0-0 while
    // the total stays 3.
    state.page = 1;
    show_browser_page(view, state);
    EXPECT_EQ(view.status, "本地目录（名称含“abc”）收录 3 项；显示 0-0 项（匹配项最多收录512项；名称检索最多枚举65536项）");
}

TEST_F(LocalBrowser, NameFilterShowsLowerCaseAndItsLimit) {
    DiskDir d;
    d.file("Report.ABC.txt");
    d.file("other.txt");
    PendingPick pick = open(d.str(), true);
    ASSERT_TRUE(listed_at(d.str()));
    // The filter is trimmed and lower-cased to "abc" before use, and still matches "ABC" in the
    // file name because case is ignored.
    v()->search = "  ABC ";
    v()->press_filter();
    ASSERT_TRUE(pump_until([this] { return !v()->is_loading; }));
    EXPECT_EQ(v()->entries, std::vector<std::string>{"📄 Report.ABC.txt"});
    EXPECT_EQ(v()->status, "本地目录（名称含“abc”）收录 1 项；显示 1-1 项");
    EXPECT_EQ(v()->search, "  ABC ");  // the box keeps what was typed

    // One character over the limit is refused before any read starts, so the running flag stays
    // clear.
    v()->search = std::string(129, 'x');
    v()->press_filter();
    EXPECT_EQ(v()->status, kNameFilterTooLong);
    EXPECT_FALSE(v()->is_loading);
    EXPECT_FALSE(directory_read_running().load());
    // The limit counts after trimming: 130 characters were typed, 128 remain, and the read starts.
    v()->search = " " + std::string(128, 'x') + " ";
    v()->press_filter();
    EXPECT_TRUE(v()->is_loading);
    ASSERT_TRUE(pump_until([this] { return !v()->is_loading; }));
    EXPECT_TRUE(v()->entries.empty());
}

// Stopping frees the window but not the worker, which still sits in the gate. Until it returns,
// the single read slot is taken and a new folder is refused.
TEST_F(LocalBrowser, StoppedReadNeverDeliversAndHoldsTheSlot) {
    DiskDir d;
    d.folder("sub");
    GatedReader gate;
    set_directory_reader(gate.reader());
    PendingPick pick = open(d.str(), true);
    ASSERT_TRUE(v()->is_loading);
    v()->invoke_stop_waiting();
    EXPECT_FALSE(v()->is_loading);
    EXPECT_EQ(v()->status, kStoppedWaiting);
    v()->folder = d / "sub";
    v()->press_go();
    EXPECT_EQ(v()->status, kPreviousReadRunning);
    gate.release();
    ASSERT_TRUE(pump_until([] { return !directory_read_running().load(); }));
    // Some ticks pass: the abandoned listing never arrives.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 40);
    EXPECT_EQ(v()->current_folder, "");
    EXPECT_EQ(v()->entries_models, 0);
    // The address box still holds "sub" from the refused attempt, and the gate is now open, so the
    // same press succeeds.
    v()->press_go();
    ASSERT_TRUE(listed_at(d / "sub"));
    // Stopping when nothing is read does nothing.
    v()->status.clear();
    v()->invoke_stop_waiting();
    EXPECT_EQ(v()->status, "");
}

TEST_F(LocalBrowser, AcceptAndCancelWorkWhileReading) {
    DiskDir d;
    GatedReader gate;
    set_directory_reader(gate.reader());
    PendingPick pick = open(d.str(), true);
    ASSERT_TRUE(v()->is_loading);
    v()->selected = d / "x";
    // The window closes while the worker is still held in the gate, so neither accepting nor
    // closing waits for a read.
    v()->press_ok();
    EXPECT_EQ(take(pick), PickOutcome::chosen(d / "x"));
    ASSERT_TRUE(pump_until([] { return !local_browser_open(); }));
    // The close stopped the read: when it ends it is given back and nothing is shown.
    gate.release();
    // The wait also keeps the gate alive until the read that uses it has ended.
    EXPECT_TRUE(pump_until([] { return !directory_read_running().load(); }));
}

TEST_F(LocalBrowser, AReadWhoseWorkerVanishedIsReported) {
    auto view = std::make_shared<FakePickerView>();
    BrowserState state;
    {
        // The sender is destroyed at the end of this block without having sent anything, which is
        // how a vanished worker looks to the receiver.
        auto [sender, receiver] = make_reply_slot<ReadResult>();
        state.pending_read = std::move(receiver);
        state.current_dir = "/kept";
    }
    view->is_loading = true;
    poll_directory_read(view, state, false);
    EXPECT_EQ(view->status, kReadEndedUnexpectedly);
    EXPECT_FALSE(view->is_loading);
    EXPECT_FALSE(state.pending_read.has_value());
    EXPECT_EQ(state.current_dir, "/kept");
    // A gone window: nothing happens.
    auto [sender, receiver] = make_reply_slot<ReadResult>();
    state.pending_read = std::move(receiver);
    std::weak_ptr<PickerView> gone;
    poll_directory_read(gone, state, false);
    EXPECT_TRUE(state.pending_read.has_value());
}

TEST_F(LocalBrowser, ReadRefusalsGoToTheStatusLine) {
    DiskDir d;
    PendingPick pick = open(d.str(), true);
    ASSERT_TRUE(listed_at(d.str()));
    // The reader reports a link instead of following it, so this refusal arrives through a read.
    // The "/a/../b" case below breaks the path rules and is refused at once, without pumping.
    fs::create_directory_symlink(d.str(), d / "link");
    v()->folder = d / "link";
    v()->press_go();
    ASSERT_TRUE(pump_until([this] { return !v()->is_loading; }));
    EXPECT_EQ(v()->status, platform::kDirIsLink);
    EXPECT_EQ(v()->current_folder, d.str());  // the previous listing stays
    v()->folder = "/a/../b";
    v()->press_go();
    EXPECT_EQ(v()->status, std::string(kPathParentJump));
}

// In folder mode "/" is itself listed, unlike in file mode, where a start of "/" falls back to the
// program folder.
TEST_F(LocalBrowser, GoUpAtTheRootDoesNothing) {
    PendingPick pick = open("/", true);
    ASSERT_TRUE(listed_at("/"));
    v()->status = "unchanged";
    v()->invoke_go_up();
    EXPECT_EQ(v()->status, "unchanged");
    EXPECT_FALSE(v()->is_loading);
}

TEST_F(LocalBrowser, ThemeRepaintAndPlacement) {
    PendingPick pick = open("", true);
    EXPECT_EQ(v()->fronts, 1);
    EXPECT_GE(v()->placements, 1);
    v()->native_hook();
    // The hook raises the serial only when a repaint is pending; a call without one changes
    // nothing.
    EXPECT_EQ(v()->serial, 0);
    v()->pending_paint = true;
    v()->native_hook();
    EXPECT_EQ(v()->serial, 1);
    v()->invoke_cancel();
    ASSERT_TRUE(pump_until([] { return !local_browser_open(); }));

    // Placement that keeps failing is retried ten times after the first attempt.
    install_picker_window_factory([this]() -> Result<std::shared_ptr<PickerView>> {
        auto v = std::make_shared<FakePickerView>();
        // Far more failures than there are attempts, so the count stops at the retry limit: 1
        // first attempt + 10 retries = 11.
        v->placement_failures = 100;
        view = v;
        return std::shared_ptr<PickerView>(v);
    });
    PendingPick again = open("", true);
    ASSERT_TRUE(pump_until([this] { return v()->placements == 11; }));
    // Further turns of the loop would reveal a twelfth attempt.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(v()->placements, 11);
}

// Only an icon followed by a space is removed, and only one space, so "📄  two" keeps its second.
// The icon takes 4 bytes in UTF-8, so "📁x" is as long as an icon with a space; length alone is not
// enough to decide.
TEST(PickerEntryName, StripsOneLeadingIcon) {
    EXPECT_EQ(strip_entry_icon("📁 Windows"), "Windows");
    EXPECT_EQ(strip_entry_icon("📄 a.txt"), "a.txt");
    EXPECT_EQ(strip_entry_icon("📄  two"), " two");
    EXPECT_EQ(strip_entry_icon("📁"), "📁");
    EXPECT_EQ(strip_entry_icon("plain"), "plain");
    EXPECT_EQ(strip_entry_icon("📁x"), "📁x");
    EXPECT_EQ(strip_entry_icon("📁xy"), "📁xy");
    EXPECT_EQ(strip_entry_icon(""), "");
}

}  // namespace
}  // namespace murvale::app::picker
