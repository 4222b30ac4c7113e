// Restoring one computer's commands onto another in the real murvale with the real murvale-sync
// against the loopback cloud, on a private Xvfb and a private session bus. Computer A is made by
// driving murvale-sync on a data directory of its own: the account's keys, A registered as
// "Study-PC", its commands pushed (and, for the history, a day's snapshot, then changes after it).
// Computer B is the real program: its account window opened as the tray does (desktop event
// 0x800B), clicked and typed into with xdotool and read through its item tree dump; the import
// review that the restore opens is committed with the mouse and the keyboard. An empty B takes A's
// live state as a new device; a B with commands of its own replaces them all with A's older day.
#include "account_x11_support.h"

#include "murvale/core/command_rules.h"
#include "murvale/sync/record_body.h"

#include <QColor>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <set>

namespace murvale::app {
namespace {

using namespace account_x11;

const std::string kLoginPassword = "login-password-1";
const std::string kEncryption = "encryption-password-1";
const std::string kReviewTitle = "^Murvale · 从云端恢复命令$";

class AccountRestoreX11Test : public AccountX11Test {
protected:
    static std::vector<json> login_ops() {
        return {{{"op", "hello"}, {"args", {{"protocol", 1}}}},
                {{"op", "auth.password"}, {"args", {{"email", kEmail}, {"password", kLoginPassword}}}}};
    }
    // One record change of A's space: a command under its alias, or its deletion.
    static json change(const std::string& alias, std::int64_t base_rev, bool deleted = false) {
        json c{{"recordId", "rec-" + alias}, {"baseRev", base_rev}, {"deleted", deleted}};
        if (!deleted)
            c["body"] = sync::record_from_command(new_command(alias, alias, "https://example.com/" + alias), std::nullopt,
                                                  1700000000000, std::nullopt);
        return c;
    }

    // The account with its keys and computer A ("Study-PC") registered with the commands
    // `aliases`; A's space id.
    std::string set_up_computer_a(const std::vector<std::string>& aliases) {
        cloud_.create_account(kEmail, kLoginPassword);
        json changes = json::array();
        for (const auto& a : aliases) changes.push_back(change(a, 0));
        std::vector<json> ops = login_ops();
        ops.push_back({{"op", "keys.init"}, {"args", {{"password", kEncryption}}}});
        ops.push_back({{"op", "device.register"}, {"args", {{"name", "Study-PC"}, {"installId", "e2e-install-a"}}}});
        auto replies = drive_sync(dir_.path() / "A", "e2e-install-a", ops);
        for (int id = 1; id <= 4; ++id) {
            EXPECT_TRUE(replies[id].value("ok", false)) << id << ": " << replies[id].dump();
            if (!replies[id].value("ok", false)) return {};
        }
        space_a_ = replies[4]["result"].value("spaceId", "");
        push_to_a(changes);
        return HasFatalFailure() ? std::string() : space_a_;
    }
    // Pushes `changes` to A's space from A's data directory.
    void push_to_a(const json& changes) {
        std::vector<json> ops = login_ops();
        ops.push_back({{"op", "keys.unlock"}, {"args", {{"password", kEncryption}}}});
        ops.push_back({{"op", "records.push"}, {"args", {{"spaceId", space_a_}, {"changes", changes}}}});
        auto replies = drive_sync(dir_.path() / "A", "e2e-install-a", ops);
        ASSERT_TRUE(replies[4].value("ok", false)) << replies[4].dump();
        for (const auto& r : replies[4]["result"]["results"]) ASSERT_TRUE(r.value("ok", false)) << replies[4].dump();
    }

    // Signs in on the open window with the password and unlocks: the unlock page's two choices.
    void sign_in_and_unlock() {
        ASSERT_NO_FATAL_FAILURE(sign_in_and_enter_encryption(kLoginPassword, kEncryption));
        ASSERT_TRUE(wait_for([&] { return shown("account.unlock.restore"); })) << label("account.info") << log();
    }

