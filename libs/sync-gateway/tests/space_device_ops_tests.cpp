// Snapshots, trash, space deletion and the device operations against the loopback cloud.

#include "ops_fixture.h"

#include "murvale/cloud/base64.h"

namespace murvale::gateway {
namespace {

using nlohmann::json;
using testing::CloudOps;
using testing::outcome;

// The constants hold the "code message" text that outcome() builds from an error reply. This one
// is expected for arguments of the wrong shape, such as a surplus array element or a number in
// place of a string.
const std::string kGeneric = "protocol 同步组件通信出错，请重启 Murvale 后重试";
const std::string kLocked = "locked 需要输入加密密码或恢复密钥才能继续";
const std::string kNoLogin = "not_logged_in 请先登录 Murvale 账户";

// A base of 0 goes with a record the space does not hold yet. Changing or deleting it afterwards
// names the revision it had, which is 1 after the first push.
json change(const std::string& id, std::int64_t base, const json& body, bool deleted = false) {
    return {{"recordId", id}, {"baseRev", base}, {"deleted", deleted}, {"body", body}};
}

class SpaceOps : public CloudOps {
protected:
    // ASSERT_EQ returns from the function it stands in and so needs a void one. A failed push is
    // recorded but does not stop the calling test by itself.
    void push(const std::string& space, const json& changes) {
        ASSERT_EQ(outcome(call("records.push", {{"spaceId", space}, {"changes", changes}})), "ok");
    }
    // Snapshots are made through the loopback cloud's test control with a chosen day, so the tests
    // need not wait for real days to pass.
    std::string snapshot(const std::string& space, const std::string& day) {
        return cloud_.control("POST", "/__test/snapshot", {{"spaceId", space}, {"day", day}})["id"];
    }
    // Signed in again after a fresh start: the session without the key.
    void lock() {
        // The state is rebuilt first and the key dropped afterwards, so the session stays while
        // whatever needs the key answers kLocked.
        state_ = std::make_unique<GatewayState>(open());
        state_->master_key.reset();
    }
};

TEST_F(SpaceOps, SnapshotsListAndOpenLikeTheLiveRecords) {
    const std::string space = ready();
    EXPECT_EQ(call("snapshots.list", {{"spaceId", space}})["result"], (json{{"snapshots", json::array()}}));
    // The first snapshot sees r1 and r2. Deleting r1 before the second one leaves a count of 1
    // there against 2 in the first.
    push(space, json::array({change("r1", 0, "一"), change("r2", 0, "二")}));
    const std::string first = snapshot(space, "2026-03-04");
    push(space, json::array({change("r1", 1, nullptr, true)}));
    snapshot(space, "2026-03-05");

    // The same operation takes its arguments by position here and by name above.
    const json list = call("snapshots.list", json::array({space}));
    ASSERT_EQ(outcome(list), "ok") << list.dump();
    // The newest day comes first. The newer id is copied from the reply because only the older one
    // was kept, so the comparison is about order, days, counts and the first id.
    EXPECT_EQ(list["result"]["snapshots"],
              json::parse(R"([{"day":"2026-03-05","id":")" + list["result"]["snapshots"][0]["id"].get<std::string>() +
                          R"(","recordCount":1},{"day":"2026-03-04","id":")" + first + R"(","recordCount":2}])"));

    const json got = call("snapshots.get", {{"spaceId", space}, {"snapshotId", first}});
    ASSERT_EQ(outcome(got), "ok") << got.dump();
    // The old snapshot still opens r1 with its text and revision 1, although the live record has
    // been deleted since.
    EXPECT_EQ(got["result"], json::parse(R"({"records":[{"body":"一","recordId":"r1","rev":1},{"body":"二","recordId":"r2","rev":1}]})"));
    EXPECT_EQ(outcome(call("snapshots.get", {{"spaceId", space}, {"snapshotId", "nope"}})), "not_found 找不到该版本");

