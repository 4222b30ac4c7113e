#pragma once
// ShellExecuteW with the default verb: xdg-open with the target as one argument. The answer
// keeps ShellExecuteW's convention: above 32 on success, 32 or less on failure
// (2 the target was not found, 31 nothing can open it, 5 the opener failed).

#include <string_view>

namespace murvale::platform {

// Waits for xdg-open (which hands the target on and returns); call it off the UI thread.
int shell_open_default(std::string_view target);

}  // namespace murvale::platform
