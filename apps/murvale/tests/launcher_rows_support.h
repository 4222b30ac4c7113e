#pragma once
// Helpers of the tests of the launcher's rows, menu, failure banner and empty state: finding an
// element in the visual tree (list and repeater delegates are not QObject children of the
// window), reading colours, and the accessibility view of an element.

#include "launcher_window_support.h"

#include <QAccessible>
#include <QColor>
#include <QQuickItem>
#include <QSignalSpy>

namespace murvale::app::launcher_testing {

// The first item in the scene, depth first in painting order, whose objectName is `name`.
inline QQuickItem* find_item(QQuickItem* from, const QString& name) {
    if (!from) return nullptr;
    if (from->objectName() == name) return from;
    for (QQuickItem* child : from->childItems())
        if (QQuickItem* hit = find_item(child, name)) return hit;
    return nullptr;
}

inline QColor colour_of(const QObject* item, const char* property = "color") {
    return item ? item->property(property).value<QColor>() : QColor();
}

inline QColor hex(const char* text) { return QColor(QString::fromLatin1(text)); }

// The window position of a point inside an item.
inline QPoint scene_point(const QQuickItem* item, qreal x, qreal y) { return item->mapToScene(QPointF(x, y)).toPoint(); }
inline QPoint scene_centre(const QQuickItem* item) { return scene_point(item, item->width() / 2, item->height() / 2); }

struct AccessibleView {
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QString description;
    QStringList actions;
};

inline AccessibleView accessible(QQuickItem* item) {
    AccessibleView view;
    QAccessibleInterface* a = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    if (!a) return view;
    view.role = a->role();
    view.name = a->text(QAccessible::Name);
    view.description = a->text(QAccessible::Description);
    if (QAccessibleActionInterface* actions = a->actionInterface()) view.actions = actions->actionNames();
    return view;
}

// The accessible default action, as assistive technology would run it.
inline bool press_accessibly(QQuickItem* item) {
    QAccessibleInterface* a = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    if (!a || !a->actionInterface()) return false;
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    return true;
}

class LauncherPartsFixture : public LauncherWindowFixture {
protected:
    QQuickItem* scene() const { return quick()->contentItem(); }
    QQuickItem* item(const QString& name) const { return find_item(scene(), name); }
    QQuickItem* item(const char* name) const { return item(QString::fromUtf8(name)); }
    QQuickItem* child(QQuickItem* parent, const char* name) const { return find_item(parent, QString::fromUtf8(name)); }
    bool present(const char* name) const { return item(name) != nullptr; }

    void set_dark(bool dark) { window->set_theme_dark(dark); }

    // Positioners and layouts place their items when the window polishes for its next frame, so
    // after a change the geometry read from an item is the old one until a frame has been drawn.
    void settle() {
        QSignalSpy drawn(quick(), &QQuickWindow::frameSwapped);
        quick()->update();
        ASSERT_TRUE(drawn.wait(5000));
    }

    void hover(const QPoint& p) { QTest::mouseMove(quick(), p); }
    void click(const QPoint& p, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseMove(quick(), p);
        QTest::mouseClick(quick(), button, {}, p);
    }
    // Where the keyboard would be after Tab navigation reached the element's key scope.
    void tab_to(QQuickItem* scope) {
        ASSERT_TRUE(scope);
        scope->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(scope->hasActiveFocus());
    }
};

}  // namespace murvale::app::launcher_testing
