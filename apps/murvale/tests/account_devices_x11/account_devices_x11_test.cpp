// The devices, history and security pages in the real murvale with the real murvale-sync against
// the loopback cloud, on a private Xvfb and a private session bus: one computer (A) registered by
// driving murvale-sync on a data directory of its own, a second one (B) signed in, unlocked and
// registered through the real account window opened as the tray does (desktop event 0x800B). The
// window is clicked and typed into with xdotool and read through its item tree dump. B lists itself
// first; A is renamed, removed and its cloud data deleted; the history lists B's days first, newest
// first, and a day opens the restore summary; on B the identity check refuses wrong passwords, a
// changed password is the only one a fresh directory unlocks with, and deleting the account needs
// the exact address and leaves no binding behind.
#include "account_x11_support.h"

namespace murvale::app {
namespace {

using namespace account_x11;

const std::string kLoginPassword = "login-password-1";
const std::string kEncryption = "encryption-password-1";

class AccountDevicesX11Test : public AccountX11Test {
protected:
    // The account with its key envelope and computer A registered on it under `name`, all made
    // through murvale-sync on data directory A.
    void set_up_account_with_computer_a(const std::string& name) {
        cloud_.create_account(kEmail, kLoginPassword);
        auto replies = drive_sync(dir_.path() / "A", "e2e-install-a",
                                  {{{"op", "hello"}, {"args", {{"protocol", 1}}}},
                                   {{"op", "auth.password"}, {"args", {{"email", kEmail}, {"password", kLoginPassword}}}},
                                   {{"op", "keys.init"}, {"args", {{"password", kEncryption}}}},
                                   {{"op", "device.register"}, {"args", {{"name", name}, {"installId", "e2e-install-a"}}}},
                                   {{"op", "shutdown"}, {"args", json::object()}}});
        for (int id = 1; id <= 4; ++id) ASSERT_TRUE(replies[id].value("ok", false)) << id << ": " << replies[id].dump();
    }

    // Signs in on the open window, unlocks with the encryption password and starts afresh, which
    // registers this computer; waits for the account overview.
    void sign_in_and_register_here() {
        type_into("account.login.email", kEmail);
        click("account.login.use-password");
        type_into("account.login.password", kLoginPassword);
        key("Return");
        ASSERT_TRUE(wait_for([&] { return shown("account.unlock.password"); })) << label("account.info") << log();
        type_into("account.unlock.password", kEncryption);
        key("Return");
        ASSERT_TRUE(wait_for([&] { return shown("account.unlock.fresh"); })) << label("account.info") << log();
        click("account.unlock.fresh");
        ASSERT_TRUE(wait_for([&] {
            if (shown("account.confirm.ok")) click("account.confirm.ok");
            return shown("account.overview.devices");
        })) << label("account.info") << log();
    }

