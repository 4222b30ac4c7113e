/*
 * Drives the account window's controller from a test: a scripted sync port supplies the cloud's
 * answers, a fake view records what the controller shows, and a real runtime data service in a
 * temporary folder holds the stored keys and commands. Constructing the harness installs the
 * process-wide environment, context and review opener, scripts one status reply and opens the
 * window, so a test starts on page 3 with an empty call log. A test then scripts replies, invokes
 * a view callback, waits until the window is idle and checks view, port and store. The destructor
 * takes the shared state down again for the next harness in the process.
 */
#pragma once
// The devices, history, restore and security pages' tests: the controller over a real runtime
// data service in a private folder, the scripted sync host and the recording window, opened the
// way the program opens it; and a stand-in for the import review's restore entry.

#include "account/account_pages.h"
#include "fake_account_view.h"
#include "fake_sync_port.h"

#include "murvale/core/command_rules.h"
#include "murvale/runtime/service.h"
#include "murvale/sync_host/sync_engine.h"
#include "services/ui_state.h"
#include "shell/tray.h"
#include "sync/sync_status.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QThread>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace murvale::app::account::testing {

// Runs the Qt event loop between polls, so a queued event can be what makes the condition true; a
// plain sleep would hold it back. The condition is tested before the clock, so one that already
// holds succeeds even with a timeout of 0.
inline bool spin(const std::function<bool()>& done, int timeout_ms = 15000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeout_ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}
inline void spin_ms(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

inline std::string str(const QString& s) { return s.toStdString(); }

// The eight keys of a registration, the pull cursor and the install id.
inline const std::vector<std::string>& binding_keys() {
    // The cursor key carries the space id, so it matches the binding the harness stores for
    // space-here and no other space's cursor.
    static const std::vector<std::string> keys{"account_email", "device_id",     "device_space_id", "device_name",
                                               "platform",      "sync_enabled",  "last_sync_ms",    "last_error",
                                               "cursor:space-here"};
    return keys;
}

class PagesHarness {
public:
    // The window opens on an unlocked account whose sync is on here (the overview).
    PagesHarness() {
        // These snapshots are process-wide and would otherwise carry values from an earlier test
        // into this window.
        reset_ui_state();
        sync_status_snapshot() = SyncStatusSnapshot{};
        // The random suffix keeps the data of harnesses and parallel test runs apart.
        folder = std::filesystem::temp_directory_path() /
                 ("murvale-account-pages-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder);
        auto opened = runtime::open_runtime_service(folder, 0, 1);
        if (!opened.ok()) {
            ADD_FAILURE() << opened.message();
            // A constructor cannot report failure to the test body, and every later step
            // dereferences the service, so the whole test process stops here.
            std::abort();
        }
        service.emplace(std::move(*opened));
        write({{"install_id", "install-1"},
               {"account_email", "ann@example.com"},
               {"device_id", "dev-here"},
               {"device_space_id", "space-here"},
               {"device_name", "这台电脑"},
               {"platform", "windows"},
               {"sync_enabled", "1"},
               {"last_sync_ms", "1700000000000"},
               {"last_error", "x"},
               {"cursor:space-here", "17"}});
        port = std::make_shared<FakeSyncPort>();
        port->set_engine_running(true);
        auto e = std::make_shared<AccountEnvironment>();
        // The raw pointer is taken before ownership moves to the caller. Each reopening runs this
        // again and points the harness at the new view.
        e->make_window = [this]() -> Result<std::unique_ptr<AccountView>> {
            auto v = std::make_unique<FakeAccountView>();
            view = v.get();
            return std::unique_ptr<AccountView>(std::move(v));
        };
        // Work runs on a real thread, so results arrive later and tests have to wait for them. A
        // refusal returns false without running the body.
        e->start_thread = [this](std::function<void()> body) {
            if (refuse_threads) return false;
            std::thread(std::move(body)).detach();
            return true;
        };
        e->clear_secret_clipboard = [this] { ++clipboard_clears; };
        env = e;
        set_account_environment(e);
        set_account_context(AccountContext{*service, folder, std::nullopt, port});
        // An attempt is counted before a refusal is considered, so refused openings show in
        // review_opens while the previously accepted request stays in place.
        set_restore_review_opener([this](RestoreReviewRequest request) -> Status {
            ++review_opens;
            if (review_refusal) return make_error(*review_refusal);
            review = std::move(request);
            return ok_status();
        });
        // Opening the window reads the status, so this reply has to be queued first.
        port->status(true, true, true, "ann@example.com", "dev-here");
        open_account_window();
        EXPECT_TRUE(wait_idle());
        EXPECT_EQ(w().page(), 3);
        port->clear_log();
    }

    // Teardown order matters: the window goes first, then the hooks whose lambdas point into this
    // object, then the service, and last the folder the service was using.
    ~PagesHarness() {
        forget_account_window_for_tests();
        clear_device_and_version_caches();
        set_account_environment(nullptr);
        set_restore_review_opener(nullptr);
        // Objects given to deleteLater are destroyed now, while the service still runs.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        runtime::shutdown_runtime_service(*service);
        // The error_code overload keeps a failed removal from throwing out of the destructor,
        // which would end the process.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        sync_status_snapshot() = SyncStatusSnapshot{};
        reset_ui_state();
    }

    FakeAccountView& w() { return *view; }
    bool wait_idle() {
        // The null test comes first because the view may be gone with its window. A closed window
        // therefore counts as idle too.
        return spin([&] { return current_account_window() == nullptr || !w().busy(); });
    }

    void write(std::vector<runtime::SyncKeyEntry> entries) {
        EXPECT_TRUE(write_kv(*service, std::move(entries)).ok());
    }
    // A missing key gives nullopt quietly; a failed read gives nullopt as well but also marks the
    // test as failed.
    std::optional<std::string> kv(const std::string& key) {
        auto r = read_kv(*service, key);
        EXPECT_TRUE(r.ok());
        return r ? *r : std::nullopt;
    }
    // Which of the binding keys are still stored.
    std::vector<std::string> stored_binding() {
        std::vector<std::string> out;
        for (const auto& k : binding_keys())
            if (kv(k)) out.push_back(k);
        return out;
    }
    void seed_command(const std::string& alias) {
        // The reply is received before returning, so a later count of local commands includes this
        // one.
        auto reply = runtime::request_save_command(*service, new_command(alias, alias, "https://example.com/" + alias));
        ASSERT_TRUE(reply.ok());
        auto out = reply->recv();
        ASSERT_TRUE(out && out->ok());
    }

    // One device.list reply: (id, name, platform, current, space, count, lastSyncAt, removedAt).
    struct Device {
        // Tests fill this by position, so reordering the members would change the meaning of their
        // device lists.
        std::string id, name, platform = "windows";
        bool current = false;
        std::optional<std::string> space;
        std::uint64_t count = 0;
        std::optional<std::string> last_sync, removed;
    };
    void devices(const std::vector<Device>& list) {
        sync::Value arr = sync::Value::array();
        for (const auto& d : list) {
            sync::Value v = sync::Value::object();
            v["id"] = sync::make_string(d.id);
            v["name"] = sync::make_string(d.name);
            v["platform"] = sync::make_string(d.platform);
            v["createdAt"] = sync::make_string("2024-05-01T08:00:00Z");
            // An absent value is still sent under its key, as an empty Value.
            v["lastSyncAt"] = d.last_sync ? sync::make_string(*d.last_sync) : sync::Value();
            v["removedAt"] = d.removed ? sync::make_string(*d.removed) : sync::Value();
            v["current"] = d.current;
            v["spaceId"] = d.space ? sync::make_string(*d.space) : sync::Value();
            v["recordCount"] = d.count;
            arr.push_back(std::move(v));
        }
        sync::Value result = sync::Value::object();
        result["devices"] = std::move(arr);
        port->reply("device.list", std::move(result));
    }
    std::vector<std::string> row_names() {
        std::vector<std::string> out;
        if (auto rows = w().account_devices_model())
            for (const auto& r : *rows) out.push_back(str(r.name));
        return out;
    }
    // The devices page loaded with `list`.
    void open_devices(const std::vector<Device>& list) {
        // The reply is queued before the page opens, because opening it asks for the list.
        devices(list);
        w().invoke_open_account_page(5);
        ASSERT_TRUE(wait_idle());
        ASSERT_TRUE(w().devices_loaded());
    }
    void confirm() {
        ASSERT_TRUE(w().confirm_shown());
        w().set_confirm_shown(false);
        w().invoke_run_confirmed_action();
    }
    // Everything the port was asked, as "op args".
    std::vector<std::string> calls() {
        std::vector<std::string> out;
        for (const auto& c : port->calls()) out.push_back(c.op + " " + c.args);
        return out;
    }

    std::filesystem::path folder;
    std::optional<runtime::RuntimeService> service;
    std::shared_ptr<FakeSyncPort> port;
    std::shared_ptr<AccountEnvironment> env;
    // Not owned; it may be used only while the window that owns the view is open.
    FakeAccountView* view = nullptr;
    std::optional<RestoreReviewRequest> review;
    std::optional<std::string> review_refusal;
    int review_opens = 0;
    // How often a copied recovery key was to be taken off the clipboard.
    int clipboard_clears = 0;
    bool refuse_threads = false;
};

}  // namespace murvale::app::account::testing
