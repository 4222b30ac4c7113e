// The setup and restore pages in the real account window, through its adapter: what each step
// shows, which callback each control raises, the row lists as the controller hands them over, and
// the restore page's "正在读取设备…" while the device list is read.
#include "account_window_support.h"

#include <QAccessible>
#include <QDir>
#include <QImage>

#include <functional>

namespace murvale::app {
namespace {

using account_testing::AccountWindowFixture;
using account_testing::Calls;
using account_testing::make_rows;

// Eight groups of four characters, all ASCII, so fromLatin1 converts it without loss. The tests
// only need the page to show it back unchanged; its content is not checked.
constexpr const char* kKey = "7K3M-Q9XA-2B4C-D5EF-G6HJ-K8MN-P0RS-TVWZ";

class SetupPageTest : public AccountWindowFixture {};
class RestorePageTest : public AccountWindowFixture {
protected:
    // Row order matters: cards are addressed and reported by their position here, so the MacBook
    // is index 1 in the tests that pick it. The two rows also differ in their last field: row 0 is
    // read out with its last sync text, while row 1, with false, is read out with the browse-only
    // sentence instead.
    void sources() {
        window->set_account_restore_sources_model(make_rows<RestoreSourceRow>({
            {QStringLiteral("办公室（本机）"), QStringLiteral("Windows"), QStringLiteral("最后同步 3 分钟前"), 42, true},
            {QStringLiteral("MacBook"), QStringLiteral("macOS"), QStringLiteral("最后同步 刚刚"), 7, false},
        }));
    }
    // A count of -1 means there is no count to show: row 1 is read out as its date alone, while
    // row 0 with 42 gets "，42 条命令" after its text.
    void versions() {
        window->set_account_restore_versions_model(make_rows<VersionRow>({
            {QStringLiteral("最新状态"), 42},
            {QStringLiteral("3 月 5 日"), -1},
        }));
    }
};

// One row of the setup table. The first two fields are the state to set; the other three name the
// one block that may exist, the button with its label, and the callback that button must raise.
struct SetupCase {
    int step;
    bool regenerating;
    const char* block;
    const char* button;
    const char* label;
    const char* raises;
};

TEST_F(SetupPageTest, EachStepShowsOneBlockAndOneButtonThatRaisesItsCallback) {
    // Step 2 is where the modes part. In ordinary setup it still leads on to step 3 through the
    // next button; when replacing a key it is the last step, so the finish button takes over, yet
    // that button raises advance_encryption_setup and not finish_encryption_setup.
    const SetupCase cases[] = {
        {0, false, "account.setup.password", "account.setup.next", "下一步", "advance_encryption_setup"},
        {1, false, "account.setup.recovery-key", "account.setup.next", "下一步", "advance_encryption_setup"},
        {2, false, "account.setup.confirm-1", "account.setup.next", "下一步", "advance_encryption_setup"},
        {3, false, "account.setup.device-name", "account.setup.finish", "完成并开始同步", "finish_encryption_setup"},
        {1, true, "account.setup.recovery-key", "account.setup.next", "下一步", "advance_encryption_setup"},
        {2, true, "account.setup.confirm-1", "account.setup.finish", "确认并替换旧恢复密钥", "advance_encryption_setup"},
    };
    // One item id stands for each block, so looking up all four shows that the expected one exists
    // and that the blocks of the other steps do not.
    const char* blocks[] = {"account.setup.password", "account.setup.recovery-key", "account.setup.confirm-1",
                            "account.setup.device-name"};
    show();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.step) + (c.regenerating ? " replacing" : ""));
        // Mode and step are changed while another page is current, so each case enters page 1 with
        // its state already in place and not by a change made on the open page.
        window->set_page(3);
        window->set_regenerating_key(c.regenerating);
        window->set_setup_step(c.step);
        window->set_page(1);
        turn();
        // The conversion to std::string makes this compare the text; comparing two const char*
        // would compare addresses.
        for (const char* b : blocks) EXPECT_EQ(find(b) != nullptr, std::string(b) == c.block) << b;
        const bool next = std::string(c.button) == "account.setup.next";
        EXPECT_EQ(find("account.setup.next") != nullptr, next);
        // The two buttons exclude each other, so a case that expects one also fails when the other
        // is present as well.
        EXPECT_EQ(find("account.setup.finish") != nullptr, !next);
        EXPECT_EQ(accessible_name(c.button), QString::fromUtf8(c.label));
        EXPECT_EQ(accessible_role(c.button), QAccessible::Button);
        clear_calls();
        // A mouse click and an accessible press are separate routes to the same action; each must
        // raise the callback once, which is why the list below holds the same name twice.
        click(c.button);
        press_accessibly(c.button);
        EXPECT_EQ(calls(), (Calls{c.raises, c.raises}));
        // Busy: the same control does nothing.
        window->set_busy(true);
        turn();
        click(c.button);
        press_accessibly(c.button);
        // The calls were not cleared after the idle presses, so a count that stays at 2 means the
        // busy ones added nothing.
        EXPECT_EQ(calls().size(), 2u);
        // The same window serves the next case, which starts by pressing the button while idle.
        window->set_busy(false);
    }
}

