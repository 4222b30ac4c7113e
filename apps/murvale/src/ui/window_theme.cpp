#include "ui/window_theme.h"

#include <QtCore/QPointer>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlExpression>
#include <QtQml/qqml.h>

namespace murvale::app {
namespace {

// The Theme singleton as the window's own QML context sees it: every window file imports the
// Murvale module, so the name resolves there to the engine's one instance.
QObject* theme_of(QObject* window) {
    if (!window) return nullptr;
    QQmlContext* context = qmlContext(window);
    if (!context) return nullptr;
    QQmlExpression expression(context, window, QStringLiteral("Theme"));
    bool undefined = false;
    const QVariant value = expression.evaluate(&undefined);
    if (expression.hasError() || undefined) return nullptr;
    return value.value<QObject*>();
}

}  // namespace

bool set_window_theme(QObject* window, bool dark) {
    QObject* theme = theme_of(window);
    if (!theme) return false;
    // Only a real change notifies, so bindings re-evaluate once per switch.
    if (theme->property("dark").toBool() != dark) theme->setProperty("dark", dark);
    return true;
}

bool window_theme_dark(QObject* window) {
    QObject* theme = theme_of(window);
    return theme && theme->property("dark").toBool();
}

void set_launcher_window_theme(QObject& launcher, bool dark) { set_window_theme(&launcher, dark); }

bool set_review_window_theme(QObject* window, bool dark) { return set_window_theme(window, dark); }
bool set_account_window_theme(QObject* window, bool dark) { return set_window_theme(window, dark); }
bool set_manager_window_theme(QObject* window, bool dark) { return set_window_theme(window, dark); }
bool set_recovery_window_theme(QObject* window, bool dark) { return set_window_theme(window, dark); }
bool set_settings_window_theme(QObject* window, bool dark) { return set_window_theme(window, dark); }
bool set_integration_window_theme(QObject* window, bool dark) { return set_window_theme(window, dark); }
bool set_picker_window_theme(QObject* window, bool dark) { return set_window_theme(window, dark); }
bool set_about_window_theme(QObject* window, bool dark) { return set_window_theme(window, dark); }

ThemeHook make_window_theme_hook(QObject* window) {
    return [handle = QPointer<QObject>(window)](bool dark) { return set_window_theme(handle.data(), dark); };
}

}  // namespace murvale::app
