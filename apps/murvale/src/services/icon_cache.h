#pragma once
// App icons of the launcher's rows and the manager's list. The UI thread keeps a small cache of
// decoded 32 x 32 icons keyed by what the icon depends on (one key for every web address, every
// folder, every file of one extension); the thread "murvale-icon-types" fetches what the cache
// misses and wakes the UI thread with at most one posted closure at a time. Nothing is stored on
// disk and the UI thread never waits for an icon.

#include "murvale/core/channel.h"
#include "murvale/core/command.h"
#include "murvale/core/result.h"

#include <QImage>
#include <QObject>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace murvale::app {

inline constexpr int kIconSide = 32;
inline constexpr std::size_t kIconBytes = kIconSide * kIconSide * 4;
inline constexpr std::size_t kIconEntryLimit = 256;
inline constexpr std::size_t kIconByteLimit = 1048576;
inline constexpr std::size_t kIconPendingLimit = 64;
inline constexpr std::size_t kIconBatchLimit = 64;

// 32 x 32 pixels, red, green, blue, alpha each, rows top to bottom.
using IconPixels = std::array<std::uint8_t, kIconBytes>;

// The key of a command's icon.
std::string icon_key_for_target(const Command& command);

// What the icon thread asks; it runs on that thread only.
class IconSource {
public:
    virtual ~IconSource() = default;
    // Whether the drive of a drive path ("C:\") is a fixed local disk.
    virtual bool drive_is_fixed(std::string_view root) = 0;
    // The icon of that very file.
    virtual std::optional<IconPixels> file_icon(const std::string& path) = 0;
    // The icon of a kind of item: "url", "folder", "ext:.<extension>", anything else a plain file.
    virtual std::optional<IconPixels> kind_icon(const std::string& key) = 0;
};

// The icon thread's answer for one key: a "file:" key gets its file's own icon on a fixed
// drive, else the icon of its extension; every other key the icon of its kind.
std::optional<IconPixels> fetch_icon_for_key(IconSource& source, const std::string& key);

struct IconAnswer {
    QImage image;  // null: no icon (now, or for this key at all)
    bool resolved = true;
};

class IconCache final : public QObject {
    Q_OBJECT
public:
    IconCache();
    ~IconCache() override;

    // Starts the cache and its thread; nothing when they already run. The thread's start
    // failure leaves the cache unstarted, so a later call tries again.
    Status start(std::shared_ptr<IconSource> source);
    bool started() const { return started_; }
    // Ends the icon thread (the program never does; its end is what every later miss then
    // sees: an answer without icon at once).
    void stop_thread();

    IconAnswer icon_for_key(const std::string& key);
    // Takes every result that arrived; calls the rows hook once when there was any.
    void drain_results();
    void install_rows_hook(std::function<void()> hook) { rows_hook_ = std::move(hook); }

    std::size_t entry_count() const { return entries_.size(); }
    std::size_t pending_count() const { return pending_.size(); }
    std::size_t byte_total() const { return bytes_; }
    bool contains(const std::string& key) const { return entries_.count(key) != 0; }
    // How many wake-ups the icon thread posted (tests check there is one per delivery).
    std::uint64_t posted_wakeups() const { return shared_->wakeups.load(); }
    // Answers the icon thread has handed over that the UI thread has not taken yet.
    std::size_t queued_deliveries() const { return shared_->results.size(); }

private:
    struct Entry {
        std::optional<QImage> image;
        std::size_t cost = 0;
        std::uint64_t last_use = 0;
    };
    struct Delivery {
        std::string key;
        std::optional<IconPixels> pixels;
    };
    struct Shared {
        BoundedChannel<std::string> requests{SIZE_MAX};
        BoundedChannel<Delivery> results{SIZE_MAX};
        std::atomic<bool> wake_pending{false};
        std::atomic<std::uint64_t> wakeups{0};
    };

    // `cache` is only posted to: it joins this thread before it goes away.
    static void worker(std::shared_ptr<Shared> shared, std::shared_ptr<IconSource> source, IconCache* cache);
    void on_wake();
    void insert(const std::string& key, std::optional<QImage> image);
    bool evict_one();

    bool started_ = false;
    bool draining_ = false;
    std::shared_ptr<Shared> shared_;
    std::optional<std::thread> thread_;
    std::unordered_map<std::string, Entry> entries_;
    std::set<std::string> pending_;
    std::uint64_t tick_ = 0;
    std::size_t bytes_ = 0;
    std::function<void()> rows_hook_;
};

// The program's one cache (UI thread).
IconCache& icon_cache();

// The program's icon source: the freedesktop icon theme (icon_theme.h).
std::shared_ptr<IconSource> default_icon_source();

// Start-up and the settings save: starts the program's cache with the default source.
Status start_icon_type_worker();
void install_icon_rows_hook(std::function<void()> hook);
IconAnswer icon_for_key(const std::string& key);
void drain_icon_results();

}  // namespace murvale::app
