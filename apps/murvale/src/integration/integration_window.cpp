/*
 * Drives a QML-built QQuickWindow through the IntegrationView interface. Getters and setters reach
 * the root object's Qt properties by name, and the root's signals are linked to private slots that
 * invoke the view's callbacks. A new window is built, wrapped, linked to its signals, then given
 * the repaint hook and the accessibility factory; failing to build or link returns an error
 * instead of a window. The root is held by a QPointer because the toolkit may destroy it before
 * the adapter goes.
 */
#include "integration/integration_window.h"

#include "ui/repaint_hook.h"
#include "ui/window_root.h"
#include "ui/window_theme.h"

#include <QtGui/QAccessible>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>
#include <QtQuick/private/qaccessiblequickitem_p.h>

namespace murvale::app {

namespace {

constexpr const char* kWindowUrl = "qrc:/qt/qml/Murvale/IntegrationWindow.qml";
// Start of each error text made here, with the reason appended after the colon; the root builder
// and the signal linking get it too.
constexpr const char* kFailure = "无法创建 Windows 集成窗口：";

// Qt 6.4's accessible Quick items never report a disabled item, so a screen reader would offer the
// window's buttons and switches while a job runs. The window's own ids answer with the item's
// enabled state; everything else keeps the toolkit's answer.
class IntegrationAccessibleItem final : public QAccessibleQuickItem {
public:
    using QAccessibleQuickItem::QAccessibleQuickItem;
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleQuickItem::state();
        // QQuickItem::isEnabled() is the effective value, so an item under a disabled parent is
        // reported as disabled too, even when its own flag is still on.
        if (!item()->isEnabled()) {
            s.disabled = true;
            s.focusable = false;
        }
        return s;
    }
};

// Qt asks the installed factories in turn and keeps the interface it gets. The class name is
// ignored: the "integration." prefix of the object name decides, so an item has to carry that name
// before it is first queried.
QAccessibleInterface* integration_accessible_factory(const QString&, QObject* object) {
    auto* item = qobject_cast<QQuickItem*>(object);
    // Null means the object is not ours, and Qt goes on to the next factory.
    if (!item || !item->objectName().startsWith(QLatin1String("integration."))) return nullptr;
    return new IntegrationAccessibleItem(item);
}

// Items made before the factory was there may already hold the toolkit's interface: it goes, and
// the next question reaches ours.
void use_integration_accessibles(QQuickItem* item) {
    if (item->objectName().startsWith(QLatin1String("integration."))) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item);
        // The query may itself have just made one of ours, which the cast recognises and leaves
        // alone. Deleting goes through the id so that Qt's cache forgets the interface as well;
        // `iface` dangles afterwards.
        if (iface && !dynamic_cast<IntegrationAccessibleItem*>(iface)) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
    }
    // Children are visited whatever the parent is called, since a named button may sit inside
    // unnamed layout items.
    for (QQuickItem* child : item->childItems()) use_integration_accessibles(child);
}

}  // namespace

IntegrationWindow::IntegrationWindow(QQuickWindow* root) : root_(root) {}

IntegrationWindow::~IntegrationWindow() {
    // Null when the toolkit destroyed the window first. Releasing close_guard_ with the adapter is
    // then enough to expire the filter's weak pointer.
    if (!root_) return;
    // No handler may run while the window goes; the close request that may be under way finds the
    // shared guard empty.
    root_->disconnect(this);
    *close_guard_ = nullptr;
    root_->hide();
    root_->deleteLater();
}

// The signals are declared in QML, so they are matched by text at run time: a signal renamed in
// the markup still compiles, and the mismatch can only come to light through this status. The
// three change signals share one slot, which feeds the state watcher.
Status IntegrationWindow::connect_signals() {
    static const SignalLink links[] = {
        {SIGNAL(integrationApply()), SLOT(window_apply())},
        {SIGNAL(integrationDiscover()), SLOT(window_discover())},
        {SIGNAL(integrationDiscoverFolder()), SLOT(window_discover_folder())},
        {SIGNAL(integrationDone()), SLOT(window_done())},
        {SIGNAL(integrationImport()), SLOT(window_import())},
        {SIGNAL(integrationSystemCommands()), SLOT(window_system_commands())},
        {SIGNAL(busyChanged()), SLOT(window_state_changed())},
        {SIGNAL(welcomeModeChanged()), SLOT(window_state_changed())},
        {SIGNAL(statusMessageChanged()), SLOT(window_state_changed())},
    };
    return connect_signal_links(root_.data(), this, links, kFailure);
}

QQuickWindow* IntegrationWindow::quick_window() const { return root_.data(); }
QObject* IntegrationWindow::root() const { return root_.data(); }
QWindow* IntegrationWindow::toolkit_window() const { return root_.data(); }

Status IntegrationWindow::show_window() {
    if (!root_) return make_error(std::string(kFailure) + "窗口已不存在");
    root_->show();
    // show() returns nothing, so a missing platform window is the only sign that the native window
    // could not be made.
    if (!root_->handle()) return make_error(std::string(kFailure) + "无法创建原生窗口");
    return ok_status();
}

Status IntegrationWindow::hide_window() {
    return hide_toolkit_window(root_.data(), "无法隐藏 Windows 集成窗口：窗口已不存在");
}

void IntegrationWindow::raise_window() {
    if (!root_) return;
    // raise() changes only the stacking order; keyboard focus needs the activation request as
    // well.
    root_->raise();
    root_->requestActivate();
}

