// The bounded request queue: 32 waiting requests at most, refusals at once with each request's
// busy sentence, nothing of a refused request ever runs, and the closed queue after shut-down.

#include "service_test_support.h"

#include <gmock/gmock.h>

#include <chrono>

namespace murvale::runtime {
namespace {

using namespace test_support;
using ::testing::Contains;
using ::testing::Not;

// The request functions return different reply types; wrapping each call into one that returns a
// string lets a single loop run them all.
struct BusyCase {
    const char* name;
    std::function<std::string(const RuntimeService&)> call;  // the refusal sentence, or "" when accepted
    const char* sentence;
};

// Reduces a result to its refusal sentence. An accepted request gives an empty string and its
// reply handle is dropped, so comparing with a sentence fails when something was accepted that
// should not have been.
template <class T>
std::string refusal(Result<T>&& r) {
    return r.ok() ? std::string() : r.message();
}

// One call for each request kind, with arguments that pass the checks made before queueing, so
// that the queue alone can refuse it. The empty import plan fits in here: it gets the busy
// sentence, which means the queue is tried before the plan's content is judged.
std::vector<BusyCase> every_request_function() {
    // Lambdas capture this selection by value because they outlive the function in the returned
    // list.
    const Selection one{{1, 1}};
    return {
        {"save", [](const RuntimeService& s) { return refusal(request_save_command(s, sample("late"))); },
         "保存队列忙，请稍后重试"},
        {"delete", [](const RuntimeService& s) { return refusal(request_delete_command(s, 1, 1)); },
         "写入队列忙，请稍后重试"},
        {"enable", [one](const RuntimeService& s) { return refusal(request_batch_set_enabled(s, one, false)); },
         "写入队列忙，请稍后重试"},
        {"category", [one](const RuntimeService& s) { return refusal(request_batch_set_category(s, one, "x")); },
         "写入队列忙，请稍后重试"},
        {"batch delete", [one](const RuntimeService& s) { return refusal(request_batch_delete(s, one)); },
         "写入队列忙，请稍后重试"},
        {"export selected", [one](const RuntimeService& s) { return refusal(request_export_selected(s, one)); },
         "导出队列忙，请稍后重试"},
        {"launch count", [](const RuntimeService& s) { return refusal(request_record_launch(s, 1)); },
         "使用统计队列忙，本次启动不计入排序"},
        {"export", [](const RuntimeService& s) { return refusal(request_export_library(s)); }, "导出队列忙，请稍后重试"},
        {"import", [](const RuntimeService& s) { return refusal(request_apply_import(s, ImportPlan{})); },
         "Murvale 正在保存上一项，请稍候再试"},
        {"sync value", [](const RuntimeService& s) { return refusal(read_sync_value(s, "k")); },
         "写入队列忙，同步稍后重试"},
        {"outbox", [](const RuntimeService& s) { return refusal(read_outbox_batch(s, 500, false)); },
         "写入队列忙，同步稍后重试"},
        {"base revs", [](const RuntimeService& s) { return refusal(read_base_revisions(s, "sp")); },
         "写入队列忙，同步稍后重试"},
        {"base body", [](const RuntimeService& s) { return refusal(read_base_record_body(s, "sp", "r")); },
         "写入队列忙，同步稍后重试"},
        {"uids", [](const RuntimeService& s) { return refusal(read_command_uids(s)); }, "写入队列忙，同步稍后重试"},
        {"ack", [](const RuntimeService& s) { return refusal(request_ack_pushed_records(s, "sp", {})); },
         "写入队列忙，同步稍后重试"},
        {"sync write", [](const RuntimeService& s) { return refusal(request_write_sync_value(s, {})); },
         "写入队列忙，同步稍后重试"},
        {"cloud import",
         [](const RuntimeService& s) { return refusal(request_apply_cloud_import(s, ImportPlan{}, {}, std::nullopt)); },
         "Murvale 正在保存上一项，请稍候再试"},
    };
}

// The store thread is held inside one save, so nothing leaves the queue while 32 more requests
// fill it. The next one has to be refused, and the stored commands at the end show which requests
// ran and in what order.
TEST(ServiceQueue, The33rdRequestIsRefusedAtOnceAndNeverRuns) {
    StubService s;
    s.start();
    // The hold is set before the first request; set later, the thread could already have finished
    // that save.
    s.hold("save_command");
    std::vector<Reply<SaveOutcome>> accepted;
    auto first = request_save_command(s.svc(), sample("first"));
    ASSERT_TRUE(first.ok());
    accepted.push_back(*first);
    // Without this wait the first save might still take up one of the 32 places, and the last
    // request of the loop would be refused.
    s.wait_until_held();  // the store thread is inside the first save; the queue is empty

    for (int i = 0; i < 32; ++i) {
        auto r = request_save_command(s.svc(), sample("queued" + std::to_string(i)));
        ASSERT_TRUE(r.ok()) << i << ": " << r.message();
        accepted.push_back(*r);
    }
    // Nothing can free a place before the release below, so an offer that waited for one would not
    // come back within the limit.
    const auto before = std::chrono::steady_clock::now();
    auto refused = request_save_command(s.svc(), sample("refused"));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(100));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(), "保存队列忙，请稍后重试");

    // Every kind answers a full queue with its own sentence, and none of them is queued.
    for (const auto& c : every_request_function()) EXPECT_EQ(c.call(s.svc()), c.sentence) << c.name;

