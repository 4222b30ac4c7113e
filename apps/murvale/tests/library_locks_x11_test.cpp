// The real program on a private Xvfb keeps its library's locks when a library it does not control
// opens and closes a file the user linked to the library: the input method's compose file at the
// first key press, and an image that a theme icon's SVG names. Checked from outside as another
// program would find the library: its locks held, and an outside sqlite3 read leaving -wal and -shm.

#include "murvale/core/command_rules.h"
#include "murvale/core/settings.h"
#include "murvale/platform/test_support.h"
#include "murvale/store/store.h"
#include "support/item_tree.h"
#include "support/program.h"
#include "support/x11_session.h"
#include "support/xdotool.h"

#include <QDir>
#include <QLibraryInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

namespace murvale::app {
namespace {

namespace fs = std::filesystem;
using platform::testing::another_process_sees_lock;
using platform::testing::slurp;
using platform::testing::wait_for;

const std::string kLauncherTitle = "^Murvale$";

// Whether the file has been closed (by anyone, through any link) since the last look.
class CloseWatch {
public:
    explicit CloseWatch(const fs::path& file) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) ::inotify_add_watch(fd_, file.c_str(), IN_CLOSE_NOWRITE | IN_CLOSE_WRITE);
    }
    ~CloseWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    CloseWatch(const CloseWatch&) = delete;
    CloseWatch& operator=(const CloseWatch&) = delete;

    bool closed() {
        alignas(inotify_event) char buf[4096];
        bool any = false;
        while (::read(fd_, buf, sizeof buf) > 0) any = true;
        return any;
    }

private:
    int fd_;
};

class LibraryLocksX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = session_.start()) GTEST_SKIP() << *why;
        testing::private_folder(runtime());
        testing::mark_welcome_seen(data());
        fs::create_directories(config());
        fs::create_directories(share());
        // One command whose row the launcher shows for "note", with the icon of a text file.
        auto conn = store::open_store(db());
        ASSERT_TRUE(conn.ok()) << conn.message();
        auto saved = store::save_command(*conn, new_command("note", "笔记", (dir_.path() / "note.txt").string()));
        ASSERT_TRUE(saved.ok()) << saved.message();
    }
    void TearDown() override {
        if (app_) app_->quit();
    }

    fs::path runtime() const { return dir_.path() / "runtime"; }
    fs::path data() const { return dir_.path() / "D"; }
    fs::path db() const { return data() / "murvale.db"; }
    fs::path config() const { return dir_.path() / "config"; }
    fs::path share() const { return dir_.path() / "share"; }

    void start() {
        const auto env = session_.env(runtime(), {{"XDG_CONFIG_HOME", config().string()},
                                                  {"XDG_DATA_HOME", share().string()},
                                                  {"LOCALAPPDATA", (dir_.path() / "local").string()},
                                                  // Qt's own input method on X, which reads the user's compose file.
                                                  {"QT_IM_MODULE", "compose"},
                                                  {"XCOMPOSEFILE", ""},
                                                  {"XDG_CURRENT_DESKTOP", ""},
                                                  {"MURVALE_LAUNCHER_TREE_FILE", tree_.file().string()}});
        app_ = testing::RunningProgram::start(
            {data(), runtime(), {"--test-no-tray", "--no-hotkey"}, env, (dir_.path() / "murvale.log").string()});
        ASSERT_TRUE(app_);
        ASSERT_TRUE(wait_for([&] { return xdo_.visible_count(kLauncherTitle) > 0; })) << app_->log();
    }

    // Types `text` into the launcher and waits until its input shows it.
    void type_into_launcher(const std::string& text) {
        ASSERT_EQ(xdo_.focus(kLauncherTitle), 0);
        ASSERT_EQ(xdo_.type(text), 0);
        ASSERT_TRUE(wait_for([&] { return tree_.value("launcher.input") == text; })) << tree_.text() << app_->log();
    }

    // As another program finds the library: every lock held, and a read by the sqlite3 program
    // (read-write, so that its close may checkpoint and remove -wal) leaves the side files.
    void expect_library_whole() {
        EXPECT_TRUE(another_process_sees_lock(db()));
        EXPECT_TRUE(another_process_sees_lock(db().string() + "-shm"));
        EXPECT_EQ(platform::testing::run_program({"sqlite3", db().string(), "SELECT count(*) FROM commands"}), 0);
        EXPECT_TRUE(fs::exists(db().string() + "-wal"));
        EXPECT_TRUE(fs::exists(db().string() + "-shm"));
        EXPECT_EQ(app_->wait(100), -1) << "the program ended\n" << app_->log();
    }

    platform::testing::TempDir dir_;
    testing::X11Session session_;
    testing::Xdotool xdo_{session_, dir_.path()};
    testing::ItemTreeDump tree_{dir_.path() / "launcher-tree.json"};
    std::optional<testing::RunningProgram> app_;
};

TEST_F(LibraryLocksX11Test, ACompositionFileLinkedToTheLibraryLeavesItsLocksAtTheFirstKeyPress) {
    const QDir contexts(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforminputcontexts"));
    if (contexts.entryList({QStringLiteral("*compose*")}, QDir::Files).isEmpty())
        GTEST_SKIP() << "Qt's compose input method is not installed: nothing reads a compose file";
    fs::create_symlink(db(), config() / "XCompose");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(wait_for([&] { return another_process_sees_lock(db()); })) << app_->log();
    // The check opens the library too: only a close after the key press counts.
    CloseWatch watch(db());
    (void)watch.closed();
    ASSERT_NO_FATAL_FAILURE(type_into_launcher("x"));
    ASSERT_TRUE(wait_for([&] { return watch.closed(); })) << "the compose file was not read\n" << app_->log();
    expect_library_whole();
}

TEST_F(LibraryLocksX11Test, AThemeIconWhoseSvgNamesTheLibraryAsAnImageLeavesItsLocks) {
    AppSettings settings = default_app_settings();
    settings.show_app_icons = true;
    auto text = serialize_settings_text(settings);
    ASSERT_TRUE(text.ok()) << text.message();
    std::ofstream(data() / "settings.json") << *text;
    // The desktop's theme is "default" here (no desktop is named); its text-file icons draw the
    // library as an image, by path and as a file URL.
    const fs::path theme = share() / "icons" / "default";
    fs::create_directories(theme / "scalable" / "mimetypes");
    std::ofstream(theme / "index.theme") << "[Icon Theme]\nName=Default\nDirectories=scalable/mimetypes\n\n"
                                            "[scalable/mimetypes]\nSize=32\nMinSize=8\nMaxSize=512\nType=Scalable\n";
    const std::string svg =
        "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='32' height='32'>"
        "<rect width='32' height='32' fill='#3050a0'/>"
        "<image x='0' y='0' width='16' height='16' xlink:href='" + db().string() + "'/>"
        "<image x='16' y='16' width='16' height='16' xlink:href='file://" + db().string() + "'/></svg>";
    for (const char* name : {"text-plain", "text-x-generic"})
        std::ofstream(theme / "scalable" / "mimetypes" / (std::string(name) + ".svg")) << svg;

    ASSERT_NO_FATAL_FAILURE(start());
    // The row may be drawn before anything is typed.
    ASSERT_NO_FATAL_FAILURE(type_into_launcher("note"));
    // The renderer says so once it has tried to read the image.
    ASSERT_TRUE(wait_for([&] { return app_->log().find("Could not create image from \"" + db().string()) != std::string::npos; }))
        << app_->log();
    expect_library_whole();
}

}  // namespace
}  // namespace murvale::app
