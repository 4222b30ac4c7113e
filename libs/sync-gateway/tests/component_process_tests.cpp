// The real murvale-sync, driven through its standard streams.

#include "sync_process.h"
#include "test_support.h"

#include "murvale/platform/protected_data.h"
#include "murvale/sync/protocol.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace murvale::gateway {
namespace {

using testing::ProcessRun;
using testing::run_component;
using testing::TempDir;

// The end of a failure reply, from the error member to both closing braces, shared by the requests
// the component cannot make sense of.
const std::string kGeneric =
    "\"error\":{\"code\":\"protocol\",\"message\":\"同步组件通信出错，请重启 Murvale 后重试\"}}";

// The whole generic reply for one id. Tests pass 0 where no usable id could be read, for example
// when it is negative, fractional or a string.
std::string generic(std::uint64_t id) { return "{\"id\":" + std::to_string(id) + ",\"ok\":false," + kGeneric; }

// Starts a new process for each call of run(). The folder lives as long as the test, so two runs
// in one test see the same session and key files.
class Component : public ::testing::Test {
protected:
    // Each run has its own data directory and its own per-user key folder.
    ProcessRun run(const std::string& input, std::vector<std::string> extra = {"--install-id", "test-install-1"}) {
        std::vector<std::string> args{"--data-dir", (dir_.path() / "data").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        // XDG_CONFIG_HOME moves the per-user key folder into the test folder, away from the real
        // one of whoever runs the tests.
        return run_component(args, input, {{"XDG_CONFIG_HOME", (dir_.path() / "config").string()}});
    }
    TempDir dir_;
};

TEST_F(Component, AnswersEachLineInOrderWithTheReplyOfItsOperation) {
    struct Case {
        std::string line;
        std::string reply;
    };
    const std::string status_out =
        "{\"id\":4,\"ok\":true,\"result\":{\"deviceId\":null,\"email\":null,\"hasKeyEnvelope\":false,\"loggedIn\":false,"
        "\"unlocked\":false}}";
    // Sent to one process in this order, so the replies are matched by position. The rows pair
    // near misses: hello takes protocol 2 and [1] but refuses null and -1; operation names are
    // case-sensitive; args must be present; a doubled id is refused yet still echoed as 10; and
    // 18446744073709551615, the largest unsigned 64-bit value, comes back unchanged.
    const Case cases[] = {
        {"{\"id\":1,\"op\":\"hello\",\"args\":{\"protocol\":1}}", "{\"id\":1,\"ok\":true,\"result\":{\"protocol\":1,\"version\":\"0.5.0\"}}"},
        {"{\"id\":2,\"op\":\"hello\",\"args\":{\"protocol\":2}}", "{\"id\":2,\"ok\":true,\"result\":{\"protocol\":1,\"version\":\"0.5.0\"}}"},
        {"{\"id\":3,\"op\":\"hello\",\"args\":[1]}", "{\"id\":3,\"ok\":true,\"result\":{\"protocol\":1,\"version\":\"0.5.0\"}}"},
        {"{\"id\":4,\"op\":\"status\",\"args\":{}}", status_out},
        {"{\"id\":5,\"op\":\"hello\",\"args\":null}", generic(5)},
        {"{\"id\":6,\"op\":\"hello\",\"args\":{\"protocol\":-1}}", generic(6)},
        {"{\"id\":7,\"op\":\"nope\",\"args\":{}}", generic(7)},
        {"{\"id\":8,\"op\":\"STATUS\",\"args\":{}}", generic(8)},
        {"{\"id\":9,\"op\":\"status\"}", generic(9)},
        {"{\"id\":-3,\"op\":\"status\",\"args\":{}}", generic(0)},
        {"{\"id\":2.5,\"op\":\"status\",\"args\":{}}", generic(0)},
        {"{\"id\":\"7\",\"op\":\"status\",\"args\":{}}", generic(0)},
        {"{\"id\":10,\"id\":10,\"op\":\"status\",\"args\":{}}", generic(10)},
        {"", generic(0)},
        {"   ", generic(0)},
        {"not json", generic(0)},
        // A byte-order mark makes the line no JSON at all, so not even its id is read.
        {"\xEF\xBB\xBF{\"id\":11,\"op\":\"status\",\"args\":{}}", generic(0)},
        {"[12,\"hello\",{\"protocol\":1}]", "{\"id\":12,\"ok\":true,\"result\":{\"protocol\":1,\"version\":\"0.5.0\"}}"},
        {"{\"id\":13,\"op\":\"me\",\"args\":{}}", "{\"id\":13,\"ok\":false,\"error\":{\"code\":\"not_logged_in\",\"message\":\"请先登录 Murvale 账户\"}}"},
        {"{\"id\":14,\"op\":\"auth.start\",\"args\":{\"email\":5}}", generic(14)},
        // Arguments are judged before anything goes out (the cloud itself is the loopback tests' work).
        {"{\"id\":15,\"op\":\"auth.start\",\"args\":[\"a@b.c\",\"extra\"]}", generic(15)},
        {"{\"id\":16,\"op\":\"auth.logout\",\"args\":\"anything\"}", "{\"id\":16,\"ok\":true,\"result\":{}}"},
        {"{\"id\":17,\"op\":\"keys.unlock\",\"args\":{\"password\":1}}", generic(17)},
        {"{\"id\":18,\"op\":\"keys.unlock\",\"args\":{}}", "{\"id\":18,\"ok\":false,\"error\":{\"code\":\"not_logged_in\",\"message\":\"请先登录 Murvale 账户\"}}"},
        {"{\"id\":18446744073709551615,\"op\":\"hello\",\"args\":{\"protocol\":1}}",
         "{\"id\":18446744073709551615,\"ok\":true,\"result\":{\"protocol\":1,\"version\":\"0.5.0\"}}"},
    };
    std::string input;
    for (const auto& c : cases) input += c.line + "\n";
    // The last line ends with CR LF, and a line without any line end closes the input.
    input += "{\"id\":19,\"op\":\"status\",\"args\":{}}\r\n{\"id\":20,\"op\":\"hello\",\"args\":{\"protocol\":1}}";
    const ProcessRun r = run(input);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    const auto lines = r.lines();
    // One reply per input line: the table plus the two lines added by hand. The count must hold
    // before the lines are indexed, hence the ASSERT.
    ASSERT_EQ(lines.size(), std::size(cases) + 2) << r.out;
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(lines[i], cases[i].reply) << cases[i].line;
    // The first 17 characters reach into the word true, enough to show that the carriage return
    // did not spoil the request; the full status reply is compared in the row with id 4.
    EXPECT_EQ(lines[std::size(cases)].substr(0, 17), "{\"id\":19,\"ok\":tru");
    EXPECT_EQ(lines[std::size(cases) + 1], "{\"id\":20,\"ok\":true,\"result\":{\"protocol\":1,\"version\":\"0.5.0\"}}");
}

TEST_F(Component, LinesAtTheLengthLimit) {
    // A hello padded to exactly the limit, then one byte longer, then longer than the read bound.
    const std::string head = "{\"id\":21,\"op\":\"hello\",\"args\":{\"protocol\":1},\"pad\":\"";
    const std::string tail = "\"}";
    // The filler is sized so that head, filler and tail add up to exactly kMaxLineBytes.
    const std::string at_limit = head + std::string(sync::kMaxLineBytes - head.size() - tail.size(), 'x') + tail;
    std::string one_over = at_limit;
    // In {"id":21 the 2 is at index 6 and the 1 at index 7, so this turns 21 into 22 without
    // changing the length.
    one_over.replace(7, 1, "2");  // id 22
    one_over.insert(head.size(), "x");
    std::string far_over = one_over;
    far_over.replace(7, 1, "3");  // id 23
    // Two bytes on top of the one already added make this line kMaxLineBytes + 3 long.
    far_over.insert(head.size(), "xx");
    // The longest accepted line ends with CR LF, which shows that the line end does not count
    // towards the limit.
    const std::string input = at_limit + "\r\n" + one_over + "\n" + far_over + "\n" +
                              "{\"id\":24,\"op\":\"hello\",\"args\":{\"protocol\":1}}\n";
    const ProcessRun r = run(input);
    EXPECT_EQ(r.exit_code, 0);
    const auto lines = r.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "{\"id\":21,\"ok\":true,\"result\":{\"protocol\":1,\"version\":\"0.5.0\"}}");
    // One byte over the limit, the request is refused but its id is still read and echoed.
    EXPECT_EQ(lines[1], generic(22));
    // Three bytes over, the id is no longer read, so the reply carries 0. The reply after it shows
    // that reading picks up again at the start of the next line.
    EXPECT_EQ(lines[2], generic(0));
    EXPECT_EQ(lines[3], "{\"id\":24,\"ok\":true,\"result\":{\"protocol\":1,\"version\":\"0.5.0\"}}");
}

TEST_F(Component, ShutdownEndsTheRunAfterItsReply) {
    // The array does not matter to shutdown, and the status request behind it gets no reply
    // because the loop has ended.
    const ProcessRun r = run("{\"id\":1,\"op\":\"shutdown\",\"args\":[1,2,3]}\n{\"id\":2,\"op\":\"status\",\"args\":{}}\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "{\"id\":1,\"ok\":true,\"result\":{}}\n");
}

TEST_F(Component, ClosedInputBeforeAnyRequestEndsQuietly) {
    const ProcessRun r = run("");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

TEST_F(Component, StreamFailuresEndTheRunWithExitCode1) {
    const std::vector<std::string> args{"--data-dir", (dir_.path() / "data").string()};
    const auto requests = dir_.path() / "requests";
    testing::write_bytes(requests, "{\"id\":1,\"op\":\"status\",\"args\":{}}\n");
    // A reply that cannot be written.
    EXPECT_EQ(testing::run_component_on_files(args, requests.string(), "/dev/full"), 1);
    // Input that cannot be read: a folder.
    EXPECT_EQ(testing::run_component_on_files(args, dir_.path().string(), "/dev/null"), 1);
    // The same request with an output that accepts writes ends with 0, so the 1 for /dev/full
    // comes from the stream and not from the request.
    EXPECT_EQ(testing::run_component_on_files(args, requests.string(), "/dev/null"), 0);
}

// The empty list at the end of the call replaces the default --install-id, which leaves the
// component without a store for its session. Status still answers, while sign-in and sign-out
// report the missing id.
TEST_F(Component, WithoutAnInstallationIdSignInNeedsTheStore) {
    const ProcessRun r = run(
        "{\"id\":1,\"op\":\"status\",\"args\":{}}\n"
        "{\"id\":2,\"op\":\"auth.password\",\"args\":{\"email\":\"a@b.c\",\"password\":\"pw\"}}\n"
        "{\"id\":3,\"op\":\"auth.verify\",\"args\":[\"a@b.c\",\"123456\",\"extra\"]}\n"
        "{\"id\":4,\"op\":\"auth.logout\",\"args\":{}}\n",
        {});
    EXPECT_EQ(r.exit_code, 0);
    const auto lines = r.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "{\"id\":1,\"ok\":true,\"result\":{\"deviceId\":null,\"email\":null,\"hasKeyEnvelope\":false,"
                        "\"loggedIn\":false,\"unlocked\":false}}");
    const std::string no_store = "\"error\":{\"code\":\"protocol\",\"message\":\"同步组件缺少安装标识，请重启 Murvale 后重试\"}}";
    EXPECT_EQ(lines[1], "{\"id\":2,\"ok\":false," + no_store);
    // The surplus third element is refused before the store is looked at, so this reply is the
    // generic one.
    EXPECT_EQ(lines[2], generic(3));
    EXPECT_EQ(lines[3], "{\"id\":4,\"ok\":false," + no_store);
    // Nothing was saved, so not even the folder for the session and key files exists.
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "data" / "sync"));
}

