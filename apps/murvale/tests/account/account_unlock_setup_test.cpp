// Unlock and its throttle on a fake clock; encryption setup, the recovery key, its file and its
// confirmation; registering this computer and turning sync on.

#include "account_test_support.h"

#include "account/account_key_file.h"
#include "murvale/platform/fs.h"
#include "murvale/platform/test_support.h"
#include "murvale/store/library.h"

#include <fstream>
#include <map>

#include <sys/stat.h>

namespace murvale::app::account::testing {
namespace {

using namespace std::chrono_literals;
using Call = FakeSyncPort::Call;

// Drives the account window through its setters and invoke calls against a fake sync component,
// then checks the page, the message, the stored values and the exact calls sent. Replies and
// failures are scripted before the action that uses them, and settle() lets an asynchronous answer
// reach the window before the checks. Loops that reuse one fixture forget the account window at
// the start of a pass, while stored values stay unless the test resets them. A recovery key
// waiting for confirmation lives outside the window, which is what the tests that close and reopen
// it rely on. The key file, default folder and device name functions are also tested directly,
// without a window.
constexpr const char* kKey = "ABCD-EFGH-JKMN-PQRS-TVWX-YZ01-2345-6789";
const std::string kWrongPassword = "加密密码不正确，请重新输入；忘记了可以用恢复密钥解锁。";

class Unlock : public AccountFixture {
protected:
    // Scripts one "locked" failure and submits whatever the fields hold already. The text given to
    // the fake differs from what the tests expect on screen, because for this code the window
    // shows its own wording, chosen by the kind of secret.
    void submit_wrong(bool recovery) {
        w().set_unlock_use_recovery_key(recovery);
        sync_->fail("keys.unlock", "locked", "加密密码或恢复密钥不正确");
        w().invoke_unlock_cloud_data();
        settle();
    }
};

TEST_F(Unlock, FiveWrongSecretsStartOneCooldown) {
    open_with(true, false, true, "ann@example.com", "d");
    ASSERT_EQ(w().page(), 2);
    w().set_unlock_password("wrong");
    // Failures one to four show the plain message; the fifth, after the loop, adds the cooldown
    // sentence. message() joins title and detail with a bar, so "|" alone means that no message is
    // set.
    for (int i = 0; i < 4; ++i) {
        submit_wrong(false);
        EXPECT_EQ(w().message(), "没能解锁|" + kWrongPassword) << i;
    }
    submit_wrong(false);
    EXPECT_EQ(w().message(), "没能解锁|" + kWrongPassword + "已连续输错 5 次，请等 30 秒后再试。");
    // The refused password stays in the field, so the user can correct it instead of typing it
    // again.
    EXPECT_EQ(w().unlock_password().toStdString(), "wrong");
    const std::size_t sent = sync_->calls().size();
    // 10.5 s of the 30 s have passed, which leaves 19.5 s; the message rounds up and says 20. The
    // unchanged call count shows that the attempt was stopped before it reached the sync
    // component.
    now_ += 10500ms;
    w().invoke_unlock_cloud_data();
    EXPECT_EQ(w().message(), "尝试次数太多|请等 20 秒后再试。");
    EXPECT_EQ(sync_->calls().size(), sent);
    // Over: sent again, and five more are needed for the next cooldown.
    now_ += 19500ms;
    // 10.5 s and 19.5 s make exactly 30 s, so the deadline itself already lets an attempt through.
    // The first of these four would be stopped if the cooldown still held, and sent + 4 shows that
    // none was.
    for (int i = 0; i < 4; ++i) submit_wrong(true);
    EXPECT_EQ(w().message(), "没能解锁|恢复密钥不正确，请对照你保存的恢复密钥重新输入。");
    EXPECT_EQ(sync_->calls().size(), sent + 4);
}

TEST_F(Unlock, OtherErrorsDoNotCountAndSuccessResets) {
    open_with(true, false, true);
    // The count runs 3 here, still 3 after the network error, 4 after record_wrong_secret_now()
    // and 5 with the last wrong entry, which is the one that must announce the cooldown.
    for (int i = 0; i < 3; ++i) submit_wrong(false);
    sync_->fail("keys.unlock", "network", "暂时连不上同步服务，稍后会自动重试。");
    w().invoke_unlock_cloud_data();
    settle();
    EXPECT_EQ(w().message(), "没能解锁|暂时连不上同步服务，稍后会自动重试。");
    // The security page's wrong entries add to the same count: this one is the fourth.
    record_wrong_secret_now();
    submit_wrong(false);
    EXPECT_NE(w().message().find("已连续输错 5 次"), std::string::npos);
    // One second more than the 30 s cooldown, so the correct secret below is sent and not held
    // back.
    now_ += 31s;

    // A correct secret resets the count; sent exactly as typed.
    w().set_unlock_use_recovery_key(true);
    w().set_unlock_recovery_key(" abcd-efgh ");
    sync_->reply_json("keys.unlock", "{}");
    sync_->status(true, true, true, "ann@example.com", "d");
    w().invoke_unlock_cloud_data();
    settle();
    // The unlock is the last call but one, since a successful unlock is followed by one more call;
    // back() would look at the wrong entry. The spaces and lower case in the argument show that
    // the key is not normalised before sending.
    EXPECT_EQ(sync_->calls()[sync_->calls().size() - 2], (Call{"keys.unlock", R"({"recoveryKey":" abcd-efgh "})"}));
    EXPECT_EQ(w().page(), 2);
    // Unlocking does not turn sync on by itself: page 2 stays, with the choice still to be made.
    // The typed key is cleared from its field, as it has done its work.
    EXPECT_TRUE(w().unlock_choice_pending());
    EXPECT_TRUE(w().unlock_recovery_key().isEmpty());
    EXPECT_EQ(w().notice(), "已解锁");
    // The expected note is built from a count of the commands in the open library, so the test
    // does not depend on how many the fixture puts there.
    const auto commands = runtime::count_commands(*service_).total;
    EXPECT_EQ(w().existing_commands_note().toStdString(), sync_host::existing_commands_text(commands));
    EXPECT_EQ(unlock_throttle().failures, 0u);
    EXPECT_FALSE(unlock_throttle().deadline);
}

TEST_F(Unlock, TheAnswerFollowsTheSecretThatWasSent) {
    open_with(true, false, true);
    w().set_unlock_use_recovery_key(false);
    sync_->fail("keys.unlock", "locked", "x");
    // Holding the reply leaves time to switch the form to the recovery key while the password is
    // still being checked. The message must then speak of the password, so the kind of secret has
    // to be remembered from the moment of sending and not read from the form when the answer
    // comes.
    sync_->hold("keys.unlock");
    w().invoke_unlock_cloud_data();
    ASSERT_TRUE(sync_->wait_until_held());
    w().set_unlock_use_recovery_key(true);
    sync_->release();
    settle();
    EXPECT_EQ(w().message(), "没能解锁|" + kWrongPassword);
    // An empty password is sent too.
    EXPECT_EQ(sync_->calls().back(), (Call{"keys.unlock", R"({"password":""})"}));
}

// Setup runs on page 1 in steps: 0 takes the password, 1 shows the key, 2 asks for four of its
// groups and 3 takes the device name. invoke_advance_encryption_setup() moves from one step to the
// next, and invoke_finish_encryption_setup() registers the computer from step 3.
class Setup : public AccountFixture {
protected:
    // Signed in without a key envelope, the password accepted and the key shown.
    void reach_key(const char* key = kKey) {
        open_with(true, false, false);
        ASSERT_EQ(w().page(), 1);
        sync_->reply_json("keys.init", std::string(R"({"recoveryKey":")") + key + "\"}");
        // The leading space is deliberate: it makes 11 characters, and a later check expects it in
        // the keys.init call, so trimming the password anywhere on the way would fail the test.
        w().set_setup_password(" 0123456789");
        w().set_setup_password_confirm(" 0123456789");
        w().invoke_advance_encryption_setup();
        settle();
    }
    // Splits the key at its hyphens and picks the groups the window asks for, by index from zero.
    // With the indices 0, 2, 5 and 7, kKey gives ABCD, JKMN, YZ01 and 6789. It reads the waiting
    // key, so it must run before the confirmation clears that key.
    std::vector<std::string> groups_of(const std::string& key) {
        std::vector<std::string> parts;
        std::string cur;
        for (char ch : key) {
            if (ch == '-') {
                parts.push_back(cur);
                cur.clear();
            } else {
                cur += ch;
            }
        }
        // No hyphen follows the last group, so it is added after the loop. Without this, index 7
        // of an eight-group key would lie past the end of the vector.
        parts.push_back(cur);
        std::vector<std::string> asked;
        for (std::size_t g : pending_recovery_key()->groups) asked.push_back(parts[g]);
        return asked;
    }
    // Expects at least four entries, in the order in which the groups are asked; they are indexed
    // without a length check.
    void type_groups(const std::vector<std::string>& typed) {
        w().set_confirm_group_1(QString::fromStdString(typed[0]));
        w().set_confirm_group_2(QString::fromStdString(typed[1]));
        w().set_confirm_group_3(QString::fromStdString(typed[2]));
        w().set_confirm_group_4(QString::fromStdString(typed[3]));
    }
};

TEST_F(Setup, PasswordChecksComeBeforeAnyCall) {
    open_with(true, false, false);
    struct Case {
        const char* password;
        const char* confirm;
        const char* detail;
    };
    // The first password has 9 characters, one short of the minimum. The second has exactly 10 and
    // passes that check, so its differing last digit is what gets it refused.
    const std::vector<Case> cases{
        {"123456789", "123456789", "加密密码至少需要 10 个字符。"},
        {"0123456789", "0123456788", "两次输入的加密密码不一样，请重新输入。"},
    };
    for (const auto& c : cases) {
        w().set_setup_password(c.password);
        w().set_setup_password_confirm(c.confirm);
        w().invoke_advance_encryption_setup();
        // Checked without settle(), because these refusals are made inside the invoke call itself.
        // The "status" in the list below comes from opening the window.
        EXPECT_EQ(w().message(), std::string("还不能继续|") + c.detail);
    }
    EXPECT_EQ(sync_->ops(), (std::vector<std::string>{"status"}));
}

TEST_F(Setup, TheKeyIsShownConfirmedAndTheComputerRegistered) {
    reach_key();
    EXPECT_EQ(sync_->calls().back(), (Call{"keys.init", R"({"password":" 0123456789"})"}));
    EXPECT_EQ(w().setup_step(), 1);
    EXPECT_EQ(w().recovery_key().toStdString(), kKey);
    EXPECT_TRUE(w().setup_password().isEmpty());
    ASSERT_TRUE(pending_recovery_key());
    const auto g = pending_recovery_key()->groups;
    EXPECT_EQ(w().confirm_group_numbers().toStdString(), sync_host::format_group_numbers(g));
    // Indices below 8 match the eight groups of kKey. Strictly rising order also rules out asking
    // for the same group twice.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_LT(g[i], 8u);
        if (i) {
            EXPECT_LT(g[i - 1], g[i]);
        }
    }
    // Copying goes through the secret clipboard.
    w().invoke_notify_recovery_key_copied();
    EXPECT_EQ(copied_, (std::vector<std::string>{kKey}));
    EXPECT_EQ(w().notice(), "恢复密钥已复制");
    copy_result_ = make_error("剪贴板没有收下恢复密钥");
    // Hides the notice of the successful copy, so that the empty notice checked after the failed
    // copy cannot be mistaken for a leftover.
    w().set_notice_shown(false);
    w().invoke_notify_recovery_key_copied();
    EXPECT_EQ(w().message(), "没能复制恢复密钥|剪贴板没有收下恢复密钥");
    EXPECT_EQ(w().notice(), "");

