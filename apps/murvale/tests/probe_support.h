#pragma once
// What the screenshot probes share: running the event loop for a while, and reading back what
// the X server shows of a window.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QQuickWindow>
#include <QScreen>

namespace murvale::app::probe {

inline void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

inline QImage grab_from_screen(QQuickWindow* w) { return w->screen()->grabWindow(w->winId()).toImage(); }

}  // namespace murvale::app::probe
