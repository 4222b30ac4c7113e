/*
 * Loads, measures and saves the launcher's last window position. On the UI thread a measured
 * record is compared with the last one and queued if it differs. A writer thread takes records off
 * the channel, checks that any file already there still reads, and replaces it atomically. Both
 * threads hold references to the channel and to the handed-over flag. Stopping closes the channel
 * and then joins the writer, so it can wait on disk work.
 */
#include "shell/position_memory.h"

#include "murvale/core/shell_helpers.h"
#include "murvale/platform/clock.h"
#include "murvale/platform/fs.h"
#include "murvale/platform/thread.h"

#include <QCoreApplication>
#include <QScreen>
#include <QWindow>

#include <cmath>
#include <limits>
#include <system_error>
#include <unistd.h>

namespace murvale::app {

namespace fs = std::filesystem;

namespace {

// Called on the writer thread. The queued call moves the work to the application object's thread,
// and the weak handle is tested there because the launcher may be gone by the time it runs.
void report_to_launcher(const QPointer<LauncherLink>& launcher, const std::string& text) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [launcher, text] {
            if (!launcher) return;
            launcher->set_status_text(QString::fromUtf8(kPositionNotSavedPrefix.data(),
                                                        static_cast<qsizetype>(kPositionNotSavedPrefix.size())) +
                                      QString::fromStdString(friendly_error_text(text)));
        },
        Qt::QueuedConnection);
}

void run_writer(std::shared_ptr<BoundedChannel<SavedPosition>> channel, fs::path data_dir,
                QPointer<LauncherLink> launcher, std::shared_ptr<std::atomic<bool>> handed_over) {
    platform::set_current_thread_name("murvale-position");
    // Every record is written in order; nothing is merged.
    while (auto record = channel->recv()) {
        // After the hand-over, records are still taken off but dropped, so the loop runs on until
        // the channel is closed.
        if (handed_over->load()) continue;
        Status st = write_saved_position(data_dir, *record);
        if (!st) report_to_launcher(launcher, st.message());
    }
}

// Logical to physical pixels about the screen's origin, which Qt keeps in native coordinates.
std::int64_t to_physical(double logical, double origin, double dpr) {
    // With origin 1920 and a ratio of 1.5, logical 2020 lies 100 past the origin and becomes 1920
    // + 150 = 2070; the origin itself is not scaled.
    return std::llround(origin + (logical - origin) * dpr);
}

std::string first_utf16_units(const QString& name, int units) {
    QString cut = name.left(units);
    // Never keep half of a surrogate pair.
    if (!cut.isEmpty() && cut.back().isHighSurrogate()) cut.chop(1);
    return cut.toStdString();
}

}  // namespace

PositionMemory::~PositionMemory() { stop_position_worker(*this); }

Result<std::optional<SavedPosition>> read_saved_position(const fs::path& data_dir) {
    const fs::path path = data_dir / kPositionFileName;
    // We write this file ourselves: a link in its place is not followed.
    auto bytes = platform::read_file(path, UINT64_MAX, platform::Links::refuse);
    if (!bytes) {
        // Only a path confirmed missing counts as no saved position; if its state cannot be told
        // either, the read error is returned.
        auto state = platform::path_state(path);
        if (state && *state == platform::PathState::missing) return std::optional<SavedPosition>();
        return make_error(std::string(kPositionUnreadablePrefix) + bytes.message());
    }
    auto position = parse_saved_position_text(*bytes);
    if (!position) return position.error();
    return std::optional<SavedPosition>(std::move(*position));
}

Status write_saved_position(const fs::path& data_dir, const SavedPosition& position) {
    if (!is_valid_saved_position(position)) return make_error(std::string(kPositionRecordInvalid));
    // The content is not used: a file that is there but cannot be read or parsed stops the write
    // and stays as it is.
    auto existing = read_saved_position(data_dir);
    if (!existing) return existing.error();
    auto text = serialize_saved_position(position);
    if (!text) return text.error();
    const fs::path temp = data_dir / position_file_temp_name(static_cast<std::uint64_t>(::getpid()),
                                                             platform::unix_time_nanos());
    return platform::replace_file_atomically(temp, data_dir / kPositionFileName, *text);
}