    w().invoke_advance_encryption_setup();
    EXPECT_EQ(w().setup_step(), 2);
    auto asked = groups_of(kKey);
    // Three right groups and one that occurs nowhere in kKey: a single mismatch is enough to
    // refuse the whole confirmation. The retry below goes on from the same step.
    type_groups({asked[0], asked[1], asked[2], "0000"});
    w().invoke_advance_encryption_setup();
    EXPECT_EQ(w().message(), "输入的组和恢复密钥不一致|请对照你保存的恢复密钥重新输入；可以返回上一步再看一次。");
    // Lower case, spaces and hyphens inside, o/i/l for 0/1/1.
    std::vector<std::string> loose;
    // Builds the untidiest form that must still be accepted. YZ01, for example, becomes " -y z o l
    // ", so the comparison has to ignore case, spaces and hyphens and read o as 0 and l as 1.
    for (const auto& a : asked) {
        std::string t;
        for (char ch : a) {
            // The cast to unsigned char is needed because std::tolower is undefined for negative
            // values other than EOF, and a plain char may be negative.
            char c = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            if (c == '0') c = 'o';
            if (c == '1') c = 'l';
            t += c;
            t += ' ';
        }
        loose.push_back(" -" + t);
    }
    type_groups(loose);
    w().invoke_advance_encryption_setup();
    EXPECT_EQ(w().message(), "|");
    EXPECT_EQ(w().setup_step(), 3);
    // Confirming the key ends its life on this computer: it goes from the window and from the
    // waiting state together. Reading pending_recovery_key()->groups after this point would
    // dereference an empty optional.
    EXPECT_TRUE(w().recovery_key().isEmpty());
    EXPECT_FALSE(pending_recovery_key());

