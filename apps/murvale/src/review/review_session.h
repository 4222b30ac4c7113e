#pragma once
// The import review: the one review per UI thread through which every import reaches the
// library. A batch of candidates (from a chosen file, dropped or sent items, a folder scan, the
// Start menu, the system commands or a cloud restore) is shown in the review window, checked in
// the background where needed, adjusted by the user and written behind one backup only after the
// user confirmed. Everything here runs on the UI thread; background work (the file read on
// "murvale-import-preview", the item check, the file dialog, the store's apply) answers once on
// a reply channel kept in the session, read by a 20 ms poll that runs only while something is
// outstanding.
//
// The session talks to the window only through ReviewView. What the review calls a thing and the
// window's name for it, where the two differ:
//
//   session                      window (ReviewView)
//   ---------------------------  ------------------------------------------
//   notice_title / notice_text   banner_title / banner_text
//   notice_kind                  banner_tone
//   notice_action_label          banner_action_text
//   notice_serial                banner_serial
//   refresh_tick                 redraw_counter
//   file_source                  source_panel_visible
//   source_path_text             source_file_name
//   source_label_text            source_file_detail
//   total_count                  all_count
//   checked_count_text           checked_text
//   selected_row_id              selected_row
//   source_status                summary_text
//   commit_label                 commit_text
//   commit_enabled               can_commit
//   cancel_label                 cancel_text
//   detail_name                  detail_heading
//   detail_status_label          detail_status
//   detail_status_kind           detail_status_tone
//   detail_note                  detail_message
//   pinned_row_note              detail_note
//   detail_source                detail_hint
//   detail_existing_summary      detail_existing (also decides detail_has_existing)
//   detail_candidate_summary     detail_incoming
//   confirm_text / confirm_label confirm_message / confirm_ok_text
//   confirm_shown                confirm_visible
//   done_message, done           toast_text + toast_visible, then busy (no more input)
//   pick_file                    choose_file
//   notice_action                banner_action
//   filter_selected              filter_changed
//   import_mode_selected         mode_changed
//   row_check_toggled            row_checked (carries the row id, looked up in visible_ids)
//   check_all_toggled            check_all_changed
//   row_choice_selected          row_choice_changed
//   bulk_choice_selected         bulk_choice
//   remove_checked_rows          remove_checked
//   reset_selected_row           reset_detail
//   commit_requested             commit_clicked
//   commit_confirmed             confirm_commit
//   cancel_requested             cancel_clicked

#include "murvale/core/command.h"
#include "murvale/core/result.h"
#include "murvale/runtime/import_drafts.h"
#include "murvale/runtime/import_review.h"
#include "murvale/runtime/service.h"
#include "services/dialog_client.h"
#include "services/review_candidates.h"
#include "services/ui_state.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QWindow;

namespace murvale::app {

class ReviewView;

// What the review uses of the rest of the program; the composition root fills it. An entry left
// empty behaves as if that neighbour were absent (no manager open, no launcher to refresh).
struct ReviewEnvironment {
    // Builds a new review window; the toolkit's error when it cannot.
    std::function<Result<std::unique_ptr<ReviewView>>()> make_window;
    // The open command manager as the shell sees it; null while it is closed.
    std::function<ManagerShellView*()> manager_view;
    // Recomputes the manager's busy flag (it asks review_batch_pending and its own reply timer).
    std::function<void()> update_manager_busy;
    // After the library changed: the manager's list, the launcher's results.
    std::function<void()> refresh_manager_list;
    std::function<void()> refresh_launcher;
    // The launcher's status line (the folder scan's outcome); nothing when the launcher is gone.
    std::function<void(const QString&)> launcher_status;
    // The Windows integration window's status line, when it is open.
    std::function<void(const QString&)> integration_status;
    // The sync runner's local-change event.
    std::function<void()> send_local_change;
    // The single file choice (owner, title, filter, start path).
    std::function<Result<PendingPick>(QWindow*, std::string_view, std::string_view, std::string_view)> choose_file;
    // Theme: sets the window's scheme now and keeps it following the theme centre.
    std::function<void(ReviewView&)> follow_theme;
    // Placement: into the work area (centred or not), and raising.
    std::function<void(QWindow*, bool centre)> fit_window;
    std::function<void(QWindow*)> bring_to_front;
    // Runs the item check; a detached thread when empty. Tests run it their own way.
    std::function<void(std::function<void()>)> start_check_thread;
};

// Installed once by start-up (and by tests); the review is refused while none is installed.
void set_review_environment(std::shared_ptr<const ReviewEnvironment> env);

// ---- Opening and closing ----------------------------------------------------------------------

// A ready batch with the candidates it was built from (kept for the re-check), or nothing for a
// file import (the user picks the file in the window). A refused batch is discarded.
Status open_import_review_window(std::optional<import::ReviewBatch> batch,
                                 std::optional<std::vector<import::ReviewCandidate>> candidates,
                                 runtime::RuntimeService service, bool file_source);
void close_review_session();
// A cloud restore: opens the review with its batch in the batch's import mode and keeps the
// adoption data and the callback with that batch (dropped when the review refuses the batch).
Status open_restore_review(RestoreReviewRequest request, runtime::RuntimeService service);
// The window's close request and the cancel button: the close runs on the next turn.
void request_review_close();

// ---- Queries ----------------------------------------------------------------------------------

bool review_commit_in_progress();
bool review_batch_pending();
// True while the review's background check of items runs (the quit closes it first).
bool review_check_running();
std::optional<std::string> review_detached_work_message();
bool bring_review_window_forward();

enum class IntakeRefusal : std::uint8_t { no_local_files = 0, review_waiting = 1, manager_busy = 2, unsaved_draft = 3,
                                          other = 4 };
std::string review_refusal_text(IntakeRefusal reason, std::string_view detail = {});

// ---- Candidates and the background check of items ---------------------------------------------

// Kinds 1 to 5: builds the batch against the current library, unticks the given positions, opens.
Status open_review_for_candidates(import::ReviewSourceKind kind, std::vector<import::ReviewCandidate> candidates,
                                  const std::vector<std::uint64_t>& unticked, runtime::RuntimeService service);
// Kind 1 (dropped) or 2 (Send To): opens the review empty and checks the paths in the background.
Status check_items_for_review(import::ReviewSourceKind kind, std::vector<std::string> paths,
                              runtime::RuntimeService service);

Status open_review_for_folder_scan(FolderScanResult result, const std::string& folder,
                                   runtime::RuntimeService service);
// The message of one finished folder scan (the error, nothing found, opened or refused).
QString folder_scan_outcome(Result<FolderScanResult> result, const std::string& folder,
                            const runtime::RuntimeService& service);
// The message in the manager's and the launcher's status lines and the integration window.
void show_folder_scan_notice(const QString& text);

// ---- The shell's view ------------------------------------------------------------------------

// The drop entry's view of the review (set_review_flow).
std::shared_ptr<ReviewFlow> make_review_flow(runtime::RuntimeService service);

// Shut-down: the session goes at once, whatever its phase (its window before the windows' engine).
void release_review_session();

// For tests: the serial of the current session (0 without one), its phase, and the slot emptied.
std::uint64_t current_review_serial();
std::optional<std::uint8_t> current_review_phase();
bool review_poll_running();
void reset_review_state_for_tests();

}  // namespace murvale::app