TEST(ComponentCommandLine, StartUpErrorsGoToStandardErrorWithExitCode2) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{}, "缺少参数：--data-dir"},
        {{"--data-dir", "--server", "https://x"}, "参数缺少值：--data-dir"},
        {{"--data-dir", "a", "--data-dir", "b"}, "参数重复：--data-dir"},
        {{"--data-dir", "a", "--data-dir"}, "参数重复：--data-dir"},
        {{"--verbose"}, "未知参数：--verbose"},
        {{"--data-dir=a"}, "未知参数：--data-dir=a"},
        {{"--data-dir"}, "参数缺少值：--data-dir"},
        {{"--data-dir", ""}, "参数缺少值：--data-dir"},
        {{"--data-dir", "d", "--server", "ftp://x"}, "同步服务地址必须以 https:// 开头：ftp://x"},
        {{"--data-dir", "d", "--server", "https://x/path"}, "同步服务地址无效：https://x/path"},
        {{"--data-dir", "d", "--server", "http://example.com:80"},
         "同步服务地址必须使用 https://（仅本机测试服务可用 http://127.0.0.1:端口）：http://example.com:80"},
        {{"--data-dir", "d", "--install-id", "bad_id"}, "安装标识无效"},
        {{"--data-dir", "d", "--install-id", std::string(65, 'a')}, "安装标识无效"},
    };
    for (const auto& c : cases) {
        // A valid request is waiting on the input, so an empty output shows that the process
        // stopped before serving it.
        const ProcessRun r = run_component(c.args, "{\"id\":1,\"op\":\"status\",\"args\":{}}\n");
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err, c.message + "\n");
        EXPECT_EQ(r.out, "");
    }
    // A one-character value is a value even when it is "-".
    TempDir dir;
    const ProcessRun ok = run_component({"--data-dir", "-", "--install-id", std::string(64, 'a'), "--server", "http://127.0.0.1:8787"},
                                        "", {{"XDG_CONFIG_HOME", (dir.path() / "c").string()}});
    EXPECT_EQ(ok.exit_code, 0);
    EXPECT_EQ(ok.err, "");
}