TEST_F(SetupPageTest, TypedTextReachesTheRootAndEnterActsOnlyWhereItShould) {
    show();
    window->set_page(1);
    turn();
    // Keys go to whatever holds the focus, so the test stops here if the field cannot be reached.
    ASSERT_TRUE(tab_to("account.setup.password"));
    key(Qt::Key_A);
    key(Qt::Key_Return);
    EXPECT_EQ(window->setup_password(), QStringLiteral("a"));
    // The only call comes from typing "a"; Return in the first password field raises nothing.
    EXPECT_EQ(calls(true), (Calls{"update_password_strength"}));
    key(Qt::Key_Tab);
    // One Tab has to lead straight from the password to its confirmation, with nothing focusable
    // between them.
    ASSERT_TRUE(focused("account.setup.password-confirm"));
    key(Qt::Key_B);
    key(Qt::Key_Return);
    EXPECT_EQ(window->setup_password_confirm(), QStringLiteral("b"));
    // The list has grown since the last check and was not cleared. Typing "b" added no second
    // strength update, so the rating follows the first field only, and Return in the second field
    // added the advance.
    EXPECT_EQ(calls(true), (Calls{"update_password_strength", "advance_encryption_setup"}));

    window->set_password_strength_text(QStringLiteral("太短"));
    window->set_password_strength_tone(4);
    turn();
    // The controller supplies the bare rating and the page puts "强度：" before it. Only the text is
    // checked here, not the effect of the tone.
    EXPECT_EQ(text("strength"), QStringLiteral("强度：太短"));

    clear_calls();
    window->set_setup_step(2);
    turn();
    // Return in group 3 must not advance, because another field follows it. After one Tab the
    // focus is on the next field, and there Return does advance.
    ASSERT_TRUE(tab_to("account.setup.confirm-3"));
    key(Qt::Key_X);
    key(Qt::Key_Return);
    // The typed letter arrives in lower case, so the page hands over the input as typed and leaves
    // any normalising to others.
    EXPECT_EQ(window->confirm_group_3(), QStringLiteral("x"));
    EXPECT_EQ(calls(), Calls{});
    key(Qt::Key_Tab);
    key(Qt::Key_Return);
    EXPECT_EQ(calls(), (Calls{"advance_encryption_setup"}));

    clear_calls();
    window->set_device_name(QStringLiteral("办公室"));
    window->set_setup_step(3);
    turn();
    EXPECT_EQ(text("account.setup.device-name"), QStringLiteral("办公室"));
    ASSERT_TRUE(tab_to("account.setup.device-name"));
    key(Qt::Key_Return);
    // On the device name step Return raises the finishing callback, the same one as the button of
    // that step in ordinary setup.
    EXPECT_EQ(calls(), (Calls{"finish_encryption_setup"}));
}

TEST_F(SetupPageTest, CopyLeavesTheClipboardToTheControllerAndSaveAsksForAFile) {
    show();
    window->set_recovery_key(QString::fromLatin1(kKey));
    window->set_setup_step(1);
    window->set_page(1);
    turn();
    EXPECT_EQ(text("account.setup.recovery-key"), QString::fromLatin1(kKey));
    click("account.setup.copy");
    click("account.setup.save-file");
    EXPECT_EQ(calls(), (Calls{"notify_recovery_key_copied", "save_recovery_key_file"}));
    // The copy button must not work by selecting the shown key: after the click nothing in that
    // text is selected, and the callback is the only trace.
    EXPECT_EQ(item_property("account.setup.recovery-key", "selectedText").toString(), QString());
    // Without a key neither acts.
    clear_calls();
    window->set_recovery_key(QString());
    turn();
    click("account.setup.copy");
    // Each button is tried by a different route, one by mouse and one by accessible press.
    press_accessibly("account.setup.save-file");
    EXPECT_EQ(calls(), Calls{});
}

