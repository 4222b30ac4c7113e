// The in-memory index: incremental publication and reuse give exactly what a full rebuild
// gives, and the read queries answer from it.

#include "service_test_support.h"

#include <gmock/gmock.h>

#include <random>

namespace murvale::runtime {
namespace {

using namespace test_support;
using ::testing::ElementsAre;

// Compares position by position, so the order counts as well as the content, and includes the
// derived search texts and hints. The ASSERT on the size leaves only this helper, which keeps the
// loop from running past the shorter list.
void expect_same_entries(const CommandIndex& got, const CommandIndex& want) {
    ASSERT_EQ(got.entries.size(), want.entries.size());
    EXPECT_EQ(got.ids_ascending, want.ids_ascending);
    for (std::size_t i = 0; i < got.entries.size(); ++i) {
        const IndexedCommand& a = got.entries[i];
        const IndexedCommand& b = want.entries[i];
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_EQ(a.command(), b.command());
        EXPECT_EQ(a.alias_entries(), b.alias_entries());
        EXPECT_EQ(a.title_norm(), b.title_norm());
        EXPECT_EQ(a.target_norm(), b.target_norm());
        EXPECT_EQ(a.title_pinyin_full(), b.title_pinyin_full());
        EXPECT_EQ(a.title_pinyin_initials(), b.title_pinyin_initials());
        EXPECT_EQ(a.launch_count, b.launch_count);
        EXPECT_EQ(a.last_launch_ms, b.last_launch_ms);
        EXPECT_TRUE(a.hints == b.hints);
        EXPECT_TRUE(a.scoring_hints == b.scoring_hints);
        EXPECT_EQ(a.text_bytes(), b.text_bytes());
    }
}

// Copies the whole index under the read lock, so the comparison afterwards is free of later
// writes. A poisoned lock gives no value: the test is marked as failed and goes on with an empty
// index.
CommandIndex snapshot(const IndexLock& lock) {
    auto copy = lock.read([](const CommandIndex& index) { return index; });
    EXPECT_TRUE(copy.has_value());
    return copy.value_or(CommandIndex{});
}

// The variant decides which optional parts are present, so moving between variants adds and drops
// them. Variant 7 has an extra alias (7 % 3 is 1), no category and revision 8; variant 18 has the
// category "分类3" (18 % 4 is 2), is disabled (18 % 5 is 3) and has revision 19.
Command numbered(std::int64_t id, int variant) {
    const std::string n = std::to_string(id);
    Command c = new_command("cmd" + n + "-" + std::to_string(variant), "工具 " + n + " v" + std::to_string(variant),
                            "C:\\apps\\" + n + ".exe");
    if (variant % 3 == 1) c.extra_aliases = {"别名" + n};
    if (variant % 4 == 2) c.category = "分类" + std::to_string(variant % 5);
    c.enabled = variant % 5 != 3;
    c.id = id;
    c.revision = variant + 1;
    return c;
}

// A library of the largest size the program accepts: Chinese, Latin and mixed titles, three
// aliases each (one of them Chinese), categories, arguments and environments here and there, and
// launch history on some.
std::vector<Command> generated_library(std::size_t count, UsageRows& usage) {
    static const char* const words[] = {"微信", "音乐", "计算器", "Visual", "Studio", "长城", "行政", "重庆",
                                        "银行", "Code", "终端", "ＱＱ", "Ünïcode", "下载", "工具", "地图"};
    // The fixed seed makes the generator deliver the same numbers on every run.
    std::mt19937 rng(20261227);
    std::vector<Command> list;
    list.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(i + 1);
        std::string title;
        // One to three words, each with or without a space after it. The two draws inside the sum
        // have no fixed order in C++, so titles may differ between compilers; that is harmless,
        // since the builds being compared share one list.
        for (int w = 1 + static_cast<int>(rng() % 3); w > 0; --w) title += std::string(words[rng() % std::size(words)]) + (rng() % 2 ? " " : "");
        Command c = new_command("app" + n, title + n, i % 3 ? "C:\\Program Files\\应用 " + n + "\\app.exe" : "https://example.com/" + n);
        c.id = static_cast<std::int64_t>(i + 1);
        c.extra_aliases = {"快捷" + n, "go-" + n};
        if (i % 4 == 0) c.category = "示例分类 " + std::to_string(i % 20);
        // The intervals of the optional parts differ, so they meet in changing combinations across
        // the list.
        if (i % 9 == 0) {
            c.kind = CommandKind::program;
            c.args = {"--profile", "档案" + n};
            c.working_dir = "D:\\工作\\" + n;
            c.env = {{"LANG", "zh_CN"}, {"MODE", n}};
        }
        c.enabled = i % 50 != 7;
        // Some of these rows have a count of zero together with a launch time, for example at i =
        // 280, where 280 % 40 is 0.
        if (i % 7 == 0) usage[c.id] = CommandUsage{i % 40, static_cast<std::int64_t>(1'700'000'000'000 + i)};
        list.push_back(std::move(c));
    }
    return list;
}

TEST(CommandIndex, ParallelBuildEqualsTheSequentialOne) {
    UsageRows usage;
    const std::vector<Command> list = generated_library(50000, usage);
    const CommandIndex sequential = build_command_index_sequential(list, usage);
    // Makes sure that the comparisons below are not between two empty indexes.
    ASSERT_EQ(sequential.entries.size(), 50000u);
    // 50000 divides evenly by 16 and by 8 but leaves a remainder of 2 for three workers, so shares
    // of unequal size are covered too.
    for (unsigned workers : {16u, 8u, 3u}) {
        SCOPED_TRACE("workers " + std::to_string(workers));
        expect_same_entries(build_command_index(list, usage, workers), sequential);
    }
    // The automatic choice too, and each entry gives back exactly its command.
    const CommandIndex automatic = build_command_index(list, usage);
    expect_same_entries(automatic, sequential);
    // A step of 997 samples 51 entries spread over the whole list, the first at position 0 and the
    // last at 49850.
    for (std::size_t i = 0; i < list.size(); i += 997) EXPECT_TRUE(automatic.entries[i].same_command(list[i])) << i;
}

// Start-up hands the build the library as the runs it was read in; the index is the one of their
// concatenation, wherever the runs are cut and however many workers share them.
TEST(CommandIndex, BuildingFromRunsEqualsTheSequentialBuildOfTheWholeList) {
    UsageRows usage;
    const std::vector<Command> list = generated_library(50000, usage);
    const CommandIndex sequential = build_command_index_sequential(list, usage);
    struct Split {
        std::string name;
        // The cuts must not decrease, because each run is taken from the previous cut up to this
        // one. A repeated cut makes an empty run: {0, 0, 17000, 17000, 50000} gives runs of 0, 0,
        // 17000, 0, 33000 and 0 commands.
        std::vector<std::size_t> cuts;  // where each run after the first begins
        unsigned workers;
    };
    const std::vector<Split> splits = {
        {"one run", {}, 8},
        {"four even runs", {12500, 25000, 37500}, 8},
        {"uneven runs, fewer workers", {3, 20011, 49999}, 3},
        {"empty runs among them", {0, 0, 17000, 17000, 50000}, 8},
        {"more runs than workers", {5000, 10000, 15000, 20000, 25000, 30000, 35000, 40000, 45000}, 2},
        {"one worker", {25000}, 1},
    };
    for (const auto& split : splits) {
        SCOPED_TRACE(split.name);
        // Cut afresh for each split, because the build takes the runs by move.
        std::vector<std::vector<Command>> runs;
        std::size_t from = 0;
        for (std::size_t cut : split.cuts) {
            runs.emplace_back(list.begin() + static_cast<std::ptrdiff_t>(from), list.begin() + static_cast<std::ptrdiff_t>(cut));
            from = cut;
        }
        // The rest of the list is always the last run, so a split without cuts is one run with
        // everything.
        runs.emplace_back(list.begin() + static_cast<std::ptrdiff_t>(from), list.end());
        expect_same_entries(build_command_index(std::move(runs), usage, split.workers), sequential);
    }
    // No runs at all and three empty ones must both give an empty index. The type is written out
    // to select the overload that takes runs.
    EXPECT_TRUE(build_command_index(std::vector<std::vector<Command>>{}, usage).entries.empty());
    EXPECT_TRUE(build_command_index(std::vector<std::vector<Command>>(3), usage).entries.empty());
}

TEST(CommandIndex, PublishingSavesAndDeletesEqualsAFullRebuild) {
    // A random walk of saves (in place and new) and deletes, with usage moving under it; long
    // enough to outgrow the reserved room several times.
    std::mt19937 rng(20240521);
    // The list and the usage rows are the model: each step changes them and the index alike, and a
    // rebuild from the model says what the index should hold.
    std::vector<Command> list;
    UsageRows usage;
    for (std::int64_t id = 1; id <= 20; ++id) list.push_back(numbered(id, 0));
    IndexLock lock(build_command_index(list, usage));
    std::int64_t next_id = 21;

    for (int step = 0; step < 400; ++step) {
        // Half of the draws add a command, three in ten replace one and two in ten delete one. An
        // empty list always gets an addition, which also avoids a remainder by zero below.
        const int what = static_cast<int>(rng() % 10);
        std::optional<Command> upsert;
        std::optional<std::int64_t> remove;
        if (what < 5 || list.empty()) {
            upsert = numbered(next_id++, step);
            list.push_back(*upsert);
        } else if (what < 8) {
            auto& target = list[rng() % list.size()];
            // Replaced where it stands, because the index has to keep an updated command at its
            // position.
            target = numbered(target.id, step);
            upsert = target;
        } else {
            const std::size_t pos = rng() % list.size();
            remove = list[pos].id;
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(pos));
            // The usage row goes with its command, as no later command takes that id again.
            usage.erase(*remove);
        }
        // Often hits a command that this step does not save or delete. The publication has to pick
        // up its new count all the same, or the comparison with a rebuild fails.
        if (step % 7 == 0 && !list.empty()) usage[list[rng() % list.size()].id] = CommandUsage{rng() % 100, step * 1000};
        ASSERT_TRUE(publish_index(lock, upsert, remove, usage).ok());
        // Compares after every 50 steps and not after each one, because every comparison rebuilds
        // and copies the whole index.
        if (step % 50 == 49) expect_same_entries(snapshot(lock), build_command_index(list, usage));
    }
    expect_same_entries(snapshot(lock), build_command_index(list, usage));
}

