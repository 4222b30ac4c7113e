// Send To in process: the start-up check of the request in its order, the hand-over reader and
// the review entry with the batch's source; the system commands catalogue; web links against a
// recording xdg-open.

#include "integration/integration_manifest.h"
#include "integration/sendto_intake.h"
#include "integration/system_commands.h"
#include "murvale/core/command_rules.h"
#include "murvale/platform/test_support.h"
#include "shell_fakes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace murvale::app::integration {
namespace {

namespace fs = std::filesystem;
using platform::testing::TempDir;

// Holds letters as well as digits, which the "owner in other case" row needs: its upper-case
// spelling must be refused, so owners are compared exactly.
const std::string kOwner = "0123456789abcdef0123456789abcdef";

// Stands in for the review window. Both ways into a review note what they were given and then
// answer with `refusal`, where no value means accepted, so a test can play either outcome without
// a window.
class RecordingReview final : public ReviewFlow {
public:
    bool bring_review_window_forward() override { return false; }
    std::optional<std::string> waiting_text() override { return std::nullopt; }
    std::optional<std::string> check_items_for_review(const std::vector<std::string>& paths, const ReviewContext&,
                                                      QObject*, import::ReviewSourceKind source) override {
        // Noted before the answer is given, so a refused batch counts as well. The tests count
        // these entries to tell whether the review was reached at all.
        checked.push_back(paths);
        sources.push_back(source);
        return refusal;
    }
    std::optional<std::string> open_review_for_candidates(import::ReviewSourceKind source,
                                                          std::vector<import::ReviewCandidate> candidates,
                                                          const std::vector<std::uint64_t>& unticked,
                                                          const ReviewContext&, QObject*) override {
        sources.push_back(source);
        // Replaced on each call, unlike `sources`, which grows; after several reviews this holds
        // the candidates of the last one.
        opened = std::move(candidates);
        deselected = unticked;
        return refusal;
    }
    bool commit_in_progress() override { return false; }
    void finish_folder_scan(Result<FolderScanResult>, const std::string& folder) override {
        scanned_folders.push_back(folder);
    }
    std::vector<std::string> scanned_folders;