    // The restore page's row of A among the sources, once listed.
    std::string row_of_a() {
        std::string found;
        EXPECT_TRUE(wait_for([&] {
            for (int i = 0; i < 4 && found.empty(); ++i) {
                const std::string id = "account.restore.source." + std::to_string(i);
                if (shown(id) && label(id).rfind("Study-PC，", 0) == 0) found = id;
            }
            return !found.empty();
        }, 30000)) << label("account.info") << log();
        return found;
    }
    // The version row whose label starts with `title`, once listed.
    std::string version_row(const std::string& title) {
        std::string found;
        EXPECT_TRUE(wait_for([&] {
            for (int i = 0; i < 4 && found.empty(); ++i) {
                const std::string id = "account.restore.version." + std::to_string(i);
                if (shown(id) && label(id).rfind(title, 0) == 0) found = id;
            }
            return !found.empty();
        }, 30000)) << label("account.info") << log();
        return found;
    }
    // A with `aliases`; B, empty, signed in and unlocked, on the restore page's sources: `row` is A's.
    void restore_sources_on_b(const std::vector<std::string>& aliases, std::string& row) {
        ASSERT_FALSE(set_up_computer_a(aliases).empty());
        data_name_ = "B";
        ASSERT_NO_FATAL_FAILURE(open_account_window());
        ASSERT_NO_FATAL_FAILURE(sign_in_and_unlock());
        ASSERT_NO_FATAL_FAILURE(click_until("account.unlock.restore", [&] { return shown("account.restore.next"); }));
        row = row_of_a();
        ASSERT_FALSE(row.empty());
    }
    bool checked(const std::string& id) const { return entry(id).value("checked", false); }
    // Clicks the card `id` until it is the chosen one: the list may still be settling when the
    // click lands, and a second click on a chosen card changes nothing.
    void choose(const std::string& id) {
        ASSERT_TRUE(testing::act_until([&] { click(id); }, [&] { return checked(id); }, 2000, 30000))
            << id << ": " << label("account.info") << log();
    }

    // A device chosen and "下一步" clicked: the versions step shows with "上一步" beside "下一步",
    // the pointer has moved to an empty part of the page and the unlock toast has gone.
    void reach_versions_with_the_pointer_away() {
        std::string row;
        ASSERT_NO_FATAL_FAILURE(restore_sources_on_b({"alpha", "beta"}, row));
        ASSERT_NO_FATAL_FAILURE(choose(row));
        ASSERT_NO_FATAL_FAILURE(
            click_until("account.restore.next", [&] { return shown("account.restore.version.0"); }));
        ASSERT_TRUE(wait_for([&] { return shown("account.restore.back"); }));
        ASSERT_EQ(xdotool({"search", "--onlyvisible", "--name", kTitle, "mousemove", "--window", "%1", "400", "300"}),
                  0);
        ASSERT_TRUE(wait_for([&] { return !shown("account.toast"); })) << label("account.toast");
    }

