/*
 * Forwards the call to the recovery namespace and returns its result or error unchanged.
 */
#include "murvale/runtime/service_recovery.h"

#include "murvale/runtime/recovery.h"

namespace murvale::runtime {

Result<std::optional<std::string>> resolve_interrupted_recovery(const std::filesystem::path& data_dir) {
    return recovery::resolve_interrupted_recovery(data_dir);
}

}  // namespace murvale::runtime
