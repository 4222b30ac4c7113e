/*
 * Checks how elevation is decided in the two modes: from an environment variable in test mode,
 * from the effective user id otherwise. Each test holds a guard object that puts the variable back
 * when the test ends.
 */
#include "murvale/platform/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>

namespace murvale::platform {
namespace {

// Sets MURVALE_TEST_ELEVATED for one test and restores it afterwards.
class ElevatedVariable {
public:
    ElevatedVariable() {
        // An optional keeps "was unset" apart from "was set to empty", so the destructor can
        // restore either.
        if (const char* v = std::getenv(kName)) saved_ = v;
    }
    ~ElevatedVariable() {
        if (saved_) ::setenv(kName, saved_->c_str(), 1);
        else ::unsetenv(kName);
    }
    void set(const char* value) {
        if (value) ::setenv(kName, value, 1);
        else ::unsetenv(kName);
    }

private:
    static constexpr const char* kName = "MURVALE_TEST_ELEVATED";
    std::optional<std::string> saved_;
};

TEST(IsProcessElevated, TestModeReadsOnlyTheVariableExactly) {
    ElevatedVariable var;
    struct Case {
        const char* value;
        bool elevated;
    };
    // Only the exact string "1" counts. "1 " and "11" would pass a numeric or prefix comparison,
    // so they are listed.
    const Case cases[] = {
        {"1", true}, {nullptr, false}, {"", false}, {"0", false}, {"1 ", false},
        {" 1", false}, {"true", false}, {"11", false}, {"yes", false},
    };
    for (const auto& c : cases) {
        var.set(c.value);
        EXPECT_EQ(is_process_elevated(true), c.elevated) << (c.value ? c.value : "(unset)");
    }
}

TEST(IsProcessElevated, OutsideTestModeTheVariableIsIgnored) {
    ElevatedVariable var;
    // The expected value comes from the real user, so the test holds both as root and as an
    // ordinary user.
    const bool root = ::geteuid() == 0;
    var.set("1");
    EXPECT_EQ(is_process_elevated(false), root);
    var.set(nullptr);
    EXPECT_EQ(is_process_elevated(false), root);
    EXPECT_EQ(process_token_elevated(), root);
}

}  // namespace
}  // namespace murvale::platform
