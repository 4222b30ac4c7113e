// The client against a misbehaving stand-in of the component and against the real murvale-sync.

#include "murvale/platform/test_support.h"
#include "murvale/sync_host/sync_client.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <sstream>
#include <chrono>
#include <thread>

namespace murvale::sync_host {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A monotonic clock that only moves when the test moves it; the client's sleeps move it too.
struct FakeTime {
    Clock::time_point now = Clock::time_point(1000h);
    std::vector<std::chrono::nanoseconds> sleeps;

    SyncClientHooks hooks() {
        SyncClientHooks h;
        h.now = [this] { return now; };
        h.sleep = [this](std::chrono::nanoseconds d) {
            sleeps.push_back(d);
            now += d;
        };
        return h;
    }
};

SyncLaunchConfig stub_config(std::vector<std::string> args) {
    SyncLaunchConfig config;
    config.program = MURVALE_SYNC_STUB;
    config.arguments = std::move(args);
    config.response_timeout = 10s;
    return config;
}

sync::Value object() { return sync::Value::object(); }

std::int64_t field(const sync::Value& v, const char* key) { return v.at(key).get<std::int64_t>(); }

// Waits (bounded) until the recorded child has ended, so the next call sees a dead child.
void wait_child_gone(std::int64_t pid) {
    for (int i = 0; i < 1000; ++i) {
        if (::kill(static_cast<pid_t>(pid), 0) != 0) return;
        // A zombie still answers kill(0): look at its state instead; a child reaped meanwhile is gone.
        const auto state = platform::testing::process_state(pid);
        if (!state || state->first == 'Z') return;
        std::this_thread::sleep_for(5ms);
    }
    FAIL() << "the child did not end";
}

TEST(SyncClient, FirstCallSendsHelloWithIdOneAndTheRequestWithIdTwo) {
    SyncClient client(stub_config({"normal"}));
    auto first = client.call("echo", object());
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(field(*first, "id"), 2);
    auto second = client.call("echo", object());
    ASSERT_TRUE(second);
    EXPECT_EQ(field(*second, "id"), 3);
    EXPECT_EQ(field(*first, "pid"), field(*second, "pid")) << "one child serves every call";
}

TEST(SyncClient, IdsGoOnAcrossRestarts) {
    FakeTime time;
    SyncClient client(stub_config({"die-after", "2"}), time.hooks());
    auto first = client.call("echo", object());  // hello 1, echo 2, then the child ends
    ASSERT_TRUE(first);
    wait_child_gone(field(*first, "pid"));
    auto second = client.call("echo", object());  // hello 3, echo 4
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_EQ(field(*second, "id"), 4);
    EXPECT_NE(field(*first, "pid"), field(*second, "pid"));
    EXPECT_EQ(time.sleeps, (std::vector<std::chrono::nanoseconds>{1s}));
}

// Restart waits and the pause, with the clock moved between calls.
TEST(SyncClient, RestartWaitsGrowAndPauseAfterThreeRestartsInTenMinutes) {
    struct Step {
        std::chrono::nanoseconds advance;  // before the call
        bool reset = false;
        std::optional<std::chrono::nanoseconds> waited;  // none: no start at all
        bool paused = false;
    };
    const std::vector<Step> steps{
        {0s, false, std::nullopt, false},  // first start: no wait
        {0s, false, 1s, false},
        {0s, false, 2s, false},
        {0s, false, 4s, false},
        {0s, false, std::nullopt, true},  // three restarts within 600 s
        // Restarts were recorded at 1 s, 3 s and 7 s: at 601 s the oldest is exactly 600 s old and counts.
        {600s - 6s, false, std::nullopt, true},
        {1ns, false, 4s, false},  // 600 s and 1 ns: one entry drops out, two remain
        {0s, true, 1s, false},    // after a reset: the base wait again
    };
    FakeTime time;
    SyncClient client(stub_config({"die-after", "1"}), time.hooks());  // ends after hello
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto& s = steps[i];
        time.now += s.advance;
        if (s.reset) client.reset_restart_pause();
        const auto sleeps_before = time.sleeps.size();
        auto r = client.call("echo", object());
        ASSERT_FALSE(r) << i;
        if (s.paused) {
            EXPECT_EQ(r.error().message, "同步组件多次意外退出，已暂停自动重启；请稍后在账户中心重试") << i;
            EXPECT_EQ(time.sleeps.size(), sleeps_before) << i;
        } else {
            EXPECT_EQ(r.error(), make_protocol_error("同步组件意外退出，稍后会自动重试")) << i;
            if (s.waited) {
                ASSERT_EQ(time.sleeps.size(), sleeps_before + 1) << i;
                EXPECT_EQ(time.sleeps.back(), *s.waited) << i;
            } else {
                EXPECT_EQ(time.sleeps.size(), sleeps_before) << i;
            }
        }
    }
}

