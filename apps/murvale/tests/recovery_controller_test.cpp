// The startup recovery controller against a recording view and fake jobs, chooser and path check:
// the state table row by row, stale replies, closed channels, refusals while busy, the restore
// precondition and the exit rule in every phase.
#include "recovery/recovery_controller.h"
#include "shell_fakes.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace murvale::app::recovery {
namespace {

using testing::spin_until;

// Keeps each view property in a plain field, so a test reads what the controller wrote and also
// plays the user by writing `source` or `is_confirmed`. Such a write does not notify the
// controller; a test that wants an edit reported calls on_recovery_source_edited() itself. The
// class stays copyable, which fresh() and the snapshot of the stale-reply test need.
class RecordingView final : public RecoveryView {
public:
    QString source_path() const override { return source; }
    void set_source_path(const QString& v) override { source = v; }
    bool confirmed() const override { return is_confirmed; }
    void set_confirmed(bool v) override { is_confirmed = v; }
    bool busy() const override { return is_busy; }
    void set_busy(bool v) override { is_busy = v; }
    bool cancellable() const override { return is_cancellable; }
    void set_cancellable(bool v) override { is_cancellable = v; }
    bool check_passed() const override { return passed; }
    void set_check_passed(bool v) override { passed = v; }
    QString check_state() const override { return state; }
    void set_check_state(const QString& v) override { state = v; }
    QString detail_text() const override { return detail; }
    void set_detail_text(const QString& v) override { detail = v; }
    QString damaged_path() const override { return damaged; }
    void set_damaged_path(const QString& v) override { damaged = v; }
    QString damage_reason() const override { return reason; }
    void set_damage_reason(const QString& v) override { reason = v; }
    QString status_text() const override { return status; }
    void set_status_text(const QString& v) override {
        status = v;
        // Counts each write, even of an unchanged text, so "nothing was written" can be told from
        // "the same text was written again".
        ++status_writes;
    }
    Status show_window() override { return ok_status(); }
    Status hide_window() override {
        ++hides;
        return ok_status();
    }
    QWindow* toolkit_window() const override { return nullptr; }
    void set_theme_dark(bool) override {}
    void bring_to_front() override { ++raises; }

    // The check label starts with its idle text as a default of the view, so a new view shows it
    // before the controller has written any label.
    QString source, state = QStringLiteral("尚未检查"), detail, damaged, reason, status;
    bool is_confirmed = false, is_busy = false, is_cancellable = false, passed = false;
    int hides = 0, raises = 0, status_writes = 0;
};

// Passes the length along, because a string_view need not end in a null character.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The 64 letters fill the fingerprint and 12288 is the file size in bytes; both turn up again in
// the summary text that the flow test expects.
RecoveryCandidate candidate(const std::string& path, std::uint64_t count = 3) {
    return {path, std::string(64, 'a'), count, 12288};
}

// The jobs and the chooser as the test drives them: each start is recorded and its reply slot kept.
struct FakeJobs {
    // While one of these errors is set, the matching call returns it before the start is counted.
    // The vectors below therefore hold accepted starts only.
    std::optional<std::string> chooser_refusal;
    std::optional<std::string> check_start_error, commit_start_error;
    std::optional<std::string> path_refusal;
    std::vector<std::string> chooser_starts;  // start paths
    std::vector<fs::path> checks;
    std::vector<std::pair<fs::path, RecoveryCandidate>> commits;
    // A reply channel stays open as long as its sender sits here. Tests answer by send(), or
    // overwrite the sender with an empty one to close the channel without a reply.
    std::deque<ReplySender<FileChoiceReply>> picks;
    std::deque<ReplySender<Result<RecoveryCandidate>>> check_replies;
    std::deque<ReplySender<Result<RecoveryOutcome>>> commit_replies;
    std::string last_title, last_filter;

