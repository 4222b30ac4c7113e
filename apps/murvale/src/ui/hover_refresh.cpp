#include "ui/hover_refresh.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>

namespace murvale::app {

HoverRefresh::~HoverRefresh() {
    if (window_) window_->removeEventFilter(this);
}

void HoverRefresh::set_window(QQuickWindow* window) {
    if (window_.data() == window) return;
    if (window_) window_->removeEventFilter(this);
    QObject::disconnect(frames_);
    window_ = window;
    inside_ = false;
    frames_left_ = 0;
    if (window) {
        window->installEventFilter(this);
        // afterAnimating comes on the UI thread once the frame's layouts have placed the items.
        frames_ = connect(window, &QQuickWindow::afterAnimating, this, &HoverRefresh::frame_done);
    }
    emit windowChanged();
}

bool HoverRefresh::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_.data()) return false;
    switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            pointer_ = static_cast<const QMouseEvent*>(event)->position();
            inside_ = true;
            break;
        case QEvent::Enter:
            pointer_ = static_cast<const QEnterEvent*>(event)->position();
            inside_ = true;
            break;
        case QEvent::Leave:
        case QEvent::DragEnter:
        case QEvent::DragMove:
            inside_ = false;
            break;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            if (inside_) {
                frames_left_ = 2;
                if (QQuickWindow* w = window()) w->update();
            }
            break;
        default: break;
    }
    return false;
}

void HoverRefresh::frame_done() {
    // A frame after a key counts down; any other frame (a load that ended, an animation step)
    // changed what lies under the pointer as much.
    if (frames_left_ > 0) --frames_left_;
    if (!inside_ || resend_posted_) return;
    // Not inside the frame: the move is handled on the next turn of the loop, and asks for the
    // following frame while a key's frames are left.
    resend_posted_ = true;
    QTimer::singleShot(0, this, &HoverRefresh::resend);
}

void HoverRefresh::resend() {
    resend_posted_ = false;
    QQuickWindow* w = window();
    if (!w || !inside_ || !w->isVisible() || QGuiApplication::mouseButtons() != Qt::NoButton) return;
    QMouseEvent move(QEvent::MouseMove, pointer_, pointer_, w->mapToGlobal(pointer_), Qt::NoButton, Qt::NoButton,
                     QGuiApplication::keyboardModifiers());
    QCoreApplication::sendEvent(w, &move);
    if (frames_left_ > 0) w->update();
}

}  // namespace murvale::app
