/*
 * Replaces what surrounds the account controller so that its tests run without a real window,
 * network component or clock. The fixture installs a context and an environment of callbacks; the
 * callbacks hand out fake views and record what the controller asked for in plain members that
 * tests read. A test scripts the sync port first, then opens the window or invokes a callback,
 * then settles before checking, because jobs run on detached threads and deliver through the Qt
 * event loop. The hooks and slots are global, so teardown puts them back for the next test.
 */
#pragma once
// The account controller's fixture: a real runtime service on a temporary data directory, the
// scripted sync host, a fake window per opening, a fake clock for the throttle, and helpers to
// read sync_kv and wait for the window to finish its call.

#include "account/account_controller.h"
#include "account/account_key_file.h"
#include "account/account_throttle.h"
#include "fake_account_view.h"
#include "fake_sync_port.h"

#include "murvale/platform/test_support.h"
#include "murvale/runtime/service.h"
#include "murvale/sync_host/sync_pass.h"
#include "shell/tray.h"
#include "sync/sync_status.h"

#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace murvale::app::account::testing {

using KvMap = std::map<std::string, std::string>;

// Neither install_id nor the "cursor:" entries are listed, so a test that cares about those has to
// read them with kv.
inline const std::vector<std::string> kBindingKeys{"account_email", "device_id", "device_space_id", "device_name",
                                                   "platform", "sync_enabled", "last_sync_ms", "last_error"};

class AccountFixture : public ::testing::Test {
protected:
    void SetUp() override {
        auto s = runtime::open_runtime_service(dir_.path() / "data", 0, 1);
        ASSERT_TRUE(s.ok()) << s.message();
        service_.emplace(std::move(*s));
        sync_ = std::make_shared<FakeSyncPort>();
        set_account_context(AccountContext{*service_, dir_.path() / "data", std::nullopt, sync_});
        auto env = std::make_shared<AccountEnvironment>();
        // Ownership goes to the caller and the list keeps a bare pointer. The error texts are read
        // at build time, so setting them later does not affect a window that exists.
        env->make_window = [this]() -> Result<std::unique_ptr<AccountView>> {
            if (!build_error_.empty()) return make_error(build_error_);
            auto w = std::make_unique<FakeAccountView>();
            w->show_error = show_error_;
            windows_.push_back(w.get());
            return std::unique_ptr<AccountView>(std::move(w));
        };
        env->fit_window = [this](QWindow*, bool centre) {
            fits_.push_back(centre);
            return true;
        };
        env->bring_to_front = [](QWindow*) {};
        env->choose_save_file = [this](QWindow*, std::string_view, std::string_view path, std::string_view) {
            save_paths_.push_back(std::string(path));
            return save_pick_();
        };
        env->copy_secret = [this](const QString& text) {
            copied_.push_back(text.toStdString());
            return copy_result_;
        };
        env->clear_secret_clipboard = [this] { ++clipboard_clears_; };
        // Returning false stands for a thread that could not start, and the body is then dropped
        // without running. Otherwise the thread is detached, so waiting for it goes through
        // settle.
        env->start_thread = [this](std::function<void()> body) {
            if (refuse_threads_) return false;
            std::thread(std::move(body)).detach();
            return true;
        };
        env_ = env;
        set_account_environment(env);
        // The throttle reads the member on each call, so a test moves time by assigning now_ and
        // never has to sleep.
        set_throttle_clock_for_tests([this] { return now_; });
        reset_unlock_throttle();
        sync_status_snapshot() = {};
        set_tray_status_text(std::nullopt);
        set_account_window_status_hook([](const SyncStatusSnapshot& s) { refresh_account_window_status(s); });
    }

    void TearDown() override {
        // Let every running job deliver before the slots go.
        settle();
        forget_account_window_for_tests();
        set_account_window_status_hook(nullptr);
        set_throttle_clock_for_tests(nullptr);
        reset_unlock_throttle();
        set_account_environment(nullptr);
        sync_status_snapshot() = {};
        set_tray_status_text(std::nullopt);
        // The service is empty if SetUp stopped at its first assertion, and TearDown still runs
        // then.
        if (service_) runtime::shutdown_runtime_service(*service_);
    }

