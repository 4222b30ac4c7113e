// The start-up matrix, as real murvale processes: every early exit with its exit code and its
// standard-error text, a second instance handing over, a damaged settings file, a polite
// termination, and, against a private X server, the hidden start, the hotkey, the launcher, a
// command typed and started from it, and the message box of a start-up error.

#include "integration/sendto_intake.h"
#include "murvale/core/instance_key.h"
#include "murvale/core/os_error.h"
#include "murvale/core/settings.h"
#include "murvale/platform/fs.h"
#include "murvale/platform/instance.h"
#include "murvale/platform/normal_rights.h"
#include "murvale/platform/test_support.h"
#include "murvale/runtime/private_copies.h"
#include "murvale/runtime/service.h"
#include "murvale/store/library.h"
#include "shell/desktop_thread.h"
#include "shell_fakes.h"
#include "startup/relaunch.h"
#include "startup/startup_steps.h"
#include "launcher/launcher_window.h"
#include "manager/manager_window.h"
#include "support/item_tree.h"
#include "support/program.h"
#include "support/x11_session.h"
#include "support/xdotool.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace murvale::app {
namespace {

namespace fs = std::filesystem;
using platform::testing::ChildProcess;
using testing::TempDir;

std::string read_text(const fs::path& p) { return platform::testing::slurp(p); }

void write_text(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

using platform::testing::wait_for;

std::string line(std::string_view text) { return std::string(text) + "\n"; }

std::string missing_manifest(const std::string& name) {
    return "无法读取 release manifest 元数据 " + name + "：" + os_error_text(ENOENT);
}

// The offscreen platform says so when a window asks to be raised; that is not the program's.
std::string without_platform_notices(const std::string& text) {
    std::istringstream in(text);
    std::string out, l;
    while (std::getline(in, l)) {
        if (l.rfind("This plugin does not support", 0) == 0) continue;
        out += l + "\n";
    }
    return out;
}

class StartupProcessTest : public ::testing::Test {
protected:
    void SetUp() override { testing::private_folder(runtime()); }

    fs::path runtime() const { return dir_ / "runtime"; }
    fs::path data(const std::string& name = "D") const { return dir_ / name; }
    static std::string binary() { return std::string(MURVALE_BINARY_DIR) + "/apps/murvale/murvale"; }

    // On the test's display with `x11`, else offscreen.
    std::map<std::string, std::string> env(bool x11 = false) const {
        const std::string local = (dir_ / "local").string();
        if (x11) return session_.env(runtime(), {{"LOCALAPPDATA", local}});
        std::map<std::string, std::string> e{{"XDG_RUNTIME_DIR", runtime().string()},
                                             {"LOCALAPPDATA", local},
                                             {"DBUS_SESSION_BUS_ADDRESS", testing::kNoSessionBus},
                                             {"QT_QUICK_BACKEND", "software"},
                                             {"QT_QPA_PLATFORM", "offscreen"}};
        platform::testing::pass_sanitizer_options(e);
        return e;
    }

    struct Run {
        int code = -2;
        std::string output;  // standard output and error
    };
    Run run(std::vector<std::string> args, std::map<std::string, std::string> environment, int timeout_ms = 20000) {
        const std::string out = (dir_ / ("out-" + std::to_string(++runs_) + ".log")).string();
        args.insert(args.begin(), binary());
        auto child = ChildProcess::start(args, environment, nullptr, &out);
        if (!child) return {};
        Run r;
        r.code = child->wait(timeout_ms);
        r.output = read_text(out);
        return r;
    }

    // The program on `dir` with `args` after its --data-dir, left running; with `folder`, in that
    // working folder.
    std::optional<testing::RunningProgram> start(const fs::path& dir, std::vector<std::string> args,
                                                 std::map<std::string, std::string> environment,
                                                 const fs::path& folder = {}) {
        const std::string log = (dir_ / ("out-" + std::to_string(++runs_) + ".log")).string();
        return testing::RunningProgram::start({dir, runtime(), std::move(args), std::move(environment), log, folder});
    }

    // The program on `dir` without hotkey or tray, left running.
    std::optional<testing::RunningProgram> start_program(const fs::path& dir) {
        return start(dir, {"--no-hotkey", "--test-no-tray"}, env());
    }

    // Waits for the instance, quits it as the tray does and expects a clean end.
    void quit_when_up(std::optional<testing::RunningProgram>& r) {
        ASSERT_TRUE(r);
        ASSERT_TRUE(r->wait_until_up(20000)) << r->log();
        EXPECT_TRUE(r->post(testing::kTrayQuit));
        EXPECT_EQ(r->wait(15000), 0) << r->log();
    }

    int xdotool(const std::vector<std::string>& args) { return xdo_.run(args); }
    bool launcher_visible() { return xdotool({"search", "--onlyvisible", "--name", "^Murvale$"}) == 0; }
    // The title of the window that has the X input focus.
    std::string focused_window_name() {
        std::string name = xdo_.output({"getwindowfocus", "getwindowname"});
        while (!name.empty() && name.back() == '\n') name.pop_back();
        return name;
    }

    TempDir dir_;
    int runs_ = 0;
    testing::X11Session session_;
    testing::Xdotool xdo_{session_, dir_.path()};
};

TEST_F(StartupProcessTest, EarlyExitsBeforeTheLibraryEndWithTheirCodeAndText) {
    write_text(dir_ / "in-the-way", "x");
    ASSERT_EQ(::mkfifo((dir_ / "a-pipe").c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        std::string output;
    };
    const std::string d = data().string();
    const std::vector<Case> cases = {
        {"both verification modes", {"--check-update-manifest", "m.json", "--verify-update-bundle", "b.zip"}, 1,
         line(kBothReleaseChecks)},
        // The manifest is read before the trust flag is judged.
        {"trust without a bundle, no manifest", {"--check-update-manifest", "m.json", "--require-update-trust"}, 1,
         line(missing_manifest("m.json"))},
        {"bundle manifest missing", {"--verify-update-bundle", "b.json"}, 1, line(missing_manifest("b.json"))},
        {"frame probe alone", {"--test-frame-probe", "--data-dir", d}, 1, line(kFrameProbeNeeds)},
        {"unknown renderer", {"--renderer", "vulkan", "--data-dir", d}, 1, line(kRendererChoices)},
        {"data directory behind a file", {"--data-dir", (dir_ / "in-the-way" / "sub").string()}, 1, line(os_error_text(ENOTDIR))},
        {"data directory is a file", {"--data-dir", (dir_ / "in-the-way").string()}, 1,
         line(std::string(platform::kFileInFolderPlace) + (dir_ / "in-the-way").string())},
        {"data directory is a pipe", {"--data-dir", (dir_ / "a-pipe").string()}, 1,
         line(std::string(platform::kPipeInFolderPlace) + (dir_ / "a-pipe").string())},
        {"send to without integration",
         {"--data-dir", d, "--integration-owner", "0123456789abcdef0123456789abcdef", "--integration-purpose", "sendto",
          "--sendto", "/tmp/a"},
         1, line(integration::kSendToNotEnabled)},
        {"test tray outside an isolated run", {"--data-dir", data("T").string(), "--test-no-tray"}, 1,
         line(kTestNoTrayMisuse)},
        {"a line break in the sync address", {"--data-dir", d, "--sync-server", "http://127.0.0.1:8787\n"}, 1,
         line("同步服务地址无效：http://127.0.0.1:8787 ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Run r = run(c.args, env());
        EXPECT_EQ(r.code, c.code);
        if (std::string(c.name) == "data directory behind a file") {
            EXPECT_NE(r.output.find(c.output.substr(0, c.output.size() - 1)), std::string::npos) << r.output;
            EXPECT_EQ(r.output.back(), '\n');
        } else {
            EXPECT_EQ(r.output, c.output);
        }
    }
    // None of them got as far as the library.
    EXPECT_FALSE(fs::exists(data() / "murvale.db"));
}

// A folder SQLite cannot keep the library in is refused with the limit at once, also when a
// library file is already there: no recovery window, nothing made or changed.
TEST_F(StartupProcessTest, ADataFolderTooLongForTheLibraryIsRefusedWithItsLimit) {
    fs::path deep = dir_.path();
    while (deep.native().size() <= runtime::data_dir_path_limit()) deep /= std::string(60, 'l');
    const std::string sentence = "命令库只能放在路径不超过 " + std::to_string(runtime::data_dir_path_limit()) + " 字节的文件夹里";
    Run r = run({"--data-dir", deep.string(), "--no-hotkey", "--test-no-tray"}, env());
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.output.find(sentence), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(deep));

    const std::string garbage(4096, 'x');
    write_text(deep / "murvale.db", garbage);
    r = run({"--data-dir", deep.string(), "--no-hotkey", "--test-no-tray"}, env());
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.output.find(sentence), std::string::npos) << r.output;
    EXPECT_EQ(read_text(deep / "murvale.db"), garbage);
    EXPECT_FALSE(fs::exists(deep / "recovery"));
}

// The length SQLite is bound by is the length of the folder's real form: a short path through a
// link to a long folder is refused with the limit, before anything is made there.
TEST_F(StartupProcessTest, AShortPathThroughALinkToALongFolderIsRefusedWithItsLimit) {
    fs::path deep = dir_.path();
    while (deep.native().size() < 600) deep /= std::string(60, 'r');
    fs::create_directories(deep);
    fs::create_directory_symlink(deep, dir_ / "l");
    const fs::path named = dir_ / "l" / std::string(200 - std::min<std::size_t>(150, (dir_ / "l").native().size()), 'd');
    ASSERT_LE(named.native().size(), runtime::data_dir_path_limit());
    const std::string sentence = "命令库只能放在路径不超过 " + std::to_string(runtime::data_dir_path_limit()) + " 字节的文件夹里";
    const Run r = run({"--data-dir", named.string(), "--no-hotkey", "--test-no-tray"}, env());
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.output.find(sentence), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(named));
}

// ".." after a link is where the system says: lnk/../dd with lnk leading to real/sub is real/dd.
TEST_F(StartupProcessTest, DotDotAfterALinkInTheDataFolderIsWhereTheSystemSaysItIs) {
    fs::create_directories(dir_ / "real" / "sub");
    fs::create_directory_symlink(dir_ / "real" / "sub", dir_ / "lnk");
    const Run r = run({"--data-dir", (dir_ / "lnk" / ".." / "dd").string(), "--test-sync-script",
                       (dir_ / "no-script.json").string()},
                      env());
    EXPECT_EQ(r.code, 1) << r.output;  // the script is missing; the library was opened first
    EXPECT_TRUE(fs::is_regular_file(dir_ / "real" / "dd" / "murvale.db")) << r.output;
    EXPECT_FALSE(fs::exists(dir_ / "dd"));
}

TEST_F(StartupProcessTest, ReleaseModesWriteTheFailureReportOnlyIntoAFreePath) {
    const fs::path report = dir_ / "reports" / "verdict.json";
    Run r = run({"--check-update-manifest", "m.json", "--update-report", report.string()}, env());
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.output, line(missing_manifest("m.json")));
    const std::string written = read_text(report);
    EXPECT_EQ(written, "{\n  \"error\": \"" + missing_manifest("m.json") +
                           "\",\n  \"network_access\": false,\n  \"passed\": false,\n  \"read_only\": true\n}");
    write_text(report, "{\"passed\": true}");
    r = run({"--check-update-manifest", "m.json", "--update-report", report.string()}, env());
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(read_text(report), "{\"passed\": true}");

    // Without a value the option is no verification mode, but a later error is reported as one.
    const fs::path late = dir_ / "late.json";
    r = run({"--data-dir", data().string(), "--renderer", "bad", "--update-report", late.string(), "--check-update-manifest"},
            env());
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.output, line(kRendererChoices));
    EXPECT_NE(read_text(late).find(std::string(kRendererChoices)), std::string::npos);
}

