// Opening, reopening and closing the one manager of the process, the busy lock, the reply
// polling (late replies, lost channels), the elevated-rights notice and the shell's view.

#include "account/account_controller.h"
#include "launcher/launcher_lifecycle.h"
#include "manager_test_support.h"
#include "services/drop_entry.h"
#include "services/file_choice.h"
#include "shell/tray.h"
#include "startup/manager_wiring.h"
#include "sync/sync_status.h"
#include "view_fakes.h"

#include <QCloseEvent>

#include <fstream>

namespace murvale::app::testing {
namespace {

TEST(ManagerOpenTest, OneWindowPerProcessReopeningRefreshesAndRaises) {
    ManagerHarness h;
    h.seed("one");
    ASSERT_TRUE(h.open().ok());
    EXPECT_EQ(h.views_made, 1);
    EXPECT_EQ(h.w().total_count(), 1);
    // The theme is the first thing the new window receives, before any of its contents.
    EXPECT_EQ(h.record->operations.front(), "theme:light");
    EXPECT_EQ(h.fits, std::vector<bool>{});  // the fake has no toolkit window to place
    EXPECT_EQ(h.raised, 1);
    h.seed("two");
    ASSERT_TRUE(h.open().ok());
    // The second opening reuses the window, yet reads the library again, raising the total from 1
    // to 2.
    EXPECT_EQ(h.views_made, 1);
    EXPECT_EQ(h.w().total_count(), 2);
    EXPECT_EQ(h.raised, 2);
    // Without a prefill no draft is opened: the form keeps the window's defaults.
    EXPECT_EQ(q(h.w().editor_title()), "新建命令");
    EXPECT_EQ(q(h.w().status_text()), "选择一条命令编辑，或新建命令。");
}

TEST(ManagerOpenTest, CreationAndShowFailuresAreReturned) {
    ManagerHarness h;
    // Makes the view factory fail. The message must come back unchanged and the slot must stay
    // closed, so that the next attempt can succeed once the error is cleared.
    h.view_error = "无法创建窗口";
    auto opened = h.open();
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.message(), "无法创建窗口");
    EXPECT_FALSE(h.is_open());
    h.view_error.reset();
    ASSERT_TRUE(h.open().ok());
    EXPECT_TRUE(h.is_open());
}

TEST(ManagerOpenTest, PrefillWithUnsavedEditsWaitsBehindThePromptAndLeavesBatchMode) {
    ManagerHarness h;
    const Command stored = h.seed("edit", "Edit");
    ASSERT_TRUE(h.open().ok());
    // Switched on and off again, so the edit that follows is made outside batch mode.
    h.w().invoke_toggle_batch_mode();
    h.w().invoke_toggle_batch_mode();
    h.edit([](FakeManagerView& w) { w.set_draft_title("typed"); });
    // Sets the window's flag directly, which gives unsaved edits and batch mode at the same time.
    h.w().set_batch_mode(true);
    ASSERT_TRUE(h.open(stored).ok());
    EXPECT_FALSE(h.w().batch_mode());
    EXPECT_TRUE(h.w().confirm_visible());
    EXPECT_EQ(q(h.w().draft_title()), "typed");
    // The command to open waits in pending while the typed draft stays. The kind is asserted first
    // because the next line reads the command stored with it.
    ASSERT_EQ(h.controller().pending.kind, PendingDraftAction::Kind::open_command);
    EXPECT_EQ(h.controller().pending.command->id, stored.id);
}

TEST(ManagerOpenTest, WhileBusyReopeningOnlyShowsAndDropsThePrefill) {
    ManagerHarness h;
    const Command stored = h.seed("busy");
    ASSERT_TRUE(h.open().ok());
    // With the save held, the reopening below falls while the manager is busy.
    h.hold("save");
    h.w().invoke_new_command();
    h.w().set_draft_alias("new");
    h.w().invoke_save();
    ASSERT_TRUE(h.wait_held());
    EXPECT_TRUE(h.w().busy());
    EXPECT_EQ(q(h.w().status_text()), "正在保存命令并更新备份…");
    // Taken before the second opening, to show that it does not count as another raise.
    const int raised = h.raised;
    ASSERT_TRUE(h.open(stored).ok());
    EXPECT_EQ(h.raised, raised);
    // The stored command is dropped, not queued: the draft is untouched and no prompt appears.
    EXPECT_EQ(q(h.w().draft_alias()), "new");
    EXPECT_FALSE(h.w().confirm_visible());
    h.gate_release();
    ASSERT_TRUE(h.wait_idle());
    EXPECT_FALSE(h.w().busy());
}

TEST(ManagerOpenTest, PendingReviewKeepsTheManagerBusy) {
    ManagerHarness h;
    // Set before opening, so the new window has to start out busy although it runs no operation of
    // its own.
    h.review_pending = true;
    ASSERT_TRUE(h.open().ok());
    EXPECT_TRUE(h.w().busy());
    h.review_pending = false;
    // Busy is worked out again from the review flag by this call, which the test makes after
    // changing the flag.
    update_manager_busy_from_review(h.slot);
    EXPECT_FALSE(h.w().busy());
}

// Closes the manager in three states by two routes, the window's own close request and the title
// bar, and expects the same outcome from both. Each combination has its own harness, because an
// idle close ends the window.
TEST(ManagerOpenTest, CloseMatrix) {
    enum class State { idle, busy, unsaved };
    for (State state : {State::idle, State::busy, State::unsaved}) {
        for (bool title_bar : {false, true}) {
            // Numbers the six combinations from 0 to 5; unsaved edits with the title bar give 2 *
            // 2 + 1 = 5.
            SCOPED_TRACE(static_cast<int>(state) * 2 + title_bar);
            ManagerHarness h;
            // The title bar route needs a real toolkit window to send the close event to.
            h.with_window = true;
            ASSERT_TRUE(h.open().ok());
            if (state == State::busy) {
                h.hold("save");
                h.w().set_draft_alias("x");
                h.w().invoke_save();
                ASSERT_TRUE(h.wait_held());
            }
            if (state == State::unsaved) h.edit([](FakeManagerView& w) { w.set_draft_alias("x"); });
            if (title_bar) {
                QCloseEvent close;
                QCoreApplication::sendEvent(h.w().toolkit_window(), &close);
                // Runs the event loop briefly, so work queued by the close event is done before
                // the result is read.
                spin_for(5);
            } else {
                h.w().invoke_close_requested();
            }
            switch (state) {
                case State::idle:
                    EXPECT_FALSE(h.is_open());
                    EXPECT_EQ(h.record->operations.back(), "hide");
                    break;
                case State::busy:
                    ASSERT_TRUE(h.is_open());
                    EXPECT_EQ(q(h.w().notice_title()), "Murvale 正在处理上一项操作");
                    EXPECT_EQ(q(h.w().notice_message()), "完成后就可以关闭。");
                    EXPECT_EQ(h.w().notice_kind(), 3);
                    // Lets the held save finish before the harness is destroyed at the end of the
                    // pass.
                    h.gate_release();
                    ASSERT_TRUE(h.wait_idle());
                    break;
                case State::unsaved:
                    ASSERT_TRUE(h.is_open());
                    EXPECT_TRUE(h.w().confirm_visible());
                    EXPECT_EQ(q(h.w().confirm_accept_text()), "保存并关闭");
                    EXPECT_EQ(q(h.w().status_text()), "关闭前请保存，或选择「不保存」放弃修改。");
                    // The close is remembered behind the prompt and carried out once the user has
                    // saved or discarded.
                    EXPECT_EQ(h.controller().pending.kind, PendingDraftAction::Kind::close_window);
                    break;
            }
        }
    }
}

TEST(ManagerOpenTest, ClosingReleasesTheWindowAndTheNextOpeningStartsFresh) {
    ManagerHarness h;
    h.seed("fresh");
    ASSERT_TRUE(h.open().ok());
    h.w().set_search_text("zzz");
    h.w().invoke_filter_changed("zzz");
    // A QPointer becomes null when its object is deleted, so it can be watched after the window is
    // gone.
    QPointer<FakeManagerView> first = h.view;
    h.w().invoke_close_requested();
    EXPECT_FALSE(h.is_open());
    // The slot is closed at once, but the view object is deleted later by the event loop, so the
    // test waits for it.
    ASSERT_TRUE(spin_until_deleted([&] { return first.isNull(); }));
    ASSERT_TRUE(h.open().ok());
    EXPECT_EQ(h.views_made, 2);
    // The search belonged to the closed window; the new one starts with an empty text and lists
    // the stored command again.
    EXPECT_EQ(q(h.w().search_text()), "");
    EXPECT_EQ(h.controller().visible_commands.size(), 1u);
}

TEST(ManagerOpenTest, AReplyForAClosedManagerIsDropped) {
    ManagerHarness h;
    ASSERT_TRUE(h.open().ok());
    h.hold("save");
    h.w().set_draft_alias("late");
    h.w().invoke_save();
    ASSERT_TRUE(h.wait_held());
    // Closing is refused while busy; the slot is emptied the hard way, as a crash of the window would.
    auto record = h.record;
    // Replaces the slot while the save is held, so the reply finds its manager gone. The record
    // was kept in a separate pointer and can be read afterwards.
    h.slot = std::make_shared<ManagerSlot>(h.env);
    h.gate_release();
    // A dropped reply gives no signal to wait for, so the test lets a fixed time pass.
    spin_for(100);
    EXPECT_TRUE(record->writes_of("status_text").size() >= 1);
    // The last status is still the one written when the save started, and the launcher was not
    // refreshed.
    EXPECT_EQ(record->writes_of("status_text").back(), "正在保存命令并更新备份…");
    EXPECT_EQ(h.launcher_refreshes, 0);
}

TEST(ManagerOpenTest, ALostReplyChannelIsReportedAndClearsBusy) {
    ManagerHarness h;
    const Command stored = h.seed("lost");
    ASSERT_TRUE(h.open(stored).ok());
    // Makes the delete end without a reply, as if its worker had gone. The manager must notice the
    // lost channel instead of staying busy for good.
    h.drop("delete");
    h.w().invoke_delete_command();
    h.w().invoke_confirm_accepted();
    ASSERT_TRUE(h.wait_idle());
    EXPECT_FALSE(h.w().busy());
    EXPECT_EQ(q(h.w().notice_title()), "操作未完成");
    EXPECT_EQ(q(h.w().status_text()), "操作未完成：工作线程已退出，请重启后核验数据");

    // A lost save has its own message, because the data may or may not have been written.
    h.drop("save");
    h.w().invoke_save();
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(q(h.w().status_text()), "保存工作未完成，请重启后检查数据。");

    // With a review waiting, busy stays after the reply.
    h.review_pending = true;
    h.drop("save");
    h.w().invoke_save();
    ASSERT_TRUE(h.wait_idle());
    // The reply is over, so wait_idle succeeds, but the waiting review still holds the lock.
    // Having no operation under way is not the same as not being busy.
    EXPECT_TRUE(h.w().busy());
}

TEST(ManagerOpenTest, ElevatedNoticeFollowsTheFlag) {
    for (bool elevated : {false, true}) {
        ManagerHarness h;
        h.elevated = elevated;
        int dismissed = 0;
        // Replaced before opening, to count the calls. Closing the notice is passed on in both
        // passes, even when the window did not show it.
        h.env->dismiss_elevated_notices = [&] { ++dismissed; };
        ASSERT_TRUE(h.open().ok());
        EXPECT_EQ(h.w().show_elevated_warning(), elevated);
        h.w().invoke_elevated_warning_closed();
        EXPECT_EQ(dismissed, 1);
    }
}

TEST(ManagerOpenTest, TheShellSeesTheOpenManager) {
    ManagerHarness h;
    // The slot is known to the shell as soon as it exists, while the view is null until a window
    // is open.
    EXPECT_EQ(current_manager_view(), nullptr);
    EXPECT_EQ(current_manager_controller(), h.slot);
    ASSERT_TRUE(h.open().ok());
    ManagerShellView* shell = current_manager_view();
    ASSERT_NE(shell, nullptr);
    EXPECT_FALSE(shell->busy());
    EXPECT_FALSE(shell->has_unsaved_changes());
    h.edit([](FakeManagerView& w) { w.set_draft_alias("shell"); });
    EXPECT_TRUE(shell->has_unsaved_changes());
    EXPECT_EQ(q(shell->alias_text()), "shell");
    // Goes the other way: the shell changes the window through the same interface it reads from.
    shell->set_elevated_notice_visible(true);
    EXPECT_TRUE(h.w().show_elevated_warning());
    h.w().invoke_close_requested();
    // The close request stopped at the prompt because of the edit; discarding the draft then
    // carries it out.
    h.w().invoke_discard_draft();
    EXPECT_FALSE(h.is_open());
    EXPECT_EQ(current_manager_view(), nullptr);
}

TEST(ManagerOpenTest, ThemeFollowsChangesWhileTheWindowExists) {
    ManagerHarness h;
    ASSERT_TRUE(h.open().ok());
    apply_theme_to_windows(true);
    EXPECT_EQ(h.record->operations.back(), "theme:dark");
    h.w().invoke_close_requested();
    // Waits until the view is really destroyed, so the theme change below happens with no window
    // left to receive it.
    ASSERT_TRUE(spin_until_deleted([&] { return !h.record->alive; }));
    apply_theme_to_windows(false);  // the hook of the gone window touches nothing
}

TEST(ManagerOpenTest, ReentrantTakeIsDeferredNotNested) {
    ManagerHarness h;
    // Lets a nested take be postponed for this test. It is switched back at the end, so that later
    // tests run with the usual setting.
    set_manager_reentry_deferral_for_tests(true);
    ASSERT_TRUE(h.open().ok());
    const int before = manager_reentrant_takes();
    // A handler that (wrongly) invokes another callback while it holds the controller.
    int ran = 0;
    // Takes the controller, and the handler then asks for it again before returning. The inner
    // handler must be counted and queued, since running it at once would let two handlers change
    // the same controller.
    manager_detail::with_controller(h.slot, [&](ManagerController& c, const ManagerEnvironment&) -> manager_detail::After {
        c.window->set_search_text("nested");
        manager_detail::with_controller(h.slot, [&](ManagerController&, const ManagerEnvironment&) -> manager_detail::After {
            ++ran;
            return {};
        });
        EXPECT_EQ(ran, 0);  // not inside the first take
        return {};
    });
    EXPECT_EQ(manager_reentrant_takes(), before + 1);
    // The queued handler runs from the event loop. ran is captured by reference, so the test must
    // still be here when that happens.
    ASSERT_TRUE(spin_until([&] { return ran == 1; }));
    set_manager_reentry_deferral_for_tests(false);
}

TEST(ManagerOpenTest, ConfirmAcceptReleasesTheControllerBeforeInvoking) {
    ManagerHarness h;
    const Command stored = h.seed("rel");
    ASSERT_TRUE(h.open(stored).ok());
    // The counter goes on from earlier tests, so the comparison is against its value now and not
    // against zero.
    const int before = manager_reentrant_takes();
    h.w().invoke_delete_command();
    h.w().invoke_confirm_accepted();
    ASSERT_TRUE(h.wait_idle());
    // Accepting the prompt starts the delete through a further callback. An unchanged counter
    // shows that the controller had been given back by then.
    EXPECT_EQ(manager_reentrant_takes(), before);
    EXPECT_FALSE(h.stored(stored.id).has_value());
}

TEST(ManagerOpenTest, NoticeActionSavesOrBringsTheReviewForward) {
    ManagerHarness h;
    ASSERT_TRUE(h.open().ok());
    // This flag decides what the notice's button does: set, it brings the review forward; cleared,
    // it saves the draft.
    h.w().set_notice_opens_review(true);
    h.w().invoke_notice_action();
    EXPECT_EQ(h.review_forward_calls, 1);
    h.w().set_notice_opens_review(false);
    h.w().set_draft_alias("from-notice");
    h.w().set_draft_target("/bin/true");
    h.w().invoke_notice_action();
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(q(h.w().status_text()), "已保存 · 备份已更新");
}

TEST(ManagerOpenTest, NoticesAndToasts) {
    ManagerHarness h;
    ASSERT_TRUE(h.open().ok());
    manager_detail::show_manager_notice(h.w(), 3, "T", "M");
    manager_detail::show_manager_notice(h.w(), 3, "T", "M");
    // The same notice shown twice still raises the serial, so a repeat can be told from a notice
    // that is merely still there.
    EXPECT_EQ(h.w().notice_serial(), 2);
    manager_detail::show_unsaved_draft_notice(h.w(), "导入");
    EXPECT_EQ(q(h.w().notice_title()), "「新命令」还没保存");
    EXPECT_EQ(q(h.w().notice_message()), "保存后再导入。也可以先放弃修改。");
    EXPECT_EQ(q(h.w().notice_action_text()), "立即保存");
    // The notice before this one had a button to save. The busy notice has none, so the old text
    // must be cleared rather than left behind.
    manager_detail::show_manager_busy_notice(h.w(), "导入");
    EXPECT_EQ(q(h.w().notice_title()), "暂时不能导入");
    EXPECT_EQ(q(h.w().notice_action_text()), "");
    // The internal message is replaced by one that tells the user what to do, and both the notice
    // and the status line carry it.
    manager_detail::show_operation_failed(h.w(), "命令已被修改或删除，请重新加载后编辑");
    EXPECT_EQ(q(h.w().notice_message()), "这条命令刚刚被修改或删除了，请重新选择这条命令后再试。");
    EXPECT_EQ(q(h.w().status_text()), "这条命令刚刚被修改或删除了，请重新选择这条命令后再试。");
    h.record->clear();
    manager_detail::show_manager_toast(h.w(), "已保存");
    manager_detail::show_manager_toast(h.w(), "已保存");
    // The second toast comes while the first is visible, so it is switched off and on again.
    // Writing true twice would leave the visible state unchanged.
    EXPECT_EQ(h.record->writes_of("toast_visible"), (std::vector<std::string>{"true", "false", "true"}));
}

}  // namespace
}  // namespace murvale::app::testing

