/*
 * Pins down the texts and small calculations behind the account pages, mostly with tables of input
 * and expected output. Times are passed in as arguments, so no test sleeps or depends on the
 * current date. The user-facing strings are compared word for word, which means a change of
 * wording has to be made here as well. The tests share no state and can run in any order.
 */
#include "murvale/sync_host/account_texts.h"
#include "murvale/core/normalize.h"
#include "murvale/sync_host/sync_error.h"

#include <gtest/gtest.h>

namespace murvale::sync_host {
namespace {

using namespace std::chrono_literals;

TEST(AccountTexts, ErrorCodes) {
    // Known codes replace the message "x" with a fixed text, but the Chinese message given with
    // "network" is kept. Codes without a text of their own return the message, and matching is
    // case-sensitive: "Locked" is not "locked".
    const std::vector<std::tuple<const char*, const char*, std::string>> cases{
        {"locked", "x", "需要输入加密密码才能继续同步。"},
        {"network", "x", "暂时连不上同步服务，稍后会自动重试。"},
        {"network", "同步组件没有响应，稍后会自动重试。", "同步组件没有响应，稍后会自动重试。"},
        {"unauthorized", "x", "登录已失效，请重新登录。"},
        {"quota_exceeded", "x", "云端空间已满。"},
        {"device_limit_reached", "x", "设备数量已达上限，请先在设备列表里移除不用的设备。"},
        {"conflict", "the component's text", "the component's text"},
        {"Locked", "as is", "as is"},
    };
    for (const auto& [code, message, text] : cases) EXPECT_EQ(user_message_for_error_code(code, message), text) << code;

    // The same "forbidden" error gets the long explanation only when the flag is false; with true
    // the plain message comes through.
    EXPECT_EQ(describe_enable_sync_error(false, {"forbidden", "x"}, "书房电脑"),
              "「书房电脑」已经从这个账户移除，不能再沿用它的设备身份。命令已经恢复到本机，可以返回后选「全新开始」，"
              "把这台电脑作为新设备开通。");
    EXPECT_EQ(describe_enable_sync_error(true, {"forbidden", "x"}, "书房电脑"), "x");
    // The flag selects the wording for "unauthorized" only: password or code. The "network" case
    // shows the general text still being used.
    EXPECT_EQ(describe_login_error({"unauthorized", "x"}, true), "邮箱或登录密码不正确。");
    EXPECT_EQ(describe_login_error({"unauthorized", "x"}, false), "验证码不正确或已过期，请重新输入或重新发送。");
    EXPECT_EQ(describe_login_error({"network", "x"}, true), "暂时连不上同步服务，稍后会自动重试。");
}

TEST(AccountTexts, UnlockThrottle) {
    const auto t0 = std::chrono::steady_clock::time_point(100h);
    UnlockThrottle four;
    // Four failures leave no cooldown. The fifth, below, starts 30 seconds of it and sets the
    // counter back to 0.
    for (int i = 0; i < 4; ++i) record_failed_unlock_attempt(four, t0);
    EXPECT_EQ(unlock_cooldown_seconds(four, t0), std::nullopt);

    UnlockThrottle five;
    for (int i = 0; i < 5; ++i) record_failed_unlock_attempt(five, t0);
    EXPECT_EQ(five.failures, 0u);
    EXPECT_EQ(unlock_cooldown_seconds(five, t0), 30u);
    // Remaining time is rounded up: 0.5 s left shows as 1 and 2.1 s as 3, so the display does not
    // reach 0 while unlocking is still blocked. At exactly 30 s the cooldown is over.
    EXPECT_EQ(unlock_cooldown_seconds(five, t0 + 29500ms), 1u);
    EXPECT_EQ(unlock_cooldown_seconds(five, t0 + 27900ms), 3u);
    EXPECT_EQ(unlock_cooldown_seconds(five, t0 + 30s), std::nullopt);
}

TEST(AccountTexts, RecoveryKeyGroups) {
    // Equal draws must still give four different groups, in ascending order. Both results fit a
    // swap shuffle: draws 7, 6, 5, 4 each pick the last position, which holds 7, then the
    // swapped-in 0, 1 and 2.
    EXPECT_EQ(pick_recovery_key_groups(8, {0, 0, 0, 0}), (std::array<std::size_t, 4>{0, 1, 2, 3}));
    const auto picked = pick_recovery_key_groups(8, {7, 6, 5, 4});
    EXPECT_EQ(picked, (std::array<std::size_t, 4>{0, 1, 2, 7}));
    // Indexes count from 0, the shown numbers from 1.
    EXPECT_EQ(format_group_numbers({0, 2, 5, 7}), "第 1、3、6、8 组");

    const std::string key = "ABCD-1010-EFGH-IJKL-MNOP-QRST-UVWX-YZ00";
    struct Case {
        std::array<std::string, 4> typed;
        bool ok;
    };
    const std::vector<Case> cases{
        {{"ABCD", "1010", "EFGH", "1JK1"}, true},
        {{"abcd", " ioio ", "EF-GH", "ljkl"}, true},
        {{"ABCD", "1010", "EFGH", "  "}, false},
        {{"ABCD", "1010", "EFGH", "IJKM"}, false},
        {{"ABCD", "1010", "EFGH", "IJKL\u3000"}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(check_recovery_key_groups(key, {0, 1, 2, 3}, c.typed), c.ok) << c.typed[3];
    // The key has two groups but indexes 2 and 3 are asked for; the answer must be false, not a
    // read past the end.
    EXPECT_FALSE(check_recovery_key_groups("ABCD-EFGH", {0, 1, 2, 3}, {"ABCD", "EFGH", "X", "Y"}));
}

TEST(AccountTexts, EncryptionPasswords) {
    // Nine characters that also differ from the second entry: the length is reported before the
    // mismatch.
    EXPECT_EQ(check_encryption_password_pair("123456789", "other"), "加密密码至少需要 10 个字符。");
    // Length counts characters, not bytes. Ten Chinese characters pass the minimum although they
    // take 30 bytes in UTF-8, so only the mismatch with the nine-character entry is left to
    // report.
    EXPECT_EQ(check_encryption_password_pair("一二三四五六七八九十", "一二三四五六七八九"),
              "两次输入的加密密码不一样，请重新输入。");
    EXPECT_EQ(check_encryption_password_pair("一二三四五六七八九十", "一二三四五六七八九十"), std::nullopt);

    // Length alone is not enough: "aaaaaaaaA1" mixes three kinds of characters but has only three
    // different ones, and rates no better than ten lowercase letters.
    const std::vector<std::pair<std::string, PasswordStrength>> cases{
        {"", {"", 0}},
        {"abcdefghi", {"太短", 1}},
        {"abcdefghij", {"弱", 2}},
        {"abcdefghi1", {"中", 3}},
        {"aaaaaaaaA1", {"弱", 2}},
        {"Abcdef12345!", {"较强", 4}},
    };
    for (const auto& [pw, strength] : cases) EXPECT_EQ(password_strength(pw), strength) << pw;
}

TEST(AccountTexts, EmailSyntax) {
    // Outer spaces are ignored, inner ones are not. The domain needs a dot that is neither its
    // first nor its last character, and a second @ is refused. Non-ASCII letters are accepted.
    const std::vector<std::pair<std::string, bool>> cases{
        {"a@b.c", true},   {"  a@b.c  ", true}, {"@b.c", false},   {"a@.b.c", false}, {"a@b.c.", false},
        {"a@bc", false},   {"a b@c.d", false},  {"a@b@c.d", false}, {"a@b.c\u3000x", false}, {"", false},
        // Drawn as nothing, each would name another account that looks the same.
        {"alice@exa\u034fmple.com", false}, {"\u115falice@example.com", false}, {"al\u1160ice@example.com", false},
        {"alice@example.com\u3164", false}, {"alice\uffa0@example.com", false}, {"alice@exa\ufe0fmple.com", false},
        {"alice@exa\U000E0100mple.com", false}, {"alice@exa\u200bmple.com", false}, {"alice@exa\u0007mple.com", false},
        {"Bob.Smith+tag@mail.example.org", true}, {"李雷@例子.中国", true},
    };
    for (const auto& [text, ok] : cases) EXPECT_EQ(is_valid_email(text), ok) << text;
}

TEST(AccountTexts, Timestamps) {
    // An offset or Z is required, and the offset needs its colon. Local time minus offset gives
    // UTC, so 08:00 at +08:00 is 0. Fractions are cut to milliseconds: 1.123456 s becomes 1123.
    // The 2026 value is 20,517 days and 10 hours after the epoch.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases{
        {"1970-01-01T00:00:00Z", 0},
        {"1970-01-01T08:00:00+08:00", 0},
        {"1970-01-01 00:00:01.5Z", 1500},
        {"1970-01-01T00:00:01.123456z", 1123},
        {"1969-12-31T23:00:00-01:00", 0},
        {"2026-03-05T10:00:00Z", 1772704800000},
        {"1970-01-01T00:00:00", std::nullopt},
        {"1970-01-01T00:00:00+08", std::nullopt},
        {"1970-01-01T00:00:00+0800", std::nullopt},
        {"1970/01/01T00:00:00Z", std::nullopt},
    };
    for (const auto& [text, ms] : cases) EXPECT_EQ(parse_timestamp_ms(text), ms) << text;

    const std::int64_t now = 1'000'000'000'000;
    // Units are rounded down, so 119,999 ms is still one minute. Negative spans, as from a clock
    // that runs behind, read as just now.
    EXPECT_EQ(elapsed_text(59'999), "刚刚");
    EXPECT_EQ(elapsed_text(60'000), "1 分钟前");
    EXPECT_EQ(elapsed_text(119'999), "1 分钟前");
    EXPECT_EQ(elapsed_text(3'600'000), "1 小时前");
    EXPECT_EQ(elapsed_text(86'400'000), "1 天前");
    EXPECT_EQ(elapsed_text(-5), "刚刚");
    EXPECT_EQ(relative_time_text(std::nullopt, now), "还没有同步");
    // A time without an offset cannot be parsed and is shown as it came.
    EXPECT_EQ(relative_time_text(std::string("1970-01-01T00:00:00"), now), "1970-01-01T00:00:00");
    EXPECT_EQ(relative_time_text(std::string("1970-01-01T00:00:00Z"), 60'000), "1 分钟前");
    EXPECT_EQ(relative_time_text(std::string("1970-01-02T00:00:00Z"), 0), "刚刚");
    EXPECT_EQ(last_sync_text(std::string("1970-01-01T00:00:00Z"), 86'400'000), "最后同步 1 天前");
    EXPECT_EQ(last_sync_text(std::nullopt, 0), "还没有同步");
    EXPECT_EQ(date_prefix("2026-03-05T10:00:00Z"), "2026-03-05");
    EXPECT_EQ(date_prefix("2026-03-05"), "2026-03-05");
    EXPECT_EQ(month_day_label("2026-03-05"), "3 月 5 日");
    EXPECT_EQ(month_day_label("2026-12-31"), "12 月 31 日");
    // Text that is not a full date is returned unchanged.
    EXPECT_EQ(month_day_label("2026-1"), "2026-1");
}

TEST(AccountTexts, AvatarLetterUsesFullUpperCase) {
    // The sharp s has no single-letter capital in full case mapping and becomes "SS", so the
    // result can be longer than one letter. Characters without case stay as they are.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"alice@example.com", "A"}, {"\u00e9mile@example.com", "\u00c9"}, {"\u00dfe@example.com", "SS"},
        {"\u5f20@example.com", "\u5f20"}, {"", ""}, {"9@x.y", "9"},
    };
    for (const auto& [email, letter] : cases) EXPECT_EQ(avatar_letter(email), letter) << email;
}

TEST(AccountTexts, Devices) {
    EXPECT_EQ(platform_display_name("windows"), "Windows");
    EXPECT_EQ(platform_display_name("macos"), "macOS");
    EXPECT_EQ(platform_display_name(""), "");
    EXPECT_EQ(platform_display_name("linux"), "linux");

    // The times are January 1 for a, 3 for b and 2 for c, so input order differs from time order.
    // The row named gone has the latest time, January 9, yet must come last in both directions
    // because it was removed.
    DeviceRow a{"a", "A", "windows", "", std::string("2026-01-01T00:00:00Z"), std::nullopt, std::string("sa"), 1, false};
    DeviceRow b{"b", "B", "windows", "", std::string("2026-01-03T00:00:00Z"), std::nullopt, std::string("sb"), 2, true};
    DeviceRow c{"c", "C", "macos", "", std::string("2026-01-02T00:00:00Z"), std::nullopt, std::nullopt, 3, false};
    DeviceRow gone{"g", "G", "windows", "", std::string("2026-01-09T00:00:00Z"), std::string("2026-01-10T00:00:00Z"),
                   std::string("sg"), 0, false};
    std::vector<DeviceRow> rows{gone, a, b, c};
    sort_devices_by_time(rows, true);
    EXPECT_EQ(rows, (std::vector<DeviceRow>{a, c, b, gone}));
    sort_devices_by_time(rows, false);
    EXPECT_EQ(rows, (std::vector<DeviceRow>{b, c, a, gone}));

    // The current device b moves to the front. Row c, which lacks the value that a and b hold as
    // "sa" and "sb", is left out.
    const auto sources = device_rows_current_first({a, b, c});
    // ASSERT stops the test here, so the indexing below cannot run past the end.
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].id, "b");
    EXPECT_EQ(sources[1].id, "a");

    EXPECT_EQ(device_removal_prompt("书房电脑", true).title, "移除这台电脑？");
    EXPECT_EQ(device_removal_prompt("书房电脑", false).title, "移除「书房电脑」？");
    EXPECT_EQ(device_version_label("书房电脑", {std::string("2026-03-05"), 12}), "从「书房电脑」3 月 5 日的版本恢复 12 条命令。");
    EXPECT_EQ(device_version_label("书房电脑", {std::nullopt, std::nullopt}), "从「书房电脑」的最新状态恢复命令。");
    EXPECT_EQ(existing_commands_text(0), "");
    EXPECT_EQ(existing_commands_text(3), "本机已有 3 条命令，将保留并作为这台设备的命令上传。");
}

TEST(AccountTexts, RestoreEntries) {
    using sync::TargetPlatform;
    std::vector<sync::RestoreCandidate> candidates(4);
    const TargetPlatform kinds[] = {TargetPlatform::windows_only, TargetPlatform::macos_only, TargetPlatform::web_link,
                                    TargetPlatform::plain};
    for (std::size_t i = 0; i < 4; ++i) {
        candidates[i].platform = kinds[i];
        candidates[i].command.alias = "Alias" + std::to_string(i);
        candidates[i].record_id = "r" + std::to_string(i);
    }
    // The platform name is matched exactly: "Windows" equals neither known name, so both
    // platform-bound commands get a note. Web links and plain commands never get one in these
    // cases.
    const std::vector<std::pair<std::string, std::vector<std::optional<std::string>>>> cases{
        {"windows", {std::nullopt, "仅 macOS 可用", std::nullopt, std::nullopt}},
        {"macos", {"仅 Windows 可用", "仅 macOS 可用", std::nullopt, std::nullopt}},
        {"Windows", {"仅 Windows 可用", "仅 macOS 可用", std::nullopt, std::nullopt}},
    };
    for (const auto& [platform, notes] : cases) {
        const auto entries = restore_review_candidates(candidates, "书房电脑", platform);
        ASSERT_EQ(entries.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(entries[i].note, notes[i]) << platform << i;
            EXPECT_EQ(entries[i].source, "云端 · 书房电脑");
            EXPECT_EQ(entries[i].command->alias, candidates[i].command.alias);
            EXPECT_FALSE(entries[i].problem);
        }
    }
    EXPECT_EQ(restore_review_candidates(candidates, "", "windows")[0].source, "云端 · ");

    EXPECT_EQ(snapshot_restore_preview("sp", {}, candidates, false), std::nullopt);
    // Record r2 is deleted and has no body, yet its revision 4 must still appear among the base
    // revisions, in the order pulled.
    std::vector<sync::SnapshotRecord> pulled{{"r1", 3, false, "{}"}, {"r2", 4, true, std::nullopt}, {"r3", 5, false, "{}"}};
    auto dup = candidates;
    // "alias0" and "Alias0" become the same key once normalized. The expected owner is r1, the
    // later of the two candidates.
    dup[1].command.alias = "alias0";
    const auto preview = snapshot_restore_preview("sp", pulled, dup, true);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->source_space_id, "sp");
    EXPECT_EQ(preview->base_revisions, (std::vector<std::pair<std::string, std::int64_t>>{{"r1", 3}, {"r2", 4}, {"r3", 5}}));
    EXPECT_EQ(preview->alias_records.at(normalize_alias("Alias0")), "r1");
}

}  // namespace
}  // namespace murvale::sync_host
