// The row menu, copy and edit, terminal and locate, and the launcher's window actions.
#include "launcher/launcher_actions.h"

#include "launcher/place_actions.h"
#include "launcher_test_support.h"
#include "murvale/core/command_rules.h"
#include "murvale/platform/file_manager.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <fstream>

namespace murvale::app {
namespace {

using testing::LauncherHarness;
using testing::program_command;
using testing::spin_until;

// Decodes the literal as UTF-8, so the Chinese texts below compare equal to the window's QString
// properties whatever the system's 8-bit encoding is.
QString q(const char* s) { return QString::fromUtf8(s); }

// Entries without an action stay in the list as "", so an expected list pins down where the groups
// are divided as well as which actions appear.
std::vector<std::string> actions_of(const QList<LauncherMenuEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.action.toStdString());
    return out;
}

// Sets just the two fields the menu cases vary and leaves the rest at their defaults. As used
// below, kind 0 is an executable file, 1 a folder, 2 a web address and 3 another scheme.
LauncherRow row_of(int kind, bool program) {
    LauncherRow r;
    r.target_kind = kind;
    r.is_program = program;
    return r;
}

TEST(RowMenu, EntriesFitTheCommand) {
    using V = std::vector<std::string>;
    // An https address: open, copy, edit.
    auto web = row_menu_entries(row_of(2, false));
    EXPECT_EQ(actions_of(web), (V{"open", "", "copy", "", "edit"}));
    EXPECT_EQ(web[2].label, q("复制网址"));
    // The expected heights imply 28 px per action. This menu has 3 actions and the full one 7,
    // both with two blank entries: 3 * 28 + 22 = 106 and 7 * 28 + 22 = 218. A change to the row
    // height or the dividers has to keep both sums in step.
    EXPECT_DOUBLE_EQ(row_menu_height(web), 106);
    // A program whose target is an executable: all seven.
    auto all = row_menu_entries(row_of(0, true));
    // "admin" and "args" depend on different fields: the first comes with kind 0, the second with
    // is_program. The last case of this test has kind 0 without is_program and keeps "admin" while
    // losing "args".
    EXPECT_EQ(actions_of(all), (V{"open", "admin", "args", "", "locate", "terminal", "copy", "", "edit"}));
    EXPECT_DOUBLE_EQ(row_menu_height(all), 218);
    EXPECT_EQ(all[1].shortcut, q("Ctrl+Shift+Enter"));
    EXPECT_EQ(all[4].label, q("打开文件所在的位置"));
    // A folder: locate opens it; another scheme: "复制地址" and no locate.
    auto folder = row_menu_entries(row_of(1, false));
    EXPECT_EQ(actions_of(folder), (V{"open", "", "locate", "terminal", "copy", "", "edit"}));
    // Indexes count the blank entries too: [1] is the divider after "open", so "locate" is at [2]
    // and "copy" at [4].
    EXPECT_EQ(folder[2].label, q("在资源管理器中打开"));
    EXPECT_EQ(folder[4].label, q("复制路径"));
    auto scheme = row_menu_entries(row_of(3, false));
    EXPECT_EQ(actions_of(scheme), (V{"open", "", "copy", "", "edit"}));
    EXPECT_EQ(scheme[2].label, q("复制地址"));
    // An executable opened by the shell can still be elevated.
    EXPECT_EQ(actions_of(row_menu_entries(row_of(0, false))),
              (V{"open", "admin", "", "locate", "terminal", "copy", "", "edit"}));
}

class LauncherActions : public ::testing::Test {
protected:
    LauncherActions() : h(commands()) {}

    // Static because the constructor calls it to build h. The order matters: the tests address the
    // library by id, 1 for tool, 2 for site, 3 for docs and 4 for notes, so a command inserted
    // ahead of these would shift the ids they rely on.
    static std::vector<Command> commands() {
        return {program_command("tool", "/opt/tool.exe"), new_command("site", "", "https://example.org"),
                new_command("docs", "", "/srv/docs/"), new_command("notes", "", "notes.txt")};
    }
    // A failed ASSERT returns from this helper alone, and the calling test carries on. The query
    // is printed with the failure to show which search came back empty.
    void search(const char* query) {
        h.type(q(query));
        ASSERT_GT(h.window->result_count(), 0) << query;
    }

