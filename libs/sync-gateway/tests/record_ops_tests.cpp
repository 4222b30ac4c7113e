// records.pull and records.push against the loopback cloud.

#include "ops_fixture.h"

#include "murvale/cloud/base64.h"

namespace murvale::gateway {
namespace {

using nlohmann::json;
using testing::CloudOps;
using testing::outcome;

// Expected outcomes are written as the error code, a space and the message; a successful reply is
// plain "ok".
const std::string kGeneric = "protocol 同步组件通信出错，请重启 Murvale 后重试";
const std::string kCannotDecrypt = "protocol 云端数据无法解密：密码或恢复密钥不对，或者数据已损坏";

// Builds the object form of a change. Some tests below send the positional form instead: record
// id, base revision, deleted flag, body.
json change(const std::string& id, std::int64_t base, const json& body, bool deleted = false) {
    return {{"recordId", id}, {"baseRev", base}, {"deleted", deleted}, {"body", body}};
}

class RecordOps : public CloudOps {
protected:
    json push(const std::string& space, const json& changes) {
        return call("records.push", {{"spaceId", space}, {"changes", changes}});
    }
    // The default limit of 100 appears in a request path that is compared word for word further
    // down.
    json pull(const std::string& space, std::uint64_t since = 0, std::uint32_t limit = 100) {
        return call("records.pull", {{"spaceId", space}, {"since", since}, {"limit", limit}});
    }
    // A record sealed here, for a pull reply made up by the test.
    std::string sealed(const std::string& space, const std::string& id, std::string_view body) {
        // The space and record id go into the sealing, so the result opens only when it is pulled
        // under that same pair. The state must already hold a master key, so ready has to run
        // first.
        auto box = cloud::encrypt_record_body(*state_->master_key, space, id, platform::as_bytes(body));
        EXPECT_TRUE(box.ok());
        return cloud::base64_encode(*box);
    }
    void reply_to_pull(const std::string& space, const json& records) {
        // The path is given without the query string that a pull adds. The position 7 and the true
        // hasMore are fixed whatever the records are, which lets a test see that they are handed
        // on from the reply.
        cloud_.fault({{"path", "/v1/spaces/" + space + "/records"},
                      {"method", "GET"},
                      {"status", 200},
                      {"body", json{{"records", records}, {"nextSince", 7}, {"hasMore", true}, {"spaceSeq", 7}}.dump()}});
    }
};

TEST_F(RecordOps, PushSealsEveryChangeAndPullOpensThem) {
    const std::string space = ready();
    const json pushed = push(space, json::array({change("r1", 0, "{\"alias\":\"记事本\"}"), change("r2", -5, "two")}));
    ASSERT_EQ(outcome(pushed), "ok") << pushed.dump();
    // Parsed JSON is compared rather than text, so the order of keys in the reply does not matter
    // here.
    EXPECT_EQ(pushed["result"]["results"],
              json::parse(R"([{"conflict":false,"currentRev":null,"ok":true,"recordId":"r1","rev":1},)"
                          R"({"conflict":false,"currentRev":null,"ok":true,"recordId":"r2","rev":1}])"));
    // The cloud sees sealed bytes only, and the negative base revision as 0.
    const std::string body = cloud_.last_request()["body"];
    EXPECT_EQ(body.find("记事本"), std::string::npos);
    // The match stops at the opening quote of the ciphertext, since the sealed text cannot be
    // predicted. It does fix the field order and shows -5 sent as 0.
    EXPECT_NE(body.find(R"("recordId":"r2","baseRev":0,"ciphertext":")"), std::string::npos) << body;

    const json page = pull(space);
    ASSERT_EQ(outcome(page), "ok") << page.dump();
    // Two accepted records move the position on to 2, the value the last pull of this test passes
    // as since.
    EXPECT_EQ(page["result"]["nextSince"], 2);
    EXPECT_EQ(page["result"]["hasMore"], false);
    EXPECT_EQ(page["result"]["records"][0], (json{{"recordId", "r1"}, {"rev", 1}, {"deleted", false}, {"body", "{\"alias\":\"记事本\"}"}}));

    // A stale base revision is the cloud's conflict, reported with its current revision.
    const json again = push(space, json::array({change("r1", 0, "changed elsewhere"), change("r2", 1, nullptr, true)}));
    EXPECT_EQ(again["result"]["results"],
              json::parse(R"([{"conflict":true,"currentRev":1,"ok":false,"recordId":"r1","rev":0},)"
                          R"({"conflict":false,"currentRev":null,"ok":true,"recordId":"r2","rev":2}])"));
    const json after = pull(space, 2);
    // Starting after position 2 leaves out both first versions. Only the deletion is newer,
    // because the refused change to r1 stored nothing.
    ASSERT_EQ(after["result"]["records"].size(), 1u);
    EXPECT_EQ(after["result"]["records"][0], (json{{"recordId", "r2"}, {"rev", 2}, {"deleted", true}, {"body", nullptr}}));
}

TEST_F(RecordOps, PushBatchesAreCheckedWholeBeforeAnythingIsSent) {
    json many = json::array();
    // The ids run from r0 to r500, which is one record more than the limit.
    for (int i = 0; i < 501; ++i) many.push_back(change("r" + std::to_string(i), 0, "b"));
    // The limit comes first, even before the sign-in check.
    EXPECT_EQ(outcome(push("s", many)), "protocol 一次最多上传 500 条记录");
    const std::string space = ready();
    EXPECT_EQ(outcome(push(space, many)), "protocol 一次最多上传 500 条记录");
    // Dropping r500 leaves exactly 500 records, and a batch of that size must still be accepted.
    many.erase(many.size() - 1);
    const json five_hundred = push(space, many);
    ASSERT_EQ(outcome(five_hundred), "ok");
    EXPECT_EQ(five_hundred["result"]["results"].size(), 500u);

    // The log is emptied so that the check after the loop sees only what the bad batches might
    // have sent.
    cloud_.clear_requests();
    // In turn: a live record with a null body, one with no body field, a positional change with
    // five items and one with a fractional base revision. The first two begin with a valid change,
    // so a single bad entry must hold back its whole batch.
    for (const json& bad : {json::array({change("a", 0, "x"), change("b", 0, nullptr)}),
                            json::array({change("a", 0, "x"), json{{"recordId", "b"}, {"baseRev", 0}, {"deleted", false}}}),
                            json::array({json::array({"a", 0, false, "x", "extra"})}),
                            json::array({json::array({"a", 1.5, false, "x"})})}) {
        EXPECT_EQ(outcome(push(space, bad)), kGeneric) << bad.dump();
    }
    EXPECT_TRUE(cloud_.requests().empty());

    // An empty batch is still one request; a deletion goes without a body even when given one.
    ASSERT_EQ(outcome(push(space, json::array())), "ok");
    EXPECT_EQ(cloud_.last_request()["body"], R"({"changes":[]})");
    EXPECT_EQ(push(space, json::array())["result"]["results"], json::array());
    // The record r0 was stored by the batch of 500 and stands at revision 1, so base 1 is current.
    // The positional form is accepted just like the object form.
    ASSERT_EQ(outcome(push(space, json::array({json::array({"r0", 1, true, "ignored"})}))), "ok");
    EXPECT_EQ(cloud_.last_request()["body"], R"({"changes":[{"recordId":"r0","baseRev":1,"ciphertext":null,"deleted":true}]})");
}

TEST_F(RecordOps, OutcomesComeFromTheRepliesListsInRequestOrder) {
    const std::string space = ready();
    // A made-up reply can hold what an ordinary one would not: an id in both lists, an id nobody
    // asked for and no word about a requested one.
    cloud_.fault({{"path", "/v1/spaces/" + space + "/records"},
                  {"method", "POST"},
                  {"status", 200},
                  {"body", R"({"applied":[{"recordId":"both","rev":4,"seq":1},{"recordId":"extra","rev":9,"seq":2}],)"
                           R"("conflicts":[{"recordId":"both","currentRev":3,"ciphertext":null,"deleted":false},)"
                           R"({"recordId":"c","currentRev":6,"ciphertext":"AA==","deleted":true}],"spaceSeq":2})"}});
    const json r = push(space, json::array({change("none", 0, "x"), change("both", 0, "x"), change("c", 0, "x"), change("c", 1, "y")}));
    ASSERT_EQ(outcome(r), "ok") << r.dump();
    // Results follow the request and are matched by id. An id in neither list is neither ok nor a
    // conflict, "both" counts as applied with revision 4, the two changes to "c" each get the same
    // conflict, and "extra" is dropped.
    EXPECT_EQ(r["result"]["results"],
              json::parse(R"([{"conflict":false,"currentRev":null,"ok":false,"recordId":"none","rev":0},)"
                          R"({"conflict":false,"currentRev":null,"ok":true,"recordId":"both","rev":4},)"
                          R"({"conflict":true,"currentRev":6,"ok":false,"recordId":"c","rev":0},)"
                          R"({"conflict":true,"currentRev":6,"ok":false,"recordId":"c","rev":0}])"));
}

TEST_F(RecordOps, PullLimitsAreClampedAndNumbersSentAsWritten) {
    const std::string space = ready();
    // Pairs of the limit asked for and the limit sent: 0 is raised to 1 and 5000 cut to 1000. The
    // last one is the largest 32-bit value, which is still accepted and then cut.
    const std::pair<std::uint64_t, std::string> limits[] = {{0, "1"}, {1, "1"}, {1000, "1000"}, {5000, "1000"}, {4294967295u, "1000"}};
    for (const auto& [limit, sent] : limits) {
        ASSERT_EQ(outcome(pull(space, 0, static_cast<std::uint32_t>(limit))), "ok");
        EXPECT_EQ(cloud_.last_request()["path"], "/v1/spaces/" + space + "/records?since=0&limit=" + sent);
    }
    // This position is the largest signed 64-bit number. It must stay an integer both ways,
    // because a double would round it up to 9223372036854775808.
    cloud_.fault({{"path", "/v1/spaces/" + space + "/records"},
                  {"status", 200},
                  {"body", R"({"records":[],"nextSince":9223372036854775807,"hasMore":false,"spaceSeq":0})"}});
    const json far = pull(space, 9223372036854775807ull);
    EXPECT_EQ(cloud_.last_request()["path"], "/v1/spaces/" + space + "/records?since=9223372036854775807&limit=100");
    EXPECT_EQ(far["result"]["nextSince"], 9223372036854775807ull);

    cloud_.clear_requests();
    // In turn: a limit one past the 32-bit range, a negative position, a missing limit, a position
    // written as a fraction and one written as text. Values out of range are refused, not clamped.
    const json bad[] = {
        {{"spaceId", space}, {"since", 0}, {"limit", 4294967296ull}},
        {{"spaceId", space}, {"since", -1}, {"limit", 1}},
        {{"spaceId", space}, {"since", 0}},
        {{"spaceId", space}, {"since", 1.0}, {"limit", 1}},
        {{"spaceId", space}, {"since", "0"}, {"limit", 1}},
    };
    for (const auto& args : bad) EXPECT_EQ(outcome(call("records.pull", args)), kGeneric) << args.dump();
    EXPECT_TRUE(cloud_.requests().empty());
    // The same three arguments also work by position: space, since, limit.
    EXPECT_EQ(outcome(call("records.pull", json::array({space, 0, 10}))), "ok");
}

TEST_F(RecordOps, APageIsReturnedWholeOrNotAtAll) {
    const std::string space = ready();
    // Deleted records and records without a body are not opened.
    reply_to_pull(space, json::array({
                             {{"recordId", "d"}, {"rev", 2}, {"seq", 1}, {"ciphertext", "AAAA"}, {"deleted", true}, {"updatedAt", "t"}},
                             {{"recordId", "n"}, {"rev", 1}, {"seq", 2}, {"ciphertext", nullptr}, {"deleted", false}, {"updatedAt", "t"}},
                             {{"recordId", "ok"}, {"rev", 1}, {"seq", 3}, {"ciphertext", sealed(space, "ok", "体")}, {"deleted", false}, {"updatedAt", "t"}},
                         }));
    // The deleted record carries "AAAA", which is no sealed body, so a successful page shows that
    // its ciphertext was left alone.
    const json page = pull(space);
    ASSERT_EQ(outcome(page), "ok") << page.dump();
    EXPECT_EQ(page["result"]["records"][0]["body"], nullptr);
    EXPECT_EQ(page["result"]["records"][1]["body"], nullptr);
    EXPECT_EQ(page["result"]["records"][2]["body"], "体");
    EXPECT_EQ(page["result"]["hasMore"], true);

    // The first two are sealed properly but for another space and for another record id, so they
    // fail to decrypt. The third decrypts, but its bytes are not valid UTF-8, which gives a
    // different message.
    const std::pair<json, std::string> broken[] = {
        {{{"recordId", "x"}, {"rev", 1}, {"seq", 1}, {"ciphertext", sealed("another-space", "x", "b")}, {"deleted", false}, {"updatedAt", "t"}},
         kCannotDecrypt},
        {{{"recordId", "x"}, {"rev", 1}, {"seq", 1}, {"ciphertext", sealed(space, "y", "b")}, {"deleted", false}, {"updatedAt", "t"}},
         kCannotDecrypt},
        {{{"recordId", "x"}, {"rev", 1}, {"seq", 1}, {"ciphertext", sealed(space, "x", "\xFF\xFE")}, {"deleted", false}, {"updatedAt", "t"}},
         "protocol 云端记录内容无法读取"},
    };
    for (const auto& [record, want] : broken) {
        // A good record comes first, so the failure has to discard one that could be opened
        // already.
        reply_to_pull(space, json::array({{{"recordId", "fine"}, {"rev", 1}, {"seq", 1}, {"ciphertext", sealed(space, "fine", "b")},
                                           {"deleted", false}, {"updatedAt", "t"}},
                                          record}));
        EXPECT_EQ(outcome(pull(space)), want);
    }
}

TEST_F(RecordOps, RecordsCopiedIntoAnotherSpaceDoNotOpen) {
    const std::string space = ready();
    ASSERT_EQ(outcome(push(space, json::array({change("r1", 0, "mine")}))), "ok");
    // Registering a second installation on the same state gives another space under the same
    // master key. Any failure to open the copies therefore comes from the space they were sealed
    // for, not from the key.
    const json second = call("device.register", {{"name", "另一台"}, {"installId", "install-9"}});
    const std::string other_space = second["result"]["spaceId"];
    cloud_.control("POST", "/__test/copy-records", {{"from", space}, {"to", other_space}});
    EXPECT_EQ(outcome(pull(other_space)), kCannotDecrypt);
    // The originals still open, so the copying did not harm them.
    EXPECT_EQ(outcome(pull(space)), "ok");
}

// The guards are met in order: signed in first, then unlocked. The made-up space "s" never matters
// while either of them stops the call.
TEST_F(RecordOps, GuardsAndTheEndOfTheSession) {
    const json args = {{"spaceId", "s"}, {"since", 0}, {"limit", 1}};
    EXPECT_EQ(outcome(call("records.pull", args)), "not_logged_in 请先登录 Murvale 账户");
    sign_in();
    EXPECT_EQ(outcome(call("records.pull", args)), "locked 需要输入加密密码或恢复密钥才能继续");
    EXPECT_EQ(outcome(push("s", json::array())), "locked 需要输入加密密码或恢复密钥才能继续");
    init_keys();
    const std::string space = register_device()["spaceId"];
    // With both guards passed the request reaches the cloud, and now the unknown space is what
    // fails.
    EXPECT_EQ(outcome(call("records.pull", {{"spaceId", "no-such-space"}, {"since", 0}, {"limit", 1}})),
              "not_found 找不到该同步空间");
    cloud_.fault({{"path", "/v1/spaces/" + space + "/records"}, {"status", 413},
                  {"body", R"({"error":{"code":"quota_exceeded","message":"云端空间已满","details":{"quotaBytes":1}}})"}});
    const json full = push(space, json::array({change("r", 0, "x")}));
    // The cloud's own code, message and details come through unchanged.
    EXPECT_EQ(full["error"], (json{{"code", "quota_exceeded"}, {"message", "云端空间已满"}, {"details", {{"quotaBytes", 1}}}}));

    cloud_.revoke("ann@example.com");
    // The first refused call ends the local session, so the pull after it is stopped by the
    // sign-in guard. Swapping the two calls would swap which one sees which error.
    EXPECT_EQ(outcome(push(space, json::array({change("r", 0, "x")}))), "unauthorized 登录已失效，请重新登录");
    EXPECT_EQ(outcome(pull(space)), "not_logged_in 请先登录 Murvale 账户");
}

}  // namespace
}  // namespace murvale::gateway

namespace murvale::gateway {
namespace {

class SlowCloud : public RecordOps {
protected:
    void SetUp() override {
        // The timeouts are shortened before the base class opens the state, so every client opened
        // for it gets them.
        transport_.timeouts.receive_ms = 1000;
        transport_.timeouts.send_ms = 1000;
        RecordOps::SetUp();
    }
};

TEST_F(SlowCloud, NoAnswerWithinTheTimeOutIsANetworkErrorAndKeepsTheSession) {
    const std::string space = ready();
    // The answer is held back for 3000 ms against a receive timeout of 1000 ms, so the client
    // gives up first and the 204 plays no part.
    cloud_.fault({{"path", "/v1/spaces/" + space + "/records"}, {"delay_ms", 3000}, {"status", 204}});
    const json r = pull(space);
    EXPECT_EQ(r["error"], (json{{"code", "network"},
                                {"message", "无法连接云端服务，请检查网络后重试"},
                                {"details", {{"transport", "无法连接到同步服务（连接超时，错误 28，接收）"}}}}));
    // A timeout says nothing about the session, so the keys stay unlocked and the next pull works
    // without a new sign-in.
    EXPECT_EQ(call("status")["result"]["unlocked"], true);
    EXPECT_EQ(outcome(pull(space)), "ok");
}

}  // namespace
}  // namespace murvale::gateway
