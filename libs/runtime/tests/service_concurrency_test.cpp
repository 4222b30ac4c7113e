// Many readers search the index while several threads send saves, launches, batches and an
// import through the queue of a real library. Meant to run under ThreadSanitizer too.

#include "murvale/core/command_rules.h"
#include "service_test_support.h"

#include <gmock/gmock.h>

#include <atomic>
#include <thread>

namespace murvale::runtime {
namespace {

using namespace test_support;

// Sends a request, retrying while the queue is busy (a producer's own choice; the service never waits).
template <class F>
auto send(F&& offer) {
    for (;;) {
        auto r = offer();
        if (r.ok()) return wait_reply(*r);
        std::this_thread::yield();
    }
}

TEST(ServiceConcurrency, ReadersNeverWaitForWritesAndAlwaysSeeAWholeIndex) {
    TempDir dir;
    auto opened = open_runtime_service(dir.path(), 300, 1);
    ASSERT_TRUE(opened.ok()) << opened.message();
    RuntimeService service = *opened;

    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> reads{0};
    std::atomic<int> broken{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 6; ++r) {
        readers.emplace_back([&, r, reader = service] {
            const char* queries[] = {"app", "calc", "示例", "new", "app001", "shiyingyong", ""};
            std::size_t i = static_cast<std::size_t>(r);
            while (!stop.load()) {
                const auto results = search_commands(reader, queries[i++ % 7], 8);
                if (results.size() > 8) ++broken;
                for (const auto& m : results)
                    if (!m.command.enabled || !validate_command_fields(m.command).ok()) ++broken;
                const CommandCounts counts = count_commands(reader);
                if (counts.enabled > counts.total) ++broken;
                if (i % 16 == 0) {
                    const auto all = list_commands(reader);
                    for (std::size_t k = 1; k < all.size(); ++k)
                        if (all[k - 1].id >= all[k].id) ++broken;
                    if (!all.empty()) {
                        auto got = get_command_for_launch(reader, all.front().id, all.front().revision);
                        if (!got.ok() && got.message() != "命令已修改或禁用，请重新选择" && got.message() != "命令不存在")
                            ++broken;
                    }
                    (void)filter_commands(reader, "app00");
                    (void)list_categories(reader);
                }
                ++reads;
            }
        });
    }

    std::vector<std::thread> writers;
    // Saves of new and changed commands.
    writers.emplace_back([writer = service] {
        for (int i = 0; i < 30; ++i) {
            auto saved = send([&] { return request_save_command(writer, sample("new" + std::to_string(i))); });
            ASSERT_TRUE(saved.ok()) << saved.message();
            Command again = saved->command;
            again.title = "renamed " + std::to_string(i);
            ASSERT_TRUE(send([&] { return request_save_command(writer, again); }).ok());
        }
    });
    // Launch counts of the fixed sample commands.
    writers.emplace_back([writer = service] {
        for (int i = 0; i < 60; ++i) ASSERT_TRUE(send([&] { return request_record_launch(writer, 1 + i % 3); }).ok());
    });
    // Batches over the generated ones: disable, enable, categorize, and a delete at the end.
    writers.emplace_back([writer = service] {
        for (int round = 0; round < 6; ++round) {
            Selection selection;
            for (const auto& c : list_commands(writer))
                if (c.alias.starts_with("app")) selection.push_back({c.id, c.revision});
            auto reply = round % 3 == 2
                             ? send([&] { return request_batch_set_category(writer, selection, "分类" + std::to_string(round)); })
                             : send([&] { return request_batch_set_enabled(writer, selection, round % 3 == 1); });
            ASSERT_TRUE(reply.ok()) << reply.message();
        }
        Selection last;
        for (const auto& c : list_commands(writer))
            if (c.alias == "app00299") last.push_back({c.id, c.revision});
        ASSERT_TRUE(send([&] { return request_batch_delete(writer, last); }).ok());
    });
    for (auto& w : writers) w.join();

    // One import against the library as it now stands.
    ImportPlan plan;
    plan.expected_library = list_commands(service);
    plan.additions = {sample("imported-a"), sample("imported-b")};
    auto imported = send([&] { return request_apply_import(service, plan); });
    ASSERT_TRUE(imported.ok()) << imported.message();

    stop = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(broken.load(), 0);
    EXPECT_GT(reads.load(), 0u);

    const auto in_memory = list_commands(service);
    EXPECT_EQ(in_memory.size(), 300u + 30u - 1u + 2u);
    shutdown_runtime_service(service);
    // The index ends equal to what a fresh start reads from the file.
    auto conn = store::open_store(dir / "murvale.db");
    ASSERT_TRUE(conn.ok()) << conn.message();
    auto on_disk = store::load_commands(*conn);
    ASSERT_TRUE(on_disk.ok());
    EXPECT_EQ(*on_disk, in_memory);
    auto usage = store::load_usage(*conn);
    ASSERT_TRUE(usage.ok());
    EXPECT_EQ(usage->at(1).launch_count + usage->at(2).launch_count + usage->at(3).launch_count, 60u);
}

}  // namespace
}  // namespace murvale::runtime