    LauncherHarness h;
};

TEST_F(LauncherActions, OpenMenuPlacesAndHighlights) {
    search("tool");
    // Set to true beforehand so that the later check proves that opening the menu resets the flag.
    h.window->set_menu_from_keyboard(true);
    h.window->invoke_open_menu(0, 500, 60, 100, false);
    EXPECT_TRUE(h.window->menu_open());
    EXPECT_DOUBLE_EQ(h.window->menu_left(), 408);
    EXPECT_DOUBLE_EQ(h.window->menu_anchor_top(), 60);
    EXPECT_DOUBLE_EQ(h.window->menu_anchor_bottom(), 100);
    EXPECT_DOUBLE_EQ(h.window->menu_height(), 218);
    EXPECT_EQ(h.window->menu_focus_index(), 0);
    EXPECT_FALSE(h.window->menu_from_keyboard());
    ASSERT_NE(h.window->menu_entries(), nullptr);
    // Nine entries are the seven actions of an executable program plus two dividers.
    EXPECT_EQ(h.window->menu_entries()->count(), 9);
    // The menu is still open from the first call, so this also covers reopening: position and
    // highlight are worked out again. With the last argument true no entry starts highlighted,
    // hence -1, where false started on entry 0.
    h.window->invoke_open_menu(0, 200, 0, 0, true);
    EXPECT_DOUBLE_EQ(h.window->menu_left(), 8);
    EXPECT_EQ(h.window->menu_focus_index(), -1);
    // No such row: nothing changes.
    h.window->set_menu_open(false);
    // The library holds four commands, so row 9 cannot exist. The menu is closed first because an
    // open one left from above would make the check meaningless.
    h.window->invoke_open_menu(9, 10, 0, 0, false);
    EXPECT_FALSE(h.window->menu_open());
}

TEST_F(LauncherActions, MenuActionsGoThroughTheWindowCallbacks) {
    search("tool");
    std::vector<std::string> seen;
    // Recorders take the place of the real handlers, which shows that the menu hands its work to
    // the window's callbacks. The extra arguments callback gets no row, so its recorder reads the
    // selected index instead.
    h.window->on_copy_row([&](int row) { seen.push_back("copy " + std::to_string(row)); });
    h.window->on_edit_row([&](int row) { seen.push_back("edit " + std::to_string(row)); });
    h.window->on_open_extra_args([&] { seen.push_back("args at " + std::to_string(h.window->selected_index())); });
    h.window->invoke_menu_action(q("copy"), 0);
    h.window->invoke_menu_action(q("edit"), 0);
    h.window->invoke_menu_action(q("args"), 0);
    // An unknown action is dropped without a callback, so it leaves no trace in the list below.
    h.window->invoke_menu_action(q("nonsense"), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"copy 0", "edit 0", "args at 0"}));
    // "open" while a launch is pending does nothing.
    h.platform->hold_jobs = true;
    h.window->invoke_menu_action(q("open"), 0);
    h.window->invoke_menu_action(q("open"), 0);
    // Held jobs keep the first launch pending while the second "open" arrives. One recorded thread
    // means the second request started nothing. The jobs are released afterwards so that the
    // launch can finish before the harness goes away.
    EXPECT_EQ(h.platform->threads().size(), 1u);
    h.platform->release_jobs();
    ASSERT_TRUE(h.wait_launch_done());
}

TEST_F(LauncherActions, CopyPutsExactlyTheTargetOnTheClipboard) {
    search("docs");
    h.window->invoke_copy_row(0);
    EXPECT_EQ(h.window->status_text(), q("已复制路径：/srv/docs/"));
    // The text goes straight to the system clipboard and the window's own clipboard_text stays
    // empty. The trailing slash of the folder target has to survive the copy.
    EXPECT_EQ(h.window->clipboard_text(), QString());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), q("/srv/docs/"));
    search("site");
    h.window->invoke_copy_row(0);
    EXPECT_EQ(h.window->status_text(), q("已复制网址：https://example.org"));
    // A row whose command went away.
    h.library.remove(2);
    // Id 2 is the site command still shown in row 0. Copying looks the command up in the library
    // again, so a stale row gives a message instead of its old target.
    h.window->invoke_copy_row(0);
    EXPECT_EQ(h.window->status_text(), q("无法复制：命令不存在"));
}

