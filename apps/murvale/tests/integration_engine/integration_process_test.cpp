// The real program: the cleanup mode, Send To starts refused by the manifest check, and Send To
// between two instances on a private X server (B runs the written entry's Exec line).

#include "integration/integration_entries.h"
#include "integration/integration_manifest.h"
#include "review/review_window.h"
#include "murvale/core/instance_key.h"
#include "murvale/platform/fake_desktop_entry.h"
#include "murvale/platform/instance.h"
#include "murvale/platform/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace murvale::app::integration {
namespace {

namespace fs = std::filesystem;
using platform::testing::ChildProcess;
using platform::testing::PrivateDisplay;
using platform::testing::TempDir;

// Both the refused command lines and most of the manifests below are built from this owner, so a
// case differs from a good one only where its name says. Its 32 characters also fix the column
// number expected for the repeated key.
const std::string kOwner = "0123456789abcdef0123456789abcdef";

using platform::testing::wait_for;

// A file that does not exist yet gives an empty list, because the stream fails to open. The waits
// on the status report rely on that before the program has written its first line.
std::vector<std::string> lines_of(const fs::path& p) {
    std::ifstream in(p);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The tests work on both sides of a process boundary: entries and manifests are made in process
// through io_, then the real binary is started with an environment that points at the same
// temporary folders, and its exit code, output and files are checked.
class IntegrationProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // create_directory leaves the mode to the umask, while XDG_RUNTIME_DIR has to be
        // accessible to its owner alone, so the mode is set explicitly afterwards.
        fs::create_directory(runtime());
        ::chmod(runtime().c_str(), 0700);
        // These folders must agree with XDG_CONFIG_HOME and XDG_DATA_HOME in env(). Otherwise the
        // child would look for entries in other places than the ones the test installs to.
        layer_ = std::make_unique<platform::RecordingDesktopEntryLayer>(dir_ / "config" / "autostart",
                                                                        dir_ / "share" / "applications",
                                                                        dir_ / "share" / "applications");
        io_.layer = layer_.get();
    }
    fs::path runtime() const { return dir_ / "runtime"; }
    static std::string binary() { return MURVALE_EXE; }
    // The result is dereferenced unchecked, so this may be called only after SetUp has given io_
    // its layer.
    fs::path entry(IntegrationEntryKind kind) const { return *integration_shortcut_path(kind, io_); }

