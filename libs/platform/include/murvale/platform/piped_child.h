#pragma once
// A helper program that we talk to over its standard input and output (the sync component, the
// file dialog helper): CreateProcessW with two anonymous pipes and standard error on NUL.
//
// On Linux: fork and exec with the argv as given (never a shell); both pipes are made O_CLOEXEC,
// so a second child never inherits the first one's ends; standard error goes to /dev/null. The
// child gets SIGTERM when this process ends in any way (PR_SET_PDEATHSIG).
// SIGPIPE is ignored in this process once the first such child starts, so a write to a child
// that has gone is an error value, not a crash. Nothing else reaps the child: "has it ended" is
// waitpid(pid, WNOHANG) on this pid alone.

#include "murvale/core/result.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace murvale::platform {

struct PipedChildRequest {
    // Without a "/" it is looked up on PATH; it is also the child's argv[0].
    std::string program;
    std::vector<std::string> args;
    // Set on top of the inherited environment.
    std::vector<std::pair<std::string, std::string>> env;
    // Empty: the child starts in our current folder.
    std::string working_dir;
};

enum class ChildState {
    running,
    ended,
    query_failed,
};

// One started child. The input side, the output side and the process side may each be used
// from a different thread (the writer, the reader, the supervisor); each side is for one thread
// at a time.
class PipedChild {
public:
    virtual ~PipedChild() = default;

    virtual int pid() const = 0;

    // Writes all of `data` to the child's standard input; an error once the input was closed or
    // the child no longer reads (EPIPE).
    virtual Status write_all(std::string_view data) = 0;
    // The same, failing once `timeout` has passed without the child taking everything.
    virtual Status write_all(std::string_view data, std::chrono::milliseconds timeout) = 0;
    // Closes our end of the child's standard input; the child sees end of input. Idempotent.
    // A write still waiting for the child fails at once rather than holding this back.
    virtual void close_input() = 0;
    virtual bool input_open() const = 0;

    // Reads at most `size` bytes of the child's standard output, blocking until some arrive:
    // the count read, 0 at end of output, -1 on a read error. Interrupted reads are retried.
    virtual std::ptrdiff_t read_output(char* buffer, std::size_t size) = 0;
    // Closes our end of the child's standard output (from the reading thread): a child that
    // writes more then gets EPIPE instead of waiting on a full pipe for ever. Idempotent; reads
    // afterwards give -1.
    virtual void close_output() = 0;

    // Without waiting: has the child ended? Once ended it stays ended (its status is kept).
    virtual ChildState poll_state() = 0;
    // The wait status of an ended child (as waitpid gives it); -1 before it ended.
    virtual int wait_status() const = 0;
    // Kills the child and waits for it to end.
    virtual void terminate() = 0;

    // The orderly stop: closes the input, then checks every 20 ms whether the child has ended;
    // once `grace` has passed (or the check fails) the child is killed and waited for.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));
};

// Starts `request.program` with both pipes. A start that fails gives the system's error text.
Result<std::unique_ptr<PipedChild>> start_piped_child(const PipedChildRequest& request);

// The program's end: every child started by start_piped_child that is still there gets SIGTERM;
// those still running once `grace` has passed are killed; each is waited for. Their owners see
// them ended. No helper or component outlives the program that started it.
void end_every_piped_child(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

// What callers hold so that tests can put a fake in (fake_piped_child.h).
class PipedChildStarter {
public:
    virtual ~PipedChildStarter() = default;
    virtual Result<std::unique_ptr<PipedChild>> start(const PipedChildRequest& request) = 0;
};

// start_piped_child.
PipedChildStarter& system_piped_child_starter();

}  // namespace murvale::platform
