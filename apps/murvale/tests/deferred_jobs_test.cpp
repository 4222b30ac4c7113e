// The jobs other windows hand to later turns of the UI loop, and the close guards.

#include "shell_fakes.h"
#include "services/close_guards.h"
#include "services/deferred_jobs.h"
#include "services/ui_state.h"

#include <QElapsedTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <thread>

namespace murvale::app {
namespace {

using testing::spin_for;
using testing::spin_until;

// Stands in for the settings window and records what jobs do to it. saving() answers false
// throughout, so a resumed save is not held back by one already running.
class Settings final : public SettingsShellView {
public:
    bool saving() const override { return false; }
    void invoke_save_changed_setting(std::uint32_t index) override { saved.push_back(index); }
    bool update_available() const override { return available; }
    double content_height() const override { return content; }
    double visible_height() const override { return visible; }
    double update_section_top() const override { return section; }
    void set_vertical_offset(double v) override { offset = v; }
    std::vector<std::uint32_t> saved;
    bool available = false;
    double content = 0, visible = 0, section = 0;
    // Empty until something scrolls, which lets a test tell a page left alone from one scrolled to
    // 0.
    std::optional<double> offset;
};

// Reports itself idle and without unsaved changes, and ignores notices, so a discard is the one
// thing that leaves a trace here.
class Manager final : public ManagerShellView {
public:
    bool busy() const override { return false; }
    bool has_unsaved_changes() const override { return false; }
    QString alias_text() const override { return {}; }
    QString title_text() const override { return {}; }
    void show_notice(int, const QString&, const QString&, const QString&) override {}
    void set_notice_title(const QString&) override {}
    void set_notice_action(const QString&, bool) override {}
    void set_status_text(const QString&) override {}
    void set_elevated_notice_visible(bool) override {}
    void invoke_discard() override { ++discards; }
    int discards = 0;
};

TEST(PendingSettingSavesTest, LowestFirstOnceEachNeverTheHotkey) {
    PendingSettingSaves pending;
    // Index 3 is recorded three times but comes out once. The hotkey's index, 32 and 99 do not
    // come out at all: pending settings are held as one bit per index, and 31 is the highest that
    // is kept.
    for (std::uint32_t i : {7u, 3u, 2u, 3u, 3u, kHotkeySettingIndex, 31u, 32u, 99u}) pending.record(i);
    std::vector<std::uint32_t> order;
    while (auto i = pending.take_lowest()) order.push_back(*i);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{2, 3, 7, 31}));
    EXPECT_TRUE(pending.empty());
}

TEST(DeferredJobsTest, APendingSettingIsSavedOnTheNextTurnWhileItsWindowExists) {
    PendingSettingSaves pending;
    pending.record(3);
    pending.record(2);
    Settings settings;
    // With 2 and 3 pending, this one job saves 2 and leaves bit 3 set for the next call.
    schedule_resume_pending_setting_save(&settings, pending);
    EXPECT_TRUE(settings.saved.empty());
    ASSERT_TRUE(spin_until([&] { return !settings.saved.empty(); }, 1000));
    EXPECT_EQ(settings.saved, std::vector<std::uint32_t>{2});
    EXPECT_EQ(pending.bits(), 1u << 3);  // one job per reply

    auto* gone = new Settings;
    // The remaining 3 is used up even though its window is deleted before the loop turns, so
    // pending ends empty without a save.
    schedule_resume_pending_setting_save(gone, pending);
    delete gone;
    spin_for(30);
    EXPECT_TRUE(pending.empty());
}

TEST(DeferredJobsTest, AConfirmedSaveContinuesTheHeldBackNavigation) {
    Manager manager;
    schedule_continue_after_confirmed_save(&manager);
    EXPECT_EQ(manager.discards, 0);
    EXPECT_TRUE(spin_until([&] { return manager.discards == 1; }, 1000));
    auto* gone = new Manager;
    schedule_continue_after_confirmed_save(gone);
    // Deleted before the loop has turned, so the job is still waiting and must notice by itself
    // that its window is gone.
    delete gone;
    spin_for(30);  // nothing to touch, nothing happens
}

