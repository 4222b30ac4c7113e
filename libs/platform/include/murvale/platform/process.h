#pragma once

namespace murvale::platform {

// Whether the process runs with elevated rights (root on Linux).
bool process_token_elevated();

}  // namespace murvale::platform
