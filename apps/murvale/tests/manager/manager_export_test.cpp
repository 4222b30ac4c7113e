// Exports (checked with jq), the backup folder, locating the target and choosing the target
// file, with recording fakes of the file manager and the file choice and, once, the real
// platform with a fake xdg-open first on PATH and a fake file manager on a private bus; and the drop, import and
// discovery entries.

#include "integration/integration_actions.h"
#include "manager_test_support.h"
#include "murvale/platform/file_manager.h"
#include "murvale/platform/test_bus.h"
#include "murvale/platform/test_support.h"
#include "services/drop_entry.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

namespace murvale::app::testing {
namespace {

namespace fs = std::filesystem;


// Lists the direct entries of a folder, files included, in sorted order because directory
// iteration has no defined order. A folder that does not exist sets the error code and gives an
// empty list instead of throwing, so a test can poll an exports folder that may not be there yet.
std::vector<fs::path> folders_in(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// A finished export writes a headline, a line break and then the path, and this picks out the
// path. Text without a line break gives an empty string, so a status line that only carries an
// error yields no path.
std::string second_line(const QString& text) {
    const auto lines = text.split('\n');
    return lines.size() > 1 ? lines[1].toStdString() : std::string();
}

// Runs export all, export selected and export all again on one harness, reading each result's
// place from the status line and its content with jq. The environment value contains a space so
// that a value cut or split at blanks would show up in the JSON.
TEST(ManagerExportTest, TwoExportsTwoFoldersWithEnvironmentAndNoPartial) {
    ManagerHarness h;
    Command c = new_command("exp", "Exp", "/usr/bin/env");
    c.kind = CommandKind::program;
    c.env = {{"K", "v w"}};
    h.seed(c);
    h.seed("plain");
    ASSERT_TRUE(h.open().ok());
    h.w().invoke_export_all();
    // The progress text is set before the call returns, so it has to be read before wait_idle lets
    // the result replace it.
    EXPECT_EQ(q(h.w().status_text()), "正在导出命令与备份…");
    ASSERT_TRUE(h.wait_idle());
    const std::string first_status = q(h.w().status_text());
    // Compares only the text before the line break, since the path after it depends on the harness
    // folder.
    EXPECT_EQ(first_status.substr(0, first_status.find('\n')), "已导出 2 条命令（包含环境变量）");
    const fs::path first = second_line(h.w().status_text());
    EXPECT_TRUE(fs::exists(first / "commands.db"));
    EXPECT_TRUE(fs::exists(first / "commands.json"));
    // rfind with start position 0 can only match at index 0, which makes it a starts-with test;
    // the rest of the folder name is left unchecked.
    EXPECT_EQ(first.filename().string().rfind("Murvale-", 0), 0u);
    // jq ends its output with a line break, hence "2\n", and -r prints strings without their JSON
    // quotes.
    EXPECT_EQ(run("jq -r '.version' '" + (first / "commands.json").string() + "'"), "2\n");
    // The matches are collected into an array before the first is taken, so a missing "exp" entry
    // prints null and fails the comparison instead of giving empty output.
    EXPECT_EQ(run("jq -r '[.commands[] | select(.alias == \"exp\") | .env.K][0]' '" + (first / "commands.json").string() + "'"),
              "v w\n");

    // Selected export works on checked rows and does nothing outside batch mode, so the mode is
    // switched on first. Two commands are stored and one row is checked, which is why the JSON
    // must hold exactly 1 entry whichever command row 0 shows.
    h.w().invoke_toggle_batch_mode();
    h.w().invoke_row_checked(0, true);
    h.w().invoke_export_selected();
    ASSERT_TRUE(h.wait_idle());
    // For a selection the second line names the JSON file itself, whereas a full export names its
    // folder. The folder's prefix is therefore checked on parent_path here.
    const fs::path selected = second_line(h.w().status_text());
    EXPECT_EQ(selected.filename(), "commands.json");
    EXPECT_EQ(selected.parent_path().filename().string().rfind("Murvale-selected-", 0), 0u);
    EXPECT_EQ(run("jq -r '.commands | length' '" + selected.string() + "'"), "1\n");
    EXPECT_EQ(q(h.w().status_text()).substr(0, q(h.w().status_text()).find('\n')), "已导出 1 条选中命令（包含环境变量）");

    // The third export repeats the first. Finding 3 folders afterwards shows that it got a folder
    // of its own instead of reusing the earlier one.
    h.w().invoke_export_all();
    ASSERT_TRUE(h.wait_idle());
    const auto exports = folders_in(h.folder.path() / "exports");
    EXPECT_EQ(exports.size(), 3u);
    // A name ending in .partial marks an export still being written, so none may be left once the
    // manager is idle.
    for (const auto& f : exports) EXPECT_FALSE(f.string().ends_with(".partial")) << f;
}

// Each refusal here is reported before the invoke call returns, so the checks follow directly
// without wait_idle. None of them may raise a notice, which the empty title at the end confirms.
TEST(ManagerExportTest, ExportRefusalsGoToTheStatusLineOnly) {
    ManagerHarness h;
    ASSERT_TRUE(h.open().ok());
    h.w().invoke_export_selected();  // batch mode off: nothing
    EXPECT_EQ(q(h.w().status_text()), "选择一条命令编辑，或新建命令。");
    h.w().invoke_toggle_batch_mode();
    h.w().invoke_export_selected();
    EXPECT_EQ(q(h.w().status_text()), "请选择 1 至 50000 条命令");
    EXPECT_FALSE(h.w().busy());
    // With the runtime service shut down the export request cannot be taken, and the user sees the
    // wording for a service that is occupied. This has to be the last step because the service is
    // not started again.
    runtime::shutdown_runtime_service(h.svc());
    h.w().invoke_export_all();
    EXPECT_EQ(q(h.w().status_text()), "Murvale 正在保存上一项，请稍候再试。");
    EXPECT_EQ(q(h.w().notice_title()), "");
}

// Covers a manager that goes away while its export is running: the export must still finish on
// disk, and its late result must not reach the old view.
TEST(ManagerExportTest, ClosingDuringAnExportWritesNothingAndTheFolderIsCompleted) {
    ManagerHarness h;
    h.seed("mid");
    ASSERT_TRUE(h.open().ok());
    // The gate has to be set before the export starts, and wait_held then confirms that the work
    // has reached it. Without both, the export could finish before the manager is torn down and
    // the test would prove nothing.
    h.hold("export");
    h.w().invoke_export_all();
    ASSERT_TRUE(h.wait_held());
    // The recorder is taken before the slot is replaced and cleared afterwards, so writes made
    // during teardown do not count. Whatever it holds at the end was written after the manager had
    // gone.
    auto record = h.record;
    h.slot = std::make_shared<ManagerSlot>(h.env);  // the manager is gone, its reply timer with it
    record->clear();
    h.gate_release();
    // The manager that started the export no longer exists, so its idle state cannot be waited for
    // and the folder is polled instead. The size is tested first, which keeps f[0] from being read
    // on an empty list.
    ASSERT_TRUE(spin_until([&] {
        const auto f = folders_in(h.folder.path() / "exports");
        return f.size() == 1 && !f[0].string().ends_with(".partial");
    }));
    const auto f = folders_in(h.folder.path() / "exports");
    EXPECT_EQ(run("jq -r '.version' '" + (f[0] / "commands.json").string() + "'"), "2\n");
    // Lets a late reply arrive before the check; looking at once would pass even if a write were
    // still on its way.
    spin_for(50);
    EXPECT_TRUE(record->writes.empty());
}

TEST(ManagerExportTest, BackupFolderAndLocateThroughTheRecordingFileManager) {
    ManagerHarness h;
    ASSERT_TRUE(h.open().ok());
    const fs::path backups = h.folder.path() / "backups";
    // Removing the folder first shows that opening the backups creates it again, as the
    // is_directory check below expects.
    fs::remove_all(backups);
    h.w().invoke_open_backups();
    EXPECT_EQ(q(h.w().status_text()), "正在打开备份目录…");
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(q(h.w().status_text()), "已打开自动备份目录：" + backups.string());
    EXPECT_TRUE(fs::is_directory(backups));
    EXPECT_EQ(h.platform->threads().back(), "murvale-backups");

    // One locate attempt: the draft's target and working directory, and the exact status line it
    // must end with.
    struct Case {
        std::string target, dir, status;
    };
    const fs::path file = h.folder.path() / "tool.sh";
    std::ofstream(file) << "x";
    // An empty target, a web address and a missing path are refused with their own reasons. The
    // relative "tool.sh" is joined to the working directory, so the status line shows the full
    // path of the file created above.
    const std::vector<Case> cases{
        {"", "", "操作未完成：请先填写目标"},
        {"https://example.com", "", "操作未完成：网址目标无需在文件管理器中定位"},
        {"tool.sh", h.folder.path().string(), "已在文件管理器中定位：" + file.string()},
        {"/no/such/file", "", "操作未完成：目标不存在或无法定位：/no/such/file"},
    };
    // Both fields are written on every pass, because the working directory of the "tool.sh" case
    // would otherwise carry over into the next one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        h.w().set_draft_target(QString::fromStdString(c.target));
        h.w().set_draft_workdir(QString::fromStdString(c.dir));
        h.w().invoke_locate_target();
        ASSERT_TRUE(h.wait_idle());
        EXPECT_EQ(q(h.w().status_text()), c.status);
        EXPECT_FALSE(h.w().busy());
    }
    EXPECT_EQ(h.platform->threads().back(), "murvale-locate");

    // The file manager layer failed: the stand-in's own sentence leads, not a code or Explorer.
    struct Failure {
        // The error is what the recording platform returns; the other two are the status lines
        // expected when locating a target and when opening the backups fail with it.
        std::string error;
        std::string locate, backups;
    };
    // The same error is fed to both actions. Their sentences differ only by "无法打开备份目录：", which the
    // backup action puts between the common prefix and the reason.
    const std::vector<Failure> failures{
        {"无法定位目标：0x8007001f", "操作未完成：没有文件管理器响应，也没有能打开所在文件夹的程序",
         "操作未完成：无法打开备份目录：没有文件管理器响应，也没有能打开所在文件夹的程序"},
        {"无法打开文件夹：" + ::murvale::platform::shell_open_failure_text(31), "操作未完成：没有能打开文件夹的程序",
         "操作未完成：无法打开备份目录：没有能打开文件夹的程序"},
        {"无法打开文件夹：" + ::murvale::platform::shell_open_failure_text(2), "操作未完成：文件夹不存在或已被移走",
         "操作未完成：无法打开备份目录：文件夹不存在或已被移走"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.error);
        h.platform->explorer_error = f.error;
        // The target is an existing file given by its full path, so the injected error is the only
        // thing that can make the action fail.
        h.w().set_draft_target(QString::fromStdString(file.string()));
        h.w().invoke_locate_target();
        ASSERT_TRUE(h.wait_idle());
        EXPECT_EQ(q(h.w().status_text()), f.locate);
        h.w().invoke_open_backups();
        ASSERT_TRUE(h.wait_idle());
        EXPECT_EQ(q(h.w().status_text()), f.backups);
    }
    // The injected error is removed first, leaving the refused thread as the only cause of
    // failure. The worker never starts, so the message is there as soon as invoke returns and no
    // wait is needed. It carries the system's text for error 11 and no "操作未完成" prefix.
    h.platform->explorer_error.reset();
    h.platform->refuse_threads = true;
    h.w().invoke_locate_target();
    EXPECT_EQ(q(h.w().status_text()), "无法定位目标：Resource temporarily unavailable (os error 11)");
    h.w().invoke_open_backups();
    EXPECT_EQ(q(h.w().status_text()), "无法打开备份目录：Resource temporarily unavailable (os error 11)");
    // A thread that could not start sends no reply, so the busy state must not be left on; it
    // would block the manager's later actions.
    EXPECT_FALSE(h.w().busy());
}

// A failed action says "操作未完成" once: the notice's heading says it, its message goes on from
// there, and the status line, which has no heading, says it before the reason.
TEST(ManagerExportTest, AFailureSaysItsPrefixOnce) {
    ManagerHarness h;
    ASSERT_TRUE(h.open().ok());
    const fs::path backups = h.folder.path() / "backups";
    fs::remove_all(backups);
    // A regular file now occupies the folder's name, which makes creating the directory fail for
    // real instead of through an injected error.
    std::ofstream(backups) << "a file where the folder goes";
    h.w().invoke_open_backups();
    ASSERT_TRUE(h.wait_idle());
    const std::string status = q(h.w().status_text());
    EXPECT_EQ(status.rfind("操作未完成：无法创建备份目录：", 0), 0u) << status;
    // Searching from byte 1 skips the occurrence at the start, so any hit would be a repeated
    // prefix.
    EXPECT_EQ(status.find("操作未完成", 1), std::string::npos) << status;
    EXPECT_EQ(q(h.w().notice_title()), "操作未完成");
    const std::string message = q(h.w().notice_message());
    EXPECT_EQ(message.rfind("无法创建备份目录：", 0), 0u) << message;
    // size() counts bytes: the prefix is six characters of three bytes each in UTF-8, so 18 bytes
    // are cut and the remainder must equal the notice's message.
    EXPECT_EQ(message, status.substr(std::string("操作未完成：").size()));
    // The worker's loss and a sentence the service words itself read the same way.
    manager_detail::show_operation_failed(h.w(), "操作未完成：工作线程已退出，请重启后核验数据");
    EXPECT_EQ(q(h.w().notice_message()), "工作线程已退出，请重启后核验数据");
    EXPECT_EQ(q(h.w().status_text()), "操作未完成：工作线程已退出，请重启后核验数据");
    // This sentence arrives without the prefix, and the notice shows a friendlier wording that
    // tells the user to select the command again.
    manager_detail::show_operation_failed(h.w(), "命令已被修改或删除，请重新加载后编辑");
    EXPECT_EQ(q(h.w().notice_message()), "这条命令刚刚被修改或删除了，请重新选择这条命令后再试。");
}

// The real platform: a folder goes to xdg-open, a file to FileManager1.ShowItems on the session bus.
TEST(ManagerExportTest, LocateAndBackupsThroughFakeXdgOpenAndFileManager) {
    ManagerHarness h;
    // The real platform is put in place before open(), so the manager is opened with it and not
    // with the recording one.
    h.env->platform = system_launcher_platform();
    const fs::path bin = h.folder.path() / "fake-bin";
    fs::create_directories(bin);
    const fs::path log = h.folder.path() / "calls.log";
    auto daemon = ::murvale::platform::testing::PrivateSessionBus::start();
    ASSERT_TRUE(daemon) << "dbus-daemon could not be started";
    const char* old_address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Restores the session bus address in its destructor, so it also runs when a failed ASSERT
    // leaves the test early. An empty address stands for a variable that was not set, which is
    // removed again instead of being set to an empty string.
    struct Restore {
        std::string address;
        ~Restore() {
            if (address.empty()) ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
            else ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        }
    } restore{old_address ? old_address : ""};
    ::setenv("DBUS_SESSION_BUS_ADDRESS", daemon->address().c_str(), 1);
    // The fake peer must own the FileManager1 name before a file is located, because the call is
    // addressed to that name on the private bus.
    auto file_manager = ::murvale::platform::testing::BusPeer::connect(daemon->address());
    ASSERT_TRUE(file_manager.ok()) << file_manager.error().message;
    ASSERT_TRUE((*file_manager)->own_name("org.freedesktop.FileManager1").ok());
    for (const char* name : {"xdg-open"}) {
        std::ofstream script(bin / name);
        // The script appends its own name, then each argument after a blank, then a line break.
        // One call therefore makes one line, such as "xdg-open /some/folder", and a second call
        // would add a second line.
        script << "#!/bin/sh\nprintf '%s' '" << name << "' >> '" << log.string()
               << "'\nfor a in \"$@\"; do printf ' %s' \"$a\" >> '" << log.string() << "'; done\necho >> '"
               << log.string() << "'\nexit 0\n";
        // Closing writes out the buffered text and releases the file; Linux refuses to execute a
        // file that is still open for writing.
        script.close();
        ::chmod((bin / name).c_str(), 0755);
    }
    // The fake folder comes first so that its xdg-open wins over an installed one, while the
    // system folders keep other tools reachable. The old value is put back only after both actions
    // are idle, since the lookup happens while they run.
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
    ASSERT_TRUE(h.open().ok());
    h.w().invoke_open_backups();
    ASSERT_TRUE(h.wait_idle());
    // A file that already exists in the harness folder serves as the target, as a missing one
    // would be refused before any file manager was asked.
    const fs::path file = h.folder.path() / "murvale.db";
    h.w().set_draft_target(QString::fromStdString(file.string()));
    h.w().invoke_locate_target();
    ASSERT_TRUE(h.wait_idle());
    ::setenv("PATH", old_path.c_str(), 1);
    EXPECT_EQ(q(h.w().status_text()), "已在文件管理器中定位：" + file.string());
    std::ifstream in(log);
    std::string first, second;
    std::getline(in, first);
    EXPECT_EQ(first, "xdg-open " + (h.folder.path() / "backups").string());
    // A second line would mean that locating the file had also gone through xdg-open, so reading
    // one has to fail.
    EXPECT_FALSE(std::getline(in, second)) << second;
    const auto shown = (*file_manager)->calls();
    // The counts are asserted, not just expected, because the lines below index into the lists.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].call.member, "ShowItems");
    // ShowItems takes a list of file URIs and a startup id, hence two arguments. The path must
    // arrive as a URI, not as a plain path.
    ASSERT_EQ(shown[0].call.args.size(), 2u);
    EXPECT_EQ(shown[0].call.args[0].as_strings(), std::vector<std::string>{::murvale::platform::file_uri_for_path(file.string())});
}

// Runs the file choice once for each way it can end, with a fresh harness every time. The fake
// chooser keeps the reply open, so the test can edit the draft while the dialog counts as shown
// and then send the answer itself.
TEST(ManagerExportTest, ChoosingTheTargetFile) {
    enum class Answer { cancel, chosen, edited_meanwhile, edited_and_back, error };
    for (Answer answer : {Answer::cancel, Answer::chosen, Answer::edited_meanwhile, Answer::edited_and_back, Answer::error}) {
        SCOPED_TRACE(static_cast<int>(answer));
        ManagerHarness h;
        const Command stored = h.seed("pick", "Pick");
        ASSERT_TRUE(h.open(stored).ok());
        h.w().invoke_pick_target_file();
        ASSERT_EQ(h.fakes.chosen_titles, std::vector<std::string>{"选择命令目标"});
        // The dialog starts from the target the draft already has, here the one of the seeded
        // command.
        EXPECT_EQ(h.fakes.chosen_starts[0], "/usr/bin/pick");
        using namespace std::string_literals;
        // Labels and patterns are separated by NUL characters. The s suffix keeps the whole
        // literal, whereas building the string from a plain char pointer would stop at the first
        // NUL.
        EXPECT_EQ(h.fakes.chosen_filters[0], "所有文件\0*.*\0程序与快捷方式\0*.exe;*.com;*.bat;*.cmd;*.lnk"s);
        EXPECT_TRUE(h.w().busy());
        EXPECT_EQ(q(h.w().status_text()), "正在选择命令目标…");
        if (answer == Answer::edited_meanwhile) h.edit([](FakeManagerView& w) { w.set_draft_title("typed"); });
        // The title goes from "Pick" to "typed" and back, so the draft's content is what it was
        // when the dialog opened. The chosen file must then be accepted: the content decides, not
        // the fact that something was edited.
        if (answer == Answer::edited_and_back) {
            h.edit([](FakeManagerView& w) { w.set_draft_title("typed"); });
            h.edit([](FakeManagerView& w) { w.set_draft_title("Pick"); });
        }
        // Read before the answer is sent, so that the cancel case can tell that the answer raised
        // the window exactly once.
        const int raised = h.raised;
        switch (answer) {
            case Answer::cancel: h.fakes.pending_choice->send(std::optional<std::string>()); break;
            case Answer::error: h.fakes.pending_choice->send(make_error("对话框崩溃")); break;
            // The chosen case and both edited cases receive the same path, so any difference in
            // their outcome comes from the draft alone.
            default: h.fakes.pending_choice->send(std::optional<std::string>("/opt/new tool")); break;
        }
        ASSERT_TRUE(h.wait_idle());
        EXPECT_FALSE(h.w().busy());
        switch (answer) {
            case Answer::cancel:
                EXPECT_EQ(q(h.w().status_text()), "已取消选择，草稿保持不变。");
                EXPECT_EQ(q(h.w().draft_target()), "/usr/bin/pick");
                EXPECT_EQ(h.raised, raised + 1);
                break;
            case Answer::chosen:
            case Answer::edited_and_back:
                EXPECT_EQ(q(h.w().status_text()), "已选择目标，请核对后保存。");
                EXPECT_EQ(q(h.w().draft_target()), "/opt/new tool");
                EXPECT_TRUE(h.w().dirty());
                break;
            // Edits made while the dialog was open win over the file: the target keeps its old
            // value and the status line says why.
            case Answer::edited_meanwhile:
                EXPECT_EQ(q(h.w().status_text()), "你已经修改了草稿，未用先前选择的文件覆盖它。");
                EXPECT_EQ(q(h.w().draft_target()), "/usr/bin/pick");
                break;
            case Answer::error:
                EXPECT_EQ(q(h.w().status_text()), "操作未完成：对话框崩溃");
                EXPECT_EQ(q(h.w().notice_title()), "操作未完成");
                break;
        }
    }
    // Here the chooser refuses to open at all. Its sentence is shown unchanged, without the prefix
    // that an error arriving as a reply gets, and the manager does not stay busy.
    ManagerHarness h;
    h.fakes.choice_refusal = "已有一个文件选择窗口打开";
    ASSERT_TRUE(h.open().ok());
    h.w().invoke_pick_target_file();
    EXPECT_EQ(q(h.w().status_text()), "已有一个文件选择窗口打开");
    EXPECT_FALSE(h.w().busy());
}

// A picked name the library cannot hold as it is never reaches the target field, so no save can
// store another path under it.
TEST(ManagerExportTest, APickedNameTheLibraryCannotHoldIsRefused) {
    // The picked path as raw bytes and the name as the message must show it. Only the last path
    // component appears, with each control character turned into a blank, so "/opt/two\nlines" is
    // shown as "two lines". The byte FE cannot occur in UTF-8 and becomes U+FFFD.
    const struct {
        std::string picked;
        const char* shown;
    } cases[] = {
        {"/opt/two\nlines", "two lines"},
        {"/opt/a\tb", "a b"},
        {"/opt/f\xFE.exe", "f\uFFFD.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        ManagerHarness h;
        const Command stored = h.seed("pick", "Pick");
        ASSERT_TRUE(h.open(stored).ok());
        h.w().invoke_pick_target_file();
        h.fakes.pending_choice->send(std::optional<std::string>(c.picked));
        ASSERT_TRUE(h.wait_idle());
        EXPECT_EQ(q(h.w().status_text()), std::string("「") + c.shown +
                                              "」的名称含换行、制表符等控制字符或不是 UTF-8 的字节，Murvale 无法按原样保存这个路径；请先给它改名");
        // The refusal must leave the draft as it was: the old target is still there and the draft
        // does not count as modified.
        EXPECT_EQ(q(h.w().draft_target()), "/usr/bin/pick");
        EXPECT_FALSE(h.w().dirty());
        // Saving afterwards checks the stored record as well, so a path that had slipped past the
        // visible field would be found.
        h.w().invoke_save();
        ASSERT_TRUE(h.wait_idle());
        EXPECT_EQ(h.stored(stored.id)->target, "/usr/bin/pick");
    }
}

TEST(ManagerExportTest, ClicksWhileBusyWriteNothing) {
    ManagerHarness h;
    ASSERT_TRUE(h.open().ok());
    // A save held at the gate keeps the manager busy for as long as the clicks below need.
    h.hold("save");
    h.w().set_draft_alias("b");
    h.w().invoke_save();
    ASSERT_TRUE(h.wait_held());
    // Cleared only once the save is held, so that the save's own progress writes are not mistaken
    // for reactions to the clicks.
    h.record->clear();
    h.w().invoke_export_all();
    h.w().invoke_open_backups();
    h.w().invoke_locate_target();
    h.w().invoke_pick_target_file();
    h.w().invoke_open_integration();
    h.w().invoke_discover_from_folder();
    EXPECT_TRUE(h.record->writes.empty());
    // Opening the integration window happens outside the view and would leave no trace in the
    // recorded writes, so it is counted separately.
    EXPECT_EQ(h.integration_opens, 0);
    // The held save is let go and finished before the harness is destroyed.
    h.gate_release();
    ASSERT_TRUE(h.wait_idle());
}

TEST(ManagerEntriesTest, ImportIntegrationAndSystemCommands) {
    ManagerHarness h;
    ASSERT_TRUE(h.open().ok());
    h.w().invoke_import();
    EXPECT_EQ(h.import_opens, 1);
    // The opener is still called and counted when it answers with an error, which brings
    // import_opens to 2. The third attempt below is stopped by the unsaved draft before it reaches
    // the opener, so the count stays at 2.
    h.import_answer = make_error("此版本还没有导入窗口");
    h.w().invoke_import();
    EXPECT_EQ(q(h.w().status_text()), "无法打开导入窗口：此版本还没有导入窗口");
    h.edit([](FakeManagerView& w) { w.set_draft_title("unsaved"); });
    h.w().invoke_import();
    EXPECT_EQ(h.import_opens, 2);
    EXPECT_EQ(q(h.w().notice_title()), "「unsaved」还没保存");
    EXPECT_EQ(q(h.w().notice_action_text()), "立即保存");
    // The integration window opens even with unsaved edits.
    h.w().invoke_open_integration();
    EXPECT_EQ(h.integration_opens, 1);
    // Adding system commands also goes ahead with an unsaved draft, leaving the decision to its
    // opener, whose error text is shown word for word.
    h.system_answer = make_error("命令管理器正在处理上一项操作，请完成后再导入。");
    h.w().invoke_add_system_commands();
    EXPECT_EQ(h.system_batches, 1);
    EXPECT_EQ(q(h.w().status_text()), "命令管理器正在处理上一项操作，请完成后再导入。");

    // With a save under way the import is refused under a different heading from the one for an
    // unsaved draft.
    h.hold("save");
    h.w().invoke_save();
    ASSERT_TRUE(h.wait_held());
    h.w().invoke_import();
    EXPECT_EQ(q(h.w().notice_title()), "暂时不能导入");
    h.w().invoke_add_system_commands();  // still asks the review's opener
    EXPECT_EQ(h.system_batches, 2);
    h.gate_release();
    ASSERT_TRUE(h.wait_idle());
}

TEST(ManagerEntriesTest, DropHoverAndRefusals) {
    ManagerHarness h;
    // Set before open(), so that the view has a window when the drop functions are used.
    h.with_window = true;
    ASSERT_TRUE(h.open().ok());
    manager_detail::set_drop_hover(QPointer<ManagerView>(h.view.data()), true, 3);
    EXPECT_TRUE(h.w().drop_hover());
    EXPECT_EQ(h.w().drop_count(), 3);
    // Ending the hover must reset the count too, or the old number would still be there when the
    // next drag begins.
    manager_detail::set_drop_hover(QPointer<ManagerView>(h.view.data()), false, 0);
    EXPECT_FALSE(h.w().drop_hover());
    EXPECT_EQ(h.w().drop_count(), 0);

    // A drop without any paths is answered with a notice instead of being ignored.
    manager_detail::handle_manager_drop(h.slot, {});
    EXPECT_EQ(q(h.w().notice_title()), "无法添加拖入的项目");
    manager_detail::handle_manager_drop(h.slot, {"/tmp/a"});
    EXPECT_EQ(q(h.w().notice_message()), "此版本还不能检查要添加的项目");
    // The draft has an alias and no saved state yet, so the drop is stopped by the unsaved edit
    // before the answer about checking items is reached.
    h.edit([](FakeManagerView& w) { w.set_draft_alias("label"); });
    manager_detail::handle_manager_drop(h.slot, {"/tmp/a"});
    EXPECT_EQ(q(h.w().notice_title()), "「label」还没保存");
    EXPECT_EQ(q(h.w().notice_action_text()), "立即保存");
    // While the save is held the same drop gets the busy heading instead of the one about unsaved
    // edits.
    h.hold("save");
    h.w().invoke_save();
    ASSERT_TRUE(h.wait_held());
    manager_detail::handle_manager_drop(h.slot, {"/tmp/a"});
    EXPECT_EQ(q(h.w().notice_title()), "暂时不能添加拖入的项目");
    h.gate_release();
    ASSERT_TRUE(h.wait_idle());
}

// A drop and the import entry name the same unsaved draft alike, as the manager's own prompt
// does: its display name, else its alias, else "新命令".
TEST(ManagerEntriesTest, ADropNamesTheUnsavedDraftAsTheImportDoes) {
    struct Case {
        const char* alias;
        const char* title;
        const char* heading;
    };
    // A title made only of blanks counts as missing, so "zz" is used for it just as for an empty
    // title. A real title wins over the alias, and it is enough when there is no alias.
    const std::vector<Case> cases{
        {"zz", "", "「zz」还没保存"},
        {"zz", "   ", "「zz」还没保存"},
        {"zz", "计算器", "「计算器」还没保存"},
        {"", "Calc", "「Calc」还没保存"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.alias) + "|" + c.title);
        ManagerHarness h;
        ASSERT_TRUE(h.open().ok());
        h.edit([&](FakeManagerView& w) {
            w.set_draft_alias(QString::fromUtf8(c.alias));
            w.set_draft_title(QString::fromUtf8(c.title));
        });
        h.w().invoke_import();
        EXPECT_EQ(q(h.w().notice_title()), c.heading);
        // Clears the heading left by the import, since the check after the drop would otherwise
        // pass even if the drop wrote nothing.
        h.w().set_notice_title(QString());
        manager_detail::handle_manager_drop(h.slot, {"/tmp/a"});
        EXPECT_EQ(q(h.w().notice_title()), c.heading);
    }
}

TEST(ManagerEntriesTest, FolderDiscovery) {
    ManagerHarness h;
    ASSERT_TRUE(h.open().ok());
    // No folder chooser has been installed at this point, so the request ends at once with an
    // error in the status line.
    h.w().invoke_discover_from_folder();
    EXPECT_EQ(q(h.w().status_text()), "无法打开文件夹选择器：此版本还没有文件夹选择器");
    // Holds the sending end of the latest request outside the chooser, so the test decides when
    // and how the dialog answers. Each new request replaces it through emplace, which is why every
    // send below follows its own invoke.
    std::optional<ReplySender<Result<std::optional<std::string>>>> sender;
    h.env->choose_discovery_folder = [&](QWindow*) -> Result<PathChoiceReply> {
        auto [tx, rx] = make_reply_slot<Result<std::optional<std::string>>>();
        sender.emplace(std::move(tx));
        return rx;
    };
    std::vector<std::string> scanned;
    // Only records the folder it is given, so the test sees what would be scanned without running
    // a scan.
    h.env->start_folder_scan = [&](const std::string& folder, QPointer<ManagerView>) { scanned.push_back(folder); };
    h.w().invoke_discover_from_folder();
    EXPECT_EQ(q(h.w().status_text()), "请选择要扫描程序的本地文件夹…");
    EXPECT_FALSE(h.w().busy());  // the manager stays usable meanwhile
    sender->send(std::optional<std::string>("/opt"));
    // The manager is not busy while the folder dialog is open, so the effect of the reply has to
    // be waited for, not the idle state.
    ASSERT_TRUE(spin_until([&] { return !scanned.empty(); }));
    EXPECT_EQ(scanned, std::vector<std::string>{"/opt"});

    h.w().invoke_discover_from_folder();
    sender->send(std::optional<std::string>());  // cancelled
    ASSERT_TRUE(spin_until([&] { return q(h.w().status_text()) == "已取消选择文件夹。"; }));
    // The list still holds only the first folder, so cancelling did not start a scan.
    EXPECT_EQ(scanned, std::vector<std::string>{"/opt"});

    h.w().invoke_discover_from_folder();
    // Destroying the sender closes the reply channel without a value. That must be reported as a
    // chooser that ended unexpectedly, not as a cancelled choice.
    sender.reset();  // the dialog ends without a reply
    ASSERT_TRUE(spin_until([&] { return q(h.w().status_text()) == "文件夹选择器意外退出"; }));

    // An open review blocks discovery, and its own text becomes the status line.
    h.review_open = true;
    h.review_text = "后台检查仍在进行";
    h.w().invoke_discover_from_folder();
    EXPECT_EQ(q(h.w().status_text()), "后台检查仍在进行");
    h.review_open = false;
    // The review is closed again first, so the unsaved draft alone causes this refusal. It shows
    // in both places: the notice names the draft and the status line asks for it to be saved.
    h.edit([](FakeManagerView& w) { w.set_draft_title("d"); });
    h.w().invoke_discover_from_folder();
    EXPECT_EQ(q(h.w().notice_title()), "「d」还没保存");
    EXPECT_EQ(q(h.w().status_text()), "命令还有未保存的修改，请先保存后再试。");
}

// The integration window as its folder discovery sees it: plain values.
class StubIntegrationView final : public IntegrationView {
public:
    Status show_window() override { return ok_status(); }
    Status hide_window() override { return ok_status(); }
    void raise_window() override {}
    // There is no real window behind this stub, so code that asks for one gets null.
    QWindow* toolkit_window() const override { return nullptr; }
    void install_close_request_handler(CloseGuard) override {}
    void set_theme_dark(bool) override {}
// Produces a getter, a setter and the field behind them for one property. The parameter type is
// given separately so that strings can be passed by const reference while being stored by value.
#define STUB(type, param, name, init)                              \
    type name() const override { return name##_; }                 \
    void set_##name(param v) override { name##_ = v; }             \
    type name##_ = init;
    STUB(bool, bool, busy, false)
    STUB(bool, bool, welcome_mode, false)
    STUB(QString, const QString&, status_message, {})
    STUB(bool, bool, startup_enabled, false)
    STUB(bool, bool, start_menu_enabled, false)
    STUB(bool, bool, sendto_enabled, false)
    STUB(bool, bool, startup_manageable, true)
    STUB(bool, bool, start_menu_manageable, true)
    STUB(bool, bool, sendto_manageable, true)
    STUB(QString, const QString&, startup_status, {})
    STUB(QString, const QString&, start_menu_status, {})
    STUB(QString, const QString&, sendto_status, {})
    STUB(int, int, repaint_counter, 0)
#undef STUB
};

// The integration window's folder discovery meets an unsaved draft: the manager's own notice, whose
// "立即保存" saves the draft.
TEST(ManagerEntriesTest, TheIntegrationWindowsSaveNowSavesTheDraft) {
    ManagerHarness h;
    const Command stored = h.seed("note", "Note");
    ASSERT_TRUE(h.open(stored).ok());
    h.edit([](FakeManagerView& w) { w.set_draft_title("记事本"); });
    auto window = std::make_shared<StubIntegrationView>();
    // Only the harness folder and its runtime service are filled in, and the other members stay
    // empty. The unsaved draft must be noticed all the same.
    integration::IntegrationContext context{h.folder.path(), {}, h.svc(), {}, {}, nullptr};
    integration::integration_discover_folder(window, context);
    EXPECT_EQ(q(window->status_message()), "命令还有未保存的修改，请先保存后再试。");
    EXPECT_EQ(q(h.w().notice_title()), "「记事本」还没保存");
    EXPECT_EQ(q(h.w().notice_message()), "保存后再从文件夹发掘程序。也可以先放弃修改。");
    EXPECT_EQ(q(h.w().notice_action_text()), "立即保存");
    // The action button has to mean saving here, not opening a review; the unchanged forward count
    // at the end confirms it.
    EXPECT_FALSE(h.w().notice_opens_review());
    // Taken just before the click, so that only a forward caused by the notice's action would
    // change the count.
    const int forwards = h.review_forward_calls;
    h.w().invoke_notice_action();
    ASSERT_TRUE(h.wait_idle());
    const auto saved = h.stored(stored.id);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->title, "记事本");
    // A higher revision shows that the record was really written again, beyond the title reading
    // as expected.
    EXPECT_GT(saved->revision, stored.revision);
    EXPECT_EQ(h.review_forward_calls, forwards);
}

}  // namespace
}  // namespace murvale::app::testing