TEST(DeferredJobsTest, QuitIsAskedAgainAfterTheFileDialogClosed) {
    // The dialog flag is process-wide state, so it is reset before and after the test to keep runs
    // independent of each other.
    reset_ui_state();
    testing::FakeLauncher launcher;
    dialog_helper_running() = true;
    QElapsedTimer clock;
    clock.start();
    schedule_retry_quit_after_dialog(&launcher);
    // 1400 ms lies after the first check and well before the second one at 2400 ms, so an empty
    // request list here means that the first check really held back.
    spin_for(1400);  // first check at 1200 ms: the dialog is still open
    EXPECT_TRUE(launcher.requests.empty());
    dialog_helper_running() = false;
    // Clearing the flag at about 1400 ms wakes nobody; the quit comes with the next check. The
    // long limit only leaves room for a slow machine.
    ASSERT_TRUE(spin_until([&] { return !launcher.requests.empty(); }, 10000));
    EXPECT_EQ(launcher.requests, std::vector<std::string>{"quit"});
    EXPECT_GE(clock.elapsed(), 2400);  // at the second check
    reset_ui_state();
}

TEST(DeferredJobsTest, ABurstOfIconsPostsOnePassUntilItStarts) {
    // True from the moment a pass is posted until it starts. While it is true, further icons post
    // nothing, because the waiting pass will cover them too.
    auto flag = std::make_shared<std::atomic<bool>>(false);
    int passes = 0;
    // Only the first of the 50 calls finds the flag false and posts. The passes themselves run on
    // the loop's thread, so the plain counter needs no lock.
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) post_icon_wake(flag, [&] { ++passes; });
    });
    // Joining before the loop is turned keeps a pass from starting in the middle of the burst,
    // which would allow a second one and make the count depend on timing.
    worker.join();
    EXPECT_TRUE(flag->load());
    ASSERT_TRUE(spin_until([&] { return passes == 1; }, 1000));
    EXPECT_FALSE(flag->load());
    // Gives a surplus pass time to show up before the count is checked again.
    spin_for(20);
    EXPECT_EQ(passes, 1);
    post_icon_wake(flag, [&] { ++passes; });  // the next icon wakes a new pass
    EXPECT_TRUE(spin_until([&] { return passes == 2; }, 1000));
}

TEST(DeferredJobsTest, ScrollingToTheUpdateBringsTheSectionTopToTheTopOfTheView) {
    reset_ui_state();
    Settings settings;
    bool open = true;
    // The view is looked up through this callback instead of being stored, so a closed window is
    // reported as nullptr. The lambda refers to locals of this test and must not be called after
    // it ends.
    set_current_settings_view([&]() -> SettingsShellView* { return open ? &settings : nullptr; });
    // The furthest possible offset is 1400 - 600 = 800. The section top at 520 lies below that, so
    // it can be reached exactly.
    settings.content = 1400;
    settings.visible = 600;
    settings.section = 520;
    scroll_settings_to_update();
    EXPECT_FALSE(settings.offset);  // no update available: the page stays
    settings.available = true;
    schedule_scroll_settings_to_update();
    ASSERT_TRUE(spin_until([&] { return settings.offset.has_value(); }, 1000));
    EXPECT_EQ(*settings.offset, 520);  // the section's top, not the page's end (800)
    // Near the end the page scrolls as far as it can; a short page stays at its top.
    settings.section = 1100;
    // The section top at 1100 is past the furthest offset of 800, so the scroll is cut to 800.
    scroll_settings_to_update();
    EXPECT_EQ(*settings.offset, 800);
    settings.content = 100;
    // 100 - 600 gives -500, which is raised to 0 because a page shorter than its view has nowhere
    // to scroll.
    scroll_settings_to_update();
    EXPECT_EQ(*settings.offset, 0);
    open = false;
    // Emptied so that any write after the window is gone would be seen.
    settings.offset.reset();
    scroll_settings_to_update();
    EXPECT_FALSE(settings.offset);
    reset_ui_state();
}

