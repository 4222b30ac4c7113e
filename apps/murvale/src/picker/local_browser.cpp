/*
 * Runs the file browsing window from opening to answer: it gets a window from the installed
 * factory, wires its callbacks, reads directories on a detached worker thread and pages through
 * the result. open_local_file_browser fills the UI thread's slot and close_local_file_browser
 * empties it. A read passes from start_directory_read to the worker, and its result comes back
 * over a reply slot that a timer polls, so the worker touches neither the view nor BrowserState.
 * The process-wide running flag is claimed before a worker starts and given back when it ends or
 * cannot start.
 */
#include "picker/local_browser.h"

#include "murvale/core/local_path_rules.h"
#include "murvale/core/shell_helpers.h"
#include "murvale/core/text.h"
#include "murvale/platform/file_gate.h"
#include "murvale/platform/fs.h"
#include "murvale/platform/thread.h"
#include "shell/theme.h"

#include <QTimer>

#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

namespace murvale::app::picker {
namespace {

using platform::BrowserEntry;
using platform::DirectoryListing;
using platform::DirectoryReadJob;

constexpr int kTickMs = 30;
constexpr int kPlacementRetries = 10;

PickerWindowFactory& factory_slot() {
    static PickerWindowFactory factory;
    return factory;
}

std::mutex& reader_mutex() {
    static std::mutex m;
    return m;
}
DirectoryReader& reader_slot() {
    static DirectoryReader reader;
    return reader;
}

// Copies the reader under the lock and calls the copy after releasing it; otherwise a slow
// directory would block set_directory_reader for the whole read.
ReadResult run_reader(const DirectoryReadJob& job) {
    DirectoryReader reader;
    {
        std::lock_guard lock(reader_mutex());
        reader = reader_slot();
    }
    return reader ? reader(job) : platform::read_local_directory(job);
}

// The one open browser of the UI thread.
struct BrowserSlot {
    std::shared_ptr<PickerView> window;
    std::shared_ptr<BrowserState> state;
    // Declared last and so destroyed first: polling ends before the state and window are released.
    std::unique_ptr<QTimer> tick;
};
BrowserSlot& slot() {
    static BrowserSlot s;
    return s;
}

void set_friendly_status(PickerView& view, std::string_view message) {
    view.set_status_text(friendly_error_text(message));
}

// current_dir keeps the path as the reader returned it, while the address box holds its valid
// UTF-8 form, so the converted text is compared. Before the first successful read current_dir is
// empty and nothing matches.
bool address_matches(const PickerView& view, const BrowserState& state) {
    return !state.current_dir.empty() && view.folder_path() == text::to_valid_utf8(state.current_dir);
}

std::optional<std::string> program_folder() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !self.has_parent_path()) return std::nullopt;
    return self.parent_path().string();
}

// In folder mode a valid start path is itself the first directory; otherwise its parent is, so
// /a/b.txt opens /a. An invalid path, or one without a parent, falls back to the folder of the
// running program. If that is unknown too, the window opens without reading anything.
std::optional<std::string> initial_directory(std::string_view start_path, bool folder_mode) {
    Result<std::string> checked = check_local_file_path(start_path);
    if (checked.ok()) {
        if (folder_mode) return *checked;
        if (std::optional<std::string> parent = parent_directory(*checked)) return parent;
    }
    return program_folder();
}

// Fitting fails while there is no native window yet, so each retry waits for another turn of the
// event loop. With 10 retries that makes at most 11 attempts, after which the window stays where
// it is.
void place_window(const std::weak_ptr<PickerView>& weak, int retries_left) {
    std::shared_ptr<PickerView> view = weak.lock();
    if (!view) return;
    if (view->fit_into_work_area(true) || retries_left == 0) return;
    QTimer::singleShot(0, [weak, retries_left] { place_window(weak, retries_left - 1); });
}

}  // namespace

// Belongs to the process and not to a browser: closing the window does not clear it. A new browser
// opened while an abandoned read still runs is therefore told to wait.
std::atomic<bool>& directory_read_running() {
    static std::atomic<bool> flag{false};
    return flag;
}

void install_picker_window_factory(PickerWindowFactory factory) { factory_slot() = std::move(factory); }

void set_directory_reader(DirectoryReader reader) {
    std::lock_guard lock(reader_mutex());
    reader_slot() = std::move(reader);
}

// ---- the directory reader's UI side ----------------------------------------------------------

