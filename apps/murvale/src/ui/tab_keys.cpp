/*
 * Watches one window at a time and lets a script handler take Tab and Backtab presses before
 * delivery; setting another window moves the filter along.
 */
#include "ui/tab_keys.h"

#include <QtGui/QKeyEvent>

namespace murvale::app {

TabKeys::~TabKeys() {
    if (window_) window_->removeEventFilter(this);
}

void TabKeys::set_window(QQuickWindow* window) {
    if (window_.data() == window) return;
    if (window_) window_->removeEventFilter(this);
    window_ = window;
    if (window_) window_->installEventFilter(this);
    emit windowChanged();
}

void TabKeys::set_handler(const QJSValue& handler) {
    handler_ = handler;
    emit handlerChanged();
}

bool TabKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || watched != window_.data() || !handler_.isCallable()) return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) return false;
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
    // Tab alone gives true; Shift+Tab and Backtab give false.
    const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
    const QJSValue taken = handler_.call({QJSValue(forward)});
    // A handler that throws counts as not having taken the key, so the window delivers it as
    // usual.
    return !taken.isError() && taken.toBool();
}

}  // namespace murvale::app
