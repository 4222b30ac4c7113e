#pragma once
// LineIcon draws one of the embedded Lucide line icons, fitted into its box and tinted with `color`.
// The SVGs stroke with currentColor, so the tint recolours the whole drawing; rasters are cached per
// icon, colour and pixel size, which keeps a list of rows with the same icons cheap.

#include <QtCore/QUrl>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtQml/qqmlregistration.h>
#include <QtQuick/QQuickPaintedItem>

namespace murvale::app {

class LineIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE set_source NOTIFY sourceChanged)
    Q_PROPERTY(QColor color READ color WRITE set_color NOTIFY colorChanged)
    // False while the source cannot be read as an SVG (nothing is drawn then).
    Q_PROPERTY(bool valid READ valid NOTIFY validChanged)

public:
    explicit LineIcon(QQuickItem* parent = nullptr);

    QUrl source() const { return source_; }
    void set_source(const QUrl& source);
    QColor color() const { return color_; }
    void set_color(const QColor& color);
    bool valid() const { return valid_; }

    void paint(QPainter* painter) override;

    // The tinted raster of `source` at `pixel_size`, fitted and centred; a null image when the
    // source is not a readable SVG. Safe to call from render threads.
    static QImage render_tinted(const QUrl& source, const QColor& color, QSize pixel_size);

signals:
    void sourceChanged();
    void colorChanged();
    void validChanged();

protected:
    void geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) override;

private:
    void refresh_valid();

    QUrl source_;
    QColor color_{Qt::black};
    bool valid_ = false;
};

}  // namespace murvale::app