    // The lambdas capture `this`, so the object must stay where it is and outlive the controller
    // that receives them.
    RecoveryServices services() {
        RecoveryServices s;
        s.choose_file = [this](QWindow*, const std::string& title, const std::string& filter,
                               const std::string& start) -> Result<ReplyReceiver<FileChoiceReply>> {
            last_title = title;
            last_filter = filter;
            if (chooser_refusal) return make_error(*chooser_refusal);
            chooser_starts.push_back(start);
            auto [tx, rx] = make_reply_slot<FileChoiceReply>();
            picks.push_back(std::move(tx));
            // A structured binding is not moved by a plain return, so the move has to be written
            // out.
            return std::move(rx);
        };
        s.check_path = [this](const std::string& text) -> Result<fs::path> {
            if (path_refusal) return make_error(*path_refusal);
            // Even with no refusal set, an empty path is turned down; other texts pass unchanged,
            // relative ones included.
            if (text.empty()) return make_error("请填写完整路径");
            return fs::path(text);
        };
        s.start_check = [this](fs::path p, ReplySender<Result<RecoveryCandidate>> reply) -> Status {
            // Acts like a thread that could not be started: the error returns at once and the
            // reply sender is dropped with the arguments.
            if (check_start_error) return make_error(*check_start_error);
            checks.push_back(p);
            check_replies.push_back(std::move(reply));
            return ok_status();
        };
        s.start_commit = [this](fs::path dir, RecoveryCandidate c, ReplySender<Result<RecoveryOutcome>> reply) -> Status {
            if (commit_start_error) return make_error(*commit_start_error);
            commits.emplace_back(dir, c);
            commit_replies.push_back(std::move(reply));
            return ok_status();
        };
        return s;
    }
};

class RecoveryControllerTest : public ::testing::Test {
protected:
    RecoveryControllerTest() { fresh(); }

    // A new controller on a clean view and fresh jobs.
    void fresh() {
        // The old controller goes first because its services point into `jobs` and its view getter
        // into this fixture. Replacing the jobs under a live controller would also close channels
        // it may still be polling.
        controller.reset();
        jobs = FakeJobs();
        view = RecordingView();
        gone = false;
        // The getter looks at `gone` on each call, so a test can make the window vanish while a
        // job is running.
        controller = std::make_unique<RecoveryController>([this]() -> RecoveryView* { return gone ? nullptr : &view; },
                                                          "/data/dir", jobs.services());
        controller->show_damage(QStringLiteral("/data/dir/murvale.db"), "file is not a database");
    }

    // A backup named, checked and passed; the tick set.
    void checked(const std::string& path = "/backups/good.db") {
        // The assertions in this helper end only the helper, not the test that called it.
        view.source = QString::fromStdString(path);
        controller->start_recovery_check();
        ASSERT_EQ(controller->phase(), RecoveryPhase::Checking);
        // Senders already used by earlier rounds stay in the queue, so the newest one is at the
        // back.
        jobs.check_replies.back().send(candidate(path));
        // Replies are picked up by polling, not inside send(), so the test has to wait for the
        // phase to change.
        ASSERT_TRUE(spin_until([&] { return controller->phase() == RecoveryPhase::Checked; }));
        view.is_confirmed = true;
    }
    // True once none of the three polls is running, whichever job was started. It says nothing of
    // read_only_job_pending(), which some tests check separately.
    bool settled() { return !controller->pick_polling() && !controller->check_polling() && !controller->commit_polling(); }

