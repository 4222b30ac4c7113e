/*
 * Converts commands to and from the JSON bodies of stored records, and sorts command targets by
 * the platform they look made for. Writing overlays the command on an earlier body, so members
 * this code does not know survive an edit. Reading checks version and type before the contents,
 * and tells a damaged record (format error) from one written by a later format (newer version).
 * Restoring from a snapshot runs the reader over the records, skips deleted ones, counts the
 * unreadable ones and classifies each remaining target.
 */
#include "murvale/sync/record_body.h"

#include "murvale/core/text.h"

#include <limits>

namespace murvale::sync {

namespace {

using json::Json;

// The unsigned test has to come first, because is_number_integer is also true for unsigned
// numbers. A value of 9223372036854775808, one above the signed maximum, gives nullopt instead of
// wrapping to a negative number.
std::optional<std::int64_t> as_signed(const Json& v) {
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(u);
        return std::nullopt;
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return std::nullopt;
}

// Lenient on purpose of its callers' counters: a missing key, a negative number, a fraction or
// another type reads as 0 and does not reject the record.
std::uint64_t unsigned_or_zero(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_number_unsigned()) return 0;
    return it->get<std::uint64_t>();
}

Json string_array(const std::vector<std::string>& items) {
    // Starting from an explicit array makes an empty list come out as [] and not as null.
    Json arr = Json::array();
    for (const auto& s : items) arr.push_back(s);
    return arr;
}

Error format_error() { return make_error(std::string(kRecordFormatError)); }
Error newer_error() { return make_error(std::string(kRecordNewerVersion)); }

// A text field that may be missing or null (read as empty); any other type is a format error.
Result<std::string> text_field(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return std::string();
    if (!it->is_string()) return format_error();
    return it->get<std::string>();
}

// Missing or null reads as an empty list, but a single element that is not a string rejects the
// whole field.
Result<std::vector<std::string>> list_field(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return std::vector<std::string>();
    if (!it->is_array()) return format_error();
    std::vector<std::string> out;
    out.reserve(it->size());
    for (const auto& e : *it) {
        if (!e.is_string()) return format_error();
        out.push_back(e.get<std::string>());
    }
    return out;
}

}  // namespace