TEST(SyncClient, HelloAnswers) {
    struct Case {
        const char* mode;
        std::optional<SyncError> error;  // of the first call
        bool kept;                       // the child stays recorded
    };
    const std::vector<Case> cases{
        {"hello2", make_protocol_error("同步组件版本不匹配，请重新安装"), false},
        {"hello-error", SyncError{"locked", "需要输入加密密码才能继续同步。"}, true},
        {"hello-array", std::nullopt, true},
    };
    for (const auto& c : cases) {
        FakeTime time;
        SyncClient client(stub_config({c.mode}), time.hooks());
        auto r = client.call("echo", object());
        if (c.error) {
            ASSERT_FALSE(r) << c.mode;
            EXPECT_EQ(r.error(), *c.error) << c.mode;
        } else {
            ASSERT_TRUE(r) << c.mode << ": " << r.error().message;
        }
        EXPECT_EQ(client.has_process(), c.kept) << c.mode;
        if (std::string(c.mode) == "hello-error") {
            // The running child gets the next call without a second hello.
            auto next = client.call("echo", object());
            ASSERT_TRUE(next);
            EXPECT_EQ(field(*next, "id"), 2);
            EXPECT_TRUE(time.sleeps.empty());
        }
    }
}

TEST(SyncClient, AnErrorReplyKeepsTheChildAndCarriesTheComponentText) {
    SyncClient client(stub_config({"normal"}));
    auto r = client.call("fail", object());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (SyncError{"conflict", "the component's own text"}));
    EXPECT_TRUE(client.has_process());
}

TEST(SyncClient, GarbageLateAndHungRepliesTimeOut) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"garbage"}, {"hang"}, {"late", "1500"}}) {
        auto config = stub_config(args);
        config.response_timeout = 300ms;
        SyncClient client(config);
        auto r = client.call("echo", object());
        ASSERT_FALSE(r) << args[0];
        // A component that stopped answering is no network failure.
        EXPECT_EQ(r.error(), (SyncError{"network", "同步组件没有响应，稍后会自动重试。"})) << args[0];
        EXPECT_FALSE(client.has_process()) << args[0] << ": a timed-out child is retired";
    }
}

TEST(SyncClient, AnUnterminatedLastLineIsNoReply) {
    SyncClient client(stub_config({"unterminated"}));
    auto r = client.call("echo", object());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), make_protocol_error("同步组件意外退出，稍后会自动重试"));
}

long max_rss_kib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(SyncClient, AnOversizedLineIsSkippedWithBoundedMemory) {
    SyncClient client(stub_config({"oversized", "100"}));
    const long before = max_rss_kib();
    auto r = client.call("echo", object());
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(field(*r, "id"), 2);
    // The reader keeps at most 32 MiB of a line; a kept 100 MiB line would show here.
    EXPECT_LT(max_rss_kib() - before, 90 * 1024);
}

TEST(SyncClient, AMissingProgramFailsEveryCallWithTheRestartRule) {
    FakeTime time;
    auto config = stub_config({});
    config.program = "/nonexistent/murvale-sync";
    SyncClient client(config, time.hooks());
    for (int i = 0; i < 4; ++i) {
        auto r = client.call("echo", object());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), make_protocol_error("同步组件缺失，请重新安装 Murvale"));
    }
    EXPECT_EQ(time.sleeps, (std::vector<std::chrono::nanoseconds>{1s, 2s, 4s}));
    EXPECT_EQ(client.call("echo", object()).error().message,
              "同步组件多次意外退出，已暂停自动重启；请稍后在账户中心重试");
    // A folder does not count as the program.
    config.program = "/tmp";
    SyncClient folder(config, time.hooks());
    EXPECT_EQ(folder.call("echo", object()).error().message, "同步组件缺失，请重新安装 Murvale");
}

TEST(SyncClient, ShutdownEndsAWaitingCallWithinAboutTwoSeconds) {
    SyncClient client(stub_config({"hang"}));  // answers hello, then nothing; ends at end of input
    std::atomic<bool> done{false};
    std::optional<SyncError> error;
    std::thread caller([&] {
        auto r = client.call("echo", object());
        if (!r) error = r.error();
        done = true;
    });
    // Wait until the request is in flight (the child is recorded and the call holds the lock).
    for (int i = 0; i < 1000 && client.next_id() < 3; ++i) std::this_thread::sleep_for(5ms);
    const auto before = Clock::now();
    client.shutdown();
    caller.join();
    EXPECT_LT(Clock::now() - before, 3s);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, make_protocol_error("同步组件意外退出，稍后会自动重试"));
    EXPECT_EQ(client.call("echo", object()).error(), make_protocol_error("Murvale 正在退出"));
}

