#pragma once
// The process entry and the one pass of start-up that either runs the program until it is asked
// to quit, or ends with a start-up error. Everything runs on the main thread, which becomes the
// UI thread.

#include "murvale/core/result.h"

#include <memory>

class QApplication;

namespace murvale::app {

// The process's exit code: 0 after a normal end, a hand-over, a finished clean-up or a declined
// recovery; 1 after a start-up error, which has been reported by then.
int program_main(int argc, char** argv);

// Called once. The UI toolkit it sets up is handed to `toolkit`, so that a start-up error can
// still be shown with it; `argc` must outlive it.
Status run_startup(int& argc, char** argv, std::unique_ptr<QApplication>& toolkit);

}  // namespace murvale::app
