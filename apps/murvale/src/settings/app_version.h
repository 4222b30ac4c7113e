#pragma once
// The program's one version text in the form the windows show it.

#include "murvale/core/version.h"

#include <QtCore/QString>

namespace murvale::app {

inline QString program_version_text() {
    return QString::fromUtf8(kProgramVersion.data(), static_cast<qsizetype>(kProgramVersion.size()));
}

}  // namespace murvale::app
