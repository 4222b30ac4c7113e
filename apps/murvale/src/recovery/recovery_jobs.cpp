/*
 * Supplies the functions through which the recovery controller reaches the outside: a file choice,
 * a check of a typed path, and two jobs that each run on a thread of their own. Each job takes its
 * arguments by value and moves them, with the reply sender, into its thread, so the result comes
 * back only through the matching receiver. The Status returned at once tells just whether the
 * thread started.
 */
#include "recovery/recovery_jobs.h"

#include "murvale/core/os_error.h"

#include "murvale/core/local_path_rules.h"
#include "murvale/platform/thread.h"
#include "services/file_choice.h"
#include "services/pick_relay.h"

#include <system_error>
#include <thread>

namespace murvale::app::recovery {

namespace {

// The thread is detached at once: nothing waits for a job the window may have abandoned. A thread
// that cannot start drops its sender, and the error carries the system's text.
template <class Body>
Status start_detached(std::string_view name, Body body) {
    try {
        // The name is copied because the view need not outlive this call, and mutable lets the
        // body move its captured sender out when it runs.
        std::thread([name = std::string(name), body = std::move(body)]() mutable {
            platform::set_current_thread_name(name);
            body();
        }).detach();
        return ok_status();
    } catch (const std::system_error& e) {
        return make_error(os_error_text(e.code()));
    }
}

}  // namespace

Status start_check_thread(fs::path backup, ReplySender<Result<RecoveryCandidate>> reply) {
    return start_detached("murvale-recovery-preview", [backup = std::move(backup), reply = std::move(reply)]() mutable {
        // The closure owns the path until the job returns. The sender is moved away here, so this
        // body can run only once.
        runtime::recovery::run_recovery_check_job(backup, std::move(reply));
    });
}

Status start_commit_thread(fs::path data_dir, RecoveryCandidate candidate, ReplySender<Result<RecoveryOutcome>> reply) {
    return start_detached("murvale-recovery-commit", [data_dir = std::move(data_dir), candidate = std::move(candidate),
                                                      reply = std::move(reply)]() mutable {
        runtime::recovery::run_recovery_commit_job(data_dir, candidate, std::move(reply));
    });
}

Result<fs::path> check_typed_backup_path(const std::string& text) {
    auto checked = check_local_file_path(text);
    if (!checked) return checked.error();
    // The path is built from the checker's result, not from the typed text, so a spelling it
    // changed is the one used.
    return fs::path(*checked);
}

FileChoiceReply backup_choice_reply(const PickOutcome& outcome) {
    FileChoiceReply reply;
    // outcome.text is the path when a file was chosen and the error message when the choice
    // failed; a cancelled choice copies neither.
    switch (outcome.kind) {
        case PickOutcome::Kind::chosen:
            reply.kind = FileChoiceReply::Kind::chosen;
            reply.path = fs::path(outcome.text);
            break;
        case PickOutcome::Kind::cancelled: reply.kind = FileChoiceReply::Kind::cancelled; break;
        case PickOutcome::Kind::failed:
            reply.kind = FileChoiceReply::Kind::failed;
            reply.error = outcome.text;
            break;
    }
    return reply;
}

Result<ReplyReceiver<FileChoiceReply>> choose_backup_file(QWindow* owner, const std::string& title,
                                                          const std::string& filter, const std::string& start_path) {
    return relay_pick<FileChoiceReply>(choose_file(owner, title, filter, start_path), backup_choice_reply);
}

RecoveryServices program_recovery_services() {
    // The braces fill RecoveryServices by position, so this order must follow its declaration.
    return {choose_backup_file, check_typed_backup_path, start_check_thread, start_commit_thread};
}

}  // namespace murvale::app::recovery