void start_directory_read(PickerView& view, BrowserState& state, const std::string& directory,
                          std::string_view filter, std::string_view name_filter) {
    if (state.pending_read) return;
    if (view.finished()) return;
    if (Result<std::string> root = browse_root_of(directory); !root.ok()) {
        set_friendly_status(view, root.message());
        return;
    }
    bool expected = false;
    // The exchange tests and claims the flag in one step, so two callers cannot both start a
    // worker. From here on, each path that starts no worker has to give the flag back.
    if (!directory_read_running().compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
        view.set_status_text(std::string(kPreviousReadRunning));
        return;
    }
    auto [sender, receiver] = make_reply_slot<ReadResult>();
    const std::string trimmed = text::trim(name_filter);
    if (text::char_count(trimmed) > kMaxNameFilterChars) {
        directory_read_running().store(false, std::memory_order_release);
        view.set_status_text(std::string(kNameFilterTooLong));
        return;
    }
    // Shared by the state and the job, so the worker can still check it after the browser has
    // gone.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    state.pending_read = std::move(receiver);
    state.cancel_flag = cancel;
    view.set_loading(true);
    view.set_status_text(std::string(kReadingDirectory));
    DirectoryReadJob job{directory, std::string(filter), trimmed, cancel};
    try {
        // The worker owns its job and sending end and holds no reference to the view or state,
        // which is why it can be detached and outlive the window.
        std::thread([job = std::move(job), sender = std::move(sender)]() mutable {
            platform::set_current_thread_name("murvale-local-browser");
            ReadResult result = run_reader(job);
            // The slot is given back before anything is delivered; a stopped read delivers nothing.
            directory_read_running().store(false, std::memory_order_release);
            if (!job.cancel->load(std::memory_order_acquire)) sender.send(std::move(result));
        }).detach();
    } catch (const std::system_error& e) {
        // No worker exists to release the flag or to answer, so everything set up above is undone
        // here; a pending_read left behind would block later reads in this browser.
        directory_read_running().store(false, std::memory_order_release);
        state.pending_read.reset();
        state.cancel_flag.reset();
        view.set_loading(false);
        set_friendly_status(view, std::string(kReadStartFailedPrefix) + platform::error_text(e.code().value()));
    }
}

void poll_directory_read(const std::weak_ptr<PickerView>& weak, BrowserState& state, bool folder_mode) {
    std::shared_ptr<PickerView> view = weak.lock();
    if (!view || !state.pending_read) return;
    std::optional<ReadResult> got;
    const ReplyPoll poll = state.pending_read->poll(got);
    if (poll == ReplyPoll::pending) return;
    // Anything but pending ends the read. A sending end that vanished without a result becomes an
    // ordinary error, so the loading state cannot stay on forever.
    ReadResult result = poll == ReplyPoll::ready && got ? std::move(*got)
                                                         : ReadResult(make_error(std::string(kReadEndedUnexpectedly)));
    state.pending_read.reset();
    state.cancel_flag.reset();
    view->set_loading(false);
    // A failed read leaves the previous directory, listing and page in place.
    if (!result.ok()) {
        set_friendly_status(*view, result.message());
        return;
    }
    DirectoryListing& listing = *result;
    // Converted before listing.directory is moved into the state, which keeps the unconverted path
    // for later reads and joins.
    const std::string shown = text::to_valid_utf8(listing.directory);
    view->set_current_folder(shown);
    view->set_folder_path(shown);
    // In folder mode the chosen path follows the directory being shown, so accepting without
    // touching a row picks that directory.
    if (folder_mode) view->set_selected_path(shown);
    state.current_dir = std::move(listing.directory);
    state.listing = std::move(listing.entries);
    state.truncated = listing.truncated;
    state.name_filter = std::move(listing.name_filter);
    state.page = 0;
    show_browser_page(*view, state);
}

// Shows the slice of the listing that state.page selects. With 300 entries, page 2 covers indexes
// 256 to 299, the page count is (300 + 127) / 128 = 3, and the status reads 257-300. An empty
// listing gives zero pages and the range 0-0.
void show_browser_page(PickerView& view, BrowserState& state) {
    const std::size_t n = state.listing.size();
    const std::size_t first = state.page * kPageSize;
    const std::size_t last = std::min(n, first + kPageSize);
    std::vector<std::string> labels;
    for (std::size_t i = first; i < last; ++i) labels.push_back(state.listing[i].label);
    view.set_entries(labels);
    view.set_page_index(static_cast<int>(state.page));
    view.set_page_count(static_cast<int>((n + kPageSize - 1) / kPageSize));
    const std::string name_note = state.name_filter.empty() ? "" : "（名称含“" + state.name_filter + "”）";
    std::string truncation_note;
    if (state.truncated) {
        // The limits are only reported here; the reader has already applied them when it sets
        // truncated.
        truncation_note = state.name_filter.empty() ? "（最多扫描512项，超出的未收录；可按名称收窄）"
                                                    : "（匹配项最多收录512项；名称检索最多枚举65536项）";
    }
    const std::size_t shown_first = first < last ? first + 1 : 0;
    view.set_status_text("本地目录" + name_note + "收录 " + std::to_string(n) + " 项；显示 " +
                         std::to_string(shown_first) + "-" + std::to_string(first < last ? last : 0) + " 项" +
                         truncation_note);
}

