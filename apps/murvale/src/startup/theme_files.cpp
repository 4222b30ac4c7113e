#include "startup/theme_files.h"

#include "services/icon_theme.h"

#include <QCursor>
#include <QImage>
#include <QPixmap>
#include <QWindow>

namespace murvale::app {

QIcon gated_theme_tray_icon() {
    const auto source = ThemeIconSource::for_desktop();
    const QString file = source->find_icon_file(QStringLiteral("application-x-executable"));
    if (file.isEmpty()) return {};
    const auto pixels = render_icon_file(file);
    if (!pixels) return {};
    const QImage image(pixels->data(), kIconSide, kIconSide, QImage::Format_RGBA8888);
    return QIcon(QPixmap::fromImage(image.copy()));
}

void load_cursor_shapes() {
    // A window of its own that is never shown: a cursor is made for a native window only.
    QWindow probe;
    probe.create();
    for (int shape = Qt::ArrowCursor; shape <= Qt::LastCursor; ++shape)
        probe.setCursor(QCursor(static_cast<Qt::CursorShape>(shape)));
}

}  // namespace murvale::app