    FakeJobs jobs;
    RecordingView view;
    bool gone = false;
    // Declared last so that it is destroyed first, before the jobs, the view and the flag its
    // callbacks refer to.
    std::unique_ptr<RecoveryController> controller;
};

TEST_F(RecoveryControllerTest, OpensWithTheDamageTextsAndIdle) {
    EXPECT_EQ(view.damaged, QStringLiteral("/data/dir/murvale.db"));
    EXPECT_FALSE(view.reason.isEmpty());
    // The detail text is built around the reason the controller wrote, so the wording of the
    // reason itself is not fixed here, only that it is not empty.
    EXPECT_EQ(view.detail, QStringLiteral("启动检查未通过：") + view.reason + QStringLiteral("\n\n当前命令库保持原位，尚未执行替换。"));
    EXPECT_EQ(view.status, qs(kStartStatus));
    EXPECT_EQ(controller->phase(), RecoveryPhase::Idle);
    EXPECT_EQ(controller->generation(), 0u);
    EXPECT_FALSE(view.is_busy || view.is_cancellable || view.passed);
    EXPECT_EQ(view.state, QStringLiteral("尚未检查"));
}

TEST_F(RecoveryControllerTest, EachStepOfTheFlowLeavesThePropertiesOfItsRow) {
    // pick started
    view.source = QStringLiteral("/start/here.db");
    controller->start_recovery_pick();
    EXPECT_EQ(jobs.last_title, std::string(kPickTitle));
    EXPECT_EQ(jobs.last_filter, std::string("Murvale SQLite 备份\0*.db;*.sqlite\0所有文件\0*.*\0\0", 50));
    ASSERT_EQ(jobs.chooser_starts, std::vector<std::string>{"/start/here.db"});
    EXPECT_EQ(controller->phase(), RecoveryPhase::Picking);
    // A pick counts as a read-only job just as a check does: the window is busy, but waiting can
    // be stopped.
    EXPECT_TRUE(view.is_busy && view.is_cancellable && controller->read_only_job_pending());
    EXPECT_EQ(view.status, QStringLiteral("正在选择恢复备份；可停止等待并保留当前数据库…"));
    // A started pick raises the generation from 0 to 1. A refused start leaves it alone, as later
    // tests check.
    EXPECT_EQ(controller->generation(), 1u);
    EXPECT_TRUE(controller->pick_polling());

    // file chosen
    jobs.picks.front().send({FileChoiceReply::Kind::chosen, "/backups/good.db", {}});
    ASSERT_TRUE(spin_until([&] { return !controller->pick_polling(); }));
    EXPECT_EQ(controller->phase(), RecoveryPhase::Idle);
    // Choosing a file discards any earlier pass and tick, so a new path cannot be restored on the
    // strength of a check of another file.
    EXPECT_FALSE(view.is_busy || view.is_cancellable || view.passed || view.is_confirmed);
    EXPECT_FALSE(controller->read_only_job_pending());
    EXPECT_EQ(view.source, QStringLiteral("/backups/good.db"));
    EXPECT_EQ(view.state, QStringLiteral("尚未检查"));
    EXPECT_EQ(view.detail, QStringLiteral("已选择备份，当前命令库未修改，请先检查备份。"));
    EXPECT_EQ(view.status, QStringLiteral("请先检查新备份，再确认恢复。"));
    EXPECT_EQ(view.raises, 1);

    // check started
    const QString detail_before = view.detail;
    controller->start_recovery_check();
    EXPECT_EQ(controller->phase(), RecoveryPhase::Checking);
    EXPECT_TRUE(view.is_busy && view.is_cancellable && controller->read_only_job_pending());
    EXPECT_FALSE(view.passed);
    EXPECT_EQ(view.state, QStringLiteral("正在检查"));
    EXPECT_EQ(view.status, QStringLiteral("正在检查备份；你可以停止等待，原命令库不会被修改。"));
    // The detail text is left as it was during the check and is replaced once the result arrives.
    EXPECT_EQ(view.detail, detail_before);
    ASSERT_EQ(jobs.checks, std::vector<fs::path>{"/backups/good.db"});

    // check passed
    jobs.check_replies.front().send(candidate("/backups/good.db", 1234567));
    ASSERT_TRUE(spin_until([&] { return !controller->check_polling(); }));
    EXPECT_EQ(controller->phase(), RecoveryPhase::Checked);
    EXPECT_FALSE(view.is_busy || view.is_cancellable);
    EXPECT_TRUE(view.passed);
    EXPECT_EQ(view.state, QStringLiteral("检查通过"));
    EXPECT_EQ(view.status, QStringLiteral("请核对摘要并勾选确认；恢复前会完整保留原命令库及附属文件。"));
    // The summary uses the values of the reply and prints the count without digit grouping:
    // 1234567, not 1,234,567.
    EXPECT_EQ(view.detail, QStringLiteral("备份检查通过\n1234567 条命令\n文件大小：12288 字节\n文件指纹（SHA-256）：") +
                               QString(64, QLatin1Char('a')) + QStringLiteral("\n来源：/backups/good.db"));
    ASSERT_TRUE(controller->checked_candidate());

    // restore started
    view.is_confirmed = true;
    controller->start_recovery_commit();
    EXPECT_EQ(controller->phase(), RecoveryPhase::Committing);
    EXPECT_TRUE(view.is_busy);
    // Unlike picking and checking, a restore cannot be stopped once started. The pass stays
    // visible while it runs.
    EXPECT_FALSE(view.is_cancellable);
    EXPECT_TRUE(view.passed);
    EXPECT_EQ(view.state, QStringLiteral("检查通过"));
    EXPECT_EQ(view.status, QStringLiteral("正在后台保全并提交恢复；安全写入期间不可中止或退出。"));
    ASSERT_EQ(jobs.commits.size(), 1u);
    EXPECT_EQ(jobs.commits[0].first, fs::path("/data/dir"));
    // The restore receives the whole candidate the check returned, not just a path, together with
    // the data folder given to the constructor.
    EXPECT_EQ(jobs.commits[0].second, candidate("/backups/good.db", 1234567));

    // restore succeeded
    jobs.commit_replies.front().send(RecoveryOutcome{"/data/dir/recovery/incident-1", "/data/dir/murvale.db", 3});
    ASSERT_TRUE(spin_until([&] { return !controller->commit_polling(); }));
    EXPECT_EQ(controller->phase(), RecoveryPhase::Restored);
    EXPECT_TRUE(controller->restored());
    EXPECT_FALSE(view.is_busy || view.is_cancellable || view.passed || view.is_confirmed);
    // The label keeps its last text while the passed flag is cleared, so the two must not be taken
    // as one state.
    EXPECT_EQ(view.state, QStringLiteral("检查通过"));
    // The count comes from the outcome of the restore (3), not from the checked candidate
    // (1234567).
    EXPECT_EQ(view.status, QStringLiteral("恢复完成：3 条命令；原现场保留在 /data/dir/recovery/incident-1"));
    EXPECT_EQ(view.hides, 1);
}

TEST_F(RecoveryControllerTest, APickWithoutANewPathReturnsToThePhaseItStartedFrom) {
    struct Case {
        const char* name;
        FileChoiceReply reply;
        bool disconnect;
        bool edit_text;
        const char* status;
    };
    const Case cases[] = {
        {"cancelled", {FileChoiceReply::Kind::cancelled, {}, {}}, false, false, "已取消选择，所选备份保持不变。"},
        {"failed", {FileChoiceReply::Kind::failed, {}, "对话框出错"}, false, false, "无法选择备份：对话框出错"},
        {"closed channel", {}, true, false, "无法选择备份：文件选择辅助进程未返回结果"},
        {"path changed meanwhile", {FileChoiceReply::Kind::chosen, "/other.db", {}}, false, true,
         "你已选择其他备份，未采用先前的文件选择结果。"},
    };
    // Done once, before the loop: each case must hand back the passed check in a state the next
    // case can start from.
    checked();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = view.source;
        controller->start_recovery_pick();
        ASSERT_EQ(controller->phase(), RecoveryPhase::Picking);
        // Changed without telling the controller, so it has to notice by itself, when the choice
        // arrives, that the path is no longer the one it started with.
        if (c.edit_text) view.source = QStringLiteral("/typed/elsewhere.db");
        // Assigning an empty sender destroys the real one, which closes the channel with no reply
        // sent.
        if (c.disconnect) jobs.picks.front() = ReplySender<FileChoiceReply>();
        else jobs.picks.front().send(c.reply);
        jobs.picks.pop_front();
        ASSERT_TRUE(spin_until([&] { return settled(); }));
        EXPECT_EQ(view.status, QString::fromUtf8(c.status));
        EXPECT_FALSE(view.is_busy || view.is_cancellable || controller->read_only_job_pending());
        // The passed check and its tick still work: the restore button does what it shows.
        EXPECT_EQ(controller->phase(), RecoveryPhase::Checked);
        EXPECT_TRUE(view.passed && view.is_confirmed);
        // The window comes to the front after a cancelled, failed or closed pick, but not when the
        // user has typed another path meanwhile.
        EXPECT_EQ(view.raises, c.edit_text ? 0 : 1);
        view.raises = 0;
        // Puts the checked path back; with another path in the field the restore after the loop
        // would be refused.
        view.source = source;
    }
    controller->start_recovery_commit();
    EXPECT_EQ(controller->phase(), RecoveryPhase::Committing);
}

