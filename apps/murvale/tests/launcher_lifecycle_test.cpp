// Show, hide and the guarded quit of the launcher.
#include "launcher/launcher_lifecycle.h"

#include "launcher_test_support.h"
#include "murvale/core/sound_cue.h"
#include "murvale/platform/sound.h"
#include "shell/sound_cues.h"

#include "view_fakes.h"

#include <gtest/gtest.h>

namespace murvale::app {
namespace {

using testing::LauncherHarness;
using testing::spin_for;
using testing::spin_until;

// The literals hold Chinese text, so they are decoded explicitly as UTF-8.
QString q(const char* s) { return QString::fromUtf8(s); }

// A manager whose answers are two plain flags and whose messages are kept for the test to read. A
// test flips is_busy and unsaved to decide how a quit request is met.
class FakeManager final : public ManagerShellView {
public:
    bool busy() const override { return is_busy; }
    bool has_unsaved_changes() const override { return unsaved; }
    QString alias_text() const override { return {}; }
    QString title_text() const override { return {}; }
    // Keeps just the latest notice, as each call overwrites the one before. The last argument is
    // ignored.
    void show_notice(int kind, const QString& title, const QString& message, const QString&) override {
        notice_kind = kind;
        notice_title = title;
        notice_message = message;
    }
    void set_notice_title(const QString& title) override { notice_title = title; }
    void set_notice_action(const QString&, bool) override {}
    // The status line goes into notice, apart from notice_title and notice_message, so a test can
    // tell which of the two places received a text.
    void set_status_text(const QString& text) override { notice = text; }
    void set_elevated_notice_visible(bool) override {}
    void invoke_discard() override {}

    bool is_busy = false;
    bool unsaved = false;
    QString notice;  // the status line
    int notice_kind = 0;
    QString notice_title, notice_message;
};

// Each test gets its own harness, sound player and event list. Sound cues, the dialog flag and the
// current views live outside the fixture, so the destructor has to put them back.
class LauncherLifecycle : public ::testing::Test {
protected:
    LauncherLifecycle() {
        configure_sound_cues({player, std::nullopt});
        // The hooks capture this and read the member when they are called, so a test can change
        // review_checking at any time. h is a member of the fixture, so the hooks stay valid while
        // it lives.
        h.context->neighbours.review_check_running = [this] { return review_checking; };
        // Closing also clears the flag, so a later quit request no longer finds a running check.
        h.context->neighbours.close_review_session = [this] {
            review_checking = false;
            events.push_back("review closed");
        };
    }
    // Runs even when an ASSERT has ended a test early with the dialog flag still set, which would
    // otherwise make the next test's quit requests wait. The members still exist here, as they are
    // destroyed after this body.
    ~LauncherLifecycle() override {
        dialog_helper_running().store(false);
        configure_sound_cues({});
        reset_ui_state();
    }
    // Turns the recorded sounds back into names by comparing them with the known cues. An unknown
    // sound becomes "?" and so fails the comparison instead of being dropped.
    std::vector<std::string> cues() {
        std::vector<std::string> out;
        for (const auto& wav : player->played())
            out.push_back(wav == sound_cue_wav(SoundCue::Show) ? "show" : wav == sound_cue_wav(SoundCue::Hide) ? "hide" : "?");
        return out;
    }
    // The stored function refers to m and copies nothing, so it must not be called once m has gone
    // out of scope.
    void open_manager(FakeManager& m) {
        set_current_manager_view([&m] { return &m; });
    }

