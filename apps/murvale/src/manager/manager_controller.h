#pragma once
// The command manager's controller: one manager per process, held by the ManagerSlot that
// start-up creates empty. The manager edits one command at a time as a draft that is never
// dropped without asking, saves it, duplicates and deletes commands, changes a batch selection
// all at once, exports, and hands drops, imports and discovery on to their flows.
//
// Everything here runs on the UI thread. Every change of the library goes to the runtime data
// service's queue; its single reply is picked up by the manager's one 20 ms reply timer, so the
// UI thread never waits. Handlers reach the controller only through a weak slot reference and
// hold it exclusively for one handler; they release it before invoking another window callback.

#include "manager/manager_view.h"
#include "murvale/core/channel.h"
#include "murvale/core/command.h"
#include "murvale/core/result.h"
#include "murvale/runtime/command_index.h"
#include "murvale/runtime/service.h"
#include "services/close_guards.h"
#include "services/launcher_platform.h"
#include "services/ui_state.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWindow;

namespace murvale::app {

class ManagerShell;

// The action that waits behind the save-or-discard prompt.
struct PendingDraftAction {
    enum class Kind { none, open_command, enter_batch, close_window };
    Kind kind = Kind::none;
    std::optional<Command> command;  // open_command only

    static PendingDraftAction open(Command c) { return {Kind::open_command, std::move(c)}; }
    static PendingDraftAction batch() { return {Kind::enter_batch, std::nullopt}; }
    static PendingDraftAction close() { return {Kind::close_window, std::nullopt}; }
};

// A file choice's reply: the chosen path, nothing when cancelled, or the error sentence.
using PathChoiceReply = ReplyReceiver<Result<std::optional<std::string>>>;
// (owner, title, filters as NUL-separated name and pattern texts, start path): the reply, or the
// refusal sentence at once (another dialog is open, no owner window, ...).
using FileChoice = std::function<Result<PathChoiceReply>(QWindow* owner, const std::string& title,
                                                          const std::string& filters, const std::string& start)>;
using FolderChoice = std::function<Result<PathChoiceReply>(QWindow* owner)>;

// What the manager uses of the rest of the program. The composition root fills it; an entry left
// empty behaves as if that part of the program were absent (no launcher to refresh, no sync
// runner, no review, ...), and the stand-ins say so where the user asked for something.
struct ManagerEnvironment {
    explicit ManagerEnvironment(runtime::RuntimeService s) : service(std::move(s)) {}

    runtime::RuntimeService service;
    ManagerViewFactory make_view;
    // Worker threads and the file manager (the locate and backup-folder jobs).
    std::shared_ptr<LauncherPlatform> platform;

    // After a change of the library: the launcher's results (when the launcher exists) and the
    // sync runner's local-change event (when a runner exists).
    std::function<void()> refresh_launcher;
    std::function<void(std::int64_t unix_ms)> send_local_change;

    // The import review: a batch waiting (keeps the manager busy), bringing it forward, its
    // detached work's text, and a plain start.
    std::function<bool()> review_batch_pending;
    std::function<bool()> bring_review_window_forward;
    std::function<std::optional<std::string>()> review_detached_work_message;
    std::function<Status()> open_import_review_window;
    // Shared by every entry that can start an import review (dropped files among them).
    ReviewContext review_context = std::make_shared<ReviewContextSlot>();
    std::function<Status()> build_system_commands_batch;
    std::function<Status()> show_integration_window;

    // Dialogs.
    FileChoice choose_file;
    FolderChoice choose_discovery_folder;
    // The chosen folder of the folder discovery: scans it and reports through the window while it
    // is open; a closed window still gets its scan and review.
    std::function<void(const std::string& folder, QPointer<ManagerView> window)> start_folder_scan;

    // Entries that need no state of the manager.
    std::function<void()> open_about_window;
    std::function<void()> open_account_window;
    std::function<void()> dismiss_elevated_notices;
    std::function<void()> relaunch_guard;

    // The account and sync status line.
    std::function<void(ManagerView&)> apply_status_line;
    // Whether a new window shows the elevated-rights notice (elevated and not dismissed).
    std::function<bool()> elevated_notice_wanted;

    // Window placement: into the work area (retried while the native window is missing), raising.
    WorkAreaFitter fit;
    std::function<void(QWindow*)> bring_to_front;

    // Row icons: whether app icons are shown now, and a command's icon key.
    std::function<bool()> show_app_icons;
    std::function<std::string(const Command&)> icon_key;
};

// The listed commands: positions into one copy of the library, which a change of the library
// replaces; a keystroke copies no command.
class ListedCommands {
public:
    using Commands = std::shared_ptr<const std::vector<Command>>;
    using Positions = std::shared_ptr<const std::vector<std::uint32_t>>;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Command;
        using difference_type = std::ptrdiff_t;
        using pointer = const Command*;
        using reference = const Command&;
        const_iterator() = default;
        const_iterator(const ListedCommands* list, std::size_t at) : list_(list), at_(at) {}
        reference operator*() const { return (*list_)[at_]; }
        pointer operator->() const { return &(*list_)[at_]; }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++at_;
            return before;
        }
        bool operator==(const const_iterator& other) const { return at_ == other.at_; }
        std::size_t index() const { return at_; }

    private:
        const ListedCommands* list_ = nullptr;
        std::size_t at_ = 0;
    };
    using iterator = const_iterator;

    ListedCommands() = default;
    ListedCommands(Commands commands, Positions positions)
        : commands_(std::move(commands)), positions_(std::move(positions)) {}

    std::size_t size() const { return positions_ ? positions_->size() : 0; }
    bool empty() const { return size() == 0; }
    const Command& operator[](std::size_t i) const { return (*commands_)[(*positions_)[i]]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    const Commands& commands() const { return commands_; }
    const Positions& positions() const { return positions_; }

private:
    Commands commands_;
    Positions positions_;
};

