#pragma once
// Window position memory: where the launcher last stood, kept in window-position.json by the
// writer thread "murvale-position".

#include "murvale/core/channel.h"
#include "murvale/core/result.h"
#include "murvale/core/window_position.h"
#include "shell/launcher_link.h"

#include <QPointer>

#include <filesystem>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

class QWindow;

namespace murvale::app {

struct PlacementState {
    std::uint64_t generation = 0;
    bool settled = false;
};

inline constexpr std::string_view kPositionNotSavedPrefix = "位置未保存：";
inline constexpr std::string_view kPositionCentredSuffix = "；本次使用居中位置。";

class PositionMemory {
public:
    PositionMemory() = default;
    PositionMemory(const PositionMemory&) = delete;
    PositionMemory& operator=(const PositionMemory&) = delete;
    ~PositionMemory();

    std::optional<SavedPosition> last;
    std::optional<std::string> load_error;
    std::shared_ptr<PlacementState> placement = std::make_shared<PlacementState>();

private:
    friend Result<std::unique_ptr<PositionMemory>> start_position_worker(const std::filesystem::path&,
                                                                         QPointer<LauncherLink>);
    friend void remember_launcher_position(PositionMemory&, LauncherLink*);
    friend void stop_position_worker(PositionMemory&);

    friend void stop_writing_positions(PositionMemory&);

    std::shared_ptr<BoundedChannel<SavedPosition>> channel_;
    std::optional<std::thread> writer_;
    std::shared_ptr<std::atomic<bool>> handed_over_ = std::make_shared<std::atomic<bool>>(false);
};

// Nothing for no file; the position; or the user sentence.
Result<std::optional<SavedPosition>> read_saved_position(const std::filesystem::path& data_dir);

// The writer's one write: refuses an invalid record, never replaces a file that does not read.
Status write_saved_position(const std::filesystem::path& data_dir, const SavedPosition& position);

// Loads the file, starts the writer; fails with the system's text when the thread cannot start.
Result<std::unique_ptr<PositionMemory>> start_position_worker(const std::filesystem::path& data_dir,
                                                              QPointer<LauncherLink> launcher);

// Where a window stands now, in physical pixels; nothing when it has no screen or is minimized
// or maximized.
std::optional<SavedPosition> measure_window_position(const QWindow* window);

// UI thread: records the launcher's place once its placement has settled and it is shown.
void remember_launcher_position(PositionMemory& memory, LauncherLink* launcher);

// Any thread: the data folder now belongs to a restarted program; nothing more is written into
// it, not even what is queued.
void stop_writing_positions(PositionMemory& memory);

// Closes the channel and waits until every queued record is written. Idempotent.
void stop_position_worker(PositionMemory& memory);

}  // namespace murvale::app
