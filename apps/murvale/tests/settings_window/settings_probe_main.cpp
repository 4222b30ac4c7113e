// The settings and About windows on a real X display, for people to look at: the windows filled
// the way the settings controller fills them, photographed as the X server shows them.
//
//   murvale_settings_window_probe --screenshots DIR
//       Writes settings-{top,hotkey-notice,about-update}-{760x720,640x520}-{light,dark}.png and
//       about-{light,dark}.png, and prints each path. Also prints "timing NAME N" lines: the
//       medians of show() to the first painted frame (a new window, a shown-again one, the About
//       window) and of a switch's Space to the painted toast.

#include "../probe_main.h"
#include "../probe_support.h"
#include "services/ui_state.h"
#include "settings/about_window.h"
#include "settings/app_version.h"
#include "settings/settings_window.h"
#include "ui/window_theme.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QtQml/QQmlExtensionPlugin>

#include <QKeyEvent>
#include <QQuickItem>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <vector>

// A statically linked QML plugin must be imported by name, or the engine can't find its types.
Q_IMPORT_QML_PLUGIN(MurvalePlugin)

namespace {

using namespace murvale;
using murvale::app::SettingsWindow;
using app::probe::settle;

// Returns 1 so that a caller can report and leave in a single return statement.
int fail(const char* what) {
    std::fprintf(stderr, "settings probe: %s\n", what);
    return 1;
}

// What the controller writes when it opens the window on default settings.
void fill_defaults(SettingsWindow& w) {
    w.set_app_version(app::program_version_text());
    w.set_hotkey_text(QStringLiteral("Alt+R"));
    w.set_hotkey_status(QStringLiteral("当前热键；确认保存时仍会复核注册状态"));
    w.set_sound_enabled(true);
    w.set_max_results_index(1);
}

// Waits until the window has drawn a frame after `start`, at most 3 s; the elapsed milliseconds.
qint64 paint_time(QQuickWindow* w, const std::function<void()>& start) {
    // The connection is made before start(), so a frame drawn during the call isn't missed. With
    // threaded rendering frameSwapped comes from the render thread; naming w as context brings the
    // lambda to the window's own thread, where the loop below reads painted.
    bool painted = false;
    auto c = QObject::connect(w, &QQuickWindow::frameSwapped, w, [&] { painted = true; });
    QElapsedTimer t;
    t.start();
    start();
    while (!painted && t.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    // The lambda refers to a local variable, so it must be disconnected before returning. If no
    // frame comes, the result is about 3000 and counts like any other sample.
    QObject::disconnect(c);
    return t.elapsed();
}

// Takes a copy so that sorting leaves the caller's samples in order. No samples give -1; an even
// count gives the upper of the two middle values, so 10, 20, 30, 40 gives 30.
qint64 median(std::vector<qint64> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Searches depth first through the visual children, starting with the item itself, and returns the
// first match or null.
QQuickItem* find_item(QQuickItem* item, const QString& name) {
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = find_item(child, name)) return found;
    return nullptr;
}

// The window passes key events to the item with active focus, so the caller must focus the target
// first. Press and release are both sent, and both are delivered before this returns.
void press_space(QQuickWindow* w) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(w, &press);
    QCoreApplication::sendEvent(w, &release);
}

int run(QQmlEngine& engine, const QString& dir) {
    // Two schemes with two sizes give four first shows and four reshows, up to twelve toast
    // samples at three per window, and two About samples.
    std::vector<qint64> first_shows, reshows, toasts, abouts;
    if (!QDir().mkpath(dir)) return fail("cannot create the screenshot folder");
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The pointer is parked in the corner and the windows are placed 20 pixels in from it, so no
    // control is drawn as hovered.
    QCursor::setPos(area.topLeft());
    // A path is printed only once its image is written; an empty grab and a failed write both come
    // back as false.
    auto save = [&](const QImage& img, const QString& name) {
        if (img.isNull() || !img.save(dir + QLatin1Char('/') + name)) return false;
        std::printf("%s\n", qPrintable(dir + QLatin1Char('/') + name));
        return true;
    };

    const QSize sizes[] = {QSize(760, 720), QSize(640, 520)};
    for (int dark = 0; dark < 2; ++dark) {
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        for (QSize size : sizes) {
            // A first opening builds the window too.
            QElapsedTimer building;
            building.start();
            auto made = app::new_settings_window(engine);
            if (!made) return fail(made.message().c_str());
            std::unique_ptr<SettingsWindow> window = std::move(*made);
            QQuickWindow* w = window->quick_window();
            // Building time is taken here, before theming and filling, and added to the time of
            // the first paint below. The reshow sample has no building part, since the same window
            // is shown again.
            const qint64 built_ms = building.elapsed();
            // The theme is set before the first show, so the window doesn't appear in one scheme
            // and then switch.
            window->set_theme_dark(dark == 1);
            fill_defaults(*window);
            w->resize(size);
            w->setPosition(area.x() + 20, area.y() + 20);
            const qint64 first = paint_time(w, [&] { (void)window->show_window(); });
            settle(400);
            const QString tag = QStringLiteral("%1x%2-%3").arg(size.width()).arg(size.height()).arg(scheme);
            if (!save(app::probe::grab_from_screen(w), QStringLiteral("settings-top-%1.png").arg(tag)))
                return fail("a screenshot could not be written");
            (void)window->hide_window();
            settle(50);
            reshows.push_back(paint_time(w, [&] { (void)window->show_window(); }));
            first_shows.push_back(built_ms + first);
            settle(100);
            // A switch pressed by keyboard until the toast is painted; the save answers at once,
            // as a stand-in for the controller's answer.
            window->on_save_setting([&window](int) {
                // Hiding the toast first makes the last call a real change even if it was still
                // showing.
                window->set_toast_visible(false);
                window->set_toast_text(QStringLiteral("已保存"));
                window->set_toast_visible(true);
            });
            // If the switch isn't found, no toast sample is taken; with none from any window the
            // printed median is -1.
            if (QQuickItem* sound = find_item(w->contentItem(), QStringLiteral("settings.sound"))) {
                sound->forceActiveFocus(Qt::TabFocusReason);
                for (int i = 0; i < 3; ++i) {
                    // The toast is hidden and the window given time to draw that, so the frame
                    // measured next isn't the one that removes the old toast.
                    window->set_toast_visible(false);
                    settle(50);
                    toasts.push_back(paint_time(w, [&] { press_space(w); }));
                }
            }
            // The handler goes before the next scenes, so nothing done for them can bring up the
            // toast.
            window->on_save_setting(nullptr);
            window->set_toast_visible(false);

            // The hotkey editor card with a refused combination's notice.
            window->invoke_toggle_hotkey_recording();
            window->invoke_toggle_hotkey_recording();
            window->set_hotkey_text(QStringLiteral("Ctrl+Alt+Shift+Y"));
            window->set_hotkey_status(QStringLiteral("热键格式有误或已被占用，请检查。"));
            window->set_error_text(QStringLiteral("这组热键已被占用或无法使用，请换一组。"));
            settle(600);
            if (!save(app::probe::grab_from_screen(w), QStringLiteral("settings-hotkey-notice-%1.png").arg(tag)))
                return fail("a screenshot could not be written");

            // The 关于 card with a newer version found.
            window->set_error_text(QString());
            window->set_update_version(QStringLiteral("0.6.0"));
            window->set_update_detail(QStringLiteral("更快的拼音搜索、新的导入向导与若干修复。"));
            window->set_update_command(QStringLiteral("winget upgrade --id Murvale.Murvale --version 0.6.0"));
            window->set_update_download_url(QStringLiteral("https://127.0.0.1/murvale/0.6.0"));
            window->set_update_status_text(QStringLiteral("发现新版本 v0.6.0"));
            // Set after the version, text, command and address, so the card has its details by the
            // time it is told of an update. The pause that follows lets the layout take them in
            // before the window moves to the section.
            window->set_update_available(true);
            settle(200);
            window->activate_section(4);
            settle(400);
            if (!save(app::probe::grab_from_screen(w), QStringLiteral("settings-about-update-%1.png").arg(tag)))
                return fail("a screenshot could not be written");
            (void)window->hide_window();
            settle(50);
        }

        // A placeholder, overwritten once the window exists and has been timed.
        abouts.push_back(-1);
        {
            bool painted = false;
            QElapsedTimer t;
            t.start();
            app::open_about_window(engine);
            if (app::AboutWindow* a = app::current_about_window()) {
                // paint_time() can't be used here because there is no window to connect to until
                // open_about_window() returns. The timer was started before that call, so building
                // the window is part of the sample.
                auto c = QObject::connect(a->quick_window(), &QQuickWindow::frameSwapped, a, [&] { painted = true; });
                while (!painted && t.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
                QObject::disconnect(c);
                abouts.back() = t.elapsed();
            }
        }
        app::AboutWindow* about = app::current_about_window();
        if (!about) return fail("the About window did not open");
        // The scheme is applied after the timed opening, so it affects the picture and not the
        // measurement.
        app::set_about_window_theme(about->root(), dark == 1);
        settle(500);
        if (!save(app::probe::grab_from_screen(about->quick_window()), QStringLiteral("about-%1.png").arg(scheme)))
            return fail("a screenshot could not be written");
        // Closed in each round, so the next scheme's timing doesn't begin with an About window
        // already on screen.
        about->quick_window()->close();
        settle(100);
    }
    std::printf("timing settings-first-show-median-ms %lld\n", static_cast<long long>(median(first_shows)));
    std::printf("timing settings-reshow-median-ms %lld\n", static_cast<long long>(median(reshows)));
    std::printf("timing switch-to-toast-median-ms %lld\n", static_cast<long long>(median(toasts)));
    std::printf("timing about-open-median-ms %lld\n", static_cast<long long>(median(abouts)));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return app::probe::screenshot_main(argc, argv, fail, [](QQmlEngine& engine, const QString& dir) {
        const int result = run(engine, dir);
        // The About window is let go while the engine is still there. Deferred deletions normally
        // wait for the event loop, so they are carried out by hand on the next line; the result is
        // kept across this cleanup and returned as the outcome.
        app::forget_about_window();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return result;
    });
}
