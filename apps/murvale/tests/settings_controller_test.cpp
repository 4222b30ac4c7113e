// The settings window's controller against a recording window: one window in its slot, the
// refill, placement, the close rule, the save road's queue and answers, and the actions.

#include "settings/settings_controller.h"
#include "settings/update_ui.h"
#include "settings_fakes.h"
#include "shell_fakes.h"

#include <gtest/gtest.h>

#include <QPointer>

namespace murvale::app {
namespace {

using testing::FakeSettingsWindow;
using testing::qs;
using testing::spin_for;
using testing::spin_until;

// Drives a real SettingsController through a fake window, with its services replaced by lambdas
// that record into the fixture. A test changes controls on `current` and invokes a save; the
// controller sends a whole AppSettings record, which lands in `sent` with its reply sender in
// `replies`. The save stays open until the test answers it and lets the event loop turn with
// spin_until or spin_for. `live` is shared by test and controller, so a test can read or change
// the stored record in the middle of a save. `sent`, `replies` and `answered` run in step, so
// tests that loop over cases reset all three.
class SettingsControllerTest : public ::testing::Test {
protected:
    // The update state that tests write through update_ui_state() lives outside the fixture, so
    // the reset runs before and after a test to keep one test's outcome out of the next.
    void SetUp() override { reset_update_check(); }
    void TearDown() override { reset_update_check(); }

    // The lambdas capture the fixture by pointer. That holds because the controllers are locals of
    // the test bodies and so are destroyed before the fixture's members.
    SettingsServices services() {
        SettingsServices s;
        s.live = live;
        // A refusal returns before anything is recorded, so `sent` holds accepted saves only.
        // Otherwise the record and its sender are pushed together, which keeps index n of `sent`
        // and index n of `replies` about the same save.
        s.send_settings = [this](const AppSettings& settings) -> Result<ReplyReceiver<DesktopReply>> {
            if (refuse_send) return make_error(*refuse_send);
            sent.push_back(settings);
            auto [tx, rx] = make_reply_slot<DesktopReply>();
            replies.push_back(std::move(tx));
            return std::move(rx);
        };
        // The count goes up before the failure check, so a failed build counts as an attempt too.
        // Ownership moves to the caller; `current` merely watches the window.
        s.make_window = [this]() -> Result<std::unique_ptr<SettingsView>> {
            ++builds;
            if (build_fails) return make_error("no window");
            auto w = std::make_unique<FakeSettingsWindow>();
            current = w.get();
            return std::unique_ptr<SettingsView>(std::move(w));
        };
        s.probe = [](std::uint32_t, std::uint32_t) { return 0u; };
        s.set_theme_mode = [this](ThemeMode m) { calls.push_back("theme " + std::to_string(static_cast<int>(m))); };
        s.publish_flags = [this](const AppSettings& a) {
            calls.push_back("publish picker " + std::to_string(static_cast<int>(a.file_picker)));
        };
        s.start_icon_worker = [this] {
            calls.push_back("icon worker");
            return ok_status();
        };
        s.refresh_launcher_results = [this] { calls.push_back("refresh launcher"); };
        s.refresh_manager_rows = [this] { calls.push_back("refresh manager"); };
        s.refresh_status_line = [this] { calls.push_back("status line"); };
        s.set_launcher_status = [this](const QString& t) { calls.push_back("launcher " + t.toStdString()); };
        s.open_about = [this] { calls.push_back("about"); };
        s.open_account = [] { return Status(make_error("此版本还没有账户中心")); };
        s.check_update = [this] { calls.push_back("check update"); };
        s.show_integration_window = [this]() -> Status {
            calls.push_back("integration");
            return integration_error ? Status(make_error(*integration_error)) : ok_status();
        };
        s.open_link = [this](std::string link) {
            calls.push_back("link " + link);
            return ok_status();
        };
        // The call is recorded before the comparison, so the count includes the present call. With
        // fit_after 3, calls one to three report failure and the fourth succeeds; with the default
        // 0 the first call succeeds.
        s.fit_window = [this](QWindow*, bool centre) {
            fits.push_back(centre);
            return fit_after <= 0 || static_cast<int>(fits.size()) > fit_after;
        };
        s.bring_to_front = [this](QWindow*) { ++raises; };
        // Keeps the hook so that a test can play the part of a theme change by calling it.
        s.register_theme_hook = [this](std::function<bool(bool)> hook) { theme_hooks.push_back(std::move(hook)); };
        s.fill_update_panel = [](SettingsView& w) { fill_update_panel(w); };
        return s;
    }