    // Call it only while has_window() is true, since an empty slot would be dereferenced. The cast
    // holds because make_window builds no other kind of view.
    FakeAccountView& w() { return *static_cast<FakeAccountView*>(current_account_window()); }
    bool has_window() { return current_account_window() != nullptr; }

    // Waits until the window's call has come back.
    void settle() {
        if (!has_window()) {
            QTest::qWait(0);
            return;
        }
        // A window released during the wait also ends it, so busy is not read from an empty slot.
        // Without a window the branch above just lets the event loop run once.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !has_window() || !w().busy(); }, 15000));
    }

    // The save pick's answer, held until the test sends it through the returned end.
    std::shared_ptr<ReplySender<PickOutcome>> hold_save_pick() {
        // The sender is empty until the controller asks for a file, because the slot is made
        // inside the callback. A test must therefore wait for that request before it answers.
        auto sender = std::make_shared<ReplySender<PickOutcome>>();
        save_pick_ = [sender] {
            auto [s, r] = make_reply_slot<PickOutcome>();
            *sender = std::move(s);
            return Result<PendingPick>(std::move(r));
        };
        return sender;
    }

    // Opens the window on a status reply and waits for the status check.
    void open_with(bool logged_in, bool unlocked, bool envelope, const char* email = "ann@example.com",
                   const char* device = nullptr) {
        sync_->status(logged_in, unlocked, envelope, email, device);
        open_account_window();
        settle();
    }

    std::optional<std::string> kv(const std::string& key) {
        // A failed read is reported as a test failure and then looks like an absent key.
        auto r = read_kv(*service_, key);
        EXPECT_TRUE(r.ok());
        return r ? *r : std::nullopt;
    }
    // The assertion returns from this helper only, so the test goes on after a failed write. An
    // entry without a value clears its key.
    void put(std::vector<runtime::SyncKeyEntry> entries) { ASSERT_TRUE(write_kv(*service_, std::move(entries)).ok()); }
    KvMap binding() {
        KvMap m;
        // Absent keys are left out, so a library with no binding gives an empty map.
        for (const auto& k : kBindingKeys)
            if (auto v = kv(k)) m[k] = *v;
        return m;
    }
    // Writes all of the binding keys plus a cursor whose key contains the space: the default gives
    // "cursor:space-1" with the value 42.
    void bind_computer(const std::string& space = "space-1") {
        put({{"account_email", "ann@example.com"}, {"device_id", "dev-1"}, {"device_space_id", space},
             {"device_name", "Desk"}, {"platform", "windows"}, {"sync_enabled", "1"}, {"last_sync_ms", "5"},
             {"last_error", "x"}, {"cursor:" + space, "42"}});
    }

    platform::testing::TempDir dir_;
    std::optional<runtime::RuntimeService> service_;
    std::shared_ptr<FakeSyncPort> sync_;
    std::shared_ptr<const AccountEnvironment> env_;
    // Grows with each window built and is not trimmed on release, so older pointers may dangle.
    // The size stays usable as a count.
    std::vector<FakeAccountView*> windows_;
    std::vector<bool> fits_;
    std::vector<std::string> save_paths_;
    // Fails unless a test sets its own answer, so a save dialog that was not expected does not
    // pass as a choice.
    std::function<Result<PendingPick>()> save_pick_ = [] { return Result<PendingPick>(make_error("no pick")); };
    std::vector<std::string> copied_;
    Status copy_result_ = ok_status();
    int clipboard_clears_ = 0;
    bool refuse_threads_ = false;
    std::string build_error_;
    std::string show_error_;
    std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::time_point(std::chrono::hours(1000));
};

}  // namespace murvale::app::account::testing
