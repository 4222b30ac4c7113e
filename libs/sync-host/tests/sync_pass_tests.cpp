// Sync passes through the real murvale-sync against the loopback cloud, on a real library.

#include "loopback_cloud.h"
#include "murvale/platform/test_support.h"
#include "murvale/runtime/command_index.h"
#include "murvale/sync/record_body.h"
#include "murvale/sync_host/account_texts.h"
#include "murvale/sync_host/sync_pass.h"

#include <gtest/gtest.h>

#include <set>

namespace murvale::sync_host {
namespace {

using nlohmann::json;

const std::string kEmail = "ann@example.com";

// Holds one local library, one cloud and one component client per test. A test calls open() first,
// then drives run_sync_pass and judges it from three sides: the returned stats, the key-value
// entries and outbox of the library, and the requests the cloud logged.
class SyncPass : public ::testing::Test {
protected:
    // The order matters: the account must exist before the login, and the login and keys come
    // before the device registration that yields the space id. Like the other helpers with ASSERT
    // macros it returns void, because those macros leave the function with a bare return.
    void open(std::uint64_t demo) {
        auto service = runtime::open_runtime_service(dir_.path() / "data", demo, 1);
        ASSERT_TRUE(service.ok()) << service.message();
        service_.emplace(std::move(*service));
        cloud_.control("POST", "/__test/accounts", {{"email", kEmail}, {"password", "login-password-1"}});

        SyncLaunchConfig config;
        config.program = MURVALE_SYNC_PROGRAM;
        config.arguments = sync_component_args(dir_.path() / "data", "install-1", cloud_.address());
        // Points the component's XDG configuration directory into the temporary directory, apart
        // from the user's own.
        config.environment = {{"XDG_CONFIG_HOME", (dir_.path() / "config").string()}};
        client_ = std::make_shared<SyncClient>(config);
        ASSERT_TRUE(call("auth.password", {{"email", kEmail}, {"password", "login-password-1"}}));
        ASSERT_TRUE(call("keys.init", {{"password", "春天的第一场雨 1234"}}));
        auto reg = call("device.register", {{"name", "书房电脑"}, {"installId", "install-1"}});
        ASSERT_TRUE(reg);
        space_ = std::string(sync::view_of(reg->at("spaceId")));
        // run_sync_pass finds its space through this entry; without it the pass is refused as not
        // set up.
        write_kv({{"device_space_id", space_}});
    }

    void TearDown() override {
        // The client is let go before the library is shut down. The service is empty when open()
        // failed early, hence the check.
        client_.reset();
        if (service_) runtime::shutdown_runtime_service(*service_);
    }

    SyncOutcome<sync::Value> call(const std::string& op, const json& args) {
        // The test's json and sync::Value are different basic_json types, the latter with zeroing
        // strings, so the arguments cross over as text.
        auto v = sync::parse_value(args.dump());
        return client_->call(op, *v);
    }

    // An entry with the value nullopt clears its key.
    void write_kv(std::vector<runtime::SyncKeyEntry> entries) {
        ASSERT_TRUE(map_kv_write_result(runtime::request_write_sync_value(*service_, std::move(entries))).ok());
    }
    // An absent key gives nullopt. A failed read gives it too, but also marks the test as failed.
    std::optional<std::string> kv(const std::string& key) {
        auto v = map_kv_read_result(runtime::read_sync_value(*service_, key));
        EXPECT_TRUE(v.ok());
        return v.ok() ? *v : std::nullopt;
    }
    std::size_t outbox_size() {
        // The limit is far above the 1,200 rows the largest test queues, so the batch holds the
        // whole outbox.
        auto rows = map_kv_read_result(runtime::read_outbox_batch(*service_, 100000, true));
        EXPECT_TRUE(rows.ok());
        return rows.ok() ? rows->size() : 0;
    }

    // The changes of every push the cloud received, in order.
    std::vector<json> pushes() {
        std::vector<json> out;
        // Kept in a local: the range of a range-for over a member of a temporary would dangle.
        const json all = cloud_.control("GET", "/__test/requests");
        for (const auto& r : all["requests"])
            if (r["method"] == "POST" && r["path"] == "/v1/spaces/" + space_ + "/records")
                out.push_back(json::parse(r["body"].get<std::string>())["changes"]);
        return out;
    }
    std::vector<std::size_t> push_sizes() {
        std::vector<std::size_t> sizes;
        for (const auto& p : pushes()) sizes.push_back(p.size());
        return sizes;
    }
    // Empties the cloud's request log, so that later checks see only what the next pass sends.
    void forget_requests() { cloud_.control("DELETE", "/__test/requests"); }

