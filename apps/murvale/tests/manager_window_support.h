#pragma once
// The command manager window offscreen through its adapter, for the window's tests: handlers that
// record what the window asked for, item lookup by object name, clicks, and screenshots.
#include "launcher_window_support.h"
#include "manager/manager_window.h"
#include "services/icon_rows.h"
#include "support/offscreen_window.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace murvale::app::manager_testing {

using testing::WarningCollector;
using testing::spin_until;

inline std::unique_ptr<IconRows> rows_of(int n) {
    return std::make_unique<IconRows>(launcher_testing::make_rows(n), std::vector<std::optional<std::string>>{});
}

class ManagerWindowTest : public testing::OffscreenWindowTest<ManagerView> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(make_view(new_manager_window));
        w = static_cast<ManagerWindow*>(view_.get());
        record();
    }

    // Every callback writes one line; the row callbacks behave like the controller's (the
    // clicked row becomes current), so what reads current-row afterwards sees an answer.
    void record() {
        auto line = [this](std::string s) { return [this, s] { log.push_back(s); }; };
        w->on_new_command(line("new"));
        w->on_import(line("import"));
        w->on_export_all(line("export"));
        w->on_discover_from_folder(line("discover"));
        w->on_open_integration(line("integration"));
        w->on_open_backups(line("backups"));
        w->on_add_system_commands(line("system-commands"));
        w->on_open_about(line("about"));
        w->on_save(line("save"));
        w->on_draft_edited(line("edited"));
        w->on_toggle_batch_mode(line("toggle-batch"));
        w->on_elevated_warning_closed(line("elevated-closed"));
        w->on_restart_with_normal_rights(line("restart"));
        w->on_confirm_accepted(line("accept"));
        w->on_discard_draft(line("discard"));
        w->on_resume_editing(line("resume"));
        w->on_filter_changed([this](const QString& t) { log.push_back("filter:" + t.toStdString()); });
        w->on_row_clicked([this](int row) {
            log.push_back("row:" + std::to_string(row));
            if (follow_clicks) w->set_current_row(row);
        });
        w->on_row_checked([this](int row, bool on) { log.push_back("check:" + std::to_string(row) + (on ? "+" : "-")); });
        w->on_edit_arg([this](int row, const QString& t) { log.push_back("arg:" + std::to_string(row) + "=" + t.toStdString()); });
    }

    void show(int width = 1180, int height = 760) {
        QQuickWindow* q = w->quick_window();
        q->resize(width, height);
        ASSERT_TRUE(w->show_window().ok());
        ASSERT_NO_FATAL_FAILURE(testing::activate_shown(q));
        settle();
    }
    void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (QQuickWindow* q = w->quick_window(); q && q->isVisible()) {
            // A real frame first: what the window makes right after a frame (a section opened
            // below the visible part of the edit form) exists once it has passed.
            (void)testing::wait_for_frame(q);
            QCoreApplication::processEvents();
            q->contentItem()->polish();
            QCoreApplication::processEvents();
            // A frame polishes every item (positioners and layouts inside the parts too), so
            // what a test reads or clicks is where the user would see it.
            (void)q->grabWindow();
        }
    }

    // The live element with that object name (parts just discarded may linger until deleted).
    QQuickItem* find(const QString& name) const {
        for (QQuickItem* item : w->root()->findChildren<QQuickItem*>(name)) {
            if (item->window() && item->isVisible()) return item;
        }
        // Delegates and loaded parts are children in the item tree only.
        return testing::find_visible_item(w->quick_window()->contentItem(), name);
    }
    bool exists(const char* name) const { return find(QString::fromLatin1(name)) != nullptr; }
    QRectF scene_rect(const char* name) const { return testing::scene_rect(find(QString::fromLatin1(name))); }
    void click(const char* name) {
        QQuickItem* item = find(QString::fromLatin1(name));
        ASSERT_NE(item, nullptr) << name;
        testing::click_item(w->quick_window(), item);
        settle();
    }
    int row_delegates() const {
        int n = 0;
        testing::find_item(w->quick_window()->contentItem(), [&](QQuickItem* i) {
            if (i->objectName().startsWith(QLatin1String("manager.row."))) ++n;
            return false;
        });
        return n;
    }
    void take_screenshot(const QString& name) {
        settle();
        ASSERT_NO_FATAL_FAILURE(testing::save_screenshot(w->quick_window(), name));
    }

    ManagerWindow* w = nullptr;
    std::vector<std::string> log;
    bool follow_clicks = true;
};

}  // namespace murvale::app::manager_testing
