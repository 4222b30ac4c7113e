// The real murvale-sync against the loopback cloud: whole account journeys across restarts and
// computers, the cloud's faults as the main program sees them, and the update check.

#include "loopback_cloud.h"
#include "murvale/cloud/build_settings.h"
#include "sync_process.h"
#include "update_feed_signing.h"

#include <algorithm>
#include <cctype>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

namespace murvale::gateway {
namespace {

using murvale::testing::LoopbackCloud;
using nlohmann::json;
using testing::outcome;
using testing::SyncProcess;
using testing::TempDir;

// Holds multi-byte characters and a space, so the journeys also carry such a password through JSON
// and key setup.
const std::string kPassword = "春天的第一场雨 1234";
const std::string kEmail = "ann@example.com";

// All computers of a test share one cloud and one temp directory. Starting the same name again
// gives a new process on the same folders, which is how the tests restart a computer.
class RealComponent : public ::testing::Test {
protected:
    // One computer: its own data directory, per-user key folder and installation id.
    std::unique_ptr<SyncProcess> start(const std::string& computer) {
        // For computer "a" this gives a/data, a/config and the id install-a. The separate config
        // folder keeps the per-user key of one computer away from another.
        return std::make_unique<SyncProcess>(
            std::vector<std::string>{"--data-dir", data_dir(computer).string(), "--install-id", "install-" + computer,
                                     "--server", cloud_.address()},
            std::map<std::string, std::string>{{"XDG_CONFIG_HOME", (dir_.path() / computer / "config").string()}});
    }
    std::filesystem::path data_dir(const std::string& computer) const { return dir_.path() / computer / "data"; }

    // Returns nothing because gtest's ASSERT macros need a void function. A failed ASSERT leaves
    // only this helper, and the calling test goes on.
    void sign_in_by_code(SyncProcess& p, const std::string& email = kEmail) {
        ASSERT_EQ(outcome(p.call("auth.start", {{"email", email}})), "ok");
        const json r = p.call("auth.verify", {{"email", email}, {"code", cloud_.login_code(email)}});
        ASSERT_EQ(outcome(r), "ok") << r.dump();
        EXPECT_EQ(r["result"], (json{{"email", email}}));
    }
    json status(SyncProcess& p) { return p.call("status")["result"]; }
    // Uses EXPECT because it returns a value. On failure the fallbacks yield an empty string, so
    // the test reports the error instead of throwing.
    std::string init_keys(SyncProcess& p) {
        const json r = p.call("keys.init", {{"password", kPassword}});
        EXPECT_EQ(outcome(r), "ok") << r.dump();
        return r.value("result", json::object()).value("recoveryKey", std::string());
    }
    json push(SyncProcess& p, const std::string& space, const json& changes) {
        return p.call("records.push", {{"spaceId", space}, {"changes", changes}});
    }

    // Every byte of every file under the folder.
    std::string all_bytes_under(const std::filesystem::path& root) const {
        std::string all;
        for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
            if (e.is_regular_file()) all += testing::read_bytes(e.path());
        }
        return all;
    }
    // Collects the session tokens from the request log, so that the files on disk can be searched
    // for them later. The first seven characters, "Bearer ", are cut off.
    std::vector<std::string> tokens_seen() {
        std::vector<std::string> tokens;
        for (const auto& r : cloud_.requests()) {
            for (const auto& h : r["headers"]) {
                if (h[0] == "Authorization") tokens.push_back(h[1].get<std::string>().substr(7));
            }
        }
        return tokens;
    }

