// Entry of the main program.
#include "murvale/platform/session_bus.h"
#include "startup/program.h"

#include <QtQml/QQmlExtensionPlugin>

// A statically linked QML plugin needs this import, or the linker may drop it.
Q_IMPORT_QML_PLUGIN(MurvalePlugin)

int main(int argc, char** argv) {
    murvale::platform::refuse_session_bus_autolaunch();
    return murvale::app::program_main(argc, argv);
}