TEST_F(StartupProcessTest, CleanupOfAMissingDataDirectoryCreatesNothing) {
    const fs::path missing = dir_ / "nothing" / "here";
    const Run r = run({"--cleanup-windows-integration", "--data-dir", missing.string()}, env());
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output, "");
    EXPECT_FALSE(fs::exists(dir_ / "nothing"));

    // With a folder but no integration manifest there is nothing to clean either.
    fs::create_directories(data());
    const Run r2 = run({"--cleanup-windows-integration", "--data-dir", data().string()}, env());
    EXPECT_EQ(r2.code, 0);
    EXPECT_TRUE(fs::is_empty(data()));
}

TEST_F(StartupProcessTest, NoDisplayIsAStartupErrorNotACrash) {
    auto e = env();
    e["QT_QPA_PLATFORM"] = "";  // the default platform, X11
    e["DISPLAY"] = "";
    Run r = run({"--data-dir", data().string()}, e);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.output, line(kNoDisplay));
    e["DISPLAY"] = ":4987";
    r = run({"--data-dir", data().string()}, e);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.output, "无法连接 X11 显示 :4987（请确认 X11 会话仍在运行）\n");
}

TEST_F(StartupProcessTest, ADamagedSettingsFileStopsAfterTheLibraryOpenedAndStaysUntouched) {
    const std::string damaged = "{\"version\": 1, \"hotkey\": ";
    write_text(data() / "settings.json", damaged);
    Run r = run({"--data-dir", data().string(), "--no-hotkey", "--test-no-tray"}, env());
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.output.rfind(std::string(kSettingsDamagedPrefix), 0), 0u) << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1);
    EXPECT_TRUE(fs::is_regular_file(data() / "murvale.db"));  // the library was opened first
    EXPECT_EQ(read_text(data() / "settings.json"), damaged);

    auto current = serialize_settings_text(default_app_settings());
    ASSERT_TRUE(current.ok());
    std::string foreign = *current;
    const auto at = foreign.find("\"version\": 1");
    ASSERT_NE(at, std::string::npos);
    foreign.replace(at, 12, "\"version\": 2");
    write_text(data() / "settings.json", foreign);
    r = run({"--data-dir", data().string(), "--no-hotkey", "--test-no-tray"}, env());
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.output, line(kSettingsForeignVersion));
    EXPECT_EQ(read_text(data() / "settings.json"), foreign);
}

TEST_F(StartupProcessTest, ALibraryThatCannotBeOpenedEndsStartupAndIsLeftAlone) {
    // A folder in the library's place: no recovery window, the open error ends start-up.
    fs::create_directories(data() / "murvale.db");
    const Run r = run({"--data-dir", data().string(), "--no-hotkey", "--test-no-tray"}, env());
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(r.output.empty());
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    EXPECT_TRUE(fs::is_directory(data() / "murvale.db"));
    fs::remove(data() / "murvale.db");

    // A damaged file: the recovery window waits for the user; a polite termination leaves it
    // like its close button, with nothing changed.
    const std::string garbage(4096, 'x');
    write_text(data() / "murvale.db", garbage);
    const fs::path trace = dir_ / "recovery-trace.txt";
    auto environment = env();
    environment["MURVALE_TEST_RECOVERY_TRACE"] = trace.string();
    auto shown = start(data(), {"--no-hotkey", "--test-no-tray"}, environment);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(wait_for([&] { return !read_text(trace).empty(); }, 20000)) << shown->log();
    shown->signal(SIGTERM);
    EXPECT_EQ(shown->wait(20000), 0) << shown->log();
    EXPECT_EQ(read_text(data() / "murvale.db"), garbage);
    EXPECT_FALSE(fs::exists(data() / "recovery"));

    // The sync script mode opens the library first; a script that cannot be read ends it with its reason.
    fs::remove(data() / "murvale.db");
    const Run s = run({"--data-dir", data().string(), "--test-sync-script", (dir_ / "s.json").string()}, env());
    EXPECT_EQ(s.code, 1);
    EXPECT_EQ(std::count(s.output.begin(), s.output.end(), '\n'), 1) << s.output;
    EXPECT_TRUE(fs::is_regular_file(data() / "murvale.db"));
    EXPECT_FALSE(fs::exists(dir_ / "s.json.result.json"));
}

TEST_F(StartupProcessTest, ASecondStartHandsOverAndATerminationSignalEndsTheFirstCleanly) {
    auto first = start(data(), {"--no-hotkey", "--test-no-tray", "--demo", "5"}, env());
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->wait_until_up(20000)) << first->log();

    const Run second = run({"--data-dir", data().string(), "--no-hotkey", "--test-no-tray"}, env(), 10000);
    EXPECT_EQ(second.code, 0);
    EXPECT_EQ(second.output, "");
    EXPECT_EQ(first->wait(300), -1);  // still running

    first->signal(SIGTERM);
    EXPECT_EQ(first->wait(15000), 0);
    EXPECT_EQ(without_platform_notices(first->log()), "");
    // The instance is gone with it: a new start becomes the running instance.
    auto third = start(data(), {"--no-hotkey", "--test-no-tray"}, env());
    ASSERT_TRUE(third);
    ASSERT_TRUE(third->wait_until_up(20000)) << third->log();
    EXPECT_TRUE(third->post(testing::kTrayQuit));  // the tray's quit
    EXPECT_EQ(third->wait(15000), 0);
}

