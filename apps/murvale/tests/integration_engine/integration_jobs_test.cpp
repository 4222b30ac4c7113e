// The status check and apply as the window sees them, through a recording fake of the window in
// the integration window slot; the slot's one poll; the menu discovery's worker.

#include "fake_integration_view.h"
#include "integration/integration_actions.h"
#include "integration/integration_slot.h"
#include "integration/start_menu_discovery.h"
#include "murvale/platform/fake_desktop_entry.h"
#include "murvale/platform/test_support.h"
#include "murvale/platform/thread.h"
#include "murvale/runtime/service.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sys/stat.h>

namespace murvale::app::integration {
namespace {

namespace fs = std::filesystem;
using platform::testing::TempDir;
using testing::FakeIntegrationView;
using testing::spin_until;
using State = IntegrationEntryState;

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

class IntegrationJobsTest : public ::testing::Test {
protected:
    void SetUp() override {
        exe_ = dir_ / "bin" / "murvale";
        fs::create_directories(exe_.parent_path());
        std::ofstream(exe_) << "#!/bin/sh\n";
        ::chmod(exe_.c_str(), 0755);
        data_ = dir_ / "data";
        fs::create_directories(data_);
        layer_ = std::make_unique<platform::RecordingDesktopEntryLayer>(dir_ / "autostart", dir_ / "applications",
                                                                        dir_ / "applications");
        auto service = runtime::open_runtime_service(dir_ / "library", 0, 1);
        ASSERT_TRUE(service.ok()) << service.message();
        service_.emplace(std::move(*service));
        view_ = std::make_shared<FakeIntegrationView>();
        store_integration_window(view_);
    }
    void TearDown() override {
        reset_integration_slot();
        if (service_) runtime::shutdown_runtime_service(*service_);
    }

    IntegrationContext context() {
        IntegrationContext c{data_, exe_, *service_, std::make_shared<ReviewContextSlot>(), {}, {}};
        c.io.layer = layer_.get();
        return c;
    }
    fs::path entry(IntegrationEntryKind kind) { return *integration_shortcut_path(kind, context().io); }

    // The opening of the window: what its controller sets before the check starts.
    void open_and_check() {
        view_->set_busy(true);
        view_->set_startup_status(QStringLiteral("正在检查…"));
        start_integration_status_check(view_, context());
        ASSERT_TRUE(spin_until([&] { return !view_->busy(); }));
    }
    void apply() {
        integration_apply(view_, context());
        ASSERT_TRUE(spin_until([&] { return !view_->busy(); }));
    }
    void expect_states(State a, State b, State c) {
        const State s[3] = {a, b, c};
        const bool on[3] = {view_->startup_enabled(), view_->start_menu_enabled(), view_->sendto_enabled()};
        const bool manageable[3] = {view_->startup_manageable(), view_->start_menu_manageable(),
                                    view_->sendto_manageable()};
        const QString text[3] = {view_->startup_status(), view_->start_menu_status(), view_->sendto_status()};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(on[i], s[i] == State::Verified || s[i] == State::NeedsRepair);
            EXPECT_EQ(manageable[i], s[i] != State::Foreign);
            EXPECT_EQ(text[i], qs(entry_state_text(s[i])));
        }
    }