    // Clicks `id` until the confirmation overlay shows: the list may still be moving (the rename
    // editor closing, a reload) when the click lands; a click on the overlay's scrim does nothing.
    void open_confirm(const std::string& id) {
        ASSERT_TRUE(wait_for([&] {
            if (!shown("account.confirm")) click(id);
            return wait_for([&] { return shown("account.confirm"); }, 2000);
        })) << id << ": " << label("account.info") << log();
    }
};

TEST_F(AccountDevicesX11Test, ThisComputerFirstThenRenameRemoveAndDeleteTheOther) {
    ASSERT_NO_FATAL_FAILURE(set_up_account_with_computer_a("Study-PC"));
    ASSERT_NO_FATAL_FAILURE(open_account_window());
    ASSERT_NO_FATAL_FAILURE(sign_in_and_register_here());
    click("account.overview.devices");
    // This computer is listed first, the other one after it.
    ASSERT_TRUE(wait_for([&] { return shown("account.devices.row.1"); })) << label("account.info") << log();
    EXPECT_EQ(label("account.devices.row.1"), "Study-PC");
    const std::string here = label("account.devices.row.0");
    EXPECT_FALSE(here.empty());
    EXPECT_NE(here, "Study-PC");
    EXPECT_FALSE(shown("account.devices.row.2"));

    // Renaming A: the list read again from the cloud shows the new name.
    click("account.devices.rename.1");
    type_into("account.devices.rename-input", "Study-PC-2");
    key("Return");
    ASSERT_TRUE(wait_for([&] { return label("account.devices.row.1") == "Study-PC-2"; }))
        << label("account.devices.row.1") << " / " << label("account.info") << log();
    EXPECT_EQ(label("account.devices.row.0"), here);

    // Removing A, confirmed on the overlay by keyboard: Tab twice highlights the confirming button.
    ASSERT_NO_FATAL_FAILURE(open_confirm("account.devices.remove.1"));
    key("Tab");
    key("Tab");
    key("Return");
    // A removed computer offers only the deletion of its cloud data.
    ASSERT_TRUE(wait_for([&] { return shown("account.devices.delete-data.1"); })) << label("account.info") << log();
    EXPECT_FALSE(shown("account.devices.remove.1"));
    EXPECT_FALSE(shown("account.devices.rename.1"));
    EXPECT_EQ(label("account.devices.row.1"), "Study-PC-2");
    EXPECT_TRUE(shown("account.devices.remove.0"));

    // Deleting its cloud data: the row goes, this computer stays.
    ASSERT_NO_FATAL_FAILURE(open_confirm("account.devices.delete-data.1"));
    click("account.confirm.ok");
    ASSERT_TRUE(wait_for([&] { return !shown("account.devices.row.1"); })) << label("account.info") << log();
    EXPECT_EQ(label("account.devices.row.0"), here);
}

TEST_F(AccountDevicesX11Test, HistoryListsThisComputerFirstAndItsDayOpensTheRestoreSummary) {
    ASSERT_NO_FATAL_FAILURE(set_up_account_with_computer_a("Study-PC"));
    ASSERT_NO_FATAL_FAILURE(open_account_window());
    ASSERT_NO_FATAL_FAILURE(sign_in_and_register_here());
    // The cloud's devices in the order they were made: A, then this computer (B).
    json state;
    ASSERT_TRUE(wait_for([&] {
        state = cloud_.state();
        return state["devices"].size() == 2u;
    })) << state.dump();
    const std::string device_a = state["devices"][0]["id"];
    const std::string device_b = state["devices"][1]["id"];
    auto space_of = [&](const std::string& device) {
        const json now = cloud_.state();
        for (const auto& s : now["spaces"])
            if (s.value("deviceId", json()).is_string() && s["deviceId"] == device) return s;
        return json::object();
    };
    ASSERT_TRUE(wait_for([&] { return space_of(device_a).contains("id") && space_of(device_b).contains("id"); }))
        << cloud_.state().dump() << " " << device_a << " " << device_b;
    const int count_b = space_of(device_b).value("recordCount", 0);
    const std::string space_a = space_of(device_a)["id"];
    const std::string space_b = space_of(device_b)["id"];
    for (const auto& [space, day] : {std::pair{space_a, "2026-12-20"}, std::pair{space_b, "2026-12-21"},
                                     std::pair{space_a, "2026-12-22"}, std::pair{space_b, "2026-12-23"}})
        cloud_.control("POST", "/__test/snapshot", {{"spaceId", space}, {"day", day}});

    click("account.overview.history");
    ASSERT_TRUE(wait_for([&] { return shown("account.history.row.3"); })) << label("account.info") << log();
    const std::string here = label("account.history.row.0").substr(0, label("account.history.row.0").rfind(' '));
    EXPECT_NE(here, "Study-PC");
    const std::string expected[] = {here + " 2026-12-23", here + " 2026-12-21", "Study-PC 2026-12-22",
                                    "Study-PC 2026-12-20"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(label("account.history.row." + std::to_string(i)), expected[i]) << i;
    EXPECT_FALSE(shown("account.history.row.4"));

    // "恢复到这一天" on B's newest day opens the restore page at its second step.
    click("account.history.restore.0");
    ASSERT_TRUE(wait_for([&] { return shown("account.restore.summary"); })) << label("account.info") << log();
    EXPECT_EQ(label("account.restore.summary"), "从「" + here + "」12 月 23 日的版本恢复 " + std::to_string(count_b) + " 条命令。");
}

TEST_F(AccountDevicesX11Test, SecurityChecksIdentityChangesThePasswordAndDeletesTheAccount) {
    ASSERT_NO_FATAL_FAILURE(set_up_account_with_computer_a("Study-PC"));
    ASSERT_NO_FATAL_FAILURE(open_account_window());
    ASSERT_NO_FATAL_FAILURE(sign_in_and_register_here());
    click("account.overview.security");

    // Two wrong passwords are refused, the right one opens the three cards.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        if (shown("account.info")) {
            click("account.info.close");
            ASSERT_TRUE(wait_for([&] { return !shown("account.info"); }));
        }
        type_into("account.security.verify-password", "wrong-password-" + std::to_string(attempt));
        key("Return");
        ASSERT_TRUE(wait_for([&] { return label("account.info").rfind("身份验证未通过：", 0) == 0; }))
            << label("account.info") << log();
        EXPECT_FALSE(shown("account.security.new-password"));
    }
    type_into("account.security.verify-password", kEncryption);
    key("Return");
    ASSERT_TRUE(wait_for([&] { return shown("account.security.new-password"); })) << label("account.info") << log();