TEST_F(RecoveryControllerTest, AChooserThatRefusesAtOnceChangesOnlyTheStatus) {
    jobs.chooser_refusal = "仍有一个文件选择器正在运行或退出中，请稍后再试";
    controller->start_recovery_pick();
    EXPECT_EQ(view.status, QStringLiteral("无法选择备份：仍有一个文件选择器正在运行或退出中，请稍后再试"));
    EXPECT_EQ(controller->phase(), RecoveryPhase::Idle);
    // A refused chooser leaves no job behind, so the generation, the pending flag and the polling
    // all stay as they were.
    EXPECT_EQ(controller->generation(), 0u);
    EXPECT_FALSE(view.is_busy || controller->read_only_job_pending() || controller->pick_polling());
}

TEST_F(RecoveryControllerTest, ARefusedPathOrAFailedCheckShowsWhyAndStartsNothingMore) {
    // refused path: no thread
    jobs.path_refusal = "请填写完整的绝对文件路径，例如 C:\\Apps\\app.exe";
    view.source = QStringLiteral("relative.db");
    controller->start_recovery_check();
    // The path is checked before a job is started, so a refused path ends in Failed with no check
    // recorded and the generation still 0.
    EXPECT_TRUE(jobs.checks.empty());
    EXPECT_EQ(controller->phase(), RecoveryPhase::Failed);
    EXPECT_EQ(view.state, QStringLiteral("检查未通过"));
    EXPECT_EQ(view.detail, QStringLiteral("备份检查未通过：请填写完整的绝对文件路径，例如 C:\\Apps\\app.exe\n\n未修改当前命令库。"));
    EXPECT_EQ(view.status, QStringLiteral("请核对路径后重新选择有效的 Murvale 备份。"));
    EXPECT_EQ(controller->generation(), 0u);
    jobs.path_refusal.reset();

    // the thread cannot start
    jobs.check_start_error = "Resource temporarily unavailable (os error 11)";
    view.source = QStringLiteral("/b.db");
    controller->start_recovery_check();
    EXPECT_EQ(controller->phase(), RecoveryPhase::Failed);
    EXPECT_FALSE(view.is_busy || view.is_cancellable || controller->read_only_job_pending());
    EXPECT_EQ(view.state, QStringLiteral("检查未通过"));
    // When the job cannot start, the error goes into the status line; a refused path or a failed
    // check puts its reason into the detail text.
    EXPECT_EQ(view.status, QStringLiteral("无法开始检查备份：Resource temporarily unavailable (os error 11)"));
    jobs.check_start_error.reset();

    // the check fails; then its channel closes without a reply
    for (bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "closed" : "failed");
        // Failed does not block a new attempt: the same path may be checked again without an edit.
        controller->start_recovery_check();
        if (closed) jobs.check_replies.back() = ReplySender<Result<RecoveryCandidate>>();
        else jobs.check_replies.back().send(make_error("备份完整性检查失败：page 3 is never used"));
        ASSERT_TRUE(spin_until([&] { return settled(); }));
        EXPECT_EQ(controller->phase(), RecoveryPhase::Failed);
        EXPECT_EQ(view.state, QStringLiteral("检查未通过"));
        // A channel closed without a reply has no error text of its own, so the controller
        // supplies one and treats the check as failed.
        EXPECT_EQ(view.detail, closed ? QStringLiteral("备份检查未通过：未收到备份检查结果，请重新检查。\n\n未修改当前命令库。")
                                      : QStringLiteral("备份检查未通过：备份完整性检查失败：page 3 is never used\n\n未修改当前命令库。"));
        EXPECT_EQ(view.status, QStringLiteral("该文件不能用于启动恢复，请选择受支持的 Murvale 备份（格式版本 1–5）。"));
        EXPECT_FALSE(view.passed || controller->checked_candidate());
    }
}

