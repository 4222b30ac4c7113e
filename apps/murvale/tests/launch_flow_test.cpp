// End to end on the real system layer: the demo library in murvale.db, the launcher window
// offscreen, and fake xdg-open, pkexec and terminal programs first on PATH that log their argv
// and working folder; a private session bus with a fake file manager for locating.
#include "launcher/launch_controller.h"

#include "launcher_test_support.h"
#include "murvale/runtime/service.h"
#include "murvale/platform/test_bus.h"
#include "murvale/platform/test_support.h"
#include "murvale/store/library.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace murvale::app {
namespace {

namespace fs = std::filesystem;
using testing::spin_until;
using testing::TempFolder;

// Runs launches through real child processes and a database on disk. FakeProgramFolder writes
// shell scripts that log how they were called, the LaunchFlow fixture opens the service and the
// window, and the tests invoke rows and read the logs back. A cleared launching flag does not mean
// that the child has written its log, so tests wait for both. A command edited through the service
// must be searched again before it is launched, and launch_count() comes last because it shuts the
// service down.
QString q(const char* s) { return QString::fromUtf8(s); }

// One run of a fake program: the folder it ran in and its arguments, without the program's own
// name.
struct LoggedCall {
    std::string cwd;
    std::vector<std::string> args;
};

// Owns a temporary folder with the scripts and their logs, and holds PATH changed for as long as
// it lives. Only one should exist at a time, because PATH belongs to the whole process.
class FakeProgramFolder {
public:
    // The fakes come first on PATH, so they win over installed programs of the same name; /usr/bin
    // and /bin stay for the tools the scripts may need.
    FakeProgramFolder() {
        fs::create_directories(bin());
        if (const char* p = std::getenv("PATH")) old_path_ = p;
        ::setenv("PATH", (bin().string() + ":/usr/bin:/bin").c_str(), 1);
        ::unsetenv("LOCALAPPDATA");
        ::unsetenv("SystemRoot");
    }
    ~FakeProgramFolder() { ::setenv("PATH", old_path_.c_str(), 1); }