    // Answers the oldest unanswered save.
    void answer(DesktopReply reply) {
        // The fatal assertion leaves this function before the index is used, so an answer without
        // a waiting save fails the test instead of reading past the end.
        ASSERT_LT(answered, replies.size());
        replies[answered++].send(std::move(reply));
    }
    // Accepts the save by echoing the very record that was sent. The record is looked up before
    // answer() moves the index on.
    void answer_ok() { answer(sent.at(answered)); }
    // False also when the window is gone, so waiting for idle() cannot succeed by way of a
    // destroyed window.
    bool idle() { return current && !current->saving(); }

    // One object shared with the controller through services(). Tests assign to `*live` rather
    // than replacing the pointer, so both sides keep seeing the same record.
    SharedSettings live = std::make_shared<AppSettings>(default_app_settings());
    std::vector<AppSettings> sent;
    std::vector<ReplySender<DesktopReply>> replies;
    // Index of the oldest save without an answer, valid for both `sent` and `replies`.
    std::size_t answered = 0;
    // Empty means the service succeeds; a text makes it fail with that message.
    std::optional<std::string> refuse_send, integration_error;
    // fit_after is the number of placement calls that fail before one succeeds; 0 or less means
    // that none fail.
    int builds = 0, raises = 0, fit_after = 0;
    bool build_fails = false;
    // A QPointer because the controller decides when the window dies: it turns null on
    // destruction, which lets tests observe the release.
    QPointer<FakeSettingsWindow> current;
    std::vector<std::string> calls;
    // The `centre` argument of the placement calls in order, so its size is also the number of
    // attempts.
    std::vector<bool> fits;
    std::vector<std::function<bool(bool)>> theme_hooks;
};

TEST_F(SettingsControllerTest, OneWindowReusedRefilledAndPlacedCentredOnlyWhenBuilt) {
    // The values are chosen to land on different entries of the controls: 50 results is index 5,
    // the dark theme index 2 and the system file picker index 1.
    live->max_results = 50;
    live->theme = ThemeMode::dark;
    live->launcher_position = LauncherPosition::remember;
    live->file_picker = FilePickerMode::system;
    live->clear_on_hide = true;
    live->hotkey = "Ctrl+Alt+Y";
    SettingsController c(services());
    c.open_settings_window();
    ASSERT_TRUE(current);
    FakeSettingsWindow* first = current;
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(first->app_version(), "0.5.0");
    EXPECT_EQ(first->version_text(), "版本 0.5.0");
    EXPECT_EQ(first->max_results_index(), 5);
    EXPECT_EQ(first->theme_index(), 2);
    EXPECT_EQ(first->launcher_position_index(), 2);
    EXPECT_EQ(first->file_picker_index(), 1);
    EXPECT_TRUE(first->clear_on_hide());
    EXPECT_EQ(first->hotkey_text(), "Ctrl+Alt+Y");
    EXPECT_EQ(first->hotkey_status(), qs(kProbeCurrent));  // the refill probes the hotkey
    EXPECT_TRUE(first->visible);
    EXPECT_EQ(fits, std::vector<bool>{true});
    EXPECT_EQ(raises, 1);
    ASSERT_EQ(theme_hooks.size(), 1u);
    // The hook is called directly and must reach the window that is open, which records the dark
    // flag it was given.
    EXPECT_TRUE(theme_hooks[0](true));
    EXPECT_EQ(first->dark_calls, std::vector<bool>{true});

    // A second request: the same window, refilled, kept inside but not centred, raised.
    first->set_error_text("旧的错误");
    // Leftovers set on purpose: a refill that skipped the error text, the recording state or the
    // result count would leave one of them visible below.
    first->set_hotkey_recording(true);
    first->set_max_results_index(0);
    live->max_results = 7;  // not in the list: shows the entry 8
    c.open_settings_window();
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(current, first);
    EXPECT_EQ(first->error_text(), "");
    EXPECT_FALSE(first->hotkey_recording());
    EXPECT_EQ(first->max_results_index(), 1);
    EXPECT_EQ(fits, (std::vector<bool>{true, false}));
    EXPECT_EQ(raises, 2);
    EXPECT_EQ(first->shows, 2);
}

TEST_F(SettingsControllerTest, OpeningDuringASaveKeepsTheControlsButRefreshesTheUpdatePanel) {
    SettingsController c(services());
    c.open_settings_window();
    // The live record changes only when the save is answered, so a refill at this point would put
    // the old icon setting back while the new one is still on its way.
    current->set_show_app_icons(true);
    current->invoke_save_setting(4);
    ASSERT_TRUE(current->saving());
    current->set_sound_enabled(false);  // changed meanwhile, not saved yet
    // Changed behind the window's back, so the text can appear in the panel only if the second
    // opening fills the panel again.
    update_ui_state().status = "已是最新版本";
    c.open_settings_window();
    EXPECT_TRUE(current->show_app_icons());
    EXPECT_FALSE(current->sound_enabled());
    EXPECT_EQ(current->update_status_text(), "已是最新版本");
    EXPECT_EQ(raises, 2);
}

TEST_F(SettingsControllerTest, CloseIsRefusedWhileSavingAndOtherwiseReleasesOnTheNextTurn) {
    update_ui_state().available = true;
    update_ui_state().latest_version = "0.6.0";
    SettingsController c(services());
    c.open_settings_window();
    // Leaves a save without an answer, the state in which a close request must neither hide nor
    // release the window.
    current->invoke_save_setting(2);
    current->invoke_close_requested();
    EXPECT_TRUE(current);
    EXPECT_TRUE(current->visible);
    EXPECT_EQ(current->hides, 0);

    answer_ok();
    ASSERT_TRUE(spin_until([&] { return idle(); }));
    // A second watcher, since `current` will point at the next window once one is built, while
    // this one has to report the end of the old window.
    QPointer<FakeSettingsWindow> old = current;
    // A mark on the old window. The new one must come up with an empty title, which shows that it
    // was built and not brought back.
    old->set_notice_title("x");
    old->invoke_close_requested();
    // The request is raised by the window itself, so the object has to outlive the call; hiding
    // gives the immediate effect and the release follows from the event loop.
    EXPECT_FALSE(old->visible);  // hidden at once
    EXPECT_TRUE(old);            // destroyed only on a later turn
    ASSERT_TRUE(spin_until([&] { return old.isNull(); }, 2000));
    EXPECT_EQ(c.window(), nullptr);

    // The next opening builds a fresh window, centred, showing the last check's outcome.
    c.open_settings_window();
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(current->notice_title(), "");
    EXPECT_EQ(current->app_version(), "0.5.0");
    EXPECT_TRUE(current->update_available());
    EXPECT_EQ(current->update_version(), "0.6.0");
    EXPECT_EQ(fits.back(), true);
}

TEST_F(SettingsControllerTest, PlacementRetriesOnLaterTurnsAtMostTenTimes) {
    // How many placement calls fail, and how many calls are expected in total.
    struct Case {
        int fit_after;
        std::size_t fits;
    };
    // With 3 failures the fourth call succeeds and the retries stop at 4. With 100 the limit ends
    // them: one call at opening plus ten retries makes 11.
    for (const Case& k : {Case{3, 4}, Case{100, 11}}) {
        SCOPED_TRACE(k.fit_after);
        fits.clear();
        fit_after = k.fit_after;
        SettingsController c(services());
        c.open_settings_window();
        EXPECT_EQ(fits.size(), 1u);  // the retries wait for later turns
        spin_for(100);
        EXPECT_EQ(fits.size(), k.fits);
        // A retry finishes the placement of a new window, so it has to ask for centring just as
        // the first call did.
        for (bool centre : fits) EXPECT_TRUE(centre);
    }
}

TEST_F(SettingsControllerTest, AWindowThatCannotBeBuiltShowsNothingAndIsTriedAgain) {
    build_fails = true;
    SettingsController c(services());
    c.open_settings_window();
    // A failed build must leave no half-open state: no window, no placement and no raise, so that
    // the next request starts from the beginning.
    EXPECT_EQ(c.window(), nullptr);
    EXPECT_EQ(raises, 0);
    EXPECT_TRUE(fits.empty());
    build_fails = false;
    c.open_settings_window();
    EXPECT_NE(c.window(), nullptr);
    // The failed attempt and the successful one.
    EXPECT_EQ(builds, 2);
}

TEST_F(SettingsControllerTest, EachCodeSendsTheLiveRecordWithItsOneFieldReplaced) {
    struct Case {
        // The number the window passes to invoke_save_setting, naming the field to save.
        int code;
        std::function<void(FakeSettingsWindow&)> change;
        // Applies to the expected record the one change that the code should cause.
        std::function<void(AppSettings&)> expect;
    };
    // Indexes outside a control's list fall back to a fixed choice: theme 7 gives system, position
    // -1 the active screen, file picker 3 the built-in one and result index 9 the count 8. The
    // hotkey text is trimmed before it is sent.
    const std::vector<Case> cases = {
        {0, [](auto& w) { w.set_theme_index(2); }, [](AppSettings& a) { a.theme = ThemeMode::dark; }},
        {0, [](auto& w) { w.set_theme_index(7); }, [](AppSettings& a) { a.theme = ThemeMode::system; }},
        {1, [](auto& w) { w.set_launcher_position_index(1); },
         [](AppSettings& a) { a.launcher_position = LauncherPosition::center_primary; }},
        {1, [](auto& w) { w.set_launcher_position_index(-1); },
         [](AppSettings& a) { a.launcher_position = LauncherPosition::center_active; }},
        {2, [](auto& w) { w.set_clear_on_hide(true); }, [](AppSettings& a) { a.clear_on_hide = true; }},
        {3, [](auto& w) { w.set_sound_enabled(false); }, [](AppSettings& a) { a.sound_enabled = false; }},
        {4, [](auto& w) { w.set_show_app_icons(true); }, [](AppSettings& a) { a.show_app_icons = true; }},
        {5, [](auto& w) { w.set_file_picker_index(1); }, [](AppSettings& a) { a.file_picker = FilePickerMode::system; }},
        {5, [](auto& w) { w.set_file_picker_index(3); }, [](AppSettings& a) { a.file_picker = FilePickerMode::built_in; }},
        {6, [](auto& w) { w.set_hotkey_text("  Ctrl+Alt+Y  "); }, [](AppSettings& a) { a.hotkey = "Ctrl+Alt+Y"; }},
        {7, [](auto& w) { w.set_max_results_index(2); }, [](AppSettings& a) { a.max_results = 12; }},
        {7, [](auto& w) { w.set_max_results_index(9); }, [](AppSettings& a) { a.max_results = 8; }},
        {8, [](auto& w) { w.set_account_entry_hidden(true); }, [](AppSettings& a) { a.account_entry_hidden = true; }},
        {9, [](auto& w) { w.set_auto_check_updates(true); }, [](AppSettings& a) { a.auto_check_updates = true; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.code);
        *live = default_app_settings();
        // 37 is no entry of the list, so the control shows 8 instead. A record put together from
        // the controls would send 8; the expected 37 proves that it starts from the live record.
        live->max_results = 37;  // kept as stored by every other save
        sent.clear();
        SettingsController c(services());
        c.open_settings_window();
        k.change(*current);
        current->invoke_save_setting(k.code);
        ASSERT_EQ(sent.size(), 1u);
        AppSettings expected = default_app_settings();
        expected.max_results = 37;
        // Runs after 37 is set, so the two cases of code 7 replace it with 12 and 8 while the
        // others keep it.
        k.expect(expected);
        // Compares whole records, so a second field changed by accident fails as well.
        EXPECT_EQ(sent[0], expected);
        EXPECT_TRUE(current->saving());
        // This save is never answered. Its sender is dropped and the index goes back to 0, so the
        // next case, with its own controller, starts from empty lists.
        replies.clear();
        answered = 0;
    }
    sent.clear();
    SettingsController c(services());
    c.open_settings_window();
    // The codes run from 0 to 9; the neighbours on either side must be ignored without starting a
    // save.
    current->invoke_save_setting(10);
    current->invoke_save_setting(-1);
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(current->saving());
}

TEST_F(SettingsControllerTest, ChangesDuringASaveGoLowestFirstWithTheirValueAtTheirTurn) {
    SettingsController c(services());
    c.open_settings_window();
    // Index 3 stands for 20 results. This save goes out at once and the later ones have to wait
    // for its answer.
    current->set_max_results_index(3);
    current->invoke_save_setting(7);
    current->set_show_app_icons(true);
    current->invoke_save_setting(4);
    current->set_clear_on_hide(true);
    current->invoke_save_setting(2);
    current->invoke_save_setting(6);  // a hotkey save during a save is lost
    current->set_clear_on_hide(false);
    current->set_clear_on_hide(true);
    current->invoke_save_setting(2);  // the same one twice: saved once
    ASSERT_EQ(sent.size(), 1u);
    // Code 4 was requested while the icons were on. The waiting list holds codes and not values,
    // so the save sends what the control shows when its turn comes.
    current->set_show_app_icons(false);  // its value when its turn comes
    answer_ok();
    ASSERT_TRUE(spin_until([&] { return sent.size() == 2; }));
    // Code 2 goes before code 4 although 4 was requested first.
    EXPECT_TRUE(sent[1].clear_on_hide);
    // The second record already carries the 20 from the first save, because the answer reached the
    // live record before the next one was made.
    EXPECT_EQ(sent[1].max_results, 20u);
    answer_ok();
    ASSERT_TRUE(spin_until([&] { return sent.size() == 3; }));
    EXPECT_FALSE(sent[2].show_app_icons);
    answer_ok();
    ASSERT_TRUE(spin_until([&] { return idle(); }));
    // Gives a wrongly kept hotkey save or a second save of code 2 the time to appear before the
    // count is checked.
    spin_for(30);
    EXPECT_EQ(sent.size(), 3u);
}

TEST_F(SettingsControllerTest, ARefusalPutsEveryControlBackAndDropsTheWaitingCodes) {
    live->max_results = 37;
    SettingsController c(services());
    c.open_settings_window();
    current->set_theme_index(2);
    current->invoke_save_setting(0);
    current->set_sound_enabled(false);
    current->invoke_save_setting(3);
    // Changed without asking for a save. The refusal refills from the live record, so this control
    // goes back too: 37 is not in the list and shows as index 1, the entry 8.
    current->set_max_results_index(4);
    current->set_hotkey_text("Ctrl+Q");
    // The serial tells a new notice from an old one with the same text; a refusal must raise it by
    // exactly one.
    const int serial = current->notice_serial();
    answer(make_error("设置格式错误，保留原文件：x"));
    ASSERT_TRUE(spin_until([&] { return idle(); }));
    EXPECT_EQ(current->theme_index(), 0);
    EXPECT_TRUE(current->sound_enabled());
    EXPECT_EQ(current->max_results_index(), 1);
    EXPECT_EQ(current->hotkey_text(), "Ctrl+Q");  // the hotkey text stays
    EXPECT_EQ(current->notice_title(), qs(kSettingsNotSaved));
    EXPECT_TRUE(current->notice_message().endsWith(qs(kOldSettingsKept)));
    EXPECT_EQ(current->notice_serial(), serial + 1);
    spin_for(30);
    // The sound change was waiting when the refusal came. After these further turns it still has
    // not been sent.
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(live->theme, ThemeMode::system);

    // A channel closed without an answer is the desktop thread gone.
    current->invoke_save_setting(2);
    // Assigning an empty sender destroys the old one, which closes the channel without a reply.
    // The controller must end the save here as well, or the window would stay in its saving state.
    replies.back() = ReplySender<DesktopReply>();
    ASSERT_TRUE(spin_until([&] { return idle(); }));
    EXPECT_EQ(current->notice_message(), qs(kDesktopThreadGone) + qs(kOldSettingsKept));
}

TEST_F(SettingsControllerTest, HotkeyAndSendRefusalsNoticeWithoutSending) {
    SettingsController c(services());
    c.open_settings_window();
    // Refused by the controller's own check, before the send service is reached. The reason is
    // shown both in the error text and in the notice.
    current->set_hotkey_text("F1");
    current->set_hotkey_recording(true);
    current->invoke_save_setting(6);
    EXPECT_FALSE(current->hotkey_recording());
    EXPECT_EQ(current->notice_title(), qs(kHotkeyNotSaved));
    EXPECT_EQ(current->notice_message(), current->error_text());
    EXPECT_FALSE(current->error_text().isEmpty());
    EXPECT_TRUE(sent.empty());

    // Here the service itself refuses, so no save ever starts. Unlike a refusal by answer, this
    // one leaves the control alone and the message has no ending about the old settings.
    refuse_send = std::string(kDesktopWakeFailed);
    current->set_sound_enabled(false);
    current->invoke_save_setting(3);
    EXPECT_EQ(current->notice_title(), qs(kSettingsNotSaved));
    EXPECT_EQ(current->notice_message(), qs(kDesktopWakeFailed));
    EXPECT_FALSE(current->sound_enabled());  // the control keeps the chosen value
    EXPECT_FALSE(current->saving());
}

TEST_F(SettingsControllerTest, ASuccessAppliesTheFieldShowsTheToastAndKeepsTheLaterCheckTime) {
    struct Case {
        int code;
        std::function<void(FakeSettingsWindow&)> change;
        // The service calls expected after the answer, in order. Publishing the flags comes first
        // in all cases, and the number behind it shows whether the new file picker was already in
        // the record.
        std::vector<std::string> calls;
        std::string toast;
    };
    const std::vector<Case> cases = {
        {0, [](auto& w) { w.set_theme_index(1); }, {"publish picker 0", "theme 1"}, "已切换为浅色"},
        {0, [](auto& w) { w.set_theme_index(0); }, {"publish picker 0", "theme 0"}, "已切换为跟随系统"},
        {4, [](auto& w) { w.set_show_app_icons(true); },
         {"publish picker 0", "icon worker", "refresh launcher", "refresh manager"}, "已保存"},
        {5, [](auto& w) { w.set_file_picker_index(1); }, {"publish picker 1"}, "已保存"},
        {6, [](auto& w) { w.set_hotkey_text("Ctrl+Alt+Y"); }, {"publish picker 0", "launcher 热键：Ctrl+Alt+Y"},
         "已保存"},
        {7, [](auto& w) { w.set_max_results_index(0); }, {"publish picker 0", "refresh launcher"}, "已保存"},
        {8, [](auto& w) { w.set_account_entry_hidden(true); }, {"publish picker 0", "status line"}, "已保存"},
        {9, [](auto& w) { w.set_auto_check_updates(true); }, {"publish picker 0"}, "已保存"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.code);
        *live = default_app_settings();
        SettingsController c(services());
        c.open_settings_window();
        k.change(*current);
        current->set_error_text("旧的错误");
        current->invoke_save_setting(k.code);
        // An empty title means the hotkey passed the check and was sent; otherwise there would be
        // no save to answer.
        if (k.code == 6) ASSERT_EQ(current->notice_title(), "");
        // Drops what opening the window and changing the control recorded, so that the lists below
        // hold only the effects of the answer.
        calls.clear();
        current->take_log();
        answer_ok();
        ASSERT_TRUE(spin_until([&] { return idle(); }));
        EXPECT_EQ(calls, k.calls);
        const auto log = current->take_log();
        // The toast goes off before its text, so it shows again even while showing.
        auto at = [&](const std::string& entry) { return std::find(log.begin(), log.end(), entry) - log.begin(); };
        EXPECT_LT(at("toast_text=" + k.toast), at("toast_visible=true"));
        EXPECT_EQ(current->error_text(), "");
        // The accepted record becomes the live one in full.
        EXPECT_EQ(*live, sent.back());
        sent.clear();
        replies.clear();
        answered = 0;
    }

    // A check recorded a later time while the save was on its way: the later one stays.
    for (std::optional<std::int64_t> written : {std::optional<std::int64_t>(), std::optional<std::int64_t>(5)}) {
        *live = default_app_settings();
        SettingsController c(services());
        c.open_settings_window();
        current->invoke_save_setting(2);
        // Set after the record was sent, as a check that finishes during the save would do. The
        // reply then carries no time or the earlier 5, and taking either over would lose the 1000.
        live->last_update_check_ms = 1000;
        AppSettings reply = sent.back();
        reply.last_update_check_ms = written;
        answer(reply);
        ASSERT_TRUE(spin_until([&] { return idle(); }));
        EXPECT_EQ(live->last_update_check_ms, std::optional<std::int64_t>(1000));
        sent.clear();
        replies.clear();
        answered = 0;
    }
}

TEST_F(SettingsControllerTest, ActionsOfTheWindow) {
    SettingsController c(services());
    c.open_settings_window();

    // Integration: refused while saving, a failure goes to the error text.
    calls.clear();
    current->invoke_save_setting(2);
    current->invoke_open_integration();
    // Neither the integration service nor a publish call may show up: the first is refused during
    // a save, the second waits for the answer.
    EXPECT_TRUE(calls.empty());
    answer_ok();
    ASSERT_TRUE(spin_until([&] { return idle(); }));
    // The successful save has recorded its own publish call, which would spoil the comparison
    // below.
    calls.clear();
    integration_error = "boom";
    current->invoke_open_integration();
    EXPECT_EQ(calls, std::vector<std::string>{"integration"});
    EXPECT_EQ(current->error_text(), qs(kIntegrationFailedPrefix) + "boom");

    // The download page only through the https opener.
    struct Case {
        const char* url;
        bool opened;
    };
    for (const Case& k : {Case{"https://murvale.example/download", true}, Case{"http://murvale.example/", false},
                          Case{"", false}, Case{"file:///etc/passwd", false}, Case{"https://", false},
                          Case{"javascript:alert(1)", false}}) {
        SCOPED_TRACE(k.url);
        calls.clear();
        // Cleared for each address, so an earlier refusal cannot pass for the result of this one.
        current->set_error_text({});
        current->set_update_download_url(k.url);
        current->invoke_open_download_page();
        EXPECT_EQ(calls.size(), k.opened ? 1u : 0u);
        EXPECT_EQ(current->error_text(), k.opened ? QString() : qs(kHttpsOnly));
    }

    // Copying twice shows the toast twice.
    current->take_log();
    current->invoke_copy_update_command();
    // Follows at once, while the first toast is still up; the log must nevertheless hold two
    // separate showings.
    current->invoke_copy_update_command();
    const auto log = current->take_log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "toast_visible=true"), 2);
    EXPECT_EQ(current->toast_text(), qs(kCopiedCommandToast));

    calls.clear();
    current->invoke_open_about();
    current->invoke_check_update();
    EXPECT_EQ(calls, (std::vector<std::string>{"about", "check update"}));
    // The account service of this fixture fails by design, and its message must arrive in the
    // error text unchanged.
    current->invoke_open_account();
    EXPECT_EQ(current->error_text(), "此版本还没有账户中心");
}

}  // namespace
}  // namespace murvale::app