TEST_F(LauncherActions, EditOpensTheManagerOnTheCommand) {
    search("notes");
    h.window->invoke_edit_row(0);
    ASSERT_EQ(h.manager_opened.size(), 1u);
    EXPECT_EQ(h.manager_opened[0]->alias, "notes");
    // Id 4 is the notes command. Saving it with a new title leaves row 0 describing an older
    // state, and editing then refuses with a message, so the count of opened managers stays at 1.
    Command changed = h.library.command(4);
    changed.title = "x";
    h.library.save(changed);
    h.window->invoke_edit_row(0);
    EXPECT_EQ(h.manager_opened.size(), 1u);
    EXPECT_EQ(h.window->status_text(), q("命令已修改或禁用，请重新选择"));
}

TEST_F(LauncherActions, ExtraArgumentsOpenOnlyForPrograms) {
    h.window->invoke_open_extra_args();  // no rows at all
    EXPECT_FALSE(h.window->extra_args_open());
    EXPECT_EQ(h.window->status_text(), QString());
    search("notes");
    h.window->invoke_open_extra_args();
    EXPECT_FALSE(h.window->extra_args_open());
    EXPECT_EQ(h.window->status_text(), q("附加参数用于程序命令；F2 可编辑启动方式"));
    search("tool");
    h.window->invoke_open_extra_args();
    EXPECT_TRUE(h.window->extra_args_open());
    // Closed by hand so that the next check can tell a refusal from a panel that was open already.
    // With command 1 removed, the row no longer leads to a program command and the same hint
    // appears.
    h.window->set_extra_args_open(false);
    h.library.remove(1);
    h.window->invoke_open_extra_args();
    EXPECT_FALSE(h.window->extra_args_open());
    EXPECT_EQ(h.window->status_text(), q("附加参数用于程序命令；F2 可编辑启动方式"));
}

TEST_F(LauncherActions, ManagerEntries) {
    h.type(q("my new tool"));
    h.window->invoke_create_from_query();
    h.window->invoke_open_manager();
    // Both entry points reach the manager, but with different content: creating from the query
    // passes a draft whose alias has hyphens for spaces while the title keeps the typed text, and
    // plain opening passes no command.
    ASSERT_EQ(h.manager_opened.size(), 2u);
    EXPECT_EQ(h.manager_opened[0]->alias, "my-new-tool");
    EXPECT_EQ(h.manager_opened[0]->title, "my new tool");
    EXPECT_FALSE(h.manager_opened[1].has_value());
    // An empty query still opens the manager with a draft, one with an empty alias.
    h.type(q(""));
    h.window->invoke_create_from_query();
    EXPECT_EQ(h.manager_opened[2]->alias, "");
}

TEST_F(LauncherActions, EditFailedCommandAfterItChanged) {
    search("tool");
    h.platform->backend.fail_starts_with("拒绝访问");
    h.window->invoke_launch_row(0);
    ASSERT_TRUE(h.wait_launch_done());
    // The failed launch is remembered together with its command, so this needs no row. While the
    // command is unchanged the manager opens on it; after the save below the refusal goes to the
    // banner's details rather than to the status line.
    h.window->invoke_edit_failed_command();
    ASSERT_EQ(h.manager_opened.size(), 1u);
    Command changed = h.library.command(1);
    changed.title = "改过";
    h.library.save(changed);
    h.window->invoke_edit_failed_command();
    EXPECT_EQ(h.manager_opened.size(), 1u);
    EXPECT_EQ(h.window->info_details(), q("命令已变化，请在管理中重新选择：命令已修改或禁用，请重新选择"));
}

