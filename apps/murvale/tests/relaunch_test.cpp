// The elevated-rights notice and the restart with normal rights, against a recording backend.

#include "murvale/platform/fake_normal_rights.h"
#include "shell_fakes.h"
#include "startup/relaunch.h"
#include "services/ui_state.h"

#include "view_fakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

namespace murvale::app {
namespace {

using platform::NormalRightsFailure;
using platform::NormalRightsStep;
using testing::FakeLauncher;
using testing::qs;
using testing::spin_until;

// Each row is a whole command line with the program path in front, and the result is compared as
// an exact vector, so the order of the kept options counts as much as their presence. Options the
// new process must not inherit, such as --hidden, --demo and --sendto, vanish together with their
// values, and --relaunch-wait closes the list.
TEST(RelaunchArgumentsTest, KeepsTheValuedOptionsAndTheTestFlags) {
    struct Case {
        const char* name;
        cli::Args args;
        std::vector<std::string> want;
    };
    // A valued option is kept only with a usable value behind it. In {"--hotkey", "--no-hotkey"}
    // the second word is not taken as the hotkey: --hotkey is dropped and --no-hotkey survives as
    // a flag of its own. A lone "-" does count as a value, and --data-dir at the very end, with
    // nothing to follow it, is dropped.
    const std::vector<Case> cases = {
        {"nothing", {"murvale"}, {"--relaunch-wait"}},
        {"data dir kept, hidden dropped",
         {"murvale", "--hidden", "--data-dir", "D:\\Murvale data", "--demo", "5"},
         {"--data-dir", "D:\\Murvale data", "--relaunch-wait"}},
        {"all four and both flags",
         {"murvale", "--renderer", "opengl", "--no-hotkey", "--sync-server", "https://x", "--hotkey", "Ctrl+Alt+Y",
          "--test-no-tray", "--sendto", "a", "b"},
         {"--renderer", "opengl", "--no-hotkey", "--sync-server", "https://x", "--hotkey", "Ctrl+Alt+Y", "--test-no-tray",
          "--relaunch-wait"}},
        {"a value that looks like an option", {"murvale", "--hotkey", "--no-hotkey"}, {"--no-hotkey", "--relaunch-wait"}},
        {"a single hyphen is a value", {"murvale", "--sync-server", "-"}, {"--sync-server", "-", "--relaunch-wait"}},
        {"valued option last", {"murvale", "--data-dir"}, {"--relaunch-wait"}},
        {"the program path is not an argument", {"--no-hotkey"}, {"--relaunch-wait"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first element is skipped whatever it holds: the last row puts --no-hotkey there and
        // expects only --relaunch-wait back.
        EXPECT_EQ(relaunch_arguments(c.args), c.want);
    }
}

TEST(RelaunchArgumentsTest, FailureSentencesEndWithTheAdvice) {
    const std::string advice(kRelaunchAdvice);
    // Who the restart hands back to is the user sudo names: the sentence says so.
    EXPECT_EQ(relaunch_failure_text({NormalRightsStep::no_desktop_user, 0}),
              "没有找到用 sudo 启动 Murvale 的普通用户（SUDO_UID、SUDO_USER），无法自动切换权限。" + advice);
    EXPECT_EQ(relaunch_failure_text({NormalRightsStep::no_desktop_process, 0}),
              "sudo 给出的普通用户信息无效或与用户数据库不符，无法自动切换权限。" + advice);
    // For the four steps from here on, the failure's second field shows up in the sentence as the
    // error number, so 2 becomes "错误 2". The two sentences above carry no number.
    EXPECT_EQ(relaunch_failure_text({NormalRightsStep::read_session, 2}), "无法读取普通权限会话（错误 2）。" + advice);
    EXPECT_EQ(relaunch_failure_text({NormalRightsStep::open_token, 5}), "无法获取普通权限令牌（错误 5）。" + advice);
    EXPECT_EQ(relaunch_failure_text({NormalRightsStep::duplicate_token, 1}), "无法复制普通权限令牌（错误 1）。" + advice);
    EXPECT_EQ(relaunch_failure_text({NormalRightsStep::create_process, 13}), "无法自动以普通权限重启（错误 13）。" + advice);
    // The new process's own reason, or what the wait saw.
    EXPECT_EQ(relaunch_failure_text({NormalRightsStep::not_taken_over, 0, "无法创建单实例锁"}),
              "以普通权限启动的 Murvale 未能接管（无法创建单实例锁）；当前的 Murvale 继续运行。" + advice);
    // With no reason text the code decides the wording: 0 means the new process ended without a
    // word, ETIMEDOUT means the wait ran out.
    EXPECT_EQ(relaunch_failure_text({NormalRightsStep::not_taken_over, 0, ""}),
              "以普通权限启动的 Murvale 未能接管（它没有说明原因就结束了）；当前的 Murvale 继续运行。" + advice);
    // No wait is passed here, so the sentence falls back to 30 seconds; the hand-over test below
    // sets 3 seconds and expects that number instead.
    EXPECT_EQ(relaunch_failure_text({NormalRightsStep::not_taken_over, ETIMEDOUT, ""}),
              "以普通权限启动的 Murvale 未能接管（30 秒内没有接管）；当前的 Murvale 继续运行。" + advice);
    // A folder the user cannot use: quitting from the tray would not help either.
    EXPECT_EQ(relaunch_failure_text({NormalRightsStep::folder_refused, 0, "/root/data"}),
              "以普通权限运行的 Murvale 无法使用数据文件夹中的 /root/data（它不是该用户自己的文件夹，或是一个链接），"
              "所以没有重启；当前的 Murvale 继续运行。" + std::string(kFolderRefusedAdvice));
}

// Two fields, is_busy and dirty, are inputs a test sets to provoke a refusal; the others record
// what the restart code last wrote, each write replacing the one before.
class Manager final : public ManagerShellView {
public:
    bool busy() const override { return is_busy; }
    bool has_unsaved_changes() const override { return dirty; }
    QString alias_text() const override { return {}; }
    QString title_text() const override { return {}; }
    void show_notice(int k, const QString& t, const QString& m, const QString&) override {
        kind = k;
        title = t;
        message = m;
    }
    void set_notice_title(const QString&) override {}
    void set_notice_action(const QString&, bool) override {}
    void set_status_text(const QString& t) override { status = t; }
    void set_elevated_notice_visible(bool v) override { notice = v; }
    void invoke_discard() override {}
    // The notice starts as visible so that a call hiding it leaves a trace; starting from false,
    // the dismissal test would pass without any call.
    bool is_busy = false, dirty = false, notice = true;
    int kind = 0;
    QString title, message, status;
};

// Records the latest status line and counts quit requests. There is no toolkit window behind it,
// and showing or hiding it succeeds without effect.
class QuitCountingLauncher final : public LauncherLink {
public:
    QWindow* toolkit_window() const override { return nullptr; }
    bool is_shown() const override { return true; }
    void set_hide_cue(bool) override {}
    void set_status_text(const QString& t) override { status = t; }
    void set_theme_dark(bool) override {}
    Status show_window() override { return ok_status(); }
    Status hide_window() override { return ok_status(); }
    void request_manager() override {}
    void request_about() override {}
    // Counted rather than flagged, so a test can tell one quit from several.
    void request_quit() override { ++quits; }
    void request_settings() override {}
    void request_collect(const QString&) override {}
    void set_elevated_notice_visible(bool v) override { notice = v; }
    QString status;
    int quits = 0;
    bool notice = true;
};

// Puts the restart code on fakes. The dependencies and registered views outlive a single test, so
// they are set afresh before each one and taken down after it.
class RelaunchGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_ui_state();
        remember_launcher_window(&launcher);
        // The views are looked up through lambdas at the time of use, so a test opens or closes a
        // window by flipping manager_open or settings_open, even halfway through. A null result
        // stands for a window that is not open.
        set_current_manager_view([this] { return manager_open ? &manager : nullptr; });
        set_current_settings_view([this] { return settings_open ? &settings : nullptr; });
        set_review_flow(review);
        RelaunchDependencies d;
        d.args = {"/opt/murvale/murvale", "--hidden", "--data-dir", "/data", "--no-hotkey"};
        d.executable = [] { return std::optional<std::filesystem::path>("/opt/murvale/murvale"); };
        d.backend = &backend;
        d.start_thread = [this](std::function<void()> job) {
            // The attempt is counted before it may be refused, so threads counts requests to start
            // a job, including those that return false.
            ++threads;
            if (!threads_allowed) return false;
            job();  // the job posts its result; the test spins the loop for it
            return true;
        };
        set_relaunch_dependencies(d);
    }
    void TearDown() override {
        // The dependencies set above hold the address of backend and a lambda capturing this. They
        // are replaced here, while the fixture still exists, so that nothing global points into a
        // destroyed test.
        set_relaunch_dependencies(default_relaunch_dependencies({}));
        reset_ui_state();
    }

    QuitCountingLauncher launcher;
    Manager manager;
    testing::FakeSettingsView settings;
    // The fixture keeps its own reference, which lets a test change committing after the flow has
    // been registered.
    std::shared_ptr<testing::FakeReviewFlow> review = std::make_shared<testing::FakeReviewFlow>();
    platform::FakeNormalRightsBackend backend;
    bool manager_open = false, settings_open = false, threads_allowed = true;
    int threads = 0;
};

// All four obstacles are in place from the start. Each turn sees only the first one in the order,
// then removes it so that the next turn reaches the one behind it. The last, the saving settings,
// stays, so no turn ever gets as far as a restart.
TEST_F(RelaunchGuardTest, RefusalsComeInTheirOrder) {
    dialog_helper_running() = true;
    review->committing = true;
    manager_open = true;
    manager.dirty = true;
    settings_open = true;
    settings.is_saving = true;
    const std::vector<QString> expected = {
        QStringLiteral("系统文件窗口还没关闭。请先关闭文件选择窗口，再重新打开。"),
        QStringLiteral("数据库写入正在完成，请等候提交后再重启。"),
        QStringLiteral("请先保存或处理未保存的修改，再重启 Murvale。"),
        QStringLiteral("设置正在保存，请稍候再重启。"),
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        relaunch_guard();
        EXPECT_EQ(launcher.status, expected[i]);
        if (i == 0) dialog_helper_running() = false;
        if (i == 1) review->committing = false;
        // This turn also checks the manager's own notice, then swaps unsaved for busy and asks
        // again, expecting the same sentence. Both must be cleared at the end, or the fourth turn
        // would stop here instead of at the settings.
        if (i == 2) {
            EXPECT_EQ(manager.kind, 3);
            EXPECT_EQ(manager.title, qs(kRelaunchFailedTitle));
            EXPECT_EQ(manager.status, expected[i]);
            manager.dirty = false;
            manager.is_busy = true;
            relaunch_guard();
            EXPECT_EQ(launcher.status, expected[i]);  // busy counts as much as unsaved
            manager.is_busy = false;
        }
    }
    EXPECT_EQ(threads, 0);
    // A refusal must not leave the progress flag set, because a set flag makes later calls do
    // nothing.
    EXPECT_FALSE(relaunch_in_progress().load());
}

// The fixture runs the job inside the first relaunch_guard call, but its result is only posted.
// Until the loop spins, the starting text stays in place and the request still counts as running,
// which is why the second call starts no other thread.
TEST_F(RelaunchGuardTest, ASuccessfulRestartStartsOneJobAndQuits) {
    relaunch_guard();
    EXPECT_EQ(launcher.status, qs(kRelaunchStarting));
    relaunch_guard();  // pressed again while it runs: nothing more
    EXPECT_EQ(threads, 1);
    ASSERT_TRUE(spin_until([&] { return launcher.quits == 1; }, 1000));
    const auto requests = backend.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].program, "/opt/murvale/murvale");
    // From the fixture's arguments --hidden is gone, while the data folder and --no-hotkey stay in
    // their order.
    EXPECT_EQ(requests[0].args, (std::vector<std::string>{"--data-dir", "/data", "--no-hotkey", "--relaunch-wait"}));
    // The working folder is the parent of the executable path.
    EXPECT_EQ(requests[0].working_dir, "/opt/murvale");
    // Success leaves the flag set, unlike failure, so another press while the program is quitting
    // starts nothing.
    EXPECT_TRUE(relaunch_in_progress().load());  // the old process is ending
    relaunch_guard();
    EXPECT_EQ(threads, 1);
}

