// The real murvale with the real murvale-sync against the loopback cloud: the test-script mode end
// to end, and the sync runner of a normally started program.

#include "loopback_cloud.h"
#include "murvale/platform/test_support.h"
#include "murvale/core/settings.h"
#include "murvale/sync/record_body.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace murvale::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::testing::ChildProcess;

const std::string kEmail = "ann@example.com";

class SyncProcess : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(dir_ / "runtime");
        ::chmod((dir_ / "runtime").c_str(), 0700);
        cloud_.create_account(kEmail, "login-password-1");
    }

    fs::path data() const { return dir_ / "D"; }
    static std::string binary() { return std::string(MURVALE_BINARY_DIR) + "/apps/murvale/murvale"; }

    std::map<std::string, std::string> env() const {
        std::map<std::string, std::string> e{{"XDG_RUNTIME_DIR", (dir_ / "runtime").string()},
                                             {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                                             {"LOCALAPPDATA", (dir_ / "local").string()},
                                             {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"},
                                             {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent"},
                                             {"QT_QUICK_BACKEND", "software"},
                                             {"QT_QPA_PLATFORM", "offscreen"}};
        if (const char* lsan = std::getenv("LSAN_OPTIONS")) e["LSAN_OPTIONS"] = std::string(lsan) + ":print_suppressions=0";
        return e;
    }

    // Runs one script; the result file's text.
    std::string run_script(const std::string& name, const json& script, std::vector<std::string> extra = {},
                           std::optional<std::string> server = std::nullopt) {
        const fs::path path = dir_ / name;
        std::ofstream(path) << script.dump();
        std::vector<std::string> args{binary(), "--data-dir", data().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"--test-sync-script", path.string(), "--sync-server", server.value_or(cloud_.address())});
        const std::string log = (dir_ / (name + ".log")).string();
        auto child = ChildProcess::start(args, env(), nullptr, &log);
        EXPECT_TRUE(child);
        if (!child) return {};
        EXPECT_EQ(child->wait(60000), 0) << platform::testing::slurp(log);
        return platform::testing::slurp(path.string() + ".result.json");
    }

    std::optional<std::string> kv(const std::string& key) {
        sqlite3* db = nullptr;
        const std::string uri = "file:" + (data() / "murvale.db").string() + "?mode=ro";
        std::optional<std::string> out;
        if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 2000);
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT value FROM sync_kv WHERE key=?1", -1, &st, nullptr) == SQLITE_OK) {
                sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
                if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
                    out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            }
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return out;
    }

    // A statement's single number, from a read-only connection.
    std::int64_t count_of(const char* sql) {
        sqlite3* db = nullptr;
        const std::string uri = "file:" + (data() / "murvale.db").string() + "?mode=ro";
        std::int64_t out = -1;
        if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 2000);
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
                out = sqlite3_column_int64(st, 0);
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return out;
    }

    // Writes sync_kv entries while no program has the library open.
    void set_kv(const std::vector<std::pair<std::string, std::string>>& entries) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2((data() / "murvale.db").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_busy_timeout(db, 2000);
        for (const auto& [key, value] : entries) {
            sqlite3_stmt* st = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(db,
                                         "INSERT INTO sync_kv(key,value) VALUES(?1,?2) "
                                         "ON CONFLICT(key) DO UPDATE SET value=excluded.value",
                                         -1, &st, nullptr),
                      SQLITE_OK);
            sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, value.c_str(), -1, SQLITE_TRANSIENT);
            EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
    }

    std::vector<std::size_t> push_sizes() {
        std::vector<std::size_t> sizes;
        const json all = cloud_.requests();
        for (const auto& r : all)
            if (r["method"] == "POST" && r["path"].get<std::string>().ends_with("/records"))
                sizes.push_back(json::parse(r["body"].get<std::string>())["changes"].size());
        return sizes;
    }

    // murvale-sync processes started for this data directory.
    int components_running() {
        int count = 0;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string cmdline = platform::testing::slurp(entry.path() / "cmdline");
            if (cmdline.find("murvale-sync") == std::string::npos) continue;
            if (cmdline.find(data().string()) == std::string::npos) continue;
            const auto state = platform::testing::process_state(std::atol(entry.path().filename().c_str()));
            if (!state || state->first == 'Z') continue;
            ++count;
        }
        return count;
    }

    platform::testing::TempDir dir_;
    murvale::testing::LoopbackCloud cloud_;
};

