#pragma once
// The real murvale with the real murvale-sync against the loopback cloud, on a private Xvfb and a
// private session bus, for the account window's end-to-end tests: the window opened as the tray
// does (desktop event 0x800B), typed into and clicked with xdotool, its elements read from the
// window's item tree dump.
#include "account/account_item_tree.h"
#include "first_run_support.h"
#include "loopback_cloud.h"
#include "murvale/platform/instance.h"
#include "murvale/platform/session_bus.h"
#include "murvale/platform/test_support.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace murvale::app::account_x11 {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::testing::ChildProcess;
using platform::testing::PrivateDisplay;
using platform::testing::PrivateSessionBus;
using platform::testing::run_program;

inline const std::string kEmail = "ann@example.com";
inline const std::string kTitle = "^Murvale · 账户与同步$";

using platform::testing::wait_for;

class AccountX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        display_ = PrivateDisplay::start();
        if (!display_) GTEST_SKIP() << "Xvfb could not be started";
        bus_ = PrivateSessionBus::start();
        if (!bus_) GTEST_SKIP() << "dbus-daemon could not be started";
        fs::create_directory(runtime());
        ::chmod(runtime().c_str(), 0700);
    }
    void TearDown() override {
        if (app_) {
            post(0x8006);
            app_->wait(20000);
        }
    }

    fs::path runtime() const { return dir_.path() / "runtime"; }
    fs::path data() const { return dir_.path() / data_name_; }
    fs::path tree_file() const { return dir_.path() / "account-tree.json"; }
    std::string log() const { return platform::testing::slurp((dir_.path() / "murvale.log").string()); }

    std::map<std::string, std::string> env() const {
        std::map<std::string, std::string> e{{"XDG_RUNTIME_DIR", runtime().string()},
                                             {"XDG_CONFIG_HOME", (dir_.path() / "config").string()},
                                             {"LOCALAPPDATA", (dir_.path() / "local").string()},
                                             {"DBUS_SESSION_BUS_ADDRESS", bus_->address()},
                                             {"QT_QUICK_BACKEND", "software"},
                                             {"QT_QPA_PLATFORM", "xcb"},
                                             {"DISPLAY", display_->name()},
                                             {kAccountTreeFileVariable, tree_file().string()}};
        platform::testing::pass_sanitizer_options(e);
        return e;
    }

    // The program with its account window open on the sign-in page.
    void open_account_window(std::vector<std::string> extra = {}) {
        testing::mark_welcome_seen(data());
        const std::string out = (dir_.path() / "murvale.log").string();
        std::vector<std::string> argv{program_, "--data-dir",
                                      data().string(), "--test-no-tray", "--no-hotkey", "--sync-server", cloud_.address()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        app_ = ChildProcess::start(argv, env(), nullptr, &out);
        ASSERT_TRUE(app_);
        ASSERT_TRUE(wait_for([&] {
            auto ep = platform::instance_endpoint_for(data(), runtime());
            return ep && platform::InstanceWindow::find(*ep).has_value();
        })) << log();
        ASSERT_TRUE(post(0x800B));
        ASSERT_TRUE(wait_for([&] { return shown("account.login.email"); })) << log();
    }
    bool post(std::uint32_t code) {
        return platform::testing::post_to_program(data(), runtime(), code);
    }

    // The entry of `id` in the latest dump, or null.
    json entry(const std::string& id) const {
        const json tree = json::parse(platform::testing::slurp(tree_file().string()), nullptr, false);
        if (!tree.is_array()) return nullptr;
        for (const auto& e : tree)
            if (e.value("id", "") == id) return e;
        return nullptr;
    }
    bool shown(const std::string& id) const {
        const json e = entry(id);
        return e.is_object() && e.value("visible", false);
    }
    std::string label(const std::string& id) const {
        const json e = entry(id);
        return e.is_object() ? e.value("label", "") : std::string();
    }

    // The text the X clipboard of the display holds, as a clipboard reader there sees it; empty
    // when it holds none.
    std::string clipboard_text() {
        const fs::path out = dir_.path() / "clipboard.txt";
        const std::string cmd = "xclip -o -selection clipboard > '" + out.string() + "' 2>/dev/null";
        if (run_program({"sh", "-c", cmd}, {{"DISPLAY", display_->name()}}, 10000) != 0) return {};
        return platform::testing::slurp(out.string());
    }

    int xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, {{"DISPLAY", display_->name()}});
    }
    void focus_window() {
        ASSERT_EQ(xdotool({"search", "--onlyvisible", "--name", kTitle, "windowfocus", "--sync"}), 0);
    }
    // A click in the middle of the element, in window coordinates.
    void click(const std::string& id) {
        ASSERT_TRUE(wait_for([&] { return shown(id); })) << id;
        const json e = entry(id);
        ASSERT_TRUE(e.is_object()) << id;
        const int x = static_cast<int>(e["x"].get<double>() + e["width"].get<double>() / 2);
        const int y = static_cast<int>(e["y"].get<double>() + e["height"].get<double>() / 2);
        focus_window();
        ASSERT_EQ(xdotool({"search", "--onlyvisible", "--name", kTitle, "mousemove", "--window", "%1",
                           std::to_string(x), std::to_string(y), "click", "1"}),
                  0)
            << id;
    }
    // Clicks `id` until `done`: a page that has just come in may still be settling when the
    // first click lands. The clicks are seconds apart, so a slow answer is not clicked twice.
    void click_until(const std::string& id, const std::function<bool()>& done) {
        ASSERT_TRUE(wait_for([&] {
            if (!done()) click(id);
            return wait_for(done, 5000);
        }, 40000)) << id << ": " << label("account.info") << log();
    }
    void type(const std::string& text) {
        focus_window();
        ASSERT_EQ(xdotool({"type", "--delay", "15", text}), 0);
    }
    void key(const std::string& name) {
        focus_window();
        ASSERT_EQ(xdotool({"key", "--clearmodifiers", name}), 0);
    }
    void type_into(const std::string& id, const std::string& text) {
        // A page that has just come in may still be settling when the first click lands: click
        // again, seconds apart, until the field has the focus.
        const auto focused = [&] {
            const json e = entry(id);
            return e.is_object() && e.value("focus", false);
        };
        ASSERT_TRUE(wait_for([&] {
            if (!focused()) click(id);
            return wait_for(focused, 3000);
        }, 30000)) << id;
        key("ctrl+a");
        type(text);
    }

    // An account with its key envelope, made by driving murvale-sync directly on a data directory
    // of its own; the recovery key it gave.
    std::string set_up_account_elsewhere(const std::string& password, const std::string& encryption) {
        cloud_.create_account(kEmail, password);
        const fs::path input = dir_.path() / "setup-requests.jsonl";
        const json lines[] = {
            {{"id", 1}, {"op", "hello"}, {"args", {{"protocol", 1}}}},
            {{"id", 2}, {"op", "auth.password"}, {"args", {{"email", kEmail}, {"password", password}}}},
            {{"id", 3}, {"op", "keys.init"}, {"args", {{"password", encryption}}}},
            {{"id", 4}, {"op", "shutdown"}, {"args", json::object()}},
        };
        {
            std::ofstream out(input);
            for (const json& l : lines) out << l.dump() << "\n";
        }
        const fs::path replies = dir_.path() / "setup-replies.jsonl";
        const std::string cmd = std::string(MURVALE_BINARY_DIR) + "/apps/murvale/murvale-sync --data-dir '" +
                                (dir_.path() / "S").string() + "' --install-id e2e-setup --server " + cloud_.address() +
                                " < '" + input.string() + "' > '" + replies.string() + "'";
        auto e = env();
        EXPECT_EQ(run_program({"sh", "-c", cmd}, e, 60000), 0);
        std::istringstream in(platform::testing::slurp(replies.string()));
        for (std::string line; std::getline(in, line);) {
            const json r = json::parse(line, nullptr, false);
            if (r.is_object() && r.value("id", 0) == 3 && r.value("ok", false)) return r["result"].value("recoveryKey", "");
        }
        ADD_FAILURE() << platform::testing::slurp(replies.string());
        return {};
    }

    // Runs murvale-sync on the data directory `dir` with the requests `ops` (ids 1..n); the
    // replies by id.
    std::map<int, json> drive_sync(const fs::path& dir, const std::string& install_id, const std::vector<json>& ops) {
        const std::string base = (dir_.path() / dir.filename()).string();
        {
            std::ofstream out(base + "-requests.jsonl");
            int id = 0;
            for (const json& op : ops) {
                json line = op;
                line["id"] = ++id;
                out << line.dump() << "\n";
            }
        }
        const std::string cmd = std::string(MURVALE_BINARY_DIR) + "/apps/murvale/murvale-sync --data-dir '" +
                                dir.string() + "' --install-id " + install_id + " --server " + cloud_.address() +
                                " < '" + base + "-requests.jsonl' > '" + base + "-replies.jsonl'";
        EXPECT_EQ(run_program({"sh", "-c", cmd}, env(), 60000), 0);
        std::map<int, json> replies;
        std::istringstream in(platform::testing::slurp(base + "-replies.jsonl"));
        for (std::string line; std::getline(in, line);) {
            const json r = json::parse(line, nullptr, false);
            if (r.is_object() && r.contains("id")) replies[r.value("id", 0)] = r;
        }
        return replies;
    }

    // Asks the program to quit and waits for it; its files are then free to read.
    void stop_program() {
        post(0x8006);
        ASSERT_EQ(app_->wait(20000), 0) << log();
        app_.reset();
    }
    // What sqlite3 prints for `sql` on the data directory's murvale.db, read-only.
    std::string query_database(const std::string& sql) {
        const fs::path out = dir_.path() / "query.txt";
        EXPECT_EQ(run_program({"sqlite3", "-readonly", "-cmd", ".output '" + out.string() + "'",
                               (data() / "murvale.db").string(), sql},
                              {}, 20000),
                  0);
        return platform::testing::slurp(out.string());
    }

    std::string data_name_ = "D";
    std::string program_ = std::string(MURVALE_BINARY_DIR) + "/apps/murvale/murvale";
    platform::testing::TempDir dir_;
    std::optional<PrivateDisplay> display_;
    std::optional<PrivateSessionBus> bus_;
    murvale::testing::LoopbackCloud cloud_;
    std::optional<ChildProcess> app_;
};

// `--grab-screen FILE`: the test program photographs the X screen of $DISPLAY into FILE (a test
// runs its own program for that, next to the program under test); otherwise it runs the tests.
inline int run_tests(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--grab-screen") {
        QGuiApplication app(argc, argv);
        QScreen* screen = QGuiApplication::primaryScreen();
        return screen && screen->grabWindow(0).save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    }
    murvale::platform::refuse_session_bus_autolaunch();
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (ctest's discovery) needs no display.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace murvale::app::account_x11