// What the list derives from one copy of the library, kept until the library changes: the
// category keys, labels and counts, the two status counts, and each command's category option.
struct ManagerLibrary {
    std::shared_ptr<const runtime::IndexSnapshot> snapshot;  // none: the index could not be read
    ListedCommands::Commands commands;                       // the snapshot's commands (or none)
    std::vector<std::string> category_keys;
    QStringList labels;
    QList<int> counts;
    int enabled = 0;
    std::vector<std::int32_t> option_of;  // per command: 1 without category, else its key's option or -1
};

struct ManagerController {
    ManagerController() = default;
    ManagerController(const ManagerController&) = delete;
    ManagerController& operator=(const ManagerController&) = delete;
    ~ManagerController();

    PendingDraftAction pending;
    ListedCommands visible_commands;
    std::vector<std::string> category_keys;
    // The library as the list last read it, and whether the window shows its counts and labels.
    std::shared_ptr<const ManagerLibrary> library;
    bool library_shown = false;
    std::optional<Command> baseline;
    std::unique_ptr<ManagerView> window;
    std::map<std::int64_t, std::int64_t> selection;
    std::unique_ptr<QTimer> reply_timer;
    bool continue_after_save = false;
    bool delete_armed = false;
    bool bulk_delete_armed = false;
    // The shell's view of this manager (the drop gate, the quit and restart guards read it).
    std::unique_ptr<ManagerShell> shell;
};

// One per process. The launcher and start-up hold it strongly; the manager's own callbacks only
// weakly, so a closed manager is never kept alive by them. Open exactly while it holds a controller.
class ManagerSlot {
public:
    explicit ManagerSlot(std::shared_ptr<const ManagerEnvironment> env) : env_(std::move(env)) {}

    const ManagerEnvironment& env() const { return *env_; }
    std::shared_ptr<const ManagerEnvironment> shared_env() const { return env_; }
    bool is_open() const { return controller_ != nullptr; }
    bool borrowed() const { return borrowed_; }
    // For reading only (the shell's questions, tests): never while a handler could change it.
    const ManagerController* peek() const { return controller_.get(); }

private:
    friend class ManagerBorrow;
    friend Status open_command_manager(const std::shared_ptr<ManagerSlot>&, std::optional<Command>);
    friend void handle_manager_close_request(const std::shared_ptr<ManagerSlot>&);

    std::shared_ptr<const ManagerEnvironment> env_;
    std::unique_ptr<ManagerController> controller_;
    bool borrowed_ = false;
};

using SharedManagerSlot = std::shared_ptr<ManagerSlot>;
using WeakManagerSlot = std::weak_ptr<ManagerSlot>;

// Opens the manager, or refreshes, applies the prefill to and raises the open one. The error of
// creating or showing the window.
Status open_command_manager(const SharedManagerSlot& slot, std::optional<Command> prefill);
// Refuses while busy, asks about unsaved edits, else closes the window and drops the controller.
void handle_manager_close_request(const SharedManagerSlot& slot);

// The slot start-up registered on the UI thread, while it exists; also makes the open manager the
// shell's current manager view.
void register_manager_slot(const SharedManagerSlot& slot);
SharedManagerSlot current_manager_controller();

// The review side's recomputation: busy while a review is active, else while the reply timer runs.
void update_manager_busy_from_review(const SharedManagerSlot& slot);
// The app-icon setting changed: the rows are built again with the current setting.
void refresh_manager_rows(const SharedManagerSlot& slot);
// After the review applied an import: the list is filtered again.
void refresh_manager_list(const SharedManagerSlot& slot);
// The open manager's row model, for icon arrivals.
IconRows* manager_icon_rows(const SharedManagerSlot& slot);

// ---- Building blocks, for the handlers and for tests-------------------------------------------

// The ten-field test of the form against the baseline (or an empty new command).
bool draft_has_unsaved_changes(const ManagerView& window, const std::optional<Command>& baseline);
// NAME=value lines joined by one line feed, in the map's (byte-wise) order.
QString render_env(const std::map<std::string, std::string>& env);
// The environment text as the save parses it; the sentence of the first bad line.
Result<std::map<std::string, std::string>> parse_env_lines(const QString& text);
// The draft as the save sends it; `aliases_replaced` tells whether inner white space was replaced.
Result<Command> command_from_draft(const ManagerView& window, const std::optional<Command>& baseline,
                                   bool& aliases_replaced);
void fill_edit_form(ManagerView& window, const Command& command);
// Recomputes the list, the categories and the counts; empties the selection.
void apply_manager_filters(ManagerController& controller, const ManagerEnvironment& env);

// The ten editable values as the form shows them.
struct DraftSnapshot {
    QString alias;
    QStringList extra_aliases;
    QString category, title, target, working_dir;
    QStringList args;
    QString env;
    bool enabled = true;
    int kind = 0;
    bool operator==(const DraftSnapshot&) const = default;
};
DraftSnapshot snapshot_draft_fields(const ManagerView& window);

// Re-entrant takes of the controller: a programming fault. Debug builds assert; otherwise (and in
// tests that ask for it) the work is deferred to a 0 ms timer. The count is for tests.
int manager_reentrant_takes();
void set_manager_reentry_deferral_for_tests(bool defer);

}  // namespace murvale::app
