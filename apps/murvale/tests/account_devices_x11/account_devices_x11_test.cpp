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

#include <QRectF>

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
        first_recovery_key_ = replies[3]["result"].value("recoveryKey", "");
        ASSERT_FALSE(first_recovery_key_.empty()) << replies[3].dump();
    }

    // Signs in, unlocks and registers here, opens the security page and passes its identity check
    // with the encryption password.
    void open_verified_security_page() {
        ASSERT_NO_FATAL_FAILURE(sign_in_and_register_here());
        ASSERT_NO_FATAL_FAILURE(click_until("account.overview.security", [&] { return title_is("安全"); }));
        type_into("account.security.verify-password", kEncryption);
        key("Return");
        ASSERT_TRUE(wait_for([&] { return shown("account.security.new-recovery"); })) << label("account.info") << log();
    }

    // Whether a fresh data directory, signed in to the account, unlocks with the recovery key `key`.
    bool fresh_directory_unlocks_with_recovery_key(const std::string& name, const std::string& key) {
        auto replies = drive_sync(dir_.path() / name, "e2e-install-" + name,
                                  {{{"op", "hello"}, {"args", {{"protocol", 1}}}},
                                   {{"op", "auth.password"}, {"args", {{"email", kEmail}, {"password", kLoginPassword}}}},
                                   {{"op", "keys.unlock"}, {"args", {{"recoveryKey", key}}}},
                                   {{"op", "shutdown"}, {"args", json::object()}}});
        EXPECT_TRUE(replies[2].value("ok", false)) << replies[2].dump();
        return replies[3].value("ok", false);
    }

    // The part of the element `id` that the page's scroll view shows, in window coordinates;
    // empty when it is scrolled out of sight.
    std::optional<QRectF> in_view(const std::string& id) const {
        const json e = entry(id);
        const json view = entry("account.security.scroll");
        if (!e.is_object() || !view.is_object() || !e.value("visible", false)) return std::nullopt;
        const QRectF cut = rect_of(e).intersected(rect_of(view));
        return cut == rect_of(e) ? std::optional<QRectF>(cut) : std::nullopt;
    }
    static QRectF rect_of(const json& e) {
        return {e["x"].get<double>(), e["y"].get<double>(), e["width"].get<double>(), e["height"].get<double>()};
    }
    // A press of pointer button `button` at the window point `at` (4 and 5 turn the wheel).
    void click_at(QPointF at, int button = 1) {
        ASSERT_EQ(xdo_.click_at(kTitle, static_cast<int>(at.x()), static_cast<int>(at.y()), button), 0);
    }
    // Turns the wheel over the security page, up, until `id` is in view.
    void wheel_up_until_in_view(const std::string& id) {
        ASSERT_TRUE(wait_for([&] {
            if (in_view(id)) return true;
            click_at(rect_of(entry("account.security.scroll")).center(), 4);
            return wait_for([&] { return in_view(id).has_value(); }, 1000);
        }, 30000)) << id << entry(id).dump();
    }

    // Signs in on the open window, unlocks with the encryption password and starts afresh, which
    // registers this computer; waits for the account overview.
    void sign_in_and_register_here() {
        ASSERT_NO_FATAL_FAILURE(sign_in_and_enter_encryption(kLoginPassword, kEncryption));
        ASSERT_TRUE(wait_for([&] { return shown("account.unlock.fresh"); })) << label("account.info") << log();
        ASSERT_NO_FATAL_FAILURE(click_until("account.unlock.fresh", [&] {
            return busy() || shown("account.confirm") || shown("account.overview.devices");
        }));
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
    bool title_is(const std::string& title) const { return label("account.title") == title; }
    // The window shows that a call is running.
    bool busy() const { return shown("account.busy"); }

    std::string first_recovery_key_;
};

