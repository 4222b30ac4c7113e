#pragma once

namespace murvale::platform {

// Whether the process runs with elevated rights (root on Linux).
bool process_token_elevated();

// In test mode the answer is MURVALE_TEST_ELEVATED set to exactly "1" and the process token
// is not consulted; otherwise process_token_elevated(). Every failure counts as not elevated.
bool is_process_elevated(bool test_mode);

}  // namespace murvale::platform
