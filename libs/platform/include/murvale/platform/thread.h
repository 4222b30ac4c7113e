#pragma once
#include <string>
#include <string_view>

namespace murvale::platform {

// Linux keeps at most 15 bytes of a thread name; names are cut at a UTF-8 boundary.
std::string truncated_thread_name(std::string_view name);
void set_current_thread_name(std::string_view name);
std::string current_thread_name();

}  // namespace murvale::platform