    std::vector<std::vector<std::string>> checked;
    std::vector<import::ReviewSourceKind> sources;
    std::vector<import::ReviewCandidate> opened;
    std::vector<std::uint64_t> deselected;
    // Stays in force for later calls until a test resets it.
    std::optional<std::string> refusal;
};

// Puts a program name in front, as in a real argv, so the cases list just the arguments. The list
// is taken by value and the caller's stays unchanged.
cli::Args args_of(std::vector<std::string> rest) {
    rest.insert(rest.begin(), "murvale");
    return rest;
}

TEST(SendToRequestTest, ParseOrderAndTexts) {
    TempDir dir;
    const fs::path mine = dir / "mine", none = dir / "none", damaged = dir / "damaged";
    fs::create_directories(mine);
    fs::create_directories(none);
    fs::create_directories(damaged);
    ASSERT_TRUE(write_integration_manifest(mine, IntegrationManifest{1, kOwner, true}).ok());
    // Valid JSON without an owner. The text has 13 characters and the missing field is reported at
    // the closing brace, hence column 13 in the expected message.
    std::ofstream(damaged / "windows-integration.json") << "{\"version\":1}";
    const std::vector<std::string> ok_prefix = {"--integration-owner", kOwner, "--integration-purpose", "sendto",
                                                "--hidden", "--sendto"};
    // The prefix ends in --sendto, so the given items become its list; with({}) leaves --sendto as
    // the last argument with nothing behind it.
    auto with = [&](std::vector<std::string> items) {
        std::vector<std::string> a = ok_prefix;
        a.insert(a.end(), items.begin(), items.end());
        return a;
    };
    // The same path 128 times is accepted and comes back 128 times: repeats are neither merged nor
    // left out of the count. One more goes over the limit.
    std::vector<std::string> many(128, "/tmp/x");
    std::vector<std::string> too_many(129, "/tmp/x");
    struct Case {
        const char* name;
        fs::path data;
        std::vector<std::string> args;
        std::optional<std::vector<std::string>> items;  // nothing: no request
        std::string error;
    };
    // Three outcomes are told apart: a list of items, success without a request when --sendto is
    // missing, and an error. An option given as the last argument has no value, so
    // "--integration-owner" at the end counts as a missing owner.
    const std::vector<Case> cases = {
        {"no send to", mine, {"--hidden"}, std::nullopt, {}},
        {"one item", mine, with({"/home/u/a b.txt"}), std::vector<std::string>{"/home/u/a b.txt"}, {}},
        {"128 items", mine, with(many), many, {}},
        {"a second --sendto is an item", mine, with({"/a", "--sendto"}), std::vector<std::string>{"/a", "--sendto"}, {}},
        {"no items", mine, with({}), std::nullopt, "“发送到 Murvale”没有收到任何路径"},
        // The counts come before the owner and purpose checks.
        {"129 items and no owner", mine, [&] {
             std::vector<std::string> a{"--sendto"};
             a.insert(a.end(), too_many.begin(), too_many.end());
             return a;
         }(), std::nullopt, "一次“发送到 Murvale”最多审核 128 个项目"},
        {"no owner", mine, {"--integration-purpose", "sendto", "--sendto", "/a"}, std::nullopt, "缺少 Windows 集成 owner"},
        {"owner as the last argument", mine, {"--sendto", "/a", "--integration-owner"}, std::nullopt,
         "缺少 Windows 集成 owner"},
        {"no purpose", mine, {"--integration-owner", kOwner, "--sendto", "/a"}, std::nullopt,
         "Windows 集成 purpose 与 SendTo 请求不匹配"},
        {"purpose in capitals", mine, {"--integration-owner", kOwner, "--integration-purpose", "SendTo", "--sendto", "/a"},
         std::nullopt, "Windows 集成 purpose 与 SendTo 请求不匹配"},
        {"no manifest", none, with({"/a"}), std::nullopt, "当前数据目录没有启用过 Murvale Windows 集成"},
        {"damaged manifest", damaged, with({"/a"}), std::nullopt, "Windows 集成清单损坏，拒绝覆盖：第 1 行第 13 列，缺少字段「owner」"},
        {"owner in other case", mine,
         {"--integration-owner", "0123456789ABCDEF0123456789ABCDEF", "--integration-purpose", "sendto", "--sendto", "/a"},
         std::nullopt, "SendTo 快捷方式不属于当前 Murvale 数据目录，拒绝接收"},
        {"an item that is not UTF-8", mine, with({"/ok", "/bad\xff"}), std::nullopt, std::string(kSendToItemNotUtf8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = parse_sendto_request(args_of(c.args), c.data);
        if (!c.error.empty()) {
            ASSERT_FALSE(r.ok());
            // rfind with position 0 asks whether the message starts with the text, so a message
            // may go on with more detail.
            EXPECT_EQ(r.message().rfind(c.error, 0), 0u) << r.message();
            continue;
        }
        ASSERT_TRUE(r.ok()) << r.message();
        // Compares optionals, so "no request" has to be an empty optional and would not match an
        // empty list.
        EXPECT_EQ(*r, c.items);
    }
}

// Only a relative item is joined to the sender's folder; nothing else in it is changed.
TEST(SendToRequestTest, RelativeItemsAreJoinedToTheSendersFolder) {
    std::vector<std::string> items{"one.exe", "/abs/two.exe", "../up/./three", "sub/four five", "", "--sendto"};
    // Changes the list in place. "../up/./three" keeps its dots, since resolving them as text can
    // name another file where a folder is a symbolic link. The empty item stays empty instead of
    // turning into the folder itself, and "--sendto" is joined like any other name.
    make_sendto_items_absolute(items, "/home/u/dl");
    EXPECT_EQ(items, (std::vector<std::string>{"/home/u/dl/one.exe", "/abs/two.exe", "/home/u/dl/../up/./three",
                                                "/home/u/dl/sub/four five", "", "/home/u/dl/--sendto"}));
}

// The review is installed for the whole process, so TearDown has to reset it or a later test would
// still reach this one. The fixture shares ownership and can read the records after each call.
class SendToHandoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        review_ = std::make_shared<RecordingReview>();
        set_review_flow(review_);
    }
    void TearDown() override { reset_ui_state(); }

    std::shared_ptr<RecordingReview> review_;
    testing::FakeLauncher launcher_;
    SendToContext context_{std::make_shared<ReviewContextSlot>()};
};

TEST_F(SendToHandoverTest, ListsAndTheirStatusLines) {
    std::string list129 = "[";
    for (int i = 0; i < 129; ++i) list129 += std::string(i ? "," : "") + "\"/a" + std::to_string(i) + "\"";
    list129 += "]";
    struct Case {
        const char* name;
        std::string text;
        std::string status;  // the start of it
        bool checked;
    };
    // White space around the list is accepted, but other text after it is not. For [1] the outer
    // type is already an array, so the message names a string array as wanted and an array as
    // found.
    const Case cases[] = {
        {"two paths", "[\"/home/u/a.txt\",\"C:\\\\x\"]", "已收到 Windows“发送到”项目；请检查后再添加。", true},
        {"surrounding white space", " [\"/a\"]\n", "已收到 Windows“发送到”项目；请检查后再添加。", true},
        {"empty list", "[]", "无法读取要添加的项目：命令收集清单为空或超过 128 项", false},
        {"129 strings", list129, "无法读取要添加的项目：命令收集清单为空或超过 128 项", false},
        {"trailing comma", "[\"/a\",]", "无法读取要添加的项目：命令收集清单格式错误：", false},
        {"trailing characters", "[\"/a\"] x", "无法读取要添加的项目：命令收集清单格式错误：", false},
        {"not strings", "[1]", "无法读取要添加的项目：命令收集清单格式错误：类型不对，应为字符串数组，实际为数组", false},
        {"an object", "{}", "无法读取要添加的项目：命令收集清单格式错误：类型不对，应为字符串数组，实际为对象", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case so the count is 0 or 1. `sources` is left to grow, which lets the
        // loop at the end look at the accepted batches of the whole table.
        review_->checked.clear();
        receive_sendto_handover(&launcher_, QString::fromStdString(c.text), context_);
        EXPECT_TRUE(launcher_.status.toStdString().rfind(c.status, 0) == 0) << launcher_.status.toStdString();
        EXPECT_EQ(review_->checked.size(), c.checked ? 1u : 0u);
    }
    // Every batch went in as Send To.
    for (auto s : review_->sources) EXPECT_EQ(s, import::ReviewSourceKind::send_to);
}

TEST_F(SendToHandoverTest, RefusalsOfTheReviewInBothRoads) {
    // The same refusal is worded differently on the two roads: a list handed over by another
    // process gets one opening, and items given to the first instance itself get another.
    review_->refusal = "已经有一批项目在等你检查";
    receive_sendto_handover(&launcher_, QStringLiteral("[\"/a\"]"), context_);
    EXPECT_EQ(launcher_.status, QStringLiteral("无法检查 Windows“发送到”项目：已经有一批项目在等你检查"));
    start_sendto_check(&launcher_, {"/b", "/c"}, context_);
    EXPECT_EQ(launcher_.status, QStringLiteral("Windows“发送到”项目未能添加：已经有一批项目在等你检查"));
    ASSERT_EQ(review_->checked.size(), 2u);
    EXPECT_EQ(review_->checked[1], (std::vector<std::string>{"/b", "/c"}));  // the list itself, not re-read

    // Accepted in the first instance: nothing more is written.
    review_->refusal.reset();
    // Emptied first, or the refusal written above would still be there and hide whether the
    // accepted batch wrote something.
    launcher_.status.clear();
    start_sendto_check(&launcher_, {"/d"}, context_);
    EXPECT_TRUE(launcher_.status.isEmpty());
    // A launcher that has gone is not written to.
    start_sendto_check(QPointer<LauncherLink>(), {"/e"}, context_);
    EXPECT_EQ(review_->checked.size(), 3u);
}

// Sets a variable, or removes it when no value is given, for the lifetime of the object. The name
// is kept as a pointer, so it has to outlive the object, as the literals used here do.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        // Copied into a string because setenv may invalidate what getenv returned. No value means
        // the variable was not set, which the destructor restores by removing it rather than
        // leaving it empty.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(SystemCommandsTest, CatalogueWithAndWithoutSystemRoot) {
    // This form takes no PATH, so without a system root there is nothing to fall back on and the
    // message is the bare text. The form with PATH adds the names it looked for.
    auto none = system_command_candidates(std::nullopt, {});
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.message(), kNoSystemRoot);
    EXPECT_FALSE(system_command_candidates(std::string("Windows"), {}).ok());  // not absolute