void IntegrationWindow::install_close_request_handler(CloseGuard guard) {
    // Read before the assignment below, which would hide the answer. Installing A and then B gives
    // true for A, which adds the filter, and false for B, which only replaces the holder's
    // content.
    const bool first = !*close_guard_;
    *close_guard_ = std::move(guard);
    if (!first || !root_) return;
    // One filter for the window's life; it reads whichever handler is installed at the time.
    install_close_guard(root_.data(), [slot = std::weak_ptr<CloseGuard>(close_guard_)] {
        // The filter belongs to the window, which outlives the adapter until its deferred
        // deletion, so it holds the handler weakly. A gone or emptied holder answers keep_shown,
        // leaving the teardown to the destructor.
        auto guard = slot.lock();
        if (!guard || !*guard) return CloseResponse::keep_shown;
        auto copy = *guard;  // the handler may drop the window while it runs
        return copy();
    });
}

void IntegrationWindow::set_theme_dark(bool dark) { set_integration_window_theme(root_.data(), dark); }

// Once the root is gone the invalid QVariant converts to false, 0 or an empty string, so the
// getters need no check of their own.
QVariant IntegrationWindow::read(const char* name) const { return root_ ? root_->property(name) : QVariant(); }

template <class T>
void IntegrationWindow::write_if_changed(const char* name, const T& value) {
    // Comparing first keeps change signals quiet: a second set_busy(true) finds true, writes
    // nothing, and so neither busyChanged nor the state watcher fires.
    if (root_ && root_->property(name).value<T>() != value) root_->setProperty(name, QVariant::fromValue(value));
}

// Each getter and setter pair must spell its QML property alike and use the type the markup
// declares; the compiler checks neither, as the names are plain strings.
bool IntegrationWindow::busy() const { return read("busy").toBool(); }
void IntegrationWindow::set_busy(bool value) { write_if_changed<bool>("busy", value); }
bool IntegrationWindow::welcome_mode() const { return read("welcomeMode").toBool(); }
void IntegrationWindow::set_welcome_mode(bool value) { write_if_changed<bool>("welcomeMode", value); }
QString IntegrationWindow::status_message() const { return read("statusMessage").toString(); }
void IntegrationWindow::set_status_message(const QString& value) { write_if_changed<QString>("statusMessage", value); }
bool IntegrationWindow::startup_enabled() const { return read("startupEnabled").toBool(); }
void IntegrationWindow::set_startup_enabled(bool value) { write_if_changed<bool>("startupEnabled", value); }
bool IntegrationWindow::start_menu_enabled() const { return read("startMenuEnabled").toBool(); }
void IntegrationWindow::set_start_menu_enabled(bool value) { write_if_changed<bool>("startMenuEnabled", value); }
bool IntegrationWindow::sendto_enabled() const { return read("sendtoEnabled").toBool(); }
void IntegrationWindow::set_sendto_enabled(bool value) { write_if_changed<bool>("sendtoEnabled", value); }
bool IntegrationWindow::startup_manageable() const { return read("startupManageable").toBool(); }
void IntegrationWindow::set_startup_manageable(bool value) { write_if_changed<bool>("startupManageable", value); }
bool IntegrationWindow::start_menu_manageable() const { return read("startMenuManageable").toBool(); }
void IntegrationWindow::set_start_menu_manageable(bool value) { write_if_changed<bool>("startMenuManageable", value); }
bool IntegrationWindow::sendto_manageable() const { return read("sendtoManageable").toBool(); }
void IntegrationWindow::set_sendto_manageable(bool value) { write_if_changed<bool>("sendtoManageable", value); }
QString IntegrationWindow::startup_status() const { return read("startupStatus").toString(); }
void IntegrationWindow::set_startup_status(const QString& value) { write_if_changed<QString>("startupStatus", value); }
QString IntegrationWindow::start_menu_status() const { return read("startMenuStatus").toString(); }
void IntegrationWindow::set_start_menu_status(const QString& value) { write_if_changed<QString>("startMenuStatus", value); }
QString IntegrationWindow::sendto_status() const { return read("sendtoStatus").toString(); }
void IntegrationWindow::set_sendto_status(const QString& value) { write_if_changed<QString>("sendtoStatus", value); }
int IntegrationWindow::repaint_counter() const { return read("repaintTick").toInt(); }
// The QML name differs from the view's here. An equal value is skipped, so a redraw needs a new
// number: after 4, setting 4 again does nothing and 5 redraws.
void IntegrationWindow::set_repaint_counter(int value) { write_if_changed<int>("repaintTick", value); }

QString IntegrationWindow::heading_text() const { return read("headingText").toString(); }
QString IntegrationWindow::intro_text() const { return read("introText").toString(); }
QString IntegrationWindow::done_text() const { return read("doneText").toString(); }
QString IntegrationWindow::apply_text() const { return read("applyText").toString(); }

Result<std::shared_ptr<IntegrationWindow>> new_integration_window(QQmlEngine& engine) {
    auto root = create_window_root(engine, kWindowUrl, kFailure);
    if (!root) return root.error();
    // The constructor is private and open to this friend only, so std::make_shared could not call
    // it.
    std::shared_ptr<IntegrationWindow> adapter(new IntegrationWindow(*root));
    // The adapter already owns the root: returning here drops the last handle, and its destructor
    // hides the window and schedules its deletion.
    if (Status linked = adapter->connect_signals(); !linked) return linked.error();
    install_repaint_hook(*root);
    // After the toolkit's own factory, which the first window installed: the later one is asked first.
    QAccessible::installFactory(&integration_accessible_factory);
    // Must follow installFactory: the walk queries each named item, and without our factory in
    // place it would get the toolkit's interface back.
    use_integration_accessibles((*root)->contentItem());
    return adapter;
}

}  // namespace murvale::app
