// The launch controller against the launcher window offscreen, a recording platform and a
// runtime service over an in-memory store.
#include "launcher/launch_controller.h"

#include "launcher_test_support.h"
#include "murvale/core/command_rules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace murvale::app {
namespace {

using testing::LauncherHarness;
using testing::program_command;
using testing::spin_until;

// Checks launching from the list of results. Two rule tests need no window; the fixtures type a
// query into the harness, invoke a row and then compare the window's texts, the starts the
// platform recorded and the counts in the library. Refusals on the UI thread show at once and
// start no thread, results of a job need wait_launch_done(), and usage counts arrive later still,
// hence spin_until(). Setting hold_jobs before a launch and calling release_jobs() after it opens
// a gap in which a test can look at the pending state or change the library.
QString q(const char* s) { return QString::fromUtf8(s); }

// The whole text must be one optional sign followed by digits: leading zeros pass, while spaces,
// exponents, hex and a second sign give no value. 9223372036854775808 is one above INT64_MAX and
// must come back empty, not wrapped to a negative id.
TEST(LaunchControllerRules, RowNumbersAreStrictSigned64BitDecimals) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    };
    const Case cases[] = {
        {"0", 0},
        {"42", 42},
        {"+7", 7},
        {"-12", -12},
        {"007", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_row_number(c.text), c.value) << c.text;
}

// Inner spaces become hyphens in the alias, and the title keeps the text as typed. Input that is a
// single word after trimming, such as "  calc  ", gives the alias alone and leaves the title
// empty. Non-ASCII text must survive the slug.
TEST(LaunchControllerRules, DraftFromUnmatchedInput) {
    struct Case {
        const char* input;
        const char* alias;
        const char* title;
    };
    const Case cases[] = {
        {"hello world", "hello-world", "hello world"},
        {"  calc  ", "calc", ""},
        {"", "", ""},
        {"- -", "- -", ""},  // its slug is empty: the query itself stays the alias
        {"记事 本", "记事-本", "记事 本"},
    };
    for (const auto& c : cases) {
        const Command d = draft_from_launcher_input(c.input);
        EXPECT_EQ(d.alias, c.alias) << c.input;
        EXPECT_EQ(d.title, c.title) << c.input;
        EXPECT_EQ(d.target, "");
        EXPECT_EQ(d.id, 0);
        EXPECT_EQ(d.kind, CommandKind::open);
        EXPECT_TRUE(d.enabled);
    }
}

// Fixture over six commands whose ids follow their place in the constructor's list. Tests use
// those ids directly: command(1) is "tool" and remove(4) deletes "tool2", so inserting a command
// in the middle breaks them.
class LaunchController : public ::testing::Test {
protected:
    // Four aliases begin with "tool", which gives the scroll test a row 3 to highlight, and the
    // exact alias must still rank first. "calc" is of the open kind and "tool" is a program with
    // an argument of its own; the tests need both kinds.
    LaunchController()
        : h({program_command("tool", "/opt/tool", {"--one"}), new_command("site", "网站", "https://example.org"),
             new_command("calc", "计算器", "calc.exe"), program_command("tool2", "/opt/tool2"),
             program_command("tool3", "/opt/tool3"), program_command("tool4", "/opt/tool4")}) {}

    // Types the query and checks the first row is the command named.
    void search(const char* query, const char* first_alias) {
        h.type(q(query));
        // A failed ASSERT returns from search() alone, and the calling test goes on with whatever
        // rows the window has.
        ASSERT_GT(h.window->result_count(), 0) << query;
        ASSERT_EQ(h.window->result_row(0)->alias, q(first_alias));
    }
    // Compares the title in full but just the end of the details, because details can start with
    // lines for the alias and target. The details must also stay folded, and the status line must
    // carry the general hint, not the reason itself.
    void expect_failure(const QString& title, const QString& details_tail) {
        EXPECT_FALSE(h.window->launching());
        EXPECT_EQ(h.window->info_title(), title);
        EXPECT_TRUE(h.window->info_details().endsWith(details_tail)) << h.window->info_details().toStdString();
        EXPECT_FALSE(h.window->info_details_open());
        EXPECT_EQ(h.window->status_text(), q("启动未完成，你可以编辑命令或查看详情。"));
    }

