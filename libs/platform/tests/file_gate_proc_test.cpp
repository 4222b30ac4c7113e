// The gate reads only through /proc/self/fd; where /proc is not mounted (a sandbox, a container)
// it says so instead of a "file not found" for a file that is there.
#include "murvale/platform/file_gate.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace murvale::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

class ProcRoot {
public:
    explicit ProcRoot(const fs::path& root) { set_proc_root_for_testing(root); }
    ~ProcRoot() { set_proc_root_for_testing({}); }
    ProcRoot(const ProcRoot&) = delete;
    ProcRoot& operator=(const ProcRoot&) = delete;
};

TEST(FileGateProc, WithoutProcTheReadSaysSoAndTheLibraryIsStillRefusedFirst) {
    TempDir dir;
    std::ofstream(dir / "settings.json") << "{}";
    std::ofstream(dir / "murvale.db") << "SQLite format 3";
    ProtectedFiles guard = protect_library_files(dir / "murvale.db");
    fs::create_directory(dir / "no-proc");
    {
        ProcRoot empty(dir / "no-proc");
        auto read = read_outside_file(dir / "settings.json");
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.message(), kProcNotMounted);
        auto own = read_outside_file(dir / "murvale.db");
        ASSERT_FALSE(own.ok());
        EXPECT_EQ(own.message(), std::string(kOwnLibraryFileRefusal) + (dir / "murvale.db").string());
    }
    // The real /proc again.
    auto read = read_outside_file(dir / "settings.json");
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_EQ(*read, "{}");
}

}  // namespace
}  // namespace murvale::platform
