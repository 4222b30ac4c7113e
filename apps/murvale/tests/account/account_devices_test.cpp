// The devices page and the confirmed actions: each action's calls, sync_kv before and after, its
// message or notice, the busy guard, results for a window that is gone, and the ids taken when
// the user clicked.

#include "account_pages_support.h"

namespace murvale::app::account::testing {
namespace {

using Device = PagesHarness::Device;

// The fields are id, name, platform, current, space id, record count, last sync and removal time.
// Shown rows come in another order: 0 is dev-here, 1 is dev-old, 2 is dev-mac, and dev-gone is
// left out because it has a removal time. dev-here has the oldest sync on purpose, so its first
// place can only come from being the current device. The row numbers in the tests below rest on
// this order.
const std::vector<Device> kDevices = {
    {"dev-old", "旧笔记本", "windows", false, "space-old", 12, "2025-01-01T00:00:00Z", std::nullopt},
    {"dev-here", "这台电脑", "windows", true, "space-here", 40, "2020-01-01T00:00:00Z", std::nullopt},
    {"dev-mac", "MacBook", "macos", false, std::nullopt, 0, std::nullopt, std::nullopt},
    {"dev-gone", "已删除", "windows", false, std::nullopt, 0, std::nullopt, "2025-02-01T00:00:00Z"},
};

TEST(AccountDevicesTest, LoadingShowsTheRowsThisComputerFirst) {
    PagesHarness h;
    h.devices(kDevices);
    // The held call stays in flight until release(), which lets the test look at the window in the
    // middle of a load.
    h.port->hold("device.list");
    // An editor left open beforehand, to show that opening the page closes it.
    h.w().set_rename_index(1);
    h.w().invoke_open_account_page(5);
    ASSERT_TRUE(h.port->wait_until_held());
    EXPECT_EQ(h.w().page(), 5);
    EXPECT_EQ(h.w().rename_index(), -1);
    EXPECT_TRUE(h.w().busy());
    EXPECT_TRUE(h.w().devices_loading());
    EXPECT_FALSE(h.w().devices_loaded());
    h.port->release();
    ASSERT_TRUE(h.wait_idle());
    EXPECT_FALSE(h.w().devices_loading());
    EXPECT_TRUE(h.w().devices_loaded());
    // One request for one opening of the page.
    EXPECT_EQ(h.calls(), (std::vector<std::string>{"device.list {}"}));
    EXPECT_EQ(h.row_names(), (std::vector<std::string>{"这台电脑", "旧笔记本", "MacBook"}));
    const auto rows = h.w().account_devices_model();
    EXPECT_EQ(str((*rows)[2].platform_label), "macOS");
    // The Mac has no last sync time, so its row says so in words instead of showing an empty date.
    EXPECT_EQ(str((*rows)[2].last_sync_text), "还没有同步");
    EXPECT_EQ(str((*rows)[0].joined_date), "2024-05-01");
    EXPECT_TRUE((*rows)[0].is_current);
    EXPECT_EQ((*rows)[0].record_count, 40);
}

// A refused call and an unreadable reply fail alike: the old rows stay on screen but
// devices_loaded goes false. message() joins title and text with "|". The port's own text is
// passed on, while a reply whose device lacks everything but an id gets a general text.
TEST(AccountDevicesTest, AFailedLoadKeepsThePreviousRows) {
    struct Case {
        const char* name;
        std::function<void(FakeSyncPort&)> reply;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"network", [](FakeSyncPort& p) { p.fail("device.list", "network", "暂时连不上同步服务，稍后会自动重试。"); },
         "没能读取设备列表|暂时连不上同步服务，稍后会自动重试。"},
        {"unreadable", [](FakeSyncPort& p) { p.reply_json("device.list", R"({"devices":[{"id":"x"}]})"); },
         "没能读取设备列表|同步组件通信出错，请重启 Murvale 后重试"},
    };
    for (const auto& c : cases) {
        PagesHarness h;
        // A first load that succeeds, so there are rows to keep when the scripted failure follows.
        h.open_devices(kDevices);
        c.reply(*h.port);
        h.w().invoke_open_account_page(5);
        ASSERT_TRUE(h.wait_idle());
        EXPECT_EQ(h.w().message(), c.message) << c.name;
        EXPECT_FALSE(h.w().devices_loaded()) << c.name;
        EXPECT_EQ(h.row_names(), (std::vector<std::string>{"这台电脑", "旧笔记本", "MacBook"})) << c.name;
    }
}

// The page switches at once, but the load is skipped while another call is running.
TEST(AccountDevicesTest, WhileACallRunsThePageOpensWithoutLoading) {
    PagesHarness h;
    // Any running call will do: the identity check.
    h.port->fail("keys.verify_secret", "network", "x");
    h.w().invoke_open_account_page(7);
    h.w().set_verify_password(QStringLiteral("secret password"));
    h.port->hold("keys.verify_secret");
    h.w().invoke_verify_identity();
    ASSERT_TRUE(h.port->wait_until_held());
    h.w().invoke_open_account_page(5);
    EXPECT_EQ(h.w().page(), 5);
    EXPECT_FALSE(h.w().devices_loading());
    h.port->release();
    ASSERT_TRUE(h.wait_idle());
    // Still one call after the release: the load was skipped, not put off until later.
    EXPECT_EQ(h.port->ops(), (std::vector<std::string>{"keys.verify_secret"}));
}

// First a thread that does not start: busy and devices_loading must fall back to false, or the
// window would stay blocked. Then a list that arrives after its window has closed.
TEST(AccountDevicesTest, AThreadThatCannotStartAndAResultForAClosedWindow) {
    PagesHarness h;
    h.refuse_threads = true;
    h.w().invoke_open_account_page(5);
    EXPECT_EQ(h.w().page(), 5);
    EXPECT_EQ(h.w().message(), "操作没能开始|无法启动后台任务，请稍后再试。");
    EXPECT_FALSE(h.w().busy());
    EXPECT_FALSE(h.w().devices_loading());
    h.refuse_threads = false;

    // The window closes while the list loads: its result is dropped and the next window is fresh.
    h.devices(kDevices);
    h.port->hold("device.list");
    h.w().invoke_open_account_page(5);
    ASSERT_TRUE(h.port->wait_until_held());
    h.w().close();
    // Closing takes effect later. The result may be released only once the window is gone, or it
    // would reach a live one.
    ASSERT_TRUE(spin([] { return current_account_window() == nullptr; }));
    h.port->release();
    // A dropped result gives no sign to wait for, so this allows it a fixed time to arrive.
    spin_ms(100);
    h.port->status(true, true, true, "ann@example.com", "dev-here");
    open_account_window();
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(h.w().page(), 3);
    EXPECT_FALSE(h.w().devices_loaded());
    // A null list and an empty list both mean no rows here.
    EXPECT_TRUE(!h.w().account_devices_model() || h.w().account_devices_model()->empty());
    h.w().invoke_ask_remove_device(0);  // nothing was cached from the dropped result
    EXPECT_FALSE(h.w().confirm_shown());
}

TEST(AccountDevicesTest, RenameThisComputerAndAnother) {
    struct Case {
        int row;
        QString typed;
        std::string call;
        std::optional<std::string> stored_name;
    };
    // Row 0 also shows the trimming: an ideographic space, a plain space and a tab around the name
    // are removed before sending. The stored device_name follows a rename of this computer only;
    // renaming row 1 leaves it as it was.
    const std::vector<Case> cases = {
        {0, QStringLiteral("\u3000 书房电脑 \t"), R"(device.rename {"deviceId":"dev-here","name":"书房电脑"})", "书房电脑"},
        {1, QStringLiteral("旧笔记本 2"), R"(device.rename {"deviceId":"dev-old","name":"旧笔记本 2"})", "这台电脑"},
    };
    for (const auto& c : cases) {
        PagesHarness h;
        h.open_devices(kDevices);
        // Drops the opening device.list from the log, so the comparison below sees just the rename
        // and the reload after it.
        h.port->clear_log();
        h.w().invoke_begin_rename_device(c.row);
        EXPECT_EQ(h.w().rename_index(), c.row);
        EXPECT_EQ(str(h.w().rename_text()), c.row == 0 ? "这台电脑" : "旧笔记本");
        h.w().set_rename_text(c.typed);
        h.port->reply_json("device.rename", "{}");
        h.devices(kDevices);
        h.w().invoke_save_device_name();
        ASSERT_TRUE(h.wait_idle());
        // The save makes two calls, and the first wait for idle could end between them. Waiting
        // for the second operation and then for idle again closes that gap.
        ASSERT_TRUE(spin([&] { return h.port->ops().size() == 2; }));
        ASSERT_TRUE(h.wait_idle());
        EXPECT_EQ(h.calls(), (std::vector<std::string>{c.call, "device.list {}"}));
        EXPECT_EQ(h.kv("device_name"), c.stored_name);
        EXPECT_EQ(h.w().notice(), "设备名称已保存");
        EXPECT_EQ(h.w().rename_index(), -1);
    }
}

TEST(AccountDevicesTest, RenameRefusalsAndFailure) {
    PagesHarness h;
    h.open_devices(kDevices);
    h.port->clear_log();
    // No editor open: nothing.
    h.w().invoke_save_device_name();
    EXPECT_TRUE(h.port->calls().empty());
    // There are three rows, so row 7 does not exist and no editor opens.
    h.w().invoke_begin_rename_device(7);
    EXPECT_EQ(h.w().rename_index(), -1);
    // Blanks only.
    h.w().invoke_begin_rename_device(1);
    // U+3000 counts as a blank too, so the name is empty after trimming and is refused before any
    // call.
    h.w().set_rename_text(QStringLiteral(" \u3000 "));
    h.w().invoke_save_device_name();
    EXPECT_EQ(h.w().message(), "还不能保存|请填写设备名称。");
    EXPECT_TRUE(h.port->calls().empty());
    // The component refuses: the editor stays with the typed text.
    h.w().set_rename_text(QStringLiteral("很长的名字"));
    h.port->fail("device.rename", "protocol", "设备名最多 64 个字符");
    h.w().invoke_save_device_name();
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(h.w().message(), "没能改名|设备名最多 64 个字符");
    EXPECT_EQ(h.w().rename_index(), 1);
    EXPECT_EQ(str(h.w().rename_text()), "很长的名字");
    // The local name is not touched when the component refuses, so it still matches the cloud.
    EXPECT_EQ(h.kv("device_name"), std::optional<std::string>("这台电脑"));
}

TEST(AccountDevicesTest, ARenameIsOneLineBeforeItIsSent) {
    struct Case {
        const char* name;
        QString typed;
        std::string message;
        std::string call;
    };
    // An empty call means the name must be refused before anything is sent, and the message "|"
    // means title and text are both empty. CR LF counts as one break, so "旧\n笔记本\r\n2" becomes "旧
    // 笔记本 2" with single spaces. The joiner and variation selector are invisible as well but must
    // survive, since the emoji are built with them. The last name is one character over the limit
    // of 32767 and is refused, not cut.
    const std::vector<Case> cases{
        {"line breaks", QStringLiteral("旧\n笔记本\r\n2"), "|", R"(device.rename {"deviceId":"dev-old","name":"旧 笔记本 2"})"},
        {"a control character", QStringLiteral("旧\u001b笔记本"), "还不能保存|设备名称不能包含控制字符，请删掉后重新输入。", ""},
        {"a right-to-left override", QStringLiteral("Carol\u202e的电脑"),
         "还不能保存|设备名称不能包含改变文字方向的控制字符，请删掉后重新输入。", ""},
        {"a left-to-right isolate", QStringLiteral("\u2066Carol\u2069"),
         "还不能保存|设备名称不能包含改变文字方向的控制字符，请删掉后重新输入。", ""},
        {"an emoji with a joiner and a variation selector", QStringLiteral("\u2764\ufe0f\U0001F468\u200d\U0001F4BB"), "|",
         "device.rename {\"deviceId\":\"dev-old\",\"name\":\"\u2764\ufe0f\U0001F468\u200d\U0001F4BB\"}"},
        {"longer than a field keeps", QString(32768, u'名'),
         "还不能保存|设备名称最多 32767 个字符，粘贴的内容可能不完整，请检查后重新输入。", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PagesHarness h;
        h.open_devices(kDevices);
        h.port->clear_log();
        h.w().invoke_begin_rename_device(1);
        h.w().set_rename_text(c.typed);
        h.port->reply_json("device.rename", "{}");
        h.devices(kDevices);
        h.w().invoke_save_device_name();
        ASSERT_TRUE(h.wait_idle());
        EXPECT_EQ(h.w().message(), c.message);
        if (c.call.empty()) {
            EXPECT_TRUE(h.port->calls().empty());
        } else {
            // A reload follows the rename, so just the first call is compared.
            ASSERT_TRUE(spin([&] { return !h.calls().empty(); }));
            EXPECT_EQ(h.calls()[0], c.call);
        }
        ASSERT_TRUE(h.wait_idle());
    }
}

TEST(AccountDevicesTest, AReloadClosesTheRenameEditor) {
    PagesHarness h;
    h.open_devices(kDevices);
    // The list comes back in another order while the editor of row 1 is open.
    std::vector<Device> reordered = {kDevices[1], kDevices[2], kDevices[0]};
    reordered[1].current = false;
    reordered[0].current = false;
    reordered[2].current = true;
    h.devices(reordered);
    h.port->hold("device.list");
    h.w().invoke_open_account_page(5);
    ASSERT_TRUE(h.port->wait_until_held());
    // Opened after the load has started, because opening the page closes an editor by itself. What
    // closes this one is the arriving list.
    h.w().invoke_begin_rename_device(1);
    EXPECT_EQ(h.w().rename_index(), 1);
    h.port->release();
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(h.w().rename_index(), -1);
}

// Names another client wrote are shown on one line and in their own order: a line break is a
// space, an override or control character a visible mark, and a long name is cut with "…" where
// a sentence quotes it.
TEST(AccountDevicesTest, NamesFromTheCloudAreShownOnOneLine) {
    struct Case {
        const char* why;
        std::string stored;
        std::string row;
        std::string title;  // the removal prompt
    };
    // The row shows the name in full, 105 characters. The prompt keeps 80 of them, "Home " and 75
    // x, and then adds "…".
    const std::string long_name = "Home\n" + std::string(100, 'x');
    const std::vector<Case> cases{
        {"a line break", "Home\nOffice", "Home Office", "移除「Home Office」？"},
        {"CR LF and a tab", "Home\r\nOffice\tPC", "Home Office PC", "移除「Home Office PC」？"},
        {"a right-to-left override", "Carol\u202e的电脑", "Carol\ufffd的电脑", "移除「Carol\ufffd的电脑」？"},
        {"an override that would turn the prompt", "Laptop\u202e？「live", "Laptop\ufffd？「live",
         "移除「Laptop\ufffd？「live」？"},
        {"a control character", "旧\x1b笔记本", "旧\ufffd笔记本", "移除「旧\ufffd笔记本」？"},
        {"a long name", long_name, "Home " + std::string(100, 'x'), "移除「Home " + std::string(75, 'x') + "…」？"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<Device> devices = kDevices;
        // Index 0 in the list is dev-old, which is shown at row 1 after this computer.
        devices[0].name = c.stored;
        PagesHarness h;
        h.open_devices(devices);
        EXPECT_EQ(h.row_names()[1], c.row);
        h.w().invoke_ask_remove_device(1);
        EXPECT_EQ(str(h.w().confirm_title()), c.title);
        // A rename starts from what the row shows.
        h.w().invoke_begin_rename_device(1);
        // The editor gets the cleaned name but not the shortened one: the long name comes in full.
        EXPECT_EQ(str(h.w().rename_text()), c.row);
    }
}

TEST(AccountDevicesTest, RemovalUsesTheDeviceThatWasClicked) {
    PagesHarness h;
    h.open_devices(kDevices);
    // The question is about dev-old from here on; the id is taken now and not when the user
    // answers.
    h.w().invoke_ask_remove_device(1);
    EXPECT_EQ(str(h.w().confirm_title()), "移除「旧笔记本」？");
    EXPECT_EQ(str(h.w().confirm_body()),
              "那台设备会退出登录、不再同步，设备数随之减少。它在云端的数据保留，之后可以在这里删除。");
    EXPECT_EQ(str(h.w().confirm_button_text()), "移除");
    EXPECT_EQ(h.w().confirm_tone(), 4);
    // A reload puts another device at row 1 before the answer: the Mac synced meanwhile.
    std::vector<Device> reloaded = kDevices;
    // Later than dev-old's 2025-01-01, so the Mac moves up to row 1 and dev-old down to row 2. The
    // open question outlives this reload.
    reloaded[2].last_sync = "2025-06-01T00:00:00Z";
    h.devices(reloaded);
    h.w().invoke_open_account_page(5);
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(h.row_names()[1], "MacBook");
    h.port->clear_log();
    h.port->reply_json("device.remove", "{}");
    h.devices({kDevices[1], kDevices[2]});
    h.confirm();
    ASSERT_TRUE(spin([&] { return h.port->ops().size() == 2; }));
    ASSERT_TRUE(h.wait_idle());
    // Had the row number been looked up again on confirming, this would be dev-mac.
    EXPECT_EQ(h.calls(), (std::vector<std::string>{R"(device.remove {"deviceId":"dev-old"})", "device.list {}"}));
    EXPECT_EQ(h.w().notice(), "已移除「旧笔记本」");
    // Another device's removal leaves this computer's binding and engine alone.
    EXPECT_EQ(h.stored_binding(), binding_keys());
    EXPECT_TRUE(h.port->engine_running());
    EXPECT_EQ(h.clipboard_clears, 0);
}

TEST(AccountDevicesTest, RemovingThisComputerSignsItOut) {
    PagesHarness h;
    h.open_devices(kDevices);
    // Fills the shared status first, so the reset to a default snapshot below is a visible change.
    sync_status_snapshot().email = "ann@example.com";
    sync_status_snapshot().sync_enabled = true;
    h.w().invoke_ask_remove_device(0);
    EXPECT_EQ(str(h.w().confirm_title()), "移除这台电脑？");
    h.port->clear_log();
    h.port->reply_json("device.remove", "{}");
    h.confirm();
    ASSERT_TRUE(h.wait_idle());
    // The sync engine stops before the request goes out. There is no device.list afterwards, as
    // this computer is signed out by then.
    EXPECT_EQ(h.port->events(), (std::vector<std::string>{"stop runner", "call device.remove"}));
    EXPECT_TRUE(h.stored_binding().empty());
    // The installation's id is not part of the account binding and outlives the sign-out.
    EXPECT_EQ(h.kv("install_id"), std::optional<std::string>("install-1"));
    EXPECT_EQ(h.w().page(), 0);
    EXPECT_EQ(h.w().notice(), "已移除这台电脑并退出登录，本机命令保留");
    EXPECT_TRUE(h.w().account_email().isEmpty());
    EXPECT_TRUE(!h.w().account_devices_model() || h.w().account_devices_model()->empty());
    EXPECT_EQ(sync_status_snapshot(), SyncStatusSnapshot{});
    // Signed out: a copied recovery key leaves the clipboard.
    EXPECT_EQ(h.clipboard_clears, 1);
    // The cache went with the rows: the old row numbers ask nothing.
    h.w().invoke_ask_remove_device(0);
    EXPECT_FALSE(h.w().confirm_shown());
}

TEST(AccountDevicesTest, RemovalFailures) {
    PagesHarness h;
    h.open_devices(kDevices);
    h.w().invoke_ask_remove_device(0);
    h.port->clear_log();
    h.port->fail("device.remove", "network", "暂时连不上同步服务，稍后会自动重试。");
    h.confirm();
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(h.w().message(), "没能移除设备|暂时连不上同步服务，稍后会自动重试。");
    EXPECT_EQ(h.port->ops(), (std::vector<std::string>{"device.remove"}));  // not reloaded
    // The binding is cleared only once the removal has succeeded, so after a failure the computer
    // is still signed in and the page stays where it was.
    EXPECT_EQ(h.stored_binding(), binding_keys());
    EXPECT_FALSE(h.port->engine_running());  // stopped before the call, and stays stopped
    EXPECT_EQ(h.w().page(), 5);
    EXPECT_EQ(h.clipboard_clears, 0);
}

// Unlike a list load, whose result is dropped with its window, a removal must finish its local
// part without one: the binding, the clipboard, the status and the tray text.
TEST(AccountDevicesTest, RemovingThisComputerRefreshesTheStatusLineWhenTheWindowIsGone) {
    PagesHarness h;
    h.open_devices(kDevices);
    sync_status_snapshot().email = "ann@example.com";
    sync_status_snapshot().sync_enabled = true;
    sync_status_snapshot().text = "刚刚同步";
    h.w().invoke_ask_remove_device(0);
    h.port->reply_json("device.remove", "{}");
    h.port->hold("device.remove");
    h.confirm();
    ASSERT_TRUE(h.port->wait_until_held());
    h.w().close();
    ASSERT_TRUE(spin([] { return current_account_window() == nullptr; }));
    // Set after the window is gone, so that only the arriving removal result can clear it.
    set_tray_status_text(std::string("刚刚同步"));
    h.port->release();
    ASSERT_TRUE(spin([] { return sync_status_snapshot() == SyncStatusSnapshot{}; }));
    EXPECT_EQ(tray_status_text(), std::nullopt);
    EXPECT_TRUE(h.stored_binding().empty());
    EXPECT_EQ(h.clipboard_clears, 1);
}

TEST(AccountDevicesTest, DeletingADevicesCloudData) {
    PagesHarness h;
    std::vector<Device> list = kDevices;
    // More than an int holds. The row's count is capped at 2147483647, while the prompt quotes the
    // full number.
    list[0].count = 3000000000ull;
    h.open_devices(list);
    // MacBook has no space: nothing to delete.
    h.w().invoke_ask_delete_device_data(2);
    EXPECT_FALSE(h.w().confirm_shown());
    h.w().invoke_ask_delete_device_data(1);
    EXPECT_EQ(str(h.w().confirm_title()), "删除「旧笔记本」的云端数据？");
    EXPECT_EQ(str(h.w().confirm_body()),
              "云端保存的 3000000000 条命令和全部历史版本会被永久删除，无法恢复。其他设备和本机的命令不受影响。");
    EXPECT_EQ(str(h.w().confirm_button_text()), "永久删除");
    EXPECT_EQ((*h.w().account_devices_model())[1].record_count, 2147483647);
    h.port->clear_log();
    h.port->reply_json("space.delete", "{}");
    h.devices(list);
    h.confirm();
    ASSERT_TRUE(spin([&] { return h.port->ops().size() == 2; }));
    ASSERT_TRUE(h.wait_idle());
    // Deletion is addressed by space id, not by device id, which is why a device without a space
    // gets no prompt.
    EXPECT_EQ(h.calls(), (std::vector<std::string>{R"(space.delete {"spaceId":"space-old"})", "device.list {}"}));
    EXPECT_EQ(h.w().notice(), "已删除「旧笔记本」的云端数据");
    EXPECT_EQ(h.stored_binding(), binding_keys());

    // The same question once more, now with a failing call: the user gets the error as a message.
    h.w().invoke_ask_delete_device_data(1);
    h.port->fail("space.delete", "network", "暂时连不上同步服务，稍后会自动重试。");
    h.confirm();
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(h.w().message(), "没能删除云端数据|暂时连不上同步服务，稍后会自动重试。");
}

TEST(AccountConfirmTest, AConfirmationWaitsForTheRunningCall) {
    PagesHarness h;
    h.open_devices(kDevices);
    h.w().invoke_ask_delete_device_data(1);
    // A reload runs when the user confirms.
    h.devices(kDevices);
    h.port->hold("device.list");
    h.w().invoke_open_account_page(5);
    ASSERT_TRUE(h.port->wait_until_held());
    // Clears the held device.list from the log too, so whatever appears next was caused by the
    // confirmation.
    h.port->clear_log();
    h.port->reply_json("space.delete", "{}");
    h.devices(kDevices);
    h.confirm();
    // Long enough for an answer that did not wait to show up as a call.
    spin_ms(250);
    EXPECT_TRUE(h.port->calls().empty());
    h.port->release();
    ASSERT_TRUE(spin([&] { return h.port->ops().size() >= 2; }));
    ASSERT_TRUE(h.wait_idle());
    // The delete runs once the first load has ended, and its own reload follows.
    EXPECT_EQ(h.port->ops(), (std::vector<std::string>{"space.delete", "device.list"}));
}

TEST(AccountConfirmTest, ANewerQuestionReplacesAWaitingAnswer) {
    PagesHarness h;
    h.open_devices(kDevices);
    h.devices(kDevices);
    h.port->hold("device.list");
    h.w().invoke_open_account_page(5);
    ASSERT_TRUE(h.port->wait_until_held());
    // Confirmed during the call, then another question is asked and cancelled.
    h.w().invoke_ask_delete_device_data(1);
    // This answer belongs to the delete question and has to wait, as the list call is still held.
    h.confirm();
    h.w().invoke_ask_remove_device(1);
    EXPECT_TRUE(h.w().confirm_shown());
    spin_ms(250);
    h.port->release();
    ASSERT_TRUE(h.wait_idle());
    // Time after the call has ended in which a waiting answer could still fire; it must not act on
    // the newer question.
    spin_ms(300);
    // The waiting answer does not confirm the question on screen.
    EXPECT_TRUE(h.w().confirm_shown());
    h.w().set_confirm_shown(false);
    h.w().invoke_cancel_confirmed_action();
    spin_ms(250);
    h.w().invoke_run_confirmed_action();  // nothing pending
    spin_ms(50);
    // Neither a delete nor a removal went out: the first answer was replaced, the second question
    // cancelled.
    for (const auto& op : h.port->ops()) EXPECT_EQ(op, "device.list");
}

TEST(AccountConfirmTest, TurningSyncOff) {
    PagesHarness h;
    h.w().invoke_ask_disable_sync();
    EXPECT_EQ(str(h.w().confirm_title()), "关闭同步？");
    EXPECT_EQ(str(h.w().confirm_body()), "这台电脑不再自动同步。本机命令和云端数据都保留，以后可以在这里重新开通。");
    EXPECT_EQ(str(h.w().confirm_button_text()), "关闭同步");
    EXPECT_EQ(h.w().confirm_tone(), 3);
    h.port->status(true, true, true, "ann@example.com", "dev-here");
    h.confirm();
    ASSERT_TRUE(h.wait_idle());
    // The engine stops first, then the status is read again to choose the page. No call in between
    // changes anything in the cloud.
    EXPECT_EQ(h.port->events(), (std::vector<std::string>{"stop runner", "call status"}));
    EXPECT_FALSE(h.kv("sync_enabled"));
    EXPECT_FALSE(h.kv("last_error"));
    // The device and space ids stay, so the computer keeps its place in the account while sync is
    // off.
    EXPECT_TRUE(h.kv("device_id"));
    EXPECT_TRUE(h.kv("device_space_id"));
    EXPECT_EQ(h.w().page(), 2);
    EXPECT_TRUE(h.w().unlock_choice_pending());
    EXPECT_TRUE(h.w().sync_paused_here());
    EXPECT_EQ(h.w().notice(), "已关闭同步，本机和云端的数据都保留");
    EXPECT_FALSE(sync_status_snapshot().sync_enabled);

    // A status read that fails after the keys went.
    h.write({{"sync_enabled", "1"}});
    h.w().invoke_ask_disable_sync();
    h.port->fail("status", "network", "暂时连不上同步服务，稍后会自动重试。");
    h.confirm();
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(h.w().message(), "没能关闭同步|暂时连不上同步服务，稍后会自动重试。");
    // The key goes before the status is read, so sync is off locally even though the message
    // reports a failure.
    EXPECT_FALSE(h.kv("sync_enabled"));
}

}  // namespace
}  // namespace murvale::app::account::testing