    // Built anew for each test, so counts, serials and recorded threads start from nothing.
    LauncherHarness h;
};

TEST_F(LaunchController, ProgramLaunchStartsCountsAndHides) {
    h.window->invoke_show_launcher();
    ASSERT_TRUE(h.window->is_shown());
    search("tool", "tool");
    // A leftover failure text, so that the empty details checked below prove that starting a
    // launch clears them.
    h.window->set_info_details(q("旧的失败"));
    // Keeps the job from running, otherwise the launching state could be over before it is
    // checked.
    h.platform->hold_jobs = true;
    h.window->invoke_launch_row(0);
    EXPECT_TRUE(h.window->launching());
    EXPECT_EQ(h.window->status_text(), q("正在启动…"));
    EXPECT_EQ(h.window->info_details(), QString());
    // The row is remembered when the launch starts, before anyone knows whether it will fail.
    EXPECT_EQ(h.window->failed_row().alias, q("tool"));
    EXPECT_EQ(h.platform->threads(), std::vector<std::string>{"murvale-launch"});

    h.platform->release_jobs();
    ASSERT_TRUE(h.wait_launch_done());
    EXPECT_EQ(h.window->status_text(), QString());
    EXPECT_FALSE(h.window->is_shown());
    const auto started = h.platform->backend.started();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, "/opt/tool");
    EXPECT_EQ(started[0].args, std::vector<std::string>{"--one"});
    // The count is recorded apart from the launch itself and can land after the window has already
    // hidden.
    ASSERT_TRUE(spin_until([&] { return h.library.launches().size() == 1; }));
    EXPECT_EQ(h.library.launches(), std::vector<std::int64_t>{1});
    EXPECT_TRUE(h.platform->diagnostics().empty());
}

// The target goes to the shell exactly as stored; the start list that program commands use plays
// no part here.
TEST_F(LaunchController, OpenKindHandsTheTargetToTheShell) {
    search("calc", "calc");
    h.window->invoke_launch_row(0);
    ASSERT_TRUE(h.wait_launch_done());
    const auto calls = h.platform->backend.shell_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].target, "calc.exe");
    EXPECT_EQ(h.window->info_details(), QString());
}

TEST_F(LaunchController, OneLaunchAtATime) {
    search("tool", "tool");
    h.platform->hold_jobs = true;
    h.window->invoke_launch_row(0);
    // While the first launch is held, a second one and an administrator launch are both dropped
    // without an error, so one thread is recorded for three calls.
    h.window->invoke_launch_row(0);
    h.window->invoke_launch_row_as_admin(0);
    EXPECT_EQ(h.platform->threads().size(), 1u);
    h.platform->release_jobs();
    ASSERT_TRUE(h.wait_launch_done());
    // Once the first launch is done the guard must open again: one start from the held launch plus
    // this one makes 2.
    h.platform->hold_jobs = false;
    h.window->invoke_launch_row(0);
    ASSERT_TRUE(h.wait_launch_done());
    EXPECT_EQ(h.platform->backend.started().size(), 2u);
}