TEST_F(SyncProcess, ScriptsSignInUploadAndDumpTheSpace) {
    const json first{{"steps",
                      {{{"op", "auth.password"}, {"args", {{"email", kEmail}, {"password", "login-password-1"}}}},
                       {{"op", "keys.init"}, {"args", {{"password", "春天的第一场雨 1234"}}}},
                       {{"op", "local.enable"}},
                       {{"op", "local.sync_now"}}}}};
    const std::string text = run_script("s1.json", first, {"--demo", "1200"});
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
    EXPECT_EQ(text.rfind("{\n  \"fail\": 0,\n  \"pass\": 4,\n  \"steps\": [\n    {\n      \"ok\": true,", 0), 0u) << text;
    const json result = json::parse(text);
    EXPECT_EQ(result["steps"][1]["result"]["recoveryKey"], "<redacted>");
    EXPECT_EQ(result["steps"][3]["result"], (json{{"conflictsResolved", 0}, {"deleted", 0}, {"pushed", 1200}}));
    EXPECT_EQ(push_sizes(), (std::vector<std::size_t>{500, 500, 200}));
    EXPECT_EQ(kv("device_name"), "Murvale");
    EXPECT_EQ(kv("account_email"), kEmail);
    EXPECT_EQ(kv("sync_enabled"), "1");

    const std::string device = result["steps"][2]["result"]["deviceId"];
    cloud_.clear_requests();
    const json second{{"steps", {{{"op", "local.dump_space"}, {"args", {{"deviceId", device}}}}}}};
    const json dumped = json::parse(run_script("s2.json", second));
    ASSERT_EQ(dumped["pass"], 1) << dumped.dump();
    const auto& records = dumped["steps"][0]["result"]["records"];
    ASSERT_EQ(records.size(), 1200u);
    for (const auto& r : records) {
        ASSERT_TRUE(r["body"].is_string());
        EXPECT_TRUE(sync::command_from_record(r["body"].get<std::string>()).ok());
    }
    int pulls = 0;
    for (const auto& r : cloud_.requests())
        if (r["path"].get<std::string>().find("limit=500") != std::string::npos) ++pulls;
    EXPECT_EQ(pulls, 3);

    // A step that fails ends the script; the mode still succeeds.
    const json failing{{"steps", {{{"op", "local.dump_space"}, {"args", {{"deviceId", "dev_none"}}}}, {{"op", "status"}}}}};
    const json failed = json::parse(run_script("s3.json", failing));
    EXPECT_EQ(failed["pass"], 0);
    EXPECT_EQ(failed["fail"], 1);
    ASSERT_EQ(failed["steps"].size(), 1u);
    EXPECT_EQ(failed["steps"][0]["error"], (json{{"code", "local"}, {"message", "找不到该设备的云端空间"}}));
}

// A copied address brings blanks around it: they are no part of it, and murvale-sync reaches the
// cloud. A line break in it is refused at the start with the component's own sentence, rather
// than by every start of the component later.
TEST_F(SyncProcess, TheSyncAddressIsTrimmedOrRefusedAtTheStart) {
    const json steps{{"steps", {{{"op", "auth.password"}, {"args", {{"email", kEmail}, {"password", "login-password-1"}}}}}}};
    const json result = json::parse(run_script("blanks.json", steps, {}, "  " + cloud_.address() + " "));
    EXPECT_EQ(result["pass"], 1) << result.dump();
    EXPECT_EQ(result["steps"][0]["result"]["email"], kEmail) << result.dump();

    for (const std::string& address : {cloud_.address() + "\n", "\n" + cloud_.address(), cloud_.address() + "\t"}) {
        SCOPED_TRACE(address);
        const std::string log = (dir_ / "refused.log").string();
        auto program = ChildProcess::start({binary(), "--data-dir", data().string(), "--no-hotkey", "--test-no-tray",
                                            "--sync-server", address},
                                           env(), nullptr, &log);
        ASSERT_TRUE(program);
        EXPECT_EQ(program->wait(60000), 1);
        const std::string output = platform::testing::slurp(log);
        EXPECT_NE(output.find("同步服务地址无效："), std::string::npos) << output;
        EXPECT_NE(output.find(cloud_.address()), std::string::npos) << output;
        EXPECT_EQ(components_running(), 0);
    }
}