    auto free = system_command_candidates(std::string("C:\\Windows"), {});
    ASSERT_TRUE(free.ok());
    // The order is part of the contract, as the rows are compared by index. Explorer lies directly
    // in the root and not in System32, and the settings row is a URI that does not use the root at
    // all.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"calc", "C:\\Windows\\System32\\calc.exe"},
        {"notepad", "C:\\Windows\\System32\\notepad.exe"},
        {"cmd", "C:\\Windows\\System32\\cmd.exe"},
        {"powershell", "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"},
        {"explorer", "C:\\Windows\\explorer.exe"},
        {"settings", "ms-settings:"},
        {"control", "C:\\Windows\\System32\\control.exe"},
        {"taskmgr", "C:\\Windows\\System32\\Taskmgr.exe"},
    };
    // Has to stop the test on a mismatch, because the loop indexes the result by the expected
    // rows.
    ASSERT_EQ(free->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        const auto& c = (*free)[i];
        ASSERT_TRUE(c.command);
        EXPECT_EQ(c.command->alias, expected[i].first);
        EXPECT_EQ(c.command->target, expected[i].second);
        EXPECT_EQ(c.source, expected[i].second);
        EXPECT_EQ(c.command->kind, CommandKind::open);
        EXPECT_EQ(c.note, std::string(kCatalogueNote));
        EXPECT_FALSE(c.problem);
    }

    // An extra alias that normalises to "cmd" makes that row a noted clash.
    Command mine = new_command("terminal", "终端", "/usr/bin/xterm");
    mine.extra_aliases = {"CMD"};
    auto taken = system_command_candidates(std::string("C:\\Windows"), {mine});
    ASSERT_TRUE(taken.ok());
    // Index 2 is the cmd row: the clash is put in front of the usual note and the row stays in the
    // list. Index 1, notepad, shows that its neighbour is not touched.
    EXPECT_EQ((*taken)[2].note, std::string(kAliasTakenNote) + "；" + std::string(kCatalogueNote));
    EXPECT_EQ((*taken)[1].note, std::string(kCatalogueNote));

    // Through the review, with the environment as the program reads it.
    auto review = std::make_shared<RecordingReview>();
    set_review_flow(review);
    {
        // No system root and no stand-in on PATH either.
        TempDir empty;
        ScopedEnv unset("SystemRoot", std::nullopt);
        // Without SystemRoot the batch searches PATH, so it must point at an empty folder;
        // programs installed on the test machine would otherwise fill rows and the call would
        // succeed.
        ScopedEnv path("PATH", empty.path().string());
        Status st = build_system_commands_batch({}, std::make_shared<ReviewContextSlot>(), nullptr);
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.message().rfind(std::string(kNoSystemRoot) + std::string(kNoStandInPrefix), 0), 0u);
        EXPECT_TRUE(review->sources.empty());  // no review opened
    }
    {
        ScopedEnv set("SystemRoot", std::string("C:\\Windows"));
        EXPECT_TRUE(build_system_commands_batch({}, std::make_shared<ReviewContextSlot>(), nullptr).ok());
        ASSERT_EQ(review->sources.size(), 1u);
        EXPECT_EQ(review->sources[0], import::ReviewSourceKind::system_commands);
        EXPECT_EQ(review->opened.size(), 8u);
        // The rows are offered with none of them unticked.
        EXPECT_TRUE(review->deselected.empty());
        review->refusal = "已经有一批项目在等你检查";
        Status refused = build_system_commands_batch({}, std::make_shared<ReviewContextSlot>(), nullptr);
        ASSERT_FALSE(refused.ok());
        // The review's refusal comes back word for word as the error, without a prefix of its own.
        EXPECT_EQ(refused.message(), "已经有一批项目在等你检查");
    }
    reset_ui_state();
}