    // Finish: a name of spaces is refused; a padded one is registered trimmed.
    w().set_device_name("   ");
    w().invoke_finish_encryption_setup();
    EXPECT_EQ(w().message(), "还不能完成|请填写设备名称。");
    w().set_device_name("  书房电脑 ");
    // Plants results of an earlier sync before registering. The map compared below has neither of
    // them, beside the new device and space ids.
    put({{"last_sync_ms", "9"}, {"last_error", "old"}});
    sync_->reply_json("device.register", R"({"deviceId":"dev-7","spaceId":"sp-7"})");
    sync_->clear_log();
    w().invoke_finish_encryption_setup();
    settle();
    // The id is read from the store and then expected in both the registration call and the
    // engine's start, so the two must use the same one.
    const std::string id = *kv("install_id");
    EXPECT_EQ(sync_->calls(), (std::vector<Call>{{"device.register", R"({"installId":")" + id + R"(","name":"书房电脑"})"}}));
    EXPECT_EQ(binding(), (KvMap{{"account_email", "ann@example.com"}, {"device_id", "dev-7"},
                                {"device_space_id", "sp-7"}, {"device_name", "书房电脑"}, {"platform", "windows"},
                                {"sync_enabled", "1"}}));
    // The order is part of the check: the engine is started after the registration call, and a
    // sync is requested once the engine has been spawned.
    EXPECT_EQ(sync_->events(), (std::vector<std::string>{"call device.register", "spawn engine " + id, "sync now"}));
    EXPECT_EQ(w().page(), 3);
    EXPECT_EQ(w().notice(), "已开通同步");
    EXPECT_EQ(sync_status_snapshot().text, "正在同步…");
    EXPECT_EQ(sync_status_snapshot().email, "ann@example.com");
    EXPECT_EQ(tray_status_text(), std::optional<std::string>("正在同步…"));
    EXPECT_EQ(w().status_text().toStdString(), "正在同步…");
    EXPECT_EQ(w().status_tone(), 1);
}

TEST_F(Setup, ReopeningDuringTheKeyStepsReturnsToTheKey) {
    for (int step : {1, 2}) {
        SCOPED_TRACE(step);
        forget_account_window_for_tests();
        reach_key();
        if (step == 2) w().invoke_advance_encryption_setup();
        ASSERT_EQ(w().setup_step(), step);
        const auto groups = pending_recovery_key()->groups;
        w().close();
        // Closing finishes in the event loop, so the test waits until the window is really gone.
        // Opening earlier could meet the old window instead of building a new one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !has_window(); }, 5000));
        ASSERT_TRUE(pending_recovery_key());
        // After keys.init the component reports the envelope, unlocked: still the key.
        open_with(true, true, true);
        // windows_ keeps growing across the loop. A pass builds two windows, one in reach_key()
        // and one on reopening, which gives 2 after the first pass and 4 after the second.
        EXPECT_EQ(windows_.size(), static_cast<std::size_t>(step == 1 ? 2 : 4));
        EXPECT_EQ(w().page(), 1);
        EXPECT_EQ(w().setup_step(), step);
        EXPECT_EQ(w().recovery_key().toStdString(), kKey);
        EXPECT_EQ(w().confirm_group_numbers().toStdString(), sync_host::format_group_numbers(groups));
        EXPECT_FALSE(w().regenerating_key());
        EXPECT_FALSE(w().unlock_choice_pending());
        // Start fresh does not register while the key waits.
        sync_->clear_log();
        w().invoke_register_this_computer();
        // Not busy straight after the call means that no work was started, so the empty call log
        // can be checked without settle().
        EXPECT_FALSE(w().busy());
        EXPECT_TRUE(sync_->calls().empty());
    }
}

// A window closed and opened again while the key waits proposes this computer's name as a fresh
// setup does, so finishing registers under it.
TEST_F(Setup, AWindowReopenedDuringTheKeyStepsProposesTheDeviceName) {
    for (int step : {1, 2}) {
        SCOPED_TRACE(step);
        forget_account_window_for_tests();
        reach_key();
        ASSERT_EQ(w().device_name().toStdString(), default_device_name());
        if (step == 2) w().invoke_advance_encryption_setup();
        w().close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !has_window(); }, 5000));
        open_with(true, true, true);
        ASSERT_EQ(w().page(), 1);
        ASSERT_EQ(w().setup_step(), step);
        EXPECT_EQ(w().device_name().toStdString(), default_device_name());
        if (step == 1) w().invoke_advance_encryption_setup();
        // Both passes are at step 2 here, the first through the advance just above and the second
        // because it was closed there. The reopened window must accept the same groups the closed
        // one asked for.
        type_groups(groups_of(kKey));
        w().invoke_advance_encryption_setup();
        ASSERT_EQ(w().setup_step(), 3);
        sync_->reply_json("device.register", R"({"deviceId":"dev-7","spaceId":"sp-7"})");
        w().invoke_finish_encryption_setup();
        settle();
        EXPECT_EQ(w().message(), "|");
        EXPECT_EQ(w().page(), 3);
        EXPECT_EQ(kv("device_name"), std::optional<std::string>(default_device_name()));
        // Finishing has stored sync_enabled. It is taken out again so that the second pass starts
        // as a first setup does.
        put({{"sync_enabled", std::nullopt}});
    }
}