// murvale processes of `uid` started on `data_dir` (empty: started without --data-dir).
std::vector<int> programs_of(unsigned uid, const fs::path& data_dir) {
    std::vector<int> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        struct stat st {};
        if (::stat(e.path().c_str(), &st) != 0 || st.st_uid != uid) continue;
        std::string cmdline = read_text(e.path() / "cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        const bool on_folder = data_dir.empty() ? cmdline.find(" --data-dir ") == std::string::npos
                                                : cmdline.find(" " + data_dir.string() + " ") != std::string::npos;
        if (cmdline.find("/murvale ") != std::string::npos && on_folder && testing::process_alive(std::stoi(name)))
            out.push_back(std::stoi(name));
    }
    return out;
}

// Root started through sudo by nobody, on the test's display; its manager's items go to `tree`.
std::map<std::string, std::string> sudo_env(std::map<std::string, std::string> e, const testing::ItemTreeDump& tree) {
    e["MURVALE_TEST_ELEVATED"] = "1";
    e["SUDO_UID"] = "65534";
    e["SUDO_GID"] = "65534";
    e["SUDO_USER"] = "nobody";
    e[kManagerTreeFileVariable] = tree.file().string();
    return e;
}

// A folder nobody owns, for what both users write into.
void nobodys_folder(const fs::path& dir, mode_t mode) {
    fs::create_directories(dir);
    ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(dir.c_str(), mode), 0);
}

// Makes `dir` and all in it nobody's, as a folder handed over while root's instance runs.
void give_to_nobody(const fs::path& dir) {
    for (const auto& entry : fs::recursive_directory_iterator(dir)) ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
}

// Opens the manager of `app` from the tray and clicks 以普通权限重启 until `done`; clicked again
// while nothing shows that it took, as a restart under way ignores more clicks.
template <class Program>
void click_restart(Program& app, const testing::ItemTreeDump& tree, const testing::Xdotool& xdo,
                   const std::function<bool()>& done) {
    ASSERT_TRUE(app.post(0x8003));  // the tray's "命令管理"
    ASSERT_TRUE(wait_for([&] { return tree.shown("manager.elevated-warning.action"); }, 30000)) << app.log();
    ASSERT_TRUE(testing::act_until([&] { xdo.click_middle("命令管理", tree.entry("manager.elevated-warning.action")); },
                                   [&] { return !testing::process_alive(app.pid()) || done(); }))
        << tree.text() << app.log();
}

// Restarts `app` as nobody on `dir` with the restart held (MURVALE_TEST_HOLD_RESTART): the one
// restarted program, once it stands stopped right after its start, goes to `held`.
template <class Program>
void restart_held(Program& app, const testing::ItemTreeDump& tree, const testing::Xdotool& xdo, const fs::path& dir,
                  int& held) {
    std::vector<int> found;
    ASSERT_NO_FATAL_FAILURE(click_restart(app, tree, xdo, [&] {
        found = programs_of(65534, dir);
        return !found.empty();
    }));
    ASSERT_EQ(found.size(), 1u);
    held = found[0];
    ASSERT_TRUE(wait_for([&] {
        const auto state = platform::testing::process_state(held);
        return state && state->first == 'T';
    }, 30000)) << app.log();
}

// As root started through sudo for nobody, "以普通权限重启" from the manager's notice: a folder
// nobody cannot use is refused before anything starts and this instance runs on; a folder of
// nobody's own is taken over by the restarted program once this instance has ended.
TEST_F(StartupProcessTest, ARestartWithNormalRightsKeepsThisInstanceUntilTheNewOneTakesOver) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the restart hands back to sudo's user";
    if (auto why = session_.start()) GTEST_SKIP() << *why;
    ::chmod(dir_.path().c_str(), 0755);
    testing::ItemTreeDump tree{dir_ / "manager-tree.json"};
    const auto e = sudo_env(env(true), tree);
    auto restart = [&](const fs::path& d, bool hand_over, std::optional<testing::RunningProgram>& app) {
        testing::mark_welcome_seen(d);
        fs::remove(tree.file());
        app = start(d, {"--no-hotkey", "--test-no-tray", "--demo", "3"}, e);
        ASSERT_TRUE(app);
        ASSERT_TRUE(app->wait_until_up(30000)) << app->log();
        if (hand_over) {  // the folder and all in it made nobody's while this instance runs
            ASSERT_NO_FATAL_FAILURE(give_to_nobody(d));
        }
        click_restart(*app, tree, xdo_, [&] {
            return tree.text().find("无法使用数据文件夹") != std::string::npos || !testing::child_processes(app->pid()).empty();
        });
    };

    const fs::path refused = data("R");
    std::optional<testing::RunningProgram> app;
    ASSERT_NO_FATAL_FAILURE(restart(refused, false, app));
    const std::string said = "无法使用数据文件夹中的 " + refused.string() + "（它不是该用户自己的文件夹，或是一个链接）";
    ASSERT_TRUE(wait_for([&] { return tree.text().find(said) != std::string::npos; }, 30000)) << tree.text() << app->log();
    EXPECT_EQ(programs_of(65534, refused), std::vector<int>{});
    EXPECT_TRUE(app->post(testing::kTrayQuit));
    EXPECT_EQ(app->wait(20000), 0) << app->log();

    const fs::path theirs = data("N");
    ASSERT_NO_FATAL_FAILURE(restart(theirs, true, app));
    EXPECT_EQ(app->wait(60000), 0) << tree.text() << app->log();
    // The old instance wrote nothing into the folder once it was handed over.
    for (const auto& entry : fs::recursive_directory_iterator(theirs)) {
        struct stat st {};
        ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u) << entry.path();
    }
    std::vector<int> taken;
    ASSERT_TRUE(wait_for([&] {
        taken = programs_of(65534, theirs);
        return taken.size() == 1 &&
               xdo_.run({"search", "--onlyvisible", "--pid", std::to_string(taken[0]), "--name", "^Murvale$"}) == 0;
    }, 60000)) << app->log();
    ::kill(taken[0], SIGTERM);
    EXPECT_TRUE(wait_for([&] { return !testing::process_alive(taken[0]); }, 20000)) << app->log();
    for (const int left : programs_of(65534, theirs)) ::kill(left, SIGKILL);  // nothing outlives the test
}

// As root for nobody on a folder both may use, a restarted program held right after its start
// (as a loaded machine may hold it) past the wait: this instance ends it, says why and runs on,
// so the program never starts beside it when it is let go.
TEST_F(StartupProcessTest, ARestartHeldPastItsWaitIsEndedAndThisInstanceRunsOn) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the restart hands back to sudo's user";
    if (auto why = session_.start()) GTEST_SKIP() << *why;
    ::chmod(dir_.path().c_str(), 0755);
    testing::ItemTreeDump tree{dir_ / "manager-tree.json"};
    auto e = sudo_env(env(true), tree);
    e["MURVALE_TEST_HOLD_RESTART"] = "1";
    e["MURVALE_TEST_TAKE_OVER_WAIT_MS"] = "10000";
    const fs::path both = data("B");
    testing::mark_welcome_seen(both);
    auto app = start(both, {"--no-hotkey", "--test-no-tray", "--demo", "3"}, e);
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->wait_until_up(30000)) << app->log();
    ASSERT_NO_FATAL_FAILURE(give_to_nobody(both));

    int held = 0;
    ASSERT_NO_FATAL_FAILURE(restart_held(*app, tree, xdo_, both, held));
    const std::string said = "以普通权限启动的 Murvale 未能接管（10 秒内没有接管）；当前的 Murvale 继续运行。";
    ASSERT_TRUE(wait_for([&] { return tree.text().find(said) != std::string::npos; }, 40000)) << tree.text() << app->log();
    EXPECT_FALSE(testing::process_alive(held));
    EXPECT_EQ(programs_of(65534, both), std::vector<int>{});
    EXPECT_EQ(app->wait(300), -1);  // still running, and still the folder's instance
    EXPECT_TRUE(app->post(testing::kTrayQuit));
    EXPECT_EQ(app->wait(20000), 0) << app->log();
    for (const int left : programs_of(65534, both)) ::kill(left, SIGKILL);  // nothing outlives the test
}

