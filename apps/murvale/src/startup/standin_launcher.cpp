/*
 * Loads the launcher's QML into a new engine, takes the first root object as its window and hands
 * that window, hidden, to a WindowLauncherLink; when there is no such window, the warnings
 * gathered during loading become the error text.
 */
#include "startup/standin_launcher.h"

#include <QQmlError>
#include <QQuickWindow>

namespace murvale::app {

Result<StandinLauncherParts> new_standin_launcher_window(SharedSettings settings) {
    StandinLauncherParts parts;
    parts.engine = std::make_unique<QQmlApplicationEngine>();
    QStringList problems;
    QObject::connect(parts.engine.get(), &QQmlApplicationEngine::warnings,
                     [&problems](const QList<QQmlError>& list) {
                         for (const QQmlError& e : list) problems << e.toString();
                     });
    parts.engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Murvale/Main.qml")));
    // The handler holds a reference to the local list, so it must not outlive this function inside
    // the returned engine.
    QObject::disconnect(parts.engine.get(), &QQmlApplicationEngine::warnings, nullptr, nullptr);
    auto* window = parts.engine->rootObjects().isEmpty()
                       ? nullptr
                       : qobject_cast<QQuickWindow*>(parts.engine->rootObjects().first());
    if (!window) {
        const QString text = problems.isEmpty() ? QStringLiteral("启动器窗口没有创建出来") : problems.join(QStringLiteral("；"));
        return make_error("无法创建启动器窗口：" + text.toStdString());
    }
    window->setVisible(false);
    parts.link = std::make_unique<WindowLauncherLink>(window, std::move(settings));
    return parts;
}

}  // namespace murvale::app