    // xdotool's answer on the display, as text.
    std::string xdotool_output(const std::vector<std::string>& args) { return xdo_.output(args); }
    // The review's size once it shows, from its X window: two equal readings in a row, so a
    // placement still under way is not taken for the final one.
    std::pair<int, int> review_size() {
        testing::WindowGeometry last, now;
        EXPECT_TRUE(wait_for([&] {
            last = now;
            now = xdo_.geometry(kReviewTitle);
            return now.width > 0 && now.height > 0 && now == last;
        }, 30000)) << log();
        return {now.width, now.height};
    }
    bool review_open() {
        return !xdotool_output({"search", "--onlyvisible", "--name", kReviewTitle}).empty();
    }
    // The whole screen; null when it cannot be photographed.
    QImage screen_shot() {
        const fs::path shot = dir_.path() / "screen.png";
        if (testing::grab_screen(shot, env()) != 0) return {};
        return QImage(QString::fromStdString(shot.string()));
    }
    // Pixels of the danger red on the screen: the review's confirming button when it asks before
    // replacing everything.
    int danger_red_pixels() {
        const QImage image = screen_shot();
        int reds = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y) & 0xffffff;
                reds += p == 0xd93a28 || p == 0xe5483a;
            }
        return reds;
    }
    // The account window as the screen shows it, in window coordinates; null when it cannot be read.
    QImage window_shot() {
        const testing::WindowGeometry g = xdo_.geometry(kTitle);
        if (g.width <= 0) return {};
        return screen_shot().copy(g.x, g.y, g.width, g.height);
    }
    // Where the dump places item `id`, in window coordinates.
    QRect place(const std::string& id) {
        const json e = entry(id);
        return QRect(static_cast<int>(e.value("x", 0.0)), static_cast<int>(e.value("y", 0.0)),
                     static_cast<int>(e.value("width", 0.0)), static_cast<int>(e.value("height", 0.0)));
    }
    // A face's colour just inside its left edge, and the page just left of it.
    QRgb face_at(const QRect& r) {
        const QImage shot = window_shot();
        return shot.isNull() ? QRgb(0) : shot.pixel(r.left() + 5, r.center().y());
    }
    QRgb page_at(const QRect& r) {
        const QImage shot = window_shot();
        return shot.isNull() ? QRgb(0) : shot.pixel(r.left() - 4, r.center().y());
    }
    // The pointer to `p` in the account window.
    void move_pointer(const QPoint& p) {
        ASSERT_EQ(xdotool({"search", "--onlyvisible", "--name", kTitle, "mousemove", "--window", "%1",
                           std::to_string(p.x()), std::to_string(p.y())}),
                  0);
    }
    // Commits the review with its footer's rightmost button (20 px window margin, 12 px footer
    // padding, at least 64 px wide and 34 px high, centred in a footer of 72 px or a little more);
    // with `confirm`, the question it asks first is answered by keyboard: Tab twice reaches the
    // confirming button, Return presses it. Returns once the review has closed.
    void commit_review(bool confirm) {
        ASSERT_TRUE(wait_for([&] { return review_open(); }, 30000)) << label("account.info") << log();
        const auto [width, height] = review_size();
        ASSERT_GT(width, 0);
        ASSERT_EQ(xdo_.click_at(kReviewTitle, width - 20 - 12 - 16, height - 20 - 40), 0);
        if (confirm) {
            ASSERT_TRUE(wait_for([&] { return danger_red_pixels() > 200; }, 30000)) << log();
            for (const char* k : {"Tab", "Tab", "Return"})
                ASSERT_EQ(xdotool({"search", "--onlyvisible", "--name", kReviewTitle, "windowfocus", "--sync", "key",
                                   "--clearmodifiers", k}),
                          0);
        }
        ASSERT_TRUE(wait_for([&] { return !review_open(); }, 60000)) << label("account.info") << log();
    }

    // The aliases of the library, read once the program has let go of it.
    std::set<std::string> library() {
        std::set<std::string> aliases;
        std::istringstream in(query_database("SELECT alias FROM commands"));
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) aliases.insert(line);
        return aliases;
    }

    std::string space_a_;
};

// An empty computer: "从某台设备恢复", A's row, "最新状态"; step 2 asks only what this computer is,
// "一台新电脑" chosen; "检查并恢复" opens the review and its commit brings A's commands here and
// makes this computer a new device.
TEST_F(AccountRestoreX11Test, AnEmptyComputerTakesTheLatestStateAsANewDevice) {
    std::string row;
    ASSERT_NO_FATAL_FAILURE(restore_sources_on_b({"alpha", "beta", "gamma"}, row));
    EXPECT_NE(label(row).find("· 3 条"), std::string::npos) << label(row);
    EXPECT_FALSE(entry("account.restore.next").value("enabled", true));
    ASSERT_NO_FATAL_FAILURE(choose(row));
    ASSERT_TRUE(wait_for([&] { return entry("account.restore.next").value("enabled", false); }));
    ASSERT_NO_FATAL_FAILURE(click_until("account.restore.next", [&] { return shown("account.restore.version.0"); }));

    // The live state is listed first and chosen.
    const std::string latest = version_row("最新状态");
    ASSERT_EQ(latest, "account.restore.version.0");
    EXPECT_EQ(label(latest), "最新状态，3 条命令");
    ASSERT_TRUE(wait_for([&] { return checked(latest); }));
    ASSERT_NO_FATAL_FAILURE(click_until("account.restore.next", [&] { return shown("account.restore.mode.copy"); }));

    // Step 2: only "这台电脑是", with "一台新电脑" chosen; nothing about local commands.
    EXPECT_TRUE(shown("account.restore.mode.takeover"));
    EXPECT_TRUE(checked("account.restore.mode.copy"));
    EXPECT_FALSE(checked("account.restore.mode.takeover"));
    EXPECT_FALSE(shown("account.restore.apply.replace"));
    EXPECT_FALSE(shown("account.restore.apply.merge"));
    EXPECT_EQ(label("account.restore.summary"), "从「Study-PC」的最新状态恢复 3 条命令。");
    EXPECT_EQ(label("account.restore.next"), "检查并恢复");
    click("account.restore.next");

    // The review of A's commands; its commit writes them and registers this computer.
    ASSERT_NO_FATAL_FAILURE(commit_review(false));
    ASSERT_TRUE(wait_for([&] { return shown("account.overview.status"); }, 30000)) << label("account.info") << log();
    json state;
    ASSERT_TRUE(wait_for([&] {
        state = cloud_.state();
        return state["devices"].size() == 2u;
    }, 30000)) << state.dump(2) << log();
    EXPECT_EQ(state["devices"][1].value("platform", ""), "windows");
    ASSERT_NO_FATAL_FAILURE(stop_program());
    EXPECT_EQ(library(), (std::set<std::string>{"alpha", "beta", "gamma"}));
    // This computer is the new device, not A.
    EXPECT_EQ(query_database("SELECT value FROM sync_kv WHERE key = 'device_id'"),
              state["devices"][1].value("id", "") + "\n");
}