    // Ids with a slash or a blank stay one path segment.
    cloud_.clear_requests();
    (void)call("snapshots.get", {{"spaceId", "a/b"}, {"snapshotId", "c d"}});
    EXPECT_EQ(cloud_.last_request()["path"], "/v1/spaces/a%2Fb/snapshots/c%20d");
}

TEST_F(SpaceOps, TrashListsDeletedRecordsAndKeepsOnesThatDoNotOpen) {
    const std::string space = ready();
    EXPECT_EQ(call("trash.list", {{"spaceId", space}})["result"], (json{{"records", json::array()}}));
    push(space, json::array({change("r1", 0, "旧的")}));
    push(space, json::array({change("r1", 1, nullptr, true)}));
    const json trash = call("trash.list", {{"spaceId", space}});
    ASSERT_EQ(outcome(trash), "ok") << trash.dump();
    ASSERT_EQ(trash["result"]["records"].size(), 1u);
    EXPECT_EQ(trash["result"]["records"][0]["body"], "旧的");
    // The trash shows the last readable version: the old text with revision 1, which is the base
    // the deletion was made against.
    EXPECT_EQ(trash["result"]["records"][0]["rev"], 1);
    EXPECT_TRUE(trash["result"]["records"][0]["deletedAt"].is_string());

    // A trashed body sealed for another place is listed without its body; a snapshot record
    // like it fails the whole snapshot.
    auto box = cloud::encrypt_record_body(*state_->master_key, "elsewhere", "r9", platform::as_bytes("x"));
    // The box is sealed with the right key but bound to the space "elsewhere", so opening it as a
    // record of this space fails just as damaged data would.
    const std::string foreign = cloud::base64_encode(*box);
    // The scripted reply stands in for the cloud's own trash answer, as a normal push could not
    // put such a record there.
    cloud_.fault({{"path", "/v1/spaces/" + space + "/trash"}, {"status", 200},
                  {"body", json{{"records", json::array({{{"recordId", "r9"}, {"rev", 3}, {"ciphertext", foreign}, {"deletedAt", "t"}}})}}.dump()}});
    EXPECT_EQ(call("trash.list", {{"spaceId", space}})["result"]["records"][0],
              (json{{"recordId", "r9"}, {"rev", 3}, {"deletedAt", "t"}, {"body", nullptr}}));
    // The snapshot reply carries the very same ciphertext, so the different result comes from the
    // operation and not from the data.
    cloud_.fault({{"path", "/v1/spaces/" + space + "/snapshots/s1"}, {"status", 200},
                  {"body", json{{"snapshot", {{"id", "s1"}, {"day", "d"}, {"seq", 1}, {"recordCount", 1}, {"bytes", 1}, {"createdAt", "c"}}},
                                {"records", json::array({{{"recordId", "r9"}, {"rev", 3}, {"ciphertext", foreign}}})}}.dump()}});
    EXPECT_EQ(outcome(call("snapshots.get", {{"spaceId", space}, {"snapshotId", "s1"}})),
              "protocol 云端数据无法解密：密码或恢复密钥不对，或者数据已损坏");
}