// Without SystemRoot (a Linux session) each row takes the first Linux counterpart on PATH.
TEST(SystemCommandsTest, StandInsFromPathWithoutSystemRoot) {
    struct Row {
        std::string alias, title, program;  // program: the file name in the fake PATH folder
    };
    struct Case {
        const char* name;
        std::vector<std::string> installed;  // programs put in the fake PATH folder
        std::vector<Row> rows;               // expected, in catalogue order
    };
    // In the first case settings and control both end at the same program, so seven files give
    // eight rows. In the second, gnome-calculator beats kcalc although kcalc is listed first here:
    // the catalogue's own order decides. The last case installs nothing and expects no rows, which
    // the loop reads as a refusal.
    const std::vector<Case> cases = {
        {"one of each, later names in their lists",
         {"xcalc", "pluma", "xterm", "pwsh", "pcmanfm", "xfce4-settings-manager", "xfce4-taskmanager"},
         {{"calc", "计算器", "xcalc"},
          {"notepad", "文本编辑器", "pluma"},
          {"cmd", "终端", "xterm"},
          {"powershell", "PowerShell", "pwsh"},
          {"explorer", "文件管理器", "pcmanfm"},
          {"settings", "系统设置", "xfce4-settings-manager"},
          {"control", "控制面板", "xfce4-settings-manager"},
          {"taskmgr", "系统监视器", "xfce4-taskmanager"}}},
        {"the first of a list wins", {"kcalc", "gnome-calculator", "konsole", "x-terminal-emulator"},
         {{"calc", "计算器", "gnome-calculator"}, {"cmd", "终端", "x-terminal-emulator"}}},
        {"rows without a counterpart are left out", {"gedit", "nautilus"},
         {{"notepad", "文本编辑器", "gedit"}, {"explorer", "文件管理器", "nautilus"}}},
        {"a file without the executable bit is no program", {}, {}},
    };
    // The desktop's own defaults stay out of it: the folders below are the test's.
    TempDir xdg;
    // The file manager row asks for the desktop's default before it searches the list. With all
    // four variables pointed at test folders, a default set on the machine cannot replace the
    // expected program.
    ScopedEnv config_home("XDG_CONFIG_HOME", (xdg / "config").string());
    ScopedEnv config_dirs("XDG_CONFIG_DIRS", (xdg / "etc").string());
    ScopedEnv data_home("XDG_DATA_HOME", (xdg / "share").string());
    ScopedEnv data_dirs("XDG_DATA_DIRS", (xdg / "usr").string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path bin = dir / "bin";
        fs::create_directories(bin);
        for (const auto& name : c.installed) platform::testing::write_script(bin / name, "exit 0\n");
        // Present in each case, not just the last one. It is looked for before pluma and gedit, so
        // those rows also show that a file without the executable bit is passed over and the
        // search goes on.
        std::ofstream(bin / "gnome-text-editor") << "not executable";
        auto got = system_command_candidates(std::nullopt, bin.string(), {});
        if (c.rows.empty()) {
            ASSERT_FALSE(got.ok());
            // The names follow the catalogue row by row: the five calculators, then the first text
            // editor. The loop below samples one name from later rows, so the message has to cover
            // the whole catalogue.
            std::string names = "gnome-calculator、kcalc、galculator、mate-calc、xcalc、gnome-text-editor";
            EXPECT_EQ(got.message().rfind(std::string(kNoSystemRoot) + std::string(kNoStandInPrefix) + names, 0), 0u)
                << got.message();
            for (const char* looked : {"xterm", "pwsh", "thunar", "gnome-control-center", "plasma-systemmonitor"})
                EXPECT_NE(got.message().find(looked), std::string::npos) << looked;
            continue;
        }
        ASSERT_TRUE(got.ok()) << got.message();
        ASSERT_EQ(got->size(), c.rows.size());
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            SCOPED_TRACE(c.rows[i].alias);
            const auto& cand = (*got)[i];
            ASSERT_TRUE(cand.command);
            EXPECT_EQ(cand.command->alias, c.rows[i].alias);
            EXPECT_EQ(cand.command->title, c.rows[i].title);
            EXPECT_EQ(cand.command->target, (bin / c.rows[i].program).string());
            EXPECT_EQ(cand.command->kind, CommandKind::program);
            EXPECT_TRUE(cand.command->args.empty());
            EXPECT_EQ(cand.source, cand.command->target);
            EXPECT_EQ(cand.note, std::string(kStandInCatalogueNote));
            EXPECT_FALSE(cand.problem);
        }
    }

    // The file manager is first the desktop's default application for folders.
    {
        TempDir bin;
        // nautilus is in the built-in list and myfm is not, so a target of myfm can come only from
        // the desktop's default.
        platform::testing::write_script(bin / "nautilus", "exit 0\n");
        platform::testing::write_script(bin / "myfm", "exit 0\n");
        fs::create_directories(xdg / "config");
        fs::create_directories(xdg / "usr" / "applications");
        // other.desktop is merely an added association and must not be taken for a default. Of the
        // two defaults, missing.desktop has no file behind it, so the search has to go on to
        // myfiles.desktop.
        std::ofstream(xdg / "config" / "mimeapps.list")
            << "[Added Associations]\ninode/directory=other.desktop;\n[Default Applications]\n"
               "inode/directory=missing.desktop;myfiles.desktop;\n";
        std::ofstream(xdg / "usr" / "applications" / "myfiles.desktop")
            << "[Desktop Entry]\nType=Application\nName=My files\nExec=myfm %U\n";
        auto got = system_command_candidates(std::nullopt, bin.path().string(), {});
        ASSERT_TRUE(got.ok()) << got.message();
        // One row, because the folder holds nothing for the other commands.
        ASSERT_EQ(got->size(), 1u);
        EXPECT_EQ((*got)[0].command->alias, "explorer");
        EXPECT_EQ((*got)[0].command->target, (bin / "myfm").string());
        // A default whose program is not on PATH falls back to the list.
        fs::remove(bin / "myfm");
        got = system_command_candidates(std::nullopt, bin.path().string(), {});
        ASSERT_TRUE(got.ok());
        EXPECT_EQ((*got)[0].command->target, (bin / "nautilus").string());

        // The whole Exec line, field codes dropped: a wrapper in front is what opens the folder.
        struct ExecCase {
            const char* exec;
            std::string target;
            std::vector<std::string> args;
        };
        const fs::path elsewhere = xdg / "opt" / "fm";
        fs::create_directories(elsewhere.parent_path());
        platform::testing::write_script(elsewhere, "exit 0\n");
        // A fake env in the test's folder gives the wrapper case a target that can be known in
        // advance. thunar is not installed here, and the row is still expected: what has to exist
        // is the first word of the line.
        platform::testing::write_script(bin / "env", "exit 0\n");
        // A usable line gives its first word as the target and the rest as arguments, without the
        // %U. When the first word cannot be found or the line is empty, the list's nautilus is
        // taken with no arguments, so nothing of the failed line is carried over.
        const ExecCase execs[] = {
            {"env GTK_THEME=Adwaita:dark thunar %U", (bin / "env").string(), {"GTK_THEME=Adwaita:dark", "thunar"}},
            {"myfm --new-window %F", (bin / "nautilus").string(), {}},  // myfm is gone: the list
            {"/no/such/fm %U", (bin / "nautilus").string(), {}},
            {"", (bin / "nautilus").string(), {}},
        };
        std::ofstream(xdg / "config" / "mimeapps.list") << "[Default Applications]\ninode/directory=myfiles.desktop;\n";
        for (const ExecCase& e : execs) {
            SCOPED_TRACE(e.exec);
            // The stream is a temporary, so the file is written out and closed at the end of this
            // statement, before the catalogue reads it.
            std::ofstream(xdg / "usr" / "applications" / "myfiles.desktop", std::ios::trunc)
                << "[Desktop Entry]\nType=Application\nName=My files\nExec=" << e.exec << "\n";
            got = system_command_candidates(std::nullopt, bin.path().string(), {});
            ASSERT_TRUE(got.ok()) << got.message();
            EXPECT_EQ((*got)[0].command->target, e.target);
            EXPECT_EQ((*got)[0].command->args, e.args);
        }
        // A program named by its absolute path is taken even off PATH.
        std::ofstream(xdg / "usr" / "applications" / "myfiles.desktop", std::ios::trunc)
            << "[Desktop Entry]\nType=Application\nName=My files\nExec=" << elsewhere.string() << " %U\n";
        got = system_command_candidates(std::nullopt, bin.path().string(), {});
        ASSERT_TRUE(got.ok()) << got.message();
        EXPECT_EQ((*got)[0].command->target, elsewhere.string());
        EXPECT_TRUE((*got)[0].command->args.empty());
        // The XDG variables stay set until the end of the test. If this default remained, its
        // absolute path would add an explorer row to the blocks below, which expect a refusal and
        // then a single row.
        fs::remove(xdg / "config" / "mimeapps.list");
    }

    // Only absolute PATH entries are searched: a relative or empty one would give a target
    // relative to wherever the command is started later.
    {
        TempDir cwd;
        // The working folder belongs to the whole process, and the temporary one is deleted at the
        // end of this block, so the old one is put back first.
        const fs::path before = fs::current_path();
        fs::create_directories(cwd / "rel");
        platform::testing::write_script(cwd / "xcalc", "exit 0\n");
        platform::testing::write_script(cwd / "rel" / "xterm", "exit 0\n");
        fs::current_path(cwd.path());
        // An empty PATH entry traditionally means the working folder. ":rel" holds an empty entry
        // and rel, "rel::" holds rel and two empty ones, and "" is a single empty entry. With
        // xcalc in the working folder and xterm in rel, following either kind would produce a row.
        for (const char* path : {"rel", ":rel", "rel::", ""}) {
            SCOPED_TRACE(path);
            auto got = system_command_candidates(std::nullopt, std::string(path), {});
            EXPECT_FALSE(got.ok()) << (got.ok() && !got->empty() ? (*got)[0].command->target : std::string());
        }
        fs::current_path(before);
    }

    // A library alias still makes its row a noted clash.
    TempDir dir;
    platform::testing::write_script(dir / "xterm", "exit 0\n");
    Command mine = new_command("term", "终端", "/usr/bin/xterm");
    mine.extra_aliases = {"CMD"};
    auto taken = system_command_candidates(std::nullopt, dir.path().string(), {mine});
    ASSERT_TRUE(taken.ok());
    ASSERT_EQ(taken->size(), 1u);
    EXPECT_EQ((*taken)[0].note, std::string(kAliasTakenNote) + "；" + std::string(kStandInCatalogueNote));

    // With SystemRoot set the Windows rows stay exactly as they are, whatever PATH holds.
    auto windows = system_command_candidates(std::string("C:\\Windows"), dir.path().string(), {});
    ASSERT_TRUE(windows.ok());
    ASSERT_EQ(windows->size(), 8u);
    EXPECT_EQ((*windows)[2].command->target, "C:\\Windows\\System32\\cmd.exe");
    EXPECT_EQ((*windows)[2].command->kind, CommandKind::open);

    // Through the review, with the environment as the program reads it.
    auto review = std::make_shared<RecordingReview>();
    set_review_flow(review);
    {
        ScopedEnv unset("SystemRoot", std::nullopt);
        ScopedEnv path("PATH", dir.path().string());
        EXPECT_TRUE(build_system_commands_batch({}, std::make_shared<ReviewContextSlot>(), nullptr).ok());
        // xterm is the one program in the folder, so one candidate shows that the batch took PATH
        // from the environment and not from the machine's own value.
        ASSERT_EQ(review->opened.size(), 1u);
    }
    reset_ui_state();
}