TEST_F(LaunchController, StaleRowsAreRefusedBeforeAndDuringTheLaunch) {
    const QString refused = q("命令已修改或禁用，请重新选择");
    // Changed after the list was built, before Enter: refused on the UI thread.
    search("tool", "tool");
    // The row on screen was built before this save. A new title alone, with target and arguments
    // untouched, is enough to make the row stale.
    Command changed = h.library.command(1);
    changed.title = "新标题";
    h.library.save(changed);
    h.window->invoke_launch_row(0);
    EXPECT_TRUE(h.platform->threads().empty());
    expect_failure(refused, refused);
    // The serial goes up by one for each failure shown and is not reset by a new query, so the
    // refusal further down brings it to 2.
    EXPECT_EQ(h.window->info_serial(), 1);

    // Disabled while the thread ran: refused by the job, nothing started.
    search("tool", "tool");
    // Holding the job places the save after the check on the UI thread and before the job's own
    // check. Without that second check the disabled command would still start.
    h.platform->hold_jobs = true;
    h.window->invoke_launch_row(0);
    Command disabled = h.library.command(1);
    disabled.enabled = false;
    h.library.save(disabled);
    h.platform->release_jobs();
    ASSERT_TRUE(h.wait_launch_done());
    expect_failure(refused, refused);
    EXPECT_EQ(h.window->info_serial(), 2);
    EXPECT_TRUE(h.platform->backend.started().empty());
    EXPECT_TRUE(h.library.launches().empty());

    // Deleted: "命令不存在".
    search("tool2", "tool2");
    h.library.remove(4);
    h.window->invoke_launch_row(0);
    expect_failure(q("命令不存在"), q("命令不存在"));
}

TEST_F(LaunchController, FailureDetailsAndScroll) {
    h.platform->backend.fail_starts_with("第一行\r\n第二行");
    search("tool", "tool");
    // The highlight is moved to row 3 while row 0 is launched, to show that the scroll offset
    // follows the highlight and not the launched row.
    h.window->set_selected_index(3);
    h.window->invoke_launch_row(0);
    ASSERT_TRUE(h.wait_launch_done());
    // The title is the first line of the message, cut before its \r\n; the details keep the
    // message whole.
    expect_failure(q("第一行"), q("第一行\r\n第二行"));
    // The head added in front uses plain \n, while the line break inside the system's message
    // stays as it came.
    EXPECT_EQ(h.window->info_details(), q("别名：tool\n目标：/opt/tool\n\n第一行\r\n第二行"));
    // 48 px per index of the highlight; the list pulls an offset beyond its last screen back.
    const double last_screen = h.window->result_count() * 54.0 - h.window->list_viewport_height();
    // Index 3 asks for 3 * 48 = 144 px. Rows are 54 px high, so four rows make 216 px, and with a
    // viewport of 100 px the offset would stop at 116. It is negative because the content moves
    // up.
    EXPECT_DOUBLE_EQ(h.window->list_viewport_y(), -std::min(144.0, last_screen));
    EXPECT_EQ(h.window->failed_row().alias, q("tool"));
    // The query, the rows and the panel are left for the user to retry.
    EXPECT_EQ(h.window->query(), q("tool"));
    EXPECT_GT(h.window->result_count(), 0);

    // With the highlight at index 0 the offset is 0 * 48 = 0, so a second failure has to bring the
    // list back to the top. The backend still refuses starts, hence serial 2.
    h.window->set_selected_index(0);
    h.window->invoke_launch_row(0);
    ASSERT_TRUE(h.wait_launch_done());
    EXPECT_DOUBLE_EQ(h.window->list_viewport_y(), 0);
    EXPECT_EQ(h.window->info_serial(), 2);
}

TEST_F(LaunchController, ExtraArgumentsFollowTheCommandsOwn) {
    search("tool", "tool");
    h.window->set_extra_args_open(true);
    // Arguments are split at line ends, not at spaces: this text gives "a b", "c" and, after the
    // last newline, an empty argument. The \r must not stay on the first one.
    h.window->set_extra_args_text(q("a b\r\nc\n"));
    h.window->invoke_launch_row(0);
    ASSERT_TRUE(h.wait_launch_done());
    // The hide after the launch closed and emptied the panel.
    EXPECT_FALSE(h.window->extra_args_open());
    EXPECT_EQ(h.window->extra_args_text(), QString());
    // Closed panel: its text is ignored.
    h.window->set_extra_args_text(q("ignored"));
    h.window->invoke_launch_row(0);
    ASSERT_TRUE(h.wait_launch_done());
    const auto started = h.platform->backend.started();
    ASSERT_EQ(started.size(), 2u);
    // The command's own "--one" comes first and the panel's lines follow in order, with the empty
    // last line kept.
    EXPECT_EQ(started[0].args, (std::vector<std::string>{"--one", "a b", "c", ""}));
    EXPECT_EQ(started[1].args, std::vector<std::string>{"--one"});
}

