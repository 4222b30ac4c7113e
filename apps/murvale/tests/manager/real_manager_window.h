#pragma once
// The real manager window with its controller, offscreen, over the manager harness: opened with a
// generated library, with helpers to click, press keys and read the focused row.
#include "manager/manager_window.h"
#include "manager_test_support.h"
#include "support/offscreen_window.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace murvale::app::testing {

inline std::vector<Command> sample_library(int n) {
    std::vector<Command> out;
    for (int i = 0; i < n; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%05d", i);
        Command c = new_command(std::string("app") + number, std::string("示例应用 ") + number,
                                std::string("/usr/bin/app") + number);
        c.id = 1 + i;
        c.revision = 1;
        out.push_back(std::move(c));
    }
    return out;
}

class RealManagerWindowTest : public ::testing::Test {
protected:
    // `stored`: the commands are in murvale.db, so that they can be saved again.
    void open(int commands, bool stored = false) {
        if (stored) {
            h_.emplace();
            for (Command& c : sample_library(commands)) {
                c.id = 0;
                c.revision = 0;
                ASSERT_NE(h_->seed(std::move(c)).id, 0);
            }
        } else {
            h_.emplace(sample_library(commands));
        }
        h_->env->make_view = [this] { return new_manager_window(engine_); };
        ASSERT_TRUE(h_->open().ok());
        w_ = static_cast<ManagerWindow*>(h_->controller().window.get());
        q_ = w_->quick_window();
        q_->resize(1180, 760);
        q_->show();
        ASSERT_NO_FATAL_FAILURE(testing::activate_shown(q_));
        ASSERT_TRUE(spin_until([&] { return q_->contentItem()->size() == QSizeF(1180, 760); }));
        QTest::mouseMove(q_, QPoint(1, 1));
        settle();
    }
    void TearDown() override {
        h_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        (void)testing::wait_for_frame(q_, 5000);
        QCoreApplication::processEvents();
    }
    QQuickItem* find(const QString& name) const { return testing::find_visible_item(q_->contentItem(), name); }
    QQuickItem* list() const { return testing::find_named(q_->contentItem(), QStringLiteral("manager.list")); }
    double scroll() const { return list()->property("contentY").toDouble(); }
    void click(const QString& name) {
        QQuickItem* item = find(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        testing::click_item(q_, item);
        settle();
    }
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(q_, k, m);
        settle();
    }
    // The row index of the keyboard focus, -1 when it is in no row (in batch mode a row's check
    // box carries the row's id).
    int focused_row() const {
        for (QQuickItem* at = q_->activeFocusItem(); at; at = at->parentItem()) {
            const QString n = at->objectName();
            if (n.startsWith(QLatin1String("manager.row."))) return n.mid(12).toInt();
        }
        return -1;
    }
    // Tab from the search field into the list, on to row 0.
    bool tab_to_row_0() {
        click(QStringLiteral("manager.search"));
        for (int k = 0; k < 10 && focused_row() != 0; ++k) key(Qt::Key_Tab);
        return focused_row() == 0;
    }

    QQmlEngine engine_;  // outlives the window, which the harness drops
    std::optional<testing::ManagerHarness> h_;
    ManagerWindow* w_ = nullptr;
    QQuickWindow* q_ = nullptr;
};

}  // namespace murvale::app::testing