TEST_F(SyncProcess, TheProgramRunsItsFirstPassAboutFifteenSecondsAfterStartAndLeavesNoComponent) {
    const json enable{{"steps",
                       {{{"op", "auth.password"}, {"args", {{"email", kEmail}, {"password", "login-password-1"}}}},
                        {{"op", "keys.init"}, {"args", {{"password", "春天的第一场雨 1234"}}}},
                        {{"op", "local.enable"}, {"args", {{"deviceName", "书房电脑"}}}}}}};
    ASSERT_EQ(json::parse(run_script("enable.json", enable, {"--demo", "20"}))["pass"], 3);
    ASSERT_EQ(kv("last_sync_ms"), std::nullopt);

    const std::string log = (dir_ / "program.log").string();
    const auto started = std::chrono::steady_clock::now();
    auto program = ChildProcess::start({binary(), "--data-dir", data().string(), "--no-hotkey", "--test-no-tray",
                                        "--sync-server", cloud_.address()},
                                       env(), nullptr, &log);
    ASSERT_TRUE(program);
    std::optional<std::string> last;
    while (!(last = kv("last_sync_ms")) && std::chrono::steady_clock::now() - started < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(last) << platform::testing::slurp(log);
    EXPECT_GE(took, std::chrono::seconds(14));
    EXPECT_LT(took, std::chrono::seconds(40));
    EXPECT_EQ(kv("last_error"), std::nullopt);
    EXPECT_EQ(push_sizes(), (std::vector<std::size_t>{20}));
    EXPECT_EQ(components_running(), 1);

    ::kill(program->pid(), SIGTERM);
    EXPECT_EQ(program->wait(20000), 0) << platform::testing::slurp(log);
    EXPECT_EQ(components_running(), 0);
    EXPECT_EQ(kv("last_error"), std::nullopt) << "a quit is no sync failure";
}

#ifdef MURVALE_SYNC_STUB
// A folder with a copy of the program and, as its component, the stand-in that answers hello and
// then reads no more; the stand-in writes its pid to component.pid. The folder.
fs::path program_with_stalled_component(const fs::path& dir, const std::string& binary) {
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    std::error_code ec;
    fs::create_hard_link(binary, bin / "murvale", ec);
    if (ec) fs::copy_file(binary, bin / "murvale");
    platform::testing::write_script(bin / "murvale-sync", "echo $$ > '" + (dir / "component.pid").string() +
                                                              "'\nexec '" MURVALE_SYNC_STUB "' stall\n");
    return bin;
}

// The stand-in's pid once it has started (within a minute), else 0.
pid_t started_component(const fs::path& pid_file) {
    pid_t component = 0;
    platform::testing::wait_for([&] {
        component = static_cast<pid_t>(std::atol(platform::testing::slurp(pid_file).c_str()));
        return component > 0;
    }, 60000);
    return component;
}

// Whether `pid` is a process that has not ended (a zombie has).
bool process_alive(pid_t pid) {
    const auto state = platform::testing::process_state(pid);
    return state && state->first != 'Z';
}

// Bytes waiting in the pipe `fd` of process `pid` reads, and the pipe's size; nullopt while the
// pipe cannot be reached.
std::optional<std::pair<int, int>> pipe_fill(pid_t pid, int fd) {
    const std::string path = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    // Opened without reading: another read end of the same pipe.
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader < 0) return std::nullopt;
    int queued = 0;
    const int size = ::fcntl(reader, F_GETPIPE_SZ);
    const bool ok = ::ioctl(reader, FIONREAD, &queued) == 0 && size > 0;
    ::close(reader);
    if (!ok) return std::nullopt;
    return std::pair{queued, size};
}

