/*
 * An event filter parented to the window it watches counts that window's exposes in `repaintTick`;
 * its object name is also the mark by which a second install finds it and stops.
 */
#include "ui/repaint_hook.h"

#include <QtCore/QEvent>
#include <QtCore/QVariant>

namespace murvale::app {
namespace {

constexpr const char* kHookName = "murvale-repaint-hook";

class RepaintHook final : public QObject {
public:
    explicit RepaintHook(QWindow* window) : QObject(window), window_(window) {
        setObjectName(QString::fromLatin1(kHookName));
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // An expose of a window that is not exposed (hidden, minimised) has nothing to draw.
        if (watched == window_ && event->type() == QEvent::Expose && window_->isExposed()) {
            const QVariant tick = window_->property("repaintTick");
            // A window without the property is left alone, since setProperty would add a dynamic
            // one. A tick of 4 becomes 5.
            if (tick.isValid()) window_->setProperty("repaintTick", tick.toInt() + 1);
        }
        return false;
    }

private:
    QWindow* window_;
};

}  // namespace

void install_repaint_hook(QWindow* window) {
    if (!window || window->findChild<QObject*>(QString::fromLatin1(kHookName), Qt::FindDirectChildrenOnly)) return;
    window->installEventFilter(new RepaintHook(window));
}

}  // namespace murvale::app
