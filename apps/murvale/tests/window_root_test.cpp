/*
 * Checks that the show and hide helpers really change a QWindow's visibility and that, given a
 * null window, they return an error carrying the caller's own sentence.
 */
#include "ui/window_root.h"

#include <QtGui/QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace murvale::app {
namespace {

TEST(ToolkitWindowTest, ShowAndHideChangeTheWindowAndAGoneWindowAnswersItsSentence) {
    auto window = std::make_unique<QWindow>();
    window->resize(200, 100);

    EXPECT_TRUE(show_toolkit_window(window.get(), "gone").ok());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(hide_toolkit_window(window.get(), "gone").ok());
    EXPECT_FALSE(window->isVisible());

    struct Case {
        Status (*operation)(QWindow*, const char*);
        const char* gone;
    };
    // The two sentences differ, so a helper that answered with a fixed message would fail its row.
    for (const Case& c : {Case{show_toolkit_window, "无法显示账户窗口：窗口已不存在"},
                          Case{hide_toolkit_window, "无法隐藏账户窗口：窗口已不存在"}}) {
        const Status answer = c.operation(nullptr, c.gone);
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.message(), std::string(c.gone));
    }
}

}  // namespace
}  // namespace murvale::app