    // Every live record of the space, read back through the component.
    std::vector<PulledRecord> pull_all() {
        std::vector<PulledRecord> out;
        std::int64_t since = 0;
        for (;;) {
            // Pages through the space from revision 0, 500 records at a time, each page starting
            // where the last one said to go on. The 1,200 records of the largest test take three
            // pages. An error fails the test and ends the loop with what was read so far.
            auto page = request_records_pull(*client_, space_, since, 500);
            EXPECT_TRUE(page) << (page ? "" : page.error().message);
            if (!page) break;
            out.insert(out.end(), page->records.begin(), page->records.end());
            if (!page->hasMore) break;
            since = static_cast<std::int64_t>(page->nextSince);
        }
        return out;
    }

    std::vector<Command> commands() { return runtime::list_commands(*service_); }

    // The first upload, then the pass that sends what was queued before it.
    void settle() {
        // One pass is not enough: the first upload sends the whole library but leaves the rows
        // already queued in the outbox. With those gone too, the next pass carries just the edits
        // a test makes afterwards.
        for (int i = 0; i < 2; ++i) {
            auto r = run_sync_pass(*service_, *client_, true);
            ASSERT_TRUE(r) << r.error().message;
        }
        ASSERT_EQ(outbox_size(), 0u);
    }

    void edit(const Command& c, const std::string& title) {
        Command changed = c;
        changed.title = title;
        auto saved = runtime::request_save_command(*service_, changed);
        ASSERT_TRUE(saved.ok());
        // Waits for the reply, so the save has been carried out before a following pass reads the
        // outbox.
        auto reply = saved->recv();
        ASSERT_TRUE(reply && reply->ok()) << (reply ? reply->message() : "gone");
    }

    std::map<std::int64_t, std::string> uids() {
        auto v = map_kv_read_result(runtime::read_command_uids(*service_));
        EXPECT_TRUE(v.ok());
        return v.ok() ? *v : std::map<std::int64_t, std::string>{};
    }

    // Declared first and so destroyed last, after the cloud, the service and the client whose
    // files lie in it.
    platform::testing::TempDir dir_;
    murvale::testing::LoopbackCloud cloud_;
    std::optional<runtime::RuntimeService> service_;
    std::shared_ptr<SyncClient> client_;
    std::string space_;
};

TEST_F(SyncPass, WithoutASpaceNothingIsWritten) {
    open(3);
    // Takes back the space id that open() stored.
    write_kv({{"device_space_id", std::nullopt}});
    auto r = run_sync_pass(*service_, *client_, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (SyncError{"local", "本机尚未开通同步"}));
    EXPECT_EQ(kv("last_sync_ms"), std::nullopt);
    // A device without a space is not a failed sync, so neither the time nor an error is recorded.
    EXPECT_EQ(kv("last_error"), std::nullopt);
}

TEST_F(SyncPass, FirstUploadGoesInBatchesOf500AndReadsBack) {
    open(1200);
    forget_requests();
    auto r = run_sync_pass(*service_, *client_, true);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, (SyncPassStats{1200, 0, 0}));
    EXPECT_EQ(push_sizes(), (std::vector<std::size_t>{500, 500, 200}));
    // The cursor appears once every batch of the first upload has gone through. Its presence is
    // what tells later passes that the upload is complete.
    EXPECT_EQ(kv("cursor:" + space_), "0");
    EXPECT_EQ(kv("last_error"), std::nullopt);
    EXPECT_TRUE(kv("last_sync_ms"));

    const auto records = pull_all();
    ASSERT_EQ(records.size(), 1200u);
    std::set<std::string> aliases;
    for (const auto& rec : records) {
        ASSERT_TRUE(rec.body);
        auto decoded = sync::command_from_record(*rec.body);
        ASSERT_TRUE(decoded.ok()) << decoded.message();
        aliases.insert(decoded->command.alias);
    }
    std::set<std::string> local;
    for (const auto& c : commands()) local.insert(c.alias);
    // Comparing sets leaves the order of the pulled records out of the check.
    EXPECT_EQ(aliases, local);

