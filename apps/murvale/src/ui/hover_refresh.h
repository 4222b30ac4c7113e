#pragma once
// Brings the hover up to date after a key press. The window re-checks the hover only when the
// pointer moves, or once in a frame before that frame's layouts have run: a key that moves buttons
// (a step change renames one, a row scrolls in) leaves the tint on the button that has left the
// pointer and none on the one now under it. After the next two frames with a key pressed since,
// the window is handed the pointer's last move again, at the same place.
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
    int frames_left_ = 0;
};

}  // namespace murvale::app