TEST_F(RelaunchGuardTest, AFailedRestartSaysWhyAndCanBeTriedAgain) {
    manager_open = true;
    backend.fail_with(NormalRightsFailure{NormalRightsStep::no_desktop_user, 0});
    relaunch_guard();
    const QString why = qs(relaunch_failure_text({NormalRightsStep::no_desktop_user, 0}));
    ASSERT_TRUE(spin_until([&] { return launcher.status == why; }, 1000));
    EXPECT_EQ(manager.message, why);
    EXPECT_EQ(manager.title, qs(kRelaunchFailedTitle));
    // The flag is down again after the failure; without that the second attempt below would be
    // ignored and threads would stay at 1.
    EXPECT_FALSE(relaunch_in_progress().load());
    EXPECT_EQ(launcher.quits, 0);

    // An empty failure makes the fake backend succeed from now on.
    backend.fail_with(std::nullopt);
    relaunch_guard();
    EXPECT_TRUE(spin_until([&] { return launcher.quits == 1; }, 1000));
    EXPECT_EQ(threads, 2);
}

// The new process starts in the program's folder: a folder named by --data-dir goes to it as the
// absolute path start-up made of it, and the backend checks that folder for its user. The default
// folder is this user's own: the new process takes its own user's default instead.
TEST_F(RelaunchGuardTest, TheNewProcessGetsTheDataFolderInUse) {
    struct Case {
        cli::Args args;
        std::vector<std::string> want;
        // The folder the request asks the backend to check; empty when the command line names
        // none.
        std::string checked;
    };
    const std::vector<Case> cases = {
        {{"/opt/murvale/murvale", "--data-dir", "reldata", "--no-hotkey"}, {"--data-dir", "/home/a/reldata", "--no-hotkey", "--relaunch-wait"}, "/home/a/reldata"},
        {{"/opt/murvale/murvale", "--hidden"}, {"--relaunch-wait"}, ""},
    };
    // Both rows get the same data_dir, so the difference in the requests comes only from whether
    // the arguments name --data-dir. In the first row the relative "reldata" is replaced by
    // "/home/a/reldata".
    for (const Case& c : cases) {
        RelaunchDependencies d;
        d.args = c.args;
        d.executable = [] { return std::optional<std::filesystem::path>("/opt/murvale/murvale"); };
        d.backend = &backend;
        d.data_dir = "/home/a/reldata";
        set_relaunch_dependencies(d);
        // The backend collects requests over the whole loop and the check below pairs them with
        // the rows by index, so a failed row ends the test here.
        ASSERT_TRUE(relaunch_without_elevation(&launcher).ok());
    }
    const auto requests = backend.requests();
    ASSERT_EQ(requests.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(requests[i].args, cases[i].want);
        EXPECT_EQ(requests[i].data_dir, cases[i].checked);
    }
}

