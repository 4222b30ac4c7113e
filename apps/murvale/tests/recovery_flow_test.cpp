// The startup recovery flow offscreen with stand-in jobs: its own event loop, the initial texts,
// the theme of the settings, the close request in each situation and the result start-up gets.
#include "murvale/core/command_rules.h"
#include "murvale/store/library.h"
#include "murvale/store/store.h"
#include "recovery/recovery_jobs.h"
#include "recovery/recovery_window.h"
#include "recovery/startup_recovery.h"
#include "shell/theme.h"
#include "shell_fakes.h"
#include "ui/window_theme.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QQuickWindow>
#include <gtest/gtest.h>

#include <deque>

namespace murvale::app {
namespace {

using namespace recovery;
using testing::spin_until;

// Job services for the flow tests. A check is answered before start_check returns, while a restore
// stays open until the test sends through the sender kept in `commits`. The commit lambda captures
// `this`, so the object has to outlive each run that uses its services; as a fixture member it
// does.
struct StandInJobs {
    std::deque<ReplySender<Result<RecoveryOutcome>>> commits;
    RecoveryServices services() {
        RecoveryServices s;
        s.check_path = [](const std::string& t) -> Result<fs::path> { return fs::path(t); };
        // Sending inside the call means the reply can already be waiting when the controller gets
        // the Status back. The hash is 64 characters because that is the length of a SHA-256 in
        // hex.
        s.start_check = [](fs::path p, ReplySender<Result<RecoveryCandidate>> r) -> Status {
            r.send(RecoveryCandidate{p, std::string(64, 'b'), 3, 4096});
            return ok_status();
        };
        // Path and candidate are ignored. Parking the sender keeps the controller in Committing
        // for as long as the test needs to try the ways out.
        s.start_commit = [this](fs::path, RecoveryCandidate, ReplySender<Result<RecoveryOutcome>> r) -> Status {
            commits.push_back(std::move(r));
            return ok_status();
        };
        return s;
    }
};

// A close request as the title-bar button sends it.
bool close_window(RecoveryWindow& w) {
    // sendEvent delivers on the spot and does not take ownership, so the event can live on the
    // stack and the visibility read next already shows the window's answer: true means it agreed
    // to close.
    QCloseEvent event;
    QCoreApplication::sendEvent(w.quick_window(), &event);
    return !w.quick_window()->isVisible();
}

class StartupRecoveryFlowTest : public ::testing::Test {
protected:
    // Each run picks a theme from its mode argument, so the theme state is reset on both sides of
    // a test to keep a dark run from colouring the next one.
    void SetUp() override { reset_theme_state(); }
    void TearDown() override { reset_theme_state(); }
    StandInJobs jobs;
};

TEST_F(StartupRecoveryFlowTest, KeepingTheStateEndsTheLoopWithNothingRestoredInTheSettingsTheme) {
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        bool shown = false;
        // The call returns after the window's loop has ended, and the callback runs while the
        // window is up. `shown` proves that the expectations inside the callback were reached at
        // all.
        auto result = run_startup_recovery_window("/data/D", "file is not a database", mode, jobs.services(),
                                                  [&](RecoveryWindow& w, RecoveryController& c) {
            shown = true;
            EXPECT_TRUE(w.quick_window()->isVisible());
            EXPECT_EQ(window_theme_dark(w.root()), mode == 2);
            EXPECT_EQ(w.damaged_path(), QStringLiteral("/data/D/murvale.db"));
            EXPECT_EQ(w.status_text(), QStringLiteral("请选择备份并检查，或保留现状退出；检查不会修改命令库。"));
            EXPECT_TRUE(w.detail_text().startsWith(QStringLiteral("启动检查未通过：")));
            EXPECT_EQ(c.phase(), RecoveryPhase::Idle);
            w.invoke_keep_and_exit();
        });
        ASSERT_TRUE(result.ok()) << result.message();
        // The result has two layers: ok() says that the flow ran to its end, the value says
        // whether a library was restored. Keeping the state is therefore a success holding false.
        EXPECT_FALSE(*result);
        EXPECT_TRUE(shown);
    }
}

TEST_F(StartupRecoveryFlowTest, TheCloseButtonLeavesWhenIdleButNotWhileARestoreIsWritten) {
    // Idle: the close request hides the window and the loop ends.
    auto idle = run_startup_recovery_window("/data/D", "x", 1, jobs.services(),
                                            [&](RecoveryWindow& w, RecoveryController&) { EXPECT_TRUE(close_window(w)); });
    ASSERT_TRUE(idle.ok());
    EXPECT_FALSE(*idle);

    // A restore: refused while it is written; its success hides the window and reports restored.
    auto restored = run_startup_recovery_window("/data/D", "x", 1, jobs.services(), [&](RecoveryWindow& w, RecoveryController& c) {
        // The steps build on each other: a named path allows the check, a passed check allows the
        // tick, and the tick allows the restore. The pass is awaited because the reply is taken up
        // by the event loop.
        w.set_source_path(QStringLiteral("/b/good.db"));
        w.invoke_check_backup();
        ASSERT_TRUE(spin_until([&] { return w.check_passed(); }));
        w.set_confirmed(true);
        w.invoke_restore_backup();
        ASSERT_EQ(c.phase(), RecoveryPhase::Committing);
        // The commit sender is still parked, so the close request, the keep action and the
        // termination request must each leave the window visible.
        EXPECT_FALSE(close_window(w));
        EXPECT_EQ(w.status_text(), QStringLiteral("安全写入正在完成，当前不能中断或退出；请等待结果。"));
        w.invoke_keep_and_exit();
        EXPECT_TRUE(w.quick_window()->isVisible());
        request_startup_recovery_close();  // a termination signal: refused too
        EXPECT_TRUE(w.quick_window()->isVisible());
        ASSERT_EQ(jobs.commits.size(), 1u);
        // This reply is what ends the run, since the ways out tried above were refused. No further
        // user action follows, and the run then yields true.
        jobs.commits.front().send(RecoveryOutcome{"/data/D/recovery/incident-1", "/data/D/murvale.db", 3});
    });
    ASSERT_TRUE(restored.ok()) << restored.message();
    EXPECT_TRUE(*restored);

    // A check that the user stops waiting for: the window ends at once.
    RecoveryServices slow = jobs.services();
    // Declared before the run so that the unanswered sender outlives the window. `slow` replaces
    // just the check; its commit job still belongs to `jobs`.
    std::deque<ReplySender<Result<RecoveryCandidate>>> held;
    slow.start_check = [&](fs::path, ReplySender<Result<RecoveryCandidate>> r) -> Status {
        held.push_back(std::move(r));
        return ok_status();
    };
    auto stopped = run_startup_recovery_window("/data/D", "x", 1, slow, [&](RecoveryWindow& w, RecoveryController&) {
        w.set_source_path(QStringLiteral("/b/slow.db"));
        w.invoke_check_backup();
        EXPECT_EQ(w.keep_label(), QStringLiteral("停止等待并退出"));
        EXPECT_TRUE(close_window(w));
    });
    ASSERT_TRUE(stopped.ok());
    EXPECT_FALSE(*stopped);
    // One check was started and its sender is still held, so the window closed without having an
    // answer.
    EXPECT_EQ(held.size(), 1u);
}

TEST_F(StartupRecoveryFlowTest, ATerminationSignalWhileIdleEndsTheWindow) {
    auto result = run_startup_recovery_window("/data/D", "x", 1, jobs.services(),
                                              [&](RecoveryWindow&, RecoveryController&) { request_startup_recovery_close(); });
    ASSERT_TRUE(result.ok());
    EXPECT_FALSE(*result);
    request_startup_recovery_close();  // nothing runs now: nothing happens
}

TEST(RecoveryProgramServicesTest, TheRealJobsAnswerOnceAndTheStandInsRefuseClearly) {
    RecoveryServices services = program_recovery_services();
    testing::TempDir dir;
    const fs::path backup = dir / "good.db";
    {
        auto conn = store::open_store(backup);
        ASSERT_TRUE(conn.ok()) << conn.message();
        // Three saved commands give the count of 3 expected from the check below. The enclosing
        // block ends the connection's life before the check opens the same file.
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(store::save_command(*conn, new_command("c" + std::to_string(i), "命令", "C:\\Apps\\c.exe")).ok());
    }
    // The check thread on a real backup, and on a file that is not there.
    for (bool present : {true, false}) {
        SCOPED_TRACE(present ? "backup" : "missing");
        // A sender is moved into its job, so each pass needs a new slot. start_check reports
        // success for both files; that the file is absent comes through the reply, not through the
        // Status.
        auto [tx, rx] = make_reply_slot<Result<RecoveryCandidate>>();
        ASSERT_TRUE(services.start_check(present ? backup : dir / "missing.db", std::move(tx)).ok());
        auto reply = rx.recv();
        ASSERT_TRUE(reply.has_value());
        ASSERT_EQ(reply->ok(), present) << (reply->ok() ? std::string() : reply->message());
        if (present) {
            EXPECT_EQ((*reply)->count, 3u);
            EXPECT_EQ((*reply)->sha256.size(), 64u);
        }
    }
    // The typed path: this system's spelling of the local path rules.
    EXPECT_EQ(services.check_path("relative.db").message(), "请填写完整的绝对文件路径，例如 /opt/apps/app");
    EXPECT_EQ(services.check_path("").message(), "请填写完整路径");
    EXPECT_EQ(*services.check_path(backup.string()), backup);
}

}  // namespace
}  // namespace murvale::app
