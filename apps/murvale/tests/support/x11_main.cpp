/*
 * Lets one test binary play two roles: run its GoogleTest suite, or, started again by itself with
 * --grab-screen, save a picture of the screen.
 */
#include "support/x11_main.h"

#include "murvale/platform/session_bus.h"
#include "murvale/platform/test_support.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <gtest/gtest.h>

#include <string_view>

namespace murvale::app::testing {

int run_x11_tests(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--grab-screen") {
        QGuiApplication app(argc, argv);
        QScreen* screen = QGuiApplication::primaryScreen();
        return screen && screen->grabWindow(0).save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    }
    murvale::platform::refuse_session_bus_autolaunch();
    ::testing::InitGoogleTest(&argc, argv);
    // Flags are set only once InitGoogleTest has parsed them. Listing must return before
    // QGuiApplication is built, since that constructor aborts the process when it finds no
    // display.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

int grab_screen(const std::filesystem::path& shot, const std::map<std::string, std::string>& env) {
    return platform::testing::run_program({std::filesystem::read_symlink("/proc/self/exe").string(), "--grab-screen",
                                           shot.string()},
                                          env, 20000);
}

}  // namespace murvale::app::testing
