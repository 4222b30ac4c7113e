// The encryption setup page in the real murvale with the real murvale-sync against the loopback
// cloud, on a private Xvfb and a private session bus: the account window opened as the tray does
// (desktop event 0x800B), typed into and clicked with xdotool, its elements read from the window's
// item tree dump. A password of nine characters is refused, ten twice make the recovery key; its
// copy is what a clipboard reader on the display gets; groups that are not the key's are refused.
// Saved through the system picker, the file holds that key. A fresh start after unlocking
// registers the computer and uploads its commands; a second, empty computer then lists it as a
// source to restore from.
#include "account/account_item_tree.h"
#include "first_run_support.h"
#include "loopback_cloud.h"
#include "murvale/core/dialog_protocol.h"
#include "murvale/core/settings.h"
#include "murvale/platform/instance.h"
#include "murvale/platform/session_bus.h"
#include "murvale/platform/test_support.h"

#include <QGuiApplication>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace murvale::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::testing::ChildProcess;
using platform::testing::PrivateDisplay;
using platform::testing::PrivateSessionBus;
using platform::testing::run_program;

const std::string kEmail = "ann@example.com";
const std::string kTitle = "^Murvale · 账户与同步$";

bool wait_for(const std::function<bool()>& done, int timeout_ms = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class AccountSetupX11Test : public ::testing::Test {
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
        if (const char* asan = std::getenv("ASAN_OPTIONS")) e["ASAN_OPTIONS"] = std::string(asan) + ":strict_string_checks=0";
        if (const char* lsan = std::getenv("LSAN_OPTIONS")) e["LSAN_OPTIONS"] = std::string(lsan) + ":print_suppressions=0";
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
        auto ep = platform::instance_endpoint_for(data(), runtime());
        if (!ep) return false;
        auto window = platform::InstanceWindow::find(*ep);
        return window && window->post_message(code);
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
    void type(const std::string& text) {
        focus_window();
        ASSERT_EQ(xdotool({"type", "--delay", "15", text}), 0);
    }
    void key(const std::string& name) {
        focus_window();
        ASSERT_EQ(xdotool({"key", "--clearmodifiers", name}), 0);
    }
    void type_into(const std::string& id, const std::string& text) {
        click(id);
        ASSERT_TRUE(wait_for([&] {
            const json e = entry(id);
            return e.is_object() && e.value("focus", false);
        })) << id;
        key("ctrl+a");
        type(text);
    }

        // The text the X clipboard of the display holds, as a clipboard reader there sees it.
    std::string clipboard_text() {
        const fs::path out = dir_.path() / "clipboard.txt";
        const std::string cmd = "xclip -o -selection clipboard > '" + out.string() + "'";
        if (run_program({"sh", "-c", cmd}, {{"DISPLAY", display_->name()}}, 10000) != 0) return {};
        return platform::testing::slurp(out.string());
    }
    void sign_in_with_code() {
        type_into("account.login.email", kEmail);
        click("account.login.send-code");
        ASSERT_TRUE(wait_for([&] { return label("account.login.send-code") == "60 秒后可重新发送"; })) << log();
        const std::string code = cloud_.login_code(kEmail);
        ASSERT_EQ(code.size(), 6u);
        type_into("account.login.code", code);
        key("Return");
        ASSERT_TRUE(wait_for([&] { return label("account.title") == "开通加密同步"; })) << log();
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
        const std::string cmd = std::string(MURVALE_BINARY_DIR) + "/apps/murvale-sync/murvale-sync --data-dir '" +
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
    // The program as a copy in a folder of its own, with murvale-sync and a stand-in dialog helper that answers
    // every pick with `chosen` (the helper is looked up beside the running executable). The
    // settings choose the system picker.
    void use_stub_dialog_helper(const fs::path& chosen) {
        const fs::path bin = dir_.path() / "bin";
        fs::create_directories(bin);
        // murvale-sync too is found beside the program.
        for (const std::string built : {"/apps/murvale/murvale", "/apps/murvale-sync/murvale-sync"}) {
            const fs::path from = std::string(MURVALE_BINARY_DIR) + built;
            std::error_code ec;
            fs::create_hard_link(from, bin / from.filename(), ec);
            if (ec) fs::copy_file(from, bin / from.filename());
        }
        program_ = (bin / "murvale").string();
        {
            std::ofstream(dir_.path() / "reply.txt") << write_dialog_reply(PickResult::chosen(chosen.string())).text;
        }
        const fs::path helper = bin / "murvale-dialog-helper";
        {
            std::ofstream out(helper);
            out << "#!/bin/sh\nIFS= read -r line\nprintf '%s' \"$line\" > '" << (dir_.path() / "request.json").string()
                << "'\ncat '" << (dir_.path() / "reply.txt").string() << "'\n";
        }
        fs::permissions(helper, fs::perms::owner_all);
        AppSettings settings = default_app_settings();
        settings.file_picker = FilePickerMode::system;
        auto text = serialize_settings_text(settings);
        ASSERT_TRUE(text);
        fs::create_directories(data());
        std::ofstream(data() / std::string(kSettingsFileName)) << *text;
    }

    std::string data_name_ = "D";
    std::string program_ = std::string(MURVALE_BINARY_DIR) + "/apps/murvale/murvale";
    platform::testing::TempDir dir_;
    std::optional<PrivateDisplay> display_;
    std::optional<PrivateSessionBus> bus_;
    murvale::testing::LoopbackCloud cloud_;
    std::optional<ChildProcess> app_;
};

TEST_F(AccountSetupX11Test, ShortPasswordIsRefusedTheKeyIsShownCopiedAndAWrongGroupIsRefused) {
    ASSERT_NO_FATAL_FAILURE(open_account_window({"--demo", "5"}));
    ASSERT_NO_FATAL_FAILURE(sign_in_with_code());
    // Nine characters are refused before anything is asked of the cloud.
    type_into("account.setup.password", "123456789");
    type_into("account.setup.password-confirm", "123456789");
    click("account.setup.next");
    ASSERT_TRUE(wait_for([&] { return label("account.info") == "还不能继续：加密密码至少需要 10 个字符。"; }))
        << label("account.info");
    EXPECT_FALSE(shown("account.setup.recovery-key"));
    // Ten, twice, make the key and show it.
    type_into("account.setup.password", "1234567890");
    type_into("account.setup.password-confirm", "1234567890");
    click("account.setup.next");
    ASSERT_TRUE(wait_for([&] { return shown("account.setup.recovery-key"); })) << label("account.info") << log();
    EXPECT_EQ(label("account.setup.recovery-key"), "恢复密钥");
    // The copy reaches the display's clipboard, where another program reads it.
    click("account.setup.copy");
    std::string copied;
    ASSERT_TRUE(wait_for([&] {
        copied = clipboard_text();
        return !copied.empty();
    })) << log();
    // Groups of four characters joined by hyphens.
    ASSERT_GE(copied.size(), 19u) << copied;
    for (std::size_t i = 0; i < copied.size(); ++i) {
        if (i % 5 == 4) EXPECT_EQ(copied[i], '-') << copied;
        else EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(copied[i]))) << copied;
    }
    // The next step asks for four groups; groups that are not the key's are refused.
    click("account.setup.next");
    ASSERT_TRUE(wait_for([&] { return shown("account.setup.confirm-4"); })) << log();
    for (int g = 1; g <= 4; ++g) type_into("account.setup.confirm-" + std::to_string(g), "!!!!");
    key("Return");
    ASSERT_TRUE(wait_for([&] { return label("account.info").rfind("输入的组和恢复密钥不一致：", 0) == 0; }))
        << label("account.info");
    EXPECT_TRUE(shown("account.setup.confirm-1"));
}