    TempDir dir_;
    fs::path exe_, data_;
    std::unique_ptr<platform::RecordingDesktopEntryLayer> layer_;
    std::optional<runtime::RuntimeService> service_;
    std::shared_ptr<FakeIntegrationView> view_;
};

TEST_F(IntegrationJobsTest, FreshDirectoryThenAllOffThenAllOn) {
    open_and_check();
    expect_states(State::Absent, State::Absent, State::Absent);
    EXPECT_EQ(view_->status_message(), qs(kDefaultsNote));
    auto manifest = read_integration_manifest(data_);
    ASSERT_TRUE(manifest.ok() && manifest->has_value());
    EXPECT_FALSE((*manifest)->onboarding_complete);

    // All off on a fresh directory removes nothing and completes the first run.
    view_->set_welcome_mode(true);
    layer_->clear_calls();
    apply();
    EXPECT_EQ(layer_->count(platform::DesktopOp::remove), 0u);
    EXPECT_EQ(view_->status_message(), qs(kApplied));
    EXPECT_FALSE(view_->welcome_mode());
    EXPECT_TRUE((*read_integration_manifest(data_))->onboarding_complete);

    view_->set_startup_enabled(true);
    view_->set_start_menu_enabled(true);
    view_->set_sendto_enabled(true);
    apply();
    expect_states(State::Verified, State::Verified, State::Verified);
    for (auto kind : kEntryKinds) EXPECT_TRUE(fs::is_regular_file(entry(kind)));

    // Off again: only our own entries go.
    view_->set_startup_enabled(false);
    view_->set_start_menu_enabled(false);
    view_->set_sendto_enabled(false);
    apply();
    expect_states(State::Absent, State::Absent, State::Absent);
    EXPECT_TRUE(fs::exists(data_ / "windows-integration.json"));
}

// A copied data folder carries the original's owner token; neither folder takes over the other's
// entries: each sees them as foreign, and nothing it applies touches them.
TEST_F(IntegrationJobsTest, ACopiedDataFolderLeavesTheOriginalsEntriesAloneBothWays) {
    struct Case {
        const char* name;
        bool copy_owns;  // the copy installed the entries, the original is the other one
    };
    for (const Case& c : {Case{"the original's entries", false}, Case{"the copy's entries", true}}) {
        SCOPED_TRACE(c.name);
        const fs::path original = dir_ / (std::string("original-") + (c.copy_owns ? "b" : "a"));
        const fs::path copy = dir_ / (std::string("copy-") + (c.copy_owns ? "b" : "a"));
        fs::create_directories(original);
        for (auto kind : kEntryKinds) fs::remove(entry(kind));
        data_ = original;
        open_and_check();  // makes the owner token
        ASSERT_TRUE(fs::exists(original / "windows-integration.json"));
        fs::copy(original, copy, fs::copy_options::recursive);  // cp -r
        const fs::path owner = c.copy_owns ? copy : original;
        const fs::path other = c.copy_owns ? original : copy;

        data_ = owner;
        open_and_check();
        view_->set_startup_enabled(true);
        view_->set_start_menu_enabled(true);
        view_->set_sendto_enabled(true);
        apply();
        expect_states(State::Verified, State::Verified, State::Verified);
        std::vector<std::string> before;
        for (auto kind : kEntryKinds) before.push_back(platform::testing::slurp(entry(kind)));

        data_ = other;
        open_and_check();
        expect_states(State::Foreign, State::Foreign, State::Foreign);
        // Switches off (they show off for foreign entries) and apply: nothing is removed.
        apply();
        expect_states(State::Foreign, State::Foreign, State::Foreign);
        // Switches on: refused for each entry, nothing replaced.
        view_->set_startup_enabled(true);
        view_->set_start_menu_enabled(true);
        view_->set_sendto_enabled(true);
        apply();
        EXPECT_TRUE(view_->status_message().startsWith(QStringLiteral("部分操作未完成：Murvale 开机自启动 已存在同名非 Murvale 管理项")))
            << view_->status_message().toStdString();
        expect_states(State::Foreign, State::Foreign, State::Foreign);
        // The cleanup of the other folder leaves them too.
        for (auto kind : kEntryKinds) {
            auto manifest = read_integration_manifest(other);
            ASSERT_TRUE(manifest.ok() && manifest->has_value());
            EXPECT_TRUE(apply_managed_shortcut(entry(kind), exe_, other, (*manifest)->owner, kind, context().io).ok());
        }
        for (std::size_t i = 0; i < kEntryKinds.size(); ++i)
            EXPECT_EQ(platform::testing::slurp(entry(kEntryKinds[i])), before[i]) << i;

        // The owner still has its entries as its own.
        data_ = owner;
        open_and_check();
        expect_states(State::Verified, State::Verified, State::Verified);
    }
}

TEST_F(IntegrationJobsTest, MovedProgramNeedsRepairAndForeignEntryIsLeft) {
    auto owner = ensure_integration_owner(data_);
    ASSERT_TRUE(owner.ok());
    const fs::path old_exe = dir_ / "old" / "murvale";
    fs::create_directories(entry(IntegrationEntryKind::StartMenu).parent_path());
    std::ofstream(entry(IntegrationEntryKind::StartMenu))
        << *platform::format_desktop_entry(
               managed_desktop_entry(old_exe, data_, owner->owner, IntegrationEntryKind::StartMenu));
    fs::create_directories(entry(IntegrationEntryKind::Startup).parent_path());
    std::ofstream(entry(IntegrationEntryKind::Startup)) << "[Desktop Entry]\nType=Application\nName=Mine\nExec=/usr/bin/mine\n";
    const std::string foreign = platform::testing::slurp(entry(IntegrationEntryKind::Startup));
    open_and_check();
    expect_states(State::Foreign, State::NeedsRepair, State::Absent);
    apply();
    expect_states(State::Foreign, State::Verified, State::Absent);
    EXPECT_EQ(view_->status_message(), qs(kApplied));
    EXPECT_EQ(platform::testing::slurp(entry(IntegrationEntryKind::Startup)), foreign);
}

TEST_F(IntegrationJobsTest, TwoFailuresInKindOrderInOnePartialMessage) {
    open_and_check();
    view_->set_startup_enabled(true);
    view_->set_sendto_enabled(true);
    view_->set_welcome_mode(true);
    layer_->fail(platform::DesktopOp::save, ENOSPC, 2);
    apply();
    const QString expected = QStringLiteral("部分操作未完成：保存快捷方式失败：0x80070070；保存快捷方式失败：0x80070070；上方已显示 Windows 当前实际状态。");
    EXPECT_EQ(view_->status_message(), expected);
    expect_states(State::Absent, State::Absent, State::Absent);
    EXPECT_TRUE(view_->welcome_mode());  // the first run stays incomplete
    EXPECT_FALSE((*read_integration_manifest(data_))->onboarding_complete);
}

TEST_F(IntegrationJobsTest, ApplyDoesNothingWhileBusyOrBeforeACheckSucceeded) {
    // The opening check still runs: apply is ignored.
    view_->set_busy(true);
    integration_apply(view_, context());
    EXPECT_EQ(view_->writes["status_message"], 0);
    view_->set_busy(false);

    // A damaged manifest fails the check; the switches show nothing real, so apply only checks
    // again, which fails the same way and changes nothing.
    const std::string damaged = "{\"version\":1,\"owner\":\"0123456789abcdef0123456789abcdef\",\"owner\":\"x\"}";
    std::ofstream(data_ / "windows-integration.json") << damaged;
    auto owner = std::string("0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(install_managed_shortcut(entry(IntegrationEntryKind::StartMenu), exe_, data_, owner,
                                         IntegrationEntryKind::StartMenu, context().io)
                    .ok());
    open_and_check();
    EXPECT_TRUE(view_->status_message().startsWith(QStringLiteral("无法检查 Windows 集成：Windows 集成清单损坏，拒绝覆盖：")))
        << view_->status_message().toStdString();
    EXPECT_EQ(view_->startup_status(), QStringLiteral("正在检查…"));  // the entries keep what they showed
    layer_->clear_calls();
    apply();
    EXPECT_TRUE(view_->status_message().startsWith(QStringLiteral("无法检查 Windows 集成：Windows 集成清单损坏，拒绝覆盖：")))
        << view_->status_message().toStdString();
    EXPECT_FALSE(integration_job_poll_running());
    EXPECT_EQ(layer_->count(platform::DesktopOp::save), 0u);
    EXPECT_EQ(layer_->count(platform::DesktopOp::remove), 0u);
    EXPECT_TRUE(fs::exists(entry(IntegrationEntryKind::StartMenu)));  // our real entry is still there
    EXPECT_EQ(platform::testing::slurp(data_ / "windows-integration.json"), damaged);
}

