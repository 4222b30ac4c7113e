#pragma once
// Drag-and-drop entry: the drop hook that turns a drag into one list of local paths per drop,
// the gate that decides whether a check of dropped paths may start now, the manager's
// explanation when it may not, and the test list that simulates a drop.

#include "murvale/core/cli.h"
#include "murvale/core/result.h"
#include "services/event_hooks.h"
#include "services/ui_state.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMimeData;

namespace murvale::app {

// One window's drag in progress. The window layer reports a drag file by file; the collector
// gathers the distinct paths and hands them over once per drop, on a later turn of the loop.
// A drag whose source went away sends neither a drop nor a leave: each enter starts a new list,
// and pointer input that no drag is behind ends the hover.
class DropCollector {
public:
    using HoverCallback = std::function<void(bool hovering, std::size_t count)>;
    using DropCallback = std::function<void(std::vector<std::string> paths)>;

    DropCollector(HoverCallback on_hover, DropCallback on_drop)
        : on_hover_(std::move(on_hover)), on_drop_(std::move(on_drop)) {}

    // A drag entered the window with these files: whatever an earlier drag left is dropped.
    void drag_entered(const std::vector<std::string>& paths);
    void file_hovered(const std::string& path);
    void file_dropped(const std::string& path);
    void hover_cancelled();
    // The window saw a pointer move or press of its own: no drag is over it any more.
    void pointer_seen();

    const std::vector<std::string>& paths() const { return paths_; }
    bool dropped() const { return dropped_; }

private:
    void add(const std::string& path);
    void hover(bool hovering, std::size_t count) {
        if (on_hover_) on_hover_(hovering, count);
    }

    HoverCallback on_hover_;
    DropCallback on_drop_;
    std::vector<std::string> paths_;
    bool dropped_ = false;
    bool hovering_ = false;
};

// The local paths of a drag's data, in order; other links are not files and are left out.
std::vector<std::string> local_paths_of(const QMimeData* data);

// The drop hook of a window. It never keeps the toolkit from seeing an event; it accepts a drag
// of local files so that the window system lets it be dropped.
WindowEventHook install_drop_collector(DropCollector::HoverCallback on_hover, DropCollector::DropCallback on_drop);

struct DropOutcome {
    enum class Kind { started, no_local_files, review_busy, manager_busy, unsaved_draft, refused };
    Kind kind = Kind::started;
    std::string text;  // review_busy: the waiting review's text; unsaved_draft: the name; refused: the message

    bool operator==(const DropOutcome&) const = default;
};

// Without a review flow (tests of the gate alone) nothing can check the items.
inline constexpr std::string_view kNoReviewFlow = "此版本还不能检查要添加的项目";

// Whether the check of dropped paths may start now, and starts it.
DropOutcome accept_dropped_paths(const std::vector<std::string>& paths, const ReviewContext& context,
                                 ManagerShellView* manager, QObject* owner);

// Shows the outcome in the manager's notice.
void explain_drop_refused(ManagerShellView& manager, const DropOutcome& outcome);

// --drop-preview-manifest: nothing, the paths, or the error text.
Result<std::optional<std::vector<std::string>>> read_drop_preview_manifest(const cli::Args& args);

}  // namespace murvale::app