TEST_F(LaunchController, OpenCommandsRefuseExtraArguments) {
    search("calc", "calc");
    h.window->set_extra_args_open(true);
    h.window->set_extra_args_text(q("x"));
    h.window->invoke_launch_row(0);
    // The refusal happens before a thread is started, so there is nothing to wait for.
    EXPECT_TRUE(h.platform->threads().empty());
    expect_failure(q("独立参数和环境变量需要使用“程序及参数”方式"), q("独立参数和环境变量需要使用“程序及参数”方式"));
    // An empty panel adds nothing.
    h.window->set_extra_args_text(QString());
    // The panel is still open here. Empty text counts as no arguments at all, unlike a trailing
    // newline after some text, which adds an empty one.
    h.window->invoke_launch_row(0);
    ASSERT_TRUE(h.wait_launch_done());
    EXPECT_EQ(h.platform->backend.shell_calls().size(), 1u);
}

TEST_F(LaunchController, RefusedUsageCountKeepsTheLaunchSuccessful) {
    search("tool", "tool");
    // With the queue closed the usage count cannot be handed over. The program has started by
    // then, so this must not turn into a failure for the user; it leaves one diagnostic line
    // instead.
    h.library.close_queue();
    h.window->invoke_launch_row(0);
    ASSERT_TRUE(h.wait_launch_done());
    EXPECT_EQ(h.window->info_details(), QString());
    EXPECT_EQ(h.window->status_text(), QString());
    EXPECT_EQ(h.platform->backend.started().size(), 1u);
    EXPECT_EQ(h.platform->diagnostics(),
              std::vector<std::string>{"usage-not-recorded: 使用统计队列忙，本次启动不计入排序"});
}

TEST_F(LaunchController, ThreadStartFailureShowsTheSystemText) {
    search("tool", "tool");
    // When no thread can be had, the launching state must be taken back on the spot, since no job
    // will ever report the end. A window stuck in that state would refuse further launches.
    h.platform->refuse_threads = true;
    h.window->invoke_launch_row(0);
    EXPECT_FALSE(h.window->launching());
    expect_failure(q("Resource temporarily unavailable (os error 11)"), q("(os error 11)"));
}

TEST_F(LaunchController, RowsThatAreNotThere) {
    // Rows exist, index beyond them: nothing.
    search("tool", "tool");
    // An index past the end of a filled list is ignored; the draft below is offered for an empty
    // list alone.
    h.window->invoke_launch_row(40);
    EXPECT_TRUE(h.manager_opened.empty());
    EXPECT_TRUE(h.platform->threads().empty());
    // No rows: the manager opens on a draft made from the query.
    h.type(q("brand new"));
    // The draft depends on there being no rows, so a command that matched "brand new" would change
    // what this test checks.
    ASSERT_EQ(h.window->result_count(), 0);
    h.window->invoke_launch_row(0);
    ASSERT_EQ(h.manager_opened.size(), 1u);
    ASSERT_TRUE(h.manager_opened[0].has_value());
    EXPECT_EQ(h.manager_opened[0]->alias, "brand-new");
    EXPECT_EQ(h.manager_opened[0]->title, "brand new");
}

TEST_F(LaunchController, BadRowTextsAreRefused) {
    LauncherRow row;
    row.alias = q("x");
    row.id = q("12a");
    row.revision = q("1");
    // Puts the row into the window directly, as a search over the library would not produce an id
    // that fails to parse.
    h.window->set_results({row});
    h.window->invoke_launch_row(0);
    expect_failure(q("这条命令的信息无效，请重新选择。"), q("这条命令的信息无效，请重新选择。"));
    // The id must parse now, otherwise its check would answer first and the revision would never
    // be looked at. Each of the two has its own message.
    row.id = q("1");
    row.revision = q("");
    h.window->set_results({row});
    h.window->invoke_launch_row(0);
    expect_failure(q("这条命令的保存信息无效，请重新选择。"), q("这条命令的保存信息无效，请重新选择。"));
}

