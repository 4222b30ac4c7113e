#include "murvale/core/export_document.h"

#include "murvale/core/text.h"

#include <set>

namespace murvale {

using json::Json;

namespace {

const json::RecordSpec& document_spec() {
    static const json::RecordSpec spec{"struct Document", {"format", "version", "commands"},
                                       json::UnknownKeys::refuse, json::ArrayForm::accept};
    return spec;
}

const json::RecordSpec& wire_command_spec() {
    static const json::RecordSpec spec{"struct WireCommand",
                                       {"id", "alias", "extra_aliases", "category", "title", "target", "kind",
                                        "args", "working_dir", "env", "enabled", "revision"},
                                       json::UnknownKeys::refuse,
                                       json::ArrayForm::accept};
    return spec;
}

constexpr std::string_view kKindExpected = "`open` or `program`";

// "open" / "program", or the object form {"open": null} that older writers produced.
Result<CommandKind> read_kind(const json::Record& rec) {
    auto v = rec.value("kind");
    if (!v) return v.error();
    const Json& kind = **v;
    if (kind.is_string()) {
        const auto& name = kind.get_ref<const std::string&>();
        if (auto k = parse_command_kind(name)) return *k;
        return rec.field_error("kind", "unknown variant `" + name + "`, expected " + std::string(kKindExpected));
    }
    if (kind.is_object()) {
        if (kind.size() != 1)
            return rec.field_error("kind", "invalid length " + std::to_string(kind.size()) +
                                               ", expected a map with the single key " + std::string(kKindExpected));
        const auto it = kind.begin();
        auto k = parse_command_kind(it.key());
        if (!k)
            return rec.field_error("kind",
                                   "unknown variant `" + it.key() + "`, expected " + std::string(kKindExpected));
        if (!it.value().is_null())
            return rec.type_error("kind", it.value(), "unit variant (null)");
        return *k;
    }
    return rec.type_error("kind", kind, kKindExpected);
}

Result<std::map<std::string, std::string>> read_env(const json::Record& rec) {
    std::map<std::string, std::string> env;
    auto v = rec.opt_value("env");
    if (!v) return v.error();
    if (!*v) return env;
    const Json& obj = **v;
    if (!obj.is_object()) return rec.type_error("env", obj, "unique environment variable names");
    std::set<std::string> upper;
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        auto value = json::as_string(it.value(), rec.where("env") + "`" + it.key() + "`: ");
        if (!value) return value.error();
        // Windows compares environment names without regard to case.
        if (!upper.insert(text::to_upper_full(it.key())).second)
            return rec.field_error("env", "重复的环境变量名称");
        env.emplace(it.key(), std::move(*value));
    }
    return env;
}

Result<WireCommand> read_wire_command(const Json& value, std::string context) {
    auto opened = json::Record::open(value, wire_command_spec(), std::move(context));
    if (!opened) return opened.error();
    const json::Record& rec = *opened;

    WireCommand w;
    auto id = rec.i64("id");
    if (!id) return id.error();
    w.id = *id;
    auto alias = rec.string("alias");
    if (!alias) return alias.error();
    w.alias = std::move(*alias);
    auto extra = rec.opt_string_array("extra_aliases");
    if (!extra) return extra.error();
    w.extra_aliases = std::move(*extra);
    auto category = rec.opt_string("category");
    if (!category) return category.error();
    w.category = std::move(*category);
    auto title = rec.string("title");
    if (!title) return title.error();
    w.title = std::move(*title);
    auto target = rec.string("target");
    if (!target) return target.error();
    w.target = std::move(*target);
    auto kind = read_kind(rec);
    if (!kind) return kind.error();
    w.kind = *kind;
    auto args = rec.opt_string_array("args");
    if (!args) return args.error();
    if (*args) w.args = std::move(**args);
    auto working_dir = rec.opt_string("working_dir");
    if (!working_dir) return working_dir.error();
    if (*working_dir) w.working_dir = std::move(**working_dir);
    auto env = read_env(rec);
    if (!env) return env.error();
    w.env = std::move(*env);
    auto enabled = rec.boolean("enabled");
    if (!enabled) return enabled.error();
    w.enabled = *enabled;
    auto revision = rec.i64("revision");
    if (!revision) return revision.error();
    w.revision = *revision;
    return w;
}

}  // namespace