// Unlocked on a computer with five commands, "全新开始" registers it: the overview says it syncs
// and the cloud holds this device with a space of the five records.
TEST_F(AccountSetupX11Test, AFreshStartRegistersTheComputerAndUploadsItsCommands) {
    ASSERT_FALSE(set_up_account_elsewhere("login-password-1", "encryption-password-1").empty());
    ASSERT_NO_FATAL_FAILURE(open_account_window({"--demo", "5"}));
    type_into("account.login.email", kEmail);
    click("account.login.use-password");
    type_into("account.login.password", "login-password-1");
    key("Return");
    ASSERT_TRUE(wait_for([&] { return shown("account.unlock.password"); })) << log();
    type_into("account.unlock.password", "encryption-password-1");
    key("Return");
    ASSERT_TRUE(wait_for([&] { return shown("account.unlock.fresh"); })) << label("account.info") << log();
    click("account.unlock.fresh");
    ASSERT_TRUE(wait_for([&] {
        const std::string status = label("account.overview.status");
        return status.rfind("正在同步…", 0) == 0 || status.rfind("已同步", 0) == 0;
    }, 30000)) << label("account.overview.status") << label("account.info") << log();
    EXPECT_EQ(label("account.overview.email"), kEmail);
    json state;
    ASSERT_TRUE(wait_for([&] {
        state = cloud_.state();
        if (state["devices"].size() != 1) return false;
        for (const auto& space : state["spaces"])
            if (space.value("deviceId", "") == state["devices"][0].value("id", "")) return space.value("recordCount", 0) == 5;
        return false;
    }, 60000)) << state.dump(2) << log();
    EXPECT_EQ(state["devices"][0].value("platform", ""), "windows") << state.dump(2);
}

