#pragma once
// Brings the hover up to date after every change of layout. The window re-checks the hover only
// when the pointer moves, or once in a frame before that frame's layouts have run: a key that moves
// buttons (a step change renames one, a row scrolls in), or a load that ends later and brings a
// button under a still pointer, leaves the tint on the button that has left the pointer and none on
// the one now under it. After every frame drawn while the pointer is in the window (a frame is
// drawn only when something changed), and after the next two frames with a key pressed since, the
// window is handed the pointer's last move again, at the same place. While a drag is over the
// window the pointer is the drag's: nothing is handed on until the pointer moves again.
#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtQml/qqmlregistration.h>
#include <QtQuick/QQuickWindow>

namespace murvale::app {

class HoverRefresh : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow* window READ window WRITE set_window NOTIFY windowChanged)

public:
    explicit HoverRefresh(QObject* parent = nullptr) : QObject(parent) {}
    ~HoverRefresh() override;

    QQuickWindow* window() const { return qobject_cast<QQuickWindow*>(window_.data()); }
    void set_window(QQuickWindow* window);

Q_SIGNALS:
    void windowChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void frame_done();
    void resend();

    // Held as a QObject: events still arrive while the window is being destroyed.
    QPointer<QObject> window_;
    QMetaObject::Connection frames_;
    QPointF pointer_;
    bool inside_ = false;
    bool resend_posted_ = false;
    int frames_left_ = 0;
};

}  // namespace murvale::app
