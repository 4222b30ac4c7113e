#pragma once
// A private temporary folder per test, removed afterwards.

#include "murvale/platform/test_support.h"
#include <cstdlib>
#include <filesystem>
#include <string>

namespace murvale::import::test_support {

using platform::testing::TempDir;

}  // namespace murvale::import::test_support
