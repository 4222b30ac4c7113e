#include "startup/pending_subsystems.h"


namespace murvale::app::placeholder {

void open_integration_window() {}

LauncherNeighbours launcher_neighbours(QPointer<LauncherLink>) {
    LauncherNeighbours n;
    n.show_integration_window = [] { return Status(make_error(std::string(kIntegrationUnavailable))); };
    return n;
}


}  // namespace murvale::app::placeholder
