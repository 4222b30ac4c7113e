// The replies the devices, history and restore pages read, the rows built from them, and the
// e-mail check before the account is deleted.

#include "account/account_devices.h"
#include "account/account_history.h"
#include "account/account_security.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace murvale::app::account {
namespace {

// Text that does not parse fails the test here but still yields a default Value, so the caller
// goes on without dereferencing an empty optional.
sync::Value parsed(const std::string& text) {
    auto v = sync::parse_value(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : sync::Value();
}

// Gives the members every device must have. The extra text is pasted in just before the closing
// brace, so it has to start with its own comma; ids are not escaped.
std::string device_json(const std::string& id, const std::string& extra = "") {
    return R"({"id":")" + id + R"(","name":"n-)" + id +
           R"(","platform":"windows","createdAt":"2024-05-01T08:00:00Z","current":false,"recordCount":1)" + extra + "}";
}

TEST(DeviceListTest, ReadsMembersAndRefusesBrokenReplies) {
    // The unknown members "x" and "more" must be ignored, and a null lastSyncAt must read the same
    // as an absent one.
    auto ok = read_device_list(parsed(R"({"devices":[)" + device_json("a", R"(,"lastSyncAt":null,"spaceId":"s","x":1)") +
                                      "," + device_json("b", R"(,"removedAt":"2025-01-01T00:00:00Z")") +
                                      R"(],"more":true})"));
    ASSERT_TRUE(ok.ok()) << ok.message();
    ASSERT_EQ(ok->size(), 2u);
    EXPECT_EQ((*ok)[0].id, "a");
    EXPECT_EQ((*ok)[0].lastSyncAt, std::nullopt);
    EXPECT_EQ((*ok)[0].spaceId, std::optional<std::string>("s"));
    EXPECT_EQ((*ok)[0].createdAt, "2024-05-01T08:00:00Z");
    EXPECT_EQ((*ok)[1].removedAt, std::optional<std::string>("2025-01-01T00:00:00Z"));

    // Each text has one defect, and a single bad element refuses the whole list instead of being
    // skipped. The last element holds the values by position, which is no substitute for an object
    // with named members.
    const std::vector<std::pair<const char*, std::string>> broken = {
        {"not an object", "[]"},
        {"no devices", "{}"},
        {"devices not a list", R"({"devices":{}})"},
        {"without current", R"({"devices":[{"id":"a","name":"n","platform":"windows","createdAt":"x","recordCount":1}]})"},
        {"without recordCount", R"({"devices":[{"id":"a","name":"n","platform":"windows","createdAt":"x","current":true}]})"},
        {"negative count", R"({"devices":[{"id":"a","name":"n","platform":"w","createdAt":"x","current":true,"recordCount":-1}]})"},
        {"name of the wrong type", R"({"devices":[{"id":"a","name":5,"platform":"w","createdAt":"x","current":true,"recordCount":1}]})"},
        {"an element that is a list", R"({"devices":[["a","n","w","x",null,null,true,null,1]]})"},
    };
    for (const auto& [name, text] : broken) EXPECT_FALSE(read_device_list(parsed(text)).ok()) << name;
}

// By default the device is not removed and still has a space. Passing nullopt for the space gives
// one that has nothing left in the cloud to restore, which the page filter depends on.
DeviceInfo device(std::string id, bool current, std::optional<std::string> last, std::optional<std::string> removed = {},
                  std::optional<std::string> space = std::string("sp")) {
    DeviceInfo d;
    d.id = std::move(id);
    d.name = d.id;
    d.platform = "windows";
    d.createdAt = "2024-05-01T08:00:00Z";
    d.lastSyncAt = std::move(last);
    d.removedAt = std::move(removed);
    d.spaceId = std::move(space);
    d.current = current;
    return d;
}

std::vector<std::string> ids(const std::vector<DeviceInfo>& list) {
    std::vector<std::string> out;
    for (const auto& d : list) out.push_back(d.id);
    return out;
}