TEST(CommandIndex, OutOfOrderIdsAreLookedUpAndAppendedLikeAnyOthers) {
    // Commands keep the order in which they were given, here 5, 3, 9, and the index records that
    // its ids do not ascend.
    IndexLock lock(build_command_index({numbered(5, 0), numbered(3, 0), numbered(9, 0)}, {}));
    EXPECT_FALSE(snapshot(lock).ids_ascending);
    ASSERT_TRUE(publish_index(lock, numbered(3, 1), std::nullopt, {}).ok());
    ASSERT_TRUE(publish_index(lock, numbered(1, 0), std::nullopt, {}).ok());
    // The index goes from 5, 3, 9 over 5, 3, 9, 1 to 5, 3, 1: the change to 3 stays in place, 1 is
    // appended, and removing 9 moves 1 up to position 2.
    ASSERT_TRUE(publish_index(lock, std::nullopt, 9, {}).ok());
    const auto index = snapshot(lock);
    std::vector<std::int64_t> ids;
    for (const auto& e : index.entries) ids.push_back(e.id());
    EXPECT_THAT(ids, ElementsAre(5, 3, 1));
    // Variant 1 carries revision 2, so the entry was really replaced.
    EXPECT_EQ(index.entries[1].revision(), 2);
    EXPECT_EQ(index.position_of(1), 2u);
    EXPECT_EQ(index.position_of(9), CommandIndex::npos);

    // A new id below the last one ends the ascending order of an ordered index.
    IndexLock ordered(build_command_index({numbered(2, 0), numbered(4, 0)}, {}));
    // Appending gives 2, 4, 3. The new id is not sorted in, so the flag has to fall and a lookup
    // can no longer count on ascending ids.
    ASSERT_TRUE(publish_index(ordered, numbered(3, 0), std::nullopt, {}).ok());
    EXPECT_FALSE(snapshot(ordered).ids_ascending);
    EXPECT_EQ(snapshot(ordered).position_of(3), 2u);
}

