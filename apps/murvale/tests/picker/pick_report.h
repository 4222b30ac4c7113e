#pragma once
// What the pick probe reports (--report FILE): the first line, "cancelled" or "chosen\t<path>".
#include "murvale/platform/test_support.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace murvale::app::testing {

// The reported outcome once the file is there; "no report" when it does not come.
inline std::string pick_outcome(const std::filesystem::path& report) {
    if (!platform::testing::wait_for_file(report)) return "no report";
    std::string line;
    std::getline(std::ifstream(report), line);
    return line;
}

}  // namespace murvale::app::testing
