/*
 * Turns a command's kind, args and env into the JSON text kept in the commands table and back, and
 * binds the columns that insert and update share. On the way in, encode_columns comes first,
 * because bind_command_columns takes its texts, and a failed encoding then stops before anything
 * is bound. On the way out, each decoder compares with the shortest fixed forms; args and env then
 * try a scanner for plain ASCII, and the strict JSON reader has the last word and words the
 * errors. Nothing is shared between calls.
 */
#include "command_codec.h"

#include "murvale/core/json.h"
#include "murvale/core/normalize.h"
#include "murvale/core/text.h"

namespace murvale::store {

Result<EncodedColumns> encode_columns(const Command& command) {
    EncodedColumns out;
    // The quotes are part of the stored text, so program takes nine characters; decode_kind
    // compares against these same literals, and both places must stay equal.
    out.kind = command.kind == CommandKind::program ? "\"program\"" : "\"open\"";
    if (command.args.empty()) {
        out.args = "[]";
    } else {
        json::Json array = json::Json::array();
        for (const auto& a : command.args) array.push_back(a);
        auto text = json::write(array, json::kCompact);
        if (!text.ok()) return text.error();
        out.args = std::move(*text);
    }
    if (command.env.empty()) {
        out.env = "{}";
    } else {
        json::Json object = json::Json::object();
        for (const auto& [name, value] : command.env) object[name] = value;
        auto text = json::write(object, json::kCompact);
        if (!text.ok()) return text.error();
        out.env = std::move(*text);
    }
    return out;
}

namespace {

// The compact forms this program writes, when every string in them is printable ASCII without
// escapes, are read directly; everything else (and every error) goes through the strict reader.
// Reads one "..." at `pos`; false when the text needs the strict reader.
bool take_plain_string(std::string_view text, std::size_t& pos, std::string& out) {
    // On success `pos` stands just past the closing quote: in ["ab", from 1, the text is taken
    // from 2 to 3 and `pos` ends at 5. After false, `pos` may have moved, so the caller must drop
    // the whole attempt.
    if (pos >= text.size() || text[pos] != '"') return false;
    const std::size_t start = ++pos;
    for (; pos < text.size(); ++pos) {
        const auto ch = static_cast<unsigned char>(text[pos]);
        if (ch == '"') {
            out.assign(text.substr(start, pos - start));
            ++pos;
            return true;
        }
        // A backslash needs unescaping, and bytes above 0x7e include all non-ASCII UTF-8; copying
        // the raw bytes is exact only for what remains.
        if (ch == '\\' || ch < 0x20 || ch > 0x7e) return false;
    }
    return false;
}

// Accepts no blanks between tokens. For ["a","b"], nine characters, the strings end at 4 and 8,
// and the bracket at 8 is the last character. False may leave partial items in `out`.
bool fast_args(std::string_view text, std::vector<std::string>& out) {
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') return false;
    std::size_t pos = 1;
    for (;;) {
        if (!take_plain_string(text, pos, out.emplace_back())) return false;
        if (pos >= text.size()) return false;
        // The bracket must also end the text: ["a"]] passes the first test but closes at 4 of 6
        // characters, so it is left to the strict reader.
        if (text[pos] == ']') return pos + 1 == text.size();
        if (text[pos++] != ',') return false;
    }
}

bool fast_env(std::string_view text, std::map<std::string, std::string>& out) {
    if (text.size() < 2 || text.front() != '{' || text.back() != '}') return false;
    std::size_t pos = 1;
    // Both are moved from in each round; that is fine because take_plain_string assigns them anew
    // before they are used again.
    std::string name, value;
    for (;;) {
        if (!take_plain_string(text, pos, name)) return false;
        if (pos >= text.size() || text[pos++] != ':') return false;
        if (!take_plain_string(text, pos, value)) return false;
        // A name given twice is the strict reader's error to report.
        if (!out.emplace(std::move(name), std::move(value)).second) return false;
        if (pos >= text.size()) return false;
        if (text[pos] == '}') return pos + 1 == text.size();
        if (text[pos++] != ',') return false;
    }
}

}  // namespace

// The program writes exactly these forms; anything else goes through the strict reader.
Result<CommandKind> decode_kind(std::string_view text) {
    if (text == "\"open\"") return CommandKind::open;
    if (text == "\"program\"") return CommandKind::program;
    auto value = json::parse_strict(text);
    if (!value.ok()) return value.error();
    auto name = json::as_string(*value, "kind：");
    if (!name.ok()) return name.error();
    if (auto kind = parse_command_kind(*name)) return *kind;
    return make_error("kind：未知的取值「" + text::quoted_value(*name) + "」，应为 `open` 或 `program`");
}

Result<std::vector<std::string>> decode_args(std::string_view text) {
    if (text == "[]") return std::vector<std::string>{};
    // The scanner fills a vector local to this test, so items from an abandoned scan never mix
    // with the strict result below.
    if (std::vector<std::string> fast; fast_args(text, fast)) return fast;
    auto value = json::parse_strict(text);
    if (!value.ok()) return value.error();
    if (!value->is_array())
        return make_error("args：" + json::type_error_text(*value, "a sequence"));
    std::vector<std::string> out;
    out.reserve(value->size());
    for (std::size_t i = 0; i < value->size(); ++i) {
        // The prefix names the element by its index from 0, so a wrong third argument is reported
        // as args[2]; one bad element fails the whole list.
        auto s = json::as_string((*value)[i], "args[" + std::to_string(i) + "]：");
        if (!s.ok()) return s.error();
        out.push_back(std::move(*s));
    }
    return out;
}

Result<std::map<std::string, std::string>> decode_env(std::string_view text) {
    if (text == "{}") return std::map<std::string, std::string>{};
    if (std::map<std::string, std::string> fast; fast_env(text, fast)) return fast;
    auto value = json::parse_strict(text);
    if (!value.ok()) return value.error();
    if (!value->is_object())
        return make_error("env：" + json::type_error_text(*value, "a map"));
    std::map<std::string, std::string> out;
    for (auto it = value->begin(); it != value->end(); ++it) {
        auto s = json::as_string(it.value(), "env." + text::quoted_value(it.key()) + "：");
        if (!s.ok()) return s.error();
        out.emplace(it.key(), std::move(*s));
    }
    return out;
}

void trim_command_texts(Command& command) {
    command.alias = text::trim(command.alias);
    command.title = text::trim(command.title);
    command.target = text::trim(command.target);
    for (auto& extra : command.extra_aliases) extra = text::trim(extra);
    command.category = text::trim(command.category);
}

// With `first` 1 this fills ?1 to ?10, leaving ?11 and ?12 of the update to the caller. alias_norm
// is derived here from the alias being bound, so the two columns cannot drift apart.
void bind_command_columns(sql::Statement& st, int first, const Command& c, const EncodedColumns& encoded) {
    st.bind(first + 0, std::string_view(c.alias))
        .bind(first + 1, std::string_view(normalize_alias(c.alias)))
        .bind(first + 2, std::string_view(c.title))
        .bind(first + 3, std::string_view(c.target))
        .bind(first + 4, std::string_view(encoded.kind))
        .bind(first + 5, std::string_view(encoded.args))
        .bind(first + 6, std::int64_t{c.enabled ? 1 : 0})
        .bind(first + 7, std::string_view(c.working_dir))
        .bind(first + 8, std::string_view(encoded.env))
        .bind(first + 9, std::string_view(c.category));
}

}  // namespace murvale::store
