// The icon cache and its thread, with a recording icon source.
#include "services/icon_cache.h"

#include "launcher_test_support.h"
#include "murvale/core/command_rules.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <thread>
#include <mutex>
#include <set>

namespace murvale::app {
namespace {

using testing::spin_for;
using testing::spin_until;

// Pixels are four bytes each, with red first and alpha last. The others stay 0 from the
// initialization, so an icon can be recognized by its red value alone.
IconPixels solid(std::uint8_t red) {
    IconPixels p{};
    for (std::size_t i = 0; i < p.size(); i += 4) {
        p[i] = red;
        p[i + 3] = 255;
    }
    return p;
}

// Answers every kind with a solid icon, except the kinds listed as having none; can hold the
// thread until released so the tests decide when answers arrive.
class FakeIconSource final : public IconSource {
public:
    bool drive_is_fixed(std::string_view root) override {
        std::lock_guard lock(mutex_);
        return fixed.count(std::string(root)) != 0;
    }
    // The "own:" prefix sets these requests apart from kind requests in the log. This call does
    // not wait for release(), unlike kind_icon.
    std::optional<IconPixels> file_icon(const std::string& path) override {
        record("own:" + path);
        return solid(7);
    }
    // The inner block gives the mutex back before record() takes it again; holding it across that
    // call would lock the thread against itself. A key is logged after the wait, so asked() does
    // not show a request that is still held.
    std::optional<IconPixels> kind_icon(const std::string& key) override {
        {
            std::unique_lock lock(mutex_);
            released_.wait(lock, [&] { return !holding_; });
        }
        record(key);
        std::lock_guard lock(mutex_);
        if (without_icon.count(key) != 0) return std::nullopt;
        // The red value is the length of the key, which lets a test tell which key was answered:
        // "ext:.pdf" has 8 characters and gives red 8.
        return solid(static_cast<std::uint8_t>(key.size()));
    }

    void hold() {
        std::lock_guard lock(mutex_);
        holding_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            holding_ = false;
        }
        // Notified after the lock is released, so a woken thread can take the mutex straight away.
        released_.notify_all();
    }
    std::vector<std::string> asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }

    // Both sets are filled by the tests without the lock, so this has to happen before the cache
    // thread is started.
    std::set<std::string> fixed;
    std::set<std::string> without_icon;

private:
    void record(std::string what) {
        std::lock_guard lock(mutex_);
        asked_.push_back(std::move(what));
    }
    std::mutex mutex_;
    std::condition_variable released_;
    bool holding_ = false;
    std::vector<std::string> asked_;
};

Command with_target(std::string target, CommandKind kind = CommandKind::open) {
    Command c = new_command("a", "", "x");
    c.target = std::move(target);
    c.kind = kind;
    return c;
}

TEST(IconKey, Table) {
    const auto program = CommandKind::program;
    struct Case {
        const char* target;
        CommandKind kind;
        const char* key;
    };
    // A file key keeps the spelling of the trimmed path, while an extension key is lowercased.
    // "mailto" without its colon is a plain name without extension and so a folder, and so is
    // ".profile", whose leading dot starts no extension. The same path "C:\\bin\\tool" gives a
    // folder for an open command and the .exe icon for a program.
    const Case cases[] = {
        {"  C:\\Tools\\APP.EXE  ", CommandKind::open, "file:C:\\Tools\\APP.EXE"},
        {"d:/x/link.lnk", CommandKind::open, "file:d:/x/link.lnk"},
        {"C:\\i.ico", CommandKind::open, "file:C:\\i.ico"},
        {"C:\\Docs\\REPORT.PDF", CommandKind::open, "ext:.pdf"},
        {"https://example.org/a.exe", CommandKind::open, "url"},
        {"ftp://files", CommandKind::open, "url"},
        {"MAILTO:someone@example.org", CommandKind::open, "url"},
        {"mailto:", CommandKind::open, "url"},
        {"mailto", CommandKind::open, "folder"},
        {"C:\\Docs\\", CommandKind::open, "folder"},
        {"/srv/data/", CommandKind::open, "folder"},
        {"tool.exe", CommandKind::open, "ext:.exe"},  // not a drive path: the type's icon
        {"C:\\bin\\tool", program, "ext:.exe"},
        {"C:\\bin\\tool", CommandKind::open, "folder"},
        {"notes. TXT ", CommandKind::open, "ext:.txt"},
        {"ms-settings:display", CommandKind::open, "file"},
        {"C:\\a\\.profile", CommandKind::open, "folder"},
    };
    for (const auto& c : cases) EXPECT_EQ(icon_key_for_target(with_target(c.target, c.kind)), c.key) << c.target;
    // Extensions longer than 32 characters are not used.
    const std::string long_ext = "C:\\a\\b." + std::string(33, 'x');
    // At 33 characters the extension is dropped: an open command gets the general file icon, not
    // the folder one, and a program falls back to .exe. 32 characters are still accepted.
    EXPECT_EQ(icon_key_for_target(with_target(long_ext)), "file");
    EXPECT_EQ(icon_key_for_target(with_target(long_ext, program)), "ext:.exe");
    EXPECT_EQ(icon_key_for_target(with_target("C:\\a\\b." + std::string(32, 'x'))), "ext:." + std::string(32, 'x'));
}

