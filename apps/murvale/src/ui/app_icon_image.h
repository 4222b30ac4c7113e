#pragma once
// AppIconImage draws an application icon held as a QImage (a row's `icon`), fitted into its box
// with its aspect kept and centred. QML's Image only takes URLs, and the icons come from the icon
// cache as images, so a list row hands its image straight to this item.

#include <QtGui/QImage>
#include <QtQml/qqmlregistration.h>
#include <QtQuick/QQuickPaintedItem>

namespace murvale::app {

class AppIconImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QImage image READ image WRITE set_image NOTIFY imageChanged)
    // False while the image is null (nothing is drawn then).
    Q_PROPERTY(bool valid READ valid NOTIFY imageChanged)

public:
    explicit AppIconImage(QQuickItem* parent = nullptr);

    QImage image() const { return image_; }
    void set_image(const QImage& image);
    bool valid() const { return !image_.isNull(); }

    void paint(QPainter* painter) override;

signals:
    void imageChanged();

private:
    QImage image_;
};

}  // namespace murvale::app
