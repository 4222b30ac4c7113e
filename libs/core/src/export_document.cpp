/*
 * Converts commands to and from the JSON export document. Reading has two routes that yield the
 * same Document type: DirectReader fills it from parser events and answers only success or
 * failure, while read_checked walks a parsed value tree and gives the reason for a refusal.
 * deserialize_export_document tries the direct route first and falls back to the checked one, so a
 * shape the direct route does not know costs a second parse but is not lost. Writing builds a Json
 * value from the commands and then turns it into text. The collecting functions pick the commands
 * to export by id and revision, and give up as a whole at the first mismatch.
 */
#include "murvale/core/export_document.h"

#include "murvale/core/text.h"

#include <algorithm>
#include <limits>
#include <set>

namespace murvale {

using json::Json;

namespace {

// Built once, on the first call; the language makes that initialisation thread-safe. DirectReader
// holds the same three names in document_field and kAllDocumentFields, so a field added here has
// to be added there as well, or the two routes disagree about what a document is.
const json::RecordSpec& document_spec() {
    static const json::RecordSpec spec{"struct Document", {"format", "version", "commands"},
                                       json::UnknownKeys::refuse, json::ArrayForm::accept};
    return spec;
}

// These twelve names are repeated in DirectReader::command_field. A name known only here still
// works, because the direct route stops at it and the checked route takes over, but every document
// using it is then parsed twice.
const json::RecordSpec& wire_command_spec() {
    static const json::RecordSpec spec{"struct WireCommand",
                                       {"id", "alias", "extra_aliases", "category", "title", "target", "kind",
                                        "args", "working_dir", "env", "enabled", "revision"},
                                       json::UnknownKeys::refuse,
                                       json::ArrayForm::accept};
    return spec;
}

constexpr std::string_view kKindExpected = "`open` 或 `program`";

// "open" / "program", or the object form {"open": null} that older writers produced.
Result<CommandKind> read_kind(const json::Record& rec) {
    auto v = rec.value("kind");
    if (!v) return v.error();
    // A reference into the parsed tree, so nothing is copied and the tree must outlive it.
    const Json& kind = **v;
    if (kind.is_string()) {
        const auto& name = kind.get_ref<const std::string&>();
        if (auto k = parse_command_kind(name)) return *k;
        return rec.field_error("kind", "未知的取值「" + text::quoted_value(name) + "」，应为 " + std::string(kKindExpected));
    }
    if (kind.is_object()) {
        // Exactly one key is demanded before begin() is dereferenced below; an empty object would
        // have no element to look at.
        if (kind.size() != 1)
            return rec.field_error("kind", "对象有 " + std::to_string(kind.size()) +
                                               " 个键，应为只有一个键 " + std::string(kKindExpected) + " 的对象");
        const auto it = kind.begin();
        auto k = parse_command_kind(it.key());
        if (!k)
            return rec.field_error("kind", "未知的取值「" + text::quoted_value(it.key()) + "」，应为 " +
                                               std::string(kKindExpected));
        // The name is checked before the value, so {"other": 1} is reported as an unknown name and
        // {"open": 1} as a wrong type. Only {"open": null} gets through, with the same result as
        // the plain string "open".
        if (!it.value().is_null())
            return rec.type_error("kind", it.value(), "unit variant (null)");
        return *k;
    }
    return rec.type_error("kind", kind, kKindExpected);
}

// Returns an empty map when the field yields no value, so callers cannot tell a missing env from
// an empty one. The first bad entry ends the reading, and the entries collected so far are
// dropped.
Result<std::map<std::string, std::string>> read_env(const json::Record& rec) {
    std::map<std::string, std::string> env;
    auto v = rec.opt_value("env");
    if (!v) return v.error();
    if (!*v) return env;
    const Json& obj = **v;
    if (!obj.is_object()) return rec.type_error("env", obj, "unique environment variable names");
    // Holds upper-cased names for the comparison only; the returned map keeps each name as it was
    // spelled. For Path followed by PATH, both become PATH and the second insert reports false.
    std::set<std::string> upper;
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        // The variable's name goes into the context, so that an error about its value can point at
        // the entry and not just at env.
        auto value = json::as_string(it.value(), rec.where("env") + "「" + text::quoted_value(it.key()) + "」：");
        if (!value) return value.error();
        // Windows compares environment names without regard to case.
        if (!upper.insert(text::to_upper_full(it.key())).second)
            return rec.field_error("env", "重复的环境变量名称");
        env.emplace(it.key(), std::move(*value));
    }
    return env;
}

// Fields are read one after another and the first failure is returned, so the order of the reads
// decides which message a command with several mistakes produces. The opt_ calls mark the fields
// that may be missing; DirectReader::kRequiredCommandFields has to list the others.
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
    // Stays an optional, as does category below: a missing field remains distinct from an empty
    // one until wire_command_to_command merges the two.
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
    // Here a missing field simply leaves the member as it was initialised, since args, unlike
    // extra_aliases, has no separate state for missing. The double dereference goes through the
    // Result and then through the optional.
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

// The position of each enumerator is its bit number in the seen masks: kind is the seventh, so
// bit(Field::kind) is 1 << 6 = 64. A 32-bit mask has room for 32 enumerators, and the shift is
// undefined beyond that.
enum class Field : std::uint8_t {
    id, alias, extra_aliases, category, title, target, kind, args, working_dir, env, enabled, revision,
    format, version, commands, unknown
};
constexpr std::uint32_t bit(Field f) { return 1u << static_cast<unsigned>(f); }

// The parser's events of a document in the written shape, read straight into the result.
// Every event outside that shape answers false, which stops the parser; the checked reader
// then decides, so no message is built here.
class DirectReader {
public:
    // Keeps a reference, so the document must outlive the reader. It should start out empty,
    // because commands are appended to whatever it holds.
    explicit DirectReader(Document& doc) : doc_(doc) {}