TEST(CloseGuardTest, EachWindowAnswersTheCloseRequestAsItShould) {
    int releases = 0;
    bool saving = true;
    // The guard asks the first callback at each close request, so the same guard object changes
    // its answer when saving changes.
    auto settings = settings_close_guard([&] { return saving; }, [&] { ++releases; });
    EXPECT_EQ(settings(), CloseResponse::keep_shown);
    saving = false;
    EXPECT_EQ(settings(), CloseResponse::hide);
    EXPECT_EQ(releases, 0);  // emptied after the close request, not inside it
    ASSERT_TRUE(spin_until([&] { return releases == 1; }, 1000));

    // The guard is a temporary that is destroyed at the end of this statement, while the release
    // runs on a later turn. The posted job therefore cannot depend on the guard object still
    // existing.
    EXPECT_EQ(about_close_guard([&] { ++releases; })(), CloseResponse::hide);
    EXPECT_TRUE(spin_until([&] { return releases == 2; }, 1000));

    // The recovery window's exit rule is its controller's; the guard only follows its answer.
    bool may_close = false;
    int asked = 0;
    auto recovery_guard = recovery_close_guard([&] {
        ++asked;
        return may_close;
    });
    EXPECT_EQ(recovery_guard(), CloseResponse::keep_shown);  // a restore is being written
    may_close = true;
    EXPECT_EQ(recovery_guard(), CloseResponse::hide);
    EXPECT_EQ(asked, 2);

    bool busy = true;
    // An empty value means that the close routine succeeded; a text is its error and keeps the
    // window open.
    std::optional<std::string> close_error = "无法写入 windows-integration.json";
    int closes = 0;
    auto integration = integration_close_guard([&] { return busy; }, [&] {
        ++closes;
        return close_error;
    });
    EXPECT_EQ(integration(), CloseResponse::keep_shown);
    // Being busy is checked first, and the close routine is not run at all in that case.
    EXPECT_EQ(closes, 0);
    busy = false;
    EXPECT_EQ(integration(), CloseResponse::keep_shown);  // the routine failed
    close_error.reset();
    EXPECT_EQ(integration(), CloseResponse::hide);
    // One run failed and one succeeded; the busy request added none.
    EXPECT_EQ(closes, 2);

    int cancels = 0;
    // Cancelling happens inside the close request, so the count is already 1 without turning the
    // loop. The picker stays shown because the guard itself does not hide it.
    EXPECT_EQ(picker_close_guard([&] { ++cancels; })(), CloseResponse::keep_shown);
    EXPECT_EQ(cancels, 1);

    int sessions = 0;
    // Here the callback is posted, unlike the picker's: it has not run when the guard returns and
    // needs a turn of the loop.
    EXPECT_EQ(review_close_guard([&] { ++sessions; })(), CloseResponse::keep_shown);
    EXPECT_EQ(sessions, 0);
    EXPECT_TRUE(spin_until([&] { return sessions == 1; }, 1000));
}

TEST(CloseGuardTest, AnInstalledGuardDecidesWhatTheCloseButtonDoes) {
    QWindow window;
    window.resize(200, 100);
    bool keep = true;
    // Installed once and asked again at each close, so flipping keep is enough to change what the
    // next close does.
    install_close_guard(&window, [&] { return keep ? CloseResponse::keep_shown : CloseResponse::hide; });
    window.show();
    window.close();
    EXPECT_TRUE(window.isVisible());
    keep = false;
    window.close();
    EXPECT_FALSE(window.isVisible());
    window.show();  // the same window comes back
    EXPECT_TRUE(window.isVisible());
}

}  // namespace
}  // namespace murvale::app
