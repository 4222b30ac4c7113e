#include "startup/pending_subsystems.h"


namespace murvale::app::placeholder {


void set_account_context(const runtime::RuntimeService&, const std::filesystem::path&, const std::optional<std::string>&) {}

LauncherNeighbours launcher_neighbours(QPointer<LauncherLink>) {
    LauncherNeighbours n;
    return n;
}


}  // namespace murvale::app::placeholder