    // True only after the root object has closed with all its fields present, since end_object is
    // the one place that sets done.
    bool complete() const { return where_ == Where::done; }

    // Nulls are left to the checked reader, even for optional fields. The object form of kind does
    // not get as far as its null: start_object already refuses it.
    bool null() { return false; }
    bool binary(Json::binary_t&) { return false; }
    bool number_float(Json::number_float_t, const std::string&) { return false; }

    bool boolean(bool v) {
        if (where_ != Where::record || field_ != Field::enabled) return false;
        command().enabled = v;
        return true;
    }
    // Only negative numbers (and -0) arrive here.
    bool number_integer(Json::number_integer_t v) {
        if (where_ != Where::record) return false;
        return set_integer(v);
    }
    // Integers written without a minus sign arrive here, including those for id and revision. The
    // version must fit 32 bits, as in read_checked. The other two must fit a signed 64-bit value:
    // 9223372036854775808 is a valid unsigned number, but the cast would turn it negative, so it
    // is refused first.
    bool number_unsigned(Json::number_unsigned_t v) {
        if (where_ == Where::root) {
            if (field_ != Field::version || v > std::numeric_limits<std::uint32_t>::max()) return false;
            doc_.version = static_cast<std::uint32_t>(v);
            return true;
        }
        if (where_ != Where::record || v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return false;
        return set_integer(static_cast<std::int64_t>(v));
    }

    // Copies, not moves: the parser's buffer keeps its capacity for the next string, so each
    // value costs one allocation at most.
    bool string(std::string& v) {
        // The state is checked before the field, because inside a list or an env object field_
        // still names the key that opened it.
        switch (where_) {
            case Where::root:
                if (field_ != Field::format) return false;
                doc_.format = v;
                return true;
            case Where::record: return set_string(v);
            case Where::list: list_->push_back(v); return true;
            case Where::env:
                // The end hint makes the insert cheap when names arrive in map order and is still
                // correct when they do not. If the same name comes twice, the map keeps the first
                // value, but env_upper_ gets both names, so end_object notices the repeat.
                command().env.emplace_hint(command().env.end(), env_name_, v);
                env_upper_.push_back(text::to_upper_full(env_name_));
                return true;
            default: return false;
        }
    }

    bool start_object(std::size_t) {
        switch (where_) {
            case Where::top: where_ = Where::root; return true;
            case Where::commands:
                doc_.commands.emplace_back();
                // Each command starts with no keys seen; bits left from the previous one would
                // make its first repeated name look like a duplicate. field_ needs no reset, as
                // JSON puts a key before every value in an object.
                seen_ = 0;
                where_ = Where::record;
                return true;
            case Where::record:
                if (field_ != Field::env) return false;
                env_upper_.clear();
                where_ = Where::env;
                return true;
            default: return false;
        }
    }
    bool key(std::string& k) {
        switch (where_) {
            case Where::root: return take_key(document_field(k));
            case Where::record: return take_key(command_field(k));
            case Where::env: env_name_ = k; return true;
            default: return false;
        }
    }
    bool end_object() {
        switch (where_) {
            case Where::env: {
                // Windows compares environment names without regard to case.
                std::sort(env_upper_.begin(), env_upper_.end());
                // After sorting, equal names are neighbours, so one pass finds a repeat. Refusing
                // here hands the input to read_checked, whose read_env produces the message.
                if (std::adjacent_find(env_upper_.begin(), env_upper_.end()) != env_upper_.end()) return false;
                where_ = Where::record;
                return true;
            }
            case Where::record:
                // Compares only the required bits, so a command without category, extra_aliases,
                // args, working_dir or env still passes.
                if ((seen_ & kRequiredCommandFields) != kRequiredCommandFields) return false;
                where_ = Where::commands;
                return true;
            case Where::root:
                if (root_seen_ != kAllDocumentFields) return false;
                where_ = Where::done;
                return true;
            default: return false;
        }
    }
    bool start_array(std::size_t) {
        // Checking the field keeps an array under format or version from being taken for the
        // command list.
        if (where_ == Where::root && field_ == Field::commands) {
            where_ = Where::commands;
            return true;
        }
        if (where_ != Where::record) return false;
        // emplace creates the list as soon as the bracket opens, so [] gives a present but empty
        // list, unlike a missing field. The pointer aims into the last command and stays valid
        // while the list is read, because no command can be appended until the state is back at
        // commands.
        if (field_ == Field::extra_aliases) list_ = &command().extra_aliases.emplace();
        else if (field_ == Field::args) list_ = &command().args;
        else return false;
        where_ = Where::list;
        return true;
    }
    bool end_array() {
        if (where_ == Where::list) {
            where_ = Where::record;
            return true;
        }
        if (where_ == Where::commands) {
            where_ = Where::root;
            return true;
        }
        return false;
    }
    // A syntax error ends as a plain false; the text of the exception is dropped because the
    // checked reader parses the bytes again and words its own error.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // The place in the document, which stands in for a stack because the shape has a fixed depth:
    // top, root, commands, record, then list or env, and back out the same way to done. Anything
    // nested deeper meets a state with no case for it and is refused.
    enum class Where : std::uint8_t { top, root, commands, record, list, env, done };
    // Has to match the fields that read_wire_command reads without an opt_ call or read_env. If
    // one were left out here, the direct route would accept a command that the checked route
    // refuses.
    static constexpr std::uint32_t kRequiredCommandFields = bit(Field::id) | bit(Field::alias) | bit(Field::title) |
                                                            bit(Field::target) | bit(Field::kind) |
                                                            bit(Field::enabled) | bit(Field::revision);
    // end_object compares this for equality, which works because root_seen_ receives bits from
    // document_field alone.
    static constexpr std::uint32_t kAllDocumentFields = bit(Field::format) | bit(Field::version) | bit(Field::commands);

    static Field document_field(std::string_view k) {
        if (k == "format") return Field::format;
        if (k == "version") return Field::version;
        if (k == "commands") return Field::commands;
        return Field::unknown;
    }
    static Field command_field(std::string_view k) {
        // The length narrows the choice to at most two names, so a key costs no more than two
        // comparisons. A new name must go under the case for its exact length, or it is treated as
        // unknown.
        switch (k.size()) {
            case 2: return k == "id" ? Field::id : Field::unknown;
            case 3: return k == "env" ? Field::env : Field::unknown;
            case 4: return k == "kind" ? Field::kind : k == "args" ? Field::args : Field::unknown;
            case 5: return k == "alias" ? Field::alias : k == "title" ? Field::title : Field::unknown;
            case 6: return k == "target" ? Field::target : Field::unknown;
            case 7: return k == "enabled" ? Field::enabled : Field::unknown;
            case 8: return k == "category" ? Field::category : k == "revision" ? Field::revision : Field::unknown;
            case 11: return k == "working_dir" ? Field::working_dir : Field::unknown;
            case 13: return k == "extra_aliases" ? Field::extra_aliases : Field::unknown;
            default: return Field::unknown;
        }
    }
    // An unknown key or one given twice ends the direct reading.
    bool take_key(Field f) {
        if (f == Field::unknown) return false;
        // Two masks are needed because the root object is still open while its commands are read.
        // With a single one, resetting it for each command would lose the root keys already seen.
        std::uint32_t& seen = where_ == Where::root ? root_seen_ : seen_;
        if (seen & bit(f)) return false;
        seen |= bit(f);
        field_ = f;
        return true;
    }

    // Valid only after start_object has appended a command; the states record, list and env
    // guarantee that, and callers check the state first. back() on an empty vector is undefined.
    WireCommand& command() { return doc_.commands.back(); }

    bool set_integer(std::int64_t v) {
        if (field_ == Field::id) command().id = v;
        else if (field_ == Field::revision) command().revision = v;
        else return false;
        return true;
    }
    bool set_string(const std::string& v) {
        WireCommand& w = command();
        switch (field_) {
            case Field::alias: w.alias = v; return true;
            case Field::title: w.title = v; return true;
            case Field::target: w.target = v; return true;
            case Field::category: w.category = v; return true;
            case Field::working_dir: w.working_dir = v; return true;
            case Field::kind:
                // An unknown kind is a refusal, not a default, so the checked reader gets to name
                // the bad value.
                if (auto k = parse_command_kind(v)) {
                    w.kind = *k;
                    return true;
                }
                return false;
            default: return false;
        }
    }

    Document& doc_;
    Where where_ = Where::top;
    Field field_ = Field::unknown;
    std::uint32_t root_seen_ = 0;
    std::uint32_t seen_ = 0;
    // Meaningful only in the list state; start_array sets it anew each time before entering that
    // state.
    std::vector<std::string>* list_ = nullptr;
    // The env name waiting for its value: key() stores it and the next string event uses it up.
    std::string env_name_;
    std::vector<std::string> env_upper_;
};

bool starts_with_byte_order_mark(std::string_view bytes) {
    return bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF";
}

}  // namespace

namespace export_reader {

// An empty result covers both broken text and well-formed input outside the direct shape; the
// caller cannot tell which. A partly filled document is discarded with the local variable.
std::optional<Document> read_direct(std::string_view bytes) {
    // The parser would skip a byte-order mark that the checked reader refuses.
    if (starts_with_byte_order_mark(bytes)) return std::nullopt;
    Document doc;
    DirectReader reader(doc);
    // The final true makes the parser insist that nothing but white space follows the document.
    const bool ok = Json::sax_parse(bytes.data(), bytes.data() + bytes.size(), &reader,
                                    nlohmann::json::input_format_t::json, true);
    // Both tests matter: the reader is already done at the closing brace, before the parser looks
    // for trailing text, so for a full document followed by x only the parser's answer is false.
    if (!ok || !reader.complete()) return std::nullopt;
    return doc;
}

// Accepts more shapes than the direct route and explains refusals. As in read_wire_command, the
// first failing field ends the reading, so a bad version hides any mistake in the commands.
Result<Document> read_checked(std::string_view bytes) {
    auto root = json::parse_strict(bytes);
    if (!root) return root.error();
    auto opened = json::Record::open(*root, document_spec());
    if (!opened) return opened.error();
    const json::Record& rec = *opened;

    Document doc;
    auto format = rec.string("format");
    if (!format) return format.error();
    doc.format = std::move(*format);
    // The upper bound is the largest 32-bit unsigned value, so the cast two steps below loses
    // nothing.
    auto version = rec.u64("version", 0, 4294967295u);
    if (!version) return version.error();
    doc.version = static_cast<std::uint32_t>(*version);
    auto list = rec.array("commands");
    if (!list) return list.error();
    doc.commands.reserve((*list)->size());
    for (std::size_t i = 0; i < (*list)->size(); ++i) {
        // The index goes into the context, so an error in the third command is reported under
        // commands[2].
        auto w = read_wire_command((**list)[i], "commands[" + std::to_string(i) + "]");
        if (!w) return w.error();
        doc.commands.push_back(std::move(*w));
    }
    return doc;
}

}  // namespace export_reader

// Writes all twelve fields, empty ones included, and kind as a plain string. That keeps its output
// within the shape DirectReader can take in one pass.
Json export_command_value(const Command& c) {
    // Made an object explicitly because a default Json value is null: a command without variables
    // must give {}, as DirectReader refuses null.
    Json env = Json::object();
    for (const auto& [name, value] : c.env) env[name] = value;
    Json v = Json::object();
    v["id"] = c.id;
    v["alias"] = c.alias;
    // Set before the loop for the same reason: with no aliases the loop does not run, and the
    // field still has to be [].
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

// Every error comes from the second route, so a refused input is parsed twice. The same holds for
// valid input in an older form, which is accepted on the second reading.
Result<Document> deserialize_export_document(std::string_view bytes) {
    // A valid document is read once, without building its value; anything else is read again
    // by the checked reader, which gives the message.
    if (auto doc = export_reader::read_direct(bytes)) return std::move(*doc);
    return export_reader::read_checked(bytes);
}

// The difference between missing and empty ends here: an extra_aliases or category that was not
// given leaves the member of the new Command at its initial value.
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

// All or nothing: one failed selection discards the commands already gathered. The result follows
// the order of the selection, and an id selected twice appears twice. Commands are copied, so the
// result does not depend on the storage behind lookup.
Result<std::vector<Command>> collect_selected_for_export(
    const std::vector<SelectedCommand>& selected, const std::function<const Command*(std::int64_t)>& lookup) {
    std::vector<Command> out;
    out.reserve(selected.size());
    for (const auto& s : selected) {
        const Command* c = lookup(s.id);
        // The null test must come first, as the second half dereferences the pointer. A command
        // that is gone and one that has been changed give the same message.
        if (!c || c->revision != s.revision) return make_error(std::string(kSelectionChangedMessage));
        out.push_back(*c);
    }
    return out;
}

Result<std::vector<Command>> collect_selected_for_export(const std::vector<SelectedCommand>& selected,
                                                         const std::map<std::int64_t, Command>& current) {
    // Hands out a pointer into the caller's map, which the shared overload copies from at once; an
    // unknown id becomes null and so ends in the error above.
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