TEST_F(LauncherActions, NeighbourRefusalsGoToTheStatusLine) {
    // The neighbouring windows are swapped for functions with fixed results. The busy queue's
    // short error is reworded into a sentence for the user, while the other error reaches the
    // status line as it is.
    h.context->neighbours.show_integration_window = [] { return Status(make_error("保存队列忙")); };
    h.context->neighbours.open_import_review_window = [] { return Status(make_error("另一批命令还在等待检查")); };
    h.context->neighbours.build_system_commands_batch = [] { return Status(); };
    h.window->invoke_discover_apps();
    EXPECT_EQ(h.window->status_text(), q("Murvale 正在保存上一项，请稍候再试。"));
    h.window->invoke_import_commands();
    EXPECT_EQ(h.window->status_text(), q("另一批命令还在等待检查"));
    // Clears the previous refusal, so the empty text afterwards shows that a success writes
    // nothing.
    h.window->set_status_text(QString());
    h.window->invoke_add_system_commands();
    EXPECT_EQ(h.window->status_text(), QString());
}

// ---- Terminal and locate -------------------------------------------------------------------

class PlaceActions : public ::testing::Test {
protected:
    PlaceActions() : h(commands(tmp)) {}

    // Puts a real file inside a folder named with a semicolon, which the terminal arguments must
    // cope with. The temporary stream closes at the end of its statement, so the content is on
    // disk before a test looks. missing.txt is left uncreated on purpose.
    static std::vector<Command> commands(const testing::TempFolder& tmp) {
        std::filesystem::create_directories(tmp / "a;b");
        std::ofstream(tmp / "a;b" / "file.txt") << "x";
        return {new_command("file", "", (tmp / "a;b" / "file.txt").string()),
                new_command("folder", "", (tmp / "a;b").string() + "/"), new_command("web", "", "https://x.org"),
                new_command("gone", "", (tmp / "missing.txt").string())};
    }
    // Returns the final status text. The progress text must be in place when the callback returns,
    // then a worker's answer replaces it. A request refused before a worker starts does not fit
    // this helper, because the progress text is already gone by then.
    QString run_terminal(const char* query) {
        h.type(q(query));
        h.window->invoke_open_terminal_row(0);
        EXPECT_EQ(h.window->status_text(), q("正在打开终端…"));
        EXPECT_TRUE(spin_until([&] { return h.window->status_text() != q("正在打开终端…"); }));
        return h.window->status_text();
    }
    // The wait ends on the first text other than the progress text, so the callback must have set
    // that text before it returns, or a leftover status would be taken for the answer.
    QString run_locate(const char* query) {
        h.type(q(query));
        h.window->invoke_locate_row(0);
        EXPECT_TRUE(spin_until([&] { return h.window->status_text() != q("正在定位选中目标…"); }));
        return h.window->status_text();
    }

    // Must stay declared above h: members are built in declaration order, and h is built from
    // commands(tmp), which writes into this folder. Destruction runs the other way, so the folder
    // outlives the harness.
    testing::TempFolder tmp;
    LauncherHarness h;
};

TEST_F(PlaceActions, TerminalOpensInTheTargetsFolder) {
    const std::string folder = (tmp / "a;b").string();
    h.platform->terminal = platform::TerminalChoice{"Windows Terminal", "/x/wt.exe", platform::TerminalStyle::windows_terminal};
    EXPECT_EQ(run_terminal("file"), q("已在 Windows Terminal 中打开：") + QString::fromStdString(folder));
    auto started = h.platform->backend.started();
    ASSERT_EQ(started.size(), 1u);
    // Windows Terminal splits its command line at semicolons, so the one in the folder name is
    // passed as "\;". The status text above still shows the plain path.
    EXPECT_EQ(started[0].args, (std::vector<std::string>{"-d", (tmp / "a\\;b").string()}));
    // A folder target opens in that folder itself.
    h.platform->terminal = platform::TerminalChoice{"xterm", "/usr/bin/xterm", platform::TerminalStyle::native};
    EXPECT_EQ(run_terminal("folder"), q("已在 xterm 中打开：") + QString::fromStdString(folder + "/"));
    started = h.platform->backend.started();
    // The native style gets the folder as its working directory, not as an argument. The list of
    // started programs grows across calls, which is why the second one is at index 1.
    EXPECT_EQ(started[1].working_dir, folder + "/");
    EXPECT_EQ(h.platform->threads(), (std::vector<std::string>{"murvale-terminal", "murvale-terminal"}));
    // The launch state is not touched.
    EXPECT_FALSE(h.window->launching());
    EXPECT_EQ(h.window->info_details(), QString());
}

