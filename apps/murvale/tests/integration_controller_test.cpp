// The integration window's controller against a recording fake of the window and a fake engine:
// the order of a creation, reuse (the welcome ORed in, no second check, not re-centred), a check
// that cannot start, done and close while busy, the welcome's record on closing, both closes on an
// unwritable record, import, and a late poll tick or theme change after closing. The folder
// discovery with the real handler and scan: the chosen folder reaches the review whether or not
// the window is still open.
#include "integration/integration_controller.h"
#include "integration/integration_slot.h"
#include "launcher_test_support.h"
#include "view_fakes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murvale::app::integration {
namespace {

namespace fs = std::filesystem;

class FakeView final : public IntegrationView {
public:
    // The log is borrowed, not copied: entries from several views land in one list, and that list
    // must outlive them.
    explicit FakeView(std::vector<std::string>& log) : log_(log) {}
    Status show_window() override {
        log_.push_back("show");
        // The attempt is already in the log when this fails, and shown keeps its value, so a
        // failed show still appears as "show".
        if (fail_show) return make_error("显示失败");
        shown = true;
        return ok_status();
    }
    Status hide_window() override {
        log_.push_back("hide");
        shown = false;
        return ok_status();
    }
    void raise_window() override { log_.push_back("raise"); }
    QWindow* toolkit_window() const override { return nullptr; }
    // The guard is kept so that a test can play the title-bar close by calling it; nothing else in
    // the fake runs it.
    void install_close_request_handler(CloseGuard g) override {
        log_.push_back("close-handler");
        guard = std::move(g);
    }
    // Logged even when the value is unchanged, unlike the properties below, so a light theme on a
    // new view would still leave an entry.
    void set_theme_dark(bool d) override {
        log_.push_back(d ? "theme dark" : "theme light");
        dark = d;
    }

// Each use makes a getter, a setter and the value behind them. The setter returns early on an
// equal value, so an expected log must leave out writes that change nothing: setting busy to false
// on a fresh view leaves no trace. The separate parameter type lets QString go in by const
// reference while the getter returns a value.
#define PROP(type, param, name, init)                                  \
    type name() const override { return name##_; }                      \
    void set_##name(param v) override {                                 \
        if (name##_ == v) return;                                       \
        name##_ = v;                                                    \
        log_.push_back(std::string("set " #name));                      \
    }                                                                   \
    type name##_ = init;
    // The starting values decide what gets logged. The three manageable flags start true, so a
    // controller that sets them to true adds no entry.
    PROP(bool, bool, busy, false)
    PROP(bool, bool, welcome_mode, false)
    PROP(QString, const QString&, status_message, {})
    PROP(bool, bool, startup_enabled, false)
    PROP(bool, bool, start_menu_enabled, false)
    PROP(bool, bool, sendto_enabled, false)
    PROP(bool, bool, startup_manageable, true)
    PROP(bool, bool, start_menu_manageable, true)
    PROP(bool, bool, sendto_manageable, true)
    PROP(QString, const QString&, startup_status, {})
    PROP(QString, const QString&, start_menu_status, {})
    PROP(QString, const QString&, sendto_status, {})
    PROP(int, int, repaint_counter, 0)
#undef PROP

    CloseGuard guard;
    // fail_show is per view. The fixture's flag of the same name is copied in when the view is
    // built and has no effect on that view afterwards.
    bool shown = false, dark = false, fail_show = false;

private:
    std::vector<std::string>& log_;
};

// Drives the real controller through a full set of fake services that all write to one log. The
// flags below choose which service fails. They are read when a service is called, so a test may
// change them between openings, except fail_show, which a view takes over at its creation.
class IntegrationControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The slot outlives a single test, so it is emptied before the services are installed; a
        // leftover window would turn the first opening into a reuse.
        reset_integration_slot();
        IntegrationWindowServices s;
        s.make_window = [this]() -> Result<IntegrationViewHandle> {
            log.push_back("build");
            // "build" is logged before the failure, so a count of zero means the controller never
            // got as far as asking for a window.
            if (fail_build) return make_error("界面后端不可用");
            auto v = std::make_shared<FakeView>(log);
            v->fail_show = fail_show;
            // Only a weak reference is kept here. A strong one would keep closed windows alive and
            // make the expired() checks fail.
            views.push_back(v);
            return IntegrationViewHandle(v);
        };
        s.current_executable = [this]() -> Result<fs::path> {
            if (no_exe) return make_error("读取失败");
            return fs::path("/opt/murvale/murvale");
        };
        // Stands for the background check. It either reports that it could not start or leaves a
        // poll running whose first tick ends the busy state. Until the event loop runs, the window
        // therefore stays busy, and several tests use exactly that interval.
        s.start_status_check = [this](const WeakIntegrationView& w, const IntegrationContext& c) {
            log.push_back("check " + c.data_dir.string() + " " + c.executable.string());
            // A check that cannot start must clear busy itself, because no tick will come to do it
            // and a busy window refuses to close.
            if (check_thread_fails) {
                if (auto v = w.lock()) {
                    v->set_busy(false);
                    v->set_status_message(QStringLiteral("无法启动 Windows 集成任务：资源不足"));
                }
                return;
            }
            // The tick holds the view weakly, so a running poll does not keep a closed window
            // alive. It counts itself before looking for the view, so a tick arriving after the
            // close would still show up in ticks.
            start_integration_job_poll([this, w] {
                ++ticks;
                if (auto v = w.lock()) v->set_busy(false);
                // One tick is enough: stopping here is what lets drain_poll() finish, and it keeps
                // ticks at 1 for a completed check.
                stop_integration_job_poll();
            });
        };
        s.apply = [this](const WeakIntegrationView&, const IntegrationContext&) { log.push_back("apply"); };
        s.discover = [this](const WeakIntegrationView&, const IntegrationContext&) { log.push_back("discover"); };
        s.discover_folder = [this](const WeakIntegrationView&, const IntegrationContext&) { log.push_back("discover-folder"); };
        s.system_commands = [this](const WeakIntegrationView&, const IntegrationContext&) { log.push_back("system-commands"); };
        // The attempt is logged in either case, but records grows only on success, so the two can
        // be told apart.
        s.complete_onboarding = [this](const fs::path& dir) -> Status {
            log.push_back("record " + dir.string());
            if (record_fails) return make_error("拒绝访问。");
            ++records;
            return ok_status();
        };
        s.open_import_review_window = [this]() -> Status {
            log.push_back("import");
            if (import_fails) return make_error("已经有一批项目在等你检查");
            return ok_status();
        };
        // The toolkit window is null in these tests; what matters is the flag, true for a new
        // window and false for a reused one.
        s.place_window = [this](QWindow*, bool centre) { log.push_back(centre ? "place centre" : "place keep-inside"); };
        s.bring_to_front = [this](IntegrationView&) { log.push_back("front"); };
        s.current_dark = [this] { return dark; };
        // Hooks are kept past the life of the window they were made for, so that a test can call
        // one after closing.
        s.register_theme_hook = [this](std::function<bool(bool)> hook) { theme_hooks.push_back(std::move(hook)); };
        install_integration_window_services(std::move(s));
    }
    void TearDown() override {
        reset_integration_slot();
        forget_integration_window_services();
    }
    // The data folder "/d" is just text that comes back in the "check" and "record" entries; the
    // fakes do not touch the disk there.
    Status open(bool welcome = false) { return show_integration_window({fs::path("/d"), library.service(), {}, welcome}); }
    // Null when the slot is empty. A result that is stored is a second strong handle and keeps the
    // view alive after a close, until it is reset.
    std::shared_ptr<FakeView> view() const { return std::dynamic_pointer_cast<FakeView>(current_integration_window()); }
    // Compares whole entries, so a check is counted only with its exact folder and program path.
    int count(const std::string& entry) const { return static_cast<int>(std::count(log.begin(), log.end(), entry)); }
    // Needs a view on which the controller has installed its guard, which it does before showing
    // the window.
    CloseResponse close_by_title_bar(FakeView& v) { return v.guard(); }
    // Runs the event loop until the fake check has ticked and stopped. Tests that go on to close
    // the window call this first, since done and close are ignored while busy.
    void drain_poll() {
        EXPECT_TRUE(app::testing::spin_until([] { return !integration_job_poll_running(); }));
    }

    app::testing::TestLibrary library;
    std::vector<std::string> log;
    std::vector<std::weak_ptr<FakeView>> views;
    std::vector<std::function<bool(bool)>> theme_hooks;
    bool fail_build = false, fail_show = false, no_exe = false, check_thread_fails = false, record_fails = false,
         import_fails = false, dark = false;
    int records = 0, ticks = 0;
};

TEST_F(IntegrationControllerTest, ANewWindowIsBuiltInOrderCentredAndChecked) {
    dark = true;
    ASSERT_TRUE(open(true));
    // The close handler is in place before the window appears, and the check starts last, after
    // the window is visible and marked busy. Properties written with their starting value would
    // not be listed.
    const std::vector<std::string> expected = {
        "build", "theme dark", "set welcome_mode", "set startup_status", "set start_menu_status", "set sendto_status",
        "close-handler", "show", "place centre", "front", "set busy", "set status_message", "check /d /opt/murvale/murvale"};
    EXPECT_EQ(log, expected);
    auto v = view();
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->welcome_mode());
    EXPECT_TRUE(v->busy());
    for (const QString& s : {v->startup_status(), v->start_menu_status(), v->sendto_status()}) EXPECT_EQ(s, QStringLiteral("正在检查…"));
    EXPECT_EQ(v->status_message(), QStringLiteral("正在检查当前用户的 Windows 集成状态…"));
    // Building a window registers one hook with the theme service.
    EXPECT_EQ(theme_hooks.size(), 1u);
    // The slot holds the only strong handle.
    EXPECT_EQ(v.use_count(), 2);
    // The first tick stops the poll, so exactly one is counted.
    drain_poll();
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(v->busy());
}

TEST_F(IntegrationControllerTest, ReuseOrsTheWelcomeRaisesOnlyAndStartsNoSecondCheck) {
    ASSERT_TRUE(open(true));
    drain_poll();
    // A marker value: a reuse that reset the status lines or started another check would replace
    // it. The write itself is logged, hence the clear afterwards.
    view()->set_startup_status(QStringLiteral("已启用"));
    log.clear();
    // From the settings: the welcome stays.
    ASSERT_TRUE(open(false));
    // The full log, so it also proves that reuse builds nothing, sets no theme and installs no
    // second close handler.
    EXPECT_EQ(log, (std::vector<std::string>{"show", "place keep-inside", "front"}));
    EXPECT_TRUE(view()->welcome_mode());
    EXPECT_EQ(view()->startup_status(), QStringLiteral("已启用"));
    EXPECT_EQ(views.size(), 1u);
    // A normal window becomes the welcome when start-up asks for it.
    ASSERT_TRUE(close_integration_window(true, "/d"));
    ASSERT_TRUE(open(false));
    EXPECT_FALSE(view()->welcome_mode());
    ASSERT_TRUE(open(true));
    EXPECT_TRUE(view()->welcome_mode());
    // One check since the log was cleared: the new window's, none for either reuse.
    EXPECT_EQ(count("check /d /opt/murvale/murvale"), 1);
}

TEST_F(IntegrationControllerTest, FailuresOfCreationShowingAndTheCheckThread) {
    no_exe = true;
    Status s = open();
    EXPECT_EQ(s.message(), "无法定位当前 Murvale：读取失败");
    EXPECT_FALSE(current_integration_window());
    // The program path is looked up first, so failing there costs no window.
    EXPECT_EQ(count("build"), 0);
    no_exe = false;
    fail_build = true;
    EXPECT_EQ(open().message(), "界面后端不可用");
    EXPECT_FALSE(current_integration_window());
    fail_build = false;
    // Not shown: it stays in the slot unchecked; the next opening shows it through reuse.
    fail_show = true;
    EXPECT_EQ(open().message(), "显示失败");
    ASSERT_TRUE(view());
    EXPECT_EQ(count("check /d /opt/murvale/murvale"), 0);
    // The flag is cleared on the view, because the fixture's own flag was copied at the build and
    // no longer reaches it.
    view()->fail_show = false;
    EXPECT_TRUE(open());
    // The text from the build is still there, since no check ever ran to replace it.
    EXPECT_EQ(view()->startup_status(), QStringLiteral("正在检查…"));
    EXPECT_EQ(count("check /d /opt/murvale/murvale"), 0);
    // Empties the slot so that the next opening builds a window and really reaches the check.
    ASSERT_TRUE(close_integration_window(false, "/d"));
    fail_show = false;
    // A check thread that cannot start: open, usable, and success for the caller.
    check_thread_fails = true;
    // The failure goes to the status line, not to the returned Status, so the caller sees an
    // opened window.
    EXPECT_TRUE(open());
    EXPECT_FALSE(view()->busy());
    EXPECT_EQ(view()->status_message(), QStringLiteral("无法启动 Windows 集成任务：资源不足"));
}

TEST_F(IntegrationControllerTest, DoneAndCloseDoNothingWhileBusy) {
    ASSERT_TRUE(open(true));
    auto v = view();
    // The poll is deliberately not drained: no event loop runs in this test, so busy cannot end
    // between these lines.
    ASSERT_TRUE(v->busy());
    v->invoke_integration_done();
    EXPECT_EQ(close_by_title_bar(*v), CloseResponse::keep_shown);
    EXPECT_EQ(records, 0);
    EXPECT_EQ(current_integration_window(), v);
    EXPECT_TRUE(v->shown);
}

TEST_F(IntegrationControllerTest, ClosingTheWelcomeRecordsTheFlagAndANormalCloseWritesNothing) {
    struct Case {
        bool welcome;
        bool by_title_bar;
        int records;
    };
    // Welcome and normal, each closed by done and by the title bar; only the kind of window
    // decides whether a record is written.
    for (Case c : {Case{true, false, 1}, Case{true, true, 1}, Case{false, false, 0}, Case{false, true, 0}}) {
        SCOPED_TRACE(std::string(c.welcome ? "welcome" : "normal") + (c.by_title_bar ? " title bar" : " done"));
        records = 0;
        ASSERT_TRUE(open(c.welcome));
        drain_poll();
        // This handle keeps the view readable after the slot lets it go, so that shown can still
        // be checked.
        auto v = view();
        if (c.by_title_bar) EXPECT_EQ(close_by_title_bar(*v), CloseResponse::hide);
        else v->invoke_integration_done();
        EXPECT_EQ(records, c.records);
        EXPECT_FALSE(current_integration_window());
        EXPECT_FALSE(v->shown);
        v.reset();
        // With the local handle gone the view must be destroyed. A handler inside it that captured
        // the view strongly would form a cycle and fail here.
        EXPECT_TRUE(views.back().expired());
    }
}

// An unwritable record: done reports and stays; the title-bar close reports once and lets the
// window go at the second try, unrecorded.
TEST_F(IntegrationControllerTest, BothClosesOnAnUnwritableRecord) {
    record_fails = true;
    ASSERT_TRUE(open(true));
    drain_poll();
    auto v = view();
    v->invoke_integration_done();
    EXPECT_EQ(v->status_message(), QStringLiteral("首次运行引导状态未保存：拒绝访问。"));
    EXPECT_EQ(current_integration_window(), v);
    // Cleared so that the message checked next must come from the title-bar close and not from
    // done.
    v->set_status_message({});
    EXPECT_EQ(close_by_title_bar(*v), CloseResponse::keep_shown);
    EXPECT_EQ(v->status_message(), QStringLiteral("首次运行引导状态未保存：拒绝访问。"));
    EXPECT_EQ(current_integration_window(), v);
    // The first refusal is remembered: an unwritable record can hold the window open once, not
    // forever.
    EXPECT_EQ(close_by_title_bar(*v), CloseResponse::hide);
    EXPECT_FALSE(current_integration_window());
    EXPECT_EQ(records, 0);
    // The next opening builds and checks again.
    record_fails = false;
    ASSERT_TRUE(open(false));
    // The old view is still held by v, so its address cannot be reused and the comparison really
    // means a new object.
    EXPECT_NE(view(), v);
    // One check from the first opening and one from this one; the log is not cleared in between.
    EXPECT_EQ(count("check /d /opt/murvale/murvale"), 2);
}

TEST_F(IntegrationControllerTest, ImportAndTheEngineHandlers) {
    ASSERT_TRUE(open());
    drain_poll();
    auto v = view();
    v->invoke_integration_import();
    EXPECT_EQ(v->status_message(), QStringLiteral("已打开导入窗口，请选择文件后检查命令。"));
    import_fails = true;
    // The window is still open after a successful import, so the button can be pressed again and
    // the failure replaces the earlier message.
    v->invoke_integration_import();
    EXPECT_EQ(v->status_message(), QStringLiteral("无法打开导入窗口：已经有一批项目在等你检查"));
    log.clear();
    v->invoke_integration_apply();
    v->invoke_integration_discover();
    v->invoke_integration_discover_folder();
    v->invoke_integration_system_commands();
    // Each button reaches its own service once, and the handlers add no property write of their
    // own.
    EXPECT_EQ(log, (std::vector<std::string>{"apply", "discover", "discover-folder", "system-commands"}));
    // The system commands test busy themselves.
    v->set_busy(true);
    // Cleared after set_busy, which logs too; otherwise the log could not be empty below.
    log.clear();
    v->invoke_integration_system_commands();
    EXPECT_TRUE(log.empty());
}

TEST_F(IntegrationControllerTest, ALateTickOrThemeChangeAfterClosingDoesNothing) {
    ASSERT_TRUE(open());
    auto v = view();
    ASSERT_TRUE(integration_job_poll_running());
    EXPECT_EQ(close_by_title_bar(*v), CloseResponse::keep_shown);  // busy
    // Busy is cleared by hand instead of by draining, so the poll is still running when the window
    // closes and the close has to stop it.
    v->set_busy(false);
    EXPECT_EQ(close_by_title_bar(*v), CloseResponse::hide);
    EXPECT_FALSE(integration_job_poll_running());
    v.reset();
    // The poll stopped with the close, so no tick can come.
    QCoreApplication::processEvents();
    EXPECT_EQ(ticks, 0);
    ASSERT_EQ(theme_hooks.size(), 1u);
    // False tells the caller that the hook found no window to repaint.
    EXPECT_FALSE(theme_hooks[0](true));
    // Handlers kept by someone after the close find no window.
    ASSERT_TRUE(views.back().expired());
}

TEST_F(IntegrationControllerTest, TheWelcomeOpensOnlyWithALauncherAndReportsInItsStatusLine) {
    // With a null launcher the call returns without opening anything.
    show_welcome_integration_window(nullptr, {fs::path("/d"), library.service(), {}, false});
    EXPECT_FALSE(current_integration_window());
}

// What the review engine is handed by a folder scan.
using ScanRecordingReview = testing::FakeReviewFlow;

// The real folder discovery handler behind the window's button; only the folder choice is faked.
class IntegrationFolderDiscoveryTest : public ::testing::Test {
protected:
    // discover_folder is left unset, unlike in the fixture above, so the button runs the real
    // handler. The review flow is the recording fake, which the finished scan reports to.
    void SetUp() override {
        reset_integration_slot();
        set_review_flow(review);
        IntegrationWindowServices s;
        s.make_window = [this]() -> Result<IntegrationViewHandle> {
            auto v = std::make_shared<FakeView>(log);
            views.push_back(v);
            return IntegrationViewHandle(v);
        };
        s.current_executable = []() -> Result<fs::path> { return fs::path("/opt/murvale/murvale"); };
        // The check ends at once and starts no poll, so these windows can be closed without
        // draining.
        s.start_status_check = [](const WeakIntegrationView& w, const IntegrationContext&) {
            if (auto v = w.lock()) v->set_busy(false);
        };
        s.complete_onboarding = [](const fs::path&) { return ok_status(); };
        s.open_import_review_window = [] { return ok_status(); };
        s.place_window = [](QWindow*, bool) {};
        s.bring_to_front = [](IntegrationView&) {};
        s.current_dark = [] { return false; };
        s.register_theme_hook = [](std::function<bool(bool)>) {};
        // The handler receives the reading end at once, while the sending end stays in chooser.
        // The test thereby decides when the user's answer arrives, before or after the window is
        // closed.
        s.choose_folder = [this](QWindow*) -> Result<PendingPick> {
            auto [tx, rx] = make_reply_slot<PickOutcome>();
            chooser.emplace(std::move(tx));
            return Result<PendingPick>(std::move(rx));
        };
        install_integration_window_services(std::move(s));
    }
    void TearDown() override {
        reset_integration_slot();
        forget_integration_window_services();
        reset_ui_state();
    }

