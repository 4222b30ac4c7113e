/*
 * Carries a signal out of its handler into the Qt event loop through a non-blocking pipe: the
 * handler writes one byte, and a socket notifier on the reading end runs the stored callback. The
 * handlers have to be installed first, since without the pipe no notifier is made.
 */
#include "startup/termination_signals.h"

#include <QObject>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace murvale::app {

namespace {

int g_pipe[2] = {-1, -1};

extern "C" void on_termination_signal(int) {
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a pending request.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

std::function<void()>& callback() {
    static std::function<void()> cb;
    return cb;
}

}  // namespace

bool install_termination_signal_handlers() {
    if (g_pipe[0] >= 0) return true;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction sa {};
    sa.sa_handler = on_termination_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    bool ok = true;
    // The call stands before "&& ok" so that one failure does not skip the remaining signals.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ok = ::sigaction(sig, &sa, nullptr) == 0 && ok;
    return ok;
}

void watch_termination_signals(QObject* context, std::function<void()> on_signal) {
    callback() = std::move(on_signal);
    if (g_pipe[0] < 0 || !context) return;
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [] {
        char buf[64];
        // Bytes queued by several signals are drained together and cause one call.
        bool any = false;
        while (::read(g_pipe[0], buf, sizeof buf) > 0) any = true;
        if (any && callback()) callback()();
    });
}

}  // namespace murvale::app
