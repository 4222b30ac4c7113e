// The GUI tests' entry: one QApplication for the whole run, then GoogleTest.
#include "murvale/platform/session_bus.h"
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Nothing here may start a session bus of its own (see session_bus.h).
    murvale::platform::refuse_session_bus_autolaunch();
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (ctest's discovery) needs no display.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