TEST(CommandIndex, ReusingUnchangedEntriesGivesTheSameIndexAsBuildingAll) {
    std::vector<Command> before;
    for (std::int64_t id = 1; id <= 30; ++id) before.push_back(numbered(id, 0));
    const UsageRows old_usage{{4, {3, 30}}, {5, {1, 10}}};
    const CommandIndex previous = build_command_index(before, old_usage);

    std::vector<Command> after;
    for (std::int64_t id = 1; id <= 30; ++id) {
        if (id % 6 == 0) continue;                                   // removed
        // After the removals the changed ids are 4, 8, 16, 20 and 28; the other survivors are
        // equal to before and can be reused.
        after.push_back(id % 4 == 0 ? numbered(id, 7) : numbered(id, 0));  // some changed
    }
    after.push_back(numbered(40, 1));  // added
    // Usage moves independently of the commands: 5 loses its row and 7 gains one although both
    // commands are unchanged, so a reused entry must still take its counts from the new rows.
    const UsageRows new_usage{{4, {4, 40}}, {7, {1, 70}}};
    expect_same_entries(build_command_index_reusing(previous, after, new_usage), build_command_index(after, new_usage));

    // Not in id order: the lookup falls back to a table.
    std::vector<Command> shuffled = after;
    std::reverse(shuffled.begin(), shuffled.end());
    expect_same_entries(build_command_index_reusing(previous, shuffled, new_usage),
                        build_command_index(shuffled, new_usage));
    // The opposite case: here the previous index is out of order and the new list ascends.
    expect_same_entries(build_command_index_reusing(build_command_index(shuffled, {}), after, new_usage),
                        build_command_index(after, new_usage));
}

