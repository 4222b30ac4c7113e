/*
 * Checks the callbacks that MURVALE_VIEW_CALLBACK gives a view class, each installed through on_
 * and called through invoke_. With no handler a call returns an empty value; with one, arguments
 * and answer pass through unchanged. A handler may also replace itself while it runs.
 */
#include "ui/window_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace murvale::app {
namespace {

// Covers a void, a bool and a class result, as each needs its own kind of empty answer.
class SampleView {
public:
    MURVALE_VIEW_CALLBACK(row_checked, void(int row, bool checked))
    MURVALE_VIEW_CALLBACK(close_requested, bool())
    MURVALE_VIEW_CALLBACK(entry_name, std::string(const std::string& path))
};

TEST(ViewCallback, WithNoHandlerInvokingDoesNothingAndAnswersTheEmptyValue) {
    SampleView view;
    view.invoke_row_checked(3, true);
    EXPECT_FALSE(view.invoke_close_requested());
    EXPECT_EQ(view.invoke_entry_name("a"), "");
}

TEST(ViewCallback, TheInstalledHandlerGetsTheArgumentsAndItsAnswerIsReturned) {
    SampleView view;
    std::vector<std::pair<int, bool>> seen;
    view.on_row_checked([&](int row, bool checked) { seen.emplace_back(row, checked); });
    view.on_close_requested([] { return true; });
    view.on_entry_name([](const std::string& path) { return path + "/"; });

    view.invoke_row_checked(2, true);
    view.invoke_row_checked(5, false);
    EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{{2, true}, {5, false}}));
    EXPECT_TRUE(view.invoke_close_requested());
    EXPECT_EQ(view.invoke_entry_name("docs"), "docs/");
}

TEST(ViewCallback, AHandlerThatReplacesItselfWhileRunningFinishesWithItsOwnState) {
    SampleView view;
    std::vector<std::string> trace;
    auto marker = std::make_shared<std::string>("first");
    view.on_row_checked([&, marker](int row, bool) {
        // Replacing the handler destroys the stored one; the running copy keeps its captures.
        view.on_row_checked([&](int, bool) { trace.push_back("second"); });
        trace.push_back(*marker + std::to_string(row));
    });
    // Leaves the handler's capture as the string's only owner, so the string lives just as long as
    // some copy of that handler.
    marker.reset();

    view.invoke_row_checked(1, false);
    view.invoke_row_checked(2, false);
    EXPECT_EQ(trace, (std::vector<std::string>{"first1", "second"}));
}

}  // namespace
}  // namespace murvale::app
