#pragma once
// normalize_alias on a string the caller owns, without a copy when nothing changes.

#include <string>

namespace murvale {

void normalize_alias_in_place(std::string& text);

}  // namespace murvale