TEST(CommandIndex, APoisonedLockRefusesEveryWriteAndEveryRead) {
    IndexLock lock(build_command_index({numbered(1, 0)}, {}));
    // An exception inside a writer may leave the index half changed. The lock catches it, returns
    // false and stays poisoned, so nobody reads that state.
    EXPECT_FALSE(lock.write([](CommandIndex&) { throw std::runtime_error("writer failed"); }));
    EXPECT_TRUE(lock.poisoned());
    EXPECT_FALSE(lock.read([](const CommandIndex& i) { return i.entries.size(); }).has_value());
    // Publishing and usage updates report the poisoned lock as an error message, while the plain
    // replacement below just returns false.
    EXPECT_EQ(publish_index(lock, numbered(2, 0), std::nullopt, {}).message(), "索引锁错误");
    EXPECT_EQ(update_index_usage(lock, 1, {1, 1}).message(), "索引锁错误");
    // Even replacing the whole index does not clear the poisoning.
    EXPECT_FALSE(replace_index(lock, CommandIndex{}));
}

TEST(CommandIndexQueries, LaunchLookupChecksRevisionAndEnabled) {
    StubService s;
    Command disabled = stored_command(2, "off", 3);
    disabled.enabled = false;
    s.start({stored_command(1, "on", 4), disabled});
    auto found = get_command_for_launch(s.svc(), 1, 4);
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found->alias, "on");
    // An outdated revision and a disabled command share one message; only an unknown id gets a
    // message of its own.
    EXPECT_EQ(get_command_for_launch(s.svc(), 1, 3).message(), "命令已修改或禁用，请重新选择");
    EXPECT_EQ(get_command_for_launch(s.svc(), 2, 3).message(), "命令已修改或禁用，请重新选择");
    EXPECT_EQ(get_command_for_launch(s.svc(), 9, 1).message(), "命令不存在");
}

TEST(CommandIndexQueries, CategoriesMergeByNormalizedFormAndTheLaterSpellingWins) {
    StubService s;
    Command a = stored_command(1, "a");
    a.category = "Tools";
    // Has no category, and the expected map shows that an empty one is left out.
    Command b = stored_command(2, "b");
    Command c = stored_command(3, "c");
    c.category = "tools";
    Command d = stored_command(4, "d");
    d.category = "办公";
    s.start({a, b, c, d});
    // The key is the normalized form and the value the spelling shown. "Tools" and "tools" share a
    // key, and the later command's spelling is kept.
    EXPECT_EQ(list_categories(s.svc()), (std::map<std::string, std::string>{{"tools", "tools"}, {"办公", "办公"}}));
}

TEST(CommandIndexQueries, ASnapshotIsCopiedAgainOnlyAfterAWriteAndItsPositionsAreTheFilter) {
    StubService s;
    Command tools = stored_command(1, "zeta");
    tools.category = "Tools";
    Command other = stored_command(2, "alpha");
    other.category = "tools";
    s.start({tools, other, stored_command(3, "beta-app"), stored_command(4, "app")});

    // Without a snapshot in hand the caller gets a fresh copy, and without a query no positions.
    auto first = read_snapshot(s.svc(), nullptr, std::nullopt);
    ASSERT_TRUE(first.has_value());
    ASSERT_NE(first->fresh, nullptr);
    // Only a reference: first has to stay alive for as long as snap is used.
    const IndexSnapshot& snap = *first->fresh;
    EXPECT_EQ(snap.commands, list_commands(s.svc()));
    EXPECT_EQ(snap.categories, list_categories(s.svc()));
    EXPECT_EQ(snap.name_order, (std::vector<std::uint32_t>{1, 3, 2, 0}));  // by alias: alpha app beta-app zeta
    EXPECT_TRUE(first->positions.empty());

    // Unchanged: no copy, and the matches as positions into the snapshot, in the filter's order.
    for (const char* query : {"a", "app", "", "  ", "zz"}) {
        auto again = read_snapshot(s.svc(), &snap, std::string_view(query));
        ASSERT_TRUE(again.has_value());
        // No fresh copy means that the snapshot passed in is still current, and the positions
        // refer to it.
        EXPECT_EQ(again->fresh, nullptr) << query;
        std::vector<Command> listed;
        // The checked access turns a position outside the snapshot into an exception instead of a
        // stray read.
        for (std::uint32_t at : again->positions) listed.push_back(snap.commands.at(at));
        EXPECT_EQ(listed, filter_commands(s.svc(), query)) << query;
    }

    // A save is a new revision; a launch count, which no snapshot holds, is not.
    auto saved = wait_reply(request_save_command(s.svc(), sample("gamma")));
    ASSERT_TRUE(saved.ok()) << saved.message();
    // When a fresh snapshot comes back, the positions belong to it and not to the one passed in;
    // applied to the old one they would miss "gamma".
    auto changed = read_snapshot(s.svc(), &snap, std::string_view("gamma"));
    ASSERT_TRUE(changed.has_value());
    ASSERT_NE(changed->fresh, nullptr);
    EXPECT_NE(changed->fresh->revision, snap.revision);
    EXPECT_EQ(changed->fresh->commands, list_commands(s.svc()));
    ASSERT_EQ(changed->positions.size(), 1u);
    EXPECT_EQ(changed->fresh->commands.at(changed->positions[0]).alias, "gamma");
    ASSERT_TRUE(update_index_usage(*s.svc().index(), 1, {3, 1}).ok());
    auto counted = read_snapshot(s.svc(), changed->fresh.get(), std::nullopt);
    ASSERT_TRUE(counted.has_value());
    EXPECT_EQ(counted->fresh, nullptr);

    // On a poisoned lock the answer is no value at all, which differs from a result without a
    // fresh copy.
    s.svc().index()->poison();
    EXPECT_FALSE(read_snapshot(s.svc(), changed->fresh.get(), std::nullopt).has_value());
}

