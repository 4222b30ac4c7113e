/*
 * Walks a window's items depth first and turns those with a matching objectName into JSON entries,
 * mixing item geometry with what the accessibility interface reports. install_item_tree_dump
 * repeats that walk after drawn frames and saves the array to the file named by an environment
 * variable.
 */
#include "ui/item_tree.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMetaEnum>
#include <QtCore/QSaveFile>
#include <QtCore/QTimer>
#include <QtGui/QAccessible>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

namespace murvale::app {

namespace {

// A role outside the enum's named keys is written as its number.
QString role_name(QAccessible::Role role) {
    const QMetaEnum e = QMetaEnum::fromType<QAccessible::Role>();
    const char* key = e.valueToKey(role);
    return key ? QString::fromLatin1(key) : QString::number(role);
}

// Opacity is not passed down in an item's own value, so the parents are checked too: an opaque
// button in a panel at opacity 0 counts as hidden.
bool shown(const QQuickItem* item) {
    for (const QQuickItem* i = item; i; i = i->parentItem())
        if (!i->isVisible() || i->opacity() <= 0.0) return false;
    return true;
}

void collect(QQuickItem* item, const QString& prefix, QJsonArray& out) {
    const QString id = item->objectName();
    if (id.startsWith(prefix)) {
        QJsonObject entry;
        entry[QStringLiteral("id")] = id;
        // Null for an item with no accessible interface; role, label and value are then empty
        // strings and checked is false.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(item);
        entry[QStringLiteral("role")] = a ? role_name(a->role()) : QString();
        entry[QStringLiteral("label")] = a ? a->text(QAccessible::Name) : QString();
        entry[QStringLiteral("value")] = a ? a->text(QAccessible::Value) : QString();
        entry[QStringLiteral("enabled")] = item->isEnabled();
        entry[QStringLiteral("checked")] = a && a->state().checked;
        entry[QStringLiteral("visible")] = shown(item);
        QQuickItem* focused = item->window() ? item->window()->activeFocusItem() : nullptr;
        entry[QStringLiteral("focus")] = focused && (focused == item || item->isAncestorOf(focused));
        const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        entry[QStringLiteral("x")] = r.x();
        entry[QStringLiteral("y")] = r.y();
        entry[QStringLiteral("width")] = r.width();
        entry[QStringLiteral("height")] = r.height();
        // A combo box or a button: whether it is held down or its popup is open.
        if (const QVariant down = item->property("down"); down.isValid()) entry[QStringLiteral("down")] = down.toBool();
        out.append(entry);
    }
    // Children are visited even when the parent did not match, so an unnamed container does not
    // hide them. An empty prefix matches every item.
    for (QQuickItem* child : item->childItems()) collect(child, prefix, out);
}

}  // namespace

QJsonArray item_tree(QQuickWindow* window, const QString& prefix) {
    QJsonArray out;
    if (window) collect(window->contentItem(), prefix, out);
    return out;
}

void install_item_tree_dump(QQuickWindow* window, const char* variable, const QString& prefix) {
    const QString path = qEnvironmentVariable(variable);
    if (!window || path.isEmpty()) return;
    // Owned by the window, so the timer and its connections end with it.
    auto* timer = new QTimer(window);
    timer->setSingleShot(true);
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, window, [window, path, prefix] {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return;
        file.write(QJsonDocument(item_tree(window, prefix)).toJson(QJsonDocument::Compact));
        file.commit();
    });
    // A frame means something may have changed; the timer folds a burst of frames into one write.
    QObject::connect(window, &QQuickWindow::frameSwapped, timer, [timer] {
        // A running timer is not restarted, or a steady animation would put off the write for as
        // long as it lasts. The queued connection brings the call to the timer's thread, since
        // frameSwapped can come from the render thread.
        if (!timer->isActive()) timer->start();
    }, Qt::QueuedConnection);
}

}  // namespace murvale::app