namespace murvale::app::testing {
namespace {

// The composition root: without a window factory the launcher keeps its stand-ins; with one,
// the launcher's entries open the real manager.
TEST(ManagerWiringTest, LauncherEntriesFollowTheWindowFactory) {
    ManagerHarness h;
    auto context = std::make_shared<LauncherContext>(h.svc());
    // A callback with a recognisable error, so the message tells whether wiring replaced it.
    context->neighbours.open_command_manager = [](std::optional<Command>) { return Status(make_error("stand-in")); };
    // The empty factory means that no window can be made. Wiring then leaves the callback alone,
    // and opening for a drop target gives an error instead.
    SharedManagerSlot without = make_manager_slot(context, nullptr, std::make_shared<ReviewContextSlot>(), {});
    wire_manager_into_launcher(context->neighbours, without);
    EXPECT_EQ(context->neighbours.open_command_manager(std::nullopt).message(), "stand-in");
    EXPECT_EQ(open_manager_for_drop_target(without).message(), "无法打开命令管理窗口：没有可用的窗口");

    // Uses the harness's factory in a second slot, so h.w() below refers to the window which the
    // launcher's entry opened.
    SharedManagerSlot with = make_manager_slot(context, nullptr, std::make_shared<ReviewContextSlot>(), h.env->make_view);
    wire_manager_into_launcher(context->neighbours, with);
    const Command stored = h.seed("wired", "Wired");
    ASSERT_TRUE(context->neighbours.open_command_manager(stored).ok());
    ASSERT_TRUE(with->is_open());
    EXPECT_EQ(q(h.w().draft_title()), "Wired");
    ASSERT_NE(context->neighbours.manager_icon_rows(), nullptr);
    EXPECT_EQ(context->neighbours.manager_icon_rows()->count(), 1);
    EXPECT_EQ(current_manager_controller(), with);
    ASSERT_NE(current_manager_view(), nullptr);
    // The account entry opens the account window.
    int builds = 0;
    auto account_env = std::make_shared<account::AccountEnvironment>();
    // Counts the attempt and fails on purpose, since the test needs to know that the account
    // window was asked for, not to show one.
    account_env->make_window = [&builds]() -> Result<std::unique_ptr<AccountView>> {
        ++builds;
        return make_error("no window here");
    };
    account::set_account_environment(account_env);
    h.w().invoke_open_account();
    // The factory captures builds by reference, so it must be removed before this test ends.
    account::set_account_environment(nullptr);
    EXPECT_EQ(builds, 1);
}

// The slot the program builds keeps the status line's way into the open window: every publish
// redraws the manager's account card, however the snapshot changed.
TEST(ManagerWiringTest, TheOpenManagersAccountCardFollowsEveryPublish) {
    ManagerHarness h;
    auto context = std::make_shared<LauncherContext>(h.svc());
    SharedManagerSlot slot = make_manager_slot(context, nullptr, std::make_shared<ReviewContextSlot>(), h.env->make_view);
    ASSERT_TRUE(open_command_manager(slot, std::nullopt).ok());
    // hidden is separate from signed_in: a user can be signed in while the account entry is
    // hidden, and the card keeps its texts.
    struct Case {
        const char* name;
        SyncStatusSnapshot snapshot;
        bool hidden;
        bool signed_in;
        const char* text;
        int state;
        const char* device;
    };
    const SyncStatusState synced = SyncStatusState::synced, failed = SyncStatusState::failed;
    const std::vector<Case> cases{
        {"synced", {false, 0, "ann@example.com", "已同步 · 刚刚", true, synced, "书房电脑"}, false, true, "已同步 · 刚刚", 2,
         "书房电脑"},
        {"cloud unreachable", {false, 0, "ann@example.com", "同步出错：连不上", true, failed, "书房电脑"}, false, true,
         "同步出错：连不上", 4, "书房电脑"},
        {"no device yet", {false, 0, "ann@example.com", "同步未开启", false, SyncStatusState::idle, ""}, false, true,
         "同步未开启", 0, ""},
        {"back online", {false, 0, "ann@example.com", "已同步 · 刚刚", true, synced, "办公室"}, false, true, "已同步 · 刚刚", 2,
         "办公室"},
        {"entry hidden", {false, 0, "ann@example.com", "已同步 · 刚刚", true, synced, "办公室"}, true, true, "已同步 · 刚刚", 2,
         "办公室"},
        {"signed out", {}, false, false, "", 0, ""},
    };
    // The cases run on one open window, so each is a change from the one before. "back online"
    // must clear the error, and "signed out" must empty every text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_account_entry_hidden(c.hidden);
        sync_status_snapshot() = c.snapshot;
        // The flag and the snapshot are set first; publishing is what carries them to the window.
        publish_status_line();
        EXPECT_EQ(h.w().account_available(), !c.hidden);
        EXPECT_EQ(h.w().signed_in(), c.signed_in);
        EXPECT_EQ(q(h.w().account_email()), c.snapshot.email);
        EXPECT_EQ(q(h.w().sync_status_text()), c.text);
        EXPECT_EQ(h.w().sync_state(), c.state);
        EXPECT_EQ(q(h.w().device_name()), c.device);
    }
    // The entry flag, the snapshot and the tray text outlive this window, so they are put back for
    // the tests that follow.
    set_account_entry_hidden(false);
    sync_status_snapshot() = {};
    set_tray_status_text(std::nullopt);
}

// Quitting from the tray while the open manager holds unsaved edits: the manager's own notice says
// why, beside its status line.
TEST(ManagerWiringTest, AQuitRefusedForUnsavedEditsShowsInTheManagersNotice) {
    ManagerHarness h;
    auto context = std::make_shared<LauncherContext>(h.svc());
    int quits = 0;
    // Counts quits instead of ending the event loop, so a refusal shows as 0.
    context->neighbours.quit_event_loop = [&quits] { ++quits; };
    ASSERT_TRUE(h.open().ok());
    h.edit([](FakeManagerView& w) { w.set_draft_alias("typed"); });
    request_quit(context, nullptr);
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(h.w().notice_kind(), 3);
    EXPECT_EQ(q(h.w().notice_title()), "未能退出 Murvale");
    EXPECT_EQ(q(h.w().notice_message()), "请先保存或处理未保存的修改，再退出 Murvale。");
    EXPECT_EQ(q(h.w().status_text()), "请先保存或处理未保存的修改，再退出 Murvale。");
}

// The folder discovery of the slot the program builds: the folder chosen in the built-in browser
// is scanned and handed to the review whether the manager is still open or was closed meanwhile;
// only the manager's own status lines need it open.
TEST(ManagerWiringTest, AFolderChosenAfterTheManagerClosedIsStillScannedAndReviewed) {
    ManagerHarness h;
    auto context = std::make_shared<LauncherContext>(h.svc());
    SharedManagerSlot slot = make_manager_slot(context, nullptr, std::make_shared<ReviewContextSlot>(), h.env->make_view);
    auto review = std::make_shared<FakeReviewFlow>();
    set_review_flow(review);
    // Keeps the sending end of the folder choice, so the test decides when the user answers,
    // before or after the manager is closed.
    std::optional<PickSender> browser;
    install_local_browser_opener([&browser](std::string_view, std::string_view, std::string_view, bool folder_mode,
                                            bool) -> Result<PendingPick> {
        EXPECT_TRUE(folder_mode);
        auto [tx, rx] = make_reply_slot<PickOutcome>();
        // The sender moves into the test's variable and the receiver goes back to the caller,
        // which leaves the choice pending.
        browser.emplace(std::move(tx));
        return Result<PendingPick>(std::move(rx));
    });
    const std::filesystem::path folder = h.folder.path() / "portable";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "tool.exe") << "MZ";
    for (const bool close_first : {false, true}) {
        SCOPED_TRACE(close_first ? "closed before the choice" : "open");
        ASSERT_TRUE(open_command_manager(slot, std::nullopt).ok());
        QPointer<FakeManagerView> window = h.view;
        h.w().invoke_discover_from_folder();
        ASSERT_TRUE(browser);
        EXPECT_EQ(q(h.w().status_text()), "请选择要扫描程序的本地文件夹…");
        if (close_first) {
            h.w().invoke_close_requested();
            EXPECT_FALSE(slot->is_open());
            ASSERT_TRUE(spin_until_deleted([&] { return window.isNull(); }));
        }
        // Both passes share one review, so the wait is for one more entry than before, not for a
        // first one.
        const std::size_t before = review->scanned_folders.size();
        browser->send(PickOutcome{PickOutcome::Kind::chosen, folder.string()});
        ASSERT_TRUE(spin_until([&] { return review->scanned_folders.size() > before; }));
        EXPECT_EQ(review->scanned_folders.back(), folder.string());
        // Null in the pass that closed the manager first, where no status line is left to check.
        // In the other pass the window is closed here, so the next pass opens a new one.
        if (window) {
            EXPECT_EQ(q(window->status_text()), "正在只读扫描「" + folder.string() + "」（最多 3 层）…");
            window->invoke_close_requested();
        }
        // Cleared so that the check for a browser in the next pass can succeed only through a new
        // request.
        browser.reset();
    }
    // The opener refers to the local browser variable and must not stay installed after the test.
    install_local_browser_opener(nullptr);
}

}  // namespace
}  // namespace murvale::app::testing