// The pointer clicks "下一步": "上一步" comes up beside it, under the unlock toast. The pointer goes
// to an empty part of the page, comes back to "下一步" once the toast has gone and clicks into step
// 2, where the footer lays itself out again, and goes away once more. "上一步" then shows no hover
// tint: its face is the page behind it.
TEST_F(AccountRestoreX11Test, AButtonThatAppearsUnderThePointerLosesItsTintWhenThePointerLeaves) {
    ASSERT_NO_FATAL_FAILURE(reach_versions_with_the_pointer_away());
    ASSERT_NO_FATAL_FAILURE(click_until("account.restore.next", [&] { return shown("account.restore.mode.copy"); }));
    const json back = entry("account.restore.back");
    ASSERT_TRUE(back.is_object());
    const int x = static_cast<int>(back.value("x", 0.0)), y = static_cast<int>(back.value("y", 0.0));
    const int middle = y + static_cast<int>(back.value("height", 0.0)) / 2;
    ASSERT_EQ(xdotool({"search", "--onlyvisible", "--name", kTitle, "mousemove", "--window", "%1",
                       std::to_string(x - 150), std::to_string(y - 80)}),
              0);
    // Inside the face left of its label, and the page just left of the button.
    QRgb face = 0, page = 0;
    const auto tinted = [&] {
        const QImage shot = window_shot();
        if (shot.isNull()) return false;
        face = shot.pixel(x + 5, middle);
        page = shot.pixel(x - 4, middle);
        return face != page;
    };
    const auto colours = [&] {
        return "上一步 " + QColor(face).name().toStdString() + " on a page of " + QColor(page).name().toStdString();
    };
    EXPECT_TRUE(wait_for([&] { return !tinted(); }, 15000)) << colours();
    // The hover itself still shows, and goes with the pointer.
    ASSERT_EQ(xdotool({"search", "--onlyvisible", "--name", kTitle, "mousemove", "--window", "%1", std::to_string(x + 5),
                       std::to_string(middle)}),
              0);
    EXPECT_TRUE(wait_for(tinted, 15000)) << colours();
    ASSERT_EQ(xdotool({"search", "--onlyvisible", "--name", kTitle, "mousemove", "--window", "%1",
                       std::to_string(x - 150), std::to_string(y - 80)}),
              0);
    EXPECT_TRUE(wait_for([&] { return !tinted(); }, 15000)) << colours();
}

// Step 1 to step 2 by Tab and Return with the pointer still on "上一步": the wider "检查并恢复"
// moves both buttons. The tint leaves "上一步" at its new place, and the button now under the
// pointer takes it, without the pointer moving.
TEST_F(AccountRestoreX11Test, AKeyThatMovesTheButtonsMovesTheHoverTintWithThePointer) {
    ASSERT_NO_FATAL_FAILURE(reach_versions_with_the_pointer_away());
    const QRect back_1 = place("account.restore.back"), next_1 = place("account.restore.next");
    ASSERT_FALSE(back_1.isEmpty());
    // The pointer near the right end of "上一步", where "检查并恢复" will reach.
    const QPoint p(back_1.right() - 3, back_1.center().y());
    ASSERT_NO_FATAL_FAILURE(move_pointer(p));
    ASSERT_TRUE(wait_for([&] { return face_at(back_1) != page_at(back_1); }, 15000)) << "上一步 takes no tint";
    const QRgb next_plain = face_at(next_1);
    // Tab on until the dump shows the focus on "检查并恢复"'s button (the dump follows the key).
    const auto next_focused = [&] { return tree_.focused("account.restore.next"); };
    for (int k = 0; k < 20 && !wait_for(next_focused, 1500); ++k) key("Tab");
    ASSERT_TRUE(next_focused());
    key("Return");
    ASSERT_TRUE(wait_for([&] { return shown("account.restore.mode.copy"); })) << log();
    ASSERT_TRUE(wait_for([&] { return place("account.restore.back") != back_1; }));
    const QRect back_2 = place("account.restore.back"), next_2 = place("account.restore.next");
    ASSERT_FALSE(back_2.contains(p));
    EXPECT_TRUE(wait_for([&] { return face_at(back_2) == page_at(back_2); }, 15000))
        << "上一步 keeps its tint " << QColor(face_at(back_2)).name().toStdString();
    if (next_2.contains(p))
        EXPECT_TRUE(wait_for([&] { return face_at(next_2) != next_plain; }, 15000)) << "检查并恢复 takes no tint";
}

