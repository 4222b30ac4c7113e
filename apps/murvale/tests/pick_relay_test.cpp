// The file choice relayed to the callers that keep reply types of their own: the recovery window's
// backup choice and the command manager's file and folder picks. Each outcome of the pick (chosen,
// cancelled, failed, ended without an answer) and a refusal arrive in the caller's form.
#include "recovery/recovery_jobs.h"
#include "services/file_choice.h"
#include "services/pick_relay.h"
#include "services/ui_state.h"
#include "shell_fakes.h"
#include "startup/manager_wiring.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace murvale::app {
namespace {

using testing::spin_until;

// Plays the picking side in the test's own process: the opener installed here records what it was
// asked and keeps the sending end, while the code under test holds the receiving end. A test
// starts a pick, calls answer(), then wait().
class PickRelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The mode lives outside the fixture, so the old value is kept and put back in TearDown;
        // otherwise later tests in the same process would run with the built-in mode.
        before_ = ui_flags().file_picker;
        publish_file_picker_mode(FilePickerMode::built_in);
        install_local_browser_opener([this](std::string_view title, std::string_view start, std::string_view,
                                            bool folder, bool) -> Result<PendingPick> {
            last_title = std::string(title);
            last_start = std::string(start);
            last_folder = folder;
            // Refuses before a reply slot exists, so the caller gets an error instead of a
            // receiver and `sender` is left as it was.
            if (refusal) return make_error(*refusal);
            auto [tx, rx] = make_reply_slot<PickOutcome>();
            // Only the latest pick can be answered: emplace destroys a sending end still held from
            // an earlier one.
            sender.emplace(std::move(tx));
            return std::move(rx);
        });
    }
    void TearDown() override {
        // The opener captures `this`, so it has to go before the fixture is destroyed.
        install_local_browser_opener(nullptr);
        publish_file_picker_mode(before_);
    }
    // Answers the open pick: with `outcome`, or by dropping the sending end.
    void answer(const std::optional<PickOutcome>& outcome) {
        // A failed assertion here leaves only answer(), not the test that called it.
        ASSERT_TRUE(sender);
        if (outcome) sender->send(*outcome);
        // Dropping the sending end after a send still lets the value arrive as ready; with nothing
        // sent, the receiver sees disconnected.
        sender.reset();
    }
    template <class T>
    ReplyPoll wait(ReplyReceiver<T>& rx, std::optional<T>& out) {
        // The result of spin_until is not looked at: if the time runs out, `state` is still
        // pending and the caller's comparison with ready or disconnected fails.
        ReplyPoll state = ReplyPoll::pending;
        spin_until([&] { return (state = rx.poll(out)) != ReplyPoll::pending; });
        return state;
    }

    FilePickerMode before_{};
    std::optional<ReplySender<PickOutcome>> sender;
    // While set, every pick is refused with this text; it stays in force until the test ends or
    // clears it.
    std::optional<std::string> refusal;
    std::string last_title, last_start;
    bool last_folder = false;
};

struct Case {
    const char* name;
    std::optional<PickOutcome> outcome;  // none: the picking side ended without an answer
};
const Case kCases[] = {
    {"chosen", PickOutcome::chosen("/备份/murvale-2026.db")},
    {"cancelled", PickOutcome::cancelled()},
    {"failed", PickOutcome::failed("无法读取目录：权限不够 (os error 13)")},
    {"gone", std::nullopt},
};