TEST_F(SpaceOps, ListingAndDeletingNeedOnlyASessionOpeningNeedsTheKey) {
    const std::string space = ready();
    const std::string device = call("status")["result"]["deviceId"];
    lock();
    EXPECT_EQ(outcome(call("snapshots.list", {{"spaceId", space}})), "ok");
    // No snapshot "x" was ever made, yet the answer is locked and not not_found: the missing key
    // is noticed before the lookup matters.
    EXPECT_EQ(outcome(call("snapshots.get", {{"spaceId", space}, {"snapshotId", "x"}})), kLocked);
    EXPECT_EQ(outcome(call("trash.list", {{"spaceId", space}})), kLocked);
    // Malformed arguments must be refused before anything is deleted; the proper call further down
    // still finds the space.
    EXPECT_EQ(outcome(call("space.delete", json::array({space, "extra"}))), kGeneric);
    EXPECT_EQ(outcome(call("space.delete", {{"spaceId", 7}})), kGeneric);
    ASSERT_EQ(outcome(call("space.delete", {{"spaceId", space}})), "ok");
    EXPECT_EQ(cloud_.last_request()["method"], "DELETE");
    EXPECT_EQ(cloud_.last_request()["path"], "/v1/spaces/" + space);
    // The session and its device stay, also when the space was this computer's own.
    EXPECT_EQ(call("status")["result"]["deviceId"], device);
    // A repeated deletion is an error and not a silent success.
    EXPECT_EQ(outcome(call("space.delete", {{"spaceId", space}})), "not_found 找不到该同步空间");

    // A fresh state has its key again, which trash.list needs in order to get as far as the
    // refused session.
    state_ = std::make_unique<GatewayState>(open());
    for (const char* op : {"snapshots.list", "trash.list", "space.delete"}) {
        // Revoking happens inside the loop because sign_in() at the end of each round makes the
        // session valid again. The first call meets the cloud's refusal and drops the session; the
        // second finds no session left and answers kNoLogin.
        cloud_.revoke("ann@example.com");
        EXPECT_EQ(outcome(call(op, {{"spaceId", space}})), "unauthorized 登录已失效，请重新登录") << op;
        EXPECT_EQ(outcome(call(op, {{"spaceId", space}})), kNoLogin) << op;
        sign_in();
    }
}

class DeviceOps : public CloudOps {};