// As root through sudo on root's own default folder (no --data-dir), the restart starts the
// program on nobody's own default folder, says so there, and leaves root's library where it was.
TEST_F(StartupProcessTest, ARestartFromRootsDefaultFolderStartsOnTheUsersOwnDefaultFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the restart hands back to sudo's user";
    if (auto why = session_.start()) GTEST_SKIP() << *why;
    ::chmod(dir_.path().c_str(), 0755);
    const fs::path trees = dir_ / "trees";  // written by both programs
    ASSERT_NO_FATAL_FAILURE(nobodys_folder(trees, 0755));
    testing::ItemTreeDump tree{trees / "manager.json"}, launcher{trees / "launcher.json"};
    // Either program replaces the file, keeping its rights: writable by both, as a file of
    // another's is one that the program does not replace.
    std::ofstream(launcher.file()) << "[]";
    ASSERT_EQ(::chmod(launcher.file().c_str(), 0666), 0);
    auto e = sudo_env(env(true), tree);
    e[kLauncherTreeFileVariable] = launcher.file().string();
    // Root's default folder is under LOCALAPPDATA, which the restart does not pass on; nobody's
    // (whose home does not exist) under this.
    const fs::path data_home = dir_ / "nobody-data";
    ASSERT_NO_FATAL_FAILURE(nobodys_folder(data_home, 0700));
    e["XDG_DATA_HOME"] = data_home.string();
    const fs::path mine = dir_ / "local" / "Murvale" / "data", theirs = data_home / "Murvale" / "data";
    testing::mark_welcome_seen(mine);
    testing::ProgramStart how{mine, runtime(), {"--no-hotkey"}, e, (dir_ / "root.log").string()};
    how.default_data_dir = true;
    auto app = testing::RunningProgram::start(how);
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->wait_until_up(30000)) << app->log();

    ASSERT_NO_FATAL_FAILURE(click_restart(*app, tree, xdo_, [&] { return !programs_of(65534, {}).empty(); }));
    EXPECT_EQ(app->wait(60000), 0) << tree.text() << app->log();
    std::vector<int> taken;
    const std::string said = restarted_on_own_folder_text(theirs);
    ASSERT_TRUE(wait_for([&] {
        taken = programs_of(65534, {});
        const nlohmann::json status = launcher.entry("launcher.status");
        return taken.size() == 1 && status.is_object() && status.value("label", "") == said;
    }, 60000)) << launcher.text() << app->log();
    struct stat st {};
    ASSERT_EQ(::lstat((theirs / "murvale.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    ASSERT_EQ(::lstat((mine / "murvale.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    ::kill(taken[0], SIGTERM);
    EXPECT_TRUE(wait_for([&] { return !testing::process_alive(taken[0]); }, 20000)) << app->log();
    for (const int left : programs_of(65534, {})) ::kill(left, SIGKILL);  // nothing outlives the test
}

// Ends whatever nobody's programs are left on `dir` when the test ends, however it ends.
struct EndNobodysPrograms {
    fs::path dir;
    ~EndNobodysPrograms() {
        for (const int left : programs_of(65534, dir)) ::kill(left, SIGKILL);
    }
};

// The program as the leader of a session whose controlling terminal is a pseudo-terminal of its
// own, as sudo gives a command (Debian's default): 0-2 on the terminal, whose output goes to the
// log until the terminal is closed here.
class TerminalLeader {
public:
    TerminalLeader(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                   fs::path data, fs::path runtime, fs::path log)
        : data_(std::move(data)), runtime_(std::move(runtime)), log_(std::move(log)) {
        std::map<std::string, std::string> all;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            const auto eq = entry.find('=');
            all[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
        }
        for (const auto& [k, v] : env) all[k] = v;
        std::vector<std::string> env_items, argv_items(argv);
        for (const auto& [k, v] : all) env_items.push_back(k + "=" + v);
        std::vector<char*> envp, args;
        for (auto& e : env_items) envp.push_back(e.data());
        envp.push_back(nullptr);
        for (auto& a : argv_items) args.push_back(a.data());
        args.push_back(nullptr);
        pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            ::execve(args[0], args.data(), envp.data());
            ::_exit(127);
        }
        if (pid_ < 0) return;
        reader_ = std::thread([this] {
            std::ofstream out(log_, std::ios::binary);
            char buffer[4096];
            while (!stop_) {
                struct pollfd p {master_, POLLIN, 0};
                const int r = ::poll(&p, 1, 100);
                if (r <= 0) continue;
                const ssize_t n = ::read(master_, buffer, sizeof buffer);
                if (n <= 0) break;  // every end of the terminal is closed
                out.write(buffer, n);
                out.flush();
            }
        });
    }
    TerminalLeader(const TerminalLeader&) = delete;
    TerminalLeader& operator=(const TerminalLeader&) = delete;
    ~TerminalLeader() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait(20000);
        }
        close_terminal();
    }

    int pid() const { return pid_; }
    bool started() const { return pid_ > 0; }
    std::string log() const { return read_text(log_); }
    bool post(std::uint32_t code) const { return platform::testing::post_to_program(data_, runtime_, code); }
    bool wait_until_up(int timeout_ms) const {
        return wait_for([&] {
            auto ep = platform::instance_endpoint_for(data_, runtime_);
            return ep && platform::InstanceWindow::find(*ep).has_value();
        }, timeout_ms);
    }
    // The exit code, or -1 after a signal or at the time-out.
    int wait(int timeout_ms) {
        if (pid_ <= 0) return -1;
        int status = 0;
        const bool ended = wait_for([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, timeout_ms);
        if (!ended) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The terminal goes: its last descriptor here is closed.
    void close_terminal() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

private:
    fs::path data_, runtime_, log_;
    int pid_ = -1;
    int master_ = -1;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

// Field `n` (counted from 1, as proc(5) does) of /proc/PID/stat, after the name.
long stat_field(int pid, int n) {
    const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    for (int i = 3; i <= n; ++i)
        if (!(in >> field)) return -1;
    return std::atol(field.c_str());
}

// As root started by sudo on a terminal of its own, which root's instance leads: the program
// restarted for nobody has a session of its own, no controlling terminal and /dev/null as its
// standard descriptors, so it can type nothing into root's terminal and lives on once root's
// instance and its terminal are gone.
TEST_F(StartupProcessTest, ARestartedProgramSharesNoTerminalOrSessionWithRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the restart hands back to sudo's user";
    if (auto why = session_.start()) GTEST_SKIP() << *why;
    ::chmod(dir_.path().c_str(), 0755);
    const fs::path trees = dir_ / "trees";  // written by both programs
    ASSERT_NO_FATAL_FAILURE(nobodys_folder(trees, 0755));
    testing::ItemTreeDump tree{trees / "manager.json"}, launcher{trees / "launcher.json"};
    std::ofstream(launcher.file()) << "[]";
    ASSERT_EQ(::chmod(launcher.file().c_str(), 0666), 0);
    auto e = sudo_env(env(true), tree);
    e[kLauncherTreeFileVariable] = launcher.file().string();
    // Held right after its start, so that it is looked at while root's instance and its
    // terminal are still there.
    e["MURVALE_TEST_HOLD_RESTART"] = "1";
    e["MURVALE_TEST_TAKE_OVER_WAIT_MS"] = "120000";
    const fs::path theirs = data("S");
    const EndNobodysPrograms cleanup{theirs};
    testing::mark_welcome_seen(theirs);
    TerminalLeader app({binary(), "--data-dir", theirs.string(), "--no-hotkey", "--test-no-tray", "--demo", "3"}, e,
                       theirs, runtime(), dir_ / "terminal.log");
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.wait_until_up(30000)) << app.log();
    ASSERT_NO_FATAL_FAILURE(give_to_nobody(theirs));
    const int root_session = app.pid();  // the session's leader

    int pid = 0;
    ASSERT_NO_FATAL_FAILURE(restart_held(app, tree, xdo_, theirs, pid));
    ASSERT_TRUE(testing::process_alive(app.pid()));  // root's instance waits for it
    EXPECT_NE(stat_field(pid, 6), root_session);
    EXPECT_EQ(stat_field(pid, 6), pid);  // the leader of a session of its own
    EXPECT_EQ(stat_field(pid, 7), 0);    // no controlling terminal
    for (int fd = 0; fd <= 2; ++fd) {
        std::error_code ec;
        EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), ec), "/dev/null")
            << fd;
    }

    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    EXPECT_EQ(app.wait(60000), 0) << tree.text() << app.log();
    app.close_terminal();  // root's terminal is gone with its session's leader
    ASSERT_TRUE(wait_for([&] {
        return xdo_.run({"search", "--onlyvisible", "--pid", std::to_string(pid), "--name", "^Murvale$"}) == 0;
    }, 60000)) << app.log();
    // It still answers: what is typed into its launcher reaches it after the hang-up would have.
    ASSERT_EQ(xdo_.run({"search", "--onlyvisible", "--pid", std::to_string(pid), "--name", "^Murvale$", "windowfocus",
                        "--sync"}),
              0);
    ASSERT_EQ(xdo_.type("zzqxalive"), 0);
    EXPECT_TRUE(wait_for([&] { return launcher.value("launcher.input") == "zzqxalive"; }, 30000)) << launcher.text();
    EXPECT_TRUE(testing::process_alive(pid));
    ::kill(pid, SIGTERM);
    EXPECT_TRUE(wait_for([&] { return !testing::process_alive(pid); }, 20000));
}

