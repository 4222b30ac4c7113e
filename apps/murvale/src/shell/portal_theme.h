#pragma once
// The system colour preference from the freedesktop settings portal
// (org.freedesktop.appearance color-scheme: 1 prefers dark). No portal means light.
// QtDBus runs here rather than libs/platform's bus (which serves code without Qt and delivers
// signals on a thread of its own): the portal's signal then arrives on the UI thread, where the
// theme state lives, with no hand-over, and the service watcher follows the portal coming late.

#include "shell/theme.h"

#include <QDBusConnection>
#include <QObject>

#include <functional>

class QDBusServiceWatcher;
class QDBusVariant;

namespace murvale::app {

inline constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* kPortalSettingsInterface = "org.freedesktop.portal.Settings";
inline constexpr const char* kAppearanceNamespace = "org.freedesktop.appearance";
inline constexpr const char* kColorSchemeKey = "color-scheme";

class PortalThemeSource final : public QObject, public SystemThemeSource {
    Q_OBJECT
public:
    // `changed` runs on the UI thread after the cached preference changed (the system's
    // colour-set broadcast).
    PortalThemeSource(QDBusConnection bus, std::function<void()> changed, QObject* parent = nullptr);
    ~PortalThemeSource() override;

    bool prefers_dark() override { return dark_; }

private slots:
    void on_setting_changed(const QString& name_space, const QString& key, const QDBusVariant& value);
    void on_portal_registered();

private:
    void read_blocking();
    void read_async();
    void store(bool dark);

    QDBusConnection bus_;
    std::function<void()> changed_;
    QDBusServiceWatcher* watcher_ = nullptr;
    bool dark_ = false;
};

// color-scheme value to the dark flag; unwraps the nested variant of the older Read method.
bool color_scheme_is_dark(const QVariant& value);

}  // namespace murvale::app
