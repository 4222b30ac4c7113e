#pragma once
// The system's texts of its error numbers, in the interface's language, as the desktop system
// gives them: "系统找不到指定的文件或文件夹。 (os error 2)". The number stays for the details.

#include <string>
#include <system_error>

namespace murvale {

// The sentence of an errno value alone; a general one for numbers users do not meet.
std::string os_error_sentence(int err);
// "sentence (os error N)".
std::string os_error_text(int err);
// The same for a code of the standard library; a code of another category keeps its own text.
std::string os_error_text(const std::error_code& ec);

}  // namespace murvale
