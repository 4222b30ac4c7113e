#pragma once
// SIGTERM, SIGINT and SIGHUP (a session that ends, a service manager, Ctrl+C, the terminal closed)
// end the program politely: the UI event loop is asked to quit and the normal shut-down runs, so
// that the position file, a running export and the library are finished before the process ends.

#include <functional>

class QObject;

namespace murvale::app {

// As early as possible: the signal only writes a byte into a pipe; nothing runs inside it.
// A signal that arrives before the event loop runs is acted on once it runs.
bool install_termination_signal_handlers();

// UI thread, once the application object exists: `on_signal` runs on the UI thread for every
// signal taken. Replaces an earlier callback.
void watch_termination_signals(QObject* context, std::function<void()> on_signal);

}  // namespace murvale::app