Json export_command_value(const Command& c) {
    Json env = Json::object();
    for (const auto& [name, value] : c.env) env[name] = value;
    Json v = Json::object();
    v["id"] = c.id;
    v["alias"] = c.alias;
    v["extra_aliases"] = Json::array();
    for (const auto& a : c.extra_aliases) v["extra_aliases"].push_back(a);
    v["category"] = c.category;
    v["title"] = c.title;
    v["target"] = c.target;
    v["kind"] = std::string(command_kind_name(c.kind));
    v["args"] = Json::array();
    for (const auto& a : c.args) v["args"].push_back(a);
    v["working_dir"] = c.working_dir;
    v["env"] = std::move(env);
    v["enabled"] = c.enabled;
    v["revision"] = c.revision;
    return v;
}

Json export_document_value(const std::vector<Command>& commands) {
    Json list = Json::array();
    for (const auto& c : commands) list.push_back(export_command_value(c));
    Json doc = Json::object();
    doc["format"] = std::string(kExportFormat);
    doc["version"] = kExportVersion;
    doc["commands"] = std::move(list);
    return doc;
}

Result<std::string> write_export_document(const std::vector<Command>& commands) {
    return json::write(export_document_value(commands), json::WriteOptions{true, false});
}

Result<Document> deserialize_export_document(std::string_view bytes) {
    auto root = json::parse_strict(bytes);
    if (!root) return root.error();
    auto opened = json::Record::open(*root, document_spec());
    if (!opened) return opened.error();
    const json::Record& rec = *opened;

    Document doc;
    auto format = rec.string("format");
    if (!format) return format.error();
    doc.format = std::move(*format);
    auto version = rec.u64("version", 0, 4294967295u);
    if (!version) return version.error();
    doc.version = static_cast<std::uint32_t>(*version);
    auto list = rec.array("commands");
    if (!list) return list.error();
    doc.commands.reserve((*list)->size());
    for (std::size_t i = 0; i < (*list)->size(); ++i) {
        auto w = read_wire_command((**list)[i], "commands[" + std::to_string(i) + "]");
        if (!w) return w.error();
        doc.commands.push_back(std::move(*w));
    }
    return doc;
}

Command wire_command_to_command(const WireCommand& w) {
    Command c;
    c.id = w.id;
    c.alias = w.alias;
    if (w.extra_aliases) c.extra_aliases = *w.extra_aliases;
    if (w.category) c.category = *w.category;
    c.title = w.title;
    c.target = w.target;
    c.kind = w.kind;
    c.args = w.args;
    c.working_dir = w.working_dir;
    c.env = w.env;
    c.enabled = w.enabled;
    c.revision = w.revision;
    return c;
}

Result<std::vector<Command>> collect_selected_for_export(
    const std::vector<SelectedCommand>& selected, const std::function<const Command*(std::int64_t)>& lookup) {
    std::vector<Command> out;
    out.reserve(selected.size());
    for (const auto& s : selected) {
        const Command* c = lookup(s.id);
        if (!c || c->revision != s.revision) return make_error(std::string(kSelectionChangedMessage));
        out.push_back(*c);
    }
    return out;
}

Result<std::vector<Command>> collect_selected_for_export(const std::vector<SelectedCommand>& selected,
                                                         const std::map<std::int64_t, Command>& current) {
    return collect_selected_for_export(selected, [&](std::int64_t id) -> const Command* {
        auto it = current.find(id);
        return it == current.end() ? nullptr : &it->second;
    });
}

Result<std::vector<Command>> collect_selected_for_export(
    const std::vector<SelectedCommand>& selected, const std::unordered_map<std::int64_t, Command>& current) {
    return collect_selected_for_export(selected, [&](std::int64_t id) -> const Command* {
        auto it = current.find(id);
        return it == current.end() ? nullptr : &it->second;
    });
}

}  // namespace murvale