TEST_F(IntegrationJobsTest, ApplyAfterAFailedCheckChecksAgainFirst) {
    const std::string damaged[] = {
        "{\"version\":1,\"owner\":\"0123456789abcdef0123456789abcdef\",\"owner\":\"x\"}",
        "{\"version\":",
    };
    for (const std::string& record : damaged) {
        SCOPED_TRACE(record);
        std::ofstream(data_ / "windows-integration.json", std::ios::trunc) << record;
        store_integration_window(view_);
        open_and_check();
        const QString checked = view_->status_message();
        const QString prefix = QStringLiteral("无法检查 Windows 集成：");
        ASSERT_TRUE(checked.startsWith(prefix)) << checked.toStdString();
        layer_->clear_calls();
        // The cause is still there: the press checks again and says so.
        integration_apply(view_, context());
        EXPECT_TRUE(view_->busy());
        EXPECT_EQ(view_->status_message(), qs(kCheckingStatus));
        ASSERT_TRUE(spin_until([&] { return !view_->busy(); }));
        EXPECT_EQ(view_->status_message(), checked);
        EXPECT_FALSE(integration_job_poll_running());
        EXPECT_EQ(layer_->count(platform::DesktopOp::save), 0u);
        EXPECT_EQ(layer_->count(platform::DesktopOp::remove), 0u);
        EXPECT_EQ(platform::testing::slurp(data_ / "windows-integration.json"), record);
    }
    // The cause is gone: the press checks again, shows the real state and applies nothing yet
    // (the switches meant nothing before), keeps what the user turned on and says a second press
    // is needed; the next press applies it.
    fs::remove(data_ / "windows-integration.json");
    view_->set_startup_enabled(true);
    view_->set_sendto_enabled(true);
    layer_->clear_calls();
    apply();
    EXPECT_EQ(view_->status_message(), qs(kRechecked));
    EXPECT_TRUE(view_->startup_enabled());
    EXPECT_FALSE(view_->start_menu_enabled());
    EXPECT_TRUE(view_->sendto_enabled());
    EXPECT_EQ(view_->startup_status(), qs(entry_state_text(State::Absent)));
    EXPECT_EQ(layer_->count(platform::DesktopOp::save), 0u);
    apply();
    EXPECT_EQ(view_->status_message(), qs(kApplied));
    expect_states(State::Verified, State::Absent, State::Verified);
}

