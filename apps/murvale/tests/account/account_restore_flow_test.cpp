// The restore page's steps, the history page, the fetch of the chosen version through the sync
// host and the hand-off to the review, and what the review's commit starts.

#include "account_pages_support.h"

#include "murvale/sync/record_body.h"

namespace murvale::app::account::testing {
namespace {

using Device = PagesHarness::Device;

// Three devices but two restore sources: the last has no space and is left out. Row 0 is therefore
// dev-a and row 1 is dev-m, whose platform differs from this Windows computer and makes it the
// foreign source.
const std::vector<Device> kSources = {
    {"dev-a", "办公室", "windows", false, "space-a", 3, "2025-06-01T00:00:00Z", std::nullopt},
    {"dev-m", "MacBook", "macos", false, "space-m", 2, std::nullopt, std::nullopt},
    {"dev-x", "没有空间", "windows", false, std::nullopt, 0, std::nullopt, std::nullopt},
};

std::string body(const std::string& alias, const std::string& target = "") {
    return sync::record_from_command(new_command(alias, alias, target.empty() ? "https://example.com/" + alias : target),
                                     std::nullopt, 1700000000000, std::nullopt);
}

// One records.pull page of `records` (id, body or deleted).
void pull_page(FakeSyncPort& port, const std::vector<std::pair<std::string, std::optional<std::string>>>& records,
               std::uint64_t next, bool more) {
    sync::Value list = sync::Value::array();
    for (const auto& [id, b] : records) {
        sync::Value r = sync::Value::object();
        r["recordId"] = sync::make_string(id);
        // A fixed revision that tests can recognise later, when the adoption lists record ids with
        // their revisions.
        r["rev"] = 4;
        // A record without a body is sent as deleted and has no body key at all.
        r["deleted"] = !b.has_value();
        if (b) r["body"] = sync::make_string(*b);
        list.push_back(std::move(r));
    }
    sync::Value result = sync::Value::object();
    result["records"] = std::move(list);
    // The next pull starts at this value, so with more set it has to be larger than the since just
    // asked for.
    result["nextSince"] = next;
    result["hasMore"] = more;
    port.reply("records.pull", std::move(result));
}

void snapshots(FakeSyncPort& port, const std::string& json) { port.reply_json("snapshots.list", json); }

// The restore page opened, `row` chosen and its versions loaded (step 1).
void to_versions(PagesHarness& h, int row, const char* device_id = nullptr) {
    // Status and device list are queued in the order the page asks for them. With the default null
    // device_id the account knows no device for this computer, which is what offers takeover or a
    // new registration.
    h.port->status(true, true, true, "ann@example.com", device_id);
    h.devices(kSources);
    h.w().invoke_open_restore_page();
    ASSERT_TRUE(h.wait_idle());
    h.w().invoke_select_restore_source(row);
    // The days arrive oldest first while the page lists them newest first after the live state, so
    // choice 1 is s7 and choice 2 is s1.
    snapshots(*h.port, R"({"snapshots":[{"id":"s1","day":"2025-03-01","recordCount":2},)"
                       R"({"id":"s7","day":"2025-03-07","recordCount":5}]})");
    h.w().invoke_advance_restore();
    ASSERT_TRUE(h.wait_idle());
    // A failed assertion returns from this helper only; the calling test carries on and reports
    // its own failures as well.
    ASSERT_EQ(h.w().restore_step(), 1);
}

TEST(AccountRestoreTest, SourcesVersionsAndSteps) {
    PagesHarness h;
    h.seed_command("local-one");
    // A stale step and note are planted so that the checks right after opening prove the page
    // resets both before any answer has arrived.
    h.w().set_restore_step(2);
    h.w().set_restore_source_note(QStringLiteral("旧的"));
    h.port->status(true, true, true, "ann@example.com", nullptr);
    h.devices(kSources);
    h.w().invoke_open_account_page(4);
    EXPECT_EQ(h.w().page(), 4);
    EXPECT_EQ(h.w().restore_step(), 0);
    EXPECT_TRUE(h.w().restore_source_note().isEmpty());
    ASSERT_TRUE(h.wait_idle());
    // The status comes before the list, since it decides whether this computer still needs a
    // device identity.
    EXPECT_EQ(h.port->ops(), (std::vector<std::string>{"status", "device.list"}));
    const auto sources = h.w().account_restore_sources_model();
    ASSERT_EQ(sources->size(), 2u);
    // The sync time is compared with itself because its exact wording is not fixed here; the line
    // below checks its prefix instead. The last field tells a same-platform device, true here,
    // from the foreign one, false for the MacBook.
    EXPECT_EQ((*sources)[0], (RestoreSourceRow{QStringLiteral("办公室"), QStringLiteral("Windows"),
                                               (*sources)[0].last_sync, 3, true}));
    EXPECT_TRUE((*sources)[0].last_sync.startsWith(QStringLiteral("最后同步 ")));
    EXPECT_EQ((*sources)[1], (RestoreSourceRow{QStringLiteral("MacBook"), QStringLiteral("macOS"),
                                               QStringLiteral("还没有同步"), 2, false}));
    EXPECT_TRUE(h.w().restore_needs_identity());
    EXPECT_EQ(h.w().local_command_count(), 1);

    // Next without a source does nothing; a foreign source clears both choices.
    h.w().invoke_advance_restore();
    EXPECT_EQ(h.w().restore_step(), 0);
    // Only rows 0 and 1 exist, so row 5 leaves nothing selected instead of keeping or clamping an
    // index.
    h.w().invoke_select_restore_source(5);
    EXPECT_EQ(h.w().restore_source_index(), -1);
    h.w().invoke_select_restore_source(1);
    EXPECT_TRUE(h.w().restore_source_foreign());
    EXPECT_EQ(str(h.w().restore_source_note()), "其他平台的设备只能浏览并挑选可用的命令，不能整体恢复。");
    EXPECT_FALSE(h.w().restore_takeover());
    EXPECT_FALSE(h.w().restore_replace_all());
    // Going back to a Windows source removes the foreign note, but takeover stays off until the
    // user asks for it.
    h.w().invoke_select_restore_source(0);
    EXPECT_FALSE(h.w().restore_source_foreign());
    EXPECT_TRUE(h.w().restore_source_note().isEmpty());
    EXPECT_FALSE(h.w().restore_takeover());

    // Clearing the log leaves just the version request below, which names the source's space and
    // not its device id.
    h.port->clear_log();
    snapshots(*h.port, R"({"snapshots":[{"id":"s1","day":"2025-03-01","recordCount":2},)"
                       R"({"id":"s7","day":"2025-03-07","recordCount":5}]})");
    h.w().invoke_advance_restore();
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(h.calls(), (std::vector<std::string>{R"(snapshots.list {"spaceId":"space-a"})"}));
    EXPECT_EQ(h.w().restore_step(), 1);
    EXPECT_EQ(h.w().restore_version_index(), 0);
    // Entry 0 is the live state with the count of 3 from the device list; the snapshots follow,
    // newest first, so 7 March with 5 comes before 1 March with 2.
    EXPECT_EQ(*h.w().account_restore_versions_model(),
              (std::vector<VersionRow>{{QStringLiteral("最新状态"), 3},
                                       {QStringLiteral("3 月 7 日"), 5},
                                       {QStringLiteral("3 月 1 日"), 2}}));
    // Choice 1 is 7 March, which is why the label below speaks of 5 commands and not the live
    // state's 3.
    h.w().invoke_set_restore_choice(1);
    h.w().invoke_advance_restore();
    EXPECT_EQ(h.w().restore_step(), 2);
    EXPECT_EQ(str(h.w().restore_version_label()), "从「办公室」3 月 7 日的版本恢复 5 条命令。");
    EXPECT_FALSE(h.w().restore_replace_all());
    // Three presses from step 2 give 1, 0 and 0: the last one has nowhere to go and stays on the
    // first step.
    for (int want : {1, 0, 0}) {
        h.w().invoke_restore_step_back();
        EXPECT_EQ(h.w().restore_step(), want);
    }
    // Next from step 0 clears the version choice; the new source's live state is preselected.
    h.port->clear_log();
    h.w().invoke_select_restore_source(1);
    snapshots(*h.port, R"({"snapshots":[]})");
    h.w().invoke_advance_restore();
    // Checked before waiting, while the answer is still outstanding: the old choice must not
    // remain visible against the new source. Once the list is in, entry 0 is selected, even with
    // no snapshots.
    EXPECT_EQ(h.w().restore_version_index(), -1);
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(h.w().restore_version_index(), 0);
    EXPECT_EQ(h.calls(), (std::vector<std::string>{R"(snapshots.list {"spaceId":"space-m"})"}));
}

// While the device list is read the page must not claim there is no device: the flag holds until
// an answer, whichever it is.
TEST(AccountRestoreTest, TheSourceListIsMarkedLoadingUntilItsAnswer) {
    // The failing pass matters as much as the good one, because a flag cleared only on success
    // would leave the page loading for ever.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failed read" : "rows");
        PagesHarness h;
        h.port->status(true, true, true, "ann@example.com", nullptr);
        if (fails)
            h.port->fail("device.list", "network", "连不上");
        else
            h.devices(kSources);
        // The hold is set before the page opens, so the request is caught in flight and the flag
        // can be checked without a race.
        h.port->hold("device.list");
        h.w().invoke_open_restore_page();
        ASSERT_TRUE(h.port->wait_until_held());
        EXPECT_TRUE(h.w().restore_sources_loading());
        h.port->release();
        ASSERT_TRUE(h.wait_idle());
        EXPECT_FALSE(h.w().restore_sources_loading());
        // A failed read leaves no rows, while the good one leaves 2 of the 3 devices, the one
        // without a space being dropped.
        EXPECT_EQ(h.w().account_restore_sources_model()->size(), fails ? 0u : 2u);
    }
}

TEST(AccountRestoreTest, AVersionLoadFailureKeepsTheStep) {
    PagesHarness h;
    h.port->status(true, true, true, "ann@example.com", nullptr);
    h.devices(kSources);
    h.w().invoke_open_restore_page();
    ASSERT_TRUE(h.wait_idle());
    h.w().invoke_select_restore_source(0);
    // A count of -1 is not a valid number of records, so the whole reply is refused as a
    // communication error although its id and day are well formed. The user stays on step 0 with
    // the source still to be confirmed.
    h.port->reply_json("snapshots.list", R"({"snapshots":[{"id":"s1","day":"2025-03-01","recordCount":-1}]})");
    h.w().invoke_advance_restore();
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(h.w().message(), "没能读取历史版本|同步组件通信出错，请重启 Murvale 后重试");
    EXPECT_EQ(h.w().restore_step(), 0);
}

TEST(AccountRestoreTest, TwelveHundredRecordsInThreePullsThenTheReview) {
    PagesHarness h;
    // Entries without a value take the keys away, so the computer counts as unregistered with sync
    // off. With a device of its own the takeover choice below would be ignored.
    h.write({{"sync_enabled", std::nullopt}, {"device_id", std::nullopt}});
    to_versions(h, 0);
    h.w().invoke_advance_restore();  // the live state
    ASSERT_EQ(h.w().restore_step(), 2);
    h.w().set_restore_takeover(true);
    std::vector<std::pair<std::string, std::optional<std::string>>> records;
    // Record r7 has a body format this client cannot read. It tests that one such record among
    // 1200 is skipped and reported instead of failing the restore.
    for (int i = 0; i < 1200; ++i)
        records.push_back({"r" + std::to_string(i), i == 7 ? std::optional<std::string>(R"({"v":3})")
                                                           : std::optional<std::string>(body("c" + std::to_string(i)))});
    // The cursor moves from 0 to 500 to 1000, and the last page holds the remaining 200 with no
    // more to come. The three requests below have to start at exactly those values.
    pull_page(*h.port, {records.begin(), records.begin() + 500}, 500, true);
    pull_page(*h.port, {records.begin() + 500, records.begin() + 1000}, 1000, true);
    pull_page(*h.port, {records.begin() + 1000, records.end()}, 1200, false);
    h.port->clear_log();
    h.w().invoke_advance_restore();
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(h.calls(), (std::vector<std::string>{R"(records.pull {"limit":500,"since":0,"spaceId":"space-a"})",
                                                   R"(records.pull {"limit":500,"since":500,"spaceId":"space-a"})",
                                                   R"(records.pull {"limit":500,"since":1000,"spaceId":"space-a"})"}));
    ASSERT_EQ(h.review_opens, 1);
    ASSERT_TRUE(h.review);
    EXPECT_EQ(h.review->batch.source_kind, 6);
    // 1200 records less the unreadable r7 leave 1199 to review.
    EXPECT_EQ(h.review->batch.rows.size(), 1199u);
    EXPECT_EQ(h.review->candidates.size(), 1199u);
    EXPECT_FALSE(h.review->batch.replace_all);
    // Takeover of a Windows device: the restored commands keep the source's record ids.
    EXPECT_EQ(h.review->adoption.space_id, "space-a");
    // The adoption counts all 1200, r7 included: taking over the space means knowing every record
    // in it, even one that cannot be restored here.
    EXPECT_EQ(h.review->adoption.records.size(), 1200u);
    EXPECT_EQ(h.review->adoption.alias_records.at("c5"), "r5");
    EXPECT_EQ(h.w().message(), "有 1 条需要更新客户端才能读取|这些命令来自更新版本的 Murvale，这次不会恢复，云端的数据保持不变。");
    EXPECT_EQ(h.w().message_kind(), 1);
    // The page keeps its step while the review is open, so the fetch can be started again from
    // here.
    EXPECT_EQ(h.w().restore_step(), 2);

    // The commit: the status read first (still no device here), then this computer takes over the
    // source device, once.
    h.port->clear_log();
    h.port->status(true, true, true);
    h.port->reply_json("device.attach", R"({"deviceId":"dev-a","spaceId":"space-a"})");
    h.review->on_commit();
    ASSERT_TRUE(h.wait_idle());
    // The second call adds nothing to the log below, which shows that the callback acts once
    // however often it runs.
    h.review->on_commit();
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(h.calls(),
              (std::vector<std::string>{R"(status {})",
                                        R"(device.attach {"deviceId":"dev-a","installId":"install-1","takeover":true})"}));
    // The id comes from the attach reply and the name from the source row, so the computer
    // continues under the old device's name.
    EXPECT_EQ(h.kv("device_id"), std::optional<std::string>("dev-a"));
    EXPECT_EQ(h.kv("device_name"), std::optional<std::string>("办公室"));
    EXPECT_EQ(h.kv("sync_enabled"), std::optional<std::string>("1"));
    EXPECT_EQ(h.w().page(), 3);
}

TEST(AccountRestoreTest, AMacSourceMergesAndRegistersANewDevice) {
    PagesHarness h;
    h.seed_command("local-one");
    h.write({{"sync_enabled", std::nullopt}, {"device_id", std::nullopt}});
    to_versions(h, 1);
    h.w().invoke_advance_restore();
    // Replace and takeover were cleared by the foreign source; set them anyway.
    h.w().set_restore_replace_all(true);
    h.w().set_restore_takeover(true);
    // Four records give three candidates: r4 is deleted and drops out, while the other two
    // platform cases stay in the list with a note.
    pull_page(*h.port,
              {{"r1", body("web")}, {"r2", body("notepad", "C:\\Windows\\notepad.exe")},
               {"r3", body("safari", "/Applications/Safari.app")}, {"r4", std::nullopt}},
              4, false);
    h.w().invoke_advance_restore();
    ASSERT_TRUE(h.wait_idle());
    ASSERT_TRUE(h.review);
    // Replacing everything from a foreign source would delete local commands in favour of some
    // that cannot run here, so the flag set above has no effect.
    EXPECT_FALSE(h.review->batch.replace_all);
    ASSERT_EQ(h.review->candidates.size(), 3u);
    // A web address works anywhere and gets no note, a drive path is marked for Windows and an
    // /Applications path for macOS.
    EXPECT_EQ(h.review->candidates[0].note, std::nullopt);
    EXPECT_EQ(h.review->candidates[1].note, std::optional<std::string>("仅 Windows 可用"));
    EXPECT_EQ(h.review->candidates[2].note, std::optional<std::string>("仅 macOS 可用"));
    EXPECT_EQ(h.review->candidates[0].source, "云端 · MacBook");
    // An empty space means the commands are copied as new ones and the MacBook's identity is left
    // alone.
    EXPECT_TRUE(h.review->adoption.space_id.empty());
    // Unlike an unreadable record, a deleted one is nothing to report to the user.
    EXPECT_TRUE(h.w().message_title().isEmpty());

    h.port->clear_log();
    h.port->status(true, true, true);
    h.port->reply_json("device.register", R"({"deviceId":"dev-new","spaceId":"space-new"})");
    h.review->on_commit();
    ASSERT_TRUE(h.wait_idle());
    // Takeover was ticked too, yet the commit registers a new device and sends no device.attach.
    ASSERT_EQ(h.port->ops(), (std::vector<std::string>{"status", "device.register"}));
    EXPECT_NE(h.calls()[1].find(R"("installId":"install-1")"), std::string::npos);
    EXPECT_EQ(h.kv("device_id"), std::optional<std::string>("dev-new"));
    EXPECT_EQ(h.w().page(), 3);
}

TEST(AccountRestoreTest, ARegisteredComputerKeepsItsDevice) {
    PagesHarness h;
    h.write({{"sync_enabled", std::nullopt}});
    h.seed_command("local-one");
    // This computer's own device, already registered: the replace choice starts on.
    std::vector<Device> list = kSources;
    // Only the id and the current flag change; the space stays space-a, which is the identity
    // checked after the review opens.
    list[0].id = "dev-here";
    list[0].current = true;
    h.port->status(true, true, true, "ann@example.com", "dev-here");
    h.devices(list);
    h.w().invoke_open_restore_page();
    ASSERT_TRUE(h.wait_idle());
    EXPECT_FALSE(h.w().restore_needs_identity());
    EXPECT_EQ(str((*h.w().account_restore_sources_model())[0].name), "办公室（本机）");
    h.w().invoke_select_restore_source(0);
    snapshots(*h.port, R"({"snapshots":[]})");
    h.w().invoke_advance_restore();
    ASSERT_TRUE(h.wait_idle());
    h.w().invoke_advance_restore();
    // Nothing set this flag in the test. In the tests above, an unregistered computer reaches the
    // same step with it off.
    EXPECT_TRUE(h.w().restore_replace_all());
    h.w().set_restore_takeover(true);  // ignored for a registered computer
    pull_page(*h.port, {{"r1", body("web")}}, 1, false);
    h.w().invoke_advance_restore();
    ASSERT_TRUE(h.wait_idle());
    ASSERT_TRUE(h.review);
    EXPECT_TRUE(h.review->batch.replace_all);
    EXPECT_EQ(h.review->adoption.space_id, "space-a");  // its own device: the same identity

    h.port->clear_log();
    h.port->status(true, true, true, "ann@example.com", "dev-here");
    h.review->on_commit();
    ASSERT_TRUE(h.wait_idle());
    // The device exists already, so the commit needs the status alone and then turns sync on in
    // the local store.
    EXPECT_EQ(h.port->ops(), (std::vector<std::string>{"status"}));
    EXPECT_EQ(h.kv("sync_enabled"), std::optional<std::string>("1"));
    EXPECT_EQ(h.w().notice(), "命令已恢复，正在同步");
    EXPECT_EQ(h.w().page(), 3);
}

TEST(AccountRestoreTest, ATakeoverOfARemovedDeviceFailsAfterTheCommit) {
    PagesHarness h;
    h.write({{"sync_enabled", std::nullopt}, {"device_id", std::nullopt}});
    to_versions(h, 0);
    h.w().invoke_advance_restore();
    h.w().set_restore_takeover(true);
    pull_page(*h.port, {{"r1", body("web")}}, 1, false);
    h.w().invoke_advance_restore();
    ASSERT_TRUE(h.wait_idle());
    ASSERT_TRUE(h.review);
    h.port->status(true, true, true);
    // The refusal comes after the commands are already stored locally. The error's own text, x,
    // must not reach the user; the message names the device and the way out instead.
    h.port->fail("device.attach", "forbidden", "x");
    h.review->on_commit();
    ASSERT_TRUE(h.wait_idle());
    // Page 2 is the unlock choice, where starting fresh is offered as the next step.
    EXPECT_EQ(h.w().page(), 2);
    EXPECT_EQ(h.w().message(),
              "命令已恢复，但没能开通同步|「办公室」已经从这个账户移除，不能再沿用它的设备身份。命令已经恢复到本机，"
              "可以返回后选「全新开始」，把这台电脑作为新设备开通。");
}

// Sync turned on from the unlock choice, by starting fresh or by a restore that registers this
// computer or keeps its device: back from every sub-page lands on the overview.
TEST(AccountRestoreTest, BackFromEverySubPageAfterSyncWasTurnedOnFromTheUnlockChoice) {
    enum class Path { start_fresh, restore_new_device, restore_keeping_device };
    struct Case {
        const char* name;
        Path path;
    };
    const std::vector<Case> cases{
        {"start fresh", Path::start_fresh},
        {"restore as a new device", Path::restore_new_device},
        {"restore keeping this computer's device", Path::restore_keeping_device},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PagesHarness h;
        // The harness has already opened on the overview, so changing the stored keys is not
        // enough: the window is forgotten and opened again below to read them.
        h.write({{"sync_enabled", std::nullopt}});
        if (c.path == Path::restore_new_device) h.write({{"device_id", std::nullopt}});
        // Reopened on the unlock choice: unlocked, sync off here.
        forget_account_window_for_tests();
        const char* device = c.path == Path::restore_new_device ? nullptr : "dev-here";
        h.port->status(true, true, true, "ann@example.com", device);
        open_account_window();
        ASSERT_TRUE(h.wait_idle());
        ASSERT_EQ(h.w().page(), 2);
        ASSERT_TRUE(h.w().unlock_choice_pending());

        if (c.path == Path::start_fresh) {
            h.port->status(true, true, true, "ann@example.com", "dev-here");
            // The status above already names dev-here, so this path keeps the stored device and
            // needs no registration reply.
            h.w().invoke_register_this_computer();
            ASSERT_TRUE(h.wait_idle());
        } else {
            std::vector<Device> list = kSources;
            if (c.path == Path::restore_keeping_device) {
                list[0].id = "dev-here";
                list[0].current = true;
            }
            h.port->status(true, true, true, "ann@example.com", device);
            h.devices(list);
            h.w().invoke_open_restore_page();
            ASSERT_TRUE(h.wait_idle());
            // Row 1 is the foreign MacBook, which leads to a registration; row 0 was changed above
            // into this computer's own device.
            h.w().invoke_select_restore_source(c.path == Path::restore_new_device ? 1 : 0);
            snapshots(*h.port, R"({"snapshots":[]})");
            h.w().invoke_advance_restore();
            ASSERT_TRUE(h.wait_idle());
            // The second advance accepts the preselected live state and reaches step 2. The third
            // one, after the pull is scripted, fetches and opens the review.
            h.w().invoke_advance_restore();
            pull_page(*h.port, {{"r1", body("web")}}, 1, false);
            h.w().invoke_advance_restore();
            ASSERT_TRUE(h.wait_idle());
            ASSERT_TRUE(h.review);
            // The commit reads the status afresh, so it needs a reply of its own, scripted after
            // the one used by opening the page.
            h.port->status(true, true, true, "ann@example.com", device);
            if (c.path == Path::restore_new_device)
                h.port->reply_json("device.register", R"({"deviceId":"dev-new","spaceId":"space-new"})");
            h.review->on_commit();
            ASSERT_TRUE(h.wait_idle());
        }
        ASSERT_EQ(h.kv("sync_enabled"), std::optional<std::string>("1"));
        ASSERT_EQ(h.w().page(), 3);
        // This is what separates the paths: while the choice is pending, going back leads to it
        // and not to the overview.
        EXPECT_FALSE(h.w().unlock_choice_pending());

        for (int page : {4, 5, 6, 7}) {
            SCOPED_TRACE(page);
            // The same two replies are queued for each page, whichever of them it goes on to read.
            h.port->status(true, true, true, "ann@example.com", "dev-here");
            h.devices(kSources);
            h.w().invoke_open_account_page(page);
            ASSERT_TRUE(h.wait_idle());
            ASSERT_EQ(h.w().page(), page);
            h.w().invoke_go_back_from_account_page();
            EXPECT_EQ(h.w().page(), 3);
        }
    }
}

TEST(AccountRestoreTest, TheCommitCallbackWaitsForARunningCallAndReopensAClosedWindow) {
    PagesHarness h;
    h.write({{"sync_enabled", std::nullopt}, {"device_id", std::nullopt}});
    to_versions(h, 0);
    h.w().invoke_advance_restore();
    pull_page(*h.port, {{"r1", body("web")}}, 1, false);
    h.w().invoke_advance_restore();
    ASSERT_TRUE(h.wait_idle());
    ASSERT_TRUE(h.review);
    // A copy is kept because a later restore in this test replaces the harness's request.
    auto commit = h.review->on_commit;
    // A reload runs when the review commits: the registration follows it.
    h.devices(kSources);
    // The held reload keeps the controller busy, so the commit below arrives at a moment when it
    // cannot start its own call.
    h.port->hold("device.list");
    h.w().invoke_open_account_page(5);
    ASSERT_TRUE(h.port->wait_until_held());
    h.port->status(true, true, true);
    h.port->reply_json("device.register", R"({"deviceId":"dev-new","spaceId":"space-new"})");
    commit();
    h.port->release();
    // Waiting for idle alone could succeed between the end of the reload and the start of the
    // registration, so the last call is awaited first.
    ASSERT_TRUE(spin([&] { return h.port->ops().back() == "device.register"; }));
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(h.w().page(), 3);

    // Another restore whose window is gone by the commit: the window comes back, reads the status
    // and the computer is registered with sync on.
    h.write({{"sync_enabled", std::nullopt}, {"device_id", std::nullopt}});
    to_versions(h, 0);
    h.w().invoke_advance_restore();
    pull_page(*h.port, {{"r1", body("web")}}, 1, false);
    h.w().invoke_advance_restore();
    ASSERT_TRUE(h.wait_idle());
    ASSERT_EQ(h.review_opens, 2);
    // Copied before the window closes; the callback has to work without the controller that handed
    // it out.
    auto second = h.review->on_commit;
    h.port->clear_log();
    h.w().close();
    ASSERT_TRUE(spin([] { return current_account_window() == nullptr; }));
    // The window opened again reads the status, and so does the commit.
    h.port->status(true, true, true);
    h.port->status(true, true, true);
    h.port->reply_json("device.register", R"({"deviceId":"dev-two","spaceId":"space-two"})");
    second();
    // The stored key is awaited first. With no window open wait_idle would succeed at once, and
    // the harness still points at the closed view until a new one is made.
    ASSERT_TRUE(spin([&] { return h.kv("sync_enabled") == std::optional<std::string>("1"); }));
    ASSERT_TRUE(spin([&] { return current_account_window() != nullptr && !h.w().busy() && h.w().page() == 3; }));
    EXPECT_EQ(h.port->ops(), (std::vector<std::string>{"status", "status", "device.register"}));
    EXPECT_EQ(h.kv("device_id"), std::optional<std::string>("dev-two"));
    EXPECT_TRUE(h.w().toolkit_window()->isVisible());
    EXPECT_EQ(h.w().notice(), "已开通同步");
}

// The review waited while the account moved on: the commit reads the status first and asks the
// cloud for no device unless this computer still has none in the same account.
TEST(AccountRestoreTest, TheCommitFollowsTheAccountAsItIsByThen) {
    // Every case reaches the review in the same state; status then scripts what the commit finds.
    // A message of "|" is an empty title and an empty detail.
    struct Case {
        const char* name;
        bool takeover;
        std::function<void(FakeSyncPort&)> status;
        std::vector<std::string> ops;
        int page;
        std::string message;
        std::string notice;
    };
    const std::vector<Case> cases{
        {"started fresh meanwhile, copy", false,
         [](FakeSyncPort& p) { p.status(true, true, true, "ann@example.com", "dev-fresh"); }, {"status"}, 3, "|",
         "命令已恢复，正在同步"},
        {"started fresh meanwhile, takeover", true,
         [](FakeSyncPort& p) { p.status(true, true, true, "ann@example.com", "dev-fresh"); }, {"status"}, 3, "|",
         "命令已恢复，正在同步"},
        {"signed out meanwhile", false, [](FakeSyncPort& p) { p.status(false, false, false, nullptr); }, {"status"}, 0,
         "命令已恢复到本机|账户已经退出登录或换了账户，这台电脑没有开通同步。", ""},
        {"another account meanwhile", true,
         [](FakeSyncPort& p) { p.status(true, true, true, "bob@example.com"); }, {"status"}, 2,
         "命令已恢复到本机|账户已经退出登录或换了账户，这台电脑没有开通同步。", ""},
        {"nothing changed", false,
         [](FakeSyncPort& p) {
             // The one case with a second reply: only an unchanged account leads to a
             // registration.
             p.status(true, true, true);
             p.reply_json("device.register", R"({"deviceId":"dev-new","spaceId":"space-new"})");
         },
         {"status", "device.register"}, 3, "|", "已开通同步"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PagesHarness h;
        h.write({{"sync_enabled", std::nullopt}, {"device_id", std::nullopt}});
        to_versions(h, 0);
        h.w().invoke_advance_restore();
        h.w().set_restore_takeover(c.takeover);
        pull_page(*h.port, {{"r1", body("web")}}, 1, false);
        h.w().invoke_advance_restore();
        ASSERT_TRUE(h.wait_idle());
        ASSERT_TRUE(h.review);
        // This picks the two cases that started fresh, the ones ending on page 3 after the status
        // alone. The store must hold the same device that their status reports, as it would after
        // a real registration.
        if (c.page == 3 && c.ops.size() == 1) h.write({{"device_id", "dev-fresh"}, {"device_name", "新电脑"}});
        h.port->clear_log();
        c.status(*h.port);
        h.review->on_commit();
        ASSERT_TRUE(h.wait_idle());
        // For a changed account the missing device.attach is the point: takeover was ticked in one
        // of these cases and must still not touch the cloud.
        EXPECT_EQ(h.port->ops(), c.ops);
        EXPECT_EQ(h.w().page(), c.page);
        EXPECT_EQ(h.w().message(), c.message);
        EXPECT_EQ(h.w().notice(), c.notice);
    }
}

TEST(AccountRestoreTest, FetchAndHandOffFailures) {
    struct Case {
        const char* name;
        std::function<void(PagesHarness&)> arrange;
        std::string message;
        int opens;
    };
    // Four ways to fail between the last step and an open review. In the second, a pull from 0
    // answers with next 0 and more to come; following it would ask for the same page again without
    // end, so it counts as a communication error.
    const std::vector<Case> cases = {
        {"a pull page fails",
         [](PagesHarness& h) { h.port->fail("records.pull", "network", "暂时连不上同步服务，稍后会自动重试。"); },
         "没能读取云端命令|暂时连不上同步服务，稍后会自动重试。", 0},
        {"the cursor does not move",
         [](PagesHarness& h) { pull_page(*h.port, {{"r1", body("web")}}, 0, true); },
         "没能读取云端命令|同步组件通信出错，请重启 Murvale 后重试", 0},
        {"the review refuses: only its text",
         [](PagesHarness& h) {
             // Record r1 is unreadable and would normally bring the notice about updating the
             // client. The refusal has to stand alone, because nothing was restored that the
             // notice could refer to.
             pull_page(*h.port, {{"r1", R"({"v":9})"}, {"r2", body("web")}}, 2, false);
             h.review_refusal = "已经有一批项目在等你检查";
         },
         "没能打开检查窗口|已经有一批项目在等你检查", 1},
        {"no review", [](PagesHarness& h) {
             pull_page(*h.port, {{"r1", body("web")}}, 1, false);
             // With no opener installed the harness is not called, so the count of openings stays
             // 0, whereas a refusal counts 1.
             set_restore_review_opener(nullptr);
         },
         "没能打开检查窗口|请重启 Murvale 后重试。", 0},
    };
    for (const auto& c : cases) {
        PagesHarness h;
        h.write({{"sync_enabled", std::nullopt}, {"device_id", std::nullopt}});
        to_versions(h, 0);
        h.w().invoke_advance_restore();
        // Arranged after the versions are loaded, so the scripted replies meet the record fetch
        // and nothing earlier.
        c.arrange(h);
        h.w().invoke_advance_restore();
        ASSERT_TRUE(h.wait_idle()) << c.name;
        EXPECT_EQ(h.w().message(), c.message) << c.name;
        EXPECT_EQ(h.review_opens, c.opens) << c.name;
        // The user stays on the last step and can try again without choosing the device and
        // version anew.
        EXPECT_EQ(h.w().restore_step(), 2) << c.name;
    }
}

// "检查并恢复" pressed again while the first batch still waits in the review: the cloud is read
// again and the second batch goes to the review, which refuses it; the page says so and stays on
// its step, and the first batch, still waiting, commits as before. While a fetch runs, a second
// press starts nothing.
TEST(AccountRestoreTest, ASecondCheckAndRestoreFetchesAgainAndTheWaitingReviewRefusesIt) {
    PagesHarness h;
    h.write({{"sync_enabled", std::nullopt}, {"device_id", std::nullopt}});
    to_versions(h, 0);
    h.w().invoke_advance_restore();
    ASSERT_EQ(h.w().restore_step(), 2);
    pull_page(*h.port, {{"r1", body("web")}}, 1, false);
    h.port->clear_log();
    // Holding the pull gives a moment in which the fetch is certainly running when the second
    // press comes.
    h.port->hold("records.pull");
    h.w().invoke_advance_restore();
    ASSERT_TRUE(h.port->wait_until_held());
    h.w().invoke_advance_restore();  // busy: refused before anything is asked
    h.port->release();
    ASSERT_TRUE(h.wait_idle());
    // A single request in the log proves that the second press was dropped and not queued for
    // later.
    EXPECT_EQ(h.calls(), (std::vector<std::string>{R"(records.pull {"limit":500,"since":0,"spaceId":"space-a"})"}));
    ASSERT_EQ(h.review_opens, 1);
    ASSERT_TRUE(h.review);
    ASSERT_EQ(h.review->candidates.size(), 1u);

    // The review holds that batch now, as the real one does until its commit or cancel.
    h.review_refusal = "已经有一批项目在等你检查";
    // The cloud has a second record by now, so a batch of 1 can be told from a batch of 2 in the
    // checks below.
    pull_page(*h.port, {{"r1", body("web")}, {"r2", body("mail")}}, 2, false);
    h.port->clear_log();
    h.w().invoke_advance_restore();
    ASSERT_TRUE(h.wait_idle());
    // The new fetch starts at 0 again; nothing of the first batch is reused or continued.
    EXPECT_EQ(h.calls(), (std::vector<std::string>{R"(records.pull {"limit":500,"since":0,"spaceId":"space-a"})"}));
    EXPECT_EQ(h.review_opens, 2);
    EXPECT_EQ(h.w().message(), "没能打开检查窗口|已经有一批项目在等你检查");
    EXPECT_EQ(h.w().restore_step(), 2);
    EXPECT_EQ(h.w().page(), 4);
    // Still one candidate: the refused batch of two did not replace the waiting one.
    ASSERT_EQ(h.review->candidates.size(), 1u);
    EXPECT_EQ(h.review->candidates[0].command->alias, "web");

    // The waiting batch's commit still makes this computer a new device, once.
    h.port->clear_log();
    h.port->status(true, true, true);
    h.port->reply_json("device.register", R"({"deviceId":"dev-new","spaceId":"space-new"})");
    // The refused attempt must not have used up or cancelled the first batch's callback.
    h.review->on_commit();
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(h.port->ops(), (std::vector<std::string>{"status", "device.register"}));
    EXPECT_EQ(h.kv("device_id"), std::optional<std::string>("dev-new"));
    EXPECT_EQ(h.w().page(), 3);
}

TEST(AccountRestoreTest, ADaySnapshotIsFetchedAfterTheLiveState) {
    PagesHarness h;
    h.write({{"sync_enabled", std::nullopt}, {"device_id", std::nullopt}});
    to_versions(h, 0);
    h.w().invoke_set_restore_choice(1);  // 3 月 7 日
    h.w().invoke_advance_restore();
    h.w().set_restore_takeover(true);
    // The live record is needed even though a past day is restored: taking over the space requires
    // the revisions it has today.
    pull_page(*h.port, {{"r1", body("now")}}, 1, false);
    sync::Value rec = sync::Value::object();
    rec["recordId"] = sync::make_string("r1");
    // Older than the live revision 4, so the last check can tell which of the two the adoption
    // uses.
    rec["rev"] = 1;
    rec["body"] = sync::make_string(body("then"));
    sync::Value result = sync::Value::object();
    result["records"] = sync::Value::array();
    result["records"].push_back(std::move(rec));
    h.port->reply("snapshots.get", std::move(result));
    h.port->clear_log();
    h.w().invoke_advance_restore();
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(h.calls(), (std::vector<std::string>{R"(records.pull {"limit":500,"since":0,"spaceId":"space-a"})",
                                                   R"(snapshots.get {"snapshotId":"s7","spaceId":"space-a"})"}));
    ASSERT_TRUE(h.review);
    ASSERT_EQ(h.review->candidates.size(), 1u);
    // The command comes from the snapshot, "then", and not from the live state, "now".
    EXPECT_EQ(h.review->candidates[0].command->alias, "then");
    // The adoption pairs r1 with the live revision 4. Using the snapshot's 1 would describe the
    // space as it was and not as it is.
    EXPECT_EQ(h.review->adoption.records, (std::vector<std::pair<std::string, std::int64_t>>{{"r1", 4}}));
}

TEST(AccountHistoryTest, TheHistoryPageAndItsRestoreEntry) {
    PagesHarness h;
    h.write({{"sync_enabled", std::nullopt}, {"device_id", std::nullopt}});
    h.devices(kSources);
    // Two lists are queued for three devices, in device order; the one without a space is not
    // asked about. The count of 4000000000 is larger than a 32-bit signed number can hold.
    snapshots(*h.port, R"({"snapshots":[{"id":"a1","day":"2025-03-01","recordCount":2},)"
                       R"({"id":"a7","day":"2025-03-07","recordCount":4000000000}]})");
    snapshots(*h.port, R"({"snapshots":[{"id":"m1","day":"2025-02-01","recordCount":1}]})");
    h.port->hold("device.list");
    h.w().invoke_open_account_page(6);
    ASSERT_TRUE(h.port->wait_until_held());
    EXPECT_EQ(h.w().page(), 6);
    EXPECT_TRUE(h.w().history_loading());
    EXPECT_FALSE(h.w().history_loaded());
    h.port->release();
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(h.calls(), (std::vector<std::string>{"device.list {}", R"(snapshots.list {"spaceId":"space-a"})",
                                                   R"(snapshots.list {"spaceId":"space-m"})"}));
    EXPECT_TRUE(h.w().history_loaded());
    EXPECT_FALSE(h.w().history_loading());
    // Rows follow the device order and run from the newest day to the oldest within a device. The
    // oversized count is capped at 2147483647 instead of wrapping to a negative number.
    EXPECT_EQ(*h.w().account_history_model(),
              (std::vector<HistoryRow>{{QStringLiteral("办公室"), QStringLiteral("2025-03-07"), 2147483647},
                                       {QStringLiteral("办公室"), QStringLiteral("2025-03-01"), 2},
                                       {QStringLiteral("MacBook"), QStringLiteral("2025-02-01"), 1}}));

    // A failure of the second device's list keeps the rows shown.
    h.devices(kSources);
    // The first device now answers with no snapshots. Showing results as they arrive would drop
    // its two rows; the three old ones stay because the load counts as a whole or not at all.
    snapshots(*h.port, R"({"snapshots":[]})");
    h.port->fail("snapshots.list", "network", "暂时连不上同步服务，稍后会自动重试。");
    h.w().invoke_open_account_page(6);
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(h.w().message(), "没能读取历史版本|暂时连不上同步服务，稍后会自动重试。");
    EXPECT_FALSE(h.w().history_loaded());
    EXPECT_EQ(h.w().account_history_model()->size(), 3u);

    // "恢复到这一天" of row 1 (办公室, 3 月 1 日) lands on step 2 with that device and day.
    h.port->status(true, true, true, "ann@example.com", nullptr);
    h.devices(kSources);
    snapshots(*h.port, R"({"snapshots":[{"id":"a1","day":"2025-03-01","recordCount":2}]})");
    h.port->clear_log();
    // Row numbers refer to the rows still shown after the failure above, so the entry works
    // although the last load did not succeed.
    h.w().invoke_restore_history_version(1);
    EXPECT_EQ(h.w().page(), 4);
    ASSERT_TRUE(h.wait_idle());
    // One press runs all three reads in turn, the same ones the user would cause by going through
    // the steps.
    EXPECT_EQ(h.port->ops(), (std::vector<std::string>{"status", "device.list", "snapshots.list"}));
    EXPECT_EQ(h.w().restore_step(), 2);
    EXPECT_EQ(h.w().restore_source_index(), 0);
    // Index 1 because the live state takes 0 in the version list, although this snapshot is the
    // only one returned.
    EXPECT_EQ(h.w().restore_version_index(), 1);
    EXPECT_EQ(str(h.w().restore_version_label()), "从「办公室」3 月 1 日的版本恢复 2 条命令。");

    // The snapshot is gone meanwhile.
    h.port->status(true, true, true, "ann@example.com", nullptr);
    h.devices(kSources);
    snapshots(*h.port, R"({"snapshots":[]})");
    // Row 2 is the MacBook's 1 February. Its list comes back empty, so the page returns to the
    // first step and does not fall back to the live state, which the user did not choose.
    h.w().invoke_restore_history_version(2);
    ASSERT_TRUE(h.wait_idle());
    EXPECT_EQ(h.w().restore_step(), 0);
    EXPECT_EQ(h.w().message(), "这个历史版本已经不在了|请重新选择要恢复的设备和版本。");
    // Out of range: nothing.
    h.port->clear_log();
    h.w().invoke_restore_history_version(9);
    // Rows 0 to 2 exist, so row 9 must not even cause a status read.
    EXPECT_TRUE(h.port->calls().empty());
}

}  // namespace
}  // namespace murvale::app::account::testing