    // A new encryption password: a fresh data directory unlocks with it and no longer with the old.
    const std::string changed = "encryption-password-2";
    type_into("account.security.new-password", changed);
    type_into("account.security.new-password-confirm", changed);
    click("account.security.change-password");
    ASSERT_TRUE(wait_for([&] { return label("account.toast") == "加密密码已修改，其他电脑下次解锁时要输入新密码"; }))
        << label("account.toast") << " / " << label("account.info") << log();
    auto replies = drive_sync(dir_.path() / "C", "e2e-install-c",
                              {{{"op", "hello"}, {"args", {{"protocol", 1}}}},
                               {{"op", "auth.password"}, {"args", {{"email", kEmail}, {"password", kLoginPassword}}}},
                               {{"op", "keys.unlock"}, {"args", {{"password", kEncryption}}}},
                               {{"op", "keys.unlock"}, {"args", {{"password", changed}}}},
                               {{"op", "shutdown"}, {"args", json::object()}}});
    EXPECT_TRUE(replies[2].value("ok", false)) << replies[2].dump();
    EXPECT_FALSE(replies[3].value("ok", true)) << replies[3].dump();
    EXPECT_TRUE(replies[4].value("ok", false)) << replies[4].dump();

    // Deleting the account: the address in another case leaves the button disabled, the exact one
    // deletes; the window is back on the sign-in page and no binding is left in this directory.
    click("account.security.delete-cloud");
    type_into("account.security.confirm-email", "ANN@example.com");
    ASSERT_TRUE(wait_for([&] {
        const json e = entry("account.security.delete-account");
        return e.is_object() && e.value("visible", false) && !e.value("enabled", true);
    })) << entry("account.security.delete-account").dump();
    type_into("account.security.confirm-email", kEmail);
    ASSERT_TRUE(wait_for([&] { return entry("account.security.delete-account").value("enabled", false); }));
    // By keyboard: a notice may lie over the bottom of the window. Tab from the address field
    // reaches the button within a few steps.
    ASSERT_TRUE(wait_for([&] {
        if (entry("account.security.delete-account").value("focus", false)) return true;
        key("Tab");
        return wait_for([&] { return entry("account.security.delete-account").value("focus", false); }, 500);
    }, 10000)) << entry("account.security.delete-account").dump();
    key("space");
    ASSERT_TRUE(wait_for([&] {
        if (shown("account.confirm.ok")) click("account.confirm.ok");
        return shown("account.login.email");
    })) << label("account.info") << " / " << label("account.toast") << " / " << entry("account.security.delete-account").dump()
        << entry("account.root").dump() << log();
    EXPECT_EQ(label("account.toast"), "云端数据已删除，账户已注销；本机命令保留");
    // The database is read once the program has let go of it.
    post(0x8006);
    ASSERT_EQ(app_->wait(20000), 0) << log();
    app_.reset();
    const fs::path keys_out = dir_.path() / "sync-kv.txt";
    ASSERT_EQ(run_program({"sh", "-c", "sqlite3 -readonly '" + (data() / "murvale.db").string() +
                                           "' 'SELECT key FROM sync_kv ORDER BY key' > '" + keys_out.string() + "'"},
                          {}, 20000),
              0);
    const std::string keys = platform::testing::slurp(keys_out.string());
    for (const char* binding : {"account_email", "device_id", "device_space_id", "device_name", "sync_enabled", "cursor:"})
        EXPECT_EQ(keys.find(binding), std::string::npos) << binding << " in\n" << keys;
}

}  // namespace
}  // namespace murvale::app

int main(int argc, char** argv) { return murvale::app::account_x11::run_tests(argc, argv); }