TEST_F(RestorePageTest, ReadingTheDeviceListSaysSoAndNoDevicesOnlyAfterAnEmptyAnswer) {
    show();
    // Set before the page opens, so the first thing the page shows is the loading state and not
    // the sentence for an empty list.
    window->set_restore_sources_loading(true);
    window->set_page(4);
    turn();
    EXPECT_TRUE(is_shown("account.restore.loading"));
    EXPECT_EQ(accessible_name("account.restore.loading"), QStringLiteral("正在读取设备…"));
    // Having no rows is not enough for the empty sentence; while loading is true it must stay
    // away, as the answer is still open.
    EXPECT_EQ(find("empty"), nullptr);
    window->set_restore_sources_loading(false);
    turn();
    EXPECT_EQ(find("account.restore.loading"), nullptr);
    // Loading has ended and no rows were ever set, so the same empty list now counts as the
    // answer.
    EXPECT_EQ(text("empty"), QStringLiteral("云端还没有可恢复的设备。"));
    sources();
    turn();
    EXPECT_EQ(find("empty"), nullptr);
}

TEST_F(RestorePageTest, RowsFromTheControllerAreRadioCardsThatReportTheirIndex) {
    show();
    sources();
    versions();
    window->set_page(4);
    turn();
    EXPECT_EQ(accessible_role("account.restore.source.0"), QAccessible::RadioButton);
    EXPECT_EQ(accessible_name("account.restore.source.0"), QStringLiteral("办公室（本机），最后同步 3 分钟前 · 42 条"));
    EXPECT_EQ(accessible_name("account.restore.source.1"), QStringLiteral("MacBook，只能浏览并挑选可用的命令 · 7 条"));
    // No source is chosen yet, so the step cannot be left.
    EXPECT_FALSE(item_property("account.restore.next", "enabled").toBool());
    click("account.restore.source.1");
    // The click only reports the index. The test plays the controller below and writes the index
    // back, and only after that are the card's selection and the next button checked.
    EXPECT_EQ(calls(), (Calls{"select_restore_source:1"}));
    EXPECT_TRUE(focused("account.restore.source.1"));
    window->set_restore_source_index(1);
    turn();
    EXPECT_TRUE(item_property("account.restore.source.1", "selected").toBool());
    EXPECT_TRUE(item_property("account.restore.next", "enabled").toBool());

    clear_calls();
    window->set_restore_step(1);
    // The version is chosen by its index in the rows of versions(), separately from the source
    // index.
    window->set_restore_version_index(0);
    turn();
    EXPECT_EQ(accessible_name("account.restore.version.0"), QStringLiteral("最新状态，42 条命令"));
    EXPECT_EQ(accessible_name("account.restore.version.1"), QStringLiteral("3 月 5 日"));
    click("account.restore.version.1");
    click("account.restore.back");
    click("account.restore.next");
    // The version click is reported under a different callback name than the source click, again
    // with the row's index. Back and next are only recorded; the test does not change the step in
    // answer.
    EXPECT_EQ(calls(), (Calls{"set_restore_choice:1", "restore_step_back", "advance_restore"}));
}

TEST_F(RestorePageTest, StepTwoCardsWriteTheAnswersAndAnotherPlatformKeepsCopyAndMerge) {
    show();
    window->set_restore_needs_identity(true);
    window->set_local_command_count(3);
    window->set_restore_takeover(false);
    window->set_restore_replace_all(false);
    // A foreign source is what blocks the two choices clicked below; both answers start as false,
    // so a click that got through would show as true.
    window->set_restore_source_foreign(true);
    window->set_restore_source_note(QStringLiteral("其他平台的设备只能浏览并挑选可用的命令，不能整体恢复。"));
    window->set_restore_version_label(QStringLiteral("从「MacBook」的最新状态恢复 7 条命令。"));
    window->set_restore_step(2);
    window->set_page(4);
    turn();
    EXPECT_EQ(text("notice"), QStringLiteral("其他平台的设备只能浏览并挑选可用的命令，不能整体恢复。"));
    EXPECT_EQ(text("account.restore.summary"), QStringLiteral("从「MacBook」的最新状态恢复 7 条命令。"));
    EXPECT_EQ(accessible_name("account.restore.next"), QStringLiteral("检查并恢复"));
    click("account.restore.mode.takeover");
    click("account.restore.apply.replace");
    EXPECT_FALSE(window->restore_takeover());
    EXPECT_FALSE(window->restore_replace_all());

    // The same two clicks are repeated with only this flag changed, which shows that it alone held
    // them back.
    window->set_restore_source_foreign(false);
    turn();
    click("account.restore.mode.takeover");
    click("account.restore.apply.replace");
    EXPECT_TRUE(window->restore_takeover());
    EXPECT_TRUE(window->restore_replace_all());
    click("account.restore.mode.copy");
    // Choosing copy takes back the takeover choice: the two mode cards write opposite values to
    // one flag.
    EXPECT_FALSE(window->restore_takeover());
    EXPECT_TRUE(focused("account.restore.mode.copy"));
    // The answers go through no callback.
    EXPECT_EQ(calls(), Calls{});
}