    // Once the thread is released, every accepted reply must arrive. The drain then makes sure
    // that nothing else is waiting before the stored commands are read.
    s.release();
    for (auto& reply : accepted) EXPECT_TRUE(wait_reply(reply).ok());
    s.drain();
    const auto stored = s.stored();
    // The save that was held and the 32 queued ones.
    EXPECT_EQ(stored.size(), 33u);
    std::vector<std::string> aliases;
    for (const auto& c : stored) aliases.push_back(c.alias);
    EXPECT_THAT(aliases, Not(Contains("refused")));
    EXPECT_THAT(aliases, Not(Contains("late")));
    // Served in the order they arrived.
    EXPECT_EQ(aliases.front(), "first");
    EXPECT_EQ(aliases[1], "queued0");
    EXPECT_EQ(aliases.back(), "queued31");
}

// A closed queue answers like a full one, so callers have one kind of refusal to handle. The same
// table serves both tests.
TEST(ServiceQueue, AfterShutdownEveryRequestGetsItsBusySentence) {
    StubService s;
    s.start({stored_command(1, "one")});
    shutdown_runtime_service(s.svc());
    shutdown_runtime_service(s.svc());  // twice is harmless
    for (const auto& c : every_request_function()) EXPECT_EQ(c.call(s.svc()), c.sentence) << c.name;
    EXPECT_TRUE(s.state->closed);
    // The index stays readable after the thread is gone.
    EXPECT_EQ(count_commands(s.svc()).total, 1u);
}

TEST(ServiceQueue, ShutdownServesWhatIsStillQueuedBeforeTheThreadEnds) {
    StubService s;
    s.start();
    s.hold("save_command");
    // The first save is held inside the store thread, so the second save and the export are still
    // queued when the shut-down begins.
    auto a = request_save_command(s.svc(), sample("a"));
    s.wait_until_held();
    auto b = request_save_command(s.svc(), sample("b"));
    auto exported = request_export_library(s.svc());
    ASSERT_TRUE(a.ok() && b.ok() && exported.ok());
    // The shut-down waits for the store thread, which is held, so the release has to come from
    // another thread. The pause gives the shut-down time to begin first.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        s.release();
    });
    shutdown_runtime_service(s.svc());
    releaser.join();
    EXPECT_TRUE(s.state->closed);
    EXPECT_EQ(s.stored().size(), 2u);
    // The export's reply can still be collected after the shut-down, and its file is complete: no
    // partial file is left in the folder.
    auto outcome = wait_reply(*exported);
    ASSERT_TRUE(outcome.ok()) << outcome.message();
    EXPECT_TRUE(fs::exists(outcome->json_path));
    for (const auto& name : files_in(exports_folder(s.dir.path()))) EXPECT_FALSE(name.ends_with(".partial")) << name;
}

TEST(ServiceQueue, DroppingTheLastHandleClosesTheQueueAndTheThreadFinishesAlone) {
    // The state is shared with the store and outlives it, so the test can still see the closing
    // after the last service handle is gone.
    auto state = std::make_shared<StubStore::State>();
    TempDir dir;
    // Declared outside the block so the reply outlives both service handles.
    Reply<SaveOutcome> pending;
    {
        auto service = start_runtime_service(std::make_unique<StubStore>(state), dir.path());
        ASSERT_TRUE(service.ok());
        RuntimeService copy = *service;  // copies share the queue
        auto r = request_save_command(copy, sample("last"));
        ASSERT_TRUE(r.ok());
        pending = *r;
    }
    EXPECT_TRUE(wait_reply(pending).ok());
    // The store thread sets `closed` on its own, so the flag is read under its mutex and waited
    // for. The predicate covers a closing that happened before the wait began.
    std::unique_lock lock(state->mutex);
    EXPECT_TRUE(state->changed.wait_for(lock, std::chrono::seconds(10), [&] { return state->closed; }));
}

TEST(ServiceQueue, ARequestWhoseCallerGaveUpIsStillCarriedOut) {
    StubService s;
    s.start();
    { auto dropped = request_save_command(s.svc(), sample("orphan")); }
    // With no reply left to wait on, draining is how the test knows that the save has run.
    s.drain();
    ASSERT_EQ(s.stored().size(), 1u);
    EXPECT_EQ(list_commands(s.svc()).size(), 1u);
}

// A selection or category that is plainly wrong is answered by the request function itself. The
// empty log at the end is the proof that none of these calls reached the store.
TEST(ServiceQueue, RequestFunctionsCheckWhatTheyCanBeforeQueueing) {
    StubService s;
    s.start({stored_command(1, "one")});
    struct Case {
        std::function<std::string()> call;
        const char* sentence;
    };
    // One character over the limit of 64.
    const std::string long_category(65, 'c');
    // The bad selections are an empty one, an id of 0, a revision of 0, and the same id twice. The
    // last counts as a duplicate even though its two revisions differ.
    const Case cases[] = {
        {[&] { return refusal(request_batch_set_enabled(s.svc(), {}, true)); }, "请选择 1 至 50000 条命令"},
        {[&] { return refusal(request_batch_delete(s.svc(), {{0, 1}})); }, "所选命令标识或修订无效，或含重复命令"},
        {[&] { return refusal(request_export_selected(s.svc(), {{1, 0}})); }, "所选命令标识或修订无效，或含重复命令"},
        {[&] { return refusal(request_batch_set_category(s.svc(), {{1, 1}}, long_category)); },
         "分类最长 64 个字符，不能含控制字符"},
        {[&] { return refusal(request_batch_set_category(s.svc(), {{1, 1}, {1, 2}}, "ok")); },
         "所选命令标识或修订无效，或含重复命令"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.call(), c.sentence);
    s.drain();
    // The drain before this matters: without it a request that had slipped into the queue might
    // not have been logged yet.
    EXPECT_TRUE(s.log().empty());
}

}  // namespace
}  // namespace murvale::runtime
