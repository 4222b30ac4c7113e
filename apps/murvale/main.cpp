// Entry of the main program.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <cstdlib>
#include <cstring>

Q_IMPORT_QML_PLUGIN(MurvalePlugin)

namespace {
// Qt's own message for a missing display is several lines about plugins; say it in one.
bool display_available() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && std::strncmp(platform, "xcb", 3) != 0) return true;
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}
}  // namespace

int main(int argc, char** argv) {
    if (!display_available()) {
        std::fputs("Murvale 需要 X11 显示：DISPLAY 未设置（请在 X11 桌面会话中运行，或使用 xvfb-run）\n", stderr);
        return 1;
    }
    if (!std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Murvale/Main.qml")));
    if (engine.rootObjects().isEmpty()) return 1;
    return app.exec();
}