// The version list held 5 s at the cloud, the pointer resting where "上一步" comes, Return on
// "下一步": "上一步" appears under the still pointer once the list has come, long after the key,
// and takes the hover tint without the pointer moving.
TEST_F(AccountRestoreX11Test, AButtonALateLoadBringsUnderAStillPointerTakesTheHoverTint) {
    ASSERT_NO_FATAL_FAILURE(reach_versions_with_the_pointer_away());
    // Where "上一步" stands on the versions step; then back to the devices, where it is gone.
    const QRect back = place("account.restore.back");
    ASSERT_FALSE(back.isEmpty());
    ASSERT_NO_FATAL_FAILURE(click_until("account.restore.back", [&] { return !shown("account.restore.back"); }));
    ASSERT_TRUE(wait_for([&] { return shown("account.restore.next"); }));
    const QPoint p = back.center();
    ASSERT_NO_FATAL_FAILURE(move_pointer(p));
    cloud_.fault({{"method", "GET"}, {"path", "/v1/spaces/" + space_a_ + "/snapshots"}, {"delay_ms", 5000}});
    const auto next_focused = [&] { return tree_.focused("account.restore.next"); };
    for (int k = 0; k < 20 && !wait_for(next_focused, 1500); ++k) key("Tab");
    ASSERT_TRUE(next_focused());
    key("Return");
    ASSERT_TRUE(wait_for([&] { return shown("account.restore.back"); }, 30000)) << log();
    const QRect back_2 = place("account.restore.back");
    ASSERT_TRUE(back_2.contains(p)) << "上一步 came elsewhere";
    EXPECT_TRUE(wait_for([&] { return face_at(back_2) != page_at(back_2); }, 15000))
        << "上一步 takes no tint " << QColor(face_at(back_2)).name().toStdString();
}

// The account window closed while the review waits: the commit still makes this computer a new
// device with sync on, and the account window comes back to say so.
TEST_F(AccountRestoreX11Test, ACommitAfterTheAccountWindowClosedStillRegistersThisComputer) {
    std::string row;
    ASSERT_NO_FATAL_FAILURE(restore_sources_on_b({"alpha", "beta"}, row));
    ASSERT_NO_FATAL_FAILURE(choose(row));
    ASSERT_NO_FATAL_FAILURE(click_until("account.restore.next", [&] { return shown("account.restore.version.0"); }));
    ASSERT_NO_FATAL_FAILURE(click_until("account.restore.next", [&] { return shown("account.restore.mode.copy"); }));
    click("account.restore.next");
    ASSERT_TRUE(wait_for([&] { return review_open(); }, 30000)) << label("account.info") << log();

    ASSERT_TRUE(xdo_.close(kTitle)) << log();
    ASSERT_TRUE(xdo_.wait_for_windows(kTitle, 0)) << log();
    ASSERT_NO_FATAL_FAILURE(commit_review(false));
    ASSERT_TRUE(xdo_.wait_for_windows(kTitle, 1)) << log();
    ASSERT_TRUE(wait_for([&] { return label("account.toast") == "已开通同步" && shown("account.overview.status"); },
                         60000))
        << label("account.toast") << label("account.info") << log();
    json state;
    ASSERT_TRUE(wait_for([&] {
        state = cloud_.state();
        return state["devices"].size() == 2u;
    }, 30000)) << state.dump(2) << log();
    ASSERT_NO_FATAL_FAILURE(stop_program());
    EXPECT_EQ(library(), (std::set<std::string>{"alpha", "beta"}));
    EXPECT_EQ(query_database("SELECT value FROM sync_kv WHERE key = 'device_id'"),
              state["devices"][1].value("id", "") + "\n");
    EXPECT_EQ(query_database("SELECT value FROM sync_kv WHERE key = 'sync_enabled'"), "1\n");
}