// The data folder named by --data-dir is the new process's only once it took over; a wait that
// ran out says how long it waited.
TEST_F(RelaunchGuardTest, TheHandOverHookRunsOnlyOnceTheNewProcessTookOver) {
    struct Case {
        const char* name;
        std::optional<NormalRightsFailure> failure;
        std::string message;  // empty: success
    };
    const std::vector<Case> cases = {
        {"ran out of time", NormalRightsFailure{NormalRightsStep::not_taken_over, ETIMEDOUT, ""},
         "以普通权限启动的 Murvale 未能接管（3 秒内没有接管）；当前的 Murvale 继续运行。" + std::string(kRelaunchAdvice)},
        {"its own reason", NormalRightsFailure{NormalRightsStep::not_taken_over, 0, "无法创建单实例锁"},
         "以普通权限启动的 Murvale 未能接管（无法创建单实例锁）；当前的 Murvale 继续运行。" + std::string(kRelaunchAdvice)},
        {"taken over", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int handed_over = 0;
        // The hook refers to a counter local to this turn, so it is removed below before the
        // counter goes out of scope.
        set_relaunch_hand_over_hook([&handed_over] { ++handed_over; });
        RelaunchDependencies d;
        d.args = {"/opt/murvale/murvale", "--data-dir", "/data"};
        d.data_dir = "/data";
        d.executable = [] { return std::optional<std::filesystem::path>("/opt/murvale/murvale"); };
        d.backend = &backend;
        d.take_over_wait = std::chrono::seconds(3);
        set_relaunch_dependencies(d);
        backend.fail_with(c.failure);
        const Status st = relaunch_without_elevation(&launcher);
        set_relaunch_hand_over_hook(nullptr);
        EXPECT_EQ(st.ok(), c.message.empty());
        if (!st.ok()) EXPECT_EQ(st.message(), c.message);
        // Exactly one call after a takeover and none after either failure; an empty message marks
        // the successful row.
        EXPECT_EQ(handed_over, c.message.empty() ? 1 : 0);
        // The configured wait reaches the backend unchanged, whether the restart succeeds or not.
        EXPECT_EQ(backend.requests().back().take_over_wait, std::chrono::seconds(3));
    }
}

// A refused thread never posts a result, so relaunch_guard itself has to report the failure and
// lower the flag; otherwise no later attempt could start.
TEST_F(RelaunchGuardTest, AThreadThatCannotStartClearsTheRequest) {
    threads_allowed = false;
    relaunch_guard();
    EXPECT_EQ(launcher.status, qs("无法启动重启任务。" + std::string(kRelaunchAdvice)));
    EXPECT_FALSE(relaunch_in_progress().load());
}

TEST_F(RelaunchGuardTest, AMissingProgramPathIsReported) {
    RelaunchDependencies d;
    d.executable = [] { return std::optional<std::filesystem::path>(); };
    d.backend = &backend;
    set_relaunch_dependencies(d);
    const Status st = relaunch_without_elevation(&launcher);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.message(), "无法定位当前程序路径。" + std::string(kRelaunchAdvice));
    // The lookup fails before anything is asked of the backend.
    EXPECT_TRUE(backend.requests().empty());
}

