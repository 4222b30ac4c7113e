/*
 * Wraps the root object of a QML window so that the program can use it through typed getters and
 * setters. No property value is kept here: getters read the named property from the QML object,
 * and setters write it only when the new value differs. new_recovery_window creates the root,
 * wraps it and connects its signals before handing the adapter out; from then on QML signals reach
 * the private slots, which run the installed handlers. The root is tracked by a QPointer, so
 * property access after its destruction yields defaults and writes nothing.
 */
#include "recovery/recovery_window.h"

#include "shell/desktop_events.h"
#include "ui/item_tree.h"
#include "ui/window_root.h"
#include "ui/window_theme.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickWindow>

namespace murvale::app {

namespace {

constexpr const char* kWindowUrl = "qrc:/qt/qml/Murvale/RecoveryWindow.qml";

}  // namespace

// The adapter owns root from here on: the destructor deletes it.
RecoveryWindow::RecoveryWindow(QObject* root) : root_(root) {}

RecoveryWindow::~RecoveryWindow() {
    // The QPointer is null if the root is already gone, which prevents a second delete. The
    // signals are cut first, so nothing emitted while the QML object is torn down runs a slot of
    // an adapter that is itself being destroyed.
    if (root_) {
        root_->disconnect(this);
        delete root_.data();
    }
}

Status RecoveryWindow::connect_signals() {
    // SIGNAL and SLOT produce plain strings that are matched at run time, so a signal renamed in
    // the QML still compiles here. statusTextChanged is the change signal QML provides for the
    // statusText property.
    static const SignalLink links[] = {
        {SIGNAL(pickBackup()), SLOT(window_pick_backup())},
        {SIGNAL(checkBackup()), SLOT(window_check_backup())},
        {SIGNAL(restoreBackup()), SLOT(window_restore_backup())},
        {SIGNAL(keepAndExit()), SLOT(window_keep_and_exit())},
        {SIGNAL(sourcePathEdited()), SLOT(window_source_path_edited())},
        {SIGNAL(statusTextChanged()), SLOT(window_status_text_changed())},
    };
    return connect_signal_links(root_.data(), this, links, "无法创建启动恢复窗口：");
}

// The cast gives null both when the root is gone and when it is not a QQuickWindow, so callers
// have to expect null.
QQuickWindow* RecoveryWindow::quick_window() const { return qobject_cast<QQuickWindow*>(root_.data()); }
QObject* RecoveryWindow::root() const { return root_.data(); }

// An invalid QVariant converts to an empty string, false or 0, which is what the getters return
// without a root or for an unknown name.
QVariant RecoveryWindow::read(const char* name) const { return root_ ? root_->property(name) : QVariant(); }
void RecoveryWindow::write(const char* name, const QVariant& value) {
    // The name must be one the QML declares: for an unknown name setProperty adds a dynamic
    // property, and no binding in the window notices.
    if (root_) root_->setProperty(name, value);
}

QString RecoveryWindow::source_path() const { return read("sourcePath").toString(); }
void RecoveryWindow::set_source_path(const QString& value) {
    if (source_path() != value) write("sourcePath", value);
}
bool RecoveryWindow::confirmed() const { return read("confirmed").toBool(); }
void RecoveryWindow::set_confirmed(bool value) {
    if (confirmed() != value) write("confirmed", value);
}
bool RecoveryWindow::busy() const { return read("busy").toBool(); }
void RecoveryWindow::set_busy(bool value) {
    if (busy() != value) write("busy", value);
}
bool RecoveryWindow::cancellable() const { return read("cancellable").toBool(); }
void RecoveryWindow::set_cancellable(bool value) {
    if (cancellable() != value) write("cancellable", value);
}
bool RecoveryWindow::check_passed() const { return read("checkPassed").toBool(); }
void RecoveryWindow::set_check_passed(bool value) {
    if (check_passed() != value) write("checkPassed", value);
}
QString RecoveryWindow::check_state() const { return read("checkState").toString(); }
void RecoveryWindow::set_check_state(const QString& value) {
    if (check_state() != value) write("checkState", value);
}
QString RecoveryWindow::detail_text() const { return read("detailText").toString(); }
void RecoveryWindow::set_detail_text(const QString& value) {
    if (detail_text() != value) write("detailText", value);
}
QString RecoveryWindow::damaged_path() const { return read("damagedPath").toString(); }
void RecoveryWindow::set_damaged_path(const QString& value) {
    if (damaged_path() != value) write("damagedPath", value);
}
QString RecoveryWindow::damage_reason() const { return read("damageReason").toString(); }
void RecoveryWindow::set_damage_reason(const QString& value) {
    if (damage_reason() != value) write("damageReason", value);
}
QString RecoveryWindow::status_text() const { return read("statusText").toString(); }
void RecoveryWindow::set_status_text(const QString& value) {
    if (status_text() != value) write("statusText", value);
}
int RecoveryWindow::repaint_tick() const { return read("repaintTick").toInt(); }
void RecoveryWindow::set_repaint_tick(int value) {
    // A caller that wants a change must pass a different number: 4 over 4 writes nothing, 5 over 4
    // does.
    if (repaint_tick() != value) write("repaintTick", value);
}

// Without a root these five read false, so a lost window counts as having its actions disabled.
bool RecoveryWindow::pick_enabled() const { return read("pickEnabled").toBool(); }
bool RecoveryWindow::check_enabled() const { return read("checkEnabled").toBool(); }
bool RecoveryWindow::keep_enabled() const { return read("keepEnabled").toBool(); }
bool RecoveryWindow::restore_enabled() const { return read("restoreEnabled").toBool(); }
bool RecoveryWindow::confirm_enabled() const { return read("confirmEnabled").toBool(); }
QString RecoveryWindow::keep_label() const { return read("keepLabel").toString(); }
QString RecoveryWindow::restore_label() const { return read("restoreLabel").toString(); }

Status RecoveryWindow::show_window() { return show_toolkit_window(quick_window(), "无法显示启动恢复窗口：窗口已不存在"); }
Status RecoveryWindow::hide_window() { return hide_toolkit_window(quick_window(), "无法隐藏启动恢复窗口：窗口已不存在"); }

QWindow* RecoveryWindow::toolkit_window() const { return quick_window(); }
// The interface method returns void, so the result of the theme call is dropped.
void RecoveryWindow::set_theme_dark(bool dark) { (void)set_recovery_window_theme(root_.data(), dark); }
void RecoveryWindow::bring_to_front() { bring_window_to_front(quick_window()); }

Result<std::unique_ptr<RecoveryWindow>> new_recovery_window(QQmlEngine& engine) {
    auto root = create_window_root(engine, kWindowUrl, "无法创建启动恢复窗口：");
    if (!root) return root.error();
    QQuickWindow* window = *root;
    // The constructor is private and reached through friendship, so make_unique cannot be used.
    // From here the adapter owns the window, and the early return below destroys both.
    std::unique_ptr<RecoveryWindow> adapter(new RecoveryWindow(window));
    if (Status linked = adapter->connect_signals(); !linked) return linked.error();
    // Installed only once the signals are linked, so a window that is about to be discarded gets
    // no dump.
    install_item_tree_dump(window, kRecoveryTreeFileVariable, QStringLiteral("recovery."));
    return adapter;
}

}  // namespace murvale::app