TEST_F(LaunchController, QueryEditsResetTheFailureButNotAPendingLaunchStatus) {
    search("tool", "tool");
    h.window->set_menu_open(true);
    h.window->set_info_details(q("x"));
    h.window->set_info_details_open(true);
    h.window->set_status_text(q("旧状态"));
    h.window->set_selected_index(2);
    // The same text is typed again: the reset comes from the edit itself and does not need a
    // different query.
    h.type(q("tool"));
    EXPECT_FALSE(h.window->menu_open());
    EXPECT_EQ(h.window->info_details(), QString());
    EXPECT_FALSE(h.window->info_details_open());
    EXPECT_EQ(h.window->status_text(), QString());
    EXPECT_EQ(h.window->selected_index(), 0);

    h.platform->hold_jobs = true;
    h.window->invoke_launch_row(0);
    // Typing during a pending launch may change the rows, but the status has to go on saying that
    // a launch is running.
    h.type(q("too"));
    EXPECT_EQ(h.window->status_text(), q("正在启动…"));
    h.platform->release_jobs();
    ASSERT_TRUE(h.wait_launch_done());
}

// ---- Run as administrator --------------------------------------------------------------------

class AdminLaunch : public ::testing::Test {
protected:
    // Each command stands for one case of running as administrator: an environment, an open target
    // that is a program, one that is a folder, bare names that can and cannot be found, a working
    // directory and an argument.
    AdminLaunch() : h(commands()) {}

    static std::vector<Command> commands() {
        Command with_env = program_command("envtool", "/opt/envtool");
        with_env.env["MODE"] = "1";
        Command open_exe = new_command("openexe", "", "C:\\Tools\\setup.exe");
        Command folder = new_command("docs", "", "C:\\Docs\\");
        Command bare = program_command("bare", "murvale-admin-fake-tool");
        Command missing = program_command("missing", "murvale-no-such-tool");
        Command plain = program_command("plain", "/opt/plain");
        plain.working_dir = "/srv";
        return {with_env, open_exe, folder, bare, missing, plain, program_command("argtool", "/opt/argtool", {"-v"})};
    }
    // Launches the first match as administrator and waits for the end, with the platform giving
    // the answer passed in. The default 42 is an answer that the program takes as success, as the
    // last step of OutcomesOfTheElevation shows.
    void run(const char* query, int answer = 42) {
        h.platform->admin_answer = answer;
        h.type(q(query));
        ASSERT_GT(h.window->result_count(), 0);
        h.window->invoke_launch_row_as_admin(0);
        ASSERT_TRUE(h.wait_launch_done());
    }

    LauncherHarness h;
};

// Both refusals are made before a thread starts and appear in the status line alone, leaving the
// failure details empty.
TEST_F(AdminLaunch, RefusesOpenTargetsThatAreNotProgramsAndEnvironments) {
    h.type(q("docs"));
    h.window->invoke_launch_row_as_admin(0);
    EXPECT_EQ(h.window->status_text(), q("只有程序类命令可以以管理员身份运行。"));
    h.type(q("envtool"));
    h.window->invoke_launch_row_as_admin(0);
    EXPECT_EQ(h.window->status_text(), q("这条命令设置了环境变量，以管理员身份运行时无法传递；请直接启动。"));
    EXPECT_TRUE(h.platform->threads().empty());
    EXPECT_EQ(h.window->info_details(), QString());
}

TEST_F(AdminLaunch, WhatTheElevationIsAskedFor) {
    run("openexe");
    run("plain");
    run("argtool");
    const auto requests = h.platform->admin_requests();
    ASSERT_EQ(requests.size(), 3u);
    // An open target goes as stored.
    EXPECT_EQ(requests[0], (platform::ElevatedStart{"C:\\Tools\\setup.exe", {}, ""}));
    // No arguments: no parameters at all; the working directory as stored.
    EXPECT_EQ(requests[1], (platform::ElevatedStart{"/opt/plain", {}, "/srv"}));
    EXPECT_EQ(requests[2].args, std::vector<std::string>{"-v"});
    EXPECT_EQ(h.platform->threads(),
              (std::vector<std::string>{"murvale-launch-admin", "murvale-launch-admin", "murvale-launch-admin"}));
    // A launch as administrator counts towards usage like a normal one.
    ASSERT_TRUE(spin_until([&] { return h.library.launches().size() == 3; }));
}

