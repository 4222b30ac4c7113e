/*
 * Draws an SVG icon in a single colour, sized to the item's physical pixels. Setting the source
 * reads and parses the file once per path to settle valid_; paint then asks render_tinted for a
 * raster, which comes from a shared cache or is drawn and stored there. SVG texts, validity and
 * rasters are shared by all icons under one mutex.
 */
#include "ui/line_icon.h"

#include <QtCore/QCache>
#include <QtCore/QFile>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QtMath>
#include <QtGui/QPainter>
#include <QtQuick/QQuickWindow>
#include <QtSvg/QSvgRenderer>

#include <memory>

namespace murvale::app {
namespace {

// qrc:/icons/a.svg becomes :/icons/a.svg, the form QFile opens. Other schemes give an empty path,
// which ends as an invalid icon.
QString local_path(const QUrl& url) {
    if (url.scheme() == QLatin1String("qrc")) return QLatin1Char(':') + url.path();
    if (url.isLocalFile()) return url.toLocalFile();
    return {};
}

// Render threads of several windows may paint at once, so both caches sit behind one lock.
struct IconCache {
    QMutex mutex;
    QHash<QString, QByteArray> svg_texts;  // path -> SVG text, empty when unreadable
    QHash<QString, bool> valid;            // path -> the text parses (asked for every new icon item)
    QCache<QString, QImage> rasters{4096 * 1024};  // cost = bytes
};

IconCache& cache() {
    static IconCache instance;
    return instance;
}

// The caller must hold c.mutex, which is not recursive, so this must not lock it again. An
// unreadable file is stored as empty text and is not tried again.
QByteArray svg_text_locked(IconCache& c, const QString& path) {
    auto it = c.svg_texts.find(path);
    if (it != c.svg_texts.end()) return *it;
    QByteArray text;
    QFile file(path);
    if (!path.isEmpty() && file.open(QIODevice::ReadOnly)) text = file.read(64 * 1024);
    // The SVG renderer does not resolve currentColor; draw the strokes opaque, the tint comes after.
    text.replace("currentColor", "#000000");
    c.svg_texts.insert(path, text);
    return text;
}

}  // namespace

LineIcon::LineIcon(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void LineIcon::set_source(const QUrl& source) {
    if (source == source_) return;
    source_ = source;
    // Done before sourceChanged, so its handlers already see the validity of the new source.
    refresh_valid();
    update();
    emit sourceChanged();
}

void LineIcon::set_color(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
    emit colorChanged();
}

// The inner block releases the lock before validChanged is emitted; a handler that sets another
// icon's source would otherwise wait on the same mutex for ever.
void LineIcon::refresh_valid() {
    bool valid = false;
    {
        IconCache& c = cache();
        QMutexLocker lock(&c.mutex);
        const QString path = local_path(source_);
        auto known = c.valid.constFind(path);
        if (known != c.valid.constEnd()) {
            valid = *known;
        } else {
            const QByteArray text = svg_text_locked(c, path);
            valid = !text.isEmpty() && QSvgRenderer(text).isValid();
            c.valid.insert(path, valid);
        }
    }
    if (valid == valid_) return;
    valid_ = valid;
    emit validChanged();
}

// Gives a null image for an empty size or an SVG that cannot be read or parsed. Drawing happens
// with the cache lock held, so nothing called from here may take it.
QImage LineIcon::render_tinted(const QUrl& source, const QColor& color, QSize pixel_size) {
    if (pixel_size.isEmpty()) return {};
    const QString path = local_path(source);
    // Path, ARGB colour and pixel size all shape the raster: opaque #336699 at 36 x 36 gives a key
    // ending in |ff336699|36x36.
    const QString key = QStringLiteral("%1|%2|%3x%4")
                            .arg(path)
                            .arg(color.rgba(), 8, 16, QLatin1Char('0'))
                            .arg(pixel_size.width())
                            .arg(pixel_size.height());
    IconCache& c = cache();
    QMutexLocker lock(&c.mutex);
    if (const QImage* hit = c.rasters.object(key)) return *hit;

    const QByteArray text = svg_text_locked(c, path);
    QSvgRenderer renderer(text);
    if (text.isEmpty() || !renderer.isValid()) return {};

    auto image = std::make_unique<QImage>(pixel_size, QImage::Format_ARGB32_Premultiplied);
    image->fill(Qt::transparent);
    QPainter painter(image.get());
    painter.setRenderHint(QPainter::Antialiasing);
    // Contain fit: the 24 x 24 drawing keeps its aspect and is centred in the box.
    QSizeF drawn = renderer.defaultSize().isEmpty() ? QSizeF(24, 24) : QSizeF(renderer.defaultSize());
    drawn.scale(QSizeF(pixel_size), Qt::KeepAspectRatio);
    const QRectF target((pixel_size.width() - drawn.width()) / 2.0, (pixel_size.height() - drawn.height()) / 2.0,
                        drawn.width(), drawn.height());
    renderer.render(&painter, target);
    // The strokes are drawn in the SVG's currentColor; keep their coverage and paint the tint in.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image->rect(), color);
    // Ended before the image is copied and handed over, as the cache may delete it.
    painter.end();

    // Copied before the insert, because QCache takes ownership and deletes at once an image
    // costing more than its limit of 4,194,304 bytes. The copy shares the pixels and keeps them
    // alive.
    const QImage result = *image;
    const qsizetype cost = image->sizeInBytes();
    c.rasters.insert(key, image.release(), cost);
    return result;
}

void LineIcon::geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) {
    QQuickPaintedItem::geometryChange(new_geometry, old_geometry);
    // A move alone leaves the raster as it is, so only a new size asks for a repaint.
    if (new_geometry.size() != old_geometry.size()) update();
}

void LineIcon::paint(QPainter* painter) {
    if (!valid_ || width() <= 0 || height() <= 0) return;
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Rounded up so the raster has no fewer pixels than the box: 18.5 units at a ratio of 1.25 are
    // 23.125 pixels, drawn as 24.
    const QSize pixels(qCeil(width() * dpr), qCeil(height() * dpr));
    const QImage image = render_tinted(source_, color_, pixels);
    if (image.isNull()) return;
    painter->drawImage(QRectF(0, 0, width(), height()), image);
}

}  // namespace murvale::app