TEST(IconFetch, FileKeysUseTheirOwnIconOnlyOnFixedDrives) {
    FakeIconSource source;
    source.fixed = {"C:\\"};
    EXPECT_EQ(fetch_icon_for_key(source, "file:C:\\Tools\\App.EXE"), solid(7));
    // Drive N: is not listed as fixed, so the icon of the type is used. Its key "ext:.exe" has 8
    // characters, hence solid(8).
    EXPECT_EQ(fetch_icon_for_key(source, "file:N:\\share\\App.EXE"), solid(8));  // "ext:.exe"
    // There is no "own:" entry for the path on N:, so a slow or absent drive is never asked for
    // the file itself.
    EXPECT_EQ(source.asked(), (std::vector<std::string>{"own:C:\\Tools\\App.EXE", "ext:.exe"}));
    EXPECT_EQ(fetch_icon_for_key(source, "folder"), solid(6));
}

// Waits on this thread without running its event loop, so nothing posted to it runs meanwhile.
template <class Pred>
bool wait_without_ui_loop(Pred done, int timeout_ms = 10000) {
    // Time is counted in steps of 2 ms, so the default limit allows about 5000 checks. The
    // condition is tested before the limit, so a success at the very end still counts.
    for (int waited = 0; !done(); waited += 2) {
        if (waited >= timeout_ms) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class IconCacheTest : public ::testing::Test {
protected:
    void start() { ASSERT_TRUE(cache.start(source).ok()); }
    // Looks `key` up until its answer has arrived.
    IconAnswer settled(const std::string& key) {
        IconAnswer a = cache.icon_for_key(key);
        EXPECT_TRUE(spin_until([&] {
            a = cache.icon_for_key(key);
            return a.resolved;
        }));
        return a;
    }

    // Declared before the cache, so the cache is destroyed first, while the source still exists.
    std::shared_ptr<FakeIconSource> source = std::make_shared<FakeIconSource>();
    IconCache cache;
};

// Without a thread nobody could ever deliver an answer, so the lookup is settled at once with a
// null image instead of staying pending.
TEST_F(IconCacheTest, UnstartedCacheAnswersAtOnceWithoutAsking) {
    const IconAnswer a = cache.icon_for_key("ext:.pdf");
    EXPECT_TRUE(a.resolved);
    EXPECT_TRUE(a.image.isNull());
    EXPECT_EQ(cache.pending_count(), 0u);
    EXPECT_TRUE(source->asked().empty());
}

TEST_F(IconCacheTest, MissThenDeliveryThenHit) {
    start();
    int hook_calls = 0;
    cache.install_rows_hook([&] { ++hook_calls; });
    const IconAnswer first = cache.icon_for_key("ext:.pdf");
    EXPECT_FALSE(first.resolved);
    EXPECT_EQ(cache.pending_count(), 1u);
    EXPECT_FALSE(cache.icon_for_key("ext:.pdf").resolved);  // still pending: not asked twice
    // The hook runs when answers have been taken into the cache, so the next lookup must be a hit.
    ASSERT_TRUE(spin_until([&] { return hook_calls == 1; }));
    const IconAnswer hit = cache.icon_for_key("ext:.pdf");
    EXPECT_TRUE(hit.resolved);
    ASSERT_FALSE(hit.image.isNull());
    EXPECT_EQ(hit.image.size(), QSize(32, 32));
    // Red 8 is the length of "ext:.pdf", which shows that this answer belongs to this key.
    EXPECT_EQ(hit.image.pixelColor(5, 5), QColor(8, 0, 0, 255));
    // One icon is 32 × 32 pixels of 4 bytes, 4096 bytes in all.
    EXPECT_EQ(cache.byte_total(), 4096u);
    EXPECT_EQ(source->asked(), std::vector<std::string>{"ext:.pdf"});
}

TEST_F(IconCacheTest, KeysWithoutIconAreRememberedAndNotAskedAgain) {
    source->without_icon = {"ext:.zzz"};
    start();
    const IconAnswer a = settled("ext:.zzz");
    EXPECT_TRUE(a.image.isNull());
    // "No icon" is stored as an entry of its own without any bytes. Without it every lookup of the
    // key would ask the source again.
    EXPECT_EQ(cache.entry_count(), 1u);
    EXPECT_EQ(cache.byte_total(), 0u);
    (void)cache.icon_for_key("ext:.zzz");
    // Leaves time for a second request to reach the source, should one have been made by mistake.
    spin_for(20);
    EXPECT_EQ(source->asked().size(), 1u);
}

TEST_F(IconCacheTest, OneWakeUpAtATime) {
    start();
    int hook_calls = 0;
    cache.install_rows_hook([&] { ++hook_calls; });
    auto answered = [&](std::size_t n) {
        // Without running the UI loop: the posted wake-up stays pending meanwhile.
        return wait_without_ui_loop([&] { return cache.queued_deliveries() == n && cache.posted_wakeups() >= 1; });
    };
    (void)cache.icon_for_key("ext:.a");
    ASSERT_TRUE(answered(1));
    // The wake-up is posted but has not run, because nothing has run the event loop yet.
    EXPECT_EQ(cache.posted_wakeups(), 1u);
    // A second answer while the first wake-up has not run posts nothing more.
    (void)cache.icon_for_key("ext:.b");
    ASSERT_TRUE(answered(2));
    EXPECT_EQ(cache.posted_wakeups(), 1u);
    // The one wake-up takes both answers and calls the hook once.
    ASSERT_TRUE(spin_until([&] { return hook_calls == 1; }));
    // Gives a surplus wake-up the chance to run, so the count of 1 below means something.
    spin_for(20);
    EXPECT_EQ(hook_calls, 1);
    EXPECT_EQ(cache.pending_count(), 0u);
    EXPECT_TRUE(cache.icon_for_key("ext:.a").resolved && cache.icon_for_key("ext:.b").resolved);
    // After it ran, the next answer wakes the UI thread again.
    (void)cache.icon_for_key("ext:.c");
    ASSERT_TRUE(spin_until([&] { return hook_calls == 2; }));
    // The counter is a running total and does not go down when a wake-up runs: one for a and b
    // together, one for c.
    EXPECT_EQ(cache.posted_wakeups(), 2u);
}

TEST_F(IconCacheTest, ABatchOfMissesCostsOneWakeUp) {
    // Held before the first lookup, so no answer can come in until all twenty requests are placed.
    source->hold();
    start();
    int hook_calls = 0;
    cache.install_rows_hook([&] { ++hook_calls; });
    for (int i = 0; i < 20; ++i) (void)cache.icon_for_key("ext:.t" + std::to_string(i));
    source->release();
    // All twenty are handed over before the UI thread runs at all, however the thread batched them.
    ASSERT_TRUE(wait_without_ui_loop([&] { return cache.queued_deliveries() == 20; }));
    ASSERT_TRUE(spin_until([&] { return cache.pending_count() == 0; }));
    spin_for(20);
    EXPECT_EQ(cache.posted_wakeups(), 1u);
    EXPECT_EQ(hook_calls, 1);
    EXPECT_EQ(cache.entry_count(), 20u);
}

TEST_F(IconCacheTest, AtMostSixtyFourPending) {
    source->hold();
    start();
    // The first 64 lookups are queued. The other 236 are answered as unresolved too, but leave no
    // request behind.
    for (int i = 0; i < 300; ++i) EXPECT_FALSE(cache.icon_for_key("ext:.k" + std::to_string(i)).resolved);
    EXPECT_EQ(cache.pending_count(), 64u);
    source->release();
    ASSERT_TRUE(spin_until([&] { return cache.pending_count() == 0; }));
    EXPECT_EQ(cache.entry_count(), 64u);
    // The others are asked on later lookups.
    (void)cache.icon_for_key("ext:.k200");
    // "k200" was beyond the limit before, so this lookup is its first real request. It stays
    // pending here because a delivery needs the event loop.
    EXPECT_EQ(cache.pending_count(), 1u);
}

TEST_F(IconCacheTest, EvictsTheLeastRecentlyUsedBeforeAsking) {
    start();
    // Fill the cache with 256 answered keys; k0 is then used again, so k1 is the oldest.
    for (int batch = 0; batch < 4; ++batch) {
        // Batches of 64 stay within the limit of pending requests, so no lookup is dropped and 4 ×
        // 64 fills the cache to exactly 256.
        for (int i = batch * 64; i < (batch + 1) * 64; ++i) (void)cache.icon_for_key("ext:.k" + std::to_string(i));
        ASSERT_TRUE(spin_until([&] { return cache.pending_count() == 0; }));
    }
    ASSERT_EQ(cache.entry_count(), 256u);
    EXPECT_EQ(cache.byte_total(), 256u * 4096u);
    // A hit also marks the key as recently used. Without this lookup k0 would be the one to go.
    EXPECT_TRUE(cache.icon_for_key("ext:.k0").resolved);

    // Holding the source keeps the new key pending, which makes the state between eviction and
    // answer visible.
    source->hold();
    EXPECT_FALSE(cache.icon_for_key("ext:.new").resolved);
    // Room was made before the request went out.
    EXPECT_EQ(cache.entry_count(), 255u);
    EXPECT_FALSE(cache.contains("ext:.k1"));
    EXPECT_TRUE(cache.contains("ext:.k0"));
    EXPECT_TRUE(cache.contains("ext:.k2"));
    source->release();
    ASSERT_TRUE(spin_until([&] { return cache.pending_count() == 0; }));
    // The answer takes the place that was freed: 255 + 1 entries.
    EXPECT_EQ(cache.entry_count(), 256u);
    EXPECT_LE(cache.byte_total(), kIconByteLimit);
}

TEST_F(IconCacheTest, EntriesWithoutImageCountAgainstTheEntryLimitOnly) {
    for (int i = 0; i < 300; ++i) source->without_icon.insert("ext:.n" + std::to_string(i));
    start();
    // Five batches of 60 stay below the 64 pending requests, so all 300 keys get an answer. With
    // room for 256 entries, the 44 oldest, n0 to n43, have to go even though none of them takes
    // any bytes.
    for (int batch = 0; batch < 5; ++batch) {
        for (int i = batch * 60; i < (batch + 1) * 60; ++i) (void)cache.icon_for_key("ext:.n" + std::to_string(i));
        ASSERT_TRUE(spin_until([&] { return cache.pending_count() == 0; }));
    }
    EXPECT_EQ(cache.entry_count(), 256u);
    EXPECT_EQ(cache.byte_total(), 0u);
    EXPECT_FALSE(cache.contains("ext:.n0"));
    EXPECT_TRUE(cache.contains("ext:.n299"));
}

TEST_F(IconCacheTest, EndedThreadAnswersWithNoIcon) {
    start();
    // Once the thread has ended no answer can arrive, so a miss is stored as "no icon" straight
    // away. Leaving it pending would keep the row waiting for good.
    cache.stop_thread();
    const IconAnswer a = cache.icon_for_key("ext:.pdf");
    EXPECT_TRUE(a.resolved);
    EXPECT_TRUE(a.image.isNull());
    EXPECT_TRUE(cache.contains("ext:.pdf"));
    EXPECT_EQ(cache.pending_count(), 0u);
}

}  // namespace
}  // namespace murvale::app
