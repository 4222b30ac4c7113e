// The cloud service's records and typed calls: the reading rules of every reply and the exact
// request bodies.

#include "loopback_cloud.h"
#include "murvale/cloud/base64.h"
#include "murvale/cloud/cloud_api.h"

#include <gtest/gtest.h>

namespace murvale::cloud {
namespace {

using murvale::testing::LoopbackCloud;
using nlohmann::json;

std::string text(const SecureString& s) { return {s.data(), s.size()}; }

const std::string kRecord =
    R"({"recordId":"r1","rev":3,"seq":9,"ciphertext":"AAEC","deleted":false,"updatedAt":"2026-03-05T10:00:00Z"})";

std::string pull_with(const std::string& record) {
    return R"({"records":[)" + record + R"(],"nextSince":9,"hasMore":false,"spaceSeq":9})";
}

TEST(CloudRecords, RecordsFollowTheReadingRules) {
    auto ok = read_pull_response(pull_with(kRecord));
    ASSERT_TRUE(ok);
    ASSERT_EQ(ok->records.size(), 1u);
    EXPECT_EQ(ok->records[0].rev, 3);
    EXPECT_EQ(*ok->records[0].ciphertext, (Bytes{0, 1, 2}));

    struct Case {
        std::string record;
        bool readable;
        const char* why;
    };
    const Case cases[] = {
        {R"({"recordId":"r1","rev":3,"seq":9,"deleted":true,"updatedAt":"t"})", false, "ciphertext must be present"},
        {R"({"recordId":"r1","rev":3,"seq":9,"ciphertext":null,"deleted":true,"updatedAt":"t"})", true, "null ciphertext"},
        {R"({"updatedAt":"t","deleted":false,"ciphertext":"AAEC","seq":9,"rev":3,"recordId":"r1","extra":{"a":[1]}})", true,
         "any order, unknown members"},
        {R"({"recordId":"r1","rev":-1,"seq":9,"ciphertext":null,"deleted":true,"updatedAt":"t"})", false, "negative"},
        {R"({"recordId":"r1","rev":1.5,"seq":9,"ciphertext":null,"deleted":true,"updatedAt":"t"})", false, "fraction"},
        {R"({"recordId":"r1","rev":1e3,"seq":9,"ciphertext":null,"deleted":true,"updatedAt":"t"})", false, "exponent"},
        {R"({"recordId":"r1","rev":"3","seq":9,"ciphertext":null,"deleted":true,"updatedAt":"t"})", false, "string"},
        {R"({"recordId":"r1","rev":9223372036854775808,"seq":9,"ciphertext":null,"deleted":true,"updatedAt":"t"})", false,
         "beyond a signed revision"},
        {R"({"recordId":"r1","rev":3,"seq":18446744073709551615,"ciphertext":null,"deleted":true,"updatedAt":"t"})", true,
         "largest u64"},
        {R"({"recordId":"r1","rev":3,"seq":9,"ciphertext":"AAE","deleted":false,"updatedAt":"t"})", false, "unpadded base64"},
        {R"({"recordId":"r1","rev":3,"seq":9,"ciphertext":"AAF=","deleted":false,"updatedAt":"t"})", false,
         "non-zero trailing bits"},
        {R"({"recordId":"r1","rev":3,"rev":4,"seq":9,"ciphertext":null,"deleted":true,"updatedAt":"t"})", false,
         "listed member twice"},
        {R"({"recordId":"r1","rev":3,"seq":9,"ciphertext":null,"deleted":true,"updatedAt":"t","x":1,"x":2})", true,
         "unlisted member twice"},
        {R"(["r1",3,9,null,true,"t"])", false, "array form"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_pull_response(pull_with(c.record)).has_value(), c.readable) << c.why;

    EXPECT_FALSE(read_pull_response(pull_with(kRecord) + " {}"));
    EXPECT_FALSE(read_pull_response(R"({"records":[],"nextSince":0,"hasMore":false})")) << "spaceSeq is required";
    EXPECT_TRUE(read_pull_response("\r\n\t " + pull_with(kRecord) + " \n"));
}

TEST(CloudRecords, OptionalMembersMayBeAbsentOrNull) {
    const std::string device_base = R"("id":"d1","platform":"windows","nameCiphertext":"AAEC","createdAt":"c","current":true)";
    for (const std::string& extra : {std::string(), std::string(R"(,"lastSyncAt":null,"removedAt":null)")}) {
        auto d = read_device("{" + device_base + extra + "}");
        ASSERT_TRUE(d) << extra;
        EXPECT_FALSE(d->last_sync_at);
        EXPECT_FALSE(d->removed_at);
    }
    auto d = read_device("{" + device_base + R"(,"lastSyncAt":"l","removedAt":"r"})");
    ASSERT_TRUE(d);
    EXPECT_EQ(*d->last_sync_at, "l");
    EXPECT_FALSE(read_device("{" + device_base + R"(,"lastSyncAt":5})"));

    const std::string me = R"({"id":"a","email":"e","storageUsedBytes":1,"hasPassword":false,"hasKeyEnvelope":true})";
    ASSERT_TRUE(read_me(me));
    EXPECT_FALSE(read_me(me)->session_device_id);
    auto login = read_login_response(R"({"token":"t","isNewAccount":false,"me":)" + me + "}");
    ASSERT_TRUE(login);
    EXPECT_EQ(text(login->token), "t");
    EXPECT_FALSE(read_login_response(R"({"token":"t","me":)" + me + "}")) << "isNewAccount is required";
}

TEST(CloudRecords, KeyEnvelopeParametersKeepTheirRanges) {
    const auto envelope = [](const std::string& memory) {
        return R"({"version":1,"kdf":{"alg":"argon2id","memoryKiB":)" + memory +
               R"(,"iterations":3,"parallelism":1,"salt":"AAAAAAAAAAAAAAAAAAAAAA=="},"passwordWrapped":"AA==",)"
               R"("recoveryWrapped":"AA==","updatedAt":"u"})";
    };
    auto e = read_key_envelope(envelope("4294967295"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kdf.memory_kib, 4294967295u);
    EXPECT_EQ(e->kdf.salt.size(), 16u);
    EXPECT_FALSE(read_key_envelope(envelope("4294967296")));
}

TEST(CloudRecords, BodiesAreCompactWithMembersInTheServiceOrder) {
    KeyEnvelopeWrite w;
    w.expected_version = 4;
    w.kdf = Kdf{"argon2id", 65536, 3, 1, Bytes{1, 2}};
    w.password_wrapped = Bytes{3};
    w.recovery_wrapped = Bytes{4, 5};
    EXPECT_EQ(text(key_envelope_body(w)),
              R"({"expectedVersion":4,"kdf":{"alg":"argon2id","memoryKiB":65536,"iterations":3,"parallelism":1,)"
              R"("salt":"AQI="},"passwordWrapped":"Aw==","recoveryWrapped":"BAU="})");

    std::vector<PushChangeOut> changes{{"r1", 7, Bytes{1}, false}, {"r\"2", -5, std::nullopt, true}};
    EXPECT_EQ(text(push_body(changes)),
              R"({"changes":[{"recordId":"r1","baseRev":7,"ciphertext":"AQ==","deleted":false},)"
              R"({"recordId":"r\"2","baseRev":0,"ciphertext":null,"deleted":true}]})");
    EXPECT_EQ(text(push_body({})), R"({"changes":[]})");
    EXPECT_EQ(text(email_password_body("a\n@b", "p\x01w")), "{\"email\":\"a\\n@b\",\"password\":\"p\\u0001w\"}");
    EXPECT_EQ(hex_lower(Bytes{0x00, 0xAB, 0x7f}), "00ab7f");
}

class CloudCalls : public ::testing::Test {
protected:
    void SetUp() override {
        auto c = open_winhttp_session("127.0.0.1", cloud_.port(), false);
        ASSERT_TRUE(c.ok());
        client_ = std::move(*c);
    }
    LoopbackCloud cloud_;
    std::unique_ptr<CloudClient> client_;
};

TEST_F(CloudCalls, EachCallUsesItsMethodPathAndBody) {
    client_->set_bearer_token("tok");
    struct Case {
        std::function<void()> call;
        const char* method;
        const char* path;
        const char* body;
    };
    const Case cases[] = {
        {[&] { (void)attach_device(*client_, "d/1", "ab", false); }, "POST", "/v1/devices/d%2F1/attach",
         R"({"installIdHash":"ab"})"},
        {[&] { (void)attach_device(*client_, "d1", "ab", true); }, "POST", "/v1/devices/d1/attach",
         R"({"installIdHash":"ab","takeover":true})"},
        {[&] { (void)rename_device(*client_, "d1", Bytes{1}); }, "PATCH", "/v1/devices/d1", R"({"nameCiphertext":"AQ=="})"},
        {[&] { (void)register_device(*client_, "windows", Bytes{1}, "ff"); }, "POST", "/v1/devices",
         R"({"platform":"windows","nameCiphertext":"AQ==","installIdHash":"ff"})"},
        {[&] { (void)remove_device(*client_, "d 1"); }, "DELETE", "/v1/devices/d%201", ""},
        {[&] { (void)delete_space(*client_, "s1"); }, "DELETE", "/v1/spaces/s1", ""},
        {[&] { (void)pull_records(*client_, "a b", 0, 500); }, "GET", "/v1/spaces/a%20b/records?since=0&limit=500", ""},
        {[&] { (void)fetch_trash(*client_, "s1"); }, "GET", "/v1/spaces/s1/trash", ""},
        {[&] { (void)fetch_snapshots(*client_, "s1"); }, "GET", "/v1/spaces/s1/snapshots", ""},
        {[&] { (void)fetch_snapshot(*client_, "s1", "x/y"); }, "GET", "/v1/spaces/s1/snapshots/x%2Fy", ""},
        {[&] { (void)delete_account(*client_, "e@x"); }, "DELETE", "/v1/me", R"({"confirmEmail":"e@x"})"},
        {[&] { (void)logout(*client_); }, "POST", "/v1/auth/logout", ""},
        {[&] { (void)start_email_login(*client_, "e@x"); }, "POST", "/v1/auth/email/start", R"({"email":"e@x"})"},
        {[&] { (void)verify_email_login(*client_, "e@x", "123"); }, "POST", "/v1/auth/email/verify",
         R"({"email":"e@x","code":"123"})"},
    };
    for (const auto& c : cases) {
        c.call();
        const json r = cloud_.last_request();
        EXPECT_EQ(r["method"], c.method) << c.path;
        EXPECT_EQ(r["path"], c.path);
        EXPECT_EQ(r["body"], c.body) << c.path;
    }
}

TEST_F(CloudCalls, ARecordThatIsNotTheEndpointsGivesTheUnrecognisedReplyWithItsStatus) {
    cloud_.fault({{"status", 204}});
    auto me = fetch_me(*client_);
    ASSERT_FALSE(me.ok());
    EXPECT_EQ(me.error().code, "protocol");
    EXPECT_EQ(me.error().message, kUnrecognizedMessage);
    EXPECT_EQ(me.error().status, 204);

    // The same answer is a success where the reply is not read.
    cloud_.fault({{"status", 204}});
    EXPECT_TRUE(remove_device(*client_, "d1").ok());
    cloud_.fault({{"status", 200}, {"body", "<html/>"}});
    EXPECT_TRUE(delete_space(*client_, "s1").ok());

    cloud_.fault({{"status", 201}, {"body", R"({"devices":[{"id":"d"}]})"}});
    auto list = fetch_devices(*client_);
    ASSERT_FALSE(list.ok());
    EXPECT_EQ(list.error().status, 201);
}

}  // namespace
}  // namespace murvale::cloud
