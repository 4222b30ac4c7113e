#include "ui/window_support.h"

#include <QtCore/QMetaProperty>

namespace murvale::app {

int WindowSupport::refreshStandardPalettes(QObject* root) const {
    if (!root) return 0;
    int refreshed = 0;
    const auto objects = root->findChildren<QObject*>();
    for (QObject* object : objects) {
        if (!object->inherits("QQuickMenuItem") && !object->inherits("QQuickMenuSeparator")) continue;
        const QMetaObject* meta = object->metaObject();
        const int index = meta->indexOfProperty("palette");
        if (index < 0) continue;
        const QMetaProperty palette = meta->property(index);
        if (!palette.isResettable()) continue;
        // The palette object is made on first read; resetting one that was never made crashes in 6.4.
        if (!palette.read(object).value<QObject*>()) continue;
        palette.reset(object);
        ++refreshed;
    }
    return refreshed;
}

}  // namespace murvale::app