TEST_F(RecoveryControllerTest, StaleRepliesChangeNothingAndClearThePendingFlag) {
    struct Case {
        const char* name;
        std::function<void()> make_stale;
    };
    // Three ways to abandon a running check. Each has to end in the same state, so the checks in
    // the loop make no difference between them.
    const Case cases[] = {
        {"path edited", [&] { controller->on_recovery_source_edited(); }},
        {"stopped waiting", [&] { controller->keep_current_and_exit(); }},
        {"closed while waiting", [&] { EXPECT_TRUE(controller->close_requested()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.source = QStringLiteral("/b.db");
        controller->start_recovery_check();
        ASSERT_EQ(controller->phase(), RecoveryPhase::Checking);
        c.make_stale();
        EXPECT_EQ(controller->phase(), RecoveryPhase::Idle);
        EXPECT_FALSE(view.is_busy || view.is_cancellable);
        // Until the abandoned check replies, no new pick or check may start.
        EXPECT_TRUE(controller->read_only_job_pending());
        // Both requests must be turned down while the abandoned job is still out. The single
        // recorded check is the one started at the top of the round.
        controller->start_recovery_check();
        controller->start_recovery_pick();
        EXPECT_EQ(view.status, QStringLiteral("上次只读操作仍在后台结束中，请稍后重试。"));
        EXPECT_EQ(jobs.checks.size(), 1u);
        EXPECT_TRUE(jobs.chooser_starts.empty());

        // A copy of the whole view, compared after the late reply to show that nothing was
        // written.
        const RecordingView before = view;
        jobs.check_replies.front().send(candidate("/b.db"));
        jobs.check_replies.pop_front();
        // The controller goes on polling for an abandoned job. The late reply serves just to clear
        // the pending flag; its candidate is dropped.
        ASSERT_TRUE(spin_until([&] { return settled(); }));
        EXPECT_FALSE(controller->read_only_job_pending());
        EXPECT_EQ(controller->phase(), RecoveryPhase::Idle);
        EXPECT_FALSE(controller->checked_candidate());
        // Compares the number of writes, since a rewrite of the same text would not show in the
        // text itself.
        EXPECT_EQ(view.status_writes, before.status_writes);
        EXPECT_EQ(view.detail, before.detail);
        EXPECT_EQ(view.state, before.state);
        EXPECT_FALSE(view.passed);
        // Emptied so that the next round's expectation of exactly one check holds again.
        jobs.checks.clear();
    }

    // A pick abandoned, then its late choice.
    controller->start_recovery_pick();
    controller->keep_current_and_exit();
    // Read after the exit request, so the comparison shows the effect of the late choice alone.
    const QString source = view.source;
    jobs.picks.front().send({FileChoiceReply::Kind::chosen, "/late.db", {}});
    ASSERT_TRUE(spin_until([&] { return settled(); }));
    EXPECT_FALSE(controller->read_only_job_pending());
    EXPECT_EQ(view.source, source);
    EXPECT_EQ(view.raises, 0);
}

TEST_F(RecoveryControllerTest, AReplyForAWindowThatIsGoneIsDropped) {
    view.source = QStringLiteral("/b.db");
    controller->start_recovery_check();
    // The job was started with the window present; from here on the getter returns null, as if it
    // had been destroyed during the wait.
    gone = true;
    jobs.check_replies.front().send(candidate("/b.db"));
    ASSERT_TRUE(spin_until([&] { return settled(); }));
    EXPECT_FALSE(controller->read_only_job_pending());
    EXPECT_FALSE(view.passed);
    // The label still shows the running check, which proves the reply wrote nothing, while the
    // pending flag has been cleared all the same.
    EXPECT_EQ(view.state, QStringLiteral("正在检查"));
}

TEST_F(RecoveryControllerTest, TheRestoreNeedsTheTickAndTheCheckedPath) {
    struct Case {
        const char* name;
        const char* shown;
        bool ticked;
        bool accepted;
    };
    // Paths are compared by their text after evening out separators: "//backups///good.db" counts
    // as "/backups/good.db", as do backslashes and a trailing slash. The leading separator counts,
    // so "backups/good.db" is another path and is refused.
    const Case cases[] = {
        {"unticked", "/backups/good.db", false, false},
        {"path changed", "/backups/other.db", true, false},
        {"backslashes", "\\backups\\good.db", true, true},
        {"trailing separator", "/backups/good.db/", true, true},
        {"repeated separators", "//backups///good.db", true, true},
        {"relative spelling", "backups/good.db", true, false},
        {"same", "/backups/good.db", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round needs a new check, because an accepted restore ends in Failed and a refused
        // one clears the pass and the tick.
        checked("/backups/good.db");
        view.source = QString::fromUtf8(c.shown);  // written directly, as a stale window would hold it
        view.is_confirmed = c.ticked;
        const std::size_t commits = jobs.commits.size();
        controller->start_recovery_commit();
        if (c.accepted) {
            EXPECT_EQ(jobs.commits.size(), commits + 1);
            EXPECT_EQ(controller->phase(), RecoveryPhase::Committing);
            // Answering with an error ends the restore in a phase from which the next round can
            // check again.
            jobs.commit_replies.back().send(make_error("磁盘已满"));
            ASSERT_TRUE(spin_until([&] { return settled(); }));
            EXPECT_EQ(controller->phase(), RecoveryPhase::Failed);
        } else {
            EXPECT_EQ(jobs.commits.size(), commits);
            EXPECT_EQ(view.status, QStringLiteral("所选备份或确认状态已变化，请重新检查。"));
            EXPECT_FALSE(view.passed || view.is_confirmed);
            // A refusal clears the pass and the tick in the view but keeps the phase and the
            // candidate, so the view's flag and the controller's phase differ here on purpose.
            EXPECT_EQ(controller->phase(), RecoveryPhase::Checked);
            EXPECT_TRUE(controller->checked_candidate());
        }
    }
}

TEST_F(RecoveryControllerTest, RestoreRequestsOutOfPlaceAreIgnoredOrRefused) {
    // Idle: ignored without a notice.
    const int writes = view.status_writes;
    // With no check behind it the request is dropped in silence; the count of status writes shows
    // that not even a notice appears.
    controller->start_recovery_commit();
    EXPECT_EQ(view.status_writes, writes);
    EXPECT_TRUE(jobs.commits.empty());

    // Busy: ignored.
    checked();
    // Set by hand while the phase is still Checked, so it is the view's busy flag that stops the
    // request.
    view.is_busy = true;
    controller->start_recovery_commit();
    EXPECT_TRUE(jobs.commits.empty());
    view.is_busy = false;

    // A restore already running: a second request and a check or pick are refused.
    controller->start_recovery_commit();
    ASSERT_EQ(jobs.commits.size(), 1u);
    controller->start_recovery_commit();
    controller->start_recovery_check();
    controller->start_recovery_pick();
    EXPECT_EQ(jobs.commits.size(), 1u);
    // The one check counted here comes from checked() above; the request made during the restore
    // adds none.
    EXPECT_EQ(jobs.checks.size(), 1u);
    EXPECT_TRUE(jobs.chooser_starts.empty());
    EXPECT_EQ(view.status, QStringLiteral("上次只读操作仍在后台结束中，请稍后重试。"));
    // Edits are ignored while the restore is written.
    const std::uint64_t gen = controller->generation();
    // Abandoned jobs have their generation raised and their replies dropped. A running restore
    // must keep its generation, or its result could be lost the same way.
    controller->on_recovery_source_edited();
    EXPECT_EQ(controller->generation(), gen);
    EXPECT_EQ(controller->phase(), RecoveryPhase::Committing);
}

TEST_F(RecoveryControllerTest, AFailedRestoreOrOneThatCannotStartNeedsANewCheck) {
    struct Case {
        const char* name;
        bool start_fails;
        bool closed;
        const char* status;
    };
    const Case cases[] = {
        {"cannot start", true, false, "无法开始恢复：Resource temporarily unavailable (os error 11)"},
        {"failed", false, false, "恢复未完成：磁盘已满；请核对命令库和备份后重新检查。"},
        {"closed channel", false, true, "恢复未完成：恢复工作线程未返回结果；请保留现场并重启检查；请核对命令库和备份后重新检查。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        checked();
        if (c.start_fails) jobs.commit_start_error = "Resource temporarily unavailable (os error 11)";
        controller->start_recovery_commit();
        // Cleared right after use, since the next case has to get past the start.
        jobs.commit_start_error.reset();
        if (!c.start_fails) {
            if (c.closed) jobs.commit_replies.back() = ReplySender<Result<RecoveryOutcome>>();
            else jobs.commit_replies.back().send(make_error("磁盘已满"));
            ASSERT_TRUE(spin_until([&] { return settled(); }));
        }
        EXPECT_EQ(controller->phase(), RecoveryPhase::Failed);
        // The closed channel has its own reason, set into the same sentence as an ordinary
        // failure: 恢复未完成, the reason, then the advice to check again.
        EXPECT_EQ(view.status, QString::fromUtf8(c.status));
        EXPECT_FALSE(view.is_busy || view.passed || view.is_confirmed);
        EXPECT_FALSE(controller->restored());
        // The window stays open so the status can be read. One controller serves all three cases,
        // so the count must still be 0 after the last.
        EXPECT_EQ(view.hides, 0);
        // A second request without a new check does nothing.
        view.is_confirmed = true;
        // The tick was set again just before, so it is the phase, not the tick, that holds this
        // request back.
        const std::size_t commits = jobs.commits.size();
        controller->start_recovery_commit();
        EXPECT_EQ(jobs.commits.size(), commits);
    }
}

TEST_F(RecoveryControllerTest, AnEditAfterAPassedCheckResetsIt) {
    checked();
    const std::uint64_t gen = controller->generation();
    view.source = QStringLiteral("/backups/good.db2");
    controller->on_recovery_source_edited();
    // The generation rises although no job is running: an edit outdates the finished check as
    // well.
    EXPECT_EQ(controller->generation(), gen + 1);
    EXPECT_EQ(controller->phase(), RecoveryPhase::Idle);
    EXPECT_FALSE(controller->checked_candidate());
    EXPECT_FALSE(view.passed || view.is_confirmed || view.is_cancellable);
    EXPECT_EQ(view.state, QStringLiteral("尚未检查"));
    EXPECT_EQ(view.detail, QStringLiteral("备份路径已变化，当前命令库未修改，请重新检查。"));
}

TEST_F(RecoveryControllerTest, TheExitRuleInEachPhase) {
    struct Case {
        const char* name;
        // Brings a new controller into the phase named by the case; `leaves` says whether an exit
        // is granted from there. Committing is the one phase that refuses.
        std::function<void()> reach;
        bool leaves;
    };
    const Case cases[] = {
        {"idle", [] {}, true},
        {"picking", [&] { controller->start_recovery_pick(); }, true},
        {"checking", [&] { view.source = QStringLiteral("/b.db"); controller->start_recovery_check(); }, true},
        {"checked", [&] { checked(); }, true},
        {"failed", [&] { jobs.path_refusal = "请填写完整路径"; controller->start_recovery_check(); jobs.path_refusal.reset(); }, true},
        {"committing", [&] { checked(); controller->start_recovery_commit(); }, false},
    };
    for (bool by_button : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (by_button ? " keep button" : " close request"));
            // Cases leave jobs unanswered, the restore among them, so each one starts with a new
            // controller, view and jobs.
            fresh();
            c.reach();
            // Read before the exit request, which clears it. It marks the phases with a job that
            // can be abandoned: picking and checking.
            const bool was_cancellable = view.is_cancellable;
            const std::uint64_t gen = controller->generation();
            bool left = false;
            if (by_button) {
                const int hides = view.hides;
                controller->keep_current_and_exit();
                // The button's handler returns nothing, so leaving is seen by the window being
                // hidden. A close request answers with a bool instead.
                left = view.hides > hides;
            } else {
                left = controller->close_requested();
            }
            EXPECT_EQ(left, c.leaves);
            if (!c.leaves) {
                EXPECT_EQ(view.status, qs(kCommitCannotStop));
                EXPECT_EQ(controller->phase(), RecoveryPhase::Committing);
                EXPECT_TRUE(view.is_busy);
            } else if (was_cancellable) {
                // Leaving during a pick or a check abandons the job: the generation goes up by one
                // and the pending flag stays set until the late reply is in.
                EXPECT_EQ(controller->generation(), gen + 1);
                EXPECT_EQ(controller->phase(), RecoveryPhase::Idle);
                EXPECT_FALSE(view.is_busy || view.is_cancellable);
                EXPECT_TRUE(controller->read_only_job_pending());
                // Just one of the two queues holds a sender here, depending on the case. Answering
                // it lets the pending flag clear, and the phase must stay Idle afterwards.
                if (!jobs.picks.empty()) jobs.picks.back().send({FileChoiceReply::Kind::cancelled, {}, {}});
                if (!jobs.check_replies.empty()) jobs.check_replies.back().send(make_error("x"));
                ASSERT_TRUE(spin_until([&] { return settled() && !controller->read_only_job_pending(); }));
                EXPECT_EQ(controller->phase(), RecoveryPhase::Idle);
            } else {
                // With no job to abandon, the exit leaves the generation as it was.
                EXPECT_EQ(controller->generation(), gen);
            }
            EXPECT_FALSE(controller->restored());
        }
    }
}

TEST(RecoveryPathTextTest, SameSeparatorsAndEndsAreOnePath) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // Each row compares text, not files. Separators of either kind, repeated or at the end, make
    // no difference, so "\\a\\b.db\\\\" equals "/a/b.db". Letter case and a leading separator do
    // count. Two empty texts are equal, and so are "/" and "//".
    const Case cases[] = {
        {"C:\\b\\x.db", "C:/b/x.db", true},      {"/a/b.db", "/a/b.db/", true},   {"/a//b.db", "/a/b.db", true},
        {"\\a\\b.db\\\\", "/a/b.db", true},       {"/a/b.db", "a/b.db", false},     {"/a/b.db", "/a/B.db", false},
        {"/a/b.db", "/a/b.db2", false},           {"", "", true},                   {"/", "//", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + c.b);
        EXPECT_EQ(same_path_text(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.same);
    }
}

}  // namespace
}  // namespace murvale::app::recovery
