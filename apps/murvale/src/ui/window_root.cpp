/*
 * Builds a window from a QML URL, wires its signals to an adapter and shows or hides it, reporting
 * failure through the returned Result or Status. Creation comes first, as the other steps work on
 * an existing window.
 */
#include "ui/window_root.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickWindow>

namespace murvale::app {

namespace {

constexpr const char* kWindowIcon = ":/qt/qml/Murvale/ui/launcher/murvale-128.png";

QString component_errors(const QQmlComponent& component) {
    QStringList lines;
    for (const QQmlError& e : component.errors()) lines << e.toString();
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

void add_qml_import_path(QQmlEngine& engine) {
    const QString import_path = QStringLiteral("qrc:/qt/qml");
    if (!engine.importPathList().contains(import_path)) engine.addImportPath(import_path);
}

Result<QQuickWindow*> create_window_root(QQmlEngine& engine, const char* url, const std::string& failure) {
    // The instance is null before any application exists and fails the cast if it is a plain
    // QCoreApplication; a Quick window needs the GUI one.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return make_error(failure + "界面平台尚未启动");
    add_qml_import_path(engine);

    QQmlComponent component(&engine, QUrl(QString::fromLatin1(url)));
    if (component.isError()) return make_error(failure + component_errors(component).toStdString());
    QObject* object = component.create();
    // Null both when creation failed and when the root is another type. In the second case an
    // object was still made and has to be deleted; deleting null does nothing.
    auto* window = qobject_cast<QQuickWindow*>(object);
    if (!window) {
        const std::string why = component.isError() ? component_errors(component).toStdString() : "窗口类型不对";
        delete object;
        return make_error(failure + why);
    }
    // Keeps the QML garbage collector from deleting the window; whoever receives the pointer must
    // delete it.
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    window->setIcon(QIcon(QString::fromLatin1(kWindowIcon)));
    return window;
}

Status connect_signal_links(QObject* root, QObject* adapter, std::span<const SignalLink> links,
                            const std::string& failure) {
    // Stops at the first link that cannot be made; the links before it stay connected.
    for (const SignalLink& link : links) {
        // SIGNAL() prefixes a code digit; the name follows it.
        if (!QObject::connect(root, link.signal, adapter, link.slot))
            return make_error(failure + "缺少信号 " + (link.signal + 1));
    }
    return ok_status();
}

Status show_toolkit_window(QWindow* window, const char* gone) {
    if (!window) return make_error(gone);
    window->show();
    return ok_status();
}

Status hide_toolkit_window(QWindow* window, const char* gone) {
    if (!window) return make_error(gone);
    window->hide();
    return ok_status();
}

}  // namespace murvale::app