// As root for nobody, a restarted program held before it says it takes over, while the manager
// gets an unsaved draft: once let go, root's instance refuses to quit for the draft and runs on,
// and the new program, which can never reach another user's instance, ends quietly after its wait
// rather than asking the user to quit the very instance it was to replace.
TEST_F(StartupProcessTest, ARestartWhoseOldInstanceRefusesToQuitEndsQuietly) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the restart hands back to sudo's user";
    if (auto why = session_.start()) GTEST_SKIP() << *why;
    ::chmod(dir_.path().c_str(), 0755);
    testing::ItemTreeDump tree{dir_ / "manager-tree.json"};
    auto e = sudo_env(env(true), tree);
    e["MURVALE_TEST_HOLD_RESTART"] = "1";
    e["MURVALE_TEST_TAKE_OVER_WAIT_MS"] = "120000";
    const fs::path both = data("Q");
    const EndNobodysPrograms cleanup{both};
    testing::mark_welcome_seen(both);
    auto app = start(both, {"--no-hotkey", "--test-no-tray", "--demo", "3"}, e);
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->wait_until_up(30000)) << app->log();
    ASSERT_NO_FATAL_FAILURE(give_to_nobody(both));

    int held = 0;
    ASSERT_NO_FATAL_FAILURE(restart_held(*app, tree, xdo_, both, held));

    // An unsaved draft: a query that matches nothing, entered in the launcher.
    ASSERT_TRUE(app->post(0x8002));  // show the launcher
    ASSERT_TRUE(wait_for([&] { return launcher_visible(); }, 20000)) << app->log();
    ASSERT_EQ(xdotool({"search", "--onlyvisible", "--name", "^Murvale$", "windowfocus", "--sync"}), 0);
    ASSERT_EQ(xdotool({"type", "zzqxdraft"}), 0);
    ASSERT_EQ(xdotool({"key", "Return"}), 0);
    ASSERT_TRUE(wait_for([&] { return tree.value("manager.edit.alias") == "zzqxdraft"; }, 20000)) << tree.text();

    ASSERT_EQ(::kill(held, SIGCONT), 0);
    EXPECT_TRUE(wait_for([&] { return !testing::process_alive(held); }, 60000)) << app->log();
    EXPECT_EQ(programs_of(65534, both), std::vector<int>{});
    EXPECT_EQ(app->wait(300), -1);  // root's instance runs on, its draft kept
    EXPECT_EQ(tree.value("manager.edit.alias"), "zzqxdraft");
    app->signal(SIGKILL);  // a polite quit would ask about the draft
    app->wait(20000);
}

// A restart that the instance which started it has given up on (its end of the word is closed):
// the new process ends before it takes the data folder.
TEST_F(StartupProcessTest, ARestartWhoseTakeOverCannotBeReportedEndsBeforeTakingTheFolder) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);  // inherited by the program
    ::close(pair[0]);
    auto e = env();
    e[platform::kTakeOverReportVariable] = std::to_string(pair[1]);
    const Run r = run({"--data-dir", data().string(), "--no-hotkey", "--test-no-tray", "--relaunch-wait"}, e, 20000);
    ::close(pair[1]);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_FALSE(fs::exists(data() / "murvale.db"));
    // Nothing holds the folder: a plain start becomes the running instance.
    auto next = start_program(data());
    quit_when_up(next);
}

// One instance per data folder whatever the runtime folder says: starts that see another
// XDG_RUNTIME_DIR, or none, are refused with a sentence while the first runs.
TEST_F(StartupProcessTest, StartsThatSeeAnotherRuntimeFolderAreRefusedWhileTheFirstRuns) {
    auto first = start_program(data());
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->wait_until_up(20000)) << first->log();
    const fs::path other = dir_ / "runtime-2";
    testing::private_folder(other);
    for (const std::string& runtime_dir : {other.string(), std::string()}) {
        SCOPED_TRACE(runtime_dir.empty() ? "unset" : runtime_dir);
        auto e = env();
        e["XDG_RUNTIME_DIR"] = runtime_dir;
        const Run r = run({"--data-dir", data().string(), "--no-hotkey", "--test-no-tray"}, e, 20000);
        EXPECT_EQ(r.code, 1);
        // Qt remarks on the missing variable first.
        EXPECT_TRUE(r.output.ends_with("\n" + line(murvale::kDataDirTakenElsewhere)) ||
                    r.output == line(murvale::kDataDirTakenElsewhere))
            << r.output;
    }
    EXPECT_EQ(first->wait(300), -1);  // still running
    EXPECT_TRUE(first->post(testing::kTrayQuit));
    EXPECT_EQ(first->wait(15000), 0) << first->log();
    // Once it has ended, a start with the other runtime folder is the running instance.
    auto e = env();
    e["XDG_RUNTIME_DIR"] = other.string();
    auto later = testing::RunningProgram::start(
        {data(), other, {"--no-hotkey", "--test-no-tray"}, e, (dir_ / "runtime-2.log").string()});
    quit_when_up(later);
}

