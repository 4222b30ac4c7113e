/*
 * Tells whether the process runs with effective user id 0, with an environment variable standing
 * in for the answer in test mode.
 */
#include "murvale/platform/process.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace murvale::platform {

bool process_token_elevated() { return ::geteuid() == 0; }

bool is_process_elevated(bool test_mode) {
    if (test_mode) {
        const char* value = std::getenv("MURVALE_TEST_ELEVATED");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }
    return process_token_elevated();
}

}  // namespace murvale::platform
