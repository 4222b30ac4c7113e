#pragma once
// The UI thread's process-wide state that start-up fills: the flags read by many windows, the
// slots of the launcher, the desktop context and the release slots of the settings and About
// windows, and the views through which the shell reaches windows other issues build (the command
// manager, the settings window, the import review).

#include "murvale/core/result.h"
#include "murvale/core/settings.h"
#include "murvale/runtime/import_review.h"
#include "services/review_candidates.h"
#include "shell/launcher_link.h"
#include "shell/settings_file.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace murvale::app {

class DesktopHandle;

// ---- Process-wide UI flags (written on the UI thread) ----------------------------------------

struct UiFlags {
    FilePickerMode file_picker = FilePickerMode::built_in;
    bool show_app_icons = false;
    std::uint32_t result_limit = 8;  // 1 to 50
    bool elevated = false;
};
UiFlags& ui_flags();

void publish_file_picker_mode(FilePickerMode mode);
// File picker mode, show app icons, account entry hidden and the result limit.
void publish_settings_flags(const AppSettings& settings);

// True while a system open, save or folder dialog of the file dialog helper runs; the dialog
// client sets it by compare-and-exchange.
std::atomic<bool>& dialog_helper_running();

// The elevated-rights notice: dismissed for the rest of the run once closed.
bool elevation_notice_dismissed();
void set_elevation_notice_dismissed();
// Set by the restart request until it fails; stays set after a successful restart.
std::atomic<bool>& relaunch_in_progress();

// ---- UI thread slots -------------------------------------------------------------------------

void remember_launcher_window(LauncherLink* launcher);
LauncherLink* remembered_launcher();
void forget_launcher_window();

struct DesktopContext {
    SharedSettings settings;
    DesktopHandle* desktop = nullptr;
};
void remember_desktop_context(SharedSettings settings, DesktopHandle* desktop);
std::optional<DesktopContext> desktop_context();
void forget_desktop_context();

// Release slots: the slot owns the window; emptying it deletes the window on a later turn.
void remember_about_window(QObject* window);
QObject* about_window();
void forget_about_window();

// ---- Views of neighbouring windows ----------------------------------------------------------

// The command manager window as the shell sees it (its controller implements it).
class ManagerShellView : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool busy() const = 0;
    virtual bool has_unsaved_changes() const = 0;
    virtual QString alias_text() const = 0;
    // The draft's display name as typed.
    virtual QString title_text() const = 0;
    // Sets kind, title, message and detail, clears the action label and flag, advances the serial.
    virtual void show_notice(int kind, const QString& title, const QString& message, const QString& detail) = 0;
    virtual void set_notice_title(const QString& title) = 0;
    virtual void set_notice_action(const QString& label, bool flag) = 0;
    virtual void set_status_text(const QString& text) = 0;
    virtual void set_elevated_notice_visible(bool visible) = 0;
    virtual void invoke_discard() = 0;
};

// The unsaved draft as every notice about it names it: its display name, else its alias (each
// trimmed), else "新命令".
std::string unsaved_draft_name(std::string_view title, std::string_view alias);

// The manager's own unsaved-draft notice, posted by another window that `action` must wait for:
// named by unsaved_draft_name, cut; its button saves the draft.
void show_unsaved_draft_notice(ManagerShellView& m, const QString& action);

// The settings window as the shell sees it.
class SettingsShellView : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool saving() const = 0;
    virtual void invoke_save_changed_setting(std::uint32_t index) = 0;
    virtual bool update_available() const = 0;
    virtual double content_height() const = 0;
    virtual double visible_height() const = 0;
    // Where the update section starts on the page; 0 is the page's top.
    virtual double update_section_top() const = 0;
    // The page's scroll position: 0 shows its top.
    virtual void set_vertical_offset(double offset) = 0;
};

// Shared between the entries that can start an import review; its contents are the review's.
struct ReviewContextSlot {
    std::shared_ptr<void> state;
};
using ReviewContext = std::shared_ptr<ReviewContextSlot>;

// The import review flow as the drop entry sees it.
class ReviewFlow {
public:
    virtual ~ReviewFlow() = default;
    // Shows the open review (or says a detached check is finishing): true when one exists.
    virtual bool bring_review_window_forward() = 0;
    // The waiting review's own text, when it has one.
    virtual std::optional<std::string> waiting_text() = 0;
    // Starts the background check of the paths; the refusal's message when it cannot start. The
    // source is the batch's (dropped items or Send To) and picks the review's title.
    virtual std::optional<std::string> check_items_for_review(const std::vector<std::string>& paths,
                                                              const ReviewContext& context, QObject* owner,
                                                              import::ReviewSourceKind source =
                                                                  import::ReviewSourceKind::dropped_items) = 0;
    // Builds a batch of ready candidates (Start menu, folder, system commands) against the library
    // and opens the review, the given positions unticked; the refusal's message when it cannot.
    virtual std::optional<std::string> open_review_for_candidates(import::ReviewSourceKind source,
                                                                  std::vector<import::ReviewCandidate> candidates,
                                                                  const std::vector<std::uint64_t>& unticked,
                                                                  const ReviewContext& context, QObject* owner) = 0;
    // True while a reviewed batch is being written to the library.
    virtual bool commit_in_progress() = 0;
    // A folder scan has finished: opens the review with what it found, and tells the outcome (the
    // error, nothing found, opened or refused) in every window's status line.
    virtual void finish_folder_scan(Result<FolderScanResult> result, const std::string& folder) = 0;
};

// Installed by the windows when they exist; empty (nothing open) otherwise.
void set_current_manager_view(std::function<ManagerShellView*()> lookup);
ManagerShellView* current_manager_view();
void set_current_settings_view(std::function<SettingsShellView*()> lookup);
SettingsShellView* current_settings_view();
void set_review_flow(std::shared_ptr<ReviewFlow> flow);
ReviewFlow* review_flow();

// ---- The import review's restore entry -------------------------------------------------------

// What a cloud restore leaves with the review's batch: the record ids the restored commands take
// over (none when `space_id` is empty) and what runs once, on the UI thread, after the commit.
struct RestoreAdoption {
    std::string space_id;
    std::vector<std::pair<std::string, std::int64_t>> records;  // record id, revision
    std::map<std::string, std::string> alias_records;           // normalized alias -> record id
};
struct RestoreReviewRequest {
    import::ReviewBatch batch;
    std::vector<import::ReviewCandidate> candidates;
    RestoreAdoption adoption;
    std::function<void()> on_commit;
};
// Opens the review with a cloud batch, or gives the review's reason for refusing. Start-up
// installs it with the review; empty while there is no review (the restore then cannot open).
using RestoreReviewOpener = std::function<Status(RestoreReviewRequest)>;
void set_restore_review_opener(RestoreReviewOpener opener);
const RestoreReviewOpener& restore_review_opener();

// For tests: everything back to the state at process start.
void reset_ui_state();

}  // namespace murvale::app
