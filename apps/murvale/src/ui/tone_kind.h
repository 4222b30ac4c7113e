#pragma once
// The colour tones of badges, chips, notices and dialogs. The colours themselves live in Theme.qml
// (toneBackgroundColors / toneForegroundColor); this only gives the numbers one name in C++ and QML.

#include <QtCore/QObject>
#include <QtQml/qqmlregistration.h>

#include <cstdint>

namespace murvale::app {
namespace tone {
Q_NAMESPACE
QML_NAMED_ELEMENT(ToneKind)

// Carried as one byte. Every value above Accent is drawn as Neutral.
enum ToneKind : std::uint8_t { Neutral = 0, Info = 1, Success = 2, Warning = 3, Danger = 4, Accent = 5 };
Q_ENUM_NS(ToneKind)
}  // namespace tone

using ToneKind = tone::ToneKind;

}  // namespace murvale::app
