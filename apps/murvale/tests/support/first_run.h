#pragma once
// Tests that start the real program on a fresh data directory: a first run opens the integration
// welcome over whatever the test drives, so such a directory is marked as having seen it.
// (support/program.h includes it.)

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace murvale::app::testing {

inline void mark_welcome_seen(const std::filesystem::path& data_dir) {
    std::filesystem::create_directories(data_dir);
    ::chmod(data_dir.c_str(), 0700);
    std::ofstream(data_dir / "windows-integration.json")
        << "{\n  \"version\": 1,\n  \"owner\": \"0123456789abcdef0123456789abcdef\",\n  \"onboarding_complete\": true\n}";
}

}  // namespace murvale::app::testing
