#pragma once
// The program's version as every window shows it. One place, so that the settings window, the
// About window and the update check can never disagree.

#include <QtCore/QString>

namespace murvale::app {

inline QString program_version_text() { return QStringLiteral("0.5.0"); }

}  // namespace murvale::app
