#pragma once
// Helpers a window root calls from QML. Qt 6.4's menu items keep the palette they were first given:
// after a scheme switch a menu would draw light text on a dark panel. MurvaleWindow calls
// refreshStandardPalettes on every switch so that they inherit the window's palette again.

#include <QtCore/QObject>
#include <QtQml/qqmlregistration.h>

namespace murvale::app {

class WindowSupport : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit WindowSupport(QObject* parent = nullptr) : QObject(parent) {}

    // Makes every menu item and menu separator under `root` (open menus and closed ones) inherit
    // its palette again. Returns how many were refreshed.
    Q_INVOKABLE int refreshStandardPalettes(QObject* root) const;
};

}  // namespace murvale::app
