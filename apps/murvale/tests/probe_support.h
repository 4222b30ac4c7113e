#pragma once
// What the screenshot probes share: running the event loop for a while, and reading back what
// the X server shows of a window.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QImage>
#include <QPixmap>
#include <QQuickWindow>
#include <QScreen>

#include <cstddef>
#include <cstdio>

namespace murvale::app::probe {

inline void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

inline QImage grab_from_screen(QQuickWindow* w) { return w->screen()->grabWindow(w->winId()).toImage(); }

// Writes each scene's light and dark shot as `<prefix>-<name>-<scheme>.png` in `dir`, printing each
// path. Null when all were written, else what went wrong: a pair that looks the same, a missing
// shot, or a file that could not be written.
template <std::size_t N>
const char* save_scheme_pairs(const QImage (&images)[N][2], const char* const (&names)[N], const QString& dir,
                              const QString& prefix) {
    for (std::size_t s = 0; s < N; ++s) {
        if (images[s][0] == images[s][1]) return "light and dark look the same";
        for (int dark = 0; dark < 2; ++dark) {
            const QImage& img = images[s][dark];
            if (img.isNull()) return "a screenshot is missing";
            const QString path = dir + QStringLiteral("/%1-%2-%3.png")
                                           .arg(prefix, QLatin1String(names[s]),
                                                dark ? QStringLiteral("dark") : QStringLiteral("light"));
            if (!img.save(path)) return "a screenshot could not be written";
            std::printf("%s\n", qPrintable(path));
        }
    }
    return nullptr;
}

}  // namespace murvale::app::probe
