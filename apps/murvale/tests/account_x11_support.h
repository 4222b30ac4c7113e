#pragma once
// The real murvale with the real murvale-sync against the loopback cloud, on a private Xvfb and a
// private session bus, for the account window's end-to-end tests: the window opened as the tray
// does (desktop event 0x800B), typed into and clicked with xdotool, its elements read from the
// window's item tree dump. The account's own part (the cloud, murvale-sync driven directly) over the
// shared support (support/).
#include "account/account_item_tree.h"
#include "loopback_cloud.h"
#include "murvale/platform/test_support.h"
#include "support/database.h"
#include "support/item_tree.h"
#include "support/program.h"
#include "support/x11_main.h"
#include "support/x11_session.h"
#include "support/xdotool.h"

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
#include <vector>

namespace murvale::app::account_x11 {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::testing::run_program;

inline const std::string kEmail = "ann@example.com";
inline const std::string kTitle = "^Murvale · 账户与同步$";

using platform::testing::wait_for;

class AccountX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = session_.start(true)) GTEST_SKIP() << *why;
        testing::private_folder(runtime());
    }
    void TearDown() override {
        if (app_) app_->quit();
    }

    fs::path runtime() const { return dir_.path() / "runtime"; }
    fs::path data() const { return dir_.path() / data_name_; }
    fs::path tree_file() const { return dir_.path() / "account-tree.json"; }
    std::string log() const { return platform::testing::slurp((dir_.path() / "murvale.log").string()); }

    std::map<std::string, std::string> env() const {
        return session_.env(runtime(), {{"XDG_CONFIG_HOME", (dir_.path() / "config").string()},
                                        {"LOCALAPPDATA", (dir_.path() / "local").string()},
                                        {kAccountTreeFileVariable, tree_file().string()}});
    }

    // The program with its account window open on the sign-in page.
    void open_account_window(std::vector<std::string> extra = {}) {
        testing::mark_welcome_seen(data());
        std::vector<std::string> args{"--test-no-tray", "--no-hotkey", "--sync-server", cloud_.address()};
        args.insert(args.end(), extra.begin(), extra.end());
        app_ = testing::RunningProgram::start(
            {data(), runtime(), args, env(), (dir_.path() / "murvale.log").string(), {}, program_});
        ASSERT_TRUE(app_);
        ASSERT_TRUE(app_->wait_until_up()) << log();
        ASSERT_TRUE(post(0x800B));
        ASSERT_TRUE(wait_for([&] { return shown("account.login.email"); })) << log();
    }
    bool post(std::uint32_t code) {
        return platform::testing::post_to_program(data(), runtime(), code);
    }

    // The entry of `id` in the latest dump, or null.
    json entry(const std::string& id) const { return tree_.entry(id); }
    bool shown(const std::string& id) const { return tree_.shown(id); }
    std::string label(const std::string& id) const { return tree_.label(id); }

    // The text the X clipboard of the display holds, as a clipboard reader there sees it; empty
    // when it holds none.
    std::string clipboard_text() {
        const fs::path out = dir_.path() / "clipboard.txt";
        const std::string cmd = "xclip -o -selection clipboard > '" + out.string() + "' 2>/dev/null";
        if (run_program({"sh", "-c", cmd}, {{"DISPLAY", session_.display()}}, 10000) != 0) return {};
        return platform::testing::slurp(out.string());
    }

    int xdotool(const std::vector<std::string>& args) { return xdo_.run(args); }
    void focus_window() { ASSERT_EQ(xdo_.focus(kTitle), 0); }
    // A click in the middle of the element, in window coordinates.
    void click(const std::string& id) {
        ASSERT_TRUE(wait_for([&] { return shown(id); })) << id;
        const json e = entry(id);
        ASSERT_TRUE(e.is_object()) << id;
        ASSERT_EQ(xdo_.click_middle(kTitle, e), 0) << id;
    }
    // Clicks `id` until `done`: a page that has just come in may still be settling when the
    // first click lands.
    void click_until(const std::string& id, const std::function<bool()>& done) {
        ASSERT_TRUE(testing::act_until([&] { click(id); }, done)) << id << ": " << label("account.info") << log();
    }
    void type(const std::string& text) {
        focus_window();
        ASSERT_EQ(xdo_.type(text), 0);
    }
    void key(const std::string& name) {
        focus_window();
        ASSERT_EQ(xdo_.key(name), 0);
    }
    void type_into(const std::string& id, const std::string& text) {
        // Clicked again, seconds apart, until the field has the focus.
        ASSERT_TRUE(testing::act_until([&] { click(id); }, [&] { return tree_.focused(id); }, 3000, 30000)) << id;
        key("ctrl+a");
        type(text);
    }

    // Signs in on the open window with the login password and types the encryption password on
    // the unlock page; the caller waits for the page that follows.
    void sign_in_and_enter_encryption(const std::string& login, const std::string& encryption) {
        type_into("account.login.email", kEmail);
        ASSERT_NO_FATAL_FAILURE(click_until("account.login.use-password", [&] { return shown("account.login.password"); }));
        type_into("account.login.password", login);
        key("Return");
        ASSERT_TRUE(wait_for([&] { return shown("account.unlock.password"); })) << label("account.info") << log();
        type_into("account.unlock.password", encryption);
        key("Return");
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
        const std::string cmd = testing::built_program("murvale-sync") + " --data-dir '" +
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
        const std::string cmd = testing::built_program("murvale-sync") + " --data-dir '" +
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
        ASSERT_EQ(app_->quit(), 0) << log();
        app_.reset();
    }
    // What sqlite3 prints for `sql` on the data directory's murvale.db, read-only.
    std::string query_database(const std::string& sql) {
        bool ok = false;
        std::string out = testing::query_database(data(), sql, dir_.path() / "query.txt", &ok);
        EXPECT_TRUE(ok);
        return out;
    }

    std::string data_name_ = "D";
    std::string program_ = testing::built_program("murvale");
    platform::testing::TempDir dir_;
    testing::X11Session session_;
    testing::Xdotool xdo_{session_, dir_.path()};
    murvale::testing::LoopbackCloud cloud_;
    std::optional<testing::RunningProgram> app_;
    testing::ItemTreeDump tree_{tree_file()};
};

inline int run_tests(int argc, char** argv) { return testing::run_x11_tests(argc, argv); }

}  // namespace murvale::app::account_x11