TEST_F(Setup, AKeyOfFewerThanFourGroupsIsRefused) {
    // One key has three groups, the other no hyphen at all and so a single group. Confirmation
    // needs four different groups, so such a reply is treated like a missing key: the window stays
    // at step 0 and nothing is kept.
    for (const char* key : {"ABCD-EFGH-JKMN", "ABCDEFGH"}) {
        forget_account_window_for_tests();
        reach_key(key);
        EXPECT_EQ(w().setup_step(), 0) << key;
        EXPECT_EQ(w().message(), "没能开通加密|同步组件没有返回恢复密钥") << key;
        EXPECT_FALSE(pending_recovery_key());
    }
}

TEST_F(Setup, ARegeneratedKeyEndsOnTheOverview) {
    open_with(true, true, true, "ann@example.com", "d");
    sync_->reply_json("keys.new_recovery", std::string(R"({"recoveryKey":")") + kKey + "\"}");
    start_new_recovery_key(w());
    settle();
    EXPECT_EQ(w().page(), 1);
    EXPECT_TRUE(w().regenerating_key());
    EXPECT_EQ(w().setup_step(), 1);
    // No question on sign-out for a regenerated key.
    w().invoke_advance_encryption_setup();
    type_groups(groups_of(kKey));
    // The log is emptied just before the groups are confirmed, so the empty log afterwards shows
    // that they are compared locally. A regenerated key also skips the device name step and goes
    // straight to page 3.
    sync_->clear_log();
    w().invoke_advance_encryption_setup();
    EXPECT_EQ(w().page(), 3);
    EXPECT_FALSE(w().regenerating_key());
    EXPECT_EQ(w().notice(), "已换成新的恢复密钥，旧的已失效");
    EXPECT_TRUE(sync_->calls().empty());
    EXPECT_FALSE(pending_recovery_key());
}