TEST_F(Component, StartsSignedInFromItsSessionFileAndUnlockedWithTheAccountsKey) {
    // Write the files the way the component itself does, under the same per-user key.
    auto protection = std::shared_ptr<platform::DataProtection>(
        platform::open_user_data_protection(dir_.path() / "config" / "murvale" / "protected-data"));
    // The installation id must equal the one run() passes by default, and the key folder above
    // must lie under the XDG_CONFIG_HOME that run() sets, or the component could not open what is
    // written here.
    auto protector = std::make_shared<DpapiProtector>("test-install-1", protection);
    SecretStore store(dir_.path() / "data" / "sync", std::string(kMasterKeyFileName), std::string(kSessionFileName), protector);
    // The account id ties the session to a stored key: below, the same key unlocks when stored for
    // acct-1 and does not when stored for acct-2.
    SyncSession session{"me@example.com", "acct-1", SecureString("token-abc-123456789"), std::string("dev-1"), true};
    ASSERT_TRUE(store.write_session_file(session).ok());

    const std::string status = "{\"id\":1,\"op\":\"status\",\"args\":{}}\n";
    // No key file exists yet, so this run is signed in but locked.
    ProcessRun r = run(status);
    EXPECT_EQ(r.out, "{\"id\":1,\"ok\":true,\"result\":{\"deviceId\":\"dev-1\",\"email\":\"me@example.com\","
                     "\"hasKeyEnvelope\":true,\"loggedIn\":true,\"unlocked\":false}}\n");

    cloud::MasterKey key;
    key.data()[0] = 42;
    ASSERT_TRUE(store.write_master_key(key, "acct-1").ok());
    r = run(status);
    EXPECT_NE(r.out.find("\"loggedIn\":true,\"unlocked\":true"), std::string::npos) << r.out;

    // Another installation id cannot open these files: it starts signed out.
    r = run(status, {"--install-id", "test-install-2"});
    // The failed opening leaves the files in place: the next run, with the first id again, is
    // signed in.
    EXPECT_NE(r.out.find("\"loggedIn\":false"), std::string::npos) << r.out;

    // A key stored for another account leaves this one locked.
    ASSERT_TRUE(store.write_master_key(key, "acct-2").ok());
    r = run(status);
    EXPECT_NE(r.out.find("\"loggedIn\":true,\"unlocked\":false"), std::string::npos) << r.out;

    // With the session, locked operations now stop at the key, and a sign-out removes both files.
    r = run("{\"id\":2,\"op\":\"records.pull\",\"args\":{\"spaceId\":\"s\",\"since\":0,\"limit\":5}}\n"
            "{\"id\":3,\"op\":\"auth.logout\",\"args\":{}}\n" + status);
    const auto lines = r.lines();
    // All three requests went to one process, so the last status shows its memory after the
    // sign-out, while the two file checks show what a later start would find.
    ASSERT_EQ(lines.size(), 3u);
    // The stored key still belongs to acct-2, so the pull passes the session check and stops here.
    EXPECT_EQ(lines[0], "{\"id\":2,\"ok\":false,\"error\":{\"code\":\"locked\",\"message\":\"需要输入加密密码或恢复密钥才能继续\"}}");
    EXPECT_EQ(lines[1], "{\"id\":3,\"ok\":true,\"result\":{}}");
    EXPECT_NE(lines[2].find("\"loggedIn\":false"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "data" / "sync" / kSessionFileName));
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "data" / "sync" / kMasterKeyFileName));
}

}  // namespace
}  // namespace murvale::gateway