    fs::path bin() const { return dir_ / "bin"; }
    // Writes a script that appends its folder and arguments to <name>.log, then runs `tail`, then
    // exits with `exit_code`. When the tail ends in exec, the shell is replaced and the exit code
    // is that of the other program.
    fs::path add(const std::string& name, int exit_code = 0, const std::string& tail = "") {
        const fs::path path = bin() / name;
        std::ofstream out(path);
        out << "#!/bin/sh\n{ printf 'cwd=%s\\n' \"$(pwd)\"; for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done; "
               "printf 'end\\n'; } >> '"
            << (dir_ / (name + ".log")).string() << "'\n"
            << tail << "\nexit " << exit_code << "\n";
        // Closing writes out the buffered text, so the script is complete before it is made
        // executable.
        out.close();
        ::chmod(path.c_str(), 0755);
        return path;
    }
    // Reads the log back into calls. The lines "cwd=/a", "arg=x", "end" give one call in /a with
    // the argument "x". A call without its "end" line is left out, so a script still writing is
    // not seen half done. A missing log gives an empty list, which is how a test shows that a
    // program never ran.
    std::vector<LoggedCall> calls(const std::string& name) const {
        std::vector<LoggedCall> out;
        std::ifstream in(dir_ / (name + ".log"));
        std::string line;
        LoggedCall current;
        while (std::getline(in, line)) {
            if (line.rfind("cwd=", 0) == 0) current.cwd = line.substr(4);
            else if (line.rfind("arg=", 0) == 0) current.args.push_back(line.substr(4));
            else if (line == "end") out.push_back(std::exchange(current, {}));
        }
        return out;
    }
    // Needed because a started program runs on its own and may log after the launch has been
    // reported as done.
    bool wait_calls(const std::string& name, std::size_t n) const {
        return spin_until([&] { return calls(name).size() >= n; });
    }
    const fs::path& dir() const { return dir_.path(); }

private:
    TempFolder dir_;
    std::string old_path_;
};

// The demo library as the program opens it, with the real launcher platform.
class LaunchFlow : public ::testing::Test {
protected:
    void SetUp() override {
        reset_ui_state();
        // A fake player, so the tests play no sound.
        configure_sound_cues({std::make_shared<platform::FakeSoundPlayer>(), std::nullopt});
        auto opened = runtime::open_runtime_service(data.path(), 5, 1);
        ASSERT_TRUE(opened.ok()) << opened.message();
        service.emplace(std::move(*opened));
        context = std::make_shared<LauncherContext>(*service);
        // The tests spin the event loop themselves, so a request to quit it must do nothing.
        context->neighbours.quit_event_loop = [] {};
        auto made = new_launcher_window(engine);
        ASSERT_TRUE(made.ok()) << made.message();
        window = std::move(*made);
        install_launcher_handlers(*window, context);
    }
    // The window goes first and its queued events are delivered while the service is still there;
    // then the service is shut down. The check on `service` covers a SetUp that stopped before
    // opening it.
    void TearDown() override {
        window.reset();
        QCoreApplication::processEvents();
        if (service) runtime::shutdown_runtime_service(*service);
        configure_sound_cues({});
    }
    // The launch count of the command with this alias, read back from murvale.db.
    std::uint64_t launch_count(const std::string& alias) {
        // The file is read through a connection of its own, after the service has stopped working
        // on it. Nothing that needs the service can follow in the test.
        runtime::shutdown_runtime_service(*service);
        auto connection = store::open_store(data.path() / "murvale.db");
        EXPECT_TRUE(connection.ok());
        auto commands = store::load_commands(*connection);
        auto usage = store::load_usage(*connection);
        EXPECT_TRUE(commands.ok() && usage.ok());
        // A command without a usage entry has never been counted and gives 0; an alias that is not
        // in the database is a test failure instead.
        for (const auto& c : *commands)
            if (c.alias == alias) return usage->count(c.id) ? usage->at(c.id).launch_count : 0;
        ADD_FAILURE() << "no command " << alias;
        return 0;
    }
    // Returns the stored command behind the first row for "calc", ready to be edited and saved
    // again under the same id. The result is not checked, so the demo library must contain a
    // match.
    Command calc() {
        window->invoke_query_changed(q("calc"));
        return *load_command_for_row(*service, *window->result_row(0));
    }

