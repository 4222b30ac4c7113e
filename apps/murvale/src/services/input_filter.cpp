/*
 * Decides, for each event of the launcher's window, whether an input method should keep it from
 * the launcher. Input method events open and close a composition in the guard, and key events are
 * then judged against that state and a short deadline after it ends. The composing flag is
 * mirrored to the launcher, and judged events are written to the report when one is asked for.
 * Time comes from a replaceable clock.
 */
#include "services/input_filter.h"

#include "murvale/platform/clock.h"
#include "murvale/platform/fs.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QWindow>

#include <cmath>
#include <unistd.h>

namespace murvale::app {

namespace {

void record(InputFilter& filter, json::Json entry) {
    if (!filter.report_path) return;
    filter.events.push_back(std::move(entry));
    // Trimming after the push keeps the newest 256 entries: the 257th pushes out the first.
    if (filter.events.size() > kMaxRecordedInputEvents) filter.events.pop_front();
    json::Json list = json::Json::array();
    // The file is rewritten whole with each entry, so it is a complete JSON array after every
    // successful write.
    for (const auto& e : filter.events) list.push_back(e);
    auto text = json::write(list);
    if (!text) return;
    const std::filesystem::path& target = *filter.report_path;
    // The process id and nanosecond time keep the temporary names of different writers apart.
    const std::filesystem::path temp = target.string() + "." + std::to_string(::getpid()) + "-" +
                                       std::to_string(platform::unix_time_nanos()) + ".tmp";
    // A failed write only loses this copy of the report.
    (void)platform::replace_file_atomically(temp, target, *text);
}

void set_composing(InputFilter& filter, bool composing) {
    filter.guard.composing = composing;
    // The QPointer turns null once the launcher is destroyed, so this check is needed on each
    // call.
    if (filter.launcher) filter.launcher->set_ime_composing(composing);
}

bool is_enter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

bool is_navigation_key(int key) {
    switch (key) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Down:
        case Qt::Key_Up:
        case Qt::Key_Escape:
        case Qt::Key_F2: return true;
        default: return false;
    }
}

void on_preedit(InputFilter& filter, bool active, std::uint64_t now) {
    // Only an ended composition starts the block; while one is open, `composing` already holds
    // Enter back. Ending at 1000 ms blocks up to and including 1100 ms.
    if (!active) filter.guard.enter_block_until = now + kEnterBlockAfterImeMs;
    set_composing(filter, active);
    record(filter, {{"active", active}, {"event", "ime_preedit"}});
}

void on_commit(InputFilter& filter, std::uint64_t now) {
    filter.guard.enter_block_until = now + kEnterBlockAfterImeMs;
    set_composing(filter, false);
    record(filter, {{"event", "ime_commit"}});
}

}  // namespace

std::shared_ptr<InputFilter> new_input_filter(LauncherLink& launcher, const cli::Args& args) {
    auto filter = std::make_shared<InputFilter>();
    if (auto path = cli::find_cli_option_value(args, "--desktop-event-report")) filter->report_path = *path;
    filter->launcher = &launcher;
    filter->clock = [] { return platform::monotonic_millis(); };
    return filter;
}

bool filter_launcher_event(InputFilter& filter, QEvent& event) {
    if (!filter.launcher) return false;
    const std::uint64_t now = filter.clock ? filter.clock() : platform::monotonic_millis();
    switch (event.type()) {
        case QEvent::InputMethod: {
            auto& ime = static_cast<QInputMethodEvent&>(event);
            // One toolkit event may carry a commit and the start of the next composition.
            if (!ime.commitString().isEmpty()) {
                // The commit must be handled first: it clears `composing`, which the new preedit
                // then sets again. The other way round, the open composition would be marked as
                // finished.
                on_commit(filter, now);
                if (!ime.preeditString().isEmpty()) on_preedit(filter, true, now);
            } else {
                // An empty preedit without a commit means the composition was cancelled or
                // cleared, which starts the Enter block as well.
                on_preedit(filter, !ime.preeditString().isEmpty(), now);
            }
            return false;
        }
        case QEvent::FocusOut:
            // Dropping the deadline keeps a block from one visit from eating an Enter pressed
            // after focus returns.
            filter.guard.enter_block_until.reset();
            set_composing(filter, false);
            return false;
        case QEvent::FocusIn:
            record(filter, {{"active", true}, {"event", "focus"}});
            return false;
        case kScaleChangedEvent: {
            const QWindow* w = filter.launcher->toolkit_window();
            const double scale = w ? w->devicePixelRatio() : NAN;
            // JSON has no NaN, so an unknown scale is written as null.
            record(filter, {{"event", "dpi"}, {"scale", std::isfinite(scale) ? json::Json(scale) : json::Json(nullptr)}});
            return false;
        }
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto& key = static_cast<QKeyEvent&>(event);
            const bool pressed = event.type() == QEvent::KeyPress;
            if (is_enter(key.key())) {
                InputGuard& g = filter.guard;
                bool swallowed = key.isAutoRepeat() || g.composing;
                // The verdict is taken before the release clears the deadline, so press and
                // release are swallowed together. After a commit at 1000 ms, a press at 1050 and
                // its release at 1060 are eaten, and a new press at 1070 goes through.
                if (!swallowed) swallowed = g.enter_block_until && now <= *g.enter_block_until;
                // Only the first Enter after a commit is eaten; a later one goes through.
                if (!g.composing && !pressed) g.enter_block_until.reset();
                record(filter, {{"blocked", swallowed}, {"event", "enter"}, {"pressed", pressed}, {"repeat", key.isAutoRepeat()}});
                return swallowed;
            }
            return filter.guard.composing && is_navigation_key(key.key());
        }
        default: return false;
    }
}

WindowEventHook input_filter_hook(std::shared_ptr<InputFilter> filter) {
    // The captured shared_ptr keeps the filter alive for as long as the hook exists.
    return [filter](QWindow&, QEvent& event) { return filter_launcher_event(*filter, event); };
}

}  // namespace murvale::app
