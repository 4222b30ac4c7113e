/*
 * Produces the texts and small decisions that the sync account pages need: error messages, the
 * unlock throttle, recovery key and password checks, relative times, device lists and restore
 * previews. The functions keep no state between calls: an UnlockThrottle belongs to the caller,
 * and the current time is passed in, with now_unix_ms as the one reader of the wall clock.
 * Timestamps arrive as text and pass through parse_timestamp_ms before they are compared or shown
 * as an age. Sentences with a variable part are filled in by replace_braces.
 */
#include "murvale/sync_host/account_texts.h"

#include "murvale/core/normalize.h"
#include "murvale/core/text.h"
#include "murvale/sync_host/sync_error.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <set>

namespace murvale::sync_host {

namespace {

// Code points of a UTF-8 text; an invalid sequence counts as U+FFFD.
std::vector<UChar32> code_points(std::string_view text) {
    // U8_NEXT moves i past the sequence it has read and yields a negative value for an ill-formed
    // one, so the loop always advances and a bad sequence adds one entry.
    std::vector<UChar32> out;
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        out.push_back(c < 0 ? 0xFFFD : c);
    }
    return out;
}

bool is_space(UChar32 c) { return u_isUWhiteSpace(c) != 0; }

// Trims Unicode white space at both ends.
std::string_view trim(std::string_view text) {
    // The result is a view into the caller's text and must not outlive it. An invalid sequence
    // ends the trimming on its side and is kept.
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t start = 0;
    while (start < length) {
        // The read goes through a trial position; start moves only once the code point has proved
        // to be white space, so the first other character stays in.
        std::int32_t next = start;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        if (c < 0 || !is_space(c)) break;
        start = next;
    }
    std::int32_t end = length;
    // The backward scan stops at start, so a text of nothing but white space gives an empty view.
    while (end > start) {
        std::int32_t prev = end;
        UChar32 c;
        U8_PREV(s, start, prev, c);
        if (c < 0 || !is_space(c)) break;
        end = prev;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

bool has_space(std::string_view text) {
    for (UChar32 c : code_points(text))
        if (is_space(c)) return true;
    return false;
}

// Fills each {} with the next value, from left to right. Only the pattern is scanned, so a device
// name that itself contains {} is copied as it is. A {} with no value left stays in the text, and
// spare values are ignored.
std::string replace_braces(std::string_view pattern, std::initializer_list<std::string_view> values) {
    std::string out;
    auto it = values.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && it != values.end()) {
            out.append(*it++);
            ++i;
        } else {
            out.push_back(pattern[i]);
        }
    }
    return out;
}

// The whole text must be one number that fits Int: trailing characters, an empty text and an
// overflow all give nullopt.
template <class Int>
std::optional<Int> parse_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // std::from_chars does not accept a leading plus sign, so one is removed first. A lone "+"
    // then leaves an empty range, which from_chars refuses.
    if (text.front() == '+') text.remove_prefix(1);
    Int value{};
    const auto* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, value);
    if (r.ec != std::errc() || r.ptr != end) return std::nullopt;
    return value;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
    // January and February count as months of the year before, which puts the leap day at the end
    // of the counted year. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080;
    // 4 * 146097 + 135080 is 719468, so the result is 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

}  // namespace

// ---- Error texts ----

std::string user_message_for_error_code(std::string_view code, std::string_view message) {
    if (code == "locked") return "需要输入加密密码才能继续同步。";
    if (code == "network")
        return message == kComponentStalled ? std::string(message) : "暂时连不上同步服务，稍后会自动重试。";
    if (code == "unauthorized") return "登录已失效，请重新登录。";
    if (code == "quota_exceeded") return "云端空间已满。";
    if (code == "device_limit_reached") return "设备数量已达上限，请先在设备列表里移除不用的设备。";
    // A code without a fixed text, such as "protocol" or "local", shows its message unchanged, so
    // that message must already be fit for the user.
    return std::string(message);
}

std::string describe_enable_sync_error(bool registered_as_new_device, const SyncError& error,
                                       std::string_view device_name) {
    // Only an attempt to go on with an earlier device identity gets this advice. For a new device
    // "forbidden" falls through to the general text.
    if (!registered_as_new_device && error.code == "forbidden")
        return replace_braces("「{}」已经从这个账户移除，不能再沿用它的设备身份。命令已经恢复到本机，可以返回后选「全新开始」，"
                              "把这台电脑作为新设备开通。",
                              {device_name});
    return user_message_for_error_code(error.code, error.message);
}