TEST_F(DeviceOps, RegisterSealsTheNameAndBindsTheSession) {
    sign_in();
    init_keys();
    // The limit counts characters, not bytes: 64 times "机" is 192 bytes in UTF-8 and is accepted,
    // while one more character is refused in either alphabet.
    const std::string name64(64, 'n');
    std::string chinese64;
    for (int i = 0; i < 64; ++i) chinese64 += "机";
    cloud_.clear_requests();
    EXPECT_EQ(outcome(call("device.register", {{"name", name64 + "n"}, {"installId", "i"}})), "protocol 设备名最多 64 个字符");
    EXPECT_EQ(outcome(call("device.register", {{"name", chinese64 + "机"}, {"installId", "i"}})), "protocol 设备名最多 64 个字符");
    // The length is judged locally, so a name that is too long causes no request at all.
    EXPECT_TRUE(cloud_.requests().empty());

    const json r = call("device.register", {{"name", chinese64}, {"installId", "install-1"}});
    ASSERT_EQ(outcome(r), "ok") << r.dump();
    const json sent = json::parse(cloud_.last_request()["body"].get<std::string>());
    // rfind with position 0 is a "starts with" test. It pins the order of the first two keys as
    // well as their presence.
    EXPECT_EQ(cloud_.last_request()["body"].get<std::string>().rfind(R"({"platform":"windows","nameCiphertext":")", 0), 0u);
    // The cloud receives only the hash of the installation id, and the name must not appear in
    // readable form anywhere in the body.
    EXPECT_EQ(sent["installIdHash"], cloud::hash_install_id("install-1"));
    EXPECT_EQ(cloud_.last_request()["body"].get<std::string>().find("机"), std::string::npos);
    EXPECT_EQ(call("status")["result"]["deviceId"], r["result"]["deviceId"]);

    // device.list needs no arguments, and even a bare string in their place does no harm.
    const json list = call("device.list", "ignored");
    ASSERT_EQ(outcome(list), "ok") << list.dump();
    ASSERT_EQ(list["result"]["devices"].size(), 1u);
    const json d = list["result"]["devices"][0];
    EXPECT_EQ(d["name"], chinese64);
    EXPECT_EQ(d["current"], true);
    EXPECT_EQ(d["platform"], "windows");
    EXPECT_EQ(d["spaceId"], r["result"]["spaceId"]);
    // Nothing has been pushed to the new device's space yet, so there is no last sync time and the
    // count is 0.
    EXPECT_EQ(d["lastSyncAt"], nullptr);
    EXPECT_EQ(d["removedAt"], nullptr);
    EXPECT_EQ(d["recordCount"], 0);
    EXPECT_TRUE(d["createdAt"].is_string());
    // There is an upper limit for names but no lower one: an empty name registers.
    EXPECT_EQ(outcome(call("device.register", {{"name", ""}, {"installId", "install-2"}})), "ok");
}

TEST_F(DeviceOps, TheListPairsSpacesAndSurvivesUnreadableNames) {
    sign_in();
    init_keys();
    const json mine = register_device("书房");
    ASSERT_EQ(outcome(call("records.push", {{"spaceId", mine["spaceId"]}, {"changes", json::array({change("r", 0, "x")})}})), "ok");
    const json second = call("device.register", {{"name", "客厅"}, {"installId", "install-2"}})["result"];
    // Deleting the space leaves its device in place, which gives the list an entry with a null
    // spaceId and a count of 0.
    ASSERT_EQ(outcome(call("space.delete", {{"spaceId", second["spaceId"]}})), "ok");

    const json list = call("device.list");
    ASSERT_EQ(list["result"]["devices"].size(), 2u);
    EXPECT_EQ(list["result"]["devices"][0]["recordCount"], 1);
    EXPECT_TRUE(list["result"]["devices"][0]["lastSyncAt"].is_string());
    EXPECT_EQ(list["result"]["devices"][1]["spaceId"], nullptr);
    EXPECT_EQ(list["result"]["devices"][1]["recordCount"], 0);
    // The later registration took over the session, so the second entry is the current one.
    EXPECT_EQ(list["result"]["devices"][1]["current"], true);

    // A name sealed for another account, and two spaces naming one device: the first space wins.
    auto foreign = cloud::encrypt_meta(*state_->master_key, "another-account", "x");
    // Names are bound to the account id. With the same master key, the name sealed for
    // "another-account" cannot be opened here, while this one can.
    const std::string good = cloud::base64_encode(*cloud::encrypt_meta(*state_->master_key, state_->session->account_id, "好"));
    const auto device = [&](const std::string& id, const std::string& name) {
        return json{{"id", id}, {"platform", "macos"}, {"nameCiphertext", name}, {"createdAt", "c"}, {"current", false}};
    };
    // The device id is passed as json so that a space can also belong to no device, as s0 does.
    const auto space = [&](const std::string& id, const json& device_id, int count) {
        return json{{"id", id}, {"kind", "device"}, {"deviceId", device_id}, {"seq", 1}, {"recordCount", count}, {"bytes", 1}, {"updatedAt", "u"}};
    };
    // The listing is joined from two requests, one for devices and one for spaces, so both replies
    // have to be scripted.
    cloud_.fault({{"path", "/v1/devices"}, {"method", "GET"}, {"status", 200},
                  {"body", json{{"devices", json::array({device("A", cloud::base64_encode(*foreign)), device("B", good)})}}.dump()}});
    // Device B is named by s1 with 3 records and by s2 with 5, and the entry must show s1 and 3.
    // The 9 records of s0 must not turn up at any device.
    cloud_.fault({{"path", "/v1/spaces"}, {"method", "GET"}, {"status", 200},
                  {"body", json{{"spaces", json::array({space("s0", nullptr, 9), space("s1", "B", 3), space("s2", "B", 5)})}}.dump()}});
    const json faked = call("device.list");
    ASSERT_EQ(outcome(faked), "ok") << faked.dump();
    // An unreadable name becomes a placeholder text, so one bad entry does not hide the other
    // devices.
    EXPECT_EQ(faked["result"]["devices"][0]["name"], "（无法读取的设备名）");
    EXPECT_EQ(faked["result"]["devices"][0]["spaceId"], nullptr);
    EXPECT_EQ(faked["result"]["devices"][1]["name"], "好");
    EXPECT_EQ(faked["result"]["devices"][1]["spaceId"], "s1");
    EXPECT_EQ(faked["result"]["devices"][1]["recordCount"], 3);

    // The second request failing fails the listing.
    cloud_.fault({{"path", "/v1/spaces"}, {"status", 500}, {"body", R"({"error":{"code":"internal","message":"坏了"}})"}});
    // The cloud's own code and message are passed through, and no partial list is returned.
    EXPECT_EQ(outcome(call("device.list")), "internal 坏了");
}

TEST_F(DeviceOps, AttachTakesOverADeviceAndNeedsItsSpace) {
    sign_in();
    init_keys();
    // Holds both the device id and the space id; a successful takeover must return exactly this
    // pair.
    const json original = register_device("旧电脑");
    const std::string id = original["deviceId"];

    // A reinstalled computer: signed in as the same account, with the key.
    auto fresh = std::make_unique<GatewayState>(open("install-2", dir_.path() / "fresh"));
    sign_in(*fresh, "ann@example.com");
    // The second installation works in its own folder and gets the key from the password.
    ASSERT_EQ(outcome(call_on(*fresh, "keys.unlock", {{"password", "correct horse battery"}})), "ok");

    EXPECT_EQ(outcome(call_on(*fresh, "device.attach", {{"deviceId", id}, {"installId", "install-2"}})),
              "device_in_use 该设备属于另一台电脑");
    // When no takeover was asked for, the field is left out of the body entirely.
    EXPECT_EQ(cloud_.last_request()["body"], R"({"installIdHash":")" + cloud::hash_install_id("install-2") + R"("})");
    // By position, the third element is the takeover flag.
    const json taken = call_on(*fresh, "device.attach", json::array({id, "install-2", true}));
    ASSERT_EQ(outcome(taken), "ok") << taken.dump();
    // The attach request is not the last one: a request to /v1/spaces follows it to find the
    // device's space. That is why this looks among the requests to /v1/devices/.
    EXPECT_EQ(requests_to("/v1/devices/").back()["body"],
              R"({"installIdHash":")" + cloud::hash_install_id("install-2") + R"(","takeover":true})");
    EXPECT_EQ(cloud_.last_request()["path"], "/v1/spaces");
    EXPECT_EQ(taken["result"], original);
    EXPECT_EQ(call_on(*fresh, "status", {})["result"]["deviceId"], id);

    // Without its space the device cannot be continued, but the session already names it.
    ASSERT_EQ(outcome(call("space.delete", {{"spaceId", original["spaceId"]}})), "ok");
    auto third = std::make_unique<GatewayState>(open("install-3", dir_.path() / "third"));
    sign_in(*third, "ann@example.com");
    ASSERT_EQ(outcome(call_on(*third, "keys.unlock", {{"password", "correct horse battery"}})), "ok");
    EXPECT_EQ(outcome(call_on(*third, "device.attach", {{"deviceId", id}, {"installId", "install-3"}, {"takeover", true}})),
              "protocol 找不到该设备的云端数据");
    // The binding is made before the space is looked up, so it remains even though the call as a
    // whole reports an error.
    EXPECT_EQ(call_on(*third, "status", {})["result"]["deviceId"], id);
    // The flag has to be a real boolean; the text "yes" counts as a malformed argument.
    EXPECT_EQ(outcome(call_on(*third, "device.attach", {{"deviceId", id}, {"installId", "i"}, {"takeover", "yes"}})), kGeneric);
}

TEST_F(DeviceOps, RenameAndRemove) {
    sign_in();
    init_keys();
    // Registered first, so it stands at index 0 of the lists below.
    const std::string other = register_device("一")["deviceId"];
    // The last registration is this computer's device.
    const std::string mine = call("device.register", {{"name", "二"}, {"installId", "install-2"}})["result"]["deviceId"];
    ASSERT_EQ(outcome(call("device.rename", json::array({other, "新名字"}))), "ok");
    EXPECT_EQ(cloud_.last_request()["method"], "PATCH");
    EXPECT_EQ(cloud_.last_request()["body"].get<std::string>().rfind(R"({"nameCiphertext":")", 0), 0u);
    EXPECT_EQ(call("device.list")["result"]["devices"][0]["name"], "新名字");
    EXPECT_EQ(outcome(call("device.rename", json::array({other, "a", "b"}))), kGeneric);
    EXPECT_EQ(outcome(call("device.rename", {{"deviceId", other}, {"name", std::string(65, 'x')}})), "protocol 设备名最多 64 个字符");

    // Removing another device leaves this computer signed in; removing its own signs it out.
    ASSERT_EQ(outcome(call("device.remove", {{"deviceId", other}})), "ok");
    EXPECT_EQ(cloud_.last_request()["method"], "DELETE");
    EXPECT_EQ(cloud_.last_request()["path"], "/v1/devices/" + other);
    // A removed device stays in the list and is marked by its removal time; renaming it is then
    // forbidden.
    EXPECT_TRUE(call("device.list")["result"]["devices"][0]["removedAt"].is_string());
    EXPECT_EQ(outcome(call("device.rename", {{"deviceId", other}, {"name", "x"}})), "forbidden 该设备已从账户移除");

    state_ = std::make_unique<GatewayState>(open());
    // Listing and renaming open or seal names and therefore need the key. Removal works on the id
    // alone.
    state_->master_key.reset();
    EXPECT_EQ(outcome(call("device.list")), kLocked);
    EXPECT_EQ(outcome(call("device.rename", {{"deviceId", mine}, {"name", "x"}})), kLocked);
    ASSERT_EQ(outcome(call("device.remove", {{"deviceId", mine}})), "ok") << "the key is not needed";
    EXPECT_EQ(call("status")["result"]["loggedIn"], false);
    // Signing out deletes the session file but keeps the stored master key, so a later sign-in to
    // the same account can use it.
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "sync" / kSessionFileName));
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "sync" / kMasterKeyFileName));
    EXPECT_EQ(outcome(call("device.list")), kNoLogin);
    // The session is gone, so the repeated removal fails on the missing login before the device id
    // plays a part.
    EXPECT_EQ(outcome(call("device.remove", {{"deviceId", mine}})), kNoLogin);
}

