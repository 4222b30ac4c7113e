#include "murvale/platform/process.h"

#include <unistd.h>

namespace murvale::platform {

bool process_token_elevated() { return ::geteuid() == 0; }

}  // namespace murvale::platform
