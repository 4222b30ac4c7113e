// Entry of the main program.
#include "startup/program.h"

#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(MurvalePlugin)

int main(int argc, char** argv) { return murvale::app::program_main(argc, argv); }