TEST_F(AccountDevicesX11Test, ThisComputerFirstThenRenameRemoveAndDeleteTheOther) {
    ASSERT_NO_FATAL_FAILURE(set_up_account_with_computer_a("Study-PC"));
    ASSERT_NO_FATAL_FAILURE(open_account_window());
    ASSERT_NO_FATAL_FAILURE(sign_in_and_register_here());
    ASSERT_NO_FATAL_FAILURE(click_until("account.overview.devices", [&] { return title_is("设备"); }));
    // This computer is listed first, the other one after it.
    ASSERT_TRUE(wait_for([&] { return shown("account.devices.row.1"); })) << label("account.info") << log();
    EXPECT_EQ(label("account.devices.row.1"), "Study-PC");
    const std::string here = label("account.devices.row.0");
    EXPECT_FALSE(here.empty());
    EXPECT_NE(here, "Study-PC");
    EXPECT_FALSE(shown("account.devices.row.2"));
    // Only this computer carries "本机"; nothing is removed yet.
    EXPECT_TRUE(shown("account.devices.current-badge.0"));
    EXPECT_EQ(label("account.devices.current-badge.0"), "本机");
    EXPECT_FALSE(shown("account.devices.current-badge.1"));
    for (int row = 0; row < 2; ++row) EXPECT_FALSE(shown("account.devices.removed-badge." + std::to_string(row))) << row;

    // Renaming A: the list read again from the cloud shows the new name.
    ASSERT_NO_FATAL_FAILURE(click_until("account.devices.rename.1", [&] { return shown("account.devices.rename-input"); }));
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
    ASSERT_TRUE(wait_for([&] { return shown("account.devices.removed-badge.1"); }));
    EXPECT_EQ(label("account.devices.removed-badge.1"), "已移除");
    EXPECT_FALSE(shown("account.devices.current-badge.1"));
    EXPECT_FALSE(shown("account.devices.removed-badge.0"));
    EXPECT_EQ(label("account.devices.current-badge.0"), "本机");

    // Deleting its cloud data: the row goes, this computer stays.
    ASSERT_NO_FATAL_FAILURE(open_confirm("account.devices.delete-data.1"));
    ASSERT_NO_FATAL_FAILURE(click_until("account.confirm.ok", [&] { return !shown("account.confirm"); }));
    // The list is read again (no rows while it loads), then holds this computer alone.
    ASSERT_TRUE(wait_for([&] { return shown("account.devices.row.0") && !shown("account.devices.row.1"); }))
        << label("account.info") << log();
    EXPECT_EQ(label("account.devices.row.0"), here);
}