// "保存为文件" through the system picker: the helper is asked for a save dialog under the window's
// title, and the chosen file holds the key shown, in six CR LF lines.
TEST_F(AccountSetupX11Test, TheKeyIsSavedToTheFileTheSystemPickerChose) {
    const fs::path chosen = dir_.path() / "saved-key.txt";
    ASSERT_NO_FATAL_FAILURE(use_stub_dialog_helper(chosen));
    ASSERT_NO_FATAL_FAILURE(open_account_window());
    ASSERT_NO_FATAL_FAILURE(sign_in_with_code());
    type_into("account.setup.password", "1234567890");
    type_into("account.setup.password-confirm", "1234567890");
    click("account.setup.next");
    ASSERT_TRUE(wait_for([&] { return shown("account.setup.copy"); })) << label("account.info") << log();
    click("account.setup.copy");
    std::string key;
    ASSERT_TRUE(wait_for([&] {
        key = clipboard_text();
        return !key.empty();
    })) << log();
    click("account.setup.save-file");
    // The notice keeps its text after the toast fades.
    ASSERT_TRUE(wait_for([&] { return label("account.toast") == "恢复密钥已保存"; })) << label("account.info") << log();
    const std::string expected = "Murvale 恢复密钥\r\n\r\n" + key +
                                 "\r\n\r\n忘记加密密码时，用这个恢复密钥找回云端数据。\r\n"
                                 "请把它存放在安全的地方，不要发给别人。\r\n";
    EXPECT_EQ(platform::testing::slurp(chosen.string()), expected);
    EXPECT_EQ(fs::status(chosen).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    auto request = parse_dialog_request(platform::testing::slurp((dir_.path() / "request.json").string()));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->title, "保存 Murvale 恢复密钥");
    ASSERT_TRUE(request->save_name.has_value());
    EXPECT_NE(request->save_name->find("Murvale 恢复密钥.txt"), std::string::npos) << *request->save_name;
    EXPECT_TRUE(request->owner_hwnd.has_value() && *request->owner_hwnd != 0);
}

// A second, empty computer signed in and unlocked lists the first one, with its five commands, as
// a source to restore from.
TEST_F(AccountSetupX11Test, AnEmptyComputerOffersTheFirstOneToRestoreFrom) {
    ASSERT_FALSE(set_up_account_elsewhere("login-password-1", "encryption-password-1").empty());
    for (const std::string name : {"A", "B"}) {
        SCOPED_TRACE(name);
        data_name_ = name;
        ASSERT_NO_FATAL_FAILURE(open_account_window(name == "A" ? std::vector<std::string>{"--demo", "5"}
                                                                : std::vector<std::string>{}));
        type_into("account.login.email", kEmail);
        click("account.login.use-password");
        type_into("account.login.password", "login-password-1");
        key("Return");
        ASSERT_TRUE(wait_for([&] { return shown("account.unlock.password"); })) << log();
        type_into("account.unlock.password", "encryption-password-1");
        key("Return");
        ASSERT_TRUE(wait_for([&] { return shown("account.unlock.restore"); })) << label("account.info") << log();
        if (name == "B") break;
        click("account.unlock.fresh");
        ASSERT_TRUE(wait_for([&] {
            const json state = cloud_.state();
            for (const auto& space : state["spaces"])
                if (space.value("recordCount", 0) == 5) return true;
            return false;
        }, 60000)) << log();
        post(0x8006);
        app_->wait(20000);
        app_.reset();
        fs::remove(tree_file());
    }
    click("account.unlock.restore");
    ASSERT_TRUE(wait_for([&] { return shown("account.restore.source.0"); }, 30000)) << label("account.info") << log();
    EXPECT_FALSE(shown("account.restore.source.1"));
    EXPECT_NE(label("account.restore.source.0").find("5 条"), std::string::npos) << label("account.restore.source.0");
}

}  // namespace
}  // namespace murvale::app

int main(int argc, char** argv) {
    murvale::platform::refuse_session_bus_autolaunch();
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