    // Members are destroyed in reverse order: the window before its engine, and the service before
    // the data folder. The fakes go last, so PATH stays changed until everything else is gone.
    FakeProgramFolder fakes;
    TempFolder data;
    std::optional<runtime::RuntimeService> service;
    SharedLauncherContext context;
    QQmlEngine engine;
    std::unique_ptr<LauncherWindow> window;
};

TEST_F(LaunchFlow, TypingCalcAndEnterStartsItsTargetAndCountsIt) {
    // The demo's calc opens "calc.exe": here a fake program in the current folder, and an opener
    // that starts what it is given, as the desktop's opener does for a program.
    const fs::path cwd = fakes.dir() / "cwd";
    fs::create_directories(cwd);
    // The opener gets "calc.exe" and runs ./calc.exe in its current folder; a target that starts
    // with / is run as it is.
    fakes.add("xdg-open", 0, "case \"$1\" in /*) exec \"$1\";; *) exec \"./$1\";; esac");
    // The copy still logs to the same calc.exe.log, because the script holds the full path of its
    // log.
    fs::copy_file(fakes.add("calc.exe"), cwd / "calc.exe");
    const fs::path old_cwd = fs::current_path();
    // The child inherits this folder, which is how the relative target is found.
    fs::current_path(cwd);

    window->invoke_show_launcher();
    launcher_window_probe(*window, q("calc"));
    ASSERT_GT(window->result_count(), 0);
    ASSERT_EQ(window->result_row(0)->alias, q("calc"));
    ASSERT_TRUE(window->can_launch());
    window->invoke_accept_input();  // what Enter in the search box does
    EXPECT_EQ(window->status_text(), q("正在启动…"));
    // The result is kept and the old folder restored before the ASSERT, as an early return would
    // leave the whole process in a folder about to be deleted.
    const bool done = spin_until([&] { return !window->launching(); });
    fs::current_path(old_cwd);
    ASSERT_TRUE(done);
    EXPECT_TRUE(window->info_details().isEmpty()) << window->info_details().toStdString();
    ASSERT_TRUE(fakes.wait_calls("xdg-open", 1));
    EXPECT_EQ(fakes.calls("xdg-open")[0].args, std::vector<std::string>{"calc.exe"});
    ASSERT_TRUE(fakes.wait_calls("calc.exe", 1));
    EXPECT_EQ(fakes.calls("calc.exe")[0].cwd, cwd.string());
    EXPECT_FALSE(window->is_shown());
    EXPECT_EQ(launch_count("calc"), 1u);
}

TEST_F(LaunchFlow, AProgramTargetIsStartedWithItsArgumentsInItsFolder) {
    const fs::path program = fakes.add("fake-calc");
    Command c = calc();
    c.kind = CommandKind::program;
    c.target = program.string();
    // Both must arrive as single, unchanged arguments. If a shell were involved, the first would
    // split at the space and the second would be run as a command.
    c.args = {"one two", "$(echo no)"};
    c.working_dir = fakes.dir().string();
    auto saved = runtime::request_save_command(*service, c);
    ASSERT_TRUE(saved.ok());
    // Waits for the service's answer, so the save is finished before the next search.
    ASSERT_TRUE(saved->recv().value().ok());
    // Builds the row anew from the saved command; the row from calc() is older than the save and
    // would be refused as changed.
    window->invoke_query_changed(q("calc"));
    window->set_extra_args_open(true);
    window->set_extra_args_text(q("extra"));
    window->invoke_launch_row(0);
    ASSERT_TRUE(spin_until([&] { return !window->launching(); }));
    ASSERT_TRUE(fakes.wait_calls("fake-calc", 1));
    const auto call = fakes.calls("fake-calc")[0];
    EXPECT_EQ(call.args, (std::vector<std::string>{"one two", "$(echo no)", "extra"}));
    EXPECT_EQ(call.cwd, fakes.dir().string());
    EXPECT_EQ(launch_count("calc"), 1u);
}

TEST_F(LaunchFlow, RunAsAdministratorGoesThroughPkexec) {
    const fs::path program = fakes.add("admin-calc");
    // Stands in for pkexec without asking for rights: it drops a leading --keep-cwd and runs the
    // rest in its own place.
    fakes.add("pkexec", 0, "[ \"$1\" = --keep-cwd ] && shift; exec \"$@\"");
    Command c = calc();
    c.kind = CommandKind::program;
    c.target = "admin-calc";  // a bare name: started by its full path
    c.args = {"a;b"};
    ASSERT_TRUE(runtime::request_save_command(*service, c)->recv().value().ok());
    window->invoke_query_changed(q("calc"));
    window->invoke_launch_row_as_admin(0);
    ASSERT_TRUE(spin_until([&] { return !window->launching(); }));
    ASSERT_TRUE(fakes.wait_calls("pkexec", 1));
    // The script logs before its tail drops anything, so this is the exact list the launcher
    // passed: the full path in place of the bare name, and "a;b" as one argument.
    EXPECT_EQ(fakes.calls("pkexec")[0].args, (std::vector<std::string>{program.string(), "a;b"}));
    ASSERT_TRUE(fakes.wait_calls("admin-calc", 1));
    EXPECT_EQ(launch_count("calc"), 1u);
}

TEST_F(LaunchFlow, DeclinedElevationOnlySaysSo) {
    fakes.add("admin-calc");
    // pkexec exits with 126 when the user dismisses the authorization dialog. This fake has no
    // tail, so it never runs the program.
    fakes.add("pkexec", 126);
    Command c = calc();
    c.kind = CommandKind::program;
    c.target = "admin-calc";
    ASSERT_TRUE(runtime::request_save_command(*service, c)->recv().value().ok());
    window->invoke_query_changed(q("calc"));
    window->invoke_launch_row_as_admin(0);
    ASSERT_TRUE(spin_until([&] { return !window->launching(); }));
    EXPECT_EQ(window->status_text(), q("没有以管理员身份运行：已取消，或 pkexec 没有得到授权。"));
    EXPECT_EQ(window->info_details(), QString());
    EXPECT_TRUE(fakes.calls("admin-calc").empty());
    // The elevation was asked for but nothing started, so the count stays at 0.
    EXPECT_EQ(launch_count("calc"), 0u);
}

TEST_F(LaunchFlow, TerminalAndLocateUseTheFakePrograms) {
    fakes.add("x-terminal-emulator");
    auto daemon = platform::testing::PrivateSessionBus::start();
    ASSERT_TRUE(daemon) << "dbus-daemon could not be started";
    const char* old_address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string saved_address = old_address ? old_address : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", daemon->address().c_str(), 1);
    // Restores the address in a destructor, because the ASSERTs below can leave the test early. An
    // address that was unset before is unset again, not set to an empty text.
    struct Restore {
        std::string address;
        ~Restore() {
            if (address.empty()) ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
            else ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        }
    } restore{saved_address};
    auto file_manager = platform::testing::BusPeer::connect(daemon->address());
    ASSERT_TRUE(file_manager.ok()) << file_manager.error().message;
    // The name must be owned before the locate action, since the call is addressed to this name on
    // the private bus.
    ASSERT_TRUE((*file_manager)->own_name("org.freedesktop.FileManager1").ok());
    const fs::path target = fakes.dir() / "docs" / "report.pdf";
    fs::create_directories(target.parent_path());
    std::ofstream(target) << "x";
    Command c = calc();
    c.target = target.string();
    ASSERT_TRUE(runtime::request_save_command(*service, c)->recv().value().ok());
    window->invoke_query_changed(q("calc"));

    window->invoke_open_terminal_row(0);
    // These actions are not launches, so the launching flag says nothing about them; the status
    // text is the sign that they are done.
    ASSERT_TRUE(spin_until([&] { return window->status_text().startsWith(q("已在")); }))
        << window->status_text().toStdString();
    EXPECT_EQ(window->status_text(),
              q("已在 x-terminal-emulator 中打开：") + QString::fromStdString(target.parent_path().string()));
    ASSERT_TRUE(fakes.wait_calls("x-terminal-emulator", 1));
    // For a file target the terminal opens in the folder that holds it. The folder is handed over
    // as the working folder of the process, so there are no arguments.
    EXPECT_EQ(fakes.calls("x-terminal-emulator")[0].cwd, target.parent_path().string());
    EXPECT_TRUE(fakes.calls("x-terminal-emulator")[0].args.empty());

    window->invoke_locate_row(0);
    ASSERT_TRUE(spin_until([&] { return window->status_text().startsWith(q("已在文件管理器中定位")); }))
        << window->status_text().toStdString();
    const auto shown = (*file_manager)->calls();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].call.member, "ShowItems");
    // ShowItems takes a list of URIs and a startup id, which makes two arguments; the list must
    // name the file itself, so that it can be selected in its folder.
    ASSERT_EQ(shown[0].call.args.size(), 2u);
    EXPECT_EQ(shown[0].call.args[0].as_strings(), std::vector<std::string>{"file://" + target.string()});
    // Neither action launches anything or counts.
    EXPECT_EQ(launch_count("calc"), 0u);
}

}  // namespace
}  // namespace murvale::app