TEST_F(StartupProcessTest, HiddenStartWithPendingOnboardingShowsNothing) {
    if (auto why = session_.start()) GTEST_SKIP() << *why;
    auto first = start(data(), {"--hidden"}, env(true));
    ASSERT_TRUE(first);
    ASSERT_TRUE(wait_for([&] { return first->log().find('\n') != std::string::npos; }, 20000)) << first->log();
    EXPECT_EQ(first->log(), "hotkey-ready: modifiers=16385 key=82\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // past the onboarding timer
    EXPECT_NE(xdotool({"search", "--onlyvisible", "--name", "."}), 0) << "a window is visible";
    // A first run: nothing but the library has been written.
    EXPECT_FALSE(fs::exists(data() / "settings.json"));
    EXPECT_FALSE(fs::exists(data() / "windows-integration.json"));
    EXPECT_TRUE(first->post(testing::kTrayQuit));
    EXPECT_EQ(first->wait(15000), 0) << first->log();
}

TEST_F(StartupProcessTest, DemoLibraryShowsTheLauncherAnswersTheHotkeyAndQuits) {
    if (auto why = session_.start()) GTEST_SKIP() << *why;
    auto app = start(data(), {"--demo", "5"}, env(true));
    ASSERT_TRUE(app);
    ASSERT_TRUE(wait_for([&] { return app->log().find('\n') != std::string::npos; }, 20000)) << app->log();
    EXPECT_EQ(app->log(), "hotkey-ready: modifiers=16385 key=82\n");
    ASSERT_TRUE(wait_for([&] { return launcher_visible(); }, 5000));
    // In front: the hotkey hides it; again: it is back.
    ASSERT_EQ(xdotool({"key", "alt+r"}), 0);
    EXPECT_TRUE(wait_for([&] { return !launcher_visible(); }, 5000));
    ASSERT_EQ(xdotool({"key", "alt+r"}), 0);
    EXPECT_TRUE(wait_for([&] { return launcher_visible(); }, 5000));
    // The tray's "退出 Murvale" is desktop event 0x8006.
    EXPECT_TRUE(app->post(testing::kTrayQuit));
    EXPECT_EQ(app->wait(15000), 0) << app->log();
    EXPECT_TRUE(fs::is_regular_file(data() / "window-position.json"));
}

// A fake program first on PATH that appends its working folder and arguments to `log`, then runs
// `tail`.
void write_fake_program(const fs::path& path, const fs::path& log, const std::string& tail = "") {
    write_text(path, "#!/bin/sh\n{ printf 'cwd=%s\\n' \"$(pwd)\"; for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done; } >> '" +
                         log.string() + "'\n" + tail + "\n");
    ::chmod(path.c_str(), 0755);
}

// The launch count of the command with this alias in the library of `dir`.
std::optional<std::uint64_t> launch_count(const fs::path& dir, const std::string& alias) {
    auto connection = store::open_store(dir / "murvale.db");
    if (!connection) return std::nullopt;
    auto commands = store::load_commands(*connection);
    auto usage = store::load_usage(*connection);
    if (!commands || !usage) return std::nullopt;
    for (const auto& c : *commands)
        if (c.alias == alias) return usage->count(c.id) ? usage->at(c.id).launch_count : 0;
    return std::nullopt;
}

TEST_F(StartupProcessTest, TheHotkeyShowsTheLauncherAndEnterStartsTheTypedCommandAndCountsIt) {
    if (auto why = session_.start()) GTEST_SKIP() << *why;
    // The demo library first, so that the count before the run can be read.
    {
        auto service = runtime::open_runtime_service(data(), 5, 1);
        ASSERT_TRUE(service.ok()) << service.message();
        runtime::shutdown_runtime_service(*service);
    }
    const auto before = launch_count(data(), "calc");
    ASSERT_TRUE(before.has_value());

    // The demo's calc opens "calc.exe", a path relative to the program's working folder: there it
    // is a fake, and the opener first on PATH starts what it is given, as the desktop's does.
    const fs::path bin = dir_ / "bin";
    const fs::path programs = dir_ / "programs";
    fs::create_directories(programs);
    write_fake_program(bin / "xdg-open", dir_ / "xdg-open.log", "exec ./\"$1\"");
    write_fake_program(programs / "calc.exe", dir_ / "calc.log");
    auto environment = env(true);
    environment["PATH"] = bin.string() + ":/usr/bin:/bin";

    auto app = start(data(), {"--demo", "5"}, environment, programs);
    ASSERT_TRUE(app);
    ASSERT_TRUE(wait_for([&] { return app->log().find('\n') != std::string::npos; }, 20000)) << app->log();
    EXPECT_EQ(app->log(), "hotkey-ready: modifiers=16385 key=82\n");
    ASSERT_TRUE(wait_for([&] { return launcher_visible(); }, 20000));
    // Escape on the empty search box hides it; the hotkey brings it back with the focus in it.
    ASSERT_TRUE(wait_for([&] { return focused_window_name() == "Murvale"; }, 20000));
    ASSERT_EQ(xdotool({"key", "Escape"}), 0);
    ASSERT_TRUE(wait_for([&] { return !launcher_visible(); }, 20000));
    ASSERT_EQ(xdotool({"key", "alt+r"}), 0);
    ASSERT_TRUE(wait_for([&] { return launcher_visible(); }, 20000));
    ASSERT_TRUE(wait_for([&] { return focused_window_name() == "Murvale"; }, 20000));

    ASSERT_EQ(xdotool({"type", "calc"}), 0);
    ASSERT_EQ(xdotool({"key", "Return"}), 0);
    // The fake creates its log before it writes the line: wait for the whole line.
    ASSERT_TRUE(wait_for([&] { return read_text(dir_ / "calc.log").ends_with('\n'); }, 20000)) << app->log();
    EXPECT_EQ(read_text(dir_ / "xdg-open.log"), "cwd=" + programs.string() + "\narg=calc.exe\n");
    EXPECT_EQ(read_text(dir_ / "calc.log"), "cwd=" + programs.string() + "\n");
    // A successful launch hides the launcher.
    EXPECT_TRUE(wait_for([&] { return !launcher_visible(); }, 20000));

    // The tray's "退出 Murvale" is desktop event 0x8006.
    EXPECT_TRUE(app->post(testing::kTrayQuit));
    EXPECT_EQ(app->wait(20000), 0) << app->log();
    EXPECT_EQ(launch_count(data(), "calc"), *before + 1);
    EXPECT_EQ(read_text(dir_ / "calc.log"), "cwd=" + programs.string() + "\n");  // started once
}

// A query that matches nothing, then Return: the command manager opens with a new draft for it.
TEST_F(StartupProcessTest, AnUnmatchedQueryOpensTheManagerWithADraft) {
    if (auto why = session_.start()) GTEST_SKIP() << *why;
    auto app = start(data(), {"--no-hotkey", "--demo", "40", "--demo-aliases3"}, env(true));
    ASSERT_TRUE(app);
    ASSERT_TRUE(wait_for([&] { return launcher_visible(); }, 20000)) << app->log();
    ASSERT_TRUE(wait_for([&] { return focused_window_name() == "Murvale"; }, 20000));
    ASSERT_EQ(xdotool({"type", "zzqxnothing"}), 0);
    ASSERT_EQ(xdotool({"key", "Return"}), 0);
    ASSERT_TRUE(wait_for([&] {
        return xdotool({"search", "--onlyvisible", "--name", "^Murvale · 命令管理$"}) == 0;
    }, 20000)) << app->log();
    EXPECT_TRUE(wait_for([&] { return focused_window_name() == "Murvale · 命令管理"; }, 20000));
    EXPECT_EQ(app->log().find("此版本还没有命令管理器"), std::string::npos);
    // The new draft is unsaved, so a polite quit would ask first: this run just ends.
    app->signal(SIGKILL);
    app->wait(20000);
}

// The search answers from the whole library from the first moment: a query typed as soon as the
// hotkey is ready finds the library's last command, as the same query a second later does.
TEST_F(StartupProcessTest, AQueryTypedTheMomentTheHotkeyIsReadyFindsWhatItFindsASecondLater) {
    if (auto why = session_.start()) GTEST_SKIP() << *why;
    constexpr int kCommands = 12000;  // enough for the index to be built on several threads
    {
        auto service = runtime::open_runtime_service(data(), kCommands, 1);
        ASSERT_TRUE(service.ok()) << service.message();
        runtime::shutdown_runtime_service(*service);
    }
    const std::string last = "app" + std::to_string(kCommands - 1);
    // Every sample command but the first three opens "notepad.exe" in the working folder.
    const fs::path bin = dir_ / "bin";
    const fs::path programs = dir_ / "programs";
    fs::create_directories(programs);
    write_fake_program(bin / "xdg-open", dir_ / "xdg-open.log");
    write_fake_program(programs / "notepad.exe", dir_ / "notepad.log");
    auto environment = env(true);
    environment["PATH"] = bin.string() + ":/usr/bin:/bin";

    auto app = start(data(), {"--demo", std::to_string(kCommands), "--hidden"}, environment,
                     programs);
    ASSERT_TRUE(app);
    ASSERT_TRUE(wait_for([&] { return app->log().find('\n') != std::string::npos; }, 30000)) << app->log();
    ASSERT_EQ(app->log(), "hotkey-ready: modifiers=16385 key=82\n");
    auto launcher_in_front = [&] { return launcher_visible() && focused_window_name() == "Murvale"; };
    const std::string one_start = "cwd=" + programs.string() + "\narg=notepad.exe\n";
    auto started = [&](int times) {
        std::string want;
        for (int i = 0; i < times; ++i) want += one_start;
        return wait_for([&] { return read_text(dir_ / "xdg-open.log") == want; }, 30000);
    };
    // At once: the keys after the hotkey reach the search box while the launcher comes up.
    ASSERT_EQ(xdotool({"key", "--delay", "0", "alt+r", "type", "--delay", "0", last}), 0);
    ASSERT_TRUE(wait_for(launcher_in_front, 20000));
    ASSERT_EQ(xdotool({"key", "Return"}), 0);
    ASSERT_TRUE(started(1)) << app->log();
    ASSERT_TRUE(wait_for([&] { return !launcher_visible(); }, 20000));

    // A second later the same query, into the search box emptied with Escape.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_EQ(xdotool({"key", "alt+r"}), 0);
    ASSERT_TRUE(wait_for(launcher_in_front, 20000));
    ASSERT_EQ(xdotool({"key", "Escape", "type", last}), 0);
    ASSERT_TRUE(wait_for(launcher_in_front, 20000));
    ASSERT_EQ(xdotool({"key", "Return"}), 0);
    ASSERT_TRUE(started(2)) << app->log();

    EXPECT_TRUE(app->post(testing::kTrayQuit));
    EXPECT_EQ(app->wait(20000), 0) << app->log();
    // The same first row both times: that command and nothing else was started, twice.
    EXPECT_EQ(launch_count(data(), last), 2u);
}

TEST_F(StartupProcessTest, TheHotkeyOptionChangesTheHotkeyForThisRunOnly) {
    if (auto why = session_.start()) GTEST_SKIP() << *why;
    AppSettings settings = default_app_settings();
    auto text = serialize_settings_text(settings);
    ASSERT_TRUE(text.ok());
    write_text(data() / "settings.json", *text);
    auto app = start(data(), {"--hidden", "--hotkey", "Ctrl+Alt+Y"}, env(true));
    ASSERT_TRUE(app);
    ASSERT_TRUE(wait_for([&] { return app->log().find('\n') != std::string::npos; }, 20000)) << app->log();
    EXPECT_EQ(app->log(), "hotkey-ready: modifiers=16387 key=89\n");
    ASSERT_EQ(xdotool({"key", "ctrl+alt+y"}), 0);
    EXPECT_TRUE(wait_for([&] { return launcher_visible(); }, 5000));
    app->signal(SIGINT);  // Ctrl+C in a terminal ends it as politely as SIGTERM
    EXPECT_EQ(app->wait(15000), 0);
    EXPECT_EQ(read_text(data() / "settings.json"), *text);
}

TEST_F(StartupProcessTest, AStartupErrorWithADisplayIsShownInAMessageBox) {
    if (auto why = session_.start()) GTEST_SKIP() << *why;
    // With --ui-smoke-report (even without a value) a scripted run never waits for a box.
    Run quiet = run({"--data-dir", data().string(), "--renderer", "vulkan", "--ui-smoke-report"}, env(true));
    EXPECT_EQ(quiet.code, 1);
    EXPECT_EQ(quiet.output, line(kRendererChoices));

    // The box is made before the toolkit was set up; its button is Chinese all the same.
    const fs::path buttons = dir_ / "box-buttons.txt";
    auto boxed_env = env(true);
    boxed_env["MURVALE_TEST_ERROR_BOX_BUTTONS"] = buttons.string();
    auto boxed = start(data(), {"--renderer", "vulkan"}, boxed_env);
    ASSERT_TRUE(boxed);
    ASSERT_TRUE(wait_for([&] { return launcher_visible(); }, 20000)) << boxed->log();  // titled "Murvale"
    EXPECT_EQ(boxed->log(), line(kRendererChoices));
    ASSERT_TRUE(wait_for([&] { return fs::exists(buttons); }, 20000));
    EXPECT_EQ(read_text(buttons), "确定\n");
    EXPECT_EQ(boxed->wait(200), -1);  // waits for the user
    ASSERT_EQ(xdotool({"search", "--onlyvisible", "--name", "^Murvale$", "windowfocus", "--sync"}), 0);
    ASSERT_EQ(xdotool({"key", "Return"}), 0);
    EXPECT_EQ(boxed->wait(10000), 1);

    // A polite termination closes the box as well.
    auto again = start(data(), {"--renderer", "vulkan"}, env(true));
    ASSERT_TRUE(again);
    ASSERT_TRUE(wait_for([&] { return launcher_visible(); }, 20000)) << again->log();
    again->signal(SIGTERM);
    EXPECT_EQ(again->wait(10000), 1);
}

// The box quotes the refused folder as written: markup in its name loads nothing, not even an
// image file beside it.
TEST_F(StartupProcessTest, MarkupInAPathTheStartupErrorBoxQuotesIsShownAsWritten) {
    if (auto why = session_.start()) GTEST_SKIP() << *why;
    const fs::path image = dir_ / "probe.png";
    {
        QImage probe(8, 8, QImage::Format_ARGB32);
        probe.fill(Qt::darkGreen);
        ASSERT_TRUE(probe.save(QString::fromStdString(image.string()), "PNG"));
    }
    const fs::path named = data("<img src=probe.png>");  // the image's name, from the working folder
    fs::create_directories(named);
    ASSERT_EQ(::chmod(named.c_str(), 0777), 0);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, image.c_str(), IN_OPEN), 0);
    const fs::path buttons = dir_ / "box-buttons.txt";
    auto e = env(true);
    e["MURVALE_TEST_ERROR_BOX_BUTTONS"] = buttons.string();
    auto boxed = start(named, {}, e, dir_.path());
    ASSERT_TRUE(boxed);
    // Shown and laid out: a label that read markup has loaded its images by now.
    ASSERT_TRUE(wait_for([&] { return launcher_visible() && fs::exists(buttons); }, 20000)) << boxed->log();
    EXPECT_EQ(without_platform_notices(boxed->log()), line(platform::folder_writable_by_others_refusal(named, 0777)));
    boxed->signal(SIGTERM);
    EXPECT_EQ(boxed->wait(10000), 1);
    alignas(inotify_event) char events[4096];
    EXPECT_LE(::read(watch, events, sizeof events), 0) << "the box opened " << image;
    ::close(watch);
}

}  // namespace
}  // namespace murvale::app