// A switch turned on for an entry the re-check finds foreign cannot stay on.
TEST_F(IntegrationJobsTest, TheRecheckOfAnApplyKeepsNoSwitchOnAForeignEntry) {
    std::ofstream(data_ / "windows-integration.json", std::ios::trunc) << "{\"version\":";
    open_and_check();
    ASSERT_TRUE(view_->status_message().startsWith(QStringLiteral("无法检查 Windows 集成：")));
    fs::remove(data_ / "windows-integration.json");
    const fs::path startup = entry(IntegrationEntryKind::Startup);
    fs::create_directories(startup.parent_path());
    std::ofstream(startup) << "[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/other\n";
    view_->set_startup_enabled(true);
    view_->set_start_menu_enabled(true);
    apply();
    EXPECT_EQ(view_->status_message(), qs(kRechecked));
    EXPECT_FALSE(view_->startup_enabled());
    EXPECT_FALSE(view_->startup_manageable());
    EXPECT_TRUE(view_->start_menu_enabled());
}

TEST_F(IntegrationJobsTest, SlotPollReplacesAndDropsClosures) {
    int first = 0, second = 0;
    auto token = std::make_shared<int>(0);
    start_integration_job_poll([&first, token] { ++first; });
    start_integration_job_poll([&second] {
        if (++second == 3) stop_integration_job_poll();
    });
    EXPECT_EQ(token.use_count(), 1);  // the replaced closure (and what it held) is gone
    ASSERT_TRUE(spin_until([&] { return !integration_job_poll_running(); }, 5000));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 3);

    // With the window taken, a poll is dropped at once and the status line is not written.
    IntegrationViewHandle taken = take_integration_window();
    EXPECT_EQ(taken, view_);
    auto held = std::make_shared<int>(0);
    start_integration_job_poll([held] {});
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_FALSE(integration_job_poll_running());
    const int before = view_->writes["status_message"];
    set_integration_window_status(QStringLiteral("x"));
    EXPECT_EQ(view_->writes["status_message"], before);
    store_integration_window(view_);
    set_integration_window_status(QStringLiteral("y"));
    EXPECT_EQ(view_->status_message(), QStringLiteral("y"));
}