TEST_F(DeviceOps, ARefusedTokenEndsTheSession) {
    sign_in();
    init_keys();
    const std::string id = register_device()["deviceId"];
    // Each row has well-formed arguments, so the request really reaches the cloud. device.remove
    // names a foreign id, because removing the own device would end the session for a different
    // reason.
    const std::pair<const char*, json> cases[] = {
        {"device.list", json::object()},
        {"device.register", {{"name", "n"}, {"installId", "i"}}},
        {"device.attach", {{"deviceId", id}, {"installId", "install-1"}}},
        {"device.rename", {{"deviceId", id}, {"name", "n"}}},
        {"device.remove", {{"deviceId", "someone-else"}}},
    };
    for (const auto& [op, args] : cases) {
        state_ = std::make_unique<GatewayState>(open());
        // Confirms before each round that session and key were restored from disk; from the second
        // round on this also checks the sign-in that closed the round before.
        ASSERT_EQ(call("status")["result"]["unlocked"], true);
        cloud_.fault({{"path", "/v1/*"}, {"status", 401}, {"body", R"({"error":{"code":"unauthorized","message":"M"}})"}});
        EXPECT_EQ(outcome(call(op, args)), "unauthorized M") << op;
        EXPECT_EQ(call("status")["result"]["loggedIn"], false) << op;
        // Signed in again, the stored key opens for the same account.
        sign_in();
    }
}

}  // namespace
}  // namespace murvale::gateway