// A registered computer with commands of its own restores A's day D, snapshotted before A changed:
// the version row names the day, "合并" is chosen at first, "替换全部" is picked; the review's
// commit asks first, and then the library holds exactly D's commands, fetched from that snapshot.
TEST_F(AccountRestoreX11Test, ReplacingEverythingWithAnOlderDayLeavesExactlyThatDaysCommands) {
    ASSERT_FALSE(set_up_computer_a({"alpha", "beta", "gamma"}).empty());
    const json snapshot = cloud_.control("POST", "/__test/snapshot", {{"spaceId", space_a_}, {"day", "2026-12-20"}});
    const std::string snapshot_id = snapshot.value("id", "");
    ASSERT_FALSE(snapshot_id.empty()) << snapshot.dump();
    // After that day A dropped "alpha" and gained "delta".
    ASSERT_NO_FATAL_FAILURE(push_to_a(json::array({change("alpha", 1, true), change("delta", 0)})));

    // B holds three commands of its own and becomes a device of the account by a fresh start.
    data_name_ = "B";
    ASSERT_NO_FATAL_FAILURE(open_account_window({"--demo", "3"}));
    ASSERT_NO_FATAL_FAILURE(sign_in_and_unlock());
    ASSERT_NO_FATAL_FAILURE(click_until(
        "account.unlock.fresh", [&] { return !shown("account.unlock.fresh") || shown("account.confirm"); }));
    ASSERT_TRUE(wait_for([&] {
        if (shown("account.confirm.ok")) click("account.confirm.ok");
        return shown("account.overview.restore");
    }, 30000)) << label("account.info") << log();
    ASSERT_NO_FATAL_FAILURE(click_until("account.overview.restore", [&] { return shown("account.restore.next"); }));
    const std::string row = row_of_a();
    ASSERT_FALSE(row.empty());
    ASSERT_NO_FATAL_FAILURE(choose(row));
    ASSERT_NO_FATAL_FAILURE(click_until("account.restore.next", [&] { return shown("account.restore.version.0"); }));
    const std::string day = version_row("12 月 20 日");
    ASSERT_FALSE(day.empty());
    EXPECT_EQ(label(day), "12 月 20 日，3 条命令");
    ASSERT_NO_FATAL_FAILURE(choose(day));
    ASSERT_NO_FATAL_FAILURE(click_until("account.restore.next", [&] { return shown("account.restore.apply.merge"); }));

    // Registered already: only the question about the three local commands, "合并" chosen.
    EXPECT_FALSE(shown("account.restore.mode.copy"));
    EXPECT_TRUE(checked("account.restore.apply.merge"));
    EXPECT_FALSE(checked("account.restore.apply.replace"));
    EXPECT_EQ(label("account.restore.summary"), "从「Study-PC」12 月 20 日的版本恢复 3 条命令。");
    ASSERT_NO_FATAL_FAILURE(choose("account.restore.apply.replace"));
    EXPECT_FALSE(checked("account.restore.apply.merge"));
    cloud_.clear_requests();
    click("account.restore.next");

    // The review asks before replacing: Tab twice reaches "替换全部命令", Return confirms.
    ASSERT_NO_FATAL_FAILURE(commit_review(true));
    ASSERT_TRUE(wait_for([&] { return shown("account.overview.status"); }, 30000)) << label("account.info") << log();
    bool fetched = false;
    for (const auto& r : cloud_.requests())
        fetched = fetched || (r.value("method", "") == "GET" && r.value("path", "").find(snapshot_id) != std::string::npos);
    EXPECT_TRUE(fetched) << cloud_.requests().dump(1);
    ASSERT_NO_FATAL_FAILURE(stop_program());
    EXPECT_EQ(library(), (std::set<std::string>{"alpha", "beta", "gamma"}));
}

}  // namespace
}  // namespace murvale::app

int main(int argc, char** argv) { return murvale::app::account_x11::run_tests(argc, argv); }