TEST_F(Setup, TheKeyFileIsSavedWhereTheUserChose) {
    reach_key();
    const auto target = dir_.path() / "chosen.txt";
    struct Case {
        PickOutcome outcome;
        std::string message;
        std::string notice;
    };
    // An expected message that ends in the bar, with no detail after it, is compared by its
    // beginning below. The bare "|" of the cancelled and successful picks is compared whole.
    std::vector<Case> cases{
        {{PickOutcome::Kind::cancelled, ""}, "|", ""},
        {{PickOutcome::Kind::failed, "文件选择器坏了"}, "恢复密钥没有保存|文件选择器坏了", ""},
        {{PickOutcome::Kind::chosen, (dir_.path() / "missing" / "k.txt").string()}, "恢复密钥没有保存|", ""},
        {{PickOutcome::Kind::chosen, target.string()}, "|", "恢复密钥已保存"},
        // A path whose ".." leads into the data folder through a link: refused, nothing said saved.
        {{PickOutcome::Kind::chosen, (dir_.path() / "x" / "L2" / ".." / "murvale.db").string()}, "恢复密钥没有保存|", ""},
    };
    std::filesystem::create_directories(dir_.path() / "data" / "backups");
    std::filesystem::create_directories(dir_.path() / "x");
    // The last case depends on this link. The kernel follows x/L2 to data/backups, and ".." from
    // there is data, so the path reaches the library, while folding ".." as text would give the
    // harmless-looking x/murvale.db.
    std::filesystem::create_symlink(dir_.path() / "data" / "backups", dir_.path() / "x" / "L2");
    // Looked at, never opened: a close of any descriptor of the library would drop its locks.
    const auto library_identity = [this] {
        struct stat st {};
        EXPECT_EQ(::stat((dir_.path() / "data" / "murvale.db").c_str(), &st), 0);
        // The inode number would change if the library were replaced by a renamed file, and the
        // size if it were overwritten with the short key text.
        return std::pair{st.st_ino, st.st_size};
    };
    const auto library_before = library_identity();
    for (auto& c : cases) {
        w().set_message_title("");
        w().set_notice_shown(false);
        const auto sender = hold_save_pick();
        w().invoke_save_recovery_key_file();
        // A cancelled pick sets neither a title nor a notice, so for that case the wait below runs
        // its full 500 ms and its result is dropped on purpose.
        sender->send(c.outcome);
        (void)QTest::qWaitFor([&] { return !w().message_title().isEmpty() || w().notice_shown(); }, 500);
        // rfind with position 0 can match only at the start, which makes it a prefix test. The
        // detail of these failures is left open.
        if (c.message == "恢复密钥没有保存|")
            EXPECT_EQ(w().message().rfind(c.message, 0), 0u) << w().message();
        else
            EXPECT_EQ(w().message(), c.message);
        EXPECT_EQ(w().notice(), c.notice);
    }
    // The last proposal is still the default folder and name, although earlier picks chose other
    // places.
    EXPECT_EQ(save_paths_.back(), (default_recovery_key_folder() / "Murvale 恢复密钥.txt").string());
    // The library is the one it was, still locked, and no temporary file was left beside it.
    EXPECT_EQ(library_identity(), library_before);
    // Asked from another process because POSIX record locks do not conflict within the process
    // that holds them, so a check made here would see nothing.
    EXPECT_TRUE(platform::testing::another_process_sees_lock(dir_.path() / "data" / "murvale.db"));
    for (const auto& e : std::filesystem::directory_iterator(dir_.path() / "data"))
        EXPECT_FALSE(e.path().extension() == ".tmp") << e.path();
    auto bytes = platform::read_file(target);
    ASSERT_TRUE(bytes.ok());
    // The expected file holds the same key as kKey, so a change to the key or to the wording in
    // recovery_key_file_bytes() must be made there as well.
    auto golden = platform::read_file(std::filesystem::path(MURVALE_TEST_DATA) / "account" / "recovery-key.txt");
    ASSERT_TRUE(golden.ok());
    EXPECT_EQ(*bytes, *golden);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask leaves out the file type bits. 0600 lets the owner alone read a file that can
    // unlock the cloud data.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The save pick answered after the key was confirmed (and so no longer held): nothing is written,
// and the user is told why.
TEST_F(Setup, ASavePickAnsweredAfterTheKeyWasConfirmedSaysItWasNotSaved) {
    reach_key();
    const auto sender = hold_save_pick();
    w().invoke_save_recovery_key_file();
    // An open pick does not hold up the setup: the key is confirmed, and so cleared, while the
    // chooser is still waiting for its answer.
    w().invoke_advance_encryption_setup();
    type_groups(groups_of(kKey));
    w().invoke_advance_encryption_setup();
    ASSERT_EQ(w().setup_step(), 3);
    ASSERT_FALSE(pending_recovery_key());
    const auto target = dir_.path() / "late.txt";
    sender->send({PickOutcome::Kind::chosen, target.string()});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w().message_title().isEmpty(); }, 30000));
    EXPECT_EQ(w().message(),
              "恢复密钥没有保存|这个恢复密钥已经不在本机保留（确认后或离开开通步骤时即清除），文件没有写入。");
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(w().notice(), "");
    EXPECT_EQ(w().setup_step(), 3);
}

TEST_F(Setup, ThePickRefusedAtOnceAndTheChooserGone) {
    reach_key();
    // Here the pick fails before a chooser exists, so the message is there as soon as the call
    // returns. The case below gets a valid pick whose sender is then destroyed, which the window
    // learns only later, hence the wait.
    save_pick_ = [] { return Result<PendingPick>(make_error("仍有一个文件选择器正在运行或退出中，请稍后再试")); };
    w().invoke_save_recovery_key_file();
    EXPECT_EQ(w().message(), "恢复密钥没有保存|仍有一个文件选择器正在运行或退出中，请稍后再试");
    w().set_message_title("");
    save_pick_ = [] {
        auto [s, r] = make_reply_slot<PickOutcome>();
        return Result<PendingPick>(std::move(r));  // the sender goes away unanswered
    };
    w().invoke_save_recovery_key_file();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w().message_title().isEmpty(); }, 5000));
    EXPECT_EQ(w().message(), "恢复密钥没有保存|文件选择器意外退出");
}

