// update.check against feeds on the loopback cloud, signed with the test release key.

#include "ops_fixture.h"
#include "trickling_server.h"

#include "murvale/sync_gateway/build_settings.h"

#include <chrono>

namespace murvale::gateway {
namespace {

using nlohmann::json;
using testing::CloudOps;
using testing::outcome;
using testing::TricklingServer;

// Drives `update.check` end to end against a loopback server and judges it by the outcome text,
// the result object and the requests that arrived. A test first stores a feed and its signature
// with `publish`, then calls `check`, which passes the loopback address as `baseUrl`. Server,
// signer, recorded addresses and component state come from the `CloudOps` base. The signature
// covers the exact bytes served, so a feed has to be complete before it is published.
class UpdateCheck : public CloudOps {
protected:
    // Without a third argument the feed is signed as given. Passing one lets a test pair a feed
    // with a signature made over other bytes, by another key or in a broken form.
    void publish(const std::string& channel, const std::string& feed, std::optional<std::string> signature = std::nullopt) {
        cloud_.put_file("/manifest/" + channel + ".json", feed);
        cloud_.put_file("/manifest/" + channel + ".json.sig", signature.value_or(signer_.sign(feed)));
    }
    // The feed is serialised once and that same string is both stored and signed. Dumping
    // separately for each use would let the two drift apart.
    void publish(const std::string& channel, const json& feed) { publish(channel, feed.dump()); }
    // The default 1.3.0 is older than the sample feed's 1.4.0, so a plain `check()` on a valid
    // feed reports an available update.
    json check(const std::string& current = "1.3.0", const std::string& channel = "stable") {
        return call("update.check", {{"currentVersion", current}, {"channel", channel}, {"baseUrl", base()}});
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(cloud_.port()); }
};

TEST_F(UpdateCheck, ASignedFeedAnswersWithTheWindowsEntry) {
    json feed = murvale::testing::sample_feed("stable");
    // Priority 0 and the extra mirror must both survive into the answer, where `base_url` becomes
    // `baseUrl`.
    feed["mirrors"].push_back({{"id", "z"}, {"region", "r"}, {"base_url", "https://z.example"}, {"priority", 0}});
    publish("stable", feed);
    const json r = check("1.3.0");
    ASSERT_EQ(outcome(r), "ok") << r.dump();
    // The whole object is compared, so an added, missing or renamed member fails here, not just a
    // wrong value.
    EXPECT_EQ(r["result"], json::parse(R"({
        "status":"available","currentVersion":"1.3.0","latestVersion":"1.4.0","channel":"stable",
        "notesSummary":"更快的搜索","notesUrl":"https://murvale.example/notes/1.4.0",
        "downloadPage":"https://murvale.example/download","installCmd":"winget install Murvale",
        "scoopCmd":"scoop update murvale",
        "mirrors":[{"id":"global","region":"全球","baseUrl":"https://dl.murvale.example","priority":5},
                   {"id":"cn","region":"中国","baseUrl":"https://cn.murvale.example","priority":1},
                   {"id":"z","region":"r","baseUrl":"https://z.example","priority":0}]})"));

    // Two plain GETs with their Accept headers, no token, nothing else.
    const auto requests = cloud_.requests();
    // Asserted rather than expected, because the lines below index both entries. The feed has to
    // be requested before its signature.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["path"], "/manifest/stable.json");
    EXPECT_EQ(requests[1]["path"], "/manifest/stable.json.sig");
    // Returns the first header whose name matches exactly, case included. The `<absent>` text
    // keeps a missing header distinct from one sent with an empty value.
    const auto header = [](const json& req, const std::string& name) {
        for (const auto& h : req["headers"]) {
            if (h[0] == name) return h[1].get<std::string>();
        }
        return std::string("<absent>");
    };
    EXPECT_EQ(header(requests[0], "Accept"), "application/json");
    EXPECT_EQ(header(requests[1], "Accept"), "text/plain");
    EXPECT_EQ(header(requests[0], "Authorization"), "<absent>");
}

TEST_F(UpdateCheck, VersionsCompareByTheirReleaseSequence) {
    // Each row is feed version, running version, expected status. A full release ranks above its
    // own pre-releases, so 1.4.0 is offered to 1.4.0-beta.3, while 1.4.0-rc.1 is not offered to
    // 1.4.0. Pre-release numbers compare as numbers: rc.01 equals rc.1.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"1.4.0", "1.4.0", "up_to_date"},
        {"1.4.0", "1.5.0", "up_to_date"},
        {"1.4.0", "1.4.0-beta.3", "available"},
        {"1.4.0-rc.1", "1.4.0", "up_to_date"},
        {"1.4.0-rc.2", "1.4.0-rc.1", "available"},
        {"1.4.0-rc.01", "1.4.0-rc.1", "up_to_date"},
    };
    for (const auto& [latest, current, want] : cases) {
        publish("stable", murvale::testing::sample_feed("stable", latest));
        const json r = check(current);
        ASSERT_EQ(outcome(r), "ok") << r.dump();
        EXPECT_EQ(r["result"]["status"], want) << latest << " vs " << current;
        // The version is echoed as the feed wrote it, so 1.4.0-rc.01 keeps its leading zero even
        // though it compares equal to rc.1.
        EXPECT_EQ(r["result"]["latestVersion"], latest);
    }
    // The entry's own version must read.
    publish("stable", murvale::testing::sample_feed("stable", "1.4"));
    // The same missing patch number yields `update_invalid` when it comes from the feed, but
    // `protocol` when it comes from the caller's `currentVersion`.
    EXPECT_EQ(outcome(check()), "update_invalid 版本缺少 patch");
}

TEST_F(UpdateCheck, ArgumentsAreJudgedBeforeAnythingIsFetched) {
    // A missing or wrongly typed argument gets the general communication text, while a well-typed
    // but unacceptable value gets a text of its own. Channel names match exactly, so "Stable" is
    // refused like "alpha".
    const std::pair<json, std::string> cases[] = {
        {{{"currentVersion", "1.0.0"}}, "protocol 同步组件通信出错，请重启 Murvale 后重试"},
        {{{"currentVersion", 1}, {"channel", "stable"}}, "protocol 同步组件通信出错，请重启 Murvale 后重试"},
        {{{"currentVersion", "1.0.0"}, {"channel", "Stable"}}, "protocol 不支持的更新通道"},
        {{{"currentVersion", "1.0.0"}, {"channel", "alpha"}}, "protocol 不支持的更新通道"},
        {{{"currentVersion", "1.0.0"}, {"channel", "rc"}}, "protocol 不支持的更新通道"},
        {{{"currentVersion", "1.0"}, {"channel", "stable"}}, "protocol 版本缺少 patch"},
        {{{"currentVersion", "1.0.0-gamma.1"}, {"channel", "beta"}}, "protocol 不支持的 Murvale 发布通道：gamma"},
        {{{"currentVersion", "1.0.0"}, {"channel", "stable"}, {"baseUrl", "https://d.example/path"}}, "protocol 更新源地址无效"},
        {{{"currentVersion", "1.0.0"}, {"channel", "stable"}, {"baseUrl", "http://d.example:80"}}, "protocol 更新源地址无效"},
        {{{"currentVersion", "1.0.0"}, {"channel", "stable"}, {"baseUrl", 5}}, "protocol 同步组件通信出错，请重启 Murvale 后重试"},
    };
    for (const auto& [args, want] : cases) EXPECT_EQ(outcome(call("update.check", args)), want) << args.dump();
    EXPECT_TRUE(cloud_.requests().empty());
    // `addresses_` gains an entry when a check picks its server, so empty means the arguments were
    // refused before that step.
    EXPECT_TRUE(addresses_.empty());
}

// The fixture serves these checks from the loopback cloud even when the built-in address is
// chosen. Success therefore says nothing about the address; `addresses_` does.
TEST_F(UpdateCheck, ABlankBaseAddressMeansTheBuiltInOne) {
    publish("beta", murvale::testing::sample_feed("beta"));
    const auto built_in = parse_server_address(build::kDefaultUpdateBaseUrl);
    ASSERT_TRUE(built_in.ok());
    for (const json& base : {json(nullptr), json(""), json(" \t ")}) {
        // Cleared each round so that the size of 1 below counts this check alone.
        addresses_.clear();
        EXPECT_EQ(outcome(call("update.check", {{"currentVersion", "1.0.0"}, {"channel", "beta"}, {"baseUrl", base}})), "ok");
        ASSERT_EQ(addresses_.size(), 1u);
        EXPECT_EQ(addresses_[0], *built_in);
    }
    addresses_.clear();
    // The array form gives the arguments by position. Leaving out the third, the base address, has
    // the same effect as a blank one.
    EXPECT_EQ(outcome(call("update.check", json::array({"1.0.0", "beta"}))), "ok");
    EXPECT_EQ(addresses_.at(0), *built_in);
    // One trailing slash is the same address.
    EXPECT_EQ(outcome(call("update.check", {{"currentVersion", "1.0.0"}, {"channel", "beta"}, {"baseUrl", base() + "/"}})), "ok");
    // The signature is the second fetch, so seeing it last shows both went through, and the
    // trailing slash did not double the one in the path.
    EXPECT_EQ(cloud_.last_request()["path"], "/manifest/beta.json.sig");
}

TEST_F(UpdateCheck, DownloadServerAnswersHaveTheirOwnCodes) {
    const std::string feed = murvale::testing::sample_feed("stable").dump();
    const std::string sig = signer_.sign(feed);
    struct Case {
        // Setup is deferred into a function because it has to run after the reset in the loop
        // below; done while the table is built, it would be wiped.
        std::function<void()> setup;
        std::string want;
        std::size_t requests;
    };
    // The request count shows where a check stopped: 1 means the feed response ended it, 2 means
    // the signature was fetched too. The sizes sit on the limits: 1048577 bytes is 1 MiB plus one,
    // and a signature of 4097 bytes is too large while 4096 blanks pass that limit and fail on
    // length. An empty feed is only refused after both fetches. The 302 counts as an error and is
    // not followed.
    const Case cases[] = {
        {[] {}, "not_found 暂未发布该通道的更新信息", 1},
        {[&] { cloud_.put_file("/manifest/stable.json", feed); }, "not_found 暂未发布该通道的更新签名", 2},
        {[&] { cloud_.fault({{"path", "/manifest/stable.json"}, {"status", 503}, {"body", "busy"}}); },
         "update_http_error 检查更新失败（HTTP 503），请稍后重试", 1},
        {[&] { cloud_.fault({{"path", "/manifest/stable.json"}, {"status", 302}, {"headers", {{"Location", "https://x.example/"}}}}); },
         "update_http_error 检查更新失败（HTTP 302），请稍后重试", 1},
        {[&] { publish("stable", feed, sig); cloud_.fault({{"path", "/manifest/stable.json.sig"}, {"status", 500}}); },
         "update_http_error 获取更新签名失败（HTTP 500），请稍后重试", 2},
        {[&] { cloud_.put_file("/manifest/stable.json", std::string(1048577, ' ')); }, "update_invalid 更新清单过大，已拒绝加载", 1},
        // Refused at the feed's own limit, however much the server would send.
        {[&] { cloud_.fault({{"path", "/manifest/stable.json"}, {"status", 200}, {"body", "{}"}, {"pad_to", 67108865}}); },
         "update_invalid 更新清单过大，已拒绝加载", 1},
        {[&] { publish("stable", feed, sig); cloud_.fault({{"path", "/manifest/stable.json.sig"}, {"status", 200}, {"body", "x"}, {"pad_to", 67108865}}); },
         "update_invalid 更新签名过大，已拒绝加载", 2},
        {[&] { publish("stable", "", sig); }, "update_invalid 更新清单大小无效，已拒绝加载", 2},
        {[&] { publish("stable", feed, std::string(4097, 'A')); }, "update_invalid 更新签名过大，已拒绝加载", 2},
        {[&] { publish("stable", feed, std::string(4096, ' ')); }, "update_invalid 更新签名长度无效，已拒绝加载", 2},
        {[&] { publish("stable", feed, "\xFF" + sig); }, "update_invalid 更新签名格式无效", 2},
        {[&] { cloud_.fault({{"path", "/manifest/stable.json"}, {"drop", true}}); },
         "network 无法连接到同步服务（连接被中断，错误 52，接收）", 1},
    };
    for (const auto& c : cases) {
        // The first case needs a server with no files, and each count assumes an empty request
        // log, so nothing may carry over between cases.
        cloud_.control("POST", "/__test/reset");
        c.setup();
        const json r = check();
        EXPECT_EQ(outcome(r), c.want);
        EXPECT_FALSE(r["error"].contains("details")) << r.dump();
        EXPECT_EQ(cloud_.requests().size(), c.requests) << c.want;
    }
}

TEST_F(UpdateCheck, TheFeedIsTrustedOnlyAsSignedAndInTheCheckOrder) {
    const std::string feed = murvale::testing::sample_feed("stable").dump();
    std::string changed = feed;
    // Changes the case of one letter. The length and the JSON syntax stay intact, and the table
    // pairs this text with the signature of the unchanged feed.
    changed[changed.find("winget")] = 'W';
    json other_key = murvale::testing::sample_feed("stable");
    // This feed is signed with the right key and only names another, so it passes the signature
    // check and is refused on the identifier.
    other_key["key_id"] = "mv-release-2025-1";
    json http_mirror = murvale::testing::sample_feed("stable");
    http_mirror["mirrors"][1]["base_url"] = "http://cn.murvale.example";
    json mac_only = murvale::testing::sample_feed("stable");
    // Moves the Windows entry under another platform, leaving a valid feed with nothing for the
    // platform being checked.
    mac_only["platforms"]["macos_universal"] = mac_only["platforms"]["windows_x64"];
    mac_only["platforms"].erase("windows_x64");
    // Carries two faults, a foreign key identifier and an empty mirror list. The expected text
    // names the identifier, which pins that check before the one on mirrors.
    json both_wrong = other_key;
    both_wrong["mirrors"] = json::array();
    json no_scoop = murvale::testing::sample_feed("stable");
    no_scoop["platforms"]["windows_x64"].erase("scoop_cmd");
    json empty_scoop = murvale::testing::sample_feed("stable");
    empty_scoop["platforms"]["windows_x64"]["scoop_cmd"] = "";

    struct Case {
        std::function<void()> setup;
        std::string want;
    };
    const Case cases[] = {
        {[&] { publish("stable", changed, signer_.sign(feed)); }, "update_invalid 更新清单签名校验失败，已拒绝加载"},
        {[&] { publish("stable", feed, murvale::testing::FeedSigner(std::string(32, '\x01')).sign(feed)); },
         "update_invalid 更新清单签名校验失败，已拒绝加载"},
        {[&] { publish("stable", other_key); }, "update_invalid 更新清单签名密钥标识不匹配：期望 mv-release-2026-1，实际 mv-release-2025-1"},
        {[&] { publish("stable", both_wrong); }, "update_invalid 更新清单签名密钥标识不匹配：期望 mv-release-2026-1，实际 mv-release-2025-1"},
        {[&] { publish("stable", http_mirror); }, "update_invalid 更新清单镜像地址必须以 https:// 开头"},
        {[&] { publish("stable", murvale::testing::sample_feed("beta")); }, "update_invalid 更新清单通道不匹配：期望 stable，实际 beta"},
        {[&] { publish("stable", mac_only); }, "not_found 暂未发布当前平台的更新信息"},
    };
    // No reset is needed here: each setup publishes to the same two paths and so replaces both
    // feed and signature.
    for (const auto& c : cases) {
        c.setup();
        EXPECT_EQ(outcome(check()), c.want);
    }

    publish("stable", no_scoop);
    // An absent `scoop_cmd` must stay absent in the answer, whereas an empty one is passed on as
    // an empty string.
    EXPECT_FALSE(check()["result"].contains("scoopCmd"));
    publish("stable", empty_scoop);
    EXPECT_EQ(check()["result"]["scoopCmd"], "");
}

TEST_F(UpdateCheck, AFeedThatTricklesIsCutOffAtTheDownloadDeadline) {
    TricklingServer server;
    // The port stays 0 when the server could not open its socket, and there would be nothing to
    // connect to.
    ASSERT_NE(server.port(), 0);
    // The requested address is ignored and the session opened to the trickling server. The lambda
    // holds the local `server` by reference, so it must not be called after this test body ends.
    state_->client_factory = [&](const ServerAddress&) -> Result<std::unique_ptr<cloud::CloudClient>> {
        return cloud::open_winhttp_session("127.0.0.1", server.port(), false, transport_);
    };
    // The server sends two bytes about every 250 ms, so one second brings roughly 8 of the 100000
    // announced. Data keeps arriving, so only a limit on the whole download can end it.
    state_->update_download_ms = 1000;
    const json r = check();
    // `rfind` with position 0 tests for a prefix, so only the error code is fixed here and not the
    // text after it.
    EXPECT_EQ(outcome(r).rfind("network ", 0), 0u) << r.dump();
    // The check gave up on the download while the server was still sending.
    EXPECT_TRUE(platform::testing::wait_for([&] { return server.dropped(); }, 20000));
}

TEST_F(UpdateCheck, RunsWithoutASessionAndTouchesNone) {
    publish("stable", murvale::testing::sample_feed("stable"));
    EXPECT_EQ(outcome(check()), "ok");
    sign_in();
    // The status is taken before and after a check while signed in; equality shows that the check
    // left the session as it was.
    const json before = call("status");
    EXPECT_EQ(outcome(check()), "ok");
    EXPECT_EQ(call("status"), before);

    // An unsupported platform is a `protocol` error, while macOS is supported and merely has no
    // entry in the sample feed, hence `not_found`.
    state_->platform_id = "linux";
    EXPECT_EQ(outcome(check()), "protocol 当前平台暂不支持更新检查");
    state_->platform_id = "macos";
    EXPECT_EQ(outcome(check()), "not_found 暂未发布当前平台的更新信息");
}

}  // namespace
}  // namespace murvale::gateway
