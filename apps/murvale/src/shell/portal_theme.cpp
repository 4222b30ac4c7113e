/*
 * Caches whether the desktop prefers dark colours and keeps that flag current over D-Bus.
 * Construction subscribes to the change signal and to the portal's arrival, then reads once,
 * blocking. Later values, from the signal or from an asynchronous read, go through one store step
 * that reports only real changes. An error or empty reply leaves the cached flag alone, so it
 * stays at its initial false until an answer arrives.
 */
#include "shell/portal_theme.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace murvale::app {

namespace {

// Bounds each call: a portal that runs but does not answer holds up construction for about a
// second, and a timeout does not lead on to the second method.
constexpr int kReadTimeoutMs = 1000;

QDBusMessage read_call(const char* method) {
    QDBusMessage msg = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettingsInterface, method);
    msg << QString::fromLatin1(kAppearanceNamespace) << QString::fromLatin1(kColorSchemeKey);
    return msg;
}

// ReadOne answers the value; the older Read wraps it in one more variant.
std::optional<bool> dark_from_reply(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    return color_scheme_is_dark(reply.arguments().first());
}

}  // namespace

// Peels at most four variant layers, then compares the number. A variant holding a variant holding
// 1 takes two passes and gives true; 0, 2 or something that is not a number gives false.
bool color_scheme_is_dark(const QVariant& value) {
    QVariant v = value;
    for (int depth = 0; depth < 4; ++depth) {
        if (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>()) {
            v = qvariant_cast<QDBusVariant>(v).variant();
            continue;
        }
        // A nested value can still be in marshalled form and has to be extracted before its type
        // can be tested.
        if (v.userType() == qMetaTypeId<QDBusArgument>()) {
            const QDBusArgument arg = qvariant_cast<QDBusArgument>(v);
            if (arg.currentType() != QDBusArgument::VariantType) return false;
            QDBusVariant inner;
            arg >> inner;
            v = inner.variant();
            continue;
        }
        break;
    }
    bool ok = false;
    const uint scheme = v.toUInt(&ok);
    return ok && scheme == 1;
}

PortalThemeSource::PortalThemeSource(QDBusConnection bus, std::function<void()> changed, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), changed_(std::move(changed)) {
    if (!bus_.isConnected()) return;
    // The slot's parameter types are looked up by name: QDBusVariant must be known by then.
    qRegisterMetaType<QDBusVariant>();
    // Subscribed before the first read, so a change that falls between the two is not lost.
    bus_.connect(kPortalService, kPortalPath, kPortalSettingsInterface, "SettingChanged", this,
                 SLOT(on_setting_changed(QString,QString,QDBusVariant)));
    watcher_ = new QDBusServiceWatcher(kPortalService, bus_, QDBusServiceWatcher::WatchForRegistration, this);
    connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this, &PortalThemeSource::on_portal_registered);
    read_blocking();
}

PortalThemeSource::~PortalThemeSource() {
    if (bus_.isConnected()) {
        bus_.disconnect(kPortalService, kPortalPath, kPortalSettingsInterface, "SettingChanged", this,
                        SLOT(on_setting_changed(QString,QString,QDBusVariant)));
    }
}

void PortalThemeSource::read_blocking() {
    // Not started on demand: an absent portal answers at once instead of holding start-up.
    for (const char* method : {"ReadOne", "Read"}) {
        QDBusMessage call = read_call(method);
        call.setAutoStartService(false);
        const QDBusMessage reply = bus_.call(call, QDBus::Block, kReadTimeoutMs);
        if (auto dark = dark_from_reply(reply)) {
            // Set directly rather than through store(), so the callback does not run while this
            // object is still being constructed.
            dark_ = *dark;
            return;
        }
        if (reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) break;
    }
    // Nothing running yet: ask once more, letting the bus start the portal, without waiting.
    read_async();
}

void PortalThemeSource::read_async() {
    // The watcher is a child of this object and the lambda has it as context, so a reply that
    // comes after destruction is not delivered.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(read_call("ReadOne"), kReadTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (auto dark = dark_from_reply(w->reply())) store(*dark);
    });
}

void PortalThemeSource::on_portal_registered() { read_async(); }

void PortalThemeSource::on_setting_changed(const QString& name_space, const QString& key, const QDBusVariant& value) {
    if (name_space != QLatin1String(kAppearanceNamespace) || key != QLatin1String(kColorSchemeKey)) return;
    store(color_scheme_is_dark(value.variant()));
}

void PortalThemeSource::store(bool dark) {
    if (dark == dark_) return;
    // Updated before the callback, which may ask prefers_dark() at once.
    dark_ = dark;
    if (changed_) changed_();
}

}  // namespace murvale::app