TEST_F(RelaunchGuardTest, DismissingHidesBothNoticesForTheRestOfTheRun) {
    // The manager has to be open for its notice to be reachable; both fakes begin with the notice
    // showing.
    manager_open = true;
    EXPECT_FALSE(elevation_notice_dismissed());
    dismiss_elevation_notice();
    EXPECT_TRUE(elevation_notice_dismissed());
    EXPECT_FALSE(launcher.notice);
    EXPECT_FALSE(manager.notice);
}

// Takes the default start_thread instead of the fixture's synchronous one, so the job crosses a
// real thread and its result comes back through the loop.
TEST_F(RelaunchGuardTest, TheRealJobRunsOnItsOwnNamedThread) {
    RelaunchDependencies d = default_relaunch_dependencies({"/opt/murvale/murvale"});
    d.executable = [] { return std::optional<std::filesystem::path>("/opt/murvale/murvale"); };
    d.backend = &backend;
    set_relaunch_dependencies(d);
    relaunch_guard();
    ASSERT_TRUE(spin_until([&] { return launcher.quits == 1; }, 2000));
    // The expected name has 15 characters, the longest Linux allows for a thread.
    EXPECT_EQ(backend.threads(), std::vector<std::string>{"murvale-relaunc"});
}

}  // namespace
}  // namespace murvale::app
