/*
 * Brings the three shell entries to the state a request asks for, reads back what is really there,
 * and removes them again at cleanup. Status and apply can run on a detached thread: a starter
 * moves its arguments into the thread and hands the caller the receiving end of a reply slot.
 * Apply needs the owner token first, then the paths, then works through the entries and re-reads
 * them. Cleanup takes a similar route but reads the manifest without creating one.
 */
#include "integration/integration_jobs.h"

#include "murvale/platform/thread.h"

#include <sys/stat.h>
#include <system_error>
#include <thread>

namespace murvale::app::integration {

namespace fs = std::filesystem;

namespace {

std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& t : texts) {
        if (!out.empty()) out += "；";
        out += t;
    }
    return out;
}

// The thread is detached and nothing joins it, so the body must own what it uses; the name is
// copied for the same reason. If the thread cannot be created, the caller gets the system's text
// instead of a receiver.
template <class T, class Body>
Result<ReplyReceiver<T>> start_job(std::string_view name, Body body) {
    auto [tx, rx] = make_reply_slot<T>();
    try {
        std::thread([name = std::string(name), body = std::move(body), tx = std::move(tx)]() mutable {
            platform::set_current_thread_name(name);
            body(std::move(tx));
        }).detach();
    } catch (const std::system_error& e) {
        return make_error(e.what());
    }
    // A structured binding is not moved implicitly on return, so the move has to be written out.
    return std::move(rx);
}

}  // namespace

void check_integration_status(const fs::path& data_dir, const fs::path& exe, ReplySender<StatusMessage> tx,
                              const EntryIo& io) {
    (void)tx.send(read_integration_entry_states(data_dir, exe, io));  // a receiver that has gone is ignored
}

IntegrationApplyOutcome apply_integration_entries(const IntegrationApplyRequest& request, const EntryIo& io) {
    std::optional<std::string> error;
    auto manifest = ensure_integration_owner(request.data_dir, io.manifest);
    if (!manifest) error = manifest.message();
    std::array<fs::path, 3> paths;
    if (!error) {
        // Every path is resolved before the first entry is touched, so a path that fails here
        // leaves all three entries as they were.
        for (auto kind : kEntryKinds) {
            auto p = integration_shortcut_path(kind, io);
            if (!p) {
                error = p.message();
                break;
            }
            paths[static_cast<std::size_t>(kind)] = std::move(*p);
        }
    }
    if (!error) {
        std::vector<std::string> failures;
        // A failure does not end this loop: the other entries are still handled, and the messages
        // are joined into one text.
        for (auto kind : kEntryKinds) {
            const auto i = static_cast<std::size_t>(kind);
            Status done = request.wanted[i]
                              ? install_managed_shortcut(paths[i], request.executable, request.data_dir,
                                                         manifest->owner, kind, io)
                              : apply_managed_shortcut(paths[i], request.executable, request.data_dir,
                                                       manifest->owner, kind, io);
            if (!done) failures.push_back(done.message());
        }
        if (!failures.empty()) error = joined(failures);
    }
    IntegrationApplyOutcome out;
    if (!error) {
        auto states = read_integration_entry_states(request.data_dir, request.executable, io);
        if (!states) {
            error = states.message();
        } else {
            // Onboarding is recorded only after all entries succeeded and their states could be
            // read. If that write fails, the outcome carries the failure alone, without the
            // states.
            auto completed = complete_integration_onboarding(request.data_dir, io.manifest);
            if (!completed) out.failure = completed.message();
            else out.states = *states;
            return out;
        }
    }
    // After an error the real states are read once more and returned with that error as `partial`.
    // If this read fails too, its own message is reported and the earlier one is dropped.
    auto again = read_integration_entry_states(request.data_dir, request.executable, io);
    if (!again) {
        out.failure = again.message();
    } else {
        out.states = *again;
        out.partial = std::move(error);
    }
    return out;
}

Result<ReplyReceiver<StatusMessage>> start_integration_status_job(fs::path data_dir, fs::path exe, EntryIo io) {
    // `io.layer` is a plain pointer, so a layer passed in must outlive the detached job.
    return start_job<StatusMessage>(kStatusThreadName, [data_dir = std::move(data_dir), exe = std::move(exe),
                                                        io = std::move(io)](ReplySender<StatusMessage> tx) {
        check_integration_status(data_dir, exe, std::move(tx), io);
    });
}

Result<ReplyReceiver<IntegrationApplyOutcome>> start_integration_apply_job(IntegrationApplyRequest request,
                                                                           EntryIo io) {
    return start_job<IntegrationApplyOutcome>(
        kApplyThreadName,
        [request = std::move(request), io = std::move(io)](ReplySender<IntegrationApplyOutcome> tx) {
            (void)tx.send(apply_integration_entries(request, io));
        });
}

Status run_integration_cleanup(const fs::path& data_dir, const fs::path& exe, const EntryIo& io) {
    struct stat st {};
    if (::stat(data_dir.c_str(), &st) != 0) return {};  // nothing was ever made for it
    auto manifest = read_integration_manifest(data_dir, io.manifest);
    if (!manifest) return manifest.error();
    if (!*manifest) return {};  // no entry was ever created: no shell folder is touched
    std::array<fs::path, 3> paths;
    for (auto kind : kEntryKinds) {
        auto p = integration_shortcut_path(kind, io);
        if (!p) return p.error();
        paths[static_cast<std::size_t>(kind)] = std::move(*p);
    }
    std::vector<std::string> failures;
    for (auto kind : kEntryKinds) {
        const auto i = static_cast<std::size_t>(kind);
        if (Status removed = apply_managed_shortcut(paths[i], exe, data_dir, (*manifest)->owner, kind, io); !removed)
            failures.push_back(removed.message());
    }
    if (!failures.empty()) return make_error(joined(failures));
    return {};
}

}  // namespace murvale::app::integration