std::string strip_entry_icon(std::string_view label) {
    // Each icon is four bytes of UTF-8; the space after it is the fifth.
    if (label.size() < 5) return std::string(label);
    for (std::string_view icon : {platform::kFolderIcon, platform::kFileIcon}) {
        if (label.substr(0, icon.size()) == icon && label[icon.size()] == ' ') {
            return std::string(label.substr(icon.size() + 1));
        }
    }
    return std::string(label);
}

// ---- the controller --------------------------------------------------------------------------

Result<PendingPick> open_local_file_browser(std::string_view title, std::string_view start_path,
                                            std::string_view filter_text, bool folder_mode, bool save_mode) {
    if (slot().window) return make_error(std::string(kBrowserAlreadyOpen));
    if (!factory_slot()) return make_error(std::string(kBrowserCreateFailedPrefix) + std::string(kNoWindowFactory));
    Result<std::shared_ptr<PickerView>> made = factory_slot()();
    if (!made.ok()) return make_error(std::string(kBrowserCreateFailedPrefix) + made.message());
    std::shared_ptr<PickerView> view = std::move(*made);
    const std::weak_ptr<PickerView> weak = view;

    view->set_theme_dark(current_theme_dark());
    register_theme_hook([weak](bool dark) {
        std::shared_ptr<PickerView> v = weak.lock();
        return v && v->set_dark_scheme(dark);
    });
    view->install_native_event_hook([weak] {
        std::shared_ptr<PickerView> v = weak.lock();
        if (v && v->has_pending_paint()) v->set_repaint_serial(v->repaint_serial() + 1);
    });
    view->on_entry_name([](const std::string& label) { return strip_entry_icon(label); });
    view->set_prompt_title(std::string(title));
    view->set_folder_mode(folder_mode);
    view->set_selected_path(std::string(start_path));
    const std::optional<std::string> first_dir = initial_directory(start_path, folder_mode);

    auto state = std::make_shared<BrowserState>();
    auto [sender, receiver] = make_reply_slot<PickOutcome>();
    // Shared because accept and cancel both hold the one sending end, and a std::function needs
    // copyable captures.
    auto answer = std::make_shared<PickSender>(std::move(sender));
    const std::string filter(filter_text);

    view->on_accept([weak, answer, state, save_mode](const std::string& path) {
        std::shared_ptr<PickerView> v = weak.lock();
        if (!v || v->finished()) return;
        Result<std::string> checked = check_local_file_path(path);
        if (!checked.ok()) {
            set_friendly_status(*v, checked.message());
            return;
        }
        if (save_mode) {
            Result<platform::SaveTarget> target = platform::check_save_target(*checked);
            if (!target.ok()) {
                state->replace_asked.reset();
                v->set_replace_asked(false);  // a refused path asks nothing
                set_friendly_status(*v, target.message());
                return;
            }
            // Replacing takes two accepts of the same path with the question still showing. The
            // first accept of an existing file records the path and asks; the second passes.
            // Another path, or an edit that made the window drop the question, asks again.
            if (target->exists && (state->replace_asked != *checked || !v->replace_asked())) {
                state->replace_asked = *checked;
                v->set_replace_asked(true);
                v->set_status_text("「" + text::quoted_value(*checked) + "」" + std::string(kReplaceQuestionSuffix));
                return;
            }
        }
        // Marked before the answer is sent: the window lives on until the scheduled close, and
        // finished makes a further accept or cancel do nothing, so one answer goes out.
        v->set_finished(true);
        answer->send(PickOutcome::chosen(*checked));
        // Closing here could destroy the view while it is still running this callback, so the
        // close waits for the event loop.
        close_browser_later();
    });
    view->on_cancel([weak, answer] {
        std::shared_ptr<PickerView> v = weak.lock();
        if (!v || v->finished()) return;
        v->set_finished(true);
        answer->send(PickOutcome::cancelled());
        close_browser_later();
    });
    view->on_close_requested([weak] {
        if (std::shared_ptr<PickerView> v = weak.lock()) v->invoke_cancel();
        return true;  // the scheduled close hides it
    });
    view->on_go_to_folder([weak, state, filter](const std::string& path) {
        std::shared_ptr<PickerView> v = weak.lock();
        if (!v) return;
        Result<std::string> checked = check_local_file_path(path);
        if (!checked.ok()) {
            set_friendly_status(*v, checked.message());
            return;
        }
        v->set_search_text("");
        start_directory_read(*v, *state, *checked, filter, "");
    });
    view->on_filter_by_name([weak, state, filter](const std::string& text) {
        std::shared_ptr<PickerView> v = weak.lock();
        if (!v) return;
        // The filter applies to the directory already loaded. With an edited address the result
        // would belong to a different directory than the one the box names.
        if (!address_matches(*v, *state)) {
            v->set_status_text(std::string(kAddressChanged));
            return;
        }
        start_directory_read(*v, *state, state->current_dir, filter, text);
    });
    view->on_go_up([weak, state, filter] {
        std::shared_ptr<PickerView> v = weak.lock();
        if (!v) return;
        if (!address_matches(*v, *state)) {
            v->set_status_text(std::string(kAddressChanged));
            return;
        }
        const std::optional<std::string> parent = parent_directory(state->current_dir);
        if (!parent) return;
        v->set_search_text("");
        start_directory_read(*v, *state, *parent, filter, "");
    });
    view->on_open_entry([weak, state, filter, folder_mode](int row) {
        std::shared_ptr<PickerView> v = weak.lock();
        if (!v || v->loading() || v->finished() || state->pending_read) return;
        if (!address_matches(*v, *state) || row < 0) return;
        // Rows count from the top of the shown page: row 5 on page 2 is index 2 * 128 + 5 = 261.
        const std::size_t index = state->page * kPageSize + static_cast<std::size_t>(row);
        if (index >= state->listing.size()) return;
        const BrowserEntry& entry = state->listing[index];
        const std::string full = join_local_path(state->current_dir, entry.name);
        if (entry.folder) {
            v->set_search_text("");
            start_directory_read(*v, *state, full, filter, "");
        } else if (folder_mode) {
            v->set_status_text(std::string(kFolderModeFileRow));
        } else {
            v->set_selected_path(text::to_valid_utf8(full));
            v->set_status_text(std::string(kFileChosenHint));
        }
    });
    view->on_change_page([weak, state](int delta) {
        std::shared_ptr<PickerView> v = weak.lock();
        if (!v || v->loading() || v->finished() || !address_matches(*v, *state)) return;
        // Signed arithmetic turns a step back from page 0 into -1, which the range check refuses,
        // where an unsigned page would wrap. An empty listing has no pages, so each step is
        // refused.
        const long long page = static_cast<long long>(state->page) + delta;
        const long long pages = static_cast<long long>((state->listing.size() + kPageSize - 1) / kPageSize);
        if (page < 0 || page >= pages) return;
        state->page = static_cast<std::size_t>(page);
        show_browser_page(*v, *state);
    });
    view->on_stop_waiting([weak, state] {
        std::shared_ptr<PickerView> v = weak.lock();
        if (!v || !v->loading() || v->finished()) return;
        // Stops the waiting, not necessarily the read: the worker sees the flag and drops its
        // result, but the process-wide flag stays set until it returns, so another read is refused
        // until then.
        if (state->cancel_flag) state->cancel_flag->store(true, std::memory_order_release);
        state->cancel_flag.reset();
        state->pending_read.reset();
        v->set_loading(false);
        v->set_status_text(std::string(kStoppedWaiting));
    });

    auto tick = std::make_unique<QTimer>();
    tick->setInterval(kTickMs);
    QObject::connect(tick.get(), &QTimer::timeout, [weak, state, folder_mode] {
        poll_directory_read(weak, *state, folder_mode);
    });
    tick->start();
    // Filled before the window is shown, so that the failure path below can clean up through
    // close_local_file_browser.
    slot() = BrowserSlot{view, state, std::move(tick)};

    if (Status shown = view->show_window(); !shown.ok()) {
        close_local_file_browser();
        return make_error(std::string(kBrowserShowFailedPrefix) + shown.message());
    }
    place_window(weak, kPlacementRetries);
    view->bring_to_front();
    if (first_dir) {
        view->set_folder_path(text::to_valid_utf8(*first_dir));
        start_directory_read(*view, *state, *first_dir, filter, "");
    }
    // A structured binding is not moved implicitly on return, so the move is spelled out.
    return std::move(receiver);
}

void close_browser_later() {
    QTimer::singleShot(0, [] { close_local_file_browser(); });
}

// Sends no outcome itself. The slot is emptied first, so a repeated close finds no window and
// returns, and local_browser_open already answers false during the teardown. Raising the cancel
// flag makes a running worker discard its result.
void close_local_file_browser() {
    BrowserSlot taken = std::move(slot());
    slot() = BrowserSlot{};
    if (!taken.window) return;
    if (taken.state) {
        if (taken.state->cancel_flag) taken.state->cancel_flag->store(true, std::memory_order_release);
        taken.state->cancel_flag.reset();
        taken.state->pending_read.reset();
    }
    (void)taken.window->hide_window();
    // Dropping the last strong reference destroys the window and its handlers, the answer's
    // sending ends among them.
}

bool local_browser_open() { return static_cast<bool>(slot().window); }

}  // namespace murvale::app::picker