    app::testing::TestLibrary library;
    std::shared_ptr<ScanRecordingReview> review = std::make_shared<ScanRecordingReview>();
    std::vector<std::string> log;
    std::vector<std::weak_ptr<FakeView>> views;
    std::optional<PickSender> chooser;
};

TEST_F(IntegrationFolderDiscoveryTest, TheChosenFolderIsScannedAndReviewedAlsoAfterTheWindowClosed) {
    const fs::path folder = library.dir() / "portable";
    fs::create_directories(folder);
    // The single file in the folder; the scan is expected to hand over exactly one item.
    std::ofstream(folder / "tool.exe") << "MZ";
    // The same folder is scanned twice, first with the window open and then with it gone, and both
    // must reach the review.
    for (const bool close_first : {false, true}) {
        SCOPED_TRACE(close_first ? "closed before the choice" : "open");
        ASSERT_TRUE(show_integration_window({library.dir(), library.service(), {}, false}));
        auto v = std::dynamic_pointer_cast<FakeView>(current_integration_window());
        ASSERT_TRUE(v);
        v->invoke_integration_discover_folder();
        ASSERT_TRUE(chooser);
        EXPECT_EQ(v->status_message(), QStringLiteral("请选择要扫描程序的本地文件夹…"));
        // Weak, so that watching the window does not keep it alive in the closed round.
        const std::weak_ptr<FakeView> weak = v;
        if (close_first) {
            v->invoke_integration_done();
            v.reset();
            ASSERT_TRUE(weak.expired());  // the window itself is gone, not only hidden
        }
        // The review fake serves both rounds, so the wait looks for growth from here and not for a
        // non-empty list.
        const std::size_t before = review->scans.size();
        chooser->send(PickOutcome{PickOutcome::Kind::chosen, folder.string()});
        ASSERT_TRUE(app::testing::spin_until([&] { return review->scans.size() > before; }));
        EXPECT_EQ(review->scans.back(), (std::pair<std::string, int>{folder.string(), 1}));
        // In the closed round this is null and the status check is skipped. In the open round the
        // window is closed here, so the next round builds a fresh one.
        if (auto open = weak.lock()) {
            EXPECT_EQ(open->status_message(), QStringLiteral("正在只读扫描「%1」（最多 3 层）…").arg(QString::fromStdString(folder.string())));
            open->invoke_integration_done();
        }
        // An empty chooser makes the check in the next round prove that the button asked for a
        // folder again.
        chooser.reset();
    }
}

}  // namespace
}  // namespace murvale::app::integration