TEST(CommandIndexQueries, SearchFilterListAndCounts) {
    StubService s;
    s.start();
    EXPECT_EQ(count_commands(s.svc()), (CommandCounts{0, 0}));
    EXPECT_TRUE(search_commands(s.svc(), "", 8).empty());
    shutdown_runtime_service(s.svc());

    StubService t;
    std::vector<Command> many;
    for (std::int64_t id = 1; id <= 60; ++id) many.push_back(stored_command(id, "tool" + std::to_string(id)));
    many[0].enabled = false;
    t.start(many);
    EXPECT_EQ(search_commands(t.svc(), "tool", 8).size(), 8u);
    // 59 enabled commands match, so exactly 50 results show that a larger request is capped.
    EXPECT_EQ(search_commands(t.svc(), "tool", 500).size(), 50u);
    // The alias "tool1" belongs to the disabled command, so even the exact match must stay out of
    // the search.
    for (const auto& m : search_commands(t.svc(), "tool1", 50)) EXPECT_NE(m.command.id, 1);
    const auto filtered = filter_commands(t.svc(), "tool1");
    EXPECT_EQ(filtered.front().id, 1);  // the manager sees disabled commands too
    EXPECT_EQ(list_commands(t.svc()).size(), 60u);
    // The first number counts all the commands, the second only the enabled ones.
    EXPECT_EQ(count_commands(t.svc()), (CommandCounts{60, 59}));
}

}  // namespace
}  // namespace murvale::runtime

namespace murvale::runtime {
namespace {

TEST(IndexLockOrder, AWaitingWriterGoesBeforeReadersThatCameAfterIt) {
    // The store thread's swap must not wait behind a stream of searches.
    WriterFirstSharedMutex mutex;
    std::mutex log_mutex;
    std::vector<std::string> log;
    // The log has its own mutex, because the threads could write at the same time if the lock
    // under test let them in together.
    auto note = [&](std::string what) {
        std::lock_guard lock(log_mutex);
        log.push_back(std::move(what));
    };
    // Held by the test thread, so the writer started next has to queue.
    mutex.lock_shared();  // a search in progress
    std::thread writer([&] {
        mutex.lock();
        note("writer");
        mutex.unlock();
    });
    while (mutex.waiting_writers() == 0) std::this_thread::yield();
    // Started only once the writer is counted as waiting, so it certainly asks after the writer
    // did.
    std::thread late_reader([&] {
        mutex.lock_shared();
        note("late reader");
        mutex.unlock_shared();
    });
    // Gives the late reader time to queue; if it comes later still, the order holds the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Logged before the shared lock is given up, so this entry must come first.
    note("first reader done");
    mutex.unlock_shared();
    // Both threads must have ended before the log is read without its mutex.
    writer.join();
    late_reader.join();
    // A lock that favours readers would admit the late reader during the pause, next to the first
    // one, and its entry would come before the writer's.
    EXPECT_THAT(log, ElementsAre("first reader done", "writer", "late reader"));
}

}  // namespace
}  // namespace murvale::runtime