    // The settings, data and runtime folders all lie in the temporary folder, and the session bus
    // address names a socket that does not exist, so a run neither reads nor changes the user's
    // session. By default Qt draws offscreen; x11 selects the private X server instead.
    std::map<std::string, std::string> env(bool x11 = false) const {
        std::map<std::string, std::string> e{{"XDG_RUNTIME_DIR", runtime().string()},
                                             {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                                             {"XDG_DATA_HOME", (dir_ / "share").string()},
                                             {"XDG_DATA_DIRS", (dir_ / "system").string()},
                                             {"LOCALAPPDATA", (dir_ / "local").string()},
                                             {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"},
                                             {"QT_QUICK_BACKEND", "software"},
                                             {"QT_QPA_PLATFORM", x11 ? "xcb" : "offscreen"}};
        // display_ is empty until start_display_on has run, so env(true) must come after it.
        if (x11) e["DISPLAY"] = display_->name();
        platform::testing::pass_sanitizer_options(e);
        return e;
    }
    // The test's own display, and `data` made the integration's owner; its manifest goes to `manifest`.
    void start_display_on(const fs::path& data, std::optional<IntegrationManifest>& manifest) {
        display_ = PrivateDisplay::start();
        // A failed ASSERT returns from this helper only, not from the test. Callers therefore wrap
        // the call in ASSERT_NO_FATAL_FAILURE, and the manifest comes back through a parameter
        // because ASSERT needs a void function.
        ASSERT_TRUE(display_);
        fs::create_directories(data);
        auto owned = ensure_integration_owner(data);
        ASSERT_TRUE(owned.ok());
        manifest = std::move(*owned);
    }
    struct Run {
        // Keeps this value when the process could not be started, so a failed start cannot be
        // taken for exit code 0.
        int code = -2;
        std::string output;
    };
    // Starts the program, waits up to 30 seconds for it and then reads its log. Pass false for
    // prepend_binary when args already begins with the program to run, as an entry's Exec line or
    // a shell command does.
    Run run(std::vector<std::string> args, const std::map<std::string, std::string>& environment,
            bool prepend_binary = true) {
        // The counter gives each run its own log. The refusal test draws its folder names from the
        // same counter, so there the names alternate: d1, out-2.log, d3, out-4.log.
        const std::string out = (dir_ / ("out-" + std::to_string(++runs_) + ".log")).string();
        if (prepend_binary) args.insert(args.begin(), binary());
        auto child = ChildProcess::start(args, environment, nullptr, &out);
        if (!child) return {};
        Run r;
        r.code = child->wait(30000);
        r.output = platform::testing::slurp(out);
        return r;
    }

    TempDir dir_;
    int runs_ = 0;
    // io_ holds a plain pointer to this object. Members are destroyed in reverse order, so
    // declaring the layer first keeps it alive as long as io_.
    std::unique_ptr<platform::RecordingDesktopEntryLayer> layer_;
    EntryIo io_;
    std::optional<PrivateDisplay> display_;
};

TEST_F(IntegrationProcessTest, CleanupRemovesOnlyThisDirectorysEntries) {
    // No data directory, and a data directory without a manifest: success, nothing made.
    for (const char* name : {"absent", "plain"}) {
        SCOPED_TRACE(name);
        // Only "plain" is created; "absent" stays a path to nothing, and the last check of the
        // loop makes sure the cleanup did not create it.
        if (std::string(name) == "plain") fs::create_directories(dir_ / name);
        const Run r = run({"--cleanup-windows-integration", "--data-dir", (dir_ / name).string()}, env());
        EXPECT_EQ(r.code, 0) << r.output;
        // This can be checked only here: SetUp makes just the runtime folder, and the installs
        // further down create both of these.
        EXPECT_FALSE(fs::exists(dir_ / "share"));
        EXPECT_FALSE(fs::exists(dir_ / "config"));
        EXPECT_FALSE(fs::exists(dir_ / "absent"));
    }
    // With a manifest: ours go (also one pointing at an old place), a foreign one stays.
    const fs::path data = dir_ / "data";
    fs::create_directories(data);
    auto manifest = ensure_integration_owner(data);
    ASSERT_TRUE(manifest.ok());
    ASSERT_TRUE(install_managed_shortcut(entry(IntegrationEntryKind::StartMenu), binary(), data, manifest->owner,
                                         IntegrationEntryKind::StartMenu, io_)
                    .ok());
    // The program path differs from the running binary, but data directory and owner are the
    // current ones. The entry has to go all the same, so ownership cannot hang on the program
    // path.
    ASSERT_TRUE(install_managed_shortcut(entry(IntegrationEntryKind::SendTo), "/opt/old/murvale", data,
                                         manifest->owner, IntegrationEntryKind::SendTo, io_)
                    .ok());
    // Written by hand to the very path Murvale would use for its own startup entry, but without an
    // owner. The cleanup therefore has to judge the content and not the file name.
    fs::create_directories(entry(IntegrationEntryKind::Startup).parent_path());
    std::ofstream(entry(IntegrationEntryKind::Startup)) << "[Desktop Entry]\nType=Application\nName=Mine\nExec=mine\n";
    // Kept to show that the cleanup leaves the manifest byte for byte as it was, even after
    // removing the entries that belong to it.
    const std::string manifest_bytes = platform::testing::slurp(data / "windows-integration.json");
    const Run r = run({"--cleanup-windows-integration", "--data-dir", data.string()}, env());
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_FALSE(fs::exists(entry(IntegrationEntryKind::StartMenu)));
    EXPECT_FALSE(fs::exists(entry(IntegrationEntryKind::SendTo)));
    EXPECT_TRUE(fs::exists(entry(IntegrationEntryKind::Startup)));
    EXPECT_EQ(platform::testing::slurp(data / "windows-integration.json"), manifest_bytes);

    // A damaged manifest ends the mode with its text.
    std::ofstream(data / "windows-integration.json", std::ios::trunc) << "[]";
    // "[]" is valid JSON but not an object, so it counts as damaged. Unlike a missing manifest,
    // which gives 0, this gives 1. Only the text up to the colon is compared, as the detail
    // follows it.
    const Run damaged = run({"--cleanup-windows-integration", "--data-dir", data.string()}, env());
    EXPECT_EQ(damaged.code, 1);
    EXPECT_NE(damaged.output.find("Windows 集成清单损坏，拒绝覆盖："), std::string::npos) << damaged.output;
}

TEST_F(IntegrationProcessTest, SendToStartsRefusedByTheManifest) {
    struct Case {
        const char* name;
        std::string manifest;  // empty: none
        std::vector<std::string> args;
        std::string text;
    };
    // Complete and well formed, so with these arguments the manifest alone decides the outcome.
    const std::vector<std::string> ok = {"--integration-owner", kOwner, "--integration-purpose", "sendto", "--hidden",
                                         "--sendto", "/tmp/a"};
    const std::string valid = "{\"version\":1,\"owner\":\"" + kOwner + "\"}";
    // In "owner twice" the first owner value fills columns 23 to 54, the comma is column 56 and
    // the second "owner" key runs from 57 to 63, hence column 63. The "empty file" case holds one
    // blank, because an empty string here means that no manifest is written.
    const std::vector<Case> cases = {
        {"no manifest", "", ok, "当前数据目录没有启用过 Murvale Windows 集成"},
        {"owner twice", "{\"version\":1,\"owner\":\"" + kOwner + "\",\"owner\":\"" + kOwner + "\"}", ok,
         "Windows 集成清单损坏，拒绝覆盖：第 1 行第 63 列，字段「owner」重复"},
        {"short owner", "{\"version\":1,\"owner\":\"0123\"}", ok, "Windows 集成清单版本或 owner 无效，拒绝覆盖"},
        {"version 2", "{\"version\":2,\"owner\":\"" + kOwner + "\"}", ok, "Windows 集成清单版本或 owner 无效，拒绝覆盖"},
        {"empty file", " ", ok, "Windows 集成清单损坏，拒绝覆盖：第 1 行第 1 列，内容意外结束，此处应为 JSON 值"},
        {"another owner", "{\"version\":1,\"owner\":\"ffffffffffffffffffffffffffffffff\"}", ok,
         "SendTo 快捷方式不属于当前 Murvale 数据目录，拒绝接收"},
        {"no items", valid, {"--integration-owner", kOwner, "--integration-purpose", "sendto", "--sendto"},
         "“发送到 Murvale”没有收到任何路径"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path data = dir_ / ("d" + std::to_string(++runs_));
        fs::create_directories(data);
        if (!c.manifest.empty()) std::ofstream(data / "windows-integration.json") << c.manifest;
        // The data directory has to come before the case's own arguments: what follows --sendto is
        // taken as items, so behind it the "no items" case would no longer be empty.
        std::vector<std::string> args{"--data-dir", data.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Run r = run(args, env());
        EXPECT_EQ(r.code, 1) << r.output;
        EXPECT_NE(r.output.find(c.text), std::string::npos) << r.output;
        // A refusal never reaches a running instance, and the manifest is left as it was.
        if (!c.manifest.empty()) {
            EXPECT_EQ(platform::testing::slurp(data / "windows-integration.json"), c.manifest);
        }
    }
}

TEST_F(IntegrationProcessTest, SendToFromTheWrittenEntryReachesTheRunningInstance) {
    const fs::path data = dir_ / "data";
    std::optional<IntegrationManifest> manifest;
    ASSERT_NO_FATAL_FAILURE(start_display_on(data, manifest));
    const fs::path entry_path = entry(IntegrationEntryKind::SendTo);
    // The entry names the binary under test and A's data directory, so running its Exec line later
    // starts a second process that looks for A.
    ASSERT_TRUE(install_managed_shortcut(entry_path, binary(), data, manifest->owner, IntegrationEntryKind::SendTo, io_)
                    .ok());
    const fs::path report = data / "sendto-status.txt";
    const std::string a_log = (dir_ / "a.log").string();
    ChildProcess a = *ChildProcess::start({binary(), "--data-dir", data.string(), "--hidden", "--no-hotkey",
                                           "--test-no-tray", "--test-sendto-status-report", report.string()},
                                          env(true), nullptr, &a_log);
    // B must not start before A can be found, or there would be no running instance to take its
    // item. The endpoint comes from the data directory and the runtime folder, which is why A, B
    // and the test share both.
    ASSERT_TRUE(wait_for([&] {
        auto ep = platform::instance_endpoint_for(data, runtime());
        return ep && platform::InstanceWindow::find(*ep).has_value();
    }, 30000));

    // B: the file manager's way, the Exec line with %F replaced by the chosen items.
    const fs::path item = dir_ / "某个 程序.sh";
    // The name has a space and non-ASCII characters, so it arrives whole only if it stays one
    // argument and keeps its encoding on the way to A.
    std::ofstream(item) << "#!/bin/sh\n";
    auto written = platform::parse_desktop_entry(platform::testing::slurp(entry_path));
    ASSERT_TRUE(written.ok());
    std::vector<std::string> argv;
    for (const auto& a_ : written->exec) {
        // %F stands for a list of files as separate arguments; with one chosen item it becomes
        // exactly one. The other arguments go through as parsed, the program first, so run() must
        // not prepend the binary.
        if (a_ == "%F") argv.push_back(item.string());
        else argv.push_back(a_);
    }
    const Run b = run(argv, env(true), false);
    EXPECT_EQ(b.code, 0) << b.output;
    // B's exit does not tell whether A has written its status line yet, so the report is polled.
    ASSERT_TRUE(wait_for([&] { return !lines_of(report).empty(); }, 30000));
    EXPECT_EQ(lines_of(report).back(), "已收到 Windows“发送到”项目；请检查后再添加。");

    // Raw lists on A's socket: refused, and only the status line changes.
    std::string list129 = "[";
    // One more than the limit of 128. The comma goes before each string but the first: i = 0 adds
    // "/a0", i = 1 adds a comma and "/a1".
    for (int i = 0; i < 129; ++i) list129 += std::string(i ? "," : "") + "\"/a" + std::to_string(i) + "\"";
    list129 += "]";
    const std::pair<std::string, std::string> raw[] = {
        {"[]", "无法读取要添加的项目：命令收集清单为空或超过 128 项"},
        {list129, "无法读取要添加的项目：命令收集清单为空或超过 128 项"},
        {"[\"/a\",]", "无法读取要添加的项目：命令收集清单格式错误："},
    };
    for (const auto& [text, status] : raw) {
        SCOPED_TRACE(text.substr(0, 20));
        // Counted before sending, because the first two lists give the same status text: only a
        // new line in the report shows that A has dealt with this one.
        const std::size_t before = lines_of(report).size();
        auto ep = platform::instance_endpoint_for(data, runtime());
        ASSERT_TRUE(ep);
        auto window = platform::InstanceWindow::find(*ep);
        ASSERT_TRUE(window);
        auto answer = window->send_copy_data(kHandoverMarker, text, std::chrono::milliseconds(5000));
        // A refused list still gets an answer on the socket; the refusal itself shows only in A's
        // status line.
        EXPECT_TRUE(answer.has_value());
        ASSERT_TRUE(wait_for([&] { return lines_of(report).size() > before; }, 30000));
        EXPECT_EQ(lines_of(report).back().rfind(status, 0), 0u) << lines_of(report).back();
    }
    // A polite termination runs the normal shut-down, with the review window open.
    ASSERT_EQ(::kill(a.pid(), SIGTERM), 0);
    // Exit code 0 means A handled the signal and left by itself; a process killed by SIGTERM would
    // not report a normal exit.
    EXPECT_EQ(a.wait(20000), 0) << platform::testing::slurp(a_log);
}

// B runs in another folder than A and names its item relatively: A reviews the file B meant, by
// its full path, not a missing file of A's own folder.
TEST_F(IntegrationProcessTest, ARelativeSendToItemReachesTheRunningInstanceAsAFullPath) {
    const fs::path data = dir_ / "data";
    std::optional<IntegrationManifest> manifest;
    ASSERT_NO_FATAL_FAILURE(start_display_on(data, manifest));
    const fs::path report = data / "sendto-status.txt";
    const fs::path tree = dir_ / "review-tree.json";
    auto a_env = env(true);
    // Set in a copy for A alone. B gets the plain environment, so what appears in the tree file
    // comes from A's review window.
    a_env[kReviewTreeFileVariable] = tree.string();
    const std::string a_log = (dir_ / "a.log").string();
    ChildProcess a = *ChildProcess::start({binary(), "--data-dir", data.string(), "--hidden", "--no-hotkey",
                                           "--test-no-tray", "--test-sendto-status-report", report.string()},
                                          a_env, nullptr, &a_log);
    ASSERT_TRUE(wait_for([&] {
        auto ep = platform::instance_endpoint_for(data, runtime());
        return ep && platform::InstanceWindow::find(*ep).has_value();
    }, 30000));

    const fs::path elsewhere = dir_ / "elsewhere";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "one.exe") << "MZ";
    const std::string quoted_dir = "'" + elsewhere.string() + "'";
    // The shell changes folder and then exec replaces it, so the exit code is the program's own.
    // Binary, data directory and owner arrive as $0, $1 and $2 and need no quoting inside the
    // script; the folder is pasted into the text and is therefore quoted.
    const Run b = run({"/bin/sh", "-c",
                       "cd " + quoted_dir + " && exec \"$0\" --data-dir \"$1\" --integration-owner \"$2\" "
                       "--integration-purpose sendto --hidden --sendto one.exe",
                       binary(), data.string(), manifest->owner},
                      env(true), false);
    EXPECT_EQ(b.code, 0) << b.output;
    ASSERT_TRUE(wait_for([&] { return !lines_of(report).empty(); }, 30000));
    EXPECT_EQ(lines_of(report).back(), "已收到 Windows“发送到”项目；请检查后再添加。");
    const std::string full = (elsewhere / "one.exe").string();
    // Polled separately from the report, since the status line and the tree are two files and one
    // being written says nothing about the other.
    ASSERT_TRUE(wait_for([&] { return platform::testing::slurp(tree).find(full) != std::string::npos; }, 30000))
        << platform::testing::slurp(tree) << platform::testing::slurp(a_log);
    // Checked only after the full path has appeared: in a tree that does not show the item yet,
    // the absence of the missing-target text would prove nothing.
    EXPECT_EQ(platform::testing::slurp(tree).find("拖入后目标已不存在"), std::string::npos);
    ASSERT_EQ(::kill(a.pid(), SIGTERM), 0);
    EXPECT_EQ(a.wait(20000), 0) << platform::testing::slurp(a_log);
}

}  // namespace
}  // namespace murvale::app::integration
