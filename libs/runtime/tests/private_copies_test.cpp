// The private copies a backup check or an import read makes in the temporary folder: gone when
// the program ends while the work still runs, and what an ended program left is removed by the
// next start, while folders in use stay.

#include "murvale/platform/test_support.h"
#include "murvale/platform/work_folder.h"
#include "murvale/runtime/private_copies.h"
#include "recovery_test_support.h"
#include "service_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace murvale::runtime {
namespace {

namespace fs = std::filesystem;
using platform::testing::ended_process_id;
using platform::testing::names_in;

TEST(PrivateCopies, CopiesOfWorkStillRunningAreGoneWhenTheProgramEnds) {
    for (const char* mode : {"check", "import"}) {
        SCOPED_TRACE(mode);
        test_support::TempDir dir;
        recovery::test::make_library(dir / "source.db", 50, "src");
        const fs::path temp = dir / "tmp";
        fs::create_directory(temp);
        const std::string out = (dir / "out.txt").string();
        auto child = platform::testing::ChildProcess::start(
            {MURVALE_COPY_ABANDON_CHILD, mode, (dir / "source.db").string(), temp.string()}, {}, nullptr, &out);
        ASSERT_TRUE(child);
        EXPECT_EQ(child->wait(60000), 0) << platform::testing::slurp(out);
        EXPECT_EQ(platform::testing::slurp(out), "working\n");
        EXPECT_EQ(names_in(temp), std::vector<std::string>{});
    }
}

class EnvValue {
public:
    EnvValue(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvValue() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    EnvValue(const EnvValue&) = delete;
    EnvValue& operator=(const EnvValue&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Opening the library is the start: what ended programs left goes, a folder in use stays.
TEST(PrivateCopies, OpeningTheLibraryRemovesWhatEndedProgramsLeftInTheTemporaryFolder) {
    test_support::TempDir dir;
    const fs::path temp = dir / "tmp";
    fs::create_directory(temp);
    const std::string ended = std::to_string(ended_process_id());
    const std::string left_check = std::string(kRecoveryCopiesPrefix) + ended + "-17";
    const std::string left_import = std::string(kImportCopiesPrefix) + ended + "-99-0";
    const std::string in_use = std::string(kRecoveryCopiesPrefix) + ended + "-18";
    for (const std::string& name : {left_check, left_import, in_use}) {
        fs::create_directory(temp / name);
        std::ofstream(temp / name / "snapshot.sqlite") << "copy";
    }
    auto held = platform::HeldWorkFolder::hold(temp / in_use);
    ASSERT_TRUE(held.ok()) << held.message();

    EnvValue tmpdir("TMPDIR", temp.string());
    auto opened = open_runtime_service(dir / "data", 0, 1);
    ASSERT_TRUE(opened.ok()) << opened.message();
    shutdown_runtime_service(*opened);
    EXPECT_EQ(names_in(temp), std::vector<std::string>{in_use});
}

}  // namespace
}  // namespace murvale::runtime
