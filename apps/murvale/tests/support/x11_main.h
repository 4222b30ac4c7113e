#pragma once
// The main of a test program that drives the real program on a private display, and photographs
// the display on its behalf.
#include <filesystem>
#include <map>
#include <string>

namespace murvale::app::testing {

// `--grab-screen FILE`: photographs the X screen of $DISPLAY into FILE (a test runs its own
// program for that, next to the program under test); otherwise it runs the tests, with a Qt
// application once tests are to run (listing them needs no display).
int run_x11_tests(int argc, char** argv);

// Runs this test program with --grab-screen `shot` under `env`; its exit code.
int grab_screen(const std::filesystem::path& shot, const std::map<std::string, std::string>& env);

}  // namespace murvale::app::testing
