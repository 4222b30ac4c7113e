#include "murvale/platform/terminal.h"

#include "fake_programs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace murvale::platform {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

void make_program(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "#!/bin/sh\n";
    ::chmod(p.c_str(), 0755);
}

TEST(ChooseTerminal, FollowsTheCandidateOrder) {
    TempDir tmp;
    const auto a = tmp / "a";
    const auto b = tmp / "b";
    const auto local = tmp / "local";
    const auto root = tmp / "root";
    TerminalEnvironment env{a.string() + ":" + b.string(), local.string(), root.string()};
    using S = TerminalStyle;
    EXPECT_EQ(choose_terminal(env), std::nullopt);

    make_program(b / "xterm");
    EXPECT_EQ(choose_terminal(env), (TerminalChoice{"xterm", (b / "xterm").string(), S::native}));
    make_program(b / "konsole");
    EXPECT_EQ(choose_terminal(env)->name, "konsole");
    make_program(b / "x-terminal-emulator");
    EXPECT_EQ(choose_terminal(env)->name, "x-terminal-emulator");
    make_program(b / "powershell.exe");
    EXPECT_EQ(choose_terminal(env), (TerminalChoice{"PowerShell", (b / "powershell.exe").string(), S::powershell}));
    // The system PowerShell only counts as a regular file.
    fs::create_directories(root / "System32/WindowsPowerShell/v1.0/powershell.exe");
    EXPECT_EQ(choose_terminal(env)->program, (b / "powershell.exe").string());
    fs::remove(root / "System32/WindowsPowerShell/v1.0/powershell.exe");
    make_program(root / "System32/WindowsPowerShell/v1.0/powershell.exe");
    EXPECT_EQ(choose_terminal(env)->program, (root / "System32/WindowsPowerShell/v1.0/powershell.exe").string());
    // pwsh.exe on PATH wins over the system PowerShell.
    make_program(a / "pwsh.exe");
    EXPECT_EQ(choose_terminal(env)->program, (a / "pwsh.exe").string());
    // Windows Terminal under the local application data folder: any kind of object counts.
    fs::create_directories(local / "Microsoft/WindowsApps/wt.exe");
    EXPECT_EQ(choose_terminal(env),
              (TerminalChoice{"Windows Terminal", (local / "Microsoft/WindowsApps/wt.exe").string(), S::windows_terminal}));
    make_program(b / "wt.exe");
    EXPECT_EQ(choose_terminal(env)->program, (b / "wt.exe").string());
}

TEST(ChooseTerminal, UnsetVariablesSkipTheirCandidates) {
    TempDir tmp;
    make_program(tmp / "local/Microsoft/WindowsApps/wt.exe");
    EXPECT_EQ(choose_terminal({std::nullopt, std::nullopt, std::nullopt}), std::nullopt);
    EXPECT_EQ(choose_terminal({std::string(""), (tmp / "local").string(), std::nullopt})->name, "Windows Terminal");
}

TEST(TerminalStartRequest, ArgumentsPerStyle) {
    const std::string folder = "/home/me/a;b;c";
    auto wt = terminal_start_request({"Windows Terminal", "/x/wt.exe", TerminalStyle::windows_terminal}, folder);
    EXPECT_EQ(wt.program, "/x/wt.exe");
    EXPECT_EQ(wt.args, (std::vector<std::string>{"-d", "/home/me/a\\;b\\;c"}));
    EXPECT_EQ(wt.working_dir, "");
    auto ps = terminal_start_request({"PowerShell", "/x/pwsh.exe", TerminalStyle::powershell}, folder);
    EXPECT_EQ(ps.args, std::vector<std::string>{"-NoLogo"});
    EXPECT_EQ(ps.working_dir, folder);
    auto native = terminal_start_request({"xterm", "/usr/bin/xterm", TerminalStyle::native}, folder);
    EXPECT_TRUE(native.args.empty());
    EXPECT_EQ(native.working_dir, folder);
}

TEST(TerminalStartRequest, StartsTheFakeTerminalInTheFolder) {
    testing::FakePrograms fakes;
    fakes.add("x-terminal-emulator");
    fakes.use_fakes_alone();
    auto choice = choose_terminal(current_terminal_environment());
    ASSERT_TRUE(choice.has_value());
    const auto folder = fakes.dir() / "a;b";
    fs::create_directories(folder);
    ASSERT_TRUE(spawn_detached(terminal_start_request(*choice, folder.string())).ok());
    for (int i = 0; i < 500 && fakes.calls("x-terminal-emulator").empty(); ++i) ::usleep(10000);
    const auto calls = fakes.calls("x-terminal-emulator");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].cwd, folder.string());
    EXPECT_TRUE(calls[0].args.empty());
}

}  // namespace
}  // namespace murvale::platform