TEST(DeviceRowsTest, FilterOrderAndTexts) {
    // The reply is deliberately out of order, so that sorting, ties and the filter each show in
    // the id lists below.
    const std::vector<DeviceInfo> reply = {
        device("never", false, std::nullopt),
        device("gone", false, "2025-06-01T00:00:00Z", "2025-06-02T00:00:00Z", std::nullopt),
        device("removed-with-data", false, "2025-06-03T00:00:00Z", "2025-06-04T00:00:00Z"),
        device("old-current", true, "2020-01-01T00:00:00Z"),
        device("recent", false, "2025-06-05T00:00:00Z"),
        device("junk-time", false, "yesterday"),
        device("recent-twin", false, "2025-06-05T00:00:00Z"),
    };
    // "gone" is dropped because it is removed and has no space; "removed-with-data" stays but goes
    // last, although it has a sync time. The current device leads despite its 2020 sync, then the
    // newest sync first. The twins share a time and keep the reply order, and an unreadable time
    // sorts like a missing one.
    EXPECT_EQ(ids(devices_for_page(reply, false)),
              (std::vector<std::string>{"old-current", "recent", "recent-twin", "never", "junk-time", "removed-with-data"}));
    // With the flag set the times run oldest first and missing or unreadable times come before
    // them, so "never" now precedes the current device, which is no longer pinned to the top.
    // Removed devices still close the list.
    EXPECT_EQ(ids(devices_for_page(reply, true)),
              (std::vector<std::string>{"never", "junk-time", "old-current", "recent", "recent-twin", "removed-with-data"}));

    // 90 seconds after the last sync of "big", which is shown as 1 whole minute.
    const std::int64_t now = *sync_host::parse_timestamp_ms("2025-06-05T00:01:30Z");
    DeviceInfo big = device("big", false, "2025-06-05T00:00:00Z");
    // More than a 32-bit int can hold, so the row has to stop at 2147483647 instead of wrapping to
    // a negative number.
    big.recordCount = 3000000000ull;
    big.platform = "linux";
    // This sync lies almost a day after now, as when two clocks disagree; it must read as just now
    // and not as a negative age.
    DeviceInfo short_date = device("mac", false, "2025-06-06T00:00:00Z", "2025-06-06T00:00:00Z");
    short_date.platform = "macos";
    // Already a bare date: it must come out the same as the full timestamps, which are cut to
    // their day.
    short_date.createdAt = "2024-05-01";
    DeviceInfo junk = device("junk", true, "yesterday");
    const auto rows = device_row_texts({big, short_date, junk}, now);
    ASSERT_EQ(rows.size(), 3u);
    // The last two flags are current and removed. An unreadable sync time is shown as it came, and
    // "linux" has no display name of its own, unlike "macos" and "windows".
    EXPECT_EQ(rows[0], (DeviceRowText{"big", "big", "linux", "最后同步 1 分钟前", 2147483647, "2024-05-01", false, false}));
    EXPECT_EQ(rows[1], (DeviceRowText{"mac", "mac", "macOS", "最后同步 刚刚", 0, "2024-05-01", false, true}));
    EXPECT_EQ(rows[2], (DeviceRowText{"junk", "junk", "Windows", "最后同步 yesterday", 0, "2024-05-01", true, false}));
}

TEST(SnapshotListTest, NewestDayFirstAndBrokenReplies) {
    auto list = read_snapshot_list(parsed(
        R"({"snapshots":[{"id":"a","day":"2025-03-01","recordCount":1},{"id":"b","day":"2025-03-07","recordCount":2,"x":0},)"
        R"({"id":"c","day":"2025-03-01","recordCount":3},{"id":"d","day":"2025-03","recordCount":4}],"extra":[]})"));
    ASSERT_TRUE(list.ok()) << list.message();
    std::vector<std::string> order;
    for (const auto& s : *list) order.push_back(s.id);
    // Same day: reply order; a prefix is the smaller text.
    EXPECT_EQ(order, (std::vector<std::string>{"b", "a", "c", "d"}));

    // The count must be present, whole and not negative, and the id must be a string; one bad
    // snapshot refuses the whole reply.
    for (const char* text : {R"({})", R"({"snapshots":1})", R"({"snapshots":[{"id":"a","day":"2025-01-01"}]})",
                             R"({"snapshots":[{"id":"a","day":"2025-01-01","recordCount":-3}]})",
                             R"({"snapshots":[{"id":"a","day":"2025-01-01","recordCount":1.5}]})",
                             R"({"snapshots":[{"id":7,"day":"2025-01-01","recordCount":1}]})"})
        EXPECT_FALSE(read_snapshot_list(parsed(text)).ok()) << text;
}