TEST_F(AccountDevicesX11Test, HistoryListsThisComputerFirstAndItsDayOpensTheRestoreSummary) {
    ASSERT_NO_FATAL_FAILURE(set_up_account_with_computer_a("Study-PC"));
    // This computer has three commands of its own, which it uploads once registered.
    ASSERT_NO_FATAL_FAILURE(open_account_window({"--demo", "3"}));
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
    ASSERT_TRUE(wait_for([&] {
        return space_of(device_a).contains("id") && space_of(device_b).value("recordCount", 0) == 3;
    }, 60000)) << cloud_.state().dump() << " " << device_a << " " << device_b << log();
    const int count_b = space_of(device_b).value("recordCount", 0);
    const std::string space_a = space_of(device_a)["id"];
    const std::string space_b = space_of(device_b)["id"];
    for (const auto& [space, day] : {std::pair{space_a, "2026-12-20"}, std::pair{space_b, "2026-12-21"},
                                     std::pair{space_a, "2026-12-22"}, std::pair{space_b, "2026-12-23"}})
        cloud_.control("POST", "/__test/snapshot", {{"spaceId", space}, {"day", day}});

    ASSERT_NO_FATAL_FAILURE(click_until("account.overview.history", [&] { return title_is("历史版本"); }));
    ASSERT_TRUE(wait_for([&] { return shown("account.history.row.3"); })) << label("account.info") << log();
    const std::string here = label("account.history.row.0").substr(0, label("account.history.row.0").rfind(' '));
    EXPECT_NE(here, "Study-PC");
    const std::string expected[] = {here + " 2026-12-23", here + " 2026-12-21", "Study-PC 2026-12-22",
                                    "Study-PC 2026-12-20"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(label("account.history.row." + std::to_string(i)), expected[i]) << i;
    EXPECT_FALSE(shown("account.history.row.4"));

    // "恢复到这一天" on B's newest day opens the restore page at its second step.
    ASSERT_NO_FATAL_FAILURE(click_until("account.history.restore.0", [&] { return shown("account.restore.summary"); }));
    ASSERT_TRUE(wait_for([&] { return shown("account.restore.summary"); })) << label("account.info") << log();
    EXPECT_EQ(label("account.restore.summary"), "从「" + here + "」12 月 23 日的版本恢复 " + std::to_string(count_b) + " 条命令。");
}

TEST_F(AccountDevicesX11Test, SecurityChecksIdentityChangesThePasswordAndDeletesTheAccount) {
    ASSERT_NO_FATAL_FAILURE(set_up_account_with_computer_a("Study-PC"));
    ASSERT_NO_FATAL_FAILURE(open_account_window());
    ASSERT_NO_FATAL_FAILURE(sign_in_and_register_here());
    ASSERT_NO_FATAL_FAILURE(click_until("account.overview.security", [&] { return title_is("安全"); }));

    // Two wrong passwords are refused, the right one opens the three cards.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        if (shown("account.info")) {
            ASSERT_NO_FATAL_FAILURE(click_until("account.info.close", [&] { return !shown("account.info"); }));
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
    ASSERT_NO_FATAL_FAILURE(click_until("account.security.change-password", [&] {
        return busy() || label("account.toast") == "加密密码已修改，其他电脑下次解锁时要输入新密码";
    }));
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
    ASSERT_NO_FATAL_FAILURE(click_until("account.security.delete-cloud", [&] { return shown("account.security.confirm-email"); }));
    type_into("account.security.confirm-email", "ANN@example.com");
    ASSERT_TRUE(wait_for([&] {
        const json e = entry("account.security.delete-account");
        return e.is_object() && e.value("visible", false) && !e.value("enabled", true);
    })) << entry("account.security.delete-account").dump();
    type_into("account.security.confirm-email", kEmail);
    ASSERT_TRUE(wait_for([&] { return entry("account.security.delete-account").value("enabled", false); }));
    // By keyboard: Tab from the address field reaches the button within a few steps.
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
    bool read = false;
    const std::string keys = testing::query_database(data(), "SELECT key FROM sync_kv ORDER BY key", keys_out, &read);
    ASSERT_TRUE(read);
    for (const char* binding : {"account_email", "device_id", "device_space_id", "device_name", "sync_enabled", "cursor:"})
        EXPECT_EQ(keys.find(binding), std::string::npos) << binding << " in\n" << keys;
}

// A new recovery key from the security page: confirmed on the overlay, shown on the setup page,
// copied (a clipboard reader on the display gets it), four of its groups typed again; the old key
// no longer unlocks a fresh data directory, the new one does; signing out takes the key off the
// clipboard.
TEST_F(AccountDevicesX11Test, ANewRecoveryKeyReplacesTheOldOneAndLeavesTheClipboardOnSignOut) {
    ASSERT_NO_FATAL_FAILURE(set_up_account_with_computer_a("Study-PC"));
    ASSERT_NO_FATAL_FAILURE(open_account_window());
    ASSERT_NO_FATAL_FAILURE(open_verified_security_page());

    // The overlay asks first, in the tone of a warning.
    ASSERT_NO_FATAL_FAILURE(open_confirm("account.security.new-recovery"));
    EXPECT_EQ(label("account.confirm"), "重新生成恢复密钥？");
    EXPECT_FALSE(shown("account.setup.copy"));
    ASSERT_NO_FATAL_FAILURE(click_until("account.confirm.ok", [&] { return !shown("account.confirm"); }));
    ASSERT_TRUE(wait_for([&] { return shown("account.setup.copy"); }, 30000)) << label("account.info") << log();
    EXPECT_EQ(label("account.title"), "重新生成恢复密钥");

    ASSERT_NO_FATAL_FAILURE(click_until("account.setup.copy", [&] { return label("account.toast") == "恢复密钥已复制"; }));
    std::string fresh;
    ASSERT_TRUE(wait_for([&] {
        fresh = clipboard_text();
        return !fresh.empty();
    })) << log();
    ASSERT_TRUE(wait_for([&] { return label("account.toast") == "恢复密钥已复制"; })) << label("account.info");
    EXPECT_NE(fresh, first_recovery_key_);
    std::vector<std::string> groups;
    for (std::size_t from = 0;;) {
        const std::size_t dash = fresh.find('-', from);
        groups.push_back(fresh.substr(from, dash - from));
        if (dash == std::string::npos) break;
        from = dash + 1;
    }
    ASSERT_GE(groups.size(), 4u) << fresh;

    // The confirmation step names four group numbers: "请输入恢复密钥的第 a、b、c、d 组，每组 4 个字符。"
    ASSERT_NO_FATAL_FAILURE(click_until("account.setup.next", [&] { return shown("account.setup.confirm-4"); }));
    ASSERT_TRUE(wait_for([&] { return shown("account.setup.instruction"); })) << log();
    const std::string instruction = label("account.setup.instruction");
    const std::string head = "请输入恢复密钥的第 ";
    ASSERT_EQ(instruction.rfind(head, 0), 0u) << instruction;
    const std::size_t end = instruction.find(" 组", head.size());
    ASSERT_NE(end, std::string::npos) << instruction;
    std::string joined = instruction.substr(head.size(), end - head.size());
    for (std::size_t at; (at = joined.find("、")) != std::string::npos;) joined.replace(at, std::string("、").size(), " ");
    std::vector<std::size_t> numbers;
    std::istringstream list(joined);
    for (std::size_t n; list >> n;) numbers.push_back(n);
    ASSERT_EQ(numbers.size(), 4u) << instruction;
    for (int g = 0; g < 4; ++g) {
        ASSERT_TRUE(numbers[g] >= 1 && numbers[g] <= groups.size()) << instruction;
        type_into("account.setup.confirm-" + std::to_string(g + 1), groups[numbers[g] - 1]);
    }
    key("Return");
    ASSERT_TRUE(wait_for([&] { return shown("account.overview.logout"); })) << label("account.info") << log();
    EXPECT_TRUE(wait_for([&] { return label("account.toast") == "已换成新的恢复密钥，旧的已失效"; })) << label("account.toast");

    // Within the minute the key is still on the clipboard; signing out takes it off.
    EXPECT_EQ(clipboard_text(), fresh);
    ASSERT_NO_FATAL_FAILURE(click_until("account.overview.logout", [&] { return busy() || shown("account.login.email"); }));
    ASSERT_TRUE(wait_for([&] { return shown("account.login.email"); })) << label("account.info") << log();
    std::string left;
    EXPECT_TRUE(wait_for([&] {
        left = clipboard_text();
        return left.empty();
    })) << left;

    // The old key no longer opens the account's data on a fresh directory; the new one does.
    EXPECT_FALSE(fresh_directory_unlocks_with_recovery_key("C", first_recovery_key_));
    EXPECT_TRUE(fresh_directory_unlocks_with_recovery_key("D", fresh));
}

// The final deletion button by pointer while a notice lies over it: the deletion card comes into
// view once the address field is clicked, and a click on the part of the button beneath the toast
// reaches the button. A toast that faded before the click is raised again by another password
// change.
TEST_F(AccountDevicesX11Test, APointerClickOnTheDeletionButtonBeneathTheToastDeletes) {
    ASSERT_NO_FATAL_FAILURE(set_up_account_with_computer_a("Study-PC"));
    ASSERT_NO_FATAL_FAILURE(open_account_window());
    ASSERT_NO_FATAL_FAILURE(open_verified_security_page());
    ASSERT_NO_FATAL_FAILURE(click_until("account.security.delete-cloud", [&] { return shown("account.security.confirm-email"); }));
    type_into("account.security.confirm-email", kEmail);
    ASSERT_TRUE(wait_for([&] { return entry("account.security.delete-account").value("enabled", false); }));

    bool clicked = false;
    for (int attempt = 1; attempt <= 5 && !clicked; ++attempt) {
        SCOPED_TRACE(attempt);
        const std::string changed = "encryption-password-" + std::to_string(attempt + 1);
        ASSERT_NO_FATAL_FAILURE(wheel_up_until_in_view("account.security.new-password"));
        type_into("account.security.new-password", changed);
        type_into("account.security.new-password-confirm", changed);
        // Another notice ("身份验证通过") may still be up at the first attempt.
        const auto changed_notice = [&] {
            return shown("account.toast") && label("account.toast") == "加密密码已修改，其他电脑下次解锁时要输入新密码";
        };
        ASSERT_NO_FATAL_FAILURE(click_until("account.security.change-password", [&] { return busy() || changed_notice(); }));
        ASSERT_TRUE(wait_for([&] { return changed_notice() && !busy(); }, 30000)) << label("account.info") << log();
        // Typing the new password scrolled the page up: the deletion card is out of sight again
        // but for its field, until that is clicked.
        ASSERT_TRUE(in_view("account.security.confirm-email").has_value()) << entry("account.security.confirm-email").dump();
        ASSERT_FALSE(in_view("account.security.delete-account").has_value());
        ASSERT_NO_FATAL_FAILURE(click_until("account.security.confirm-email", [&] {
            return in_view("account.security.delete-account").has_value();
        }));
        ASSERT_TRUE(in_view("account.security.delete-account").has_value())
            << entry("account.security.delete-account").dump() << entry("account.security.scroll").dump();
        const QRectF under = in_view("account.security.delete-account")->intersected(rect_of(entry("account.toast")));
        ASSERT_FALSE(under.isEmpty()) << entry("account.security.delete-account").dump() << entry("account.toast").dump();
        if (!shown("account.toast")) continue;
        ASSERT_NO_FATAL_FAILURE(click_at(under.center()));
        clicked = true;
    }
    ASSERT_TRUE(clicked) << "the toast was never up at the click";
    ASSERT_TRUE(wait_for([&] {
        if (shown("account.confirm.ok")) click("account.confirm.ok");
        return shown("account.login.email");
    })) << label("account.info") << " / " << label("account.toast") << log();
    EXPECT_EQ(label("account.toast"), "云端数据已删除，账户已注销；本机命令保留");
    EXPECT_TRUE(cloud_.state()["accounts"].empty()) << cloud_.state().dump();
}

}  // namespace
}  // namespace murvale::app

int main(int argc, char** argv) { return murvale::app::account_x11::run_tests(argc, argv); }
