/*
 * Maps commands to icon keys and answers those keys from a bounded cache that a background thread
 * fills. A miss marks the key as pending and queues it; the worker fetches the pixels, sends them
 * back and posts a wake-up, and the drain on the UI thread turns them into images and runs the
 * rows hook. The maps and counters belong to the UI thread, while the channels and atomics in
 * Shared connect the two threads. Until start() has succeeded, a lookup answers at once with no
 * icon and queues nothing.
 */
#include "services/icon_cache.h"

#include "murvale/core/shell_helpers.h"
#include "murvale/core/text.h"
#include "murvale/platform/thread.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>
#include <cstring>
#include <system_error>

namespace murvale::app {

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The text after the last "." of the file name; nothing without one, or when the dot starts the
// name (".profile" has none).
std::optional<std::string_view> file_extension(std::string_view path) {
    const auto cut = path.find_last_of("\\/");
    const std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

}  // namespace

// The first matching rule wins, so the order matters. "C:\Apps\Tool.EXE" keeps its whole path as
// "file:C:\Apps\Tool.EXE" because such files carry their own icons; a target with "://" in it is
// "url" even when it ends in ".pdf"; "C:\docs\Note.TXT" becomes "ext:.txt", one key shared by all
// files of that extension.
std::string icon_key_for_target(const Command& command) {
    const std::string trimmed = text::trim(command.target);
    const auto ext = file_extension(trimmed);
    if (trimmed.size() >= 4 && is_ascii_letter(trimmed[0]) && trimmed[1] == ':' &&
        (trimmed[2] == '\\' || trimmed[2] == '/') && ext) {
        const std::string lower = text::ascii_lower(*ext);
        if (lower == "exe" || lower == "lnk" || lower == "ico") return "file:" + trimmed;
    }
    const std::string lower = text::ascii_lower(trimmed);
    if (lower.find("://") != std::string::npos || (lower.size() > 6 && lower.rfind("mailto:", 0) == 0)) return "url";
    if (!trimmed.empty() && (trimmed.back() == '\\' || trimmed.back() == '/')) return "folder";
    if (ext && text::is_valid_utf8(*ext)) {
        const std::string e = text::to_lower_full(text::trim(*ext));
        // An empty or overlong extension, or one with a colon in it, falls through to the rules
        // for the command's kind.
        if (!e.empty() && text::char_count(e) <= 32 && e.find_first_of("\\/:") == std::string::npos) return "ext:." + e;
    }
    if (command.kind == CommandKind::program) return "ext:.exe";
    if (classify_target_kind(command) == TargetKind::folder) return "folder";
    return "file";
}

std::optional<IconPixels> fetch_icon_for_key(IconSource& source, const std::string& key) {
    if (key.rfind("file:", 0) != 0) return source.kind_icon(key);
    const std::string path = key.substr(5);
    if (path.size() >= 2) {
        const std::string root = path.substr(0, 2) + "\\";
        // For "C:\Apps\tool.exe" the root is "C:\". The drive is asked first, so file_icon() is
        // not called for a path on a drive that is not fixed.
        if (source.drive_is_fixed(root)) {
            if (auto own = source.file_icon(path)) return own;
        }
    }
    // A removable, network or missing drive, or no icon of its own: the icon of its type.
    const auto ext = file_extension(path);
    if (!ext || ext->empty() || !text::is_valid_utf8(*ext)) return std::nullopt;
    return source.kind_icon("ext:." + text::ascii_lower(*ext));
}

IconCache::IconCache() : shared_(std::make_shared<Shared>()) {}

IconCache::~IconCache() {
    // Closing the results as well lets the worker leave in the middle of a batch, at its next
    // send, so the join does not wait for the remaining fetches.
    shared_->results.close();
    stop_thread();
}

void IconCache::stop_thread() {
    shared_->requests.close();
    // After an explicit stop the thread is no longer joinable, so the destructor's call skips the
    // join.
    if (thread_ && thread_->joinable()) thread_->join();
}

Status IconCache::start(std::shared_ptr<IconSource> source) {
    // started_ stays true after stop_thread(), so a later start() makes no new thread.
    if (started_) return {};
    try {
        thread_.emplace(worker, shared_, std::move(source), this);
    } catch (const std::system_error& e) {
        thread_.reset();
        return make_error("无法启动图标后台线程：" + std::string(e.what()));
    }
    started_ = true;
    return {};
}

IconAnswer IconCache::icon_for_key(const std::string& key) {
    if (!started_) return {QImage(), true};
    ++tick_;
    if (auto it = entries_.find(key); it != entries_.end()) {
        it->second.last_use = tick_;
        // An entry without an image is a hit too: the key is known to have no icon and is not
        // fetched again while the entry stays.
        return {it->second.image.value_or(QImage()), true};
    }
    // Unresolved in both cases: the key is already on its way, or 64 others are and this one was
    // not queued, so the caller has to ask again later.
    if (pending_.count(key) != 0 || pending_.size() >= kIconPendingLimit) return {QImage(), false};
    // Room for the coming answer before it is asked for.
    while (entries_.size() + pending_.size() >= kIconEntryLimit ||
           bytes_ + (pending_.size() + 1) * kIconBytes > kIconByteLimit) {
        // An icon costs 32 * 32 * 4 = 4096 bytes, so the byte limit of 1048576 equals 256 icons.
        // With 250 entries and 6 pending keys the sum reaches 256, and one entry goes to make room
        // for the new key.
        if (!evict_one()) return {QImage(), false};
    }
    pending_.insert(key);
    std::string request = key;
    if (shared_->requests.try_send(request) != OfferResult::accepted) {
        // The icon thread has ended: this key has no icon from now on.
        pending_.erase(key);
        insert(key, std::nullopt);
        return {QImage(), true};
    }
    return {QImage(), false};
}

void IconCache::insert(const std::string& key, std::optional<QImage> image) {
    ++tick_;
    if (auto it = entries_.find(key); it != entries_.end()) {
        // The replaced entry's cost is given back first, which keeps bytes_ equal to the sum of
        // the costs in the map.
        bytes_ -= std::min(bytes_, it->second.cost);
        entries_.erase(it);
    }
    // An answer without an image costs no bytes but still takes one of the 256 places.
    const std::size_t cost = image ? kIconBytes : 0;
    bytes_ += cost;
    entries_[key] = Entry{std::move(image), cost, tick_};
    while (entries_.size() > kIconEntryLimit || bytes_ > kIconByteLimit) {
        if (!evict_one()) break;
    }
}

// Drops the least recently used entry by scanning the whole map. Each lookup and insert takes a
// new tick, so no two entries tie.
bool IconCache::evict_one() {
    if (entries_.empty()) return false;
    auto oldest = entries_.begin();
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->second.last_use < oldest->second.last_use) oldest = it;
    bytes_ -= std::min(bytes_, oldest->second.cost);
    entries_.erase(oldest);
    return true;
}