TEST_F(AdminLaunch, BareProgramNamesAreResolvedOnPath) {
    testing::TempFolder bin;
    const auto tool = bin / "murvale-admin-fake-tool";
    // An empty script is enough because it is never run; it has to exist and be executable for the
    // lookup to find it.
    std::ofstream(tool) << "#!/bin/sh\n";
    ::chmod(tool.c_str(), 0755);
    // Copied into a string, since the pointer from getenv may no longer hold the old text after
    // setenv.
    const std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", bin.path().c_str(), 1);
    // Both runs finish before PATH is restored, and the assertions come after that, so a failed
    // one cannot leave the changed PATH to later tests.
    run("bare");
    run("missing");
    ::setenv("PATH", old.c_str(), 1);
    const auto requests = h.platform->admin_requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].file, tool.string());
    // A name that is not found is passed on unchanged, which leaves it to the elevation to report
    // the missing program.
    EXPECT_EQ(requests[1].file, "murvale-no-such-tool");
}

TEST_F(AdminLaunch, OutcomesOfTheElevation) {
    h.window->invoke_show_launcher();
    // A declined elevation is not a failure: it gets a status text, the serial stays 0 and the
    // window remains open.
    run("plain", 5);
    EXPECT_EQ(h.window->status_text(), q("没有以管理员身份运行：已取消，或 pkexec 没有得到授权。"));
    EXPECT_EQ(h.window->info_details(), QString());
    EXPECT_EQ(h.window->info_serial(), 0);
    EXPECT_TRUE(h.window->is_shown());

    // This answer is a real failure, so it fills the title and raises the serial, and nothing may
    // be counted.
    run("plain", 2);
    EXPECT_EQ(h.window->info_title(), q("未能以管理员身份运行：找不到要以管理员身份运行的程序。"));
    EXPECT_EQ(h.window->info_serial(), 1);
    EXPECT_TRUE(h.library.launches().empty());

    run("plain", 42);
    EXPECT_EQ(h.window->status_text(), QString());
    EXPECT_FALSE(h.window->is_shown());
    // Three runs but one count, as the declined and the failed run must not add to it.
    ASSERT_TRUE(spin_until([&] { return h.library.launches().size() == 1; }));
}

// The title says what could not be done here (pkexec stands in for the elevation); the code
// stays for the details.
TEST_F(AdminLaunch, TheTitleSaysWhyOnThisSystem) {
    h.window->invoke_show_launcher();
    struct Case {
        int answer;
        const char* title;
    };
    const Case cases[] = {
        {31, "未能以管理员身份运行：没有找到 pkexec，这台电脑无法请求管理员权限。"},
        {2, "未能以管理员身份运行：找不到要以管理员身份运行的程序。"},
        {3, "未能以管理员身份运行：找不到命令的起始目录。"},
        {8, "未能以管理员身份运行：pkexec 没能启动这个程序。"},
    };
    for (const Case& c : cases) {
        // Adds the answer to any failure message, including those from inside run(), so that the
        // failing case can be told apart.
        SCOPED_TRACE(c.answer);
        run("plain", c.answer);
        EXPECT_EQ(h.window->info_title(), q(c.title));
        const QString details = h.window->info_details();
        // The details end with the full title and then the number, for example "错误代码 31" on a line
        // of its own for the first case.
        EXPECT_TRUE(details.endsWith(q(c.title) + QStringLiteral("\n错误代码 %1").arg(c.answer))) << details.toStdString();
        EXPECT_FALSE(details.contains(QStringLiteral("Windows"))) << details.toStdString();
    }
}

}  // namespace
}  // namespace murvale::app