// The window closed before the answer: what the user asked for is done, and the window comes back
// (having read the status again) to say so or to say why not.
TEST_F(Setup, AnAnswerAfterTheWindowClosedIsShownInTheWindowOpenedAgain) {
    const auto target = dir_.path() / "after-close.txt";
    struct Case {
        const char* name;
        // Starts the action on the open window; returns what lets its answer come.
        std::function<std::function<void()>()> start;
        int page;
        std::string message;
        std::string notice;
        std::function<void()> check;
    };
    auto pick = [this](PickOutcome outcome) {
        // Two stages are needed: the outer call fixes the outcome, and the function it returns
        // opens the window and starts the pick. The sender is captured by value so that it
        // outlives that function and can answer after the window has closed.
        return [this, outcome]() -> std::function<void()> {
            reach_key();
            const auto sender = hold_save_pick();
            w().invoke_save_recovery_key_file();
            return [sender, outcome] { sender->send(outcome); };
        };
    };
    // The held call, let go.
    auto held = [this]() -> std::function<void()> {
        // The request must have reached the fake before the window closes; this places the close
        // between the request and its answer.
        EXPECT_TRUE(sync_->wait_until_held());
        return [this] { sync_->release(); };
    };
    const std::vector<Case> cases{
        {"the key file chosen", pick({PickOutcome::Kind::chosen, target.string()}), 1, "|", "恢复密钥已保存",
         [&] {
             auto bytes = platform::read_file(target);
             ASSERT_TRUE(bytes.ok());
             EXPECT_EQ(*bytes, recovery_key_file_bytes(kKey));
             EXPECT_EQ(w().recovery_key().toStdString(), kKey);
         }},
        {"the key file picker failed", pick({PickOutcome::Kind::failed, "文件选择器坏了"}), 1,
         "恢复密钥没有保存|文件选择器坏了", "", nullptr},
        {"the key made",
         [&] {
             open_with(true, false, false);
             sync_->reply_json("keys.init", std::string(R"({"recoveryKey":")") + kKey + "\"}");
             sync_->hold("keys.init");
             w().set_setup_password(" 0123456789");
             w().set_setup_password_confirm(" 0123456789");
             w().invoke_advance_encryption_setup();
             return held();
         },
         1, "|", "",
         [&] {
             EXPECT_EQ(w().setup_step(), 1);
             EXPECT_EQ(w().recovery_key().toStdString(), kKey);
             EXPECT_TRUE(pending_recovery_key());
         }},
        {"the computer registered",
         [&] {
             reach_key();
             w().invoke_advance_encryption_setup();
             type_groups(groups_of(kKey));
             w().invoke_advance_encryption_setup();
             EXPECT_EQ(w().setup_step(), 3);
             w().set_device_name(QStringLiteral("书房"));
             sync_->reply_json("device.register", R"({"deviceId":"dev-9","spaceId":"space-9"})");
             sync_->hold("device.register");
             w().invoke_finish_encryption_setup();
             return held();
         },
         3, "|", "已开通同步",
         [&] { EXPECT_EQ(kv("device_name"), std::optional<std::string>("书房")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forget_account_window_for_tests();
        std::function<void()> answer = c.start();
        ASSERT_TRUE(answer);
        // Counted after start(), which opens a window of its own. The wait below then demands
        // exactly one more, so an answer that built two windows would fail.
        const std::size_t built = windows_.size();
        w().close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !has_window(); }, 5000));
        // What the window opened again reads: the envelope, unlocked; registered after the finish.
        sync_->status(true, true, true, "ann@example.com", c.page == 3 ? "dev-9" : nullptr);
        answer();
        // The conditions are awaited together because the window can exist before it has read the
        // status and shown the outcome. The separate checks that follow tell which of them was not
        // met.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return windows_.size() == built + 1 && has_window() && !w().busy() && w().page() == c.page &&
                       w().message() == c.message && w().notice() == c.notice;
            },
            15000));
        ASSERT_TRUE(has_window());
        EXPECT_TRUE(w().toolkit_window()->isVisible());
        EXPECT_EQ(w().page(), c.page);
        EXPECT_EQ(w().message(), c.message);
        EXPECT_EQ(w().notice(), c.notice);
        if (c.check) c.check();
    }
}