std::string describe_login_error(const SyncError& error, bool used_password) {
    // During a login this code means that the password or the code typed was refused; the general
    // text, that the login has expired, would mislead here.
    if (error.code == "unauthorized")
        return used_password ? "邮箱或登录密码不正确。" : "验证码不正确或已过期，请重新输入或重新发送。";
    return user_message_for_error_code(error.code, error.message);
}

// ---- Unlock throttle ----

void record_failed_unlock_attempt(UnlockThrottle& throttle, std::chrono::steady_clock::time_point now) {
    // The fifth failure starts a 30 second wait and sets the count back to 0, so the next wait
    // needs five more failures. Nothing is blocked here: the caller has to ask
    // unlock_cooldown_seconds before it lets another attempt through.
    throttle.failures += 1;
    if (throttle.failures >= 5) {
        throttle.failures = 0;
        throttle.deadline = now + std::chrono::seconds(30);
    }
}

std::optional<std::uint64_t> unlock_cooldown_seconds(const UnlockThrottle& throttle,
                                                     std::chrono::steady_clock::time_point now) {
    // A deadline that has passed stays in the throttle and is simply ignored, so no step is needed
    // to clear it.
    if (!throttle.deadline || now >= *throttle.deadline) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(*throttle.deadline - now).count();
    // Rounds up to whole seconds: 29.2 s left shows 30 and a single nanosecond shows 1, so the
    // countdown does not show 0 while the wait still holds.
    return static_cast<std::uint64_t>((left + 999'999'999) / 1'000'000'000);
}

// ---- Recovery key re-entry ----

std::array<std::size_t, 4> pick_recovery_key_groups(std::size_t group_count,
                                                    const std::array<std::uint8_t, 4>& random_bytes) {
    // At least four positions exist, so the reads into out stay in bounds for a shorter key. The
    // surplus positions lie past its last group, and check_recovery_key_groups refuses those.
    std::vector<std::size_t> positions(std::max<std::size_t>(group_count, 4));
    for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = i;
    for (std::size_t i = 0; i < 4 && i < group_count; ++i) {
        // Step i swaps in a position from i onwards and leaves the earlier picks alone, so no
        // group is picked twice. With 8 groups and four random bytes of 3, j is 3, 4, 5 and 6,
        // which gives the positions 3, 4, 5 and 6.
        const std::size_t j = i + random_bytes[i] % (group_count - i);
        std::swap(positions[i], positions[j]);
    }
    std::array<std::size_t, 4> out{positions[0], positions[1], positions[2], positions[3]};
    // Sorted so that the user is asked for the groups in the order in which they stand in the key.
    std::sort(out.begin(), out.end());
    return out;
}

std::string format_group_numbers(const std::array<std::size_t, 4>& positions) {
    std::string joined;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (i) joined += "、";
        // Positions count from 0 and the user counts from 1: {0, 2, 5, 7} reads "第 1、3、6、8 组".
        joined += std::to_string(positions[i] + 1);
    }
    return "第 " + joined + " 组";
}

namespace {
// Applied to the typed group and to the real one, so that spacing, hyphens, case and look-alike
// characters do not matter: "il-o" becomes "110".
std::string normalize_group(std::string_view text) {
    std::string out;
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c >= 0 && (is_space(c) || c == '-')) continue;
        // Upper case has to come first, because the look-alike tests below know only capitals; a
        // typed "l" turns into "L" and then into "1".
        if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
        if (c == 'I' || c == 'L') c = '1';
        if (c == 'O') c = '0';
        // Other characters and invalid bytes are copied as they were typed, so they cause a
        // mismatch instead of silently vanishing.
        if (c >= 0 && c < 0x80)
            out.push_back(static_cast<char>(c));
        else
            out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    return out;
}
}  // namespace

