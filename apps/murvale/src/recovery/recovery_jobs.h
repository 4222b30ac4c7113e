#pragma once
// The program's own services of the recovery controller: the check and restore threads, the typed
// path check and the file chooser.

#include "recovery/recovery_controller.h"
#include "services/dialog_client.h"

#include <string_view>

namespace murvale::app::recovery {

// Threads "murvale-recovery-preview" and "murvale-recovery-commit", never joined.
Status start_check_thread(fs::path backup, ReplySender<Result<RecoveryCandidate>> reply);
Status start_commit_thread(fs::path data_dir, RecoveryCandidate candidate, ReplySender<Result<RecoveryOutcome>> reply);

// check_local_file_path in this system's spelling.
Result<fs::path> check_typed_backup_path(const std::string& text);

// The file choice of the program (the built-in browser or the system dialog, as the setting says).
Result<ReplyReceiver<FileChoiceReply>> choose_backup_file(QWindow* owner, const std::string& title,
                                                          const std::string& filter, const std::string& start_path);

// A file choice's outcome as the recovery controller's reply.
FileChoiceReply backup_choice_reply(const PickOutcome& outcome);

RecoveryServices program_recovery_services();

}  // namespace murvale::app::recovery
