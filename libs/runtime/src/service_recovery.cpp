#include "murvale/runtime/service_recovery.h"

namespace murvale::runtime {

// The recovery engine is not part of this build yet: with no journal reader there is nothing
// to settle, so opening goes on.
Result<std::optional<std::string>> resolve_interrupted_recovery(const std::filesystem::path& /*data_dir*/) {
    return std::optional<std::string>{};
}

}  // namespace murvale::runtime