// Starts from base_body when it is a readable object and from an empty object otherwise, then
// overwrites the members known here. Without usage, the usage member of the base stays as it was.
std::string record_from_command(const Command& command, std::optional<CommandUsage> usage, std::int64_t changed_at_ms,
                                std::optional<std::string_view> base_body) {
    Json top = Json::object();
    // A body nested deeper than any of ours is not kept: it would cost memory far beyond its size.
    if (base_body && json::nesting_within(*base_body)) {
        // With exceptions switched off, a parse error yields a discarded value; the base is then
        // ignored and the record is built from scratch.
        Json base = Json::parse(*base_body, nullptr, false);
        if (!base.is_discarded() && base.is_object()) top = std::move(base);
    }

    // The creation time of the base wins when it can be read. With a base created at 1000 and a
    // change at 5000, the result has createdAtMs 1000 and updatedAtMs 5000.
    std::int64_t created_at = changed_at_ms;
    if (auto it = top.find("createdAtMs"); it != top.end()) {
        if (auto v = as_signed(*it)) created_at = *v;
    }

    Json intent = Json::object();
    // Moved out of top, changed and put back further down, so unknown members inside intent are
    // kept. The same is done for binding.
    if (auto it = top.find("intent"); it != top.end() && it->is_object()) intent = std::move(*it);
    intent["alias"] = command.alias;
    intent["extraAliases"] = string_array(command.extra_aliases);
    intent["title"] = command.title;
    intent["category"] = command.category;
    intent["kind"] = command.kind == CommandKind::program ? "program" : "open";

    Json binding = Json::object();
    if (auto it = top.find("binding"); it != top.end() && it->is_object()) binding = std::move(*it);
    binding["target"] = command.target;
    binding["args"] = string_array(command.args);
    binding["workingDir"] = command.working_dir;
    // Built afresh and not merged with the base, so a variable removed from the command also
    // disappears from the record.
    Json env = Json::object();
    for (const auto& [name, value] : command.env) env[name] = value;
    binding["env"] = std::move(env);

    top["v"] = std::uint64_t{1};
    top["type"] = "command";
    top["updatedAtMs"] = changed_at_ms;
    top["intent"] = std::move(intent);
    top["binding"] = std::move(binding);
    top["enabled"] = command.enabled;
    if (usage) {
        // A launch time before 1970 cannot be written as the unsigned number the field holds.
        const std::uint64_t last = usage->last_launch_ms < 0 ? 0 : static_cast<std::uint64_t>(usage->last_launch_ms);
        top["usage"] = Json{{"launchCount", usage->launch_count}, {"lastLaunchMs", last}};
    }
    top["createdAtMs"] = created_at;
    // Compact output. Invalid UTF-8 is replaced with U+FFFD; the default handler would throw
    // instead.
    return top.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The order of the checks decides which error is reported: a later version is recognised before
// the rest of its layout is judged. Any failure rejects the whole record, so a half-filled command
// is not returned.
Result<DecodedRecord> command_from_record(std::string_view body) {
    auto parsed = json::parse_strict(body);
    if (!parsed || !parsed->is_object()) return format_error();
    const Json& top = *parsed;

    auto v = top.find("v");
    // Versions such as "1", 1.0 or -1 are format errors, since just a non-negative integer is
    // stored as unsigned.
    if (v == top.end() || !v->is_number_unsigned()) return format_error();
    const auto version = v->get<std::uint64_t>();
    if (version > 1) return newer_error();
    if (version == 0) return format_error();

    auto type = top.find("type");
    if (type == top.end() || !type->is_string()) return format_error();
    // An unknown type, like an unknown kind below, is taken as coming from a later format and not
    // as damage.
    if (type->get<std::string>() != "command") return newer_error();

    auto intent_it = top.find("intent");
    auto binding_it = top.find("binding");
    if (intent_it == top.end() || !intent_it->is_object() || binding_it == top.end() || !binding_it->is_object())
        return format_error();
    const Json& intent = *intent_it;
    const Json& binding = *binding_it;

    DecodedRecord out;
    Command& c = out.command;
    auto kind = intent.find("kind");
    if (kind == intent.end() || !kind->is_string()) return format_error();
    const std::string kind_text = kind->get<std::string>();
    if (kind_text == "program") c.kind = CommandKind::program;
    else if (kind_text == "open") c.kind = CommandKind::open;
    else return newer_error();

    if (auto env = binding.find("env"); env != binding.end() && !env->is_null()) {
        if (!env->is_object()) return format_error();
        for (auto it = env->begin(); it != env->end(); ++it) {
            if (!it->is_string()) return format_error();
            c.env.emplace(it.key(), it->get<std::string>());
        }
    }

    auto alias = text_field(intent, "alias");
    if (!alias) return alias.error();
    auto target = text_field(binding, "target");
    if (!target) return target.error();
    // text_field reads missing and null as empty, so this one test covers absent, null and empty
    // values of both required fields.
    if (alias->empty() || target->empty()) return format_error();
    c.alias = std::move(*alias);
    c.target = std::move(*target);

    auto extra = list_field(intent, "extraAliases");
    if (!extra) return extra.error();
    c.extra_aliases = std::move(*extra);
    auto category = text_field(intent, "category");
    if (!category) return category.error();
    c.category = std::move(*category);
    auto title = text_field(intent, "title");
    if (!title) return title.error();
    c.title = std::move(*title);
    auto args = list_field(binding, "args");
    if (!args) return args.error();
    c.args = std::move(*args);
    auto working_dir = text_field(binding, "workingDir");
    if (!working_dir) return working_dir.error();
    c.working_dir = std::move(*working_dir);

    auto enabled = top.find("enabled");
    // A command counts as enabled unless the member is a real false; missing or of another type
    // means true.
    c.enabled = enabled == top.end() || !enabled->is_boolean() || enabled->get<bool>();
    // The body carries neither an id nor a revision, so both are reset to 0.
    c.id = 0;
    c.revision = 0;

    if (auto usage = top.find("usage"); usage != top.end() && usage->is_object()) {
        out.usage = LaunchCounters{unsigned_or_zero(*usage, "launchCount"), unsigned_or_zero(*usage, "lastLaunchMs")};
    }
    if (auto updated = top.find("updatedAtMs"); updated != top.end()) out.updated_at_ms = as_signed(*updated).value_or(0);

    // Top-level members outside this list are handed back in extra_fields. A new top-level member
    // must be added here as well, or it would be reported as unknown.
    static const char* const kKnown[] = {"v", "type", "intent", "binding", "enabled", "usage", "updatedAtMs", "createdAtMs"};
    for (auto it = top.begin(); it != top.end(); ++it) {
        bool known = false;
        for (const char* k : kKnown) known = known || it.key() == k;
        if (!known) out.extra_fields.emplace(it.key(), it.value());
    }
    return out;
}

RestoreList commands_from_snapshot_records(std::span<const SnapshotRecord> records) {
    RestoreList list;
    for (const auto& record : records) {
        // Deleted records and those without a body are passed over without counting as unreadable.
        if (record.deleted || !record.body) continue;
        auto decoded = command_from_record(*record.body);
        if (!decoded) {
            ++list.unreadable;
            continue;
        }
        RestoreCandidate candidate;
        // Must run before the next line moves the command, target included, out of decoded.
        candidate.platform = classify_target_platform(decoded->command.target);
        candidate.command = std::move(decoded->command);
        candidate.record_id = record.record_id;
        candidate.extra_fields = std::move(decoded->extra_fields);
        list.candidates.push_back(std::move(candidate));
    }
    return list;
}

// "%PATH%" has text between its signs and counts; "100%%" has an empty piece and does not, nor
// does "50% off" with its single sign.
bool has_env_reference(std::string_view text) {
    // Pieces strictly between two percent signs; one that is not empty is a reference.
    const std::size_t first = text.find('%');
    if (first == std::string_view::npos) return false;
    std::size_t start = first + 1;
    for (;;) {
        const std::size_t next = text.find('%', start);
        if (next == std::string_view::npos) return false;
        if (next > start) return true;
        start = next + 1;
    }
}

// The first matching rule wins, so the order of the tests is part of the result. Schemes and file
// endings are compared on the lowercased copy l, while path prefixes such as "/Applications/" use
// t and stay case-sensitive.
TargetPlatform classify_target_platform(std::string_view target) {
    const std::string t = text::trim(target);
    const std::string l = text::to_lower_full(t);
    const auto starts = [](std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; };
    const auto ends = [](std::string_view s, std::string_view p) {
        // The size test comes first because the subtraction would wrap around for a text shorter
        // than the ending.
        return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
    };
    const auto is_ascii_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };

    if (starts(l, "shortcuts://")) return TargetPlatform::macos_only;
    if (starts(t, "/Applications/") || starts(t, "~/")) return TargetPlatform::macos_only;
    if (ends(l, ".app") || l.find(".app/") != std::string::npos) return TargetPlatform::macos_only;
    // Accepts "C:" alone or "C:" followed by a slash of either kind. "c:notes" is no drive path
    // and falls through to the later rules.
    const bool drive = t.size() >= 2 && is_ascii_letter(t[0]) && t[1] == ':' &&
                       (t.size() == 2 || t[2] == '/' || t[2] == '\\');
    if (starts(l, "ms-settings:") || starts(l, "shell:") || starts(t, "\\\\") || drive || has_env_reference(t))
        return TargetPlatform::windows_only;
    if (ends(l, ".exe") || ends(l, ".lnk") || ends(l, ".bat") || ends(l, ".cmd")) return TargetPlatform::windows_only;
    if (starts(l, "http://") || starts(l, "https://") || starts(l, "ftp://") || starts(l, "ftps://") || starts(l, "mailto:"))
        return TargetPlatform::web_link;
    // Comes after the more specific rules: a leading slash means macOS even if a backslash follows
    // later, and a backslash elsewhere means Windows.
    if (starts(t, "/")) return TargetPlatform::macos_only;
    if (t.find('\\') != std::string::npos) return TargetPlatform::windows_only;
    return TargetPlatform::plain;
}

}  // namespace murvale::sync