    // The rows queued before the first upload follow; they carry the acknowledged revisions.
    forget_requests();
    auto queued = run_sync_pass(*service_, *client_, true);
    ASSERT_TRUE(queued) << queued.error().message;
    // The same 1,200 records go out a second time, and the zero conflicts show that the revisions
    // from the first upload were stored and used.
    EXPECT_EQ(*queued, (SyncPassStats{1200, 0, 0}));
    EXPECT_EQ(push_sizes(), (std::vector<std::size_t>{500, 500, 200}));
    EXPECT_EQ(outbox_size(), 0u);

    // Nothing left to send: no push, one probe pull.
    forget_requests();
    auto again = run_sync_pass(*service_, *client_, true);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(*again, SyncPassStats{});
    EXPECT_TRUE(pushes().empty());
    bool probed = false;
    const json requests = cloud_.control("GET", "/__test/requests");
    for (const auto& req : requests["requests"])
        if (req["path"].get<std::string>().find("limit=1") != std::string::npos) probed = true;
    EXPECT_TRUE(probed);
}

TEST_F(SyncPass, AFaultOnTheSecondBatchLeavesNoCursorAndTheNextPassSendsAllAgain) {
    open(1200);
    forget_requests();
    const std::string path = "/v1/spaces/" + space_ + "/records";
    // Each rule serves one request. The first push uses up the harmless 1 ms delay and succeeds,
    // which leaves the 503 for the second push.
    cloud_.control("POST", "/__test/faults",
                   {{"rules",
                     {{{"method", "POST"}, {"path", path}, {"delay_ms", 1}, {"times", 1}},
                      {{"method", "POST"}, {"path", path}, {"status", 503}, {"body", "{}"}, {"times", 1}}}}});
    auto failed = run_sync_pass(*service_, *client_, true);
    ASSERT_FALSE(failed);
    // Without a cursor the next pass starts the first upload over instead of sending only queued
    // rows.
    EXPECT_EQ(kv("cursor:" + space_), std::nullopt);
    ASSERT_TRUE(kv("last_error"));
    // The stored text is the wording meant for the user, derived from the error code, and not the
    // raw error.
    EXPECT_EQ(*kv("last_error"), user_message_for_error_code(failed.error().code, failed.error().message));
    // The cloud logs the refused push as well, and the third batch of 200 is not tried after the
    // failure.
    EXPECT_EQ(push_sizes(), (std::vector<std::size_t>{500, 500}));

    forget_requests();
    auto r = run_sync_pass(*service_, *client_, true);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, (SyncPassStats{1200, 0, 0})) << "no conflicts: the first 500 carry their revisions";
    const auto sent = pushes();
    ASSERT_EQ(sent.size(), 3u);
    // The first 500 were acknowledged at revision 1 before the fault, so they are sent again on
    // that base. The second batch was refused whole and still counts as new, with base 0.
    for (const auto& c : sent[0]) EXPECT_EQ(c["baseRev"], 1);
    for (const auto& c : sent[1]) EXPECT_EQ(c["baseRev"], 0);
    EXPECT_EQ(kv("cursor:" + space_), "0");
    EXPECT_EQ(kv("last_error"), std::nullopt);
}

TEST_F(SyncPass, ALongCloudMessageIsStoredCut) {
    open(3);
    const std::string path = "/v1/spaces/" + space_ + "/records";
    const std::string message(5000, 'm');
    const json body = {{"error", {{"code", "bad_request"}, {"message", message}}}};
    cloud_.control("POST", "/__test/faults",
                   {{"rules", {{{"method", "POST"}, {"path", path}, {"status", 400}, {"body", body.dump()}, {"times", 1}}}}});
    auto failed = run_sync_pass(*service_, *client_, true);
    ASSERT_FALSE(failed);
    // The caller gets all 5,000 characters; only the stored copy is cut, to 80 characters and an
    // ellipsis.
    EXPECT_EQ(failed.error().message, message);
    ASSERT_TRUE(kv("last_error"));
    EXPECT_EQ(*kv("last_error"), std::string(80, 'm') + "…");
}