TEST_F(PlaceActions, TerminalFailures) {
    EXPECT_EQ(run_terminal("file"), q("无法在终端中打开：没有找到可用的终端程序"));
    // The details list what was looked for on this system.
    EXPECT_EQ(h.window->status_details(),
              q("依次找过的终端：wt.exe、%LOCALAPPDATA%/Microsoft/WindowsApps/wt.exe、pwsh.exe、"
                "%SystemRoot%/System32/WindowsPowerShell/v1.0/powershell.exe、powershell.exe、x-terminal-emulator、"
                "gnome-terminal、konsole、xfce4-terminal、mate-terminal、lxterminal、qterminal、tilix、terminator、"
                "alacritty、kitty、xterm"));
    h.platform->terminal = platform::TerminalChoice{"PowerShell", "/x/pwsh.exe", platform::TerminalStyle::powershell};
    h.platform->backend.fail_starts_with("No such file or directory (os error 2)");
    EXPECT_EQ(run_terminal("file"), q("无法在终端中打开：无法启动 PowerShell：No such file or directory (os error 2)"));
    // The list of searched terminals from the first failure must not linger beside an error of
    // another kind.
    EXPECT_EQ(h.window->status_details(), QString());
    EXPECT_EQ(run_terminal("web"), q("无法在终端中打开：网址目标无需在文件管理器中定位"));
    h.platform->refuse_threads = true;
    h.type(q("file"));
    // Called directly because run_terminal expects the progress text first, and with threads
    // refused the failure is already there when the callback returns.
    h.window->invoke_open_terminal_row(0);
    EXPECT_EQ(h.window->status_text(), q("无法在终端中打开：Resource temporarily unavailable (os error 11)"));
}

TEST_F(PlaceActions, LocateShowsTheResolvedPath) {
    const std::string file = (tmp / "a;b" / "file.txt").string();
    EXPECT_EQ(run_locate("file"), q("已在文件管理器中定位：") + QString::fromStdString(file));
    EXPECT_EQ(h.platform->shown(), std::vector<std::string>{file});
    EXPECT_EQ(h.platform->threads(), std::vector<std::string>{"murvale-quick-locate"});
    EXPECT_EQ(run_locate("web"), q("无法定位目标：网址目标无需在文件管理器中定位"));
    EXPECT_EQ(run_locate("gone"), q("无法定位目标：目标不存在或无法定位：") + QString::fromStdString((tmp / "missing.txt").string()));
    EXPECT_EQ(h.window->status_details(), QString());
    // The file manager layer's failure: the prefix once, a sentence, the code in the details.
    h.platform->explorer_error = "无法定位目标：0x8007001f";
    EXPECT_EQ(run_locate("file"), q("无法定位目标：没有文件管理器响应，也没有能打开所在文件夹的程序"));
    EXPECT_EQ(h.window->status_details(), q("错误代码 0x8007001f"));
    // The next sentence comes without them.
    h.type(q("nothing matches this"));
    h.window->invoke_locate_row(0);
    EXPECT_EQ(h.window->status_details(), QString());
}

