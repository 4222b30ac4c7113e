/*
 * Settles which face the UI font name resolves to, makes it the application font, then turns on
 * the masking of secret inputs.
 */
#include "ui/ui_defaults.h"

#include "ui/secret_input_accessibility.h"

#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>

namespace murvale::app {
namespace {
constexpr const char* kUiFamily = "Microsoft YaHei UI";
constexpr const char* kFallbackFamily = "Noto Sans CJK SC";
constexpr int kUiPixelSize = 13;
}  // namespace

void install_ui_defaults() {
    const QString family = QString::fromLatin1(kUiFamily);
    // The mapping is added only when the preferred family is missing and the fallback is present;
    // with neither, Qt's font matching picks a face.
    if (!QFontDatabase::hasFamily(family) && QFontDatabase::hasFamily(QString::fromLatin1(kFallbackFamily)))
        QFont::insertSubstitution(family, QString::fromLatin1(kFallbackFamily));
    QFont font(family);
    font.setPixelSize(kUiPixelSize);
    QGuiApplication::setFont(font);
    // Masked inputs tell assistive technology nothing of what was typed.
    install_secret_input_accessibility();
}

}  // namespace murvale::app