TEST_F(PickRelayTest, TheRecoveryBackupChoiceGetsEachOutcome) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        auto pick = recovery::choose_backup_file(nullptr, "选择备份", "备份\0*.db\0\0", "/start/x.db");
        ASSERT_TRUE(pick.ok()) << pick.message();
        EXPECT_EQ(last_title, "选择备份");
        EXPECT_EQ(last_start, "/start/x.db");
        EXPECT_FALSE(last_folder);
        answer(c.outcome);
        std::optional<recovery::FileChoiceReply> got;
        const ReplyPoll state = wait(*pick, got);
        // Must come before the switch: without an outcome both `c.outcome` and `got` are empty and
        // may not be dereferenced.
        if (!c.outcome) {
            EXPECT_EQ(state, ReplyPoll::disconnected);
            continue;
        }
        ASSERT_EQ(state, ReplyPoll::ready);
        switch (c.outcome->kind) {
            case PickOutcome::Kind::chosen:
                EXPECT_EQ(got->kind, recovery::FileChoiceReply::Kind::chosen);
                EXPECT_EQ(got->path, std::filesystem::path("/备份/murvale-2026.db"));
                break;
            case PickOutcome::Kind::cancelled: EXPECT_EQ(got->kind, recovery::FileChoiceReply::Kind::cancelled); break;
            case PickOutcome::Kind::failed:
                EXPECT_EQ(got->kind, recovery::FileChoiceReply::Kind::failed);
                EXPECT_EQ(got->error, c.outcome->text);
                break;
        }
    }
    // A refusal comes back at once, with the pick's own sentence.
    refusal = "已有一个本地文件浏览窗口打开，请先完成或取消";
    EXPECT_EQ(recovery::choose_backup_file(nullptr, "t", "", "").message(), *refusal);
    // The same refusal has to come through the service table as through the direct call above.
    EXPECT_EQ(recovery::program_recovery_services().choose_file(nullptr, "t", "", "").message(), *refusal);
}

TEST_F(PickRelayTest, TheManagerPicksGetEachOutcome) {
    for (bool folder : {false, true}) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + (folder ? " folder" : " file"));
            auto pick = manager_path_choice(folder ? choose_discovery_folder(nullptr)
                                                   : choose_file(nullptr, "选择命令目标", "所有文件\0*.*\0\0", "/opt/a"));
            ASSERT_TRUE(pick.ok()) << pick.message();
            EXPECT_EQ(last_folder, folder);
            answer(c.outcome);
            // Three layers: the outer optional is filled by the poll, the Result tells a failed
            // pick from an answered one, and the inner optional is empty for a cancelled pick. So
            // `**got` is the inner optional.
            std::optional<Result<std::optional<std::string>>> got;
            const ReplyPoll state = wait(*pick, got);
            if (!c.outcome) {
                EXPECT_EQ(state, ReplyPoll::disconnected);
                continue;
            }
            // A failed pick is ready too, since its error is an answer that was delivered;
            // disconnected is kept for a picking side that went away.
            ASSERT_EQ(state, ReplyPoll::ready);
            switch (c.outcome->kind) {
                case PickOutcome::Kind::chosen: EXPECT_EQ(**got, std::optional<std::string>("/备份/murvale-2026.db")); break;
                case PickOutcome::Kind::cancelled: EXPECT_EQ(**got, std::nullopt); break;
                case PickOutcome::Kind::failed: EXPECT_EQ(got->message(), c.outcome->text); break;
            }
        }
    }
    refusal = "无法创建文件浏览窗口：界面尚未启动";
    EXPECT_EQ(manager_path_choice(choose_discovery_folder(nullptr)).message(), *refusal);
}

TEST_F(PickRelayTest, DroppingTheCallersReceiverLeavesThePickAloneAndTheRelayEndsWithIt) {
    // Counts the relays by the timers that are children of the application object, so a relay
    // shows up as one more timer than the baseline taken next.
    auto relays = [] { return QCoreApplication::instance()->findChildren<QTimer*>().size(); };
    const auto before = relays();
    {
        // The inner scope destroys the caller's receiver while `sender` is still open, which
        // leaves the relay holding the pick's receiver alone.
        auto pick = manager_path_choice(choose_file(nullptr, "t", "", ""));
        ASSERT_TRUE(pick.ok());
        EXPECT_EQ(relays(), before + 1);
    }
    // The picking side still answers into its own channel; the relay then goes.
    answer(PickOutcome::chosen("/a"));
    // The relay does not end inside answer(), so the event loop has to run until the count is back
    // at the baseline.
    EXPECT_TRUE(spin_until([&] { return relays() == before; }));
}

}  // namespace
}  // namespace murvale::app
