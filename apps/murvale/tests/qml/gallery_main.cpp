// Renders the component gallery offscreen in the light and the dark scheme and writes
// gallery-light.png and gallery-dark.png into the given folder. Fails on any QML or Qt warning, on a
// window that does not render, on two schemes that look the same, and when the UI font does not
// resolve to a face with Chinese glyphs.
//     murvale_ui_gallery <Gallery.qml> <output folder>
#include "murvale/platform/session_bus.h"
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QUrl>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtQml/QQmlApplicationEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuick/QQuickWindow>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "ui/ui_defaults.h"
#include "ui/window_theme.h"

Q_IMPORT_QML_PLUGIN(MurvalePlugin)

namespace {

std::atomic<int> warnings{0};

void count_warnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // The test machine's session, not the gallery: CI runs without a runtime directory.
    const bool environment_note = message.startsWith(QLatin1String("QStandardPaths: "));
    if (type != QtDebugMsg && type != QtInfoMsg && !environment_note) ++warnings;
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

int fail(const char* what) {
    std::fprintf(stderr, "gallery: %s\n", what);
    return 1;
}

// Lets the scene graph settle (animations of 120-200 ms, the loading notice's first pulse).
void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

int main(int argc, char** argv) {
    // Nothing here may start a session bus of its own (see session_bus.h).
    murvale::platform::refuse_session_bus_autolaunch();
    if (argc != 3) {
        std::fprintf(stderr, "usage: murvale_ui_gallery <Gallery.qml> <output folder>\n");
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(count_warnings);

    QGuiApplication app(argc, argv);
    murvale::app::install_ui_defaults();

    const QFontInfo ui_font(QFont(QStringLiteral("Microsoft YaHei UI")));
    std::fprintf(stderr, "gallery: UI font resolves to \"%s\"\n", qPrintable(ui_font.family()));
    if (!QFontDatabase::hasFamily(QStringLiteral("Microsoft YaHei UI")) &&
        !ui_font.family().contains(QStringLiteral("CJK")))
        return fail("the UI font does not resolve to a CJK face");

    const QString out_dir = QString::fromLocal8Bit(argv[2]);
    if (!QDir().mkpath(out_dir)) return fail("cannot create the output folder");

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.load(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
    if (engine.rootObjects().isEmpty()) return fail("the gallery did not load");
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    if (!window) return fail("the gallery root is not a window");
    window->show();

    QImage shots[2];
    for (int dark = 0; dark < 2; ++dark) {
        if (!murvale::app::set_window_theme(window, dark == 1)) return fail("the window has no Theme");
        settle(400);
        shots[dark] = window->grabWindow();
        if (shots[dark].isNull() || shots[dark].width() < 100) return fail("the window did not render");
        const QString path = QDir(out_dir).filePath(dark ? QStringLiteral("gallery-dark.png")
                                                         : QStringLiteral("gallery-light.png"));
        if (!shots[dark].save(path)) return fail("cannot write the screenshot");
        std::fprintf(stderr, "gallery: wrote %s\n", qPrintable(path));
    }
    // Corners show the window background: #f6f7f9 light, #15171c dark.
    if (shots[0].pixelColor(2, 2) != QColor(0xf6, 0xf7, 0xf9)) return fail("light background is not #f6f7f9");
    if (shots[1].pixelColor(2, 2) != QColor(0x15, 0x17, 0x1c)) return fail("dark background is not #15171c");

    if (warnings.load() != 0) {
        std::fprintf(stderr, "gallery: %d warning(s) while rendering\n", warnings.load());
        return 1;
    }
    return 0;
}
