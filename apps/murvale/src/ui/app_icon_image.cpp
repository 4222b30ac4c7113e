/*
 * Paints a QImage centred in the item at its own aspect ratio, asking for a repaint only when the
 * image really changes.
 */
#include "ui/app_icon_image.h"

#include <QtGui/QPainter>

namespace murvale::app {

AppIconImage::AppIconImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void AppIconImage::set_image(const QImage& image) {
    // Rows are reused while scrolling; the same icon again changes nothing.
    if (image == image_) return;
    image_ = image;
    update();
    emit imageChanged();
}

void AppIconImage::paint(QPainter* painter) {
    if (image_.isNull() || width() <= 0 || height() <= 0) return;
    // Scales up as well as down: a 64 x 64 icon in a 100 x 40 box is drawn 40 x 40 at x 30, y 0.
    QSizeF drawn(image_.size());
    drawn.scale(QSizeF(width(), height()), Qt::KeepAspectRatio);
    const QRectF target((width() - drawn.width()) / 2.0, (height() - drawn.height()) / 2.0, drawn.width(),
                        drawn.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, image_);
}

}  // namespace murvale::app