namespace murvale::app {
namespace {

namespace fs = std::filesystem;

// What can sit where the program expects a file.
enum class Odd { fifo, socket, device, directory };
const char* odd_name(Odd o) {
    switch (o) {
        case Odd::fifo: return "fifo";
        case Odd::socket: return "socket";
        case Odd::device: return "device";
        case Odd::directory: return "directory";
    }
    return "?";
}

// Puts `what` at `path`; a device is reached through a link to /dev/null (making device nodes
// needs rights a test does not have everywhere).
bool make_odd(const fs::path& path, Odd what) {
    switch (what) {
        case Odd::fifo: return ::mkfifo(path.c_str(), 0600) == 0;
        case Odd::socket: {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            if (path.native().size() >= sizeof addr.sun_path) return false;
            std::strcpy(addr.sun_path, path.c_str());
            const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            ::close(fd);
            return ok;
        }
        case Odd::device: return ::symlink("/dev/null", path.c_str()) == 0;
        case Odd::directory: return ::mkdir(path.c_str(), 0700) == 0;
    }
    return false;
}

// The kind of file at `path`, not following a link.
mode_t kind_of(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

class OddFileTest : public StartupProcessTest {};

TEST_F(OddFileTest, OddFilesReadAtStartUpAreRefusedWithASentenceAtOnceAndLeftAsTheyWere) {
    struct Case {
        const char* file;
        bool ends_start;                // else the program runs on and says so in its status line
        std::string_view sentence;      // what the output starts with
    };
    const std::vector<Case> files{
        {"settings.json", true, kSettingsUnreadablePrefix},
        {"murvale.db", true, ""},
        {"window-position.json", false, ""},
    };
    for (const Case& c : files) {
        for (const Odd odd : {Odd::fifo, Odd::socket, Odd::device, Odd::directory}) {
            SCOPED_TRACE(std::string(c.file) + " as " + odd_name(odd));
            const fs::path d = data(std::string("odd-") + odd_name(odd) + "-" + c.file);
            fs::create_directories(d);
            ASSERT_TRUE(make_odd(d / c.file, odd));
            const mode_t before = kind_of(d / c.file);
            const auto start = std::chrono::steady_clock::now();
            if (c.ends_start) {
                const Run r = run({"--data-dir", d.string(), "--no-hotkey", "--test-no-tray"}, env(), 20000);
                const auto took = std::chrono::steady_clock::now() - start;
                EXPECT_EQ(r.code, 1) << r.output;
                EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
                EXPECT_EQ(r.output.rfind(std::string(c.sentence), 0), 0u) << r.output;
                // Our sentence, never SQLite's text alone.
                if (std::string_view(c.file) == "murvale.db") {
                    EXPECT_NE(r.output.find("命令库"), std::string::npos) << r.output;
                }
                // Bounded by the run's own time-out; the time taken is printed when it fails.
                EXPECT_LT(took, std::chrono::seconds(15));
            } else {
                auto first = start_program(d);
                quit_when_up(first);
            }
            EXPECT_EQ(kind_of(d / c.file), before);
        }
    }
}

TEST_F(OddFileTest, ASecondStartThatCannotReachTheFirstSaysSoAndFails) {
    fs::create_directories(data());
    auto ep = platform::instance_endpoint_for(data(), runtime());
    ASSERT_TRUE(ep.ok());
    // A first instance that holds the lock and never answers (hung before its window exists).
    platform::InstanceLock held;
    ASSERT_EQ(*platform::InstanceLock::try_acquire(*ep, held), platform::InstanceLock::Outcome::acquired);
    const Run r = run({"--data-dir", data().string(), "--no-hotkey", "--test-no-tray"}, env(), 20000);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.output, line(murvale::kInstanceUnreachable));
}

}  // namespace
}  // namespace murvale::app

namespace murvale::app {
namespace {

namespace fs = std::filesystem;

// Processes of a bus library's own start (dbus-launch, dbus-daemon) that run for `display`.
std::vector<std::string> bus_processes_for(const std::string& display) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string pid = e.path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string comm = platform::testing::slurp(e.path() / "comm");
        if (comm.rfind("dbus-", 0) != 0) continue;
        while (!comm.empty() && comm.back() == '\n') comm.pop_back();
        const std::string environ = platform::testing::slurp(e.path() / "environ");
        if (environ.find(std::string("DISPLAY=") + display + '\0') != std::string::npos ||
            environ.find(std::string("DISPLAY=") + display) == 0)
            out.push_back(pid + " " + comm);
    }
    return out;
}

TEST_F(StartupProcessTest, WithoutASessionBusNoneIsStartedForTheDisplay) {
    if (auto why = session_.start()) GTEST_SKIP() << *why;
    auto e = env(true);
    e["DBUS_SESSION_BUS_ADDRESS"] = "";  // the session names no bus
    auto first = start(data(), {"--no-hotkey", "--test-no-tray", "--demo", "3"}, e);
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->wait_until_up(20000)) << first->log();
    EXPECT_EQ(bus_processes_for(session_.display()), std::vector<std::string>{});
    EXPECT_TRUE(first->post(testing::kTrayQuit));  // the tray's quit
    EXPECT_EQ(first->wait(15000), 0) << first->log();
    const auto left = bus_processes_for(session_.display());
    EXPECT_EQ(left, std::vector<std::string>{});
    // Nothing may outlive the test, even when it fails.
    for (const auto& p : left) ::kill(std::stoi(p), SIGTERM);
}

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 07777;
}

