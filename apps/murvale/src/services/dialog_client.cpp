/*
 * Runs a single file pick in a helper process and hands its answer back without blocking the
 * caller. run_dialog_helper claims the busy flag, checks that the helper exists, serialises the
 * request and starts a detached worker, which writes the request to the child, reads one reply
 * line and sends the outcome. The flag is shared by the UI thread and the worker: it falls on each
 * refusal, otherwise only once the child has exited. The helper's location comes from a
 * replaceable locator kept behind a mutex.
 */
#include "services/dialog_client.h"

#include "murvale/platform/fs.h"
#include "murvale/platform/piped_child.h"
#include "murvale/platform/thread.h"
#include "services/ui_state.h"

#include <cerrno>
#include <chrono>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>

namespace murvale::app {
namespace {

// One byte above the accepted size, so that an overlong reply can be told from one that just fits:
// reading stops at this length and outcome_of_reply_line then refuses it by size.
constexpr std::size_t kReadLimit = kDialogReplyMaxBytes + 1;

std::mutex& locator_mutex() {
    static std::mutex m;
    return m;
}
HelperLocator& locator_slot() {
    static HelperLocator locator;
    return locator;
}

Result<std::string> locate_helper() {
    HelperLocator locator;
    {
        // Only the copy is made under the lock. The locator runs after it is released, so a
        // locator that calls set_dialog_helper_locator does not deadlock.
        std::lock_guard lock(locator_mutex());
        locator = locator_slot();
    }
    return locator ? locator() : default_dialog_helper_path();
}

struct ReadLine {
    std::string bytes;
    std::optional<std::string> error;
};

// Up to and including the first line feed, the end of the output, or kReadLimit bytes.
ReadLine read_reply_line(platform::PipedChild& child) {
    ReadLine line;
    char buffer[8192];
    while (line.bytes.size() < kReadLimit) {
        // Never asks for more than is left of the limit: with 10 bytes to go, at most 10 are read
        // even though the buffer holds 8192.
        const std::size_t want = std::min(sizeof buffer, kReadLimit - line.bytes.size());
        const std::ptrdiff_t n = child.read_output(buffer, want);
        if (n < 0) {
            line.error = platform::last_error_text();
            return line;
        }
        // End of output before a line feed. What was read so far is returned without its '\n',
        // which outcome_of_reply_line treats as a missing reply.
        if (n == 0) break;
        const std::string_view got(buffer, static_cast<std::size_t>(n));
        // Bytes that follow the line feed in the same chunk are dropped; a reply is one line.
        if (const std::size_t lf = got.find('\n'); lf != std::string_view::npos) {
            line.bytes.append(got.substr(0, lf + 1));
            break;
        }
        line.bytes.append(got);
    }
    return line;
}

// The child is null only when it could not be started. Otherwise it comes back even with a failed
// outcome, because the worker still has to wait for its exit.
struct ProcessRun {
    PickOutcome outcome;
    std::unique_ptr<platform::PipedChild> child;
};

ProcessRun run_helper_steps(const std::string& helper_path, const std::string& request_bytes) {
    ProcessRun run;
    platform::PipedChildRequest request;
    request.program = helper_path;
    Result<std::unique_ptr<platform::PipedChild>> child = platform::start_piped_child(request);
    if (!child.ok()) {
        run.outcome = PickOutcome::failed(std::string(kHelperStartFailedPrefix) + child.message());
        return run;
    }
    run.child = std::move(*child);
    const Status written = run.child->write_all(request_bytes);
    // Closed at once either way, so that the helper sees the end of its input.
    run.child->close_input();
    if (!written.ok()) {
        run.outcome = PickOutcome::failed(written.message());
        return run;
    }
    ReadLine line = read_reply_line(*run.child);
    // Closed right after the reply: a helper that writes more gets a broken pipe and ends,
    // rather than waiting on a full pipe while it keeps the pick busy.
    run.child->close_output();
    if (line.error) {
        run.outcome = PickOutcome::failed(*line.error);
        return run;
    }
    run.outcome = outcome_of_reply_line(line.bytes);
    return run;
}

// No time limit: a helper that answered but stays is waited for as long as it runs.
void wait_for_exit(platform::PipedChild& child) {
    while (child.poll_state() == platform::ChildState::running) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The outcome is sent before the wait, so the caller gets its answer while the helper may still be
// ending. A new pick asked for in that gap is refused with kHelperBusy.
void worker_body(const std::string& helper_path, const std::string& request_bytes, PickSender sender) {
    platform::set_current_thread_name("murvale-picker-helper");
    ProcessRun run = run_helper_steps(helper_path, request_bytes);
    // A caller that stopped waiting has dropped its end; the outcome goes nowhere.
    sender.send(std::move(run.outcome));
    if (run.child) wait_for_exit(*run.child);
    // The child object goes before the flag falls, so the next pick cannot start while this one
    // still holds its process.
    run.child.reset();
    dialog_helper_busy().store(false, std::memory_order_release);
}

}  // namespace

std::atomic<bool>& dialog_helper_busy() { return dialog_helper_running(); }

Result<std::string> default_dialog_helper_path() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return make_error(platform::error_text(ec.value()));
    return (self.parent_path() / std::string(kDialogHelperFileName)).string();
}

void set_dialog_helper_locator(HelperLocator locator) {
    std::lock_guard lock(locator_mutex());
    locator_slot() = std::move(locator);
}

PickOutcome outcome_of_reply_line(std::string_view line) {
    if (line.empty() || line.size() > kDialogReplyMaxBytes || line.back() != '\n') {
        return PickOutcome::failed(std::string(kHelperReplyMissing));
    }
    Result<DialogReply> reply = parse_dialog_reply(line);
    if (!reply.ok()) return PickOutcome::failed(std::string(kHelperReplyInvalidPrefix) + reply.message());
    if (reply->version != 1) return PickOutcome::failed(std::string(kHelperVersionMismatch));
    return reply->result;
}

Result<PendingPick> run_dialog_helper(const DialogRequest& request) {
    bool expected = false;
    // Claims the flag in one atomic step. The loser returns directly and not through refuse, which
    // would clear the flag that belongs to the running pick.
    if (!dialog_helper_busy().compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
        return make_error(std::string(kHelperBusy));
    }
    auto refuse = [](std::string text) -> Result<PendingPick> {
        dialog_helper_busy().store(false, std::memory_order_release);
        return make_error(std::move(text));
    };
    Result<std::string> path = locate_helper();
    if (!path.ok()) return refuse(path.message());
    // stat follows links; a folder of that name does not count.
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return refuse(std::string(kHelperMissing));
    Result<std::string> bytes = write_dialog_request(request);
    if (!bytes.ok()) return refuse(bytes.message());
    if (bytes->size() > kDialogRequestMaxBytes) return refuse(std::string(kHelperRequestTooLong));
    auto [sender, receiver] = make_reply_slot<PickOutcome>();
    try {
        std::thread(worker_body, *path, std::move(*bytes), std::move(sender)).detach();
    } catch (const std::system_error& e) {
        // The worker never ran, so nobody else would clear the flag.
        return refuse(std::string(kHelperThreadFailedPrefix) + platform::error_text(e.code().value()));
    }
    // A structured binding is not moved implicitly on return, hence the explicit move.
    return std::move(receiver);
}

}  // namespace murvale::app