void IconCache::on_wake() {
    // Cleared before the drain: a result sent during the drain posts the next wake-up.
    shared_->wake_pending.store(false);
    drain_results();
}

void IconCache::drain_results() {
    if (!started_ || draining_) return;
    draining_ = true;
    bool any = false;
    while (auto result = shared_->results.try_recv()) {
        any = true;
        pending_.erase(result->key);
        std::optional<QImage> image;
        if (result->pixels) {
            // This image only borrows the delivery's buffer, which is gone after this pass, hence
            // the copy below. One line is 32 * 4 = 128 bytes.
            QImage img(result->pixels->data(), kIconSide, kIconSide, kIconSide * 4, QImage::Format_RGBA8888);
            image = img.copy();  // owns its pixels
        }
        insert(result->key, std::move(image));
    }
    draining_ = false;
    if (any && rows_hook_) {
        // Called through a copy, so a hook that installs another hook does not destroy itself
        // while it runs.
        auto hook = rows_hook_;
        hook();
    }
}

void IconCache::worker(std::shared_ptr<Shared> shared, std::shared_ptr<IconSource> source, IconCache* cache) {
    platform::set_current_thread_name("murvale-icon-types");
    for (;;) {
        auto first = shared->requests.recv();
        if (!first) return;
        // Gather what the same refresh asked for, so one wake-up carries them all.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::vector<std::string> batch{std::move(*first)};
        while (batch.size() < kIconBatchLimit) {
            auto more = shared->requests.try_recv();
            if (!more) break;
            batch.push_back(std::move(*more));
        }
        for (auto& key : batch) {
            Delivery result{key, source ? fetch_icon_for_key(*source, key) : std::nullopt};
            if (shared->results.try_send(result) != OfferResult::accepted) return;
        }
        // exchange() returns the old flag, so only the change from false to true posts; results
        // sent while a wake-up is queued are taken by that same drain. If nothing could be posted,
        // the flag is set back so that the next batch tries again.
        if (!shared->wake_pending.exchange(true)) {
            bool posted = false;
            if (QCoreApplication::instance()) {
                // The queued call runs on the thread the cache object lives in, so the worker
                // itself never touches the entries.
                posted = QMetaObject::invokeMethod(cache, [cache] { cache->on_wake(); }, Qt::QueuedConnection);
            }
            if (posted) shared->wakeups.fetch_add(1);
            else shared->wake_pending.store(false);
        }
    }
}

IconCache& icon_cache() {
    // Lives as long as the UI thread; its thread is never stopped while the program runs.
    static IconCache* cache = new IconCache();
    return *cache;
}

Status start_icon_type_worker() { return icon_cache().start(default_icon_source()); }
void install_icon_rows_hook(std::function<void()> hook) { icon_cache().install_rows_hook(std::move(hook)); }
IconAnswer icon_for_key(const std::string& key) { return icon_cache().icon_for_key(key); }
void drain_icon_results() { icon_cache().drain_results(); }

}  // namespace murvale::app
