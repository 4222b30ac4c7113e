#pragma once
// A launcher window built offscreen for tests, with the application's resize handler in place so
// that its height follows window_target_height like the real program's, and with every Qt or QML
// warning collected so that a test can demand none.

#include "launcher/launcher_window.h"
#include "shell_fakes.h"
#include "support/offscreen_window.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>
#include <memory>

namespace murvale::app::launcher_testing {

using testing::WarningCollector;

inline LauncherRow make_row(const QString& alias, const QString& title = {}, bool is_program = false, int id = 1) {
    LauncherRow row;
    row.alias = alias;
    row.title = title;
    row.id = QString::number(id);
    row.revision = QStringLiteral("1");
    row.target = is_program ? QStringLiteral("/usr/bin/") + alias : QStringLiteral("https://example.com/") + alias;
    row.target_kind = is_program ? 0 : 2;
    row.enabled = true;
    row.is_program = is_program;
    return row;
}

inline QList<LauncherRow> make_rows(int n) {
    QList<LauncherRow> rows;
    for (int i = 0; i < n; ++i) rows << make_row(QStringLiteral("cmd%1").arg(i), QStringLiteral("命令 %1").arg(i), i % 2 == 0, i + 1);
    return rows;
}

using testing::spin_until;

class LauncherWindowFixture : public testing::OffscreenWindowTest<LauncherWindow> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(make_view(new_launcher_window));
        window->on_resize_to_content([this] { fit_height(); });
    }

    // What the application's resize handler does: the window follows its target height.
    void fit_height() {
        QQuickWindow* w = window->quick_window();
        const int h = static_cast<int>(std::ceil(window->window_target_height()));
        if (w->height() != h) w->resize(680, h);
    }

    // A shown window takes its new height once the window system has confirmed the resize.
    void wait_for_height() {
        const int h = static_cast<int>(std::ceil(window->window_target_height()));
        // QWindow::height() changes at once; the window's bindings only with the geometry event.
        const qreal viewport = std::min(window->list_preferred_height(),
                                        std::max<qreal>(0, h - window->content_height_without_list()));
        EXPECT_TRUE(spin_until([&] { return window->list_viewport_height() == viewport; }));
    }

    // Shown, active and with the keyboard in the search box, as after the hotkey.
    void show() {
        QQuickWindow* w = window->quick_window();
        fit_height();
        w->show();
        ASSERT_NO_FATAL_FAILURE(testing::activate_shown(w));
        window->focus_input();
    }

    QQuickWindow* quick() const { return window->quick_window(); }

    // The element in the scene with that object name.
    template <class T = QObject>
    T* find(const char* object_name) const {
        return testing::find_attached<T>(window->root(), object_name);
    }
    bool exists(const char* object_name) const { return find(object_name) != nullptr; }

    QQuickItem* focus_item() const { return quick()->activeFocusItem(); }

    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(quick(), static_cast<Qt::Key>(k), mods);
    }
    void type(const QString& text) { testing::type_ascii(quick(), text); }

    // The name the tests use for the view.
    std::unique_ptr<LauncherWindow>& window = view_;
};

}  // namespace murvale::app::launcher_testing

namespace murvale::app::launcher_testing {

// Installs a handler on every application callback; each call is logged as one line.
inline void record_callbacks(LauncherWindow& w, std::vector<std::string>& log) {
    auto row = [&log](const char* name) {
        return [&log, name](int r) { log.push_back(std::string(name) + "(" + std::to_string(r) + ")"); };
    };
    auto plain = [&log](const char* name) { return [&log, name] { log.push_back(name); }; };
    w.on_launch_row(row("launch_row"));
    w.on_launch_row_as_admin(row("launch_row_as_admin"));
    w.on_open_terminal_row(row("open_terminal_row"));
    w.on_locate_row(row("locate_row"));
    w.on_copy_row(row("copy_row"));
    w.on_edit_row(row("edit_row"));
    w.on_open_menu([&log](int r, qreal x, qreal top, qreal bottom, bool right) {
        log.push_back("open_menu(" + std::to_string(r) + "," + QString::number(x).toStdString() + "," +
                      QString::number(top).toStdString() + "," + QString::number(bottom).toStdString() + "," +
                      (right ? "right" : "left") + ")");
    });
    w.on_menu_action([&log](const QString& action, int r) {
        log.push_back("menu_action(" + action.toStdString() + "," + std::to_string(r) + ")");
    });
    w.on_open_extra_args(plain("open_extra_args"));
    w.on_query_changed([&log](const QString& q) { log.push_back("query_changed(" + q.toStdString() + ")"); });
    w.on_create_from_query(plain("create_from_query"));
    w.on_edit_failed_command(plain("edit_failed_command"));
    w.on_open_manager(plain("open_manager"));
    w.on_open_settings(plain("open_settings"));
    w.on_open_about(plain("open_about"));
    w.on_import_commands(plain("import_commands"));
    w.on_discover_apps(plain("discover_apps"));
    w.on_add_system_commands(plain("add_system_commands"));
    w.on_show_launcher(plain("show_launcher"));
    w.on_hide_launcher([&log, &w] { log.push_back(w.play_hide_cue() ? "hide_launcher+cue" : "hide_launcher"); });
    w.on_drag_window(plain("drag_window"));
    w.on_request_quit(plain("request_quit"));
    w.on_collect_handover([&log](const QString& p) { log.push_back("collect_handover(" + p.toStdString() + ")"); });
    w.on_dismiss_elevated_notice(plain("dismiss_elevated_notice"));
    w.on_restart_normal_rights(plain("restart_normal_rights"));
}

}  // namespace murvale::app::launcher_testing