TEST_F(SyncPass, AConflictIsPushedAgainOnceOverTheCloudsRevision) {
    open(5);
    settle();
    const Command target = commands().front();
    const std::string record = uids().at(target.id);
    std::int64_t rev = 0;
    for (const auto& rec : pull_all())
        if (rec.recordId == record) rev = rec.rev;
    // A revision still at 0 would mean the record was not found in the cloud, and the steps below
    // would prove nothing.
    ASSERT_GT(rev, 0);
    // Another computer moved the record on by one revision.
    auto theirs = request_records_push(*client_, space_, {{record, rev, false, std::string("{\"v\":1}")}});
    ASSERT_TRUE(theirs && theirs->at(0).ok);
    edit(target, "ours");
    forget_requests();

    auto r = run_sync_pass(*service_, *client_, true);
    ASSERT_TRUE(r) << r.error().message;
    // One record pushed and one conflict: the refused first try is counted as the conflict, not as
    // a second push.
    EXPECT_EQ(*r, (SyncPassStats{1, 0, 1}));
    const auto sent = pushes();
    ASSERT_EQ(sent.size(), 2u);
    // The first try uses the outdated revision and is refused; the second takes the cloud's
    // current one as its base and is accepted.
    EXPECT_EQ(sent[0][0]["baseRev"], rev);
    EXPECT_EQ(sent[1][0]["baseRev"], rev + 1);
    EXPECT_EQ(outbox_size(), 0u);
    for (const auto& rec : pull_all()) {
        if (rec.recordId != record) continue;
        // The local edit wins over the other computer's body.
        EXPECT_EQ(sync::command_from_record(*rec.body)->command.title, "ours");
    }
}

TEST_F(SyncPass, RowsTheCloudKeepsRefusingDoNotHideANewerEdit) {
    open(510);
    settle();
    auto all = commands();
    const auto ids = uids();
    json refused = json::array();
    runtime::Selection selection;
    // Exactly 500 records are refused, a full batch, so a pass that kept fetching the front of the
    // queue would not get beyond them.
    for (std::size_t i = 0; i < 500; ++i) {
        selection.push_back({all[i].id, all[i].revision});
        refused.push_back(ids.at(all[i].id));
    }
    auto batch = runtime::request_batch_set_category(*service_, selection, "refused");
    ASSERT_TRUE(batch.ok());
    auto batch_reply = batch->recv();
    ASSERT_TRUE(batch_reply && batch_reply->ok());
    cloud_.control("POST", "/__test/withhold", {{"recordIds", refused}});
    // Index 505 lies outside the 500 refused records, and editing it after the category change
    // puts its row behind theirs in the queue.
    const Command fresh = all[505];
    edit(fresh, "the newest edit");
    forget_requests();

    auto r = run_sync_pass(*service_, *client_, true);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->pushed, 1u);
    // After a batch in which every row was refused the pass moves on to the rows behind it, here
    // the single new edit.
    EXPECT_EQ(push_sizes(), (std::vector<std::size_t>{500, 1}));
    // Refused rows do not fail the pass; they wait in the outbox for a later one.
    EXPECT_EQ(outbox_size(), 500u) << "refused rows stay queued";
    bool found = false;
    for (const auto& rec : pull_all()) {
        if (rec.recordId == ids.at(fresh.id))
            found = sync::command_from_record(*rec.body)->command.title == "the newest edit";
    }
    EXPECT_TRUE(found);
}

TEST_F(SyncPass, APassCutOffByOurShutdownRecordsNoError) {
    open(3);
    ASSERT_TRUE(run_sync_pass(*service_, *client_, true));
    // Kept for comparison, since the cut-off pass must leave the time of the last good sync as it
    // was.
    const auto last = kv("last_sync_ms");
    client_->shutdown();
    auto r = run_sync_pass(*service_, *client_, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Murvale 正在退出");
    // Unlike a cloud fault, which is stored in last_error, a shutdown of our own is reported to
    // the caller alone.
    EXPECT_EQ(kv("last_error"), std::nullopt);
    EXPECT_EQ(kv("last_sync_ms"), last);
}

}  // namespace
}  // namespace murvale::sync_host
