// The encryption setup page in the real murvale with the real murvale-sync against the loopback
// cloud, on a private Xvfb and a private session bus: the account window opened as the tray does
// (desktop event 0x800B), typed into and clicked with xdotool, its elements read from the window's
// item tree dump. A password of nine characters is refused, ten twice make the recovery key; its
// copy is what a clipboard reader on the display gets; groups that are not the key's are refused.
// Saved through the system picker, the file holds that key; the groups the page asks for, typed
// from that file, finish the setup and start the sync. A fresh start after unlocking
// registers the computer and uploads its commands; a second, empty computer then lists it as a
// source to restore from.
#include "account_x11_support.h"
#include "murvale/core/dialog_protocol.h"
#include "murvale/core/settings.h"

#include <algorithm>
#include <cctype>
#include <regex>

namespace murvale::app {
namespace {

using namespace account_x11;

class AccountSetupX11Test : public AccountX11Test {
protected:
    void sign_in_with_code() {
        type_into("account.login.email", kEmail);
        // Once sent, the button waits a minute: a second click sends nothing.
        ASSERT_NO_FATAL_FAILURE(click_until("account.login.send-code",
                                            [&] { return label("account.login.send-code") == "60 秒后可重新发送"; }));
        const std::string code = cloud_.login_code(kEmail);
        ASSERT_EQ(code.size(), 6u);
        type_into("account.login.code", code);
        key("Return");
        ASSERT_TRUE(wait_for([&] { return label("account.title") == "开通加密同步"; })) << log();
    }

    // Signed in with a code, the encryption password twice, the key shown and copied: `key` is what
    // a clipboard reader on the display gets.
    void show_and_copy_key(std::string& key) {
        ASSERT_NO_FATAL_FAILURE(sign_in_with_code());
        type_into("account.setup.password", "1234567890");
        type_into("account.setup.password-confirm", "1234567890");
        ASSERT_NO_FATAL_FAILURE(click_until("account.setup.next", [&] { return shown("account.setup.copy"); }));
        ASSERT_NO_FATAL_FAILURE(click_until("account.setup.copy", [&] {
            key = clipboard_text();
            return !key.empty();
        }));
    }

    // The overview says it syncs, and the cloud holds this one computer, for Windows, with a space
    // of the five records; `state` is the cloud's state then.
    void expect_syncing_with_five_records(json& state) {
        ASSERT_TRUE(wait_for([&] {
            const std::string status = label("account.overview.status");
            return status.rfind("正在同步…", 0) == 0 || status.rfind("已同步", 0) == 0;
        }, 30000)) << label("account.overview.status") << label("account.info") << log();
        EXPECT_EQ(label("account.overview.email"), kEmail);
        ASSERT_TRUE(wait_for([&] {
            state = cloud_.state();
            if (state["devices"].size() != 1) return false;
            for (const auto& space : state["spaces"])
                if (space.value("deviceId", "") == state["devices"][0].value("id", ""))
                    return space.value("recordCount", 0) == 5;
            return false;
        }, 60000)) << state.dump(2) << log();
        EXPECT_EQ(state["devices"][0].value("platform", ""), "windows") << state.dump(2);
    }

    // The 1-based group numbers the confirmation step asks for, read from its instruction
    // ("请输入恢复密钥的第 2、4、5、8 组，每组 4 个字符。").
    std::vector<int> asked_groups() {
        const std::string text = label("account.setup.instruction");
        std::smatch m;
        if (!std::regex_search(text, m, std::regex("第 ([0-9、]+) 组"))) return {};
        std::vector<int> out;
        const std::string list = m[1];
        const std::regex number("[0-9]+");
        for (std::sregex_iterator i(list.begin(), list.end(), number), end; i != end; ++i)
            out.push_back(std::stoi(i->str()));
        return out;
    }

