// The data service settles an interrupted restore before it looks at murvale.db.

#include "murvale/runtime/service.h"
#include "recovery_test_support.h"

#include <gtest/gtest.h>

namespace murvale::runtime::recovery::test {
namespace {

// The data directory has no murvale.db: the old library exists under its displaced name and as a
// copy in the incident folder. Each test adds a journal whose stage decides what the start may do.
class StartupAfterAnInterruptedRestore : public testing::Test {
protected:
    void SetUp() override {
        make_library(dir_ / "old.db", 3, "old");
        // Also creates data_, which the rename below needs as its target folder.
        fs::create_directories(incident_path(data_, number_));
        write_bytes(incident_path(data_, number_) / "murvale.db", read_bytes(dir_ / "old.db"));
        // Stopped right after the old library was moved aside.
        fs::rename(dir_ / "old.db", displaced_path(data_, number_));
    }
    void write_journal(const std::string& stage) {
        RecoveryJournal j;
        j.record = Journal{stage, incident_path(data_, number_), staging_path(data_, number_),
                           displaced_path(data_, number_), 9, std::string(64, 'e')};
        write_bytes(data_ / "recovery-operation.json", *serialize_recovery_journal(j));
    }

    TempDir dir_;
    fs::path data_ = dir_ / "data";
    std::string number_ = "31415926";
};

TEST_F(StartupAfterAnInterruptedRestore, OpensTheLibraryPutBackByTheResolution) {
    write_journal("sidecars-removed");
    auto service = open_runtime_service(data_, 0, 1);
    ASSERT_TRUE(service.ok()) << service.message();
    // Three entries prove that the displaced library was put back first. Had the service opened
    // murvale.db before settling the journal, open_store would have created an empty one and the
    // count would be 0.
    auto count = service->index()->read([](const CommandIndex& index) { return index.entries.size(); });
    EXPECT_EQ(count, std::optional<std::size_t>(3));
    shutdown_runtime_service(*service);
    EXPECT_FALSE(fs::exists(data_ / "recovery-operation.json"));
    EXPECT_FALSE(fs::exists(displaced_path(data_, number_)));
}

TEST_F(StartupAfterAnInterruptedRestore, ARefusalKeepsTheLibraryClosedAndIsTheOpenError) {
    // No stage has this name, so the resolution cannot tell which files are current and must leave
    // them where they are.
    write_journal("halfway");
    auto service = open_runtime_service(data_, 0, 1);
    ASSERT_FALSE(service.ok());
    EXPECT_EQ(service.message(), "未知恢复阶段 \"halfway\"，拒绝自动修改现场；证据保留在 " +
                                     incident_path(data_, number_).string());
    EXPECT_FALSE(fs::exists(data_ / "murvale.db")) << "no new library may be created over the scene";
    // The displaced file must survive the refusal, as it is the old library itself.
    EXPECT_TRUE(fs::exists(displaced_path(data_, number_)));
}

}  // namespace
}  // namespace murvale::runtime::recovery::test
