#pragma once
// The manager, review and account windows made in one engine, for the tests that run one table
// over the lists or dialogs of these windows.

#include "account/account_window.h"
#include "manager/manager_window.h"
#include "review/review_window.h"
#include "review/review_window_factory.h"
#include "support/offscreen_window.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QQuickWindow>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace murvale::app {

// Runs what is pending, deferred deletes included, then waits (up to 5 s) for one more frame.
inline void settle(QQuickWindow* w) {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    (void)testing::wait_for_frame(w, 5000);
    QCoreApplication::processEvents();
}

// Shows `n` devices named `name(i)` on the account window's devices page.
inline void show_devices(AccountWindow* aw, int n, const std::function<QString(int)>& name) {
    aw->set_page(5);
    aw->set_devices_loaded(true);
    std::vector<DeviceItem> rows;
    for (int i = 0; i < n; ++i) {
        DeviceItem d;
        d.id = QStringLiteral("d%1").arg(i);
        d.name = name(i);
        d.platform_label = QStringLiteral("Windows");
        d.last_sync_text = QStringLiteral("还没有同步");
        d.joined_date = QStringLiteral("2026-01-02");
        rows.push_back(d);
    }
    aw->set_account_devices_model(std::make_shared<const std::vector<DeviceItem>>(rows));
}

class ThreeWindowsTest : public ::testing::Test {
protected:
    // Call with ASSERT_NO_FATAL_FAILURE: a window that cannot be made fails the test.
    void make_windows() {
        engine_ = std::make_unique<QQmlEngine>();
        auto manager = new_manager_window(*engine_);
        ASSERT_TRUE(manager.ok()) << manager.message();
        manager_ = std::move(*manager);
        auto review = create_review_window(*engine_);
        ASSERT_TRUE(review.ok()) << review.message();
        review_ = std::move(*review);
        auto account = new_account_window(*engine_);
        ASSERT_TRUE(account.ok()) << account.message();
        account_ = std::move(*account);
    }
    // The windows go before their engine.
    void drop_windows() {
        account_.reset();
        review_.reset();
        manager_.reset();
        engine_.reset();
    }

    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<ManagerView> manager_;
    std::unique_ptr<ReviewView> review_;
    std::unique_ptr<AccountWindow> account_;
};

}  // namespace murvale::app
