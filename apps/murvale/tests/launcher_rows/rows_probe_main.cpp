// The launcher's rows, menu, failure banner and empty state on a real X display, for people to
// look at: the window is driven through its adapter and the launcher controller's own menu and
// failure functions, and photographed as the X server shows it.
//
//   murvale_launcher_rows_probe --screenshots DIR
//       Writes rows-{empty,results,menu,failure,details}-{light,dark}.png and prints each path.

#include "murvale/platform/session_bus.h"
#include "launcher/launch_controller.h"
#include "launcher/launcher_actions.h"
#include "launcher/launcher_window.h"
#include "../probe_main.h"
#include "../probe_support.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QtQml/QQmlExtensionPlugin>

#include <cmath>
#include <cstdio>
#include <cstdlib>

Q_IMPORT_QML_PLUGIN(MurvalePlugin)

namespace {

using namespace murvale;
using murvale::app::LauncherRow;
using murvale::app::LauncherWindow;

LauncherRow row(const QString& alias, const QString& title, const QString& target, int kind, bool enabled = true,
                bool program = false) {
    LauncherRow r;
    r.alias = alias;
    r.title = title;
    r.id = QString::number(alias.size() * 7 + kind + 1);
    r.revision = QStringLiteral("1");
    r.target = target;
    r.target_kind = kind;
    r.enabled = enabled;
    r.is_program = program;
    return r;
}

// A stand-in application icon, as the icon cache would hand one over.
QImage app_icon() {
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(QStringLiteral("#2b8a3e")));
    p.drawRoundedRect(QRectF(2, 2, 28, 28), 6, 6);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(8, 9, 16, 3));
    p.drawRect(QRectF(8, 15, 16, 3));
    p.drawRect(QRectF(8, 21, 10, 3));
    return image;
}

QList<LauncherRow> sample_rows() {
    LauncherRow sheet = row(QStringLiteral("excel"), QStringLiteral("表格"), QStringLiteral("C:\\Program Files\\Office\\EXCEL.EXE"), 0,
                            true, true);
    sheet.icon = app_icon();
    sheet.has_icon = true;
    return {
        row(QStringLiteral("calc"), QStringLiteral("计算器"), QStringLiteral("C:\\Windows\\System32\\calc.exe"), 0, true, true),
        sheet,
        row(QStringLiteral("oldvpn"), QStringLiteral("旧版 VPN 客户端"), QStringLiteral("C:\\Tools\\vpn\\client.exe"), 0, false),
        row(QStringLiteral("docs"), QString(), QStringLiteral("D:\\Documents"), 1),
        row(QStringLiteral("gh"), QStringLiteral("GitHub"), QStringLiteral("https://github.com"), 2),
        row(QStringLiteral("mail"), QStringLiteral("写邮件"), QStringLiteral("mailto:team@example.com"), 3),
        row(QStringLiteral("notes"), QStringLiteral("Notes"), QStringLiteral("D:\\notes.md"), 4),
    };
}

using app::probe::settle;

int fail(const char* what) {
    std::fprintf(stderr, "rows probe: %s\n", what);
    return 1;
}

struct Shots {
    LauncherWindow& window;

    void fit() {
        QQuickWindow* w = window.quick_window();
        const int h = static_cast<int>(std::ceil(window.window_target_height()));
        if (w->height() != h) w->resize(680, h);
    }

    // Back to a fresh, shown launcher: nothing typed, no rows, no failure, no menu.
    void reset() {
        window.set_menu_open(false);
        window.set_info_details(QString());
        window.set_info_title(QString());
        window.set_info_details_open(false);
        window.set_status_text(QString());
        window.set_query(QString());
        window.clear_results();
        window.set_library_empty(true);
        window.set_all_disabled(false);
        window.set_selected_index(0);
        window.set_list_viewport_y(0);
    }

    void with_results() {
        window.set_query(QStringLiteral("c"));
        window.set_library_empty(false);
        window.set_results(sample_rows());
        window.set_selected_index(0);
    }

    QImage grab() {
        settle(350);
        return app::probe::grab_from_screen(window.quick_window());
    }
};

int screenshots(LauncherWindow& window, const QString& dir) {
    if (!QDir().mkpath(dir)) return fail("cannot create the screenshot folder");
    QQuickWindow* w = window.quick_window();
    QPointer<LauncherWindow> weak(&window);
    window.on_resize_to_content([&] { Shots{window}.fit(); });
    window.on_open_menu([weak](int r, qreal x, qreal top, qreal bottom, bool right) {
        app::open_row_menu(weak, r, x, top, bottom, right);
    });
    Shots shots{window};
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    window.set_max_window_height(std::max(240, area.height() - 24));
    // The pointer stays off the window, so no row is shown hovered.
    QCursor::setPos(area.topLeft());

    const char* names[] = {"empty", "results", "menu", "failure", "details"};
    constexpr int kinds = 5;
    QImage images[kinds][2];
    for (int dark = 0; dark < 2; ++dark) {
        window.set_theme_dark(dark == 1);
        shots.reset();
        shots.fit();
        w->setPosition(area.x() + (area.width() - 680) / 2, area.y() + 40);
        w->show();
        window.focus_input();
        images[0][dark] = shots.grab();

        // Results with a disabled command; the third row, the disabled one, is current.
        shots.with_results();
        window.set_selected_index(2);
        images[1][dark] = shots.grab();

        // The menu of the current row, opened with Ctrl+K, so its first entry is highlighted.
        window.set_selected_index(0);
        window.handle_shortcut_key(Qt::Key_K, Qt::ControlModifier);
        images[2][dark] = shots.grab();
        window.set_menu_open(false);

        // A failed launch of the current row, with its first line, then with the details open.
        window.set_selected_index(0);
        app::show_launch_failure(window, *window.result_row(0),
                                 "无法启动程序：系统找不到指定的文件。 (os error 2)\n完整路径：C:\\Windows\\System32\\calc.exe");
        images[3][dark] = shots.grab();
        window.set_info_details_open(true);
        images[4][dark] = shots.grab();
        w->hide();
        settle(100);
    }
    for (int s = 0; s < kinds; ++s) {
        if (images[s][0] == images[s][1]) return fail("light and dark look the same");
        for (int dark = 0; dark < 2; ++dark) {
            const QImage& img = images[s][dark];
            if (img.isNull() || img.width() != 680) return fail("a screenshot is missing or has the wrong size");
            const QString path = dir + QStringLiteral("/rows-%1-%2.png")
                                           .arg(QLatin1String(names[s]), dark ? QStringLiteral("dark") : QStringLiteral("light"));
            if (!img.save(path)) return fail("a screenshot could not be written");
            std::printf("%s\n", qPrintable(path));
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Nothing here may start a session bus of its own (see session_bus.h).
    murvale::platform::refuse_session_bus_autolaunch();
    return app::probe::screenshot_main(argc, argv, fail, [](QQmlEngine& engine, const QString& dir) {
        auto made = app::new_launcher_window(engine);
        if (!made) return fail(made.message().c_str());
        std::unique_ptr<LauncherWindow> window = std::move(*made);
        return screenshots(*window, dir);
    });
}
