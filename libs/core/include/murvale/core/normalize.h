#pragma once
#include <string>
#include <string_view>

namespace murvale {

// Trim, NFKC, full case folding (C+F, no Turkic mappings). The one form used for alias
// uniqueness, categories and search queries.
std::string normalize_alias(std::string_view text);

}  // namespace murvale