    std::shared_ptr<platform::FakeSoundPlayer> player = std::make_shared<platform::FakeSoundPlayer>();
    LauncherHarness h;
    bool review_checking = false;
    std::vector<std::string> events;
};

TEST_F(LauncherLifecycle, ShowPlacesFocusesAndSoundsOnlyWhenItWasHidden) {
    // The generation counter is compared with its value before the action, so the test depends on
    // the steps and not on the starting number.
    const auto before = h.context->position->placement->generation;
    h.window->invoke_show_launcher();
    ASSERT_TRUE(h.window->is_shown());
    EXPECT_EQ(h.context->position->placement->generation, before + 1);
    EXPECT_EQ(cues(), std::vector<std::string>{"show"});
    // Shown again while visible: placed again, no second cue.
    h.window->invoke_show_launcher();
    EXPECT_EQ(h.context->position->placement->generation, before + 2);
    EXPECT_EQ(cues(), std::vector<std::string>{"show"});
    h.context->settings->sound_enabled = false;
    // With sounds off, both this hide and the following show run, and the list of cues stays at
    // its single "show".
    h.window->invoke_hide_launcher();
    h.window->invoke_show_launcher();
    EXPECT_EQ(cues(), std::vector<std::string>{"show"});  // sounds off
}

TEST_F(LauncherLifecycle, HideResetsThePanelAndSoundsOnlyWhenAsked) {
    h.window->invoke_show_launcher();
    h.window->set_menu_open(true);
    h.window->set_extra_args_open(true);
    h.window->set_extra_args_text(q("x"));
    h.window->set_query(q("abc"));
    h.window->set_status_text(q("保留"));
    // Taken after the show, so that the step of one below belongs to the hide alone.
    const auto before = h.context->position->placement->generation;
    // A hide without the cue request (as after a launch) is silent.
    h.window->invoke_hide_launcher();
    EXPECT_FALSE(h.window->is_shown());
    EXPECT_EQ(h.context->position->placement->generation, before + 1);
    EXPECT_FALSE(h.window->menu_open());
    EXPECT_FALSE(h.window->extra_args_open());
    EXPECT_EQ(h.window->extra_args_text(), QString());
    // The query and the status text survive, whereas the menu and the arguments field are reset.
    // Clearing the query as well takes clear_on_hide, which the next test turns on.
    EXPECT_EQ(h.window->query(), q("abc"));
    EXPECT_EQ(h.window->status_text(), q("保留"));
    EXPECT_EQ(cues(), std::vector<std::string>{"show"});

    h.window->invoke_show_launcher();
    // The request for a cue is used up by one hide: the flag is false again afterwards and has to
    // be set anew before the next audible hide.
    h.window->set_play_hide_cue(true);
    h.window->invoke_hide_launcher();
    EXPECT_FALSE(h.window->play_hide_cue());
    EXPECT_EQ(cues(), (std::vector<std::string>{"show", "show", "hide"}));
}

TEST_F(LauncherLifecycle, HidingAHiddenWindowStillEndsThePlacement) {
    h.context->settings->clear_on_hide = true;
    h.window->set_query(q("abc"));
    h.window->set_play_hide_cue(true);
    const auto before = h.context->position->placement->generation;
    h.window->invoke_hide_launcher();
    // The counter moves on although nothing was visible, so placement work that belongs to the
    // older generation no longer counts.
    EXPECT_EQ(h.context->position->placement->generation, before + 1);
    EXPECT_FALSE(h.context->position->placement->settled);
    EXPECT_TRUE(cues().empty());  // it was not visible
    EXPECT_EQ(h.window->query(), QString());
    EXPECT_TRUE(h.window->library_empty());
}

TEST_F(LauncherLifecycle, StalePlacementTimersDoNothingAfterAHide) {
    h.window->invoke_show_launcher();
    // Read while the show's placement is still the current one. After the hide the expected value
    // is exactly one more, so a late timer that raised the counter again would be noticed.
    const auto shown_generation = h.context->position->placement->generation;
    h.window->invoke_hide_launcher();
    spin_for(30);  // the zero-delay refits of the show have run or been voided
    EXPECT_EQ(h.context->position->placement->generation, shown_generation + 1);
    EXPECT_FALSE(h.context->position->placement->settled);
    EXPECT_FALSE(h.window->is_shown());
}

TEST_F(LauncherLifecycle, QuitWithNothingPendingEndsTheLoop) {
    h.window->invoke_request_quit();
    EXPECT_EQ(h.quits, 1);
}

TEST_F(LauncherLifecycle, QuitWaitsForAnOpenFileDialogAndAsksAgainUntilItCloses) {
    const QString waiting = q("系统文件窗口还没关闭。请先关闭文件选择窗口，Murvale 会随后退出。");
    dialog_helper_running().store(true);
    h.window->invoke_request_quit();
    EXPECT_EQ(h.quits, 0);
    // Nobody asked for the launcher here. The refused quit shows it so that the user can read the
    // message.
    EXPECT_TRUE(h.window->is_shown());
    EXPECT_EQ(h.window->status_text(), waiting);
    // Past two checks with the dialog still open: nothing quits and the message stays.
    spin_for(2700);
    // Longer than two checks without a quit proves that the open dialog is looked at again each
    // time, not just on the first request.
    EXPECT_EQ(h.quits, 0);
    EXPECT_EQ(h.window->status_text(), waiting);
    // Closed now: a later check repeats the request, which passes its guards.
    dialog_helper_running().store(false);
    ASSERT_TRUE(spin_until([&] { return h.quits == 1; }));
    // One refused request, one chain of checks: it ended with that quit.
    spin_for(1300);
    // A second chain of checks would make the count 2 in this time.
    EXPECT_EQ(h.quits, 1);
}

TEST_F(LauncherLifecycle, QuitDuringADialogOfABusyManagerTellsOnlyTheManager) {
    FakeManager manager;
    manager.is_busy = true;
    open_manager(manager);
    dialog_helper_running().store(true);
    h.window->invoke_request_quit();
    EXPECT_EQ(manager.notice, q("系统文件窗口还没关闭。请先关闭文件选择窗口，Murvale 会随后退出。"));
    // With a busy manager the message stays in the manager: the launcher remains hidden and its
    // status line empty.
    EXPECT_FALSE(h.window->is_shown());
    EXPECT_EQ(h.window->status_text(), QString());
    // An idle manager gets the message too, and the launcher is shown with it.
    manager.is_busy = false;
    h.window->invoke_request_quit();
    EXPECT_TRUE(h.window->is_shown());
    EXPECT_EQ(h.quits, 0);
}

TEST_F(LauncherLifecycle, QuitRefusedWhileAReviewIsWritten) {
    auto review = std::make_shared<testing::FakeReviewFlow>();
    // The write under way is enough to refuse the quit, and the launcher's own status line gives
    // the reason.
    review->committing = true;
    set_review_flow(review);
    h.window->invoke_request_quit();
    EXPECT_EQ(h.window->status_text(), q("数据库写入正在完成；请等候提交结果，不能直接中止。"));
    EXPECT_EQ(h.quits, 0);
}

TEST_F(LauncherLifecycle, QuitClosesARunningReviewCheckBeforeRefusingForUnsavedEdits) {
    FakeManager manager;
    manager.unsaved = true;
    open_manager(manager);
    review_checking = true;
    h.window->invoke_request_quit();
    // The order is the point: the running check is closed first, and only then do the unsaved
    // edits refuse the quit. The review therefore ends even though the program stays open.
    EXPECT_EQ(events, std::vector<std::string>{"review closed"});
    EXPECT_EQ(manager.notice, q("请先保存或处理未保存的修改，再退出 Murvale。"));
    EXPECT_EQ(h.quits, 0);
    // The two manager flags are tried one at a time, so each is seen to refuse a quit without the
    // other.
    manager.unsaved = false;
    manager.is_busy = true;
    h.window->invoke_request_quit();
    EXPECT_EQ(h.quits, 0);
}

// Each refusal the manager is told of shows in its notice as well as in its status line.
TEST_F(LauncherLifecycle, ARefusedQuitShowsInTheManagersNotice) {
    // Just one of the three flags is true in each case, so each refusal has a single cause.
    struct Case {
        const char* name;
        bool dialog, busy, unsaved;
        const char* sentence;
    };
    // Unsaved edits and a busy manager share one sentence, while the open dialog has its own.
    const std::vector<Case> cases{
        {"unsaved edits", false, false, true, "请先保存或处理未保存的修改，再退出 Murvale。"},
        {"busy", false, true, false, "请先保存或处理未保存的修改，再退出 Murvale。"},
        {"file dialog open", true, false, false, "系统文件窗口还没关闭。请先关闭文件选择窗口，Murvale 会随后退出。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeManager manager;
        manager.is_busy = c.busy;
        manager.unsaved = c.unsaved;
        open_manager(manager);
        dialog_helper_running().store(c.dialog);
        h.window->invoke_request_quit();
        // Lowered straight after the request. The refusal has already been reported, and the
        // pending check of the dialog case can now succeed.
        dialog_helper_running().store(false);
        EXPECT_EQ(h.quits, 0);
        EXPECT_EQ(manager.notice_kind, 3);
        EXPECT_EQ(manager.notice_title, q("未能退出 Murvale"));
        EXPECT_EQ(manager.notice_message, q(c.sentence));
        EXPECT_EQ(manager.notice, q(c.sentence));
        // Both flags are cleared before the wait, because the repeated request passes the same
        // guards again and would be refused by either one.
        manager.is_busy = manager.unsaved = false;
        // The dialog's retry finds the way clear and quits.
        if (c.dialog) ASSERT_TRUE(spin_until([&] { return h.quits == 1; }));
        // The harness is shared by all cases, and the dialog case ends with one quit, so the count
        // goes back to 0.
        h.quits = 0;
        // Done while manager still exists, since the function stored by open_manager refers to
        // this local object.
        reset_ui_state();
    }
}

TEST_F(LauncherLifecycle, QuitIsSilentlyRefusedWhileSettingsSave) {
    testing::FakeSettingsView settings;
    settings.is_saving = true;
    set_current_settings_view([&] { return &settings; });
    h.window->invoke_request_quit();
    EXPECT_EQ(h.quits, 0);
    // No message explains this refusal, unlike the refusals for a dialog or a review.
    EXPECT_EQ(h.window->status_text(), QString());
    settings.is_saving = false;
    // A refusal during a save is not followed up in this test: the quit comes from asking a second
    // time.
    h.window->invoke_request_quit();
    EXPECT_EQ(h.quits, 1);
}

TEST_F(LauncherLifecycle, FrameProbeAlternatesTheScheme) {
    h.context->frame_probe = true;
    h.window->invoke_show_launcher();
    h.window->invoke_show_launcher();
    h.window->invoke_show_launcher();
    // Three shows without a hide between them give a count of 3, so showing a window that is
    // already visible counts as well.
    EXPECT_EQ(h.context->theme_probe_counter, 3u);
}

}  // namespace
}  // namespace murvale::app