// The program's first upload (500 commands in one line, far more than a pipe holds) to a
// component that answered hello and reads no more: the engine thread is stuck writing when the
// program is told to end. It still ends within seconds, stops the component, and leaves the
// upload queued as it was.
TEST_F(SyncProcess, QuitEndsWhileTheFirstUploadIsStuckWritingToAComponentThatStoppedReading) {
    ASSERT_EQ(json::parse(run_script("create.json", json{{"steps", json::array()}}, {"--demo", "500"}))["fail"], 0);
    ASSERT_TRUE(kv("install_id"));
    ASSERT_NO_FATAL_FAILURE(set_kv({{"sync_enabled", "1"}, {"device_space_id", "sp-stalled"}}));
    const std::int64_t queued = count_of("SELECT count(*) FROM sync_outbox");
    ASSERT_EQ(queued, 500);

    // The program finds its component beside itself: a copy of it with the stand-in there.
    const fs::path bin = program_with_stalled_component(dir_.path(), binary());
    const fs::path pid_file = dir_ / "component.pid";

    const std::string log = (dir_ / "program.log").string();
    auto program = ChildProcess::start({(bin / "murvale").string(), "--data-dir", data().string(), "--no-hotkey",
                                        "--test-no-tray"},
                                       env(), nullptr, &log);
    ASSERT_TRUE(program);
    const pid_t component = started_component(pid_file);
    ASSERT_GT(component, 0) << platform::testing::slurp(log);
    // The first pass starts some seconds after start; the upload then fills the component's input.
    std::optional<std::pair<int, int>> fill;
    ASSERT_TRUE(platform::testing::wait_for([&] {
        fill = pipe_fill(component, 0);
        return fill && fill->first >= fill->second - 4096;
    }, 60000)) << (fill ? fill->first : -1) << platform::testing::slurp(log);

    ASSERT_GT(program->pid(), 0);
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(program->pid(), SIGTERM), 0);
    const int code = program->wait(30000);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    RecordProperty("quit_ms", static_cast<int>(took.count()));
    const bool ended = program->pid() <= 0;  // reaped
    if (!ended) ::kill(component, SIGKILL);  // the handle kills the program; the stand-in goes here
    ASSERT_TRUE(ended) << "still running 30 s after SIGTERM\n" << platform::testing::slurp(log);
    EXPECT_EQ(code, 0) << platform::testing::slurp(log);
    EXPECT_TRUE(platform::testing::wait_for([&] { return !process_alive(component); }, 10000))
        << "the component outlived the program";
    if (process_alive(component)) ::kill(component, SIGKILL);

    // Nothing was acknowledged: the commands wait for the next pass as before, and a quit is no
    // sync failure.
    EXPECT_EQ(count_of("SELECT count(*) FROM sync_outbox"), queued);
    EXPECT_EQ(count_of("SELECT count(*) FROM sync_base"), 0);
    EXPECT_EQ(count_of("SELECT count(*) FROM commands"), 500);
    EXPECT_EQ(kv("cursor:sp-stalled"), std::nullopt);
    EXPECT_EQ(kv("last_error"), std::nullopt);
}

// An update check whose temporary component never answers (as against a slow server): the tray's
// quit and a termination signal each end the component with the program, and the next start is
// a normal one.
TEST_F(SyncProcess, TheTemporaryComponentOfAnUpdateCheckEndsWithTheProgram) {
    fs::create_directories(data());
    {
        AppSettings settings = default_app_settings();
        settings.auto_check_updates = true;  // checked five seconds after a start the user sees
        auto text = serialize_settings_text(settings);
        ASSERT_TRUE(text);
        std::ofstream(data() / std::string(kSettingsFileName)) << *text;
    }
    const fs::path bin = program_with_stalled_component(dir_.path(), binary());
    const fs::path pid_file = dir_ / "component.pid";

    for (const bool by_signal : {false, true}) {
        SCOPED_TRACE(by_signal ? "termination signal" : "the tray's quit");
        fs::remove(pid_file);
        const std::string log = (dir_ / (by_signal ? "signal.log" : "quit.log")).string();
        // Without --test-no-tray: the automatic check runs only in a start the user sees.
        auto program = ChildProcess::start({(bin / "murvale").string(), "--data-dir", data().string(), "--no-hotkey"},
                                           env(), nullptr, &log);
        ASSERT_TRUE(program);
        const pid_t component = started_component(pid_file);
        ASSERT_GT(component, 0) << platform::testing::slurp(log);
        if (by_signal) {
            ASSERT_EQ(::kill(program->pid(), SIGTERM), 0);
        } else {
            ASSERT_TRUE(platform::testing::post_to_program(data(), dir_ / "runtime", 0x8006));
        }
        EXPECT_EQ(program->wait(30000), 0) << platform::testing::slurp(log);
        EXPECT_TRUE(platform::testing::wait_for([&] { return !process_alive(component); }, 10000))
            << "the component outlived the program";
        if (process_alive(component)) ::kill(component, SIGKILL);
    }
}
#endif

}  // namespace
}  // namespace murvale::app
