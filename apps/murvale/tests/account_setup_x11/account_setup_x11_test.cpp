// The encryption setup page in the real murvale with the real murvale-sync against the loopback
// cloud, on a private Xvfb and a private session bus: the account window opened as the tray does
// (desktop event 0x800B), typed into and clicked with xdotool, its elements read from the window's
// item tree dump. A password of nine characters is refused, ten twice make the recovery key; its
// copy is what a clipboard reader on the display gets; groups that are not the key's are refused.
// Saved through the system picker, the file holds that key. A fresh start after unlocking
// registers the computer and uploads its commands; a second, empty computer then lists it as a
// source to restore from.
#include "account_x11_support.h"
#include "murvale/core/dialog_protocol.h"
#include "murvale/core/settings.h"

#include <cctype>

namespace murvale::app {
namespace {

using namespace account_x11;

class AccountSetupX11Test : public AccountX11Test {
protected:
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

int main(int argc, char** argv) { return murvale::app::account_x11::run_tests(argc, argv); }