Result<std::unique_ptr<PositionMemory>> start_position_worker(const fs::path& data_dir, QPointer<LauncherLink> launcher) {
    auto memory = std::make_unique<PositionMemory>();
    auto loaded = read_saved_position(data_dir);
    // A load failure does not fail the start: it is kept in load_error and last stays empty.
    // Writes are refused too for as long as the file does not read.
    if (loaded) memory->last = *loaded;
    else memory->load_error = loaded.message();
    // Practically unbounded, so a slow disk does not leave the UI thread's try_send without room.
    memory->channel_ = std::make_shared<BoundedChannel<SavedPosition>>(std::numeric_limits<std::size_t>::max());
    try {
        memory->writer_ = std::thread(run_writer, memory->channel_, data_dir, std::move(launcher), memory->handed_over_);
    } catch (const std::system_error& e) {
        memory->channel_.reset();
        return make_error(e.what());
    }
    return memory;
}

std::optional<SavedPosition> measure_window_position(const QWindow* window) {
    if (!window) return std::nullopt;
    const Qt::WindowStates states = window->windowStates();
    if (states & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) return std::nullopt;
    QScreen* screen = window->screen();
    if (!screen) return std::nullopt;
    const double dpr = screen->devicePixelRatio();
    const QRect sg = screen->geometry();
    const QRect frame = window->frameGeometry();
    const QRect work = screen->availableGeometry();

    const std::int64_t x = to_physical(frame.x(), sg.x(), dpr);
    const std::int64_t y = to_physical(frame.y(), sg.y(), dpr);
    const std::int64_t wl = to_physical(work.x(), sg.x(), dpr);
    const std::int64_t wt = to_physical(work.y(), sg.y(), dpr);
    constexpr auto lo = std::numeric_limits<std::int32_t>::min();
    constexpr auto hi = std::numeric_limits<std::int32_t>::max();
    // Checked in 64 bits before narrowing; one value out of range discards the whole record.
    for (std::int64_t v : {x, y, wl, wt}) {
        if (v < lo || v > hi) return std::nullopt;
    }
    SavedPosition p;
    p.version = 1;
    p.x = static_cast<std::int32_t>(x);
    p.y = static_cast<std::int32_t>(y);
    p.work_left = static_cast<std::int32_t>(wl);
    p.work_top = static_cast<std::int32_t>(wt);
    // A ratio of 1.5 gives 144; a ratio of 0.9 gives 86, which is raised to 96.
    const long dpi = std::lround(96.0 * dpr);
    p.dpi = static_cast<std::uint32_t>(dpi < 96 ? 96 : dpi);
    p.device = first_utf16_units(screen->name(), 32);
    return p;
}

void stop_writing_positions(PositionMemory& memory) { memory.handed_over_->store(true); }

void remember_launcher_position(PositionMemory& memory, LauncherLink* launcher) {
    if (memory.handed_over_->load()) return;
    if (!launcher || !memory.placement->settled || !launcher->is_shown()) return;
    auto record = measure_window_position(launcher->toolkit_window());
    if (!record || !is_valid_saved_position(*record)) return;
    // A window that has not moved since the last record causes no disk write.
    if (memory.last && *memory.last == *record) return;
    memory.last = *record;
    if (memory.channel_) memory.channel_->try_send(SavedPosition(*record));
}

// Closing must come before the join, since the writer leaves its loop only when recv() yields
// nothing. The writer holds its own reference to the channel, so resetting this one does not cut
// off queued records. Cleared members make a second call, such as the destructor's, do nothing.
void stop_position_worker(PositionMemory& memory) {
    if (memory.channel_) memory.channel_->close();
    memory.channel_.reset();
    if (memory.writer_) {
        if (memory.writer_->joinable()) memory.writer_->join();
        memory.writer_.reset();
    }
}

}  // namespace murvale::app
