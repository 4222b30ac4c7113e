/*
 * Returns a default-built LauncherNeighbours; the launcher passed in is not used.
 */
#include "startup/pending_subsystems.h"


namespace murvale::app::placeholder {


LauncherNeighbours launcher_neighbours(QPointer<LauncherLink>) {
    LauncherNeighbours n;
    return n;
}


}  // namespace murvale::app::placeholder