namespace murvale::gateway {
namespace {

// Everything a core file under `dir` could hold, read back.
std::string core_files_text(const std::filesystem::path& dir) {
    std::string all;
    // With an error code, a folder that cannot be opened gives an empty range instead of an
    // exception, and the result is an empty string.
    std::error_code ec;
    // Matching the prefix takes in plain core as well as names with a suffix, such as core.1234.
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().filename().string().rfind("core", 0) == 0) all += platform::testing::slurp(e.path());
    return all;
}

// Starts the component unlocked, aborts it and looks for its secrets in what the kernel left
// behind. The order matters: the files first, then the core limit and the working folder, then the
// start, since the child inherits both settings when it is created.
TEST_F(Component, AnAbortAfterUnlockingWritesNoCoreFileWithItsSecrets) {
    auto protection = std::shared_ptr<platform::DataProtection>(
        platform::open_user_data_protection(dir_.path() / "config" / "murvale" / "protected-data"));
    auto protector = std::make_shared<DpapiProtector>("test-install-1", protection);
    SecretStore store(dir_.path() / "data" / "sync", std::string(kMasterKeyFileName), std::string(kSessionFileName), protector);
    const std::string token = "bearer-token-for-the-core-dump-test";
    SyncSession session{"me@example.com", "acct-1", SecureString(token), std::string("dev-1"), true};
    ASSERT_TRUE(store.write_session_file(session).ok());
    cloud::MasterKey key;
    // The bytes count up from 0xA0 (0xA0, 0xA1, 0xA2 and so on), which makes the key a distinctive
    // run to search for.
    for (std::size_t i = 0; i < key.size(); ++i) key.data()[i] = static_cast<unsigned char>(0xA0 + i);
    ASSERT_TRUE(store.write_master_key(key, "acct-1").ok());

    // Core files allowed as far as the hard limit goes, written into a folder of ours.
    rlimit old_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &old_limit), 0);
    rlimit raised = old_limit;
    // A process may raise its soft limit up to the hard one without privileges. The child inherits
    // the raised value, so a low soft limit in the test run is not what holds a core file back.
    raised.rlim_cur = old_limit.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &raised), 0);
    const auto cores = dir_.path() / "cores";
    std::filesystem::create_directories(cores);
    const auto old_cwd = std::filesystem::current_path();
    // With a relative core pattern the kernel writes into the working folder of the crashing
    // process, and the child takes its folder from this one.
    std::filesystem::current_path(cores);
    auto p = std::make_unique<testing::SyncProcess>(
        std::vector<std::string>{"--data-dir", (dir_.path() / "data").string(), "--install-id", "test-install-1"},
        std::map<std::string, std::string>{{"XDG_CONFIG_HOME", (dir_.path() / "config").string()}});
    // The child has its own copy of folder and limit by now, so putting the old ones back does not
    // affect it, and later tests run as before.
    std::filesystem::current_path(old_cwd);
    ::setrlimit(RLIMIT_CORE, &old_limit);

    // Waiting for this reply makes sure that the start-up is over and the key is loaded before the
    // signal arrives. The default of false makes a missing member fail the check.
    EXPECT_EQ(p->call("status")["result"].value("unlocked", false), true);
    const int status = p->kill_and_wait(SIGABRT);
    // The signal number and the core flag mean something only if a signal ended the process, so
    // this must hold first.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    // The flag comes from the kernel's wait status, so it also covers a core stored outside the
    // folder read below.
    EXPECT_FALSE(WCOREDUMP(status)) << "the kernel wrote a core file";
    const std::string dumped = core_files_text(cores);
    // Without a core file the text is empty and neither search can match; with one, the token or
    // the raw key bytes in it fail the test.
    EXPECT_EQ(dumped.find(token), std::string::npos);
    EXPECT_EQ(dumped.find(std::string(reinterpret_cast<const char*>(key.data()), key.size())), std::string::npos);
}

}  // namespace
}  // namespace murvale::gateway
