/*
 * Turns the bytes of an ALTRun or ALMRun command list into LegacyEntry records that carry a
 * command, its source text and, where needed, a note or a problem. import_legacy_list drives the
 * work: it decodes the bytes, picks a parser by file extension and adds the encoding label once
 * parsing has succeeded. Both parsers read through for_each_line, hand the raw fields to
 * build_legacy_command and then pass the result through finish_entry. A command that can't be
 * carried over stays in the list with its problem set, while an undecodable file, too many entries
 * or an unsupported layout fails the whole import.
 */
#include "murvale/runtime/legacy_list.h"

#include "murvale/core/command_rules.h"
#include "murvale/core/text.h"
#include "murvale/runtime/gbk_decoder.h"
#include "murvale/runtime/windows_path.h"

#include <charconv>
#include <map>
#include <unordered_map>

namespace murvale::import {

namespace {

constexpr std::string_view kUndecodable = "文件既不是严格 UTF-8，也不能完整按 Windows 简体中文代码页解码；原文件保留";
constexpr std::string_view kWrongExtension = "旧格式只支持 ALTRun ShortCutList.txt 或 ALMRun .ini";
constexpr std::string_view kOldLayout =
    "检测到 ALMRun 旧 /Command 布局；首批仅支持 /cmds/数字ID，请先用副本转换或保留待后续版本";
constexpr std::string_view kNoSections = "没有找到 ALMRun /cmds/数字ID 静态命令分组";
// The figure is written out in the text, so it has to change together with kMaxLegacyEntries.
constexpr std::string_view kTooMany = "旧格式命令数量超过 50000 条";
constexpr std::string_view kNewFormatBad = "ALTRun 新格式字段不完整或频率无效";
constexpr std::string_view kOldFormatBad = "不能识别此 ALTRun 旧格式行";
constexpr std::string_view kAltRunMarkers = "命令含 ALTRun 参数/剪贴板/窗口替换标记，拒绝猜测执行语义";
constexpr std::string_view kAlmRunLua = "ALMRun Lua 命令不会执行或迁移，请改为明确的静态目标与参数";
constexpr std::string_view kAlmRunDynamic = "命令含动态或环境变量替换标记，拒绝猜测执行语义";
// Three bytes in UTF-8, which is why split_fields takes its separator as a string and steps over
// sep.size() bytes.
constexpr std::string_view kFullWidthComma = "，";

// Numbers start at 1 and count blank and comment lines too, so they match what an editor shows.
// The text is a view into the caller's buffer and must not outlive it.
struct Line {
    std::size_t number;
    std::string_view text;  // trimmed
};

// Calls `fn` for every line: split at line feeds, one trailing carriage return dropped, trimmed.
template <class Fn>
Status for_each_line(std::string_view text, Fn&& fn) {
    std::size_t number = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ++number;
        // The first failure returned by the callback ends the walk and becomes the result, which
        // is how the entry limit stops a parse midway.
        MURVALE_TRY(fn(Line{number, text::trim_view(line)}));
        if (end == text.size()) break;
        start = end + 1;
    }
    return {};
}

// At most `max` fields; the last keeps every further separator.
std::vector<std::string_view> split_fields(std::string_view s, std::string_view sep, std::size_t max) {
    std::vector<std::string_view> out;
    // One slot is held back for the remainder. With max 3, "calc,Calculator,app.exe a,b" gives
    // "calc", "Calculator" and "app.exe a,b". Too few separators give fewer fields, so callers
    // have to check the size before indexing.
    while (out.size() + 1 < max) {
        const auto at = s.find(sep);
        if (at == std::string_view::npos) break;
        out.push_back(s.substr(0, at));
        s.remove_prefix(at + sep.size());
    }
    out.push_back(s);
    return out;
}

bool is_u64_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    std::uint64_t v = 0;
    // The digit loop settles the form and this settles the range: 18446744073709551615 passes,
    // while one more overflows and is refused.
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && p == s.data() + s.size();
}