// The device name as typed or pasted: a line break or tab is a space, another control character
// or a value the field may have cut is refused before anything is sent.
TEST_F(Setup, TheDeviceNameIsOneLineBeforeItIsRegistered) {
    struct Case {
        const char* name;
        QString typed;
        std::string message;
        std::optional<std::string> sent;
    };
    // The line break "\r\n" becomes one space, not two, and the tab another, giving "书房 电脑 2". The
    // joiner U+200D is kept because the emoji is built with it, while the direction override
    // U+202E is refused. The last value has 32768 UTF-16 units, one over the limit.
    const std::vector<Case> cases{
        {"line break and tab", QStringLiteral("书房\r\n电脑\t2"), "|", "书房 电脑 2"},
        {"a control character", QStringLiteral("书房\u0001"), "还不能完成|设备名称不能包含控制字符，请删掉后重新输入。",
         std::nullopt},
        {"a right-to-left override", QStringLiteral("Carol\u202e的电脑"),
         "还不能完成|设备名称不能包含改变文字方向的控制字符，请删掉后重新输入。", std::nullopt},
        {"an emoji with a joiner", QStringLiteral("\U0001F468\u200d\U0001F4BB 书房"), "|", "\U0001F468\u200d\U0001F4BB 书房"},
        {"longer than a field keeps", QString(32768, u'名'),
         "还不能完成|设备名称最多 32767 个字符，粘贴的内容可能不完整，请检查后重新输入。", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forget_account_window_for_tests();
        reach_key();
        w().invoke_advance_encryption_setup();
        type_groups(groups_of(kKey));
        w().invoke_advance_encryption_setup();
        ASSERT_EQ(w().setup_step(), 3);
        sync_->clear_log();
        sync_->reply_json("device.register", R"({"deviceId":"dev-9","spaceId":"space-9"})");
        w().set_device_name(c.typed);
        w().invoke_finish_encryption_setup();
        settle();
        EXPECT_EQ(w().message(), c.message);
        if (c.sent) {
            ASSERT_EQ(sync_->ops(), (std::vector<std::string>{"device.register"}));
            // The quotes around the name are part of the search, so a name with anything extra
            // before or after it does not match. The install id in the same arguments is left out
            // of the comparison.
            EXPECT_NE(sync_->calls()[0].args.find("\"name\":\"" + *c.sent + "\""), std::string::npos)
                << sync_->calls()[0].args;
            EXPECT_EQ(kv("device_name"), c.sent);
        } else {
            EXPECT_TRUE(sync_->calls().empty());
        }
    }
}

TEST(RecoveryKeyFile, BytesAndDefaultFolder) {
    // The CRLF line ends and the blank lines around the key are part of the expected bytes.
    EXPECT_EQ(recovery_key_file_bytes("K"),
              "Murvale 恢复密钥\r\n\r\nK\r\n\r\n忘记加密密码时，用这个恢复密钥找回云端数据。\r\n"
              "请把它存放在安全的地方，不要发给别人。\r\n");
    platform::testing::TempDir d;
    std::filesystem::create_directories(d.path() / "win" / "Documents");
    std::filesystem::create_directories(d.path() / "home" / "Documents");
    std::filesystem::create_directories(d.path() / "bare");
    const std::string win = (d.path() / "win").string(), home = (d.path() / "home" / "Documents").string(),
                      bare = (d.path() / "bare").string();
    const auto tmp = std::filesystem::temp_directory_path();
    // The first argument is a folder in which Documents is looked for, the second is a Documents
    // path itself, and the third is used as it stands. They are tried in that order and a folder
    // that does not exist is passed over: win has Documents and wins here, while bare has none in
    // the next line, so home is taken.
    EXPECT_EQ(default_recovery_key_folder(win, home, bare), d.path() / "win" / "Documents");
    EXPECT_EQ(default_recovery_key_folder(bare, home, bare), d.path() / "home" / "Documents");
    EXPECT_EQ(default_recovery_key_folder(std::nullopt, home, bare), d.path() / "home" / "Documents");
    EXPECT_EQ(default_recovery_key_folder(bare, bare + "/Documents", bare), d.path() / "bare");
    EXPECT_EQ(default_recovery_key_folder(std::nullopt, std::nullopt, bare), d.path() / "bare");
    // Reaching the temporary folder takes three failures: no Documents in bare, no bare/Documents
    // and no bare/gone. With no arguments set, the result is the same.
    EXPECT_EQ(default_recovery_key_folder(bare, bare + "/Documents", bare + "/gone"), tmp);
    EXPECT_EQ(default_recovery_key_folder(std::nullopt, std::nullopt, std::nullopt), tmp);
}

// Without a Documents folder the key is proposed in the home folder, never the temporary folder,
// which a system that keeps it in memory empties at the next boot.
TEST(RecoveryKeyFile, WithoutDocumentsTheHomeFolderIsProposed) {
    platform::testing::TempDir d;
    const std::filesystem::path home = d.path() / "home";
    std::filesystem::create_directories(home);
    std::map<std::string, std::optional<std::string>> saved;
    for (const char* name : {"HOME", "USERPROFILE", "XDG_CONFIG_HOME"}) {
        const char* v = std::getenv(name);
        // The value is copied because a later setenv may invalidate the pointer from getenv. An
        // empty optional records that the variable was not set, which is different from an empty
        // value.
        saved[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (d.path() / "config").c_str(), 1);
    ::unsetenv("USERPROFILE");
    EXPECT_EQ(default_recovery_key_folder(), home);
    std::filesystem::create_directories(home / "Documents");
    // The same call now gives another answer because the folder was created in between, so the
    // result must not be remembered from the first call.
    EXPECT_EQ(default_recovery_key_folder(), home / "Documents");
    // The environment belongs to the whole process, so later tests would otherwise see the
    // temporary home. A variable that was not set before is removed, not left empty.
    for (const auto& [name, value] : saved) {
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
}

// The key file is never written into the data folder of the open library, whichever dialog chose
// the name, directly or through a link; the folder stays byte for byte as it was.
TEST(RecoveryKeyFile, NeverWrittenIntoTheDataFolder) {
    namespace fs = std::filesystem;
    platform::testing::TempDir d;
    const fs::path data = d.path() / "D";
    // The result stays in scope to the end of the test, so the library is open during the write
    // attempts.
    auto library = store::open_store(data / "murvale.db");
    ASSERT_TRUE(library.ok()) << library.message();
    std::ofstream(data / "settings.json") << "{}";
    fs::create_directories(d.path() / "docs");
    fs::create_symlink(data / "murvale.db", d.path() / "docs" / "key.txt");
    fs::create_symlink(data, d.path() / "docs" / "data");
    // For the kernel "L2/.." is the data folder, whatever ".." folds to as text.
    fs::create_directories(data / "backups");
    fs::create_directories(d.path() / "x");
    fs::create_symlink(data / "backups", d.path() / "x" / "L2");
    const auto folder_bytes = [&] {
        std::map<std::string, std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(data))
            out[e.path().string()] = e.is_regular_file() ? platform::testing::slurp(e.path()) : "<dir>";
        // The map holds a path and its contents for a file, or a marker for a folder, so a file
        // added, removed or changed shows up as a difference.
        return out;
    };
    const auto before = folder_bytes();
    for (const fs::path& target : {data / "murvale.db", data / "murvale.db-wal", data / "murvale.db-shm",
                                   data / "murvale.db-journal", data / "settings.json", data / "Murvale 恢复密钥.txt",
                                   d.path() / "docs" / "key.txt", d.path() / "docs" / "data" / "murvale.db",
                                   d.path() / "x" / "L2" / ".." / "murvale.db"}) {
        SCOPED_TRACE(target.string());
        Status written = write_recovery_key_file(target, "KEY");
        ASSERT_FALSE(written.ok());
        // The message must name the path as the user chose it, even where a link leads somewhere
        // else.
        EXPECT_NE(written.message().find(target.string()), std::string::npos) << written.message();
    }
    EXPECT_EQ(folder_bytes(), before);
    // Comparing the data folder would not notice the link being replaced by an ordinary file,
    // because the link lies outside that folder.
    EXPECT_TRUE(fs::is_symlink(d.path() / "docs" / "key.txt"));

    const fs::path fine = d.path() / "docs" / "Murvale 恢复密钥.txt";
    // A plain new name in docs is accepted although the same folder holds links into the data
    // folder: what counts is where the target itself leads.
    ASSERT_TRUE(write_recovery_key_file(fine, "KEY").ok());
    EXPECT_EQ(platform::testing::slurp(fine), recovery_key_file_bytes("KEY"));
}

TEST(DefaultDeviceName, TrimmedHostNameOrMyComputer) {
    EXPECT_EQ(default_device_name_from(std::string(" desk-7 \t")), "desk-7");
    EXPECT_EQ(default_device_name_from(std::string("   ")), "我的电脑");
    // These two bytes are not valid UTF-8, so the fallback name is used, as it is for a blank or
    // absent host name.
    EXPECT_EQ(default_device_name_from(std::string("\xff\xfe")), "我的电脑");
    EXPECT_EQ(default_device_name_from(std::nullopt), "我的电脑");
    EXPECT_FALSE(default_device_name().empty());
}

class Register : public AccountFixture {};

TEST_F(Register, StartFreshRegistersOrOnlyTurnsSyncOn) {
    struct Case {
        const char* name;
        const char* device;  // in the status reply
        bool space_stored;
        std::vector<std::string> ops;
        std::string message;
        int page;
    };
    // The status reply decides. Without a device, the computer is registered; with one, sync is
    // turned on without a registration call, provided the space id is stored here. With neither a
    // new registration nor a stored id, the window stays on page 2 and explains why.
    const std::vector<Case> cases{
        {"new device", nullptr, false, {"status", "device.register"}, "|", 3},
        {"known device", "dev-1", true, {"status"}, "|", 3},
        {"known device, nothing stored", "dev-1", false, {"status"},
         "没能开通同步|本机没有记录设备信息，请退出登录后重新登录再开通。", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forget_account_window_for_tests();
        // The store is shared by the cases, so what the previous one left must be set or removed:
        // without this, sync_enabled from the first case would still be there in the next.
        put({{"device_space_id", c.space_stored ? std::optional<std::string>("sp-1") : std::nullopt},
             {"last_error", "old"}, {"sync_enabled", std::nullopt}});
        open_with(true, true, true, "ann@example.com", c.device);
        ASSERT_TRUE(w().unlock_choice_pending());
        sync_->status(true, true, true, "ann@example.com", c.device);
        if (!c.device) sync_->reply_json("device.register", R"({"deviceId":"dev-2","spaceId":"sp-2"})");
        // Drops the status read made on opening. The "status" at the head of each expected list is
        // therefore a fresh read, made when the user chooses to register.
        sync_->clear_log();
        w().invoke_register_this_computer();
        settle();
        EXPECT_EQ(sync_->ops(), c.ops);
        EXPECT_EQ(w().message(), c.message);
        EXPECT_EQ(w().page(), c.page);
        if (c.page == 3) {
            EXPECT_EQ(kv("sync_enabled"), std::optional<std::string>("1"));
            EXPECT_FALSE(kv("last_error"));
        }
    }
    // The new device went under this computer's name.
    EXPECT_TRUE(kv("device_name"));
}

TEST_F(Register, RegistrationErrors) {
    struct Case {
        const char* reply;
        const char* code;
        std::string message;
        int page;
    };
    // A reply without spaceId counts as a failure even though it carries a device id, and the
    // window stays on page 2. A full device list goes to page 5, where the user can remove a
    // device.
    const std::vector<Case> cases{
        {R"({"deviceId":"d"})", nullptr, "没能开通同步|同步组件没有返回设备信息", 2},
        {nullptr, "device_limit_reached", "没能开通同步|设备数量已达上限，请先在设备列表里移除不用的设备。", 5},
    };
    for (const auto& c : cases) {
        forget_account_window_for_tests();
        open_with(true, true, true);
        sync_->status(true, true, true);
        if (c.reply)
            sync_->reply_json("device.register", c.reply);
        else
            sync_->fail("device.register", c.code, "设备数量已达上限，请先在设备列表里移除不用的设备。");
        // A full device list opens the devices page, which loads the list.
        sync_->reply_json("device.list", R"({"devices":[]})");
        w().invoke_register_this_computer();
        settle();
        EXPECT_EQ(w().message(), c.message);
        EXPECT_EQ(w().page(), c.page);
        // A failed registration must not leave sync turned on.
        EXPECT_FALSE(kv("sync_enabled"));
    }
}

TEST_F(Register, SyncNowAsksARunningEngineOrStartsOne) {
    open_with(true, true, true, "ann@example.com", "d");
    sync_->set_engine_running(true);
    sync_->clear_log();
    w().invoke_sync_now();
    EXPECT_FALSE(w().busy());
    EXPECT_EQ(sync_->events(), (std::vector<std::string>{"sync now"}));
    sync_->set_engine_running(false);
    sync_->clear_log();
    w().invoke_sync_now();
    settle();
    const std::string id = *kv("install_id");
    // Without an engine the first request finds nobody to take it, so an engine is started and the
    // request is made again. With one running, the single request above was enough and the window
    // did not become busy.
    EXPECT_EQ(sync_->events(), (std::vector<std::string>{"sync now (no engine)", "spawn engine " + id, "sync now"}));
    EXPECT_EQ(w().message(), "|");
    sync_->set_engine_running(false);
    sync_->set_launch_error("找不到同步组件：没有这个文件");
    w().invoke_sync_now();
    settle();
    // The launch error appears as the detail, word for word, under the window's own title.
    EXPECT_EQ(w().message(), "没能开始同步|找不到同步组件：没有这个文件");
}

}  // namespace
}  // namespace murvale::app::account::testing