    LoopbackCloud cloud_;
    TempDir dir_;
};

// One account on three computers: a sets up the keys, b unlocks with the encryption password and c
// with the recovery key. Each step restarts a process or starts another to show what is kept on
// disk.
TEST_F(RealComponent, SignInSetUpRestartAndUnlockOnOtherComputers) {
    std::string recovery;
    {
        auto a = start("a");
        EXPECT_EQ(a->call("hello", {{"protocol", 1}})["result"], (json{{"protocol", 1}, {"version", "0.5.0"}}));
        sign_in_by_code(*a);
        EXPECT_EQ(status(*a), (json{{"loggedIn", true}, {"email", kEmail}, {"unlocked", false}, {"deviceId", nullptr},
                                    {"hasKeyEnvelope", false}}));
        recovery = init_keys(*a);
        EXPECT_EQ(status(*a)["unlocked"], true);
        // An explicit shutdown request, followed by a clean exit code. The later runs call finish
        // alone and expect 0 as well.
        EXPECT_EQ(a->call("shutdown")["result"], json::object());
        EXPECT_EQ(a->finish(), 0);
    }
    {
        // A restart finds the session and the key.
        auto a = start("a");
        // Unlocked without a keys.unlock call, so the key came from this computer's files. The
        // envelope flag is true now, where it was false before the keys were set up.
        EXPECT_EQ(status(*a), (json{{"loggedIn", true}, {"email", kEmail}, {"unlocked", true}, {"deviceId", nullptr},
                                    {"hasKeyEnvelope", true}}));
        EXPECT_EQ(a->finish(), 0);
    }
    {
        // Another computer signs in with a password and unlocks with the encryption password.
        cloud_.create_account(kEmail, "login-password-1");
        {
            // This process goes out of scope with no shutdown or finish call, so the session must
            // have been saved by the time the sign-in was answered.
            auto signing_in = start("b");
            const json r = signing_in->call("auth.password", {{"email", kEmail}, {"password", "login-password-1"}});
            ASSERT_EQ(outcome(r), "ok") << r.dump();
        }
        // Restarted, it is still signed in and still locked.
        auto b = start("b");
        // The envelope exists because a made it, but this computer has never held the key, so it
        // stays locked.
        EXPECT_EQ(status(*b), (json{{"loggedIn", true}, {"email", kEmail}, {"unlocked", false}, {"deviceId", nullptr},
                                    {"hasKeyEnvelope", true}}));
        EXPECT_EQ(outcome(b->call("keys.unlock", {{"password", "not the password"}})), "locked 加密密码或恢复密钥不正确");
        ASSERT_EQ(outcome(b->call("keys.unlock", {{"password", kPassword}})), "ok");
        EXPECT_EQ(status(*b)["unlocked"], true);
        EXPECT_EQ(b->finish(), 0);
        auto again = start("b");
        // The unlock above was saved too: a fresh process on b starts unlocked.
        EXPECT_EQ(status(*again)["unlocked"], true);
    }
    {
        // A third one unlocks with the recovery key as a person might type it.
        auto c = start("c");
        sign_in_by_code(*c);
        std::string typed = recovery;
        // Dashes are dropped and letters made lower case, so the component has to accept the key
        // without its printed form.
        typed.erase(std::remove(typed.begin(), typed.end(), '-'), typed.end());
        std::transform(typed.begin(), typed.end(), typed.begin(), [](char ch) { return static_cast<char>(std::tolower(ch)); });
        ASSERT_EQ(outcome(c->call("keys.unlock", {{"recoveryKey", typed}})), "ok");
        EXPECT_EQ(status(*c)["unlocked"], true);
    }

    // Nothing secret lies in the clear in any computer's files.
    const std::vector<std::string> tokens = tokens_seen();
    // With no tokens the search below would pass without checking anything.
    ASSERT_FALSE(tokens.empty());
    for (const char* computer : {"a", "b", "c"}) {
        // Takes in the whole folder of the computer, both data and config.
        const std::string bytes = all_bytes_under(dir_.path() / computer);
        EXPECT_EQ(bytes.find(kPassword), std::string::npos) << computer;
        EXPECT_EQ(bytes.find("login-password-1"), std::string::npos) << computer;
        EXPECT_EQ(bytes.find(recovery), std::string::npos) << computer;
        // The first nine characters are searched on their own, to catch a key that was stored only
        // in part.
        EXPECT_EQ(bytes.find(recovery.substr(0, 9)), std::string::npos) << computer;
        for (const auto& t : tokens) EXPECT_EQ(bytes.find(t), std::string::npos) << computer;
    }
}

// The changes are made on a and tested from d, a computer with no key of its own, so what d
// accepts depends on what the cloud holds now.
TEST_F(RealComponent, ChangingThePasswordAndTheRecoveryKey) {
    auto a = start("a");
    sign_in_by_code(*a);
    const std::string old_recovery = init_keys(*a);
    // The component is unlocked, and the call carries only the new password, not the old one.
    ASSERT_EQ(outcome(a->call("keys.change_password", {{"newPassword", "一个全新的加密密码呀"}})), "ok");
    const json fresh = a->call("keys.new_recovery");
    ASSERT_EQ(outcome(fresh), "ok");
    const std::string new_recovery = fresh["result"]["recoveryKey"];
    EXPECT_NE(new_recovery, old_recovery);

    auto d = start("d");
    sign_in_by_code(*d);
    // The password from before the change must fail here, and so must the first recovery key
    // below.
    EXPECT_EQ(outcome(d->call("keys.verify_secret", {{"password", kPassword}})), "locked 加密密码或恢复密钥不正确");
    EXPECT_EQ(outcome(d->call("keys.unlock", {{"recoveryKey", old_recovery}})), "locked 加密密码或恢复密钥不正确");
    ASSERT_EQ(outcome(d->call("keys.verify_secret", {{"recoveryKey", new_recovery}})), "ok");
    EXPECT_EQ(status(*d)["unlocked"], false) << "verifying changes nothing";
    ASSERT_EQ(outcome(d->call("keys.unlock", {{"password", "一个全新的加密密码呀"}})), "ok");
    EXPECT_EQ(status(*d)["unlocked"], true);
}

// A long journey in which later steps depend on earlier revisions: r1 and r2 start at revision 1,
// b moves r1 to 2, and r2 is then deleted.
TEST_F(RealComponent, DevicesRecordsConflictsSnapshotsAndTrash) {
    auto a = start("a");
    sign_in_by_code(*a);
    const std::string recovery = init_keys(*a);
    const json reg = a->call("device.register", {{"name", "书房的电脑"}, {"installId", "install-a"}});
    ASSERT_EQ(outcome(reg), "ok") << reg.dump();
    const std::string space = reg["result"]["spaceId"];
    const std::string device = reg["result"]["deviceId"];
    EXPECT_EQ(status(*a)["deviceId"], device);

    // A baseRev of 0 marks a record that does not exist yet; its first revision is 1.
    const json first = push(*a, space, json::array({{{"recordId", "r1"}, {"baseRev", 0}, {"deleted", false}, {"body", "{\"alias\":\"np\"}"}},
                                                    {{"recordId", "r2"}, {"baseRev", 0}, {"deleted", false}, {"body", "{\"alias\":\"calc\"}"}}}));
    ASSERT_EQ(outcome(first), "ok") << first.dump();
    EXPECT_EQ(first["result"]["results"][1]["rev"], 1);

    // The same computer reinstalled takes its device over and continues where it was.
    auto b = start("b");
    sign_in_by_code(*b);
    ASSERT_EQ(outcome(b->call("keys.unlock", {{"recoveryKey", recovery}})), "ok");
    // The device was registered by install-a, so install-b asks for it with takeover set.
    const json attached = b->call("device.attach", {{"deviceId", device}, {"installId", "install-b"}, {"takeover", true}});
    ASSERT_EQ(outcome(attached), "ok") << attached.dump();
    EXPECT_EQ(attached["result"], (json{{"deviceId", device}, {"spaceId", space}}));
    const json listed = b->call("device.list");
    ASSERT_EQ(outcome(listed), "ok");
    EXPECT_EQ(listed["result"]["devices"][0]["name"], "书房的电脑");
    // The list is asked from b, so this shows that the device now counts as b's own. Its two
    // records are r1 and r2 pushed by a.
    EXPECT_EQ(listed["result"]["devices"][0]["current"], true);
    EXPECT_EQ(listed["result"]["devices"][0]["recordCount"], 2);

    // B changes r1; A's change on the old revision is a conflict naming the current one.
    const json by_b = push(*b, space, json::array({{{"recordId", "r1"}, {"baseRev", 1}, {"deleted", false}, {"body", "{\"alias\":\"notepad\"}"}}}));
    EXPECT_EQ(by_b["result"]["results"][0]["rev"], 2);
    const json by_a = push(*a, space, json::array({{{"recordId", "r1"}, {"baseRev", 1}, {"deleted", false}, {"body", "{\"alias\":\"old\"}"}}}));
    // The refusal sits in the record's own result. A based its change on revision 1 while the
    // cloud is at 2, so rev stays 0 and currentRev tells A what to catch up to.
    EXPECT_EQ(by_a["result"]["results"][0], (json{{"recordId", "r1"}, {"ok", false}, {"rev", 0}, {"conflict", true}, {"currentRev", 2}}));
    // A limit of 1 forces a second page, which tests hasMore and nextSince.
    const json page = a->call("records.pull", {{"spaceId", space}, {"since", 0}, {"limit", 1}});
    ASSERT_EQ(outcome(page), "ok") << page.dump();
    EXPECT_EQ(page["result"]["hasMore"], true);
    const json rest = a->call("records.pull", {{"spaceId", space}, {"since", page["result"]["nextSince"]}, {"limit", 10}});
    // r1 was written again after r2, so it is expected past the first page, with b's text and not
    // A's refused one.
    EXPECT_EQ(rest["result"]["records"][0], (json{{"recordId", "r1"}, {"rev", 2}, {"deleted", false}, {"body", "{\"alias\":\"notepad\"}"}}));
    EXPECT_EQ(rest["result"]["hasMore"], false);

    // A day's snapshot, then a deletion that lands in the trash.
    const std::string snap = cloud_.control("POST", "/__test/snapshot", {{"spaceId", space}, {"day", "2026-03-05"}})["id"];
    // Deletes r2 on its current revision and sends no body.
    ASSERT_EQ(outcome(push(*b, space, json::array({{{"recordId", "r2"}, {"baseRev", 1}, {"deleted", true}}}))), "ok");
    EXPECT_EQ(a->call("snapshots.list", {{"spaceId", space}})["result"],
              (json{{"snapshots", json::array({{{"id", snap}, {"day", "2026-03-05"}, {"recordCount", 2}}})}}));
    const json got = a->call("snapshots.get", {{"spaceId", space}, {"snapshotId", snap}});
    // The snapshot was taken before the deletion, so r2 is still there at revision 1 with its
    // text.
    EXPECT_EQ(got["result"]["records"][1], (json{{"recordId", "r2"}, {"rev", 1}, {"body", "{\"alias\":\"calc\"}"}}));
    const json trash = a->call("trash.list", {{"spaceId", space}});
    ASSERT_EQ(trash["result"]["records"].size(), 1u);
    // The deletion carried no body, so the text in the trash is the last one from before it.
    EXPECT_EQ(trash["result"]["records"][0]["body"], "{\"alias\":\"calc\"}");

    // Nothing of a body or a device name reached the cloud in the clear.
    for (const auto& r : cloud_.requests()) {
        const std::string body = r["body"];
        EXPECT_EQ(body.find("notepad"), std::string::npos);
        EXPECT_EQ(body.find("书房"), std::string::npos);
    }
}

// Deletes in two steps to show what each one leaves: without its space the device stays
// registered, and without the account nothing stays.
TEST_F(RealComponent, DeletingTheSpaceAndThenTheAccount) {
    auto a = start("a");
    sign_in_by_code(*a);
    init_keys(*a);
    const json reg = a->call("device.register", {{"name", "A"}, {"installId", "install-a"}});
    ASSERT_EQ(outcome(a->call("space.delete", {{"spaceId", reg["result"]["spaceId"]}})), "ok");
    // The device is still listed, only without a space, and the session remains tied to it.
    EXPECT_EQ(a->call("device.list")["result"]["devices"][0]["spaceId"], nullptr);
    EXPECT_EQ(status(*a)["deviceId"], reg["result"]["deviceId"]);

    // The wrong address is tried first. The deletion after it works only if the session survived
    // the refusal.
    EXPECT_EQ(outcome(a->call("account.delete", {{"confirmEmail", "not-me@example.com"}})), "confirm_mismatch 输入的邮箱与账户不一致");
    ASSERT_EQ(outcome(a->call("account.delete", {{"confirmEmail", kEmail}})), "ok");
    EXPECT_EQ(status(*a)["loggedIn"], false);
    EXPECT_FALSE(std::filesystem::exists(data_dir("a") / "sync" / "session.dpapi"));
    EXPECT_FALSE(std::filesystem::exists(data_dir("a") / "sync" / "master-key.dpapi"));
    EXPECT_TRUE(cloud_.state()["accounts"].empty());

    // The address can start over as a new account.
    sign_in_by_code(*a);
    // The same address gets an account with no key envelope, so nothing of the deleted one carried
    // over.
    EXPECT_EQ(status(*a)["hasKeyEnvelope"], false);
}

// The refusal comes in the middle of work, from a records call and not from me, and has to end the
// session just the same.
TEST_F(RealComponent, ARefusedTokenMidSessionSignsOutButKeepsTheKey) {
    {
        // The inner scope drops this process before another is started on the same data directory.
        auto a = start("a");
        sign_in_by_code(*a);
        init_keys(*a);
        const std::string space = a->call("device.register", {{"name", "A"}, {"installId", "install-a"}})["result"]["spaceId"];
        cloud_.revoke(kEmail);
        // Compares the whole error object, so an added details member would fail it.
        EXPECT_EQ(a->call("records.pull", {{"spaceId", space}, {"since", 0}, {"limit", 5}})["error"],
                  (json{{"code", "unauthorized"}, {"message", "登录已失效，请重新登录"}}));
        EXPECT_EQ(status(*a)["loggedIn"], false);
        // The same call again, now stopped because the session is gone.
        EXPECT_EQ(outcome(a->call("records.pull", {{"spaceId", space}, {"since", 0}, {"limit", 5}})),
                  "not_logged_in 请先登录 Murvale 账户");
        EXPECT_TRUE(std::filesystem::exists(data_dir("a") / "sync" / "master-key.dpapi"));
    }
    auto a = start("a");
    // The sign-out was saved: a new process does not bring the refused session back.
    EXPECT_EQ(status(*a)["loggedIn"], false);
    // Signing in again to the same account needs no password: the kept key is its own.
    sign_in_by_code(*a);
    // There is no keys.unlock call in this test, so the key can only be the one left on disk.
    EXPECT_EQ(status(*a)["unlocked"], true);
}

// Feeds the component one bad reply after another through a single session and compares the
// complete error each time.
TEST_F(RealComponent, TheCloudsFaultsReachTheMainProgramWithTheirCodeAndText) {
    auto a = start("a");
    sign_in_by_code(*a);
    // Shared by the replies that cannot be used at all: an HTML error page, cut-off JSON, a
    // repeated member and a redirect.
    const std::string unrecognized = "云端返回了无法识别的响应，请稍后重试或升级 Murvale";
    // Pairs the rule that shapes the cloud's reply with the error object the caller must get.
    struct Case {
        json rule;
        json error;
    };
    // The padded reply is 67108865 bytes, one more than 64 MiB (67108864), so it is the smallest
    // size over the limit.
    const Case cases[] = {
        {json{{"status", 503}, {"body", R"({"error":{"code":"maintenance","message":"云端维护中","details":{"until":"12:00"}}})"}},
         json{{"code", "maintenance"}, {"message", "云端维护中"}, {"details", {{"until", "12:00"}}}}},
        {json{{"status", 500}, {"body", "<h1>Internal Server Error</h1>"}}, json{{"code", "protocol"}, {"message", unrecognized}}},
        {json{{"status", 200}, {"body", R"({"id":"a","email":)"}}, json{{"code", "protocol"}, {"message", unrecognized}}},
        {json{{"status", 200},
              {"body", R"({"id":"a","id":"b","email":"e","storageUsedBytes":0,"hasPassword":false,"hasKeyEnvelope":false})"}},
         json{{"code", "protocol"}, {"message", unrecognized}}},
        {json{{"status", 302}, {"headers", {{"Location", "https://evil.example/v1/me"}}}, {"body", ""}},
         json{{"code", "protocol"}, {"message", unrecognized}}},
        {json{{"status", 429}, {"headers", {{"Retry-After", "60"}}}, {"body", R"({"error":{"code":"rate_limited","message":"太频繁"}})"}},
         json{{"code", "rate_limited"}, {"message", "太频繁"}}},
        {json{{"status", 200}, {"body", "{}"}, {"pad_to", 67108865}},
         json{{"code", "network"}, {"message", "无法连接云端服务，请检查网络后重试"},
              {"details", {{"transport", "同步服务返回的数据过大（超过 64 MiB）"}}}}},
        {json{{"drop", true}},
         json{{"code", "network"}, {"message", "无法连接云端服务，请检查网络后重试"},
              {"details", {{"transport", "无法连接到同步服务（连接被中断，错误 52，接收）"}}}}},
    };
    for (const auto& c : cases) {
        json rule = c.rule;
        // Added to a copy, so each rule applies to the me call only and the table stays free of
        // the path.
        rule["path"] = "/v1/me";
        cloud_.fault(rule);
        const json r = a->call("me");
        EXPECT_EQ(r["ok"], false);
        // The failure text is cut to 200 characters because some rules hold long bodies.
        EXPECT_EQ(r["error"], c.error) << c.rule.dump().substr(0, 200);
    }
    // None of them ended the session; the next call goes through.
    EXPECT_EQ(outcome(a->call("me")), "ok");
    // Two requests for the sign-in, one for each of the eight cases and one for the last me make
    // 11. A retry or a followed redirect would raise the count.
    EXPECT_EQ(cloud_.requests().size(), 2u + std::size(cases) + 1u) << "no retries, no redirects followed";
}

// The component is built with a fixed public key, so a feed signed by the test's own signer has to
// be refused.
TEST_F(RealComponent, TheShippedKeyDoesNotTrustATestSignedFeed) {
    murvale::testing::FeedSigner signer;
    // In a build that carries the test key the feed would be accepted, so the test has nothing to
    // show there.
    if (signer.public_key_hex() == cloud::build::RELEASE_PUBLIC_KEY_HEX) GTEST_SKIP() << "this build trusts the test key";
    const std::string feed = murvale::testing::sample_feed("stable").dump();
    auto a = start("a");
    const json args = {{"currentVersion", "0.5.0"}, {"channel", "stable"}, {"baseUrl", cloud_.address()}};
    // Asked before the files exist, to tell a channel with no feed from one whose signature fails.
    EXPECT_EQ(outcome(a->call("update.check", args)), "not_found 暂未发布该通道的更新信息");
    cloud_.put_file("/manifest/stable.json", feed);
    // The signature is made over the exact feed text stored above, so the refusal below comes from
    // the key and not from damaged data. No sign-in is needed for the check.
    cloud_.put_file("/manifest/stable.json.sig", signer.sign(feed));
    EXPECT_EQ(outcome(a->call("update.check", args)), "update_invalid 更新清单签名校验失败，已拒绝加载");
}

// Root that kept a user's environment (sudo -E) signs in: its key (and the ~/.config it makes,
// root's and private) goes to root's own home, never into the user's, who could no longer use
// their own ~/.config. Root's home is a folder of the test's own here, in a mount namespace of
// this test's process alone.
TEST(RealComponentAsRoot, RootWithAUsersHomeKeepsItsKeyInItsOwnHome) {
    // Changing the owner of a folder and mounting over root's home both need root.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    const passwd* root = ::getpwuid(0);
    ASSERT_NE(root, nullptr);
    const std::filesystem::path root_home(root->pw_dir);
    // Even root may be denied this, for example in a container, so a failure skips the test. It
    // has to come before the component starts, since a child process inherits the namespace.
    if (::unshare(CLONE_NEWNS) != 0) GTEST_SKIP() << "no mount namespace of its own: " << std::strerror(errno);
    // Makes all mounts private first. Otherwise the bind mount below could spread to the namespace
    // the test came from.
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
    TempDir dir;
    const std::filesystem::path own = dir.path() / "root-home", theirs = dir.path() / "home";
    std::filesystem::create_directories(own);
    std::filesystem::create_directories(theirs);
    // Gives the folder an owner other than root, so it looks like another user's home.
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    // From here root's home path leads to own, so what the component writes there lands in the
    // temp directory and the real home stays untouched.
    ASSERT_EQ(::mount(own.c_str(), root_home.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);

    LoopbackCloud cloud;
    {
        // HOME points at the user's folder as a kept environment would. The XDG variables are
        // emptied so that values inherited from the test run cannot decide where the key goes.
        SyncProcess p({"--data-dir", (dir.path() / "data").string(), "--install-id", "install-root", "--server",
                       cloud.address()},
                      {{"HOME", theirs.string()}, {"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", ""}, {"LOCALAPPDATA", ""}});
        ASSERT_EQ(outcome(p.call("auth.start", {{"email", kEmail}})), "ok");
        const json r = p.call("auth.verify", {{"email", kEmail}, {"code", cloud.login_code(kEmail)}});
        ASSERT_EQ(outcome(r), "ok") << r.dump();
        EXPECT_EQ(p.finish(), 0);
    }
    // Collects the paths instead of a count, so that a failure names what was created in the
    // user's home.
    std::vector<std::string> made;
    for (const auto& e : std::filesystem::recursive_directory_iterator(theirs)) made.push_back(e.path().string());
    EXPECT_EQ(made, std::vector<std::string>{});
    struct stat st {};
    // Looks through own, which is the same directory as the mounted root home. Finding the key
    // here shows that it was really written, not just kept out of the user's folder.
    ASSERT_EQ(::stat((own / ".config" / "murvale" / "protected-data" / "user.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
}

}  // namespace
}  // namespace murvale::gateway