TEST(LocateFailures, BecomeOneSentenceAndTheirCode) {
    // Input and the two expected parts: the sentence goes to the status line, the details hold the
    // technical remainder and are empty when there is none.
    struct Case {
        std::string error;
        const char* sentence;
        const char* details;
    };
    // The low 16 bits of the first three codes are 0x1f, 2 and 5, that is 31, 2 and 5, and they
    // lead to the same distinctions as the plain xdg-open codes further down. Leading prefixes are
    // stripped even when doubled, because the caller puts its own in front of the sentence.
    const Case cases[] = {
        {"无法定位目标：0x8007001f", "没有文件管理器响应，也没有能打开所在文件夹的程序", "错误代码 0x8007001f"},
        {"无法定位目标：0x80070002", "没有文件管理器响应，所在文件夹也找不到", "错误代码 0x80070002"},
        {"无法定位目标：0x80070005", "没有文件管理器响应，所在文件夹也没能打开", "错误代码 0x80070005"},
        // This system's reason follows the code in the details.
        {"无法定位目标：0x80070002；没有会话总线，无法询问文件管理器；所在文件夹也没有打开：找不到要打开的对象（xdg-open 代码 2）",
         "没有文件管理器响应，所在文件夹也找不到",
         "错误代码 0x80070002；没有会话总线，无法询问文件管理器；所在文件夹也没有打开：找不到要打开的对象（xdg-open 代码 2）"},
        {"无法初始化系统定位服务：0x80004005", "系统定位服务无法启动，请稍后再试", "错误代码 0x80004005"},
        {"无法打开文件夹：" + platform::shell_open_failure_text(31), "没有能打开文件夹的程序", "xdg-open 代码 31"},
        {"无法打开文件夹：" + platform::shell_open_failure_text(2), "文件夹不存在或已被移走", "xdg-open 代码 2"},
        {"无法打开文件夹：" + platform::shell_open_failure_text(5), "文件夹没能打开", "xdg-open 代码 5"},
        {"Windows 无法识别该目标路径", "Windows 无法识别该目标路径", ""},
        {"目标不存在或无法定位：/x/y", "目标不存在或无法定位：/x/y", ""},
        {"网址目标无需在文件管理器中定位", "网址目标无需在文件管理器中定位", ""},
        // Not a code after all: left as it is, without a second prefix.
        {"无法定位目标：0xzz", "0xzz", ""},
        {"无法定位目标：无法定位目标：拒绝访问", "拒绝访问", ""},
        {"命令已被修改或删除", "这条命令刚刚被修改或删除了，请重新选择这条命令后再试。", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const LocateFailure failure = describe_locate_failure(c.error);
        EXPECT_EQ(failure.sentence, c.sentence);
        EXPECT_EQ(failure.details, c.details);
    }
}

TEST_F(PlaceActions, LocateWithoutRowsOnlyHints) {
    h.type(q("nothing matches this"));
    h.window->invoke_locate_row(0);
    EXPECT_EQ(h.window->status_text(), q("没有可定位的候选 · 输入命令后用 Ctrl+D 定位目标"));
    // The hint is given without starting a worker.
    EXPECT_TRUE(h.platform->threads().empty());
}

TEST_F(PlaceActions, ManagerJobsAnswerThroughTheirChannel) {
    auto [sender, receiver] = make_reply_slot<Result<std::string>>();
    // The relative target is resolved against the folder passed next to it. The sender is moved
    // into the job, and the receiver then waits for the answer. That answer has two layers, a
    // reply that may be absent and a Result that may be an error, so both are tested before the
    // double dereference.
    locate_target_job(*h.platform, "file.txt", (tmp / "a;b").string(), std::move(sender));
    auto answer = receiver.recv();
    ASSERT_TRUE(answer && answer->ok());
    EXPECT_EQ(**answer, (tmp / "a;b" / "file.txt").string());

    auto [s2, r2] = make_reply_slot<Result<std::string>>();
    // Neither data nor backups exists yet, so the job has to create both levels before it shows
    // the folder.
    const std::string backups = (tmp / "data" / "backups").string();
    open_backup_folder_job(*h.platform, backups, std::move(s2));
    auto made = r2.recv();
    ASSERT_TRUE(made && made->ok());
    EXPECT_TRUE(std::filesystem::is_directory(backups));
    EXPECT_EQ(h.platform->shown().back(), backups);

    auto [s3, r3] = make_reply_slot<Result<std::string>>();
    // A directory cannot be created beneath a regular file, which forces the error path without
    // touching permissions.
    open_backup_folder_job(*h.platform, (tmp / "a;b" / "file.txt" / "sub").string(), std::move(s3));
    auto refused = r3.recv();
    ASSERT_TRUE(refused && !refused->ok());
    // rfind with position 0 is a starts-with test; the system's own reason follows the prefix and
    // is left unchecked.
    EXPECT_EQ(refused->message().rfind("无法创建备份目录：", 0), 0u);
}

}  // namespace
}  // namespace murvale::app