// Accepts a capital F, an optional plus sign and digits that fit 64 bits: "F12" and "F+12" pass,
// "F" and "F-1" do not.
bool valid_frequency(std::string_view field) {
    std::string_view f = text::trim_view(field);
    if (f.empty() || f.front() != 'F') return false;
    f.remove_prefix(1);
    if (!f.empty() && f.front() == '+') f.remove_prefix(1);
    return is_u64_digits(f);
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

bool has_white_space(std::string_view s) {
    // No increment here, because next_code_point moves pos past the character it reads.
    for (std::size_t pos = 0; pos < s.size();)
        if (text::is_white_space(text::next_code_point(s, pos))) return true;
    return false;
}

// Alias with spaces and the two notes, for both formats.
void finish_entry(LegacyEntry& entry, std::optional<std::string> builder_note) {
    std::optional<std::string> alias_note;
    Command& c = entry.command;
    if (has_white_space(c.alias)) {
        std::string old_alias = c.alias;
        c.alias = slugify_alias(old_alias);
        if (c.title.empty()) c.title = old_alias;
        alias_note = "别名「" + text::quoted_value(old_alias) + "」含空格，已改为「" + text::quoted_value(c.alias) + "」";
    }
    if (alias_note && builder_note) entry.note = *alias_note + "；" + *builder_note;
    else if (alias_note) entry.note = std::move(alias_note);
    else entry.note = std::move(builder_note);
}

// Callers pass the count as it would be after the next addition, so a list of exactly
// kMaxLegacyEntries is still accepted.
Status check_entry_count(std::size_t count) {
    // Checked as entries are made, so an oversized file never builds them all.
    if (count > kMaxLegacyEntries) return make_error(std::string(kTooMany));
    return {};
}

// Only ASCII letters change, so multi-byte UTF-8 text passes through intact. The marker checks use
// it to match "%p" and "{query}" in whatever case they were typed.
std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (auto& ch : out)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return out;
}

std::string number_text(std::size_t n) { return std::to_string(n); }

}  // namespace

Result<DecodedText> decode_legacy_text(std::string_view bytes) {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    // Tried before the UTF-16 marks are looked at. That order is harmless for marked files,
    // because the bytes FF and FE cannot occur in valid UTF-8, so such a file falls through to the
    // branches below.
    if (text::is_valid_utf8(bytes)) return DecodedText{std::string(bytes), std::string(kLegacyLabelUtf8)};
    std::optional<std::string> decoded;
    std::string_view label = kLegacyLabelGbk;
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") {
        decoded = decode_utf16_strict(bytes.substr(2), false);
        label = kLegacyLabelUtf16Le;
    } else if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") {
        decoded = decode_utf16_strict(bytes.substr(2), true);
        label = kLegacyLabelUtf16Be;
    } else {
        // The last resort, for bytes that are neither UTF-8 nor marked as UTF-16. A strict decoder
        // is used so that a failure rejects the file instead of importing damaged text.
        decoded = decode_gbk_strict(bytes);
    }
    if (!decoded) return make_error(std::string(kUndecodable));
    return DecodedText{std::move(*decoded), std::string(label)};
}

// Reads one command per line, in either the bar-separated or the comma-separated form. A line that
// fits neither becomes an entry with a problem, so the user sees it with its line number and the
// rest of the list still loads.
Result<LegacyList> parse_altrun_list(std::string_view text, const std::optional<std::string>& list_folder,
                                     const FixedPathProbe& probe) {
    LegacyList list;
    list.source_label = std::string(kAltRunLabel);
    auto unrecognized = [&](const Line& line, std::string_view problem) {
        LegacyEntry e;
        const std::string n = number_text(line.number);
        e.command = new_command("line-" + n, "第 " + n + " 行", line.text);
        e.source = "原文：" + std::string(line.text);
        e.problem = std::string(problem);
        list.entries.push_back(std::move(e));
    };
    MURVALE_TRY(for_each_line(text, [&](const Line& line) -> Status {
        if (line.text.empty() || line.text.front() == '%') return {};
        // Placed ahead of the format checks so that unrecognized lines count towards the limit as
        // well.
        MURVALE_TRY(check_entry_count(list.entries.size() + 1));
        // These are views into the text being parsed, and they stay untrimmed; the title fallback
        // below trims the name itself.
        std::string_view name, title, command, param_type;
        bool new_format = false;
        // Both signs are required, so a comma line whose name merely starts with F still goes to
        // the other branch. "F12||calc|Calculator|calc.exe" splits into frequency F12, an empty
        // parameter type, name calc, title Calculator and command calc.exe. Bars after the fourth
        // stay in the command.
        if (line.text.front() == 'F' && contains(line.text, "|")) {
            const auto f = split_fields(line.text, "|", 5);
            if (f.size() != 5 || !valid_frequency(f[0]) || f[2].empty()) {
                unrecognized(line, kNewFormatBad);
                return {};
            }
            new_format = true;
            param_type = f[1];
            name = f[2];
            title = f[3];
            command = f[4];
        } else {
            // The full-width comma separates fields only when the line has no ASCII comma at all,
            // so the two are not mixed within one line.
            const auto f = contains(line.text, ",") ? split_fields(line.text, ",", 3)
                                                    : split_fields(line.text, kFullWidthComma, 3);
            if (f.size() != 3 || f[0].empty()) {
                unrecognized(line, kOldFormatBad);
                return {};
            }
            name = f[0];
            title = f[1];
            command = f[2];
        }
        std::optional<std::string> problem;
        if (!param_type.empty())
            problem = "ALTRun 动态参数类型 " + text::quoted_value(param_type) + " 不能无损迁移；请在源文件中改为静态命令";
        const std::string up = ascii_upper(command);
        // Checked after the parameter type and overwrites its message, so a line with both faults
        // reports the marker. The text is searched in upper case, except for the percent pair,
        // which is tested on the command as written.
        if ((!command.empty() && command.front() == '@') || contains(up, "%P") || contains(up, "%CLIPBOARD%") ||
            contains(up, "%FOREGROUND") || contains(up, "{QUERY}") || contains(up, "${") || has_percent_pair(command))
            problem = std::string(kAltRunMarkers);

        // Built even when a problem is already known, so the entry still shows a name, title and
        // target. The problem found here outranks the builder's.
        LegacyCommand built = build_legacy_command(name, title, command, list_folder, probe);
        LegacyEntry e;
        e.command = std::move(built.command);
        e.problem = problem ? std::move(problem) : std::move(built.problem);
        // Has to run before finish_entry, which would otherwise fill an empty title with the old
        // alias.
        if (e.command.title.empty()) e.command.title = text::trim(name);
        finish_entry(e, std::move(built.note));
        e.source = "来源：ALTRun 第 " + number_text(line.number) + " 行 · 参数类型：" +
                   (new_format && !param_type.empty() ? std::string(param_type) : std::string("静态")) +
                   " · 原命令：" + std::string(command);
        list.entries.push_back(std::move(e));
        return {};
    }));
    return list;
}