// A request far larger than a pipe holds, to a child that answered hello and reads no more.
sync::Value large_args() {
    sync::Value args = object();
    args["blob"] = std::string(4 << 20, 'x');
    return args;
}

// The states ('S', 'Z', ...) of this process's children, from /proc.
std::vector<char> child_states() {
    std::vector<char> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto state = platform::testing::process_state(std::stol(name));
        if (state && state->second == ::getpid()) out.push_back(state->first);
    }
    return out;
}

TEST(SyncClient, ShutdownEndsACallBlockedWritingToAStalledChild) {
    auto config = stub_config({"stall"});
    config.response_timeout = 120s;
    SyncClient client(config);
    std::atomic<bool> done{false};
    std::optional<SyncError> error;
    std::thread caller([&] {
        auto r = client.call("records.push", large_args());
        if (!r) error = r.error();
        done = true;
    });
    // The request is being written once its id is taken.
    for (int i = 0; i < 2000 && client.next_id() < 3; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(client.next_id(), 3u);
    const auto before = Clock::now();
    client.shutdown();
    EXPECT_LT(Clock::now() - before, 5s);
    ASSERT_TRUE(platform::testing::wait_for([&] { return done.load(); }, 10000));
    caller.join();
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, make_protocol_error("同步组件意外退出，稍后会自动重试"));
    EXPECT_FALSE(client.has_process());
    EXPECT_TRUE(child_states().empty());
}

TEST(SyncClient, AWriteToAStalledChildEndsWithTheRequestTimeOut) {
    auto config = stub_config({"stall"});
    config.response_timeout = 1s;
    SyncClient client(config);
    const auto before = Clock::now();
    auto r = client.call("records.push", large_args());
    EXPECT_LT(Clock::now() - before, 10s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "network");
    EXPECT_FALSE(client.has_process());
}

TEST(SyncClient, AKilledChildIsReapedWithoutAnotherCall) {
    SyncClient client(stub_config({"normal"}));
    auto r = client.call("echo", object());
    ASSERT_TRUE(r);
    const auto pid = static_cast<pid_t>(field(*r, "pid"));
    ASSERT_EQ(child_states().size(), 1u);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    EXPECT_TRUE(platform::testing::wait_for([] { return child_states().empty(); }, 10000))
        << "a <defunct> child remains";
    EXPECT_TRUE(client.has_process());  // still recorded: the next call retires it and restarts
}

TEST(SyncClient, NoDescriptorOfOneChildLeaksIntoTheNext) {
    SyncClient first(stub_config({"normal"}));
    SyncClient second(stub_config({"normal"}));
    ASSERT_TRUE(first.call("fds", object()));
    auto r = second.call("fds", object());
    ASSERT_TRUE(r);
    EXPECT_EQ(field(*r, "extra"), 0);
}

TEST(SyncClientSlot, CreateReturnsTheClientAlreadyThere) {
    remove_sync_client();
    EXPECT_EQ(current_sync_client(), nullptr);
    auto a = create_sync_client(stub_config({"normal"}));
    auto b = create_sync_client(stub_config({"hang"}));
    EXPECT_EQ(a, b);
    EXPECT_EQ(b->config().arguments, std::vector<std::string>{"normal"});
    EXPECT_EQ(current_sync_client(), a);
    remove_sync_client();
    EXPECT_EQ(current_sync_client(), nullptr);
    EXPECT_TRUE(a->exiting());
}

TEST(SyncLaunchConfig, ProgramBesideOursAndArgumentsInOrder) {
    auto config = sync_component_launch_config("/data/dir", std::nullopt, "inst-1");
    ASSERT_TRUE(config.ok());
    EXPECT_EQ(config->program.filename(), "murvale-sync");
    EXPECT_EQ(config->arguments, (std::vector<std::string>{"--data-dir", "/data/dir", "--install-id", "inst-1"}));
    EXPECT_EQ(config->response_timeout, 120s);
    EXPECT_EQ(config->restart_backoff, 1s);
    EXPECT_TRUE(config->environment.empty());
    EXPECT_EQ(sync_component_args("/d", "i", std::string("http://127.0.0.1:1")),
              (std::vector<std::string>{"--data-dir", "/d", "--install-id", "i", "--server", "http://127.0.0.1:1"}));
}

TEST(SyncClient, TheRealComponentAnswersHelloAndStatus) {
    platform::testing::TempDir dir;
    SyncLaunchConfig config;
    config.program = MURVALE_SYNC_PROGRAM;
    config.arguments = sync_component_args(dir.path(), "install-test", std::string("http://127.0.0.1:9"));
    SyncClient client(config);
    auto status = client.call("status", object());
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_FALSE(status->at("loggedIn").get<bool>());
    client.shutdown();
    EXPECT_EQ(client.call("status", object()).error().message, "Murvale 正在退出");
}

}  // namespace
}  // namespace murvale::sync_host