TEST(VersionRowsTest, LabelsCountsAndSummaries) {
    SourceDeviceRow src{"dev", "space", "家里的电脑", "windows", std::nullopt, 3000000000ull, false};
    // The latest state comes first with the device's own count and no snapshot, followed by the
    // snapshots in the order given: 1 + 3 = 4 entries.
    const auto versions = source_versions(src, {{"s1", "2025-12-01", 5}, {"s2", "2025-03-07", 7}, {"s3", "不是日期", 1}});
    ASSERT_EQ(versions.size(), 4u);
    EXPECT_EQ(versions[0], (VersionEntry{3000000000ull, std::nullopt}));
    EXPECT_EQ(versions[2].snapshot, (std::optional<SnapshotRef>(SnapshotRef{"s2", "2025-03-07"})));
    // A day loses its year and leading zeros, so 2025-03-07 becomes 3 月 7 日; text that is no date
    // is shown unchanged. The count is capped to fit an int.
    EXPECT_EQ(version_row_texts(versions), (std::vector<VersionRowText>{{"最新状态", 2147483647},
                                                                          {"12 月 1 日", 5},
                                                                          {"3 月 7 日", 7},
                                                                          {"不是日期", 1}}));
    // An unknown count becomes -1, which keeps it apart from a real count of 0.
    EXPECT_EQ(version_row_texts({VersionEntry{}}), (std::vector<VersionRowText>{{"最新状态", -1}}));
    // The sentence is plain text, so it prints the full 3000000000 that the row has to cap.
    EXPECT_EQ(version_summary("家里的电脑", versions[0]), "从「家里的电脑」的最新状态恢复 3000000000 条命令。");
    EXPECT_EQ(version_summary("家里的电脑", versions[2]), "从「家里的电脑」3 月 7 日的版本恢复 7 条命令。");
    // Without a count the sentence leaves the number out instead of printing a placeholder.
    EXPECT_EQ(version_summary("家里的电脑", VersionEntry{std::nullopt, SnapshotRef{"x", "2025-01-02"}}),
              "从「家里的电脑」1 月 2 日的版本恢复命令。");
    EXPECT_EQ(history_row_texts({{src, {"s1", "2025-12-01", 4000000000ull}}}),
              (std::vector<HistoryRowText>{{"家里的电脑", "2025-12-01", 2147483647}}));
    // A name another client gave is one line in the row and quoted, cut, in the sentence.
    SourceDeviceRow odd = src;
    // 7 characters including the line break, then 100 x: 107 in all, enough to pass the sentence's
    // limit.
    odd.name = "第一行\n第二行" + std::string(100, 'x');
    EXPECT_EQ(history_row_texts({{odd, {"s1", "2025-12-01", 1}}}),
              (std::vector<HistoryRowText>{{"第一行 第二行" + std::string(100, 'x'), "2025-12-01", 1}}));
    // Cut after 80 characters, 7 + 73, and then the ellipsis. The limit counts characters, not
    // bytes: the Chinese part alone takes 19 bytes with its space.
    EXPECT_EQ(version_summary(odd.name, versions[2]),
              "从「第一行 第二行" + std::string(73, 'x') + "…」3 月 7 日的版本恢复 7 条命令。");
}

TEST(DeleteEmailTest, TrimmedAndAsciiCaseFolded) {
    struct Case {
        const char* typed;
        const char* account;
        bool accepted;
    };
    // Typed text is trimmed of spaces, tabs, line breaks and the ideographic space U+3000, then
    // compared with only A-Z folded. Blank input is refused even when the account address is empty
    // too, so an unknown address can never be confirmed by typing nothing.
    const std::vector<Case> cases = {
        {"me@example.com", "me@example.com", true},
        {"  ME@Example.COM\u3000", "me@example.com", true},
        {"\tme@example.com\n", "Me@Example.com", true},
        {"", "me@example.com", false},
        {"   ", "", false},
        {"me@example.co", "me@example.com", false},
        {"mé@example.com", "mÉ@example.com", false},  // non-ASCII letters are compared as bytes
        {"Ä@example.com", "Ä@example.com", true},
        {"me@example.com", " me@example.com", false},  // the stored address is not trimmed
    };
    for (const auto& c : cases)
        EXPECT_EQ(delete_email_matches(c.typed, c.account), c.accepted) << c.typed << " / " << c.account;
}

}  // namespace
}  // namespace murvale::app::account