namespace {

// One numbered group as gathered from the file. The name and line come from the first header with
// that number, keys are lower case, and error holds the latest fault found in the group.
struct LegacySection {
    std::uint64_t number = 0;
    std::string name;
    std::size_t line = 0;
    std::unordered_map<std::string, std::string> values;
    std::optional<std::string> error;
};

// A missing key and a key with an empty value look the same to callers.
std::string value_of(const LegacySection& s, const std::string& key) {
    const auto it = s.values.find(key);
    return it == s.values.end() ? std::string() : it->second;
}

bool starts_with_lua_marker(std::string_view cmd) {
    std::size_t pos = 0;
    while (pos < cmd.size()) {
        // Decoding runs on a copy of the position, so pos stops at the first character that isn't
        // white space instead of behind it.
        std::size_t next = pos;
        if (!text::is_white_space(text::next_code_point(cmd, next))) break;
        pos = next;
    }
    cmd.remove_prefix(pos);
    // The marker has to be unbroken: "--LUA" counts, "-- lua" does not.
    return cmd.size() >= 5 && cmd.substr(0, 2) == "--" && text::iequals_ascii(cmd.substr(2, 3), "lua");
}

}  // namespace

// Works in two passes. The first collects key=value pairs per numbered group, and the second
// builds entries from complete groups, since the keys of a group may come in any order.
Result<LegacyList> parse_almrun_ini(std::string_view text, const std::optional<std::string>& list_folder,
                                    const FixedPathProbe& probe) {
    // The ordered map yields entries by number, so group 2 comes before group 10 wherever they
    // stand in the file. Its nodes don't move on insertion, which keeps the current pointer valid
    // while groups are added.
    std::map<std::uint64_t, LegacySection> sections;
    LegacySection* current = nullptr;
    bool old_layout = false;
    MURVALE_TRY(for_each_line(text, [&](const Line& line) -> Status {
        const std::string_view t = line.text;
        if (t.empty() || t.front() == '#' || t.front() == ';') return {};
        if (t.front() == '[' && t.size() >= 2 && t.back() == ']') {
            std::string inside(text::trim_view(t.substr(1, t.size() - 2)));
            for (auto& ch : inside)
                if (ch == '\\') ch = '/';
            const std::string lower = text::ascii_lower(inside);
            // Only remembered here. It selects the error message when no numbered group turns up;
            // a file that has both layouts still imports its numbered groups.
            if (lower == "command" || lower.starts_with("command/")) old_layout = true;
            // Cleared for each header, so that keys under an unrelated group are ignored instead
            // of landing in the previous command.
            current = nullptr;
            if (lower.starts_with("cmds/") && is_u64_digits(std::string_view(lower).substr(5))) {
                std::uint64_t number = 0;
                std::from_chars(lower.data() + 5, lower.data() + lower.size(), number);
                // Looked up by value, so [cmds/1] and a later [cmds\01] feed the same group, and a
                // key repeated between them is reported as a duplicate.
                auto it = sections.find(number);
                if (it == sections.end()) {
                    MURVALE_TRY(check_entry_count(sections.size() + 1));
                    LegacySection s;
                    s.number = number;
                    s.name = inside;
                    s.line = line.number;
                    it = sections.emplace(number, std::move(s)).first;
                }
                current = &it->second;
            }
            return {};
        }
        if (!current) return {};
        const auto eq = t.find('=');
        if (eq == std::string_view::npos) {
            // The fault is stored and reading goes on, so one bad line blocks its own command and
            // not the whole file.
            current->error = "第 " + number_text(line.number) + " 行不是 key=value";
            return {};
        }
        std::string key = text::ascii_lower(text::trim_view(t.substr(0, eq)));
        std::string value = text::trim(t.substr(eq + 1));
        // The value is passed as a copy, because on a duplicate it is still needed below, where
        // the later value replaces the earlier one and the group is marked faulty.
        auto [it, inserted] = current->values.try_emplace(key, value);
        if (!inserted) {
            it->second = std::move(value);
            current->error = "分组内存在重复键：" + key;
        }
        return {};
    }));
    if (sections.empty()) return make_error(std::string(old_layout ? kOldLayout : kNoSections));

    LegacyList list;
    list.source_label = std::string(kAlmRunLabel);
    list.entries.reserve(sections.size());
    for (const auto& [number, s] : sections) {
        const std::string cmd = value_of(s, "cmd");
        const std::string name = value_of(s, "name");
        const std::string desc = value_of(s, "desc");
        const std::string hotkey = value_of(s, "key");
        const std::string workdir = value_of(s, "workdir");

        LegacyCommand built = build_legacy_command(name, desc.empty() ? name : desc, cmd, list_folder, probe);
        LegacyEntry e;
        e.command = std::move(built.command);
        // Runs before finish_entry so that an alias taken from the file name also gets its blanks
        // replaced.
        if (name.empty()) e.command.alias = std::string(winpath::file_stem(e.command.target));
        finish_entry(e, std::move(built.note));
        if (!workdir.empty()) {
            // A relative folder is resolved against the folder of the list; without one it stays
            // as written.
            e.command.working_dir = winpath::is_absolute(workdir) || !list_folder
                                        ? workdir
                                        : winpath::join(*list_folder, workdir);
        }
        // Later checks outrank earlier ones: a group fault replaces the builder's problem, the Lua
        // marker replaces both, and a dynamic marker in the command or working folder replaces
        // them all.
        e.problem = s.error ? s.error : std::move(built.problem);
        if (starts_with_lua_marker(cmd)) e.problem = std::string(kAlmRunLua);
        const std::string up = ascii_upper(cmd);
        if (contains(cmd, "${") || contains(up, "%P") || has_percent_pair(cmd) || contains(workdir, "${") ||
            has_percent_pair(workdir))
            e.problem = std::string(kAlmRunDynamic);
        e.source = "来源：ALMRun [" + s.name + "]（约第 " + number_text(s.line) + " 行） · 原热键：" +
                   (hotkey.empty() ? std::string("无") : hotkey) + " · 原命令：" + cmd;
        list.entries.push_back(std::move(e));
    }
    return list;
}

// Decoding comes first, so unreadable content is reported ahead of a wrong extension.
Result<LegacyList> import_legacy_list(const std::filesystem::path& list_path, std::string_view bytes,
                                      const FixedPathProbe& probe) {
    auto decoded = decode_legacy_text(bytes);
    if (!decoded.ok()) return decoded.error();
    const std::string ext_raw = list_path.extension().string();
    std::string ext;
    if (ext_raw.size() > 1 && text::is_valid_utf8(ext_raw)) ext = text::ascii_lower(std::string_view(ext_raw).substr(1));
    std::optional<std::string> folder;
    // A bare file name has no parent, so folder stays empty and relative paths cannot be anchored
    // to the list.
    if (list_path.has_parent_path()) folder = text::to_valid_utf8(list_path.parent_path().string());

    // Starts as the error for an unknown extension, and is replaced when one of the parsers runs.
    Result<LegacyList> list = make_error(std::string(kWrongExtension));
    if (ext == "txt") list = parse_altrun_list(decoded->text, folder, probe);
    else if (ext == "ini") list = parse_almrun_ini(decoded->text, folder, probe);
    else return list;
    if (list.ok()) list->encoding_label = std::move(decoded->label);
    return list;
}

}  // namespace murvale::import
