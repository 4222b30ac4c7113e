// The desktop integration window on a real X display, for people to look at: filled the way the
// controller and the status check fill it, photographed as the X server shows it.
//
//   murvale_integration_window_probe --screenshots DIR
//       Writes integration-{welcome-checking,normal-states,normal-absent,minimum-scrolled}-{light,dark}.png
//       and prints each path.

#include "../probe_main.h"
#include "../probe_support.h"
#include "integration/integration_window.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <functional>

// A static QML module's plugin is linked in only when something refers to it. This macro makes
// that reference at file scope, so the engine can find the module's types at run time.
Q_IMPORT_QML_PLUGIN(MurvalePlugin)

namespace {

using namespace murvale;
using app::IntegrationWindow;
using app::probe::settle;

// Returns 1, so a caller can print the reason and leave with the failing exit status in one
// statement: return fail("...").
int fail(const char* what) {
    std::fprintf(stderr, "integration probe: %s\n", what);
    return 1;
}

// Depth first, with an item tested before its children, so the first match in child order wins. It
// walks the visual tree (childItems), not QObject ownership. The starting item must not be null.
QQuickItem* find_item(QQuickItem* item, const QString& name) {
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = find_item(child, name)) return found;
    return nullptr;
}

// The entry triple the status check writes for one state.
void show_state(IntegrationWindow& w, int entry, int state) {
    // Indexed directly by `state`, which must therefore be 0 to 3.
    static const char* const texts[] = {"未启用", "已启用", "需要修复（当前快捷方式仍属于 Murvale，但指向旧位置或旧参数）",
                                        "存在同名非 Murvale 管理项；为避免误删，未接管"};
    const QString text = QString::fromUtf8(texts[state]);
    // State 2, a shortcut in need of repair, still counts as enabled and manageable. State 3, the
    // foreign item, is neither, and state 0 is manageable but off.
    const bool enabled = state == 1 || state == 2, manageable = state != 3;
    if (entry == 0) w.set_startup_status(text), w.set_startup_enabled(enabled), w.set_startup_manageable(manageable);
    if (entry == 1) w.set_start_menu_status(text), w.set_start_menu_enabled(enabled), w.set_start_menu_manageable(manageable);
    if (entry == 2) w.set_sendto_status(text), w.set_sendto_enabled(enabled), w.set_sendto_manageable(manageable);
}

// `name` goes into the picture's file name and also selects the scrolling step in run(), so
// renaming a scene touches both.
struct Scene {
    const char* name;
    QSize size;
    std::function<void(IntegrationWindow&)> fill;
};

int run(QQmlEngine& engine, const QString& dir) {
    if (!QDir().mkpath(dir)) return fail("cannot create the screenshot folder");
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The windows open near the top left of the area. With the pointer in the opposite corner, no
    // button is drawn in its hover look.
    QCursor::setPos(area.bottomRight());
    const Scene scenes[] = {
        {"welcome-checking", QSize(680, 740),
         [](IntegrationWindow& w) {
             w.set_welcome_mode(true);
             w.set_busy(true);
             w.set_status_message(QStringLiteral("正在检查当前用户的 Windows 集成状态…"));
             w.set_startup_status(QStringLiteral("正在检查…"));
             w.set_start_menu_status(QStringLiteral("正在检查…"));
             w.set_sendto_status(QStringLiteral("正在检查…"));
         }},
        {"normal-states", QSize(680, 740),
         [](IntegrationWindow& w) {
             show_state(w, 0, 1);
             show_state(w, 1, 2);
             show_state(w, 2, 3);
             w.set_status_message(QStringLiteral("已读取当前 Windows 集成状态。"));
         }},
        {"normal-absent", QSize(680, 740),
         [](IntegrationWindow& w) {
             for (int e = 0; e < 3; ++e) show_state(w, e, 0);
         }},
        {"minimum-scrolled", QSize(540, 480),
         [](IntegrationWindow& w) {
             show_state(w, 0, 1);
             show_state(w, 1, 0);
             show_state(w, 2, 2);
             w.set_status_message(QStringLiteral("已打开导入窗口，请选择文件后检查命令。"));
         }},
    };
    constexpr std::size_t kScenes = std::size(scenes);
    // The second index is the scheme, 0 for light and 1 for dark; names[s] labels the pair
    // images[s].
    QImage images[kScenes][2];
    const char* names[kScenes];
    for (std::size_t s = 0; s < kScenes; ++s) {
        names[s] = scenes[s].name;
        for (int dark = 0; dark < 2; ++dark) {
            // Each picture gets a new window, because a scene writes just what differs from the
            // defaults. "normal-absent" sets no status message and would otherwise show the
            // previous scene's.
            auto made = app::new_integration_window(engine);
            if (!made) return fail(made.message().c_str());
            std::shared_ptr<IntegrationWindow> window = std::move(*made);
            QQuickWindow* w = window->quick_window();
            window->set_theme_dark(dark == 1);
            scenes[s].fill(*window);
            w->resize(scenes[s].size);
            w->setPosition(area.x() + 20, area.y() + 20);
            if (!window->show_window()) return fail("the window cannot be shown");
            // The picture is taken from the screen, so the window must be mapped and painted
            // before the grab.
            settle(400);
            if (std::string_view(scenes[s].name) == "minimum-scrolled") {
                // The last card in view, as after scrolling down.
                QMetaObject::invokeMethod(window->root(), "revealInScroll",
                                          Q_ARG(QVariant, QVariant::fromValue(find_item(w->contentItem(),
                                                                                        QStringLiteral("integration.system-commands")))));
                settle(300);
            }
            images[s][dark] = app::probe::grab_from_screen(w);
            window.reset();
            // Dropping the handle leaves the window's deletion pending. Delivering it here takes
            // the old window away before the next one opens at the same place.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            settle(50);
        }
    }
    // A null result means every pair was saved; otherwise the pointer is the text to report.
    if (const char* problem = app::probe::save_scheme_pairs(images, names, dir, QStringLiteral("integration")))
        return fail(problem);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return app::probe::screenshot_main(argc, argv, fail, [](QQmlEngine& engine, const QString& dir) {
        const int result = run(engine, dir);
        // An early return from run() drops its window with the deletion still pending. Delivering
        // it here lets the window go while the engine it came from still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return result;
    });
}