bool check_recovery_key_groups(std::string_view recovery_key, const std::array<std::size_t, 4>& positions,
                               const std::array<std::string, 4>& typed) {
    // typed[k] is the answer for positions[k], so both arrays must keep the order in which the
    // groups were asked for.
    std::vector<std::string_view> groups;
    std::size_t start = 0;
    for (;;) {
        const auto dash = recovery_key.find('-', start);
        // The last group has no hyphen after it and runs to the end. A key without hyphens is a
        // single group.
        groups.push_back(recovery_key.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
        if (dash == std::string_view::npos) break;
        start = dash + 1;
    }
    for (std::size_t k = 0; k < 4; ++k) {
        if (positions[k] >= groups.size()) return false;
        // A blank field fails even where the group at that position is itself empty, as the middle
        // one of "A--B" would be.
        if (trim(typed[k]).empty()) return false;
        if (normalize_group(typed[k]) != normalize_group(groups[positions[k]])) return false;
    }
    return true;
}

// ---- Encryption password and e-mail ----

std::optional<std::string> check_encryption_password_pair(std::string_view password, std::string_view confirmation) {
    // Counts code points, not bytes: four Chinese characters take 12 bytes but count as 4 and are
    // refused.
    if (code_points(password).size() < 10) return "加密密码至少需要 10 个字符。";
    if (confirmation != password) return "两次输入的加密密码不一样，请重新输入。";
    return std::nullopt;
}

// Returns a label with a level from 0 to 4. Below the 10 characters that
// check_encryption_password_pair demands, the kinds of characters do not matter.
PasswordStrength password_strength(std::string_view password) {
    const auto cps = code_points(password);
    const std::size_t n = cps.size();
    if (n == 0) return {"", 0};
    if (n <= 9) return {"太短", 1};
    bool lower = false, upper = false, digit = false, symbol = false, non_ascii = false, space = false;
    for (UChar32 c : cps) {
        const bool is_lower = c >= 'a' && c <= 'z';
        const bool is_upper = c >= 'A' && c <= 'Z';
        const bool is_digit = c >= '0' && c <= '9';
        lower |= is_lower;
        upper |= is_upper;
        digit |= is_digit;
        // A non-ASCII character counts as a symbol here and again as non_ascii below, so it earns
        // two points.
        if (!is_lower && !is_upper && !is_digit && c != '\t' && c != '\n' && c != '\f' && c != '\r' && c != ' ')
            symbol = true;
        non_ascii |= c >= 0x80;
        space |= c == ' ';
    }
    // Each kind of character and each length step adds a point. "abcdefgh12" has lower case and
    // digits, so 2 and level 3; "Abcdefgh12345!" has four kinds and 14 characters, so 5 and level
    // 4.
    const int score = lower + upper + digit + symbol + non_ascii + (n > 13) + space + (n > 19);
    // Guards against repetition: twelve times "a" followed by "1A" scores 4, but has only three
    // different characters and stays at level 2.
    const std::size_t distinct = std::set<UChar32>(cps.begin(), cps.end()).size();
    if (score < 2 || distinct < 4) return {"弱", 2};
    if (score > 3) return {"较强", 4};
    return {"中", 3};
}

bool is_valid_email(std::string_view text) {
    // Only a verdict is returned, so a caller that goes on to use the address has to trim it
    // itself.
    const std::string_view t = trim(text);
    const auto at = t.find('@');
    if (at == std::string_view::npos || at == 0) return false;
    const std::string_view domain = t.substr(at + 1);
    if (domain.find('.') == std::string_view::npos || domain.starts_with('.') || t.ends_with('.')) return false;
    if (has_space(t)) return false;
    // The domain starts after the first @, so any further @ ends up in it and is caught here.
    if (domain.find('@') != std::string_view::npos) return false;
    // The field's own rule: no control character, nothing drawn as nothing.
    return !text::one_line_problem("邮箱", t, text::OneLineRule::email);
}

// ---- Time ----

std::int64_t now_unix_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A clock set before 1970 gives 0 instead of a negative time.
    return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

std::optional<std::int64_t> parse_timestamp_ms(std::string_view t) {
    // Nineteen characters of date and time plus at least one for the zone; this check also keeps
    // the fixed positions read below inside the text.
    if (t.size() < 20 || t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != ' ')) return std::nullopt;
    const auto field = [&](std::size_t pos, std::size_t len) { return parse_number<std::int64_t>(t.substr(pos, len)); };
    const auto year = field(0, 4), month = field(5, 2), day = field(8, 2);
    const auto hour = field(11, 2), minute = field(14, 2), second = field(17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    std::size_t pos = 19;
    std::int64_t millis = 0;
    if (pos < t.size() && t[pos] == '.') {
        ++pos;
        // The fraction is brought to exactly three digits: ".5" becomes 500, while ".123456"
        // becomes 123 and is cut, not rounded.
        std::string digits;
        while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') digits.push_back(t[pos++]);
        while (digits.size() < 3) digits.push_back('0');
        millis = std::stoll(digits.substr(0, 3));
    }
    const std::string_view zone = t.substr(pos);
    std::int64_t offset_ms = 0;
    if (zone == "Z" || zone == "z") {
        offset_ms = 0;
    } else if (zone.size() >= 6 && (zone[0] == '+' || zone[0] == '-')) {
        const auto oh = parse_number<std::int64_t>(zone.substr(1, 2));
        const auto om = parse_number<std::int64_t>(zone.substr(4, 2));
        // An offset needs the six-character form, as in "+08:00"; a shorter "+0800" is refused by
        // the last branch.
        if (!oh || !om || zone.size() != 6) return std::nullopt;
        offset_ms = (*oh * 60 + *om) * 60000;
        if (zone[0] == '-') offset_ms = -offset_ms;
    } else {
        return std::nullopt;
    }
    const std::int64_t days = days_from_civil(*year, *month, *day);
    // The offset is subtracted because local time runs ahead of UTC by that much:
    // 1970-01-01T08:00:00+08:00 gives 0.
    return days * 86'400'000 + ((*hour * 60 + *minute) * 60 + *second) * 1000 + millis - offset_ms;
}

std::string elapsed_text(std::int64_t diff) {
    // A timestamp ahead of this computer's clock counts as just now. The units below round down,
    // so 119,999 ms is still 1 minute and 90 minutes are 1 hour.
    if (diff < 0) diff = 0;
    if (diff < 60'000) return "刚刚";
    if (diff < 3'600'000) return std::to_string(diff / 60'000) + " 分钟前";
    if (diff < 86'400'000) return std::to_string(diff / 3'600'000) + " 小时前";
    return std::to_string(diff / 86'400'000) + " 天前";
}

std::string relative_time_text(const std::optional<std::string>& timestamp, std::int64_t now_ms) {
    if (!timestamp) return "还没有同步";
    const auto t = parse_timestamp_ms(*timestamp);
    // A timestamp that cannot be read is shown as it came.
    if (!t) return *timestamp;
    // Both are far inside the 64-bit range for any readable timestamp; saturate anyway.
    std::int64_t diff = 0;
    // On overflow diff holds a wrapped value and has to be replaced: the largest age for a time
    // far in the past, 0 for one far ahead.
    if (__builtin_sub_overflow(now_ms, *t, &diff)) diff = now_ms > *t ? INT64_MAX : 0;
    return elapsed_text(diff);
}

std::string last_sync_text(const std::optional<std::string>& last_sync_at, std::int64_t now_ms) {
    // Checked here as well, so that the text for a missing time does not get the prefix below.
    if (!last_sync_at) return "还没有同步";
    return "最后同步 " + relative_time_text(last_sync_at, now_ms);
}

std::string date_prefix(std::string_view text) {
    // Cuts after ten bytes only if the next byte starts a character, since a UTF-8 continuation
    // byte has 10 as its top bits. "2024-05-06T07:08:09Z" gives "2024-05-06"; otherwise the whole
    // text is returned.
    if (text.size() > 10 && (static_cast<unsigned char>(text[10]) & 0xC0) != 0x80) return std::string(text.substr(0, 10));
    return std::string(text);
}

std::string month_day_label(std::string_view date) {
    if (date.size() < 10) return std::string(date);
    // Going through a number drops the leading zero: "2024-05-06" becomes "5 月 6 日".
    const auto month = parse_number<std::int64_t>(date.substr(5, 2));
    const auto day = parse_number<std::int64_t>(date.substr(8, 2));
    if (!month || !day) return std::string(date);
    return std::to_string(*month) + " 月 " + std::to_string(*day) + " 日";
}

std::string avatar_letter(std::string_view email) {
    if (email.empty()) return {};
    const auto* s = reinterpret_cast<const std::uint8_t*>(email.data());
    const auto length = static_cast<std::int32_t>(email.size());
    std::int32_t end = 0;
    UChar32 c;
    U8_NEXT(s, end, length, c);
    if (c < 0) return std::string(email.substr(0, static_cast<std::size_t>(end)));
    icu::UnicodeString first(c);
    // The root locale keeps the result independent of the system language; under Turkish rules "i"
    // would become a dotted capital. Upper case may be longer than one character, as "ß" gives
    // "SS".
    first.toUpper(icu::Locale::getRoot());
    std::string out;
    first.toUTF8String(out);
    return out;
}

// ---- Devices and restore ----

std::string platform_display_name(std::string_view platform) {
    if (platform == "windows") return "Windows";
    if (platform == "macos") return "macOS";
    return std::string(platform);
}

void sort_devices_by_time(std::vector<DeviceRow>& rows, bool oldest_first) {
    const auto time_of = [](const DeviceRow& r) {
        // A missing or unreadable time counts as 0, so such a device comes first among its group
        // when the oldest lead, and last by time otherwise.
        return r.lastSyncAt ? parse_timestamp_ms(*r.lastSyncAt).value_or(0) : 0;
    };
    // std::stable_sort keeps equal keys in order, which is all the order asks for.
    std::stable_sort(rows.begin(), rows.end(), [&](const DeviceRow& a, const DeviceRow& b) {
        const bool ra = a.removedAt.has_value(), rb = b.removedAt.has_value();
        // Removed devices go to the end in both orders.
        if (ra != rb) return !ra;
        if (oldest_first) return time_of(a) < time_of(b);
        // Reached only in newest-first order: the current device leads its group whatever its
        // time.
        if (a.current != b.current) return a.current;
        return time_of(a) > time_of(b);
    });
}

std::vector<RestoreSourceRow> device_rows_current_first(const std::vector<DeviceRow>& rows) {
    std::vector<RestoreSourceRow> out;
    for (const auto& r : rows) {
        // A row without a space has nothing to restore from, and its id is dereferenced below.
        if (!r.spaceId) continue;
        out.push_back({r.id, *r.spaceId, r.name, r.platform, r.lastSyncAt, r.recordCount, r.current});
    }
    // Stable, so only the current device moves up and the others keep the order of rows.
    std::stable_sort(out.begin(), out.end(),
                     [](const RestoreSourceRow& a, const RestoreSourceRow& b) { return a.current && !b.current; });
    return out;
}

Prompt device_removal_prompt(std::string_view device_name, bool is_current) {
    if (is_current)
        return {"移除这台电脑？",
                replace_braces("「{}」会停止同步并在这台电脑上退出登录，本机的命令保留。它在云端的数据也保留，之后可以在设备列表里删除。",
                               {device_name})};
    return {replace_braces("移除「{}」？", {device_name}),
            "那台设备会退出登录、不再同步，设备数随之减少。它在云端的数据保留，之后可以在这里删除。"};
}

std::string device_version_label(std::string_view device_name, const DeviceVersion& version) {
    const std::string version_text = version.day ? month_day_label(*version.day) + "的版本" : "的最新状态";
    // The temporary string with the number lives until replace_braces has returned, so the view of
    // it stays valid. A version without a count uses the shorter sentence below.
    if (version.record_count)
        return replace_braces("从「{}」{}恢复 {} 条命令。",
                              {device_name, version_text, std::to_string(*version.record_count)});
    return replace_braces("从「{}」{}恢复命令。", {device_name, version_text});
}

std::string existing_commands_text(std::uint64_t local_count) {
    if (local_count == 0) return {};
    return replace_braces("本机已有 {} 条命令，将保留并作为这台设备的命令上传。", {std::to_string(local_count)});
}

std::vector<import::ReviewCandidate> restore_review_candidates(const std::vector<sync::RestoreCandidate>& candidates,
                                                                std::string_view source_name,
                                                                std::string_view source_platform) {
    std::vector<import::ReviewCandidate> out;
    out.reserve(candidates.size());
    const bool from_windows = source_platform == "windows";
    for (const auto& c : candidates) {
        import::ReviewCandidate entry;
        entry.source = "云端 · " + std::string(source_name);
        entry.command = c.command;
        // This computer counts as a Windows computer, so only a macOS target always keeps its note.
        if (c.platform == sync::TargetPlatform::windows_only && !from_windows) entry.note = "仅 Windows 可用";
        if (c.platform == sync::TargetPlatform::macos_only) entry.note = "仅 macOS 可用";
        out.push_back(std::move(entry));
    }
    return out;
}

std::optional<RestorePreview> snapshot_restore_preview(std::string_view source_space_id,
                                                       const std::vector<sync::SnapshotRecord>& pulled_records,
                                                       const std::vector<sync::RestoreCandidate>& candidates,
                                                       bool wanted) {
    if (!wanted) return std::nullopt;
    RestorePreview preview;
    preview.source_space_id = std::string(source_space_id);
    // Later candidates win over earlier ones with the same alias.
    for (const auto& c : candidates) preview.alias_records[normalize_alias(c.command.alias)] = c.record_id;
    // Taken from every pulled record, including those that have no candidate.
    for (const auto& r : pulled_records) preview.base_revisions.emplace_back(r.record_id, r.rev);
    return preview;
}

}  // namespace murvale::sync_host
