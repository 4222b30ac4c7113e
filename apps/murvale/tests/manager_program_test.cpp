// The command manager in the real program: the built-in GUI test end to end (its report, the
// library it leaves, its failure without the sample library), offscreen and under a private X
// server.

#include "murvale/platform/test_support.h"
#include "murvale/core/json.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sys/stat.h>

namespace murvale::app {
namespace {

namespace fs = std::filesystem;
using platform::testing::ChildProcess;
using platform::testing::PrivateDisplay;
using platform::testing::TempDir;

std::string read_text(const fs::path& p) { return platform::testing::slurp(p); }


class ManagerProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(dir_.path() / "runtime");
        ::chmod((dir_.path() / "runtime").c_str(), 0700);
    }

    fs::path data() const { return dir_.path() / "D"; }
    fs::path report() const { return dir_.path() / "report.json"; }
    static std::string binary() { return std::string(MURVALE_BINARY_DIR) + "/apps/murvale/murvale"; }

    std::map<std::string, std::string> env(bool x11) const {
        std::map<std::string, std::string> e{{"XDG_RUNTIME_DIR", (dir_.path() / "runtime").string()},
                                             {"LOCALAPPDATA", (dir_.path() / "local").string()},
                                             {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"},
                                             {"QT_QUICK_BACKEND", "software"},
                                             {"QT_QPA_PLATFORM", x11 ? "xcb" : "offscreen"}};
        if (x11) e["DISPLAY"] = display_->name();
        if (const char* asan = std::getenv("ASAN_OPTIONS")) e["ASAN_OPTIONS"] = std::string(asan) + ":strict_string_checks=0";
        if (const char* lsan = std::getenv("LSAN_OPTIONS")) e["LSAN_OPTIONS"] = std::string(lsan) + ":print_suppressions=0";
        return e;
    }

    struct Running {
        std::optional<ChildProcess> child;
        std::string log;
        std::string output() const { return read_text(log); }
    };
    Running start(std::vector<std::string> args, const std::map<std::string, std::string>& environment) {
        Running r;
        r.log = (dir_.path() / ("out-" + std::to_string(++runs_) + ".log")).string();
        args.insert(args.begin(), binary());
        r.child = ChildProcess::start(args, environment, nullptr, &r.log);
        return r;
    }
    std::vector<std::string> smoke_args(bool demo) const {
        std::vector<std::string> a{"--data-dir", data().string()};
        if (demo) a.insert(a.end(), {"--demo", "5"});
        a.insert(a.end(), {"--test-no-tray", "--no-hotkey", "--hidden", "--ui-smoke-report", report().string()});
        return a;
    }

    // One value of the library through the sqlite3 program, as a user would look.
    std::string sql(const std::string& query) {
        const std::string out = (dir_.path() / ("sql-" + std::to_string(++runs_) + ".txt")).string();
        auto child = ChildProcess::start({"sqlite3", "-readonly", (data() / "murvale.db").string(), query}, {}, nullptr, &out);
        if (!child || child->wait(10000) != 0) return "(sqlite3 failed)";
        std::string text = read_text(out);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

    bool start_display() {
        display_ = PrivateDisplay::start();
        return display_.has_value();
    }

    TempDir dir_;
    int runs_ = 0;
    std::optional<PrivateDisplay> display_;
};

void expect_passing_report(const fs::path& report, const fs::path& data_dir) {
    auto parsed = json::parse_strict(read_text(report));
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    const json::Json& r = *parsed;
    std::vector<std::string> keys;
    for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"backup_count", "boundary", "checks", "data_dir", "passed"}));
    EXPECT_EQ(r["passed"], true);
    EXPECT_GE(r["backup_count"].get<int>(), 1);
    EXPECT_EQ(r["data_dir"].get<std::string>(), data_dir.string());
    EXPECT_EQ(r["checks"], (json::Json{"pinyin", "unmatched opens manager with prefill", "commit and backup",
                                       "duplicate rejected without overwrite", "edit and disable; manager retains entry",
                                       "argument rows and environment validation/round trip",
                                       "manager released on close"}));
    // Two-space indentation.
    EXPECT_EQ(read_text(report).rfind("{\n  \"backup_count\": ", 0), 0u);
}

TEST_F(ManagerProgramTest, SmokeTestPassesAndLeavesItsCommandInTheLibrary) {
    auto app = start(smoke_args(true), env(false));
    ASSERT_TRUE(app.child);
    EXPECT_EQ(app.child->wait(60000), 0) << app.output();
    expect_passing_report(report(), data());
    EXPECT_EQ(sql("SELECT title || '|' || target || '|' || kind || '|' || enabled || '|' || args || '|' || env "
                  "FROM commands WHERE alias = 'mvale-smoke'"),
              "编辑后|Z:/not-yet-existing.exe|\"program\"|1|[\"hello world\",\"中文\"]|{\"MURVALE_SMOKE\":\"中文\"}");
    EXPECT_EQ(sql("SELECT count(*) FROM commands WHERE alias_norm = 'mvale-smoke'"), "1");
    EXPECT_FALSE(fs::exists(report().string() + ".partial"));
}

TEST_F(ManagerProgramTest, SmokeTestWithoutTheSampleLibraryFailsAtThePinyinSearch) {
    auto app = start(smoke_args(false), env(false));
    ASSERT_TRUE(app.child);
    EXPECT_EQ(app.child->wait(60000), 1) << app.output();
    EXPECT_EQ(app.output(), "pinyin search\n");
    EXPECT_FALSE(fs::exists(report()));
}

TEST_F(ManagerProgramTest, SmokeTestPassesUnderX11) {
    if (!start_display()) GTEST_SKIP() << "Xvfb could not be started";
    auto app = start(smoke_args(true), env(true));
    ASSERT_TRUE(app.child);
    EXPECT_EQ(app.child->wait(60000), 0) << app.output();
    expect_passing_report(report(), data());
}

}  // namespace
}  // namespace murvale::app