TEST_F(StartupProcessTest, AFirstStartMakesAPrivateDataFolderAndAnExistingOneKeepsItsRights) {
    const mode_t old_mask = ::umask(0);
    auto first = start_program(data());
    ::umask(old_mask);
    quit_when_up(first);
    EXPECT_EQ(mode_of(data()), 0700u);
    EXPECT_EQ(mode_of(data() / "murvale.db"), 0600u);

    // As an earlier version left them: the folder is used as it is, the library is private again.
    ::chmod(data().c_str(), 0755);
    ::chmod((data() / "murvale.db").c_str(), 0644);
    auto again = start_program(data());
    quit_when_up(again);
    EXPECT_EQ(mode_of(data()), 0755u);
    EXPECT_EQ(mode_of(data() / "murvale.db"), 0600u);
}

// The private copies an ended program left in the temporary folder (killed during a check or a
// restore) are removed by the next start; what is not ours stays.
TEST_F(StartupProcessTest, AStartRemovesTheCopiesEndedProgramsLeftInTheTemporaryFolder) {
    const fs::path temp = dir_ / "tmp";
    testing::private_folder(temp);
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    int status = 0;
    ::waitpid(ended, &status, 0);
    const std::string left = std::string(runtime::kRecoveryCopiesPrefix) + std::to_string(ended) + "-1";
    const std::string import_left = std::string(runtime::kImportCopiesPrefix) + std::to_string(ended) + "-2-0";
    const std::string other = std::string(runtime::kRecoveryCopiesPrefix) + "notes";
    for (const std::string& name : {left, import_left, other}) write_text(temp / name / "murvale.db", "copy");
    auto e = env();
    e["TMPDIR"] = temp.string();
    auto first = start(data(), {"--no-hotkey", "--test-no-tray"}, e);
    quit_when_up(first);
    EXPECT_FALSE(fs::exists(temp / left));
    EXPECT_FALSE(fs::exists(temp / import_left));
    EXPECT_TRUE(fs::exists(temp / other / "murvale.db"));
}

// A folder others may write into (a shared /tmp-like folder, a group folder) is refused with its
// rights and left exactly as it was: nobody else loses access to it or to their own files there.
TEST_F(StartupProcessTest, ADataFolderOthersMayWriteIntoIsRefusedAndKeepsItsRights) {
    struct Case {
        const char* name;
        mode_t mode;
    };
    for (const Case& c : {Case{"sticky for all", 01777}, Case{"shared with the group", 02775}}) {
        SCOPED_TRACE(c.name);
        const fs::path shared = data(std::string("shared-") + std::to_string(c.mode));
        fs::create_directories(shared);
        ASSERT_EQ(::chmod(shared.c_str(), c.mode), 0);
        write_text(shared / "other", "theirs");
        // Another user's file in it, where the test may make one.
        const bool chowned = ::geteuid() == 0 && ::chown((shared / "other").c_str(), 65534, 65534) == 0;
        const Run r = run({"--data-dir", shared.string(), "--no-hotkey", "--hidden", "--demo", "1"}, env());
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(without_platform_notices(r.output),
                  line(platform::folder_writable_by_others_refusal(shared, c.mode)));
        EXPECT_EQ(mode_of(shared), c.mode);
        EXPECT_FALSE(fs::exists(shared / "murvale.db"));
        struct stat st {};
        ASSERT_EQ(::lstat((shared / "other").c_str(), &st), 0);
        if (chowned) EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(read_text(shared / "other"), "theirs");
    }
}

// Another user who may rename folders above the data folder could put their own in its place: a
// folder others may write into without the sticky bit, anywhere above, is refused with its name
// before anything is made; a sticky one like /tmp is fine.
TEST_F(StartupProcessTest, ADataFolderBelowAFolderOthersMayWriteIntoIsRefusedNamingThatFolder) {
    struct Case {
        const char* name;
        std::string open;   // below the test's folder, with `mode`
        mode_t mode;
        std::string below;  // the data folder, below `open`
        bool refused;
    };
    for (const Case& c : {Case{"the parent", "open-parent", 0777, "D", true},
                          Case{"further up", "open-up", 0777, "mid/D", true},
                          Case{"sticky for all", "sticky", 01777, "D", false}}) {
        SCOPED_TRACE(c.name);
        const fs::path open = dir_ / c.open;
        fs::create_directories(open);
        ASSERT_EQ(::chmod(open.c_str(), c.mode), 0);
        const fs::path folder = open / c.below;
        if (!c.refused) {
            auto up = start_program(folder);
            quit_when_up(up);
            EXPECT_TRUE(fs::exists(folder / "murvale.db"));
            continue;
        }
        const Run r = run({"--data-dir", folder.string(), "--no-hotkey", "--hidden", "--demo", "1"}, env());
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(without_platform_notices(r.output), line(platform::folder_below_writable_refusal(folder, open, c.mode)));
        EXPECT_TRUE(fs::is_empty(open)) << "made below " << open;
        EXPECT_EQ(mode_of(open), c.mode);
    }
}

// The instance lock is the owner's alone: another user who may read the data folder holds flock on
// it and on every file there they can open, and the owner's start is still the running instance.
TEST_F(StartupProcessTest, AnotherUserWhoMayReadTheDataFolderCannotKeepItsOwnerOut) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    {
        auto first = start_program(data());
        quit_when_up(first);
    }
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(data().c_str(), 0755), 0);
    std::vector<std::string> names{data().string()};
    for (const auto& e : fs::directory_iterator(data())) names.push_back(e.path().string());
    platform::testing::StrangerHoldingLocks stranger(names);
    ASSERT_TRUE(stranger.started());
    const std::optional<std::vector<bool>> held = stranger.held();
    std::optional<testing::RunningProgram> owner;
    if (held) owner = start_program(data());
    if (owner) quit_when_up(owner);
    stranger.release();
    ASSERT_TRUE(held);
    EXPECT_GE(std::count(held->begin(), held->end(), true), 1) << "the stranger held nothing: the test proves nothing";
}

// Icon theme and MIME files that are links to the library, with the app icons on: once the icon
// thread has drawn the launcher's rows (the theme lookups end at a loose icon, read last), another
// process still sees the library's locks.
TEST_F(StartupProcessTest, IconThemeAndMimeFilesThatLinkToTheLibraryLeaveItsLocks) {
    if (auto why = session_.start()) GTEST_SKIP() << *why;
    const fs::path home = dir_ / "home";
    const fs::path share = dir_ / "share";
    const fs::path db = data() / "murvale.db";
    testing::private_folder(data());
    auto settings = default_app_settings();
    settings.show_app_icons = true;
    auto text = serialize_settings_text(settings);
    ASSERT_TRUE(text.ok()) << text.message();
    write_text(data() / "settings.json", *text);
    for (const auto& [at, own] : std::vector<std::pair<fs::path, std::string>>{
             {home / ".icons" / "default" / "index.theme", ""},
             {home / ".icons" / "hicolor" / "index.theme", "-shm"},
             {share / "icons" / "default" / "index.theme", ""},
             {share / "icons" / "hicolor" / "index.theme", "-shm"},
             {share / "mime" / "mime.cache", ""},
             {share / "mime" / "globs2", "-shm"}}) {
        fs::create_directories(at.parent_path());
        fs::create_symlink(db.string() + own, at);
    }
    // Where every lookup of a file's icon ends; its read comes after the theme's and Qt's.
    {
        QImage icon(32, 32, QImage::Format_ARGB32);
        icon.fill(Qt::darkGreen);
        ASSERT_TRUE(icon.save(QString::fromStdString((home / ".icons" / "text-x-generic.png").string()), "PNG"));
    }
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, (home / ".icons" / "text-x-generic.png").c_str(), IN_CLOSE_NOWRITE), 0);
    const auto icon_read = [watch] {
        alignas(inotify_event) char buf[4096];
        return ::read(watch, buf, sizeof buf) > 0;
    };

    auto e = env(true);
    e["HOME"] = home.string();
    e["XDG_DATA_HOME"] = share.string();
    auto app = start(data(), {"--demo", "5"}, e);
    ASSERT_TRUE(app);
    ASSERT_TRUE(wait_for([&] { return launcher_visible(); }, 30000)) << app->log();
    ASSERT_TRUE(wait_for([&] { return focused_window_name() == "Murvale"; }, 30000));
    ASSERT_EQ(xdotool({"type", "calc"}), 0);
    const bool drawn = wait_for(icon_read, 60000);
    ::close(watch);
    ASSERT_TRUE(drawn) << app->log();
    EXPECT_TRUE(platform::testing::another_process_sees_lock(db));
    EXPECT_TRUE(platform::testing::another_process_sees_lock(db.string() + "-shm"));
    EXPECT_TRUE(app->post(testing::kTrayQuit));
    EXPECT_EQ(app->wait(20000), 0) << app->log();
}

}  // namespace
}  // namespace murvale::app