// The whole window as people see it, light and dark, for the setup steps, the replacing mode and
// the restore steps of a device of another platform: account-window-<scene>-<scheme>.png in the
// build's artifacts/account-pages.
TEST_F(RestorePageTest, ScreenshotsOfTheSetupAndRestoreSteps) {
    // The macro has to expand to a string literal, since it is joined with the rest of the path at
    // compile time.
    const QString dir = QStringLiteral(MURVALE_BINARY_DIR "/artifacts/account-pages");
    ASSERT_TRUE(QDir().mkpath(dir));
    show();
    window->set_account_email(QStringLiteral("lin@example.com"));
    window->set_account_initial(QStringLiteral("L"));
    window->set_device_name(QStringLiteral("办公室"));
    window->set_recovery_key(QString::fromLatin1(kKey));
    window->set_confirm_group_numbers(QStringLiteral("第 2、4、5、8 组"));
    window->set_password_strength_text(QStringLiteral("中"));
    window->set_password_strength_tone(1);
    sources();
    versions();
    // Index 1 is the MacBook row, so the chosen card agrees with the foreign flag, the note and
    // the label of 7 commands set below.
    window->set_restore_source_index(1);
    window->set_restore_version_index(0);
    window->set_restore_source_foreign(true);
    window->set_restore_source_note(QStringLiteral("其他平台的设备只能浏览并挑选可用的命令，不能整体恢复。"));
    window->set_restore_version_label(QStringLiteral("从「MacBook」的最新状态恢复 7 条命令。"));
    window->set_restore_takeover(false);
    window->set_restore_replace_all(false);
    window->set_local_command_count(35);
    // The action brings the window into the scene from whatever the last one left, so it can be
    // run again for each scheme.
    struct Scene {
        const char* name;
        std::function<void()> apply;
    };
    const auto setup = [this](int step, bool regenerating) {
        // Step and mode are captured by value because they are parameters of the outer lambda,
        // which has returned by the time the scene is applied.
        return [this, step, regenerating] {
            window->set_page(3);
            window->set_regenerating_key(regenerating);
            window->set_setup_step(step);
            window->set_page(1);
        };
    };
    const auto restore = [this](int step) {
        return [this, step] {
            window->set_page(3);
            window->set_restore_step(step);
            window->set_page(4);
        };
    };
    const Scene scenes[] = {{"setup-0", setup(0, false)},     {"setup-1", setup(1, false)},
                            {"setup-2", setup(2, false)},     {"setup-3", setup(3, false)},
                            {"setup-replacing-2", setup(2, true)}, {"restore-0-other-platform", restore(0)},
                            {"restore-1-other-platform", restore(1)}, {"restore-2-other-platform", restore(2)}};
    for (const auto& scene : scenes) {
        QImage shots[2];
        for (int dark = 0; dark < 2; ++dark) {
            window->set_theme_dark(dark == 1);
            scene.apply();
            // Settled once two frames in a row look alike (the 120 ms colour animations ended).
            QImage previous;
            // The first pass can never succeed, as there is no earlier frame to compare with; at
            // least two grabs are made. If frame A is followed by an equal frame B, B is the one
            // kept.
            ASSERT_TRUE(testing::spin_until([&] {
                turn();
                QImage now = window->quick_window()->grabWindow();
                const bool still = !previous.isNull() && now == previous;
                previous = now;
                return still;
            }, 10000)) << scene.name;
            shots[dark] = previous;
            const QString path = dir + QStringLiteral("/account-window-%1-%2.png")
                                           .arg(QLatin1String(scene.name), dark ? QStringLiteral("dark") : QStringLiteral("light"));
            ASSERT_TRUE(previous.save(path)) << path.toStdString();
        }
        // Index 0 holds the light shot and index 1 the dark one, both of the same scene, so the
        // scheme is the intended difference between them.
        EXPECT_NE(shots[0], shots[1]) << scene.name << ": light and dark look the same";
    }
}

}  // namespace
}  // namespace murvale::app