TEST(WebLinksTest, OnlyPlainHttpsLinksReachTheOpener) {
    TempDir dir;
    const fs::path record = dir / "opened.txt";
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    {
        // The inner block closes the script before it can be started: its text has to be on disk,
        // and Linux refuses to execute a file that is still open for writing.
        std::ofstream s(bin / "xdg-open");
        // Writes the number of arguments and the first one, so a link that was split or passed
        // with extra options would show in the record.
        s << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" << record.string() << "'\n";
    }
    ::chmod((bin / "xdg-open").c_str(), 0755);
    const char* path = std::getenv("PATH");
    // The test's folder comes first, so the fake is found before an installed xdg-open. The old
    // value is copied into the new string before setenv runs, while the pointer from getenv is
    // still valid.
    ScopedEnv with_path("PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
    struct Case {
        std::string link;
        bool opens;
    };
    const Case cases[] = {
        {"https://example.org/a?b=1&c=%20", true},
        {"https://例子.测试/路径?查询=值", true},
        {"https://x", true},
        {"https://", false},
        {"https:///path", false},
        {"http://example.org", false},
        {"HTTPS://example.org", false},
        {"file:///etc/passwd", false},
        {"/home/u/file.html", false},
        {"https://example.org/a b", false},
        {"https://example.org/\t", false},
        {"https://example.org/\n", false},
        {"https://example.org/\xC2\xA0", false},      // no-break space
        {"https://example.org/\xE3\x80\x80", false},  // ideographic space
        {"https://example.org/\x7f", false},
        {"https://example.org/\xC2\x85", false},      // next line, a control character
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        Status st = open_https_link(c.link);
        EXPECT_EQ(st.ok(), c.opens);
        if (!c.opens) EXPECT_EQ(st.message(), "只能打开 https 链接。");
        else expected.push_back("1|" + c.link);
    }
    // Each link as one argument, unchanged; the workers run on their own threads.
    std::vector<std::string> seen;
    // Waits up to 500 times 20 ms, about 10 seconds, and reads the record from the start each
    // time. The comparison is "at least", so a surplus line ends the wait too and then fails the
    // check below.
    for (int i = 0; i < 500; ++i) {
        std::ifstream in(record);
        seen.clear();
        for (std::string line; std::getline(in, line);) seen.push_back(line);
        if (seen.size() >= expected.size()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The workers may append in a different order than the links were opened, so both lists are
    // sorted before they are compared.
    std::sort(seen.begin(), seen.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace murvale::app::integration