    // The program as a copy in a folder of its own, with murvale-sync and a stand-in dialog helper that answers
    // every pick with `chosen` (the helper is looked up beside the running executable). The
    // settings choose the system picker.
    // With `gate`, the helper answers only once that file exists.
    void use_stub_dialog_helper(const fs::path& chosen, const fs::path& gate = {}) {
        const fs::path bin = dir_.path() / "bin";
        fs::create_directories(bin);
        // murvale-sync too is found beside the program.
        for (const std::string built : {"/apps/murvale/murvale", "/apps/murvale/murvale-sync"}) {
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
                << "'\n";
            if (!gate.empty()) out << "while [ ! -e '" << gate.string() << "' ]; do sleep 0.05; done\n";
            out << "cat '" << (dir_.path() / "reply.txt").string() << "'\n";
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
    // Ten, twice, make the key and show it (the message above may still be sliding in).
    type_into("account.setup.password", "1234567890");
    type_into("account.setup.password-confirm", "1234567890");
    ASSERT_NO_FATAL_FAILURE(click_until("account.setup.next", [&] { return shown("account.setup.recovery-key"); }));
    EXPECT_EQ(label("account.setup.recovery-key"), "恢复密钥");
    // The copy reaches the display's clipboard, where another program reads it.
    std::string copied;
    ASSERT_NO_FATAL_FAILURE(click_until("account.setup.copy", [&] {
        copied = clipboard_text();
        return !copied.empty();
    }));
    // Groups of four characters joined by hyphens.
    ASSERT_GE(copied.size(), 19u) << copied;
    for (std::size_t i = 0; i < copied.size(); ++i) {
        if (i % 5 == 4) EXPECT_EQ(copied[i], '-') << copied;
        else EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(copied[i]))) << copied;
    }
    // The next step asks for four groups; groups that are not the key's are refused.
    ASSERT_NO_FATAL_FAILURE(click_until("account.setup.next", [&] { return shown("account.setup.confirm-4"); }));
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
    ASSERT_NO_FATAL_FAILURE(sign_in_and_enter_encryption("login-password-1", "encryption-password-1"));
    ASSERT_TRUE(wait_for([&] { return shown("account.unlock.fresh"); })) << label("account.info") << log();
    ASSERT_NO_FATAL_FAILURE(click_until(
        "account.unlock.fresh", [&] { return !shown("account.unlock.fresh") || shown("account.confirm"); }));
    json state;
    ASSERT_NO_FATAL_FAILURE(expect_syncing_with_five_records(state));
}

// "保存为文件" through the system picker: the helper is asked for a save dialog under the window's
// title, and the chosen file holds the key shown, in six CR LF lines.
TEST_F(AccountSetupX11Test, TheKeyIsSavedToTheFileTheSystemPickerChose) {
    const fs::path chosen = dir_.path() / "saved-key.txt";
    ASSERT_NO_FATAL_FAILURE(use_stub_dialog_helper(chosen));
    ASSERT_NO_FATAL_FAILURE(open_account_window());
    std::string key;
    ASSERT_NO_FATAL_FAILURE(show_and_copy_key(key));
    // The notice keeps its text after the toast fades.
    ASSERT_NO_FATAL_FAILURE(
        click_until("account.setup.save-file", [&] { return label("account.toast") == "恢复密钥已保存"; }));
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

// The account window closed while the system picker is open: the key file is written all the same
// and the window comes back to say so.
TEST_F(AccountSetupX11Test, TheKeyIsSavedWhenThePickerAnswersAfterTheWindowClosed) {
    const fs::path chosen = dir_.path() / "saved-key.txt";
    const fs::path gate = dir_.path() / "answer-now";
    ASSERT_NO_FATAL_FAILURE(use_stub_dialog_helper(chosen, gate));
    ASSERT_NO_FATAL_FAILURE(open_account_window());
    std::string key;
    ASSERT_NO_FATAL_FAILURE(show_and_copy_key(key));
    ASSERT_NO_FATAL_FAILURE(
        click_until("account.setup.save-file", [&] { return fs::exists(dir_.path() / "request.json"); }));
    ASSERT_TRUE(xdo_.close(kTitle)) << log();
    ASSERT_TRUE(xdo_.wait_for_windows(kTitle, 0)) << log();
    std::ofstream(gate) << "go";
    ASSERT_TRUE(wait_for([&] { return fs::exists(chosen); }, 30000)) << log();
    EXPECT_EQ(platform::testing::slurp(chosen.string()),
              "Murvale 恢复密钥\r\n\r\n" + key +
                  "\r\n\r\n忘记加密密码时，用这个恢复密钥找回云端数据。\r\n请把它存放在安全的地方，不要发给别人。\r\n");
    ASSERT_TRUE(xdo_.wait_for_windows(kTitle, 1)) << log();
    ASSERT_TRUE(wait_for([&] { return label("account.toast") == "恢复密钥已保存"; }, 30000))
        << label("account.toast") << log();
    // The key waits for its confirmation in the window opened again.
    EXPECT_TRUE(shown("account.setup.copy"));
}

// The whole first setup on a computer with five commands: the key saved through the system
// picker, the four groups the page names typed from that file in lower case with spaces (a wrong
// one first is refused), the device name, and the finish: the overview syncs and the cloud holds
// this computer under that name with a space of the five records.
TEST_F(AccountSetupX11Test, TheGroupsTypedFromTheSavedFileFinishTheSetupAndTheCommandsAreUploaded) {
    const fs::path chosen = dir_.path() / "saved-key.txt";
    ASSERT_NO_FATAL_FAILURE(use_stub_dialog_helper(chosen));
    ASSERT_NO_FATAL_FAILURE(open_account_window({"--demo", "5"}));
    ASSERT_NO_FATAL_FAILURE(sign_in_with_code());
    type_into("account.setup.password", "1234567890");
    type_into("account.setup.password-confirm", "1234567890");
    ASSERT_NO_FATAL_FAILURE(click_until("account.setup.next", [&] { return shown("account.setup.save-file"); }));
    ASSERT_NO_FATAL_FAILURE(
        click_until("account.setup.save-file", [&] { return label("account.toast") == "恢复密钥已保存"; }));
    // The key is the file's third line.
    std::istringstream file(platform::testing::slurp(chosen.string()));
    std::string line, saved;
    for (int n = 0; n < 3 && std::getline(file, line); ++n) saved = line;
    if (!saved.empty() && saved.back() == '\r') saved.pop_back();
    std::vector<std::string> groups;
    for (std::size_t at = 0; at < saved.size(); at += 5) groups.push_back(saved.substr(at, 4));
    ASSERT_EQ(groups.size(), 8u) << saved;

    ASSERT_NO_FATAL_FAILURE(click_until("account.setup.next", [&] { return shown("account.setup.instruction"); }));
    const std::vector<int> asked = asked_groups();
    ASSERT_EQ(asked.size(), 4u) << label("account.setup.instruction");
    // As a user copies them from the file: lower case, a space inside and one after.
    auto typed = [&](int group) {
        std::string g = groups.at(static_cast<std::size_t>(group - 1));
        for (char& c : g) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return g.substr(0, 2) + " " + g.substr(2) + " ";
    };
    // The first group from the wrong place of the key (a group the page did not ask for).
    int wrong = 1;
    while (std::find(asked.begin(), asked.end(), wrong) != asked.end() || groups[wrong - 1] == groups[asked[0] - 1]) ++wrong;
    type_into("account.setup.confirm-1", typed(wrong));
    for (int n = 2; n <= 4; ++n) type_into("account.setup.confirm-" + std::to_string(n), typed(asked[n - 1]));
    key("Return");
    ASSERT_TRUE(wait_for([&] { return label("account.info").rfind("输入的组和恢复密钥不一致：", 0) == 0; }))
        << label("account.info");
    EXPECT_TRUE(shown("account.setup.confirm-4"));
    EXPECT_FALSE(shown("account.setup.device-name"));
    type_into("account.setup.confirm-1", typed(asked[0]));
    ASSERT_NO_FATAL_FAILURE(click_until("account.setup.next", [&] { return shown("account.setup.device-name"); }));
    EXPECT_FALSE(shown("account.setup.confirm-1"));

    // Enter in the name input finishes.
    type_into("account.setup.device-name", "Study-PC");
    key("Return");
    json state;
    ASSERT_NO_FATAL_FAILURE(expect_syncing_with_five_records(state));
    // The cloud keeps the name sealed; this computer's binding holds it.
    ASSERT_NO_FATAL_FAILURE(stop_program());
    EXPECT_EQ(query_database("SELECT key || '=' || value FROM sync_kv WHERE key IN ('device_id', 'device_name') "
                             "ORDER BY key"),
              "device_id=" + state["devices"][0].value("id", "") + "\ndevice_name=Study-PC\n");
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
        ASSERT_NO_FATAL_FAILURE(sign_in_and_enter_encryption("login-password-1", "encryption-password-1"));
        ASSERT_TRUE(wait_for([&] { return shown("account.unlock.restore"); })) << label("account.info") << log();
        if (name == "B") break;
        ASSERT_NO_FATAL_FAILURE(click_until(
            "account.unlock.fresh", [&] { return !shown("account.unlock.fresh") || shown("account.confirm"); }));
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
    ASSERT_NO_FATAL_FAILURE(click_until("account.unlock.restore", [&] { return shown("account.restore.next"); }));
    ASSERT_TRUE(wait_for([&] { return shown("account.restore.source.0"); }, 30000)) << label("account.info") << log();
    EXPECT_FALSE(shown("account.restore.source.1"));
    EXPECT_NE(label("account.restore.source.0").find("5 条"), std::string::npos) << label("account.restore.source.0");
}

}  // namespace
}  // namespace murvale::app

int main(int argc, char** argv) { return murvale::app::account_x11::run_tests(argc, argv); }
