#pragma once
// Tab and Backtab pressed in a window, offered to `handler` (forward: bool → bool, true when it
// moved the focus itself) before the window delivers them. An item that Tab reaches moves the
// focus on Tab by itself before its parents see the key, so a list that builds only the rows on
// screen could never take Tab to a row it has not built yet, nor keep Tab in model order.
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtQml/QJSValue>
#include <QtQml/qqmlregistration.h>
#include <QtQuick/QQuickWindow>

namespace murvale::app {

class TabKeys : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow* window READ window WRITE set_window NOTIFY windowChanged)
    Q_PROPERTY(QJSValue handler READ handler WRITE set_handler NOTIFY handlerChanged)

public:
    explicit TabKeys(QObject* parent = nullptr) : QObject(parent) {}
    ~TabKeys() override;

    QQuickWindow* window() const { return qobject_cast<QQuickWindow*>(window_.data()); }
    void set_window(QQuickWindow* window);
    QJSValue handler() const { return handler_; }
    void set_handler(const QJSValue& handler);

Q_SIGNALS:
    void windowChanged();
    void handlerChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Held as a QObject: events still arrive while the window is being destroyed, when it is no
    // longer a QQuickWindow.
    QPointer<QObject> window_;
    QJSValue handler_;
};

}  // namespace murvale::app