TEST_F(IntegrationJobsTest, MenuScanLeavesOutOnlyOurOwnEntry) {
    // A foreign entry of the same name stays a candidate.
    fs::create_directories(dir_ / "applications");
    std::ofstream(dir_ / "applications" / "murvale.desktop") << "[Desktop Entry]\nType=Application\nName=Other\nExec=other\n";
    std::ofstream(dir_ / "applications" / "editor.desktop") << "[Desktop Entry]\nType=Application\nName=E\nExec=e\n";
    auto found = scan_start_menu_shortcuts(data_, exe_, context().io);
    ASSERT_TRUE(found.ok()) << found.message();
    EXPECT_EQ(found->size(), 2u);

    auto owner = ensure_integration_owner(data_);
    ASSERT_TRUE(owner.ok());
    fs::remove(dir_ / "applications" / "murvale.desktop");
    ASSERT_TRUE(install_managed_shortcut(entry(IntegrationEntryKind::StartMenu), exe_, data_, owner->owner,
                                         IntegrationEntryKind::StartMenu, context().io)
                    .ok());
    ASSERT_TRUE(install_managed_shortcut(entry(IntegrationEntryKind::SendTo), exe_, data_, owner->owner,
                                         IntegrationEntryKind::SendTo, context().io)
                    .ok());
    found = scan_start_menu_shortcuts(data_, exe_, context().io);
    ASSERT_TRUE(found.ok());
    std::vector<std::string> names;
    for (const auto& p : *found) names.push_back(p.filename().string());
    // Our menu entry is gone; the Send To entry is a desktop entry like any other here.
    EXPECT_EQ(names, (std::vector<std::string>{"editor.desktop", "murvale-sendto.desktop"}));

    std::ofstream(data_ / "windows-integration.json", std::ios::trunc) << "[";
    auto damaged = scan_start_menu_shortcuts(data_, exe_, context().io);
    ASSERT_FALSE(damaged.ok());
    EXPECT_EQ(damaged.message().rfind("Windows 集成清单损坏，拒绝覆盖：", 0), 0u);
}

TEST_F(IntegrationJobsTest, JobThreadsHaveDistinctNames) {
    // The manifest's clock is read on the job's own thread when it creates the record.
    auto name_of_job = [&](auto start) {
        fs::remove(data_ / "windows-integration.json");
        auto seen = std::make_shared<std::string>();
        EntryIo io = context().io;
        io.manifest.now_nanos = [seen] {
            *seen = platform::current_thread_name();
            return std::uint64_t{1};
        };
        auto rx = start(io);
        EXPECT_TRUE(rx.ok());
        (void)rx->recv();
        return *seen;
    };
    const std::string status = name_of_job([&](EntryIo io) { return start_integration_status_job(data_, exe_, io); });
    const std::string apply =
        name_of_job([&](EntryIo io) { return start_integration_apply_job(IntegrationApplyRequest{data_, exe_, {}}, io); });
    EXPECT_EQ(status, "murvale-int-chk");
    EXPECT_EQ(apply, "murvale-int-app");
    EXPECT_NE(platform::truncated_thread_name("murvale-integration-status"),
              platform::truncated_thread_name("murvale-int-app"));
}

}  // namespace
}  // namespace murvale::app::integration
