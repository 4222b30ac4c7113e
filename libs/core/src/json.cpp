/*
 * Reads and writes JSON on top of nlohmann, turning its exceptions and parse errors into Result
 * errors, mostly worded in Chinese for the user. Text enters through parse_strict, whose SAX
 * handler builds the document while refusing duplicate keys and excessive nesting. Record::open
 * then checks an object or array against a field table and keeps pointers into that document, so
 * the document must outlive the record. The typed getters look a field up, decide whether it is
 * missing or null, and pass the value to the as_ functions, which check type and range. Messages
 * are assembled from a position prefix, the expected type and a description of the actual value.
 */
#include "murvale/core/json.h"

#include "murvale/core/text.h"

#include <cmath>
#include <vector>

namespace murvale::json {

namespace {

// nlohmann prefixes its texts with "[json.exception.<kind>.<id>] "; callers show the rest.
std::string without_exception_tag(std::string text) {
    // The tag ends at the first "] ", so "[json.exception.type_error.316] text" becomes "text". A
    // message without a leading bracket passes through unchanged.
    if (!text.empty() && text.front() == '[') {
        if (auto p = text.find("] "); p != std::string::npos) text.erase(0, p + 2);
    }
    return text;
}

template <class J>
Result<std::string> dump(const J& value, WriteOptions options) {
    // Strict handling makes nlohmann throw on a string that is not valid UTF-8; the catch turns
    // that into an error result, so no exception of this kind reaches the caller.
    try {
        std::string out = options.pretty ? value.dump(2, ' ', false, nlohmann::json::error_handler_t::strict)
                                         : value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
        if (options.final_newline) out.push_back('\n');
        return out;
    } catch (const nlohmann::json::exception& e) {
        return make_error(without_exception_tag(e.what()));
    }
}

struct Phrase {
    std::string_view english;
    std::string_view chinese;
};

// The English keys must match nlohmann's token names letter for letter, since a name that is not
// found is shown as it is.
std::string_view token_name(std::string_view t) {
    static constexpr Phrase kTokens[] = {
        {"<uninitialized>", "未初始化的记号"}, {"true literal", "true"},
        {"false literal", "false"},            {"null literal", "null"},
        {"string literal", "字符串"},          {"number literal", "数字"},
        {"<parse error>", "无效的内容"},       {"end of input", "文本结尾"},
        {"'[', '{', or a literal", "'['、'{' 或字面量"}, {"unknown token", "未知的记号"},
    };
    for (const auto& p : kTokens)
        if (p.english == t) return p.chinese;
    return t;  // the punctuation tokens: '[', '{', ']', '}', ':', ','
}

// Texts are matched exactly first, then by prefix for those with variable parts. A lexer text that
// matches nothing is returned in English, so a reworded library message loses its translation but
// not its content.
std::string lexer_message(std::string_view m) {
    static constexpr Phrase kExact[] = {
        {"invalid string: ill-formed UTF-8 byte", "字符串中有无效的 UTF-8 字节"},
        {"invalid string: missing closing quote", "字符串缺少结尾的引号"},
        {"invalid string: '\\u' must be followed by 4 hex digits", "字符串中的 \\u 后面必须是 4 位十六进制数字"},
        {"invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF",
         "字符串中的代理项 U+D800..U+DBFF 后面必须是 U+DC00..U+DFFF"},
        {"invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF",
         "字符串中的代理项 U+DC00..U+DFFF 必须跟在 U+D800..U+DBFF 后面"},
        {"invalid string: forbidden character after backslash", "字符串中反斜杠后的字符无效"},
        {"invalid number; expected digit after '-'", "数字无效，'-' 后面应为数字"},
        {"invalid number; expected digit after '.'", "数字无效，'.' 后面应为数字"},
        {"invalid number; expected digit after exponent sign", "数字无效，指数符号后面应为数字"},
        {"invalid literal", "无效的字面量"},
        {"invalid BOM; must be 0xEF 0xBB 0xBF if given", "无效的字节顺序标记"},
    };
    for (const auto& p : kExact)
        if (p.english == m) return std::string(p.chinese);
    constexpr std::string_view control = "invalid string: control character ";
    // The six characters after the prefix are the code point, such as U+000A. The library's own
    // advice on how to escape it is dropped and replaced by the Chinese ending.
    if (m.rfind(control, 0) == 0) return "字符串中的控制字符 " + std::string(m.substr(control.size(), 6)) + " 必须转义";
    if (m.rfind("invalid comment", 0) == 0) return "JSON 中不能有注释";
    return std::string(m);
}

std::string_view context_name(std::string_view c) {
    static constexpr Phrase kContexts[] = {
        {"value", "值"}, {"object key", "对象的键"}, {"object separator", "对象的冒号"},
        {"object", "对象"}, {"array", "数组"},
    };
    for (const auto& p : kContexts)
        if (p.english == c) return p.chinese;
    return c;
}

// nlohmann's "parse error at line L, column C: syntax error while parsing X - ..." in the
// interface's language, the line and column first. No full-width colon: callers put their own
// sentence before the reader's text with one.
std::string syntax_error_text(const std::string& what) {
    // A number too large for a double is reported without a line and column, so it is handled
    // before the position is looked for. The size and closing quote checks keep the substr length
    // from going below zero.
    constexpr std::string_view overflow = "number overflow parsing '";
    if (what.rfind(overflow, 0) == 0 && what.size() > overflow.size() && what.back() == '\'')
        return "数字超出范围：" + text::quoted_value(std::string_view(what).substr(overflow.size(), what.size() - overflow.size() - 1));
    constexpr std::string_view at = "parse error at line ";
    constexpr std::string_view column = ", column ";
    if (what.rfind(at, 0) != 0) return what;
    const std::size_t comma = what.find(column, at.size());
    // The search for the colon starts at the column part, and a missing column carries npos
    // forward, so one test below covers both missing pieces. In either case the text is returned
    // untranslated.
    const std::size_t colon = comma == std::string::npos ? comma : what.find(": ", comma);
    if (colon == std::string::npos) return what;
    const std::string line = what.substr(at.size(), comma - at.size());
    const std::string col = what.substr(comma + column.size(), colon - comma - column.size());
    std::string_view rest = std::string_view(what).substr(colon + 2);
    std::string out = "第 " + line + " 行第 " + col + " 列";

    constexpr std::string_view syntax = "syntax error ";
    // A positioned error that is not a syntax error keeps its own wording after the translated
    // position.
    if (rest.rfind(syntax, 0) != 0) return out + "，" + std::string(rest);
    rest.remove_prefix(syntax.size());
    std::string_view ctx;
    constexpr std::string_view parsing = "while parsing ";
    const std::size_t dash = rest.find("- ");
    if (dash == std::string_view::npos) return what;
    // The context lies between "while parsing " and the space before the dash, hence the extra -1.
    // Without a context, ctx stays empty and a general phrase is used below.
    if (rest.rfind(parsing, 0) == 0 && dash > parsing.size())
        ctx = rest.substr(parsing.size(), dash - parsing.size() - 1);
    rest.remove_prefix(dash + 2);

    // The expected token is the text's end; the bytes last read come before it and may hold anything.
    std::string expected;
    for (std::string_view name : {"<uninitialized>", "true literal", "false literal", "null literal", "string literal",
                                  "number literal", "'['", "'{'", "']'", "'}'", "':'", "','", "<parse error>",
                                  "end of input", "'[', '{', or a literal", "unknown token"}) {
        // Comparing the whole tail, including "; expected ", keeps a short name from matching the
        // end of a longer one. The tail must be removed before the next step, which relies on the
        // closing quote of the last read bytes being the final character.
        const std::string tail = "; expected " + std::string(name);
        if (rest.size() >= tail.size() && rest.substr(rest.size() - tail.size()) == tail) {
            expected = std::string(token_name(name));
            rest.remove_suffix(tail.size());
            break;
        }
    }
    std::string detail;
    constexpr std::string_view last_read = "; last read: '";
    constexpr std::string_view unexpected = "unexpected ";
    // Lexer errors carry the bytes last read. The first occurrence of the marker is used because
    // the bytes after it come from the input and could contain the same words.
    if (const std::size_t lr = rest.find(last_read); lr != std::string_view::npos && !rest.empty() && rest.back() == '\'') {
        const std::string_view bytes = rest.substr(lr + last_read.size(), rest.size() - lr - last_read.size() - 1);
        detail = lexer_message(rest.substr(0, lr)) + "，最后读到 '" + text::quoted_value(bytes) + "'";
    } else if (rest == "unexpected end of input") {
        detail = "内容意外结束";
    } else if (rest.rfind(unexpected, 0) == 0) {
        // This general case comes after the end of input test, which would otherwise match here
        // and get a less natural sentence.
        detail = "意外的" + std::string(token_name(rest.substr(unexpected.size())));
    } else {
        detail = std::string(rest);
    }
    out += ctx.empty() ? std::string("出现语法错误，") : "解析" + std::string(context_name(ctx)) + "时出现语法错误，";
    out += detail;
    if (!expected.empty()) out += "；此处应为" + expected;
    return out;
}

// Builds the document like nlohmann's DOM parser, but stops at a key given twice.
class StrictSax {
public:
    // Only a reference is kept, so root must outlive the handler. After a failed parse it may hold
    // a partly built document.
    explicit StrictSax(Json& root) : root_(root) {}

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
    bool number_float(Json::number_float_t v, const std::string&) { return put(Json(v)); }
    bool string(std::string& v) { return put(Json(std::move(v))); }
    // The SAX interface requires this callback, but JSON text has no binary values, so the parser
    // does not call it for such input.
    bool binary(Json::binary_t&) { return put(Json()); }

    bool start_object(std::size_t) { return open_container(Json::object()); }
    bool key(std::string& k) {
        // The open object already holds every earlier key of its own.
        if (stack_.back()->contains(k)) {
            error_ = "字段「" + text::quoted_value(k) + "」重复";
            // Only a key inside a nested container gets a location in front, because the root has
            // no path to show.
            if (stack_.size() > 1) error_ = location() + " 中的" + error_;
            return false;
        }
        // The key is held until its value arrives. A nested object may overwrite it safely,
        // because place has already created the slot for that object under the old key.
        pending_key_ = k;
        return true;
    }
    bool end_object() { return close_container(); }
    bool start_array(std::size_t) { return open_container(Json::array()); }
    bool end_array() { return close_container(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        // "第 1 行第 2 列解析…时出现语法错误，…"; the text quotes the bytes last read, which need not be UTF-8.
        error_ = text::to_valid_utf8(syntax_error_text(without_exception_tag(ex.what())));
        return false;
    }

    const std::string& error() const { return error_; }

private:
    // Where the innermost open container sits, e.g. "commands[2].env".
    std::string location() const {
        std::string out;
        for (std::size_t i = 1; i < segments_.size(); ++i) out += segments_[i];
        if (!out.empty() && out.front() == '.') out.erase(0, 1);
        return text::quoted_value(out);
    }
    bool open_container(Json value) {
        // The check runs before the push, so exactly kMaxNestingDepth containers may be open at
        // once and the next one stops the parse.
        if (stack_.size() >= kMaxNestingDepth) {
            error_ = "嵌套超过 " + std::to_string(kMaxNestingDepth) + " 层";
            return false;
        }
        std::string segment;
        if (!stack_.empty()) {
            const Json& parent = *stack_.back();
            // This must be worked out before place adds the value: the parent's size is then the
            // index the new element will get, so the third element of an array is "[2]".
            segment = parent.is_object() ? "." + pending_key_ : "[" + std::to_string(parent.size()) + "]";
        }
        // The stored pointer stays valid while the container is open, because new values go only
        // into the innermost container and its parents do not grow until it is closed.
        stack_.push_back(place(std::move(value)));
        segments_.push_back(std::move(segment));
        return true;
    }
    // Both stacks are popped together so that segments_ always has one entry for each open
    // container. The finished value stays where place put it.
    bool close_container() {
        stack_.pop_back();
        segments_.pop_back();
        return true;
    }
    // Stores a value in the innermost open container, or as the root when none is open, and
    // returns its final address so that open_container can push it.
    Json* place(Json value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& parent = *stack_.back();
        if (parent.is_object()) {
            // Indexing creates the member. The key callback has already refused duplicates, so no
            // earlier value is overwritten here.
            Json& slot = parent[pending_key_];
            slot = std::move(value);
            return &slot;
        }
        parent.push_back(std::move(value));
        return &parent.back();
    }
    bool put(Json value) {
        place(std::move(value));
        return true;
    }

    Json& root_;
    std::vector<Json*> stack_;
    std::vector<std::string> segments_;  // how each open container is reached from its parent
    std::string pending_key_;
    std::string error_;
};

std::string context_prefix(const std::string& context) { return context.empty() ? std::string() : context + "："; }

// Builds the position shown before a message: context "A" and key "b" give "A：字段「b」：". An empty
// part is left out together with its colon, so two empty parts give an empty string.
std::string where_prefix(const std::string& context, std::string_view key) {
    std::string out = context_prefix(context);
    if (!key.empty()) out += "字段「" + std::string(key) + "」：";
    return out;
}

// A long string value is cut in messages; the position already says where it is.
std::string quoted_for_message(const std::string& s) { return "\"" + text::quoted_value(s) + "\""; }

// Describes the actual value with its content, while type_name further down gives the kind alone.
// Strings and numbers pass through quoted_value, which limits how much of them a message shows.
std::string describe(const Json& v) {
    switch (v.type()) {
        case Json::value_t::string: return "字符串 " + quoted_for_message(v.get_ref<const std::string&>());
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "整数 " + text::quoted_value(v.dump());
        case Json::value_t::number_float: {
            // An integer too long for 64 bits arrives as a double: it is no fraction to the user.
            const double d = v.get<double>();
            // The bound is 2 to the 63rd, and the comparison includes it: -9223372036854775809
            // does not fit 64 bits and rounds to exactly minus that value as a double. Smaller
            // whole doubles such as 3.0 are still described as decimals.
            if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) >= 9223372036854775808.0) return "超出范围的整数";
            return "小数 " + text::quoted_value(v.dump());
        }
        case Json::value_t::boolean: return std::string("布尔值 ") + (v.get<bool>() ? "true" : "false");
        case Json::value_t::null: return "null";
        case Json::value_t::array: return "数组";
        case Json::value_t::object: return "对象";
        default: return "值";
    }
}

// What a record holds, for the records the user knows by what they hold: "（一条命令）".
std::string record_note(std::string_view record) {
    if (record == "struct Document") return "（命令导出文件）";
    if (record == "struct WireCommand") return "（一条命令）";
    return {};
}

// The readers' own expectations in the interface's language; a record ("struct WireCommand") is
// an object to the user, named where the user knows what it holds.
std::string expectation(std::string_view expected) {
    static constexpr Phrase kExpected[] = {
        {"a string", "字符串"},
        {"an integer", "整数"},
        {"a non-negative integer", "非负整数"},
        {"a boolean", "布尔值"},
        {"a sequence of strings", "字符串数组"},
        {"a sequence", "数组"},
        {"a map", "对象"},
        {"unit variant (null)", "null"},
        {"unique environment variable names", "对象（环境变量名互不重复）"},
    };
    for (const auto& p : kExpected)
        if (p.english == expected) return std::string(p.chinese);
    // This runs after the exact table, so a record without a note is simply "对象". Other unlisted
    // expectations are returned unchanged.
    if (expected.starts_with("struct ")) return "对象" + record_note(expected);
    return std::string(expected);
}

// "应为" + "整数" but "应为 struct Point": a space between Chinese and Latin text.
std::string after(std::string_view chinese, const std::string& word) {
    const bool latin = !word.empty() && static_cast<unsigned char>(word.front()) < 0x80;
    return std::string(chinese) + (latin ? " " : "") + word;
}

// Expecting "a string" with an actual "null" gives "类型不对，应为字符串，实际为 null". Only the expectation is
// translated here; the caller supplies actual already in display form.
std::string mismatch_text(const std::string& expected, const std::string& actual) {
    return "类型不对，" + after("应为", expectation(expected)) + "，" + after("实际为", actual);
}

Error type_mismatch(std::string_view where, const Json& v, std::string_view expected) {
    return make_error(std::string(where) + mismatch_text(std::string(expected), describe(v)));
}

// Expected is inserted as display text and not looked up in the table, so callers pass either a
// range such as "0 到 10" or a finished Chinese phrase.
Error out_of_range(std::string_view where, const Json& v, const std::string& expected) {
    return make_error(std::string(where) + "数值超出范围，" + after("应为", expected) + "，实际为 " +
                      text::quoted_value(v.dump()));
}

std::string range_text(std::int64_t min, std::int64_t max) { return std::to_string(min) + " 到 " + std::to_string(max); }
std::string range_text(std::uint64_t min, std::uint64_t max) { return std::to_string(min) + " 到 " + std::to_string(max); }

// The record name is used only for the closing note, so a record that record_note does not know
// gets the two lengths alone.
std::string length_error(std::size_t length, const std::string& expecting, std::size_t fields) {
    return "数组长度为 " + std::to_string(length) + "，应为含 " + std::to_string(fields) + " 个元素的数组" +
           record_note(expecting);
}

}  // namespace

Result<std::string> write(const Json& value, WriteOptions options) { return dump(value, options); }
Result<std::string> write(const OrderedJson& value, WriteOptions options) { return dump(value, options); }

Result<Json> parse_strict(std::string_view text) {
    // nlohmann would silently skip a leading byte order mark, so it has to be refused before
    // parsing. The size test comes first because the text may be shorter than three bytes.
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
        return make_error("第 1 行第 1 列，文件以字节顺序标记（BOM）开头，此处应为 JSON 值");
    }
    Json root;
    StrictSax sax(root);
    // The final true makes anything but whitespace after the first value an error, so "{} x"
    // fails. Comments are refused as well, since that option is left at its default.
    const bool ok = Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::json::input_format_t::json, true);
    // The handler's own message is preferred; the general text covers a failure for which no
    // callback recorded one.
    if (!ok) return make_error(sax.error().empty() ? std::string("JSON 格式无效") : sax.error());
    return root;
}

// Scans the text without building a document and stops at the first bracket beyond the limit:
// "[[1]]" with a limit of 1 fails at the second bracket. It does not validate: bracket kinds need
// not match, surplus closers are ignored, and empty text passes.
bool nesting_within(std::string_view text, std::size_t max_depth) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // Skipping the byte after a backslash keeps an escaped quote from ending the string,
            // which would make brackets inside it count.
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

Result<std::string> path_text(const std::filesystem::path& path) {
    std::string bytes = path.string();
    // Checking here gives a clear error at the path itself. Otherwise the strict dump would reject
    // the same bytes later, when the whole document is written.
    if (!text::is_valid_utf8(bytes)) return make_error("path contains invalid UTF-8 characters");
    return bytes;
}

std::string type_name(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string: return "字符串";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "整数";
        case Json::value_t::number_float: return "小数";
        case Json::value_t::boolean: return "布尔值";
        case Json::value_t::null: return "null";
        case Json::value_t::array: return "数组";
        case Json::value_t::object: return "对象";
        default: return "值";
    }
}

// Uses the bare type name and no position, so the value's content does not appear in the message,
// unlike the errors of the as_ functions.
std::string type_error_text(const Json& value, std::string_view expected) {
    return mismatch_text(std::string(expected), type_name(value));
}

Result<std::string> as_string(const Json& v, std::string_view where) {
    if (!v.is_string()) return type_mismatch(where, v, "a string");
    return v.get<std::string>();
}

Result<std::int64_t> as_i64(const Json& v, std::string_view where, std::int64_t min, std::int64_t max) {
    std::int64_t n = 0;
    // nlohmann counts unsigned values as integers too, so the signed case must exclude them. The
    // parser stores non-negative numbers as unsigned, which is why both branches are needed for
    // ordinary input.
    if (v.is_number_integer() && !v.is_number_unsigned()) {
        n = v.get<std::int64_t>();
    } else if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        // The comparison is made while the value is still unsigned, because a number above the
        // signed maximum would turn negative in the cast and could slip into the range.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return out_of_range(where, v, range_text(min, max));
        n = static_cast<std::int64_t>(u);
    } else {
        return type_mismatch(where, v, "an integer");
    }
    if (n < min || n > max) return out_of_range(where, v, range_text(min, max));
    return n;
}

Result<std::uint64_t> as_u64(const Json& v, std::string_view where, std::uint64_t min, std::uint64_t max) {
    std::uint64_t n = 0;
    if (v.is_number_unsigned()) {
        n = v.get<std::uint64_t>();
    } else if (v.is_number_integer()) {
        const auto s = v.get<std::int64_t>();
        // A negative number is refused before the cast, which would wrap -1 to the largest 64-bit
        // value. The message asks for a non-negative integer and does not give the range.
        if (s < 0)
            return out_of_range(where, v, "非负整数");
        n = static_cast<std::uint64_t>(s);
    } else {
        return type_mismatch(where, v, "a non-negative integer");
    }
    if (n < min || n > max) return out_of_range(where, v, range_text(min, max));
    return n;
}

Result<bool> as_bool(const Json& v, std::string_view where) {
    if (!v.is_boolean()) return type_mismatch(where, v, "a boolean");
    return v.get<bool>();
}

std::string unknown_field_text(const RecordSpec& spec, std::string_view key, std::size_t key_chars) {
    std::string expected;
    // Fields "a" and "b" are listed as "「a」、「b」", in table order. key_chars limits only the quoted
    // unknown key, not this list.
    for (std::size_t i = 0; i < spec.fields.size(); ++i) expected += (i == 0 ? "「" : "、「") + spec.fields[i] + "」";
    return "未知字段「" + text::quoted_value(key, key_chars) + "」，应为" + expected + "之一";
}

std::string unknown_field_text(const RecordSpec& spec, std::string_view key) {
    return unknown_field_text(spec, key, text::kQuotedValueChars);
}

std::vector<KeyPlace> top_level_keys(std::string_view text) {
    std::vector<KeyPlace> keys;
    std::size_t line = 1;
    std::size_t column = 0;
    std::size_t depth = 0;
    bool key_next = false;  // the next string at depth 1 is a key
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            column = 0;
            continue;
        }
        ++column;
        if (c == '"') {
            const std::size_t start = i;
            // The inner loop takes the whole string, so brackets and commas inside it never reach
            // the depth and key tests. An escape consumes two bytes, and both count towards the
            // column.
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                ++column;
                if (text[i] == '\\' && i + 1 < text.size()) {
                    ++i;
                    ++column;
                }
            }
            ++column;  // the closing quote; a string holds no raw line break
            // An unterminated string leaves i at the end of the text, so the bound test prevents a
            // token without its closing quote from being decoded.
            if (depth == 1 && key_next && i < text.size()) {
                const std::string_view token = text.substr(start, i - start + 1);
                const Json decoded = Json::parse(token.begin(), token.end(), nullptr, false);
                if (decoded.is_string()) keys.push_back({decoded.get<std::string>(), line, column});
            }
            // The string that follows a key is its value, so the flag stays off until the next
            // comma at depth 1.
            key_next = false;
        } else if (c == '{' || c == '[') {
            ++depth;
            key_next = depth == 1 && c == '{';
        } else if (c == '}' || c == ']') {
            if (depth > 0) --depth;
        } else if (c == ',' && depth == 1) {
            key_next = true;
        }
    }
    return keys;
}

// Stores pointers to the members, not copies, so value must stay alive and unmoved as long as the
// record is used. Only field names are checked here; missing fields and wrong types are found when
// a getter asks for them.
Result<Record> Record::open(const Json& value, const RecordSpec& spec, std::string context) {
    Record r;
    r.context_ = std::move(context);
    r.expecting_ = spec.expecting;
    const std::string where = context_prefix(r.context_);
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            bool known = false;
            for (const auto& f : spec.fields) known = known || f == it.key();
            if (!known) {
                // A skipped key is not stored, so has and raw behave as if it were not in the
                // document.
                if (spec.unknown == UnknownKeys::skip) continue;
                return make_error(where + unknown_field_text(spec, it.key()));
            }
            r.values_.emplace(it.key(), &it.value());
        }
        return r;
    }
    if (value.is_array() && spec.array_form == ArrayForm::accept) {
        // The array form lists the values in table order; a missing trailing value that is required
        // is reported by length, a longer array is refused too.
        if (value.size() > spec.fields.size())
            return make_error(where + length_error(value.size(), spec.expecting, spec.fields.size()));
        // A shorter array is accepted and its trailing fields stay unset. With three fields and
        // two elements, an optional third field reads as absent, while a required one fails with
        // the lengths 2 and 3 recorded below.
        for (std::size_t i = 0; i < value.size(); ++i) r.values_.emplace(spec.fields[i], &value[i]);
        r.array_length_ = value.size();
        r.field_count_ = spec.fields.size();
        return r;
    }
    return type_mismatch(where, value, spec.expecting);
}

// A field whose value is null counts as present here; only the optional getters can treat null as
// absent.
bool Record::has(std::string_view key) const { return values_.find(key) != values_.end(); }

const Json* Record::raw(std::string_view key) const {
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : it->second;
}

Error Record::field_error(std::string_view key, std::string_view what) const {
    return make_error(where_prefix(context_, key) + std::string(what));
}

Error Record::type_error(std::string_view key, const Json& value, std::string_view expected) const {
    return type_mismatch(where_prefix(context_, key), value, expected);
}

std::string Record::where(std::string_view key) const { return where_prefix(context_, key); }

Result<const Json*> Record::value(std::string_view key) const { return required(key); }

Result<const Json*> Record::opt_value(std::string_view key, NullIs null) const { return optional(key, null); }

// A null value is returned as found, so a typed getter then reports it as a wrong type and not as
// a missing field.
Result<const Json*> Record::required(std::string_view key) const {
    if (const Json* v = raw(key)) return v;
    // Array form: a required value beyond the array's end is a length error.
    const std::string where = context_prefix(context_);
    if (array_length_) return make_error(where + length_error(*array_length_, expecting_, field_count_));
    return make_error(where + "缺少字段「" + std::string(key) + "」");
}

// Returns a null pointer for a missing key, and also for a JSON null when the caller chose
// NullIs::absent. Otherwise the null is passed on, and a typed getter reports a type mismatch.
Result<const Json*> Record::optional(std::string_view key, NullIs null) const {
    const Json* v = raw(key);
    if (v && v->is_null() && null == NullIs::absent) return static_cast<const Json*>(nullptr);
    return v;
}

// Uses the names context_ and key from where it is expanded, so it works only inside Record
// methods that have a key parameter.
#define MURVALE_FIELD_WHERE where_prefix(context_, key)

Result<std::string> Record::string(std::string_view key) const {
    auto v = required(key);
    if (!v) return v.error();
    return as_string(**v, MURVALE_FIELD_WHERE);
}

Result<std::optional<std::string>> Record::opt_string(std::string_view key, NullIs null) const {
    auto v = optional(key, null);
    if (!v) return v.error();
    // The result holds a pointer, so it is tested twice before the double dereference: first for
    // an error, then for an absent field. The other opt_ getters follow the same steps.
    if (!*v) return std::optional<std::string>();
    auto s = as_string(**v, MURVALE_FIELD_WHERE);
    if (!s) return s.error();
    return std::optional<std::string>(std::move(*s));
}

Result<bool> Record::boolean(std::string_view key) const {
    auto v = required(key);
    if (!v) return v.error();
    return as_bool(**v, MURVALE_FIELD_WHERE);
}

Result<std::optional<bool>> Record::opt_boolean(std::string_view key, NullIs null) const {
    auto v = optional(key, null);
    if (!v) return v.error();
    if (!*v) return std::optional<bool>();
    auto b = as_bool(**v, MURVALE_FIELD_WHERE);
    if (!b) return b.error();
    return std::optional<bool>(*b);
}

Result<std::int64_t> Record::i64(std::string_view key, std::int64_t min, std::int64_t max) const {
    auto v = required(key);
    if (!v) return v.error();
    return as_i64(**v, MURVALE_FIELD_WHERE, min, max);
}

Result<std::optional<std::int64_t>> Record::opt_i64(std::string_view key, std::int64_t min, std::int64_t max,
                                                    NullIs null) const {
    auto v = optional(key, null);
    if (!v) return v.error();
    if (!*v) return std::optional<std::int64_t>();
    auto n = as_i64(**v, MURVALE_FIELD_WHERE, min, max);
    if (!n) return n.error();
    return std::optional<std::int64_t>(*n);
}

Result<std::uint64_t> Record::u64(std::string_view key, std::uint64_t min, std::uint64_t max) const {
    auto v = required(key);
    if (!v) return v.error();
    return as_u64(**v, MURVALE_FIELD_WHERE, min, max);
}

Result<std::optional<std::uint64_t>> Record::opt_u64(std::string_view key, std::uint64_t min, std::uint64_t max,
                                                     NullIs null) const {
    auto v = optional(key, null);
    if (!v) return v.error();
    if (!*v) return std::optional<std::uint64_t>();
    auto n = as_u64(**v, MURVALE_FIELD_WHERE, min, max);
    if (!n) return n.error();
    return std::optional<std::uint64_t>(*n);
}

namespace {
Result<std::vector<std::string>> read_string_array(const Json& v, const std::string& where) {
    if (!v.is_array()) return type_mismatch(where, v, "a sequence of strings");
    std::vector<std::string> out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        // One wrong element fails the whole array. Positions are counted from 1 for the user, so
        // index 2 is reported as "第 3 项".
        if (!v[i].is_string())
            return type_mismatch(where + "第 " + std::to_string(i + 1) + " 项：", v[i], "a string");
        out.push_back(v[i].get<std::string>());
    }
    return out;
}
}  // namespace

Result<std::vector<std::string>> Record::string_array(std::string_view key) const {
    auto v = required(key);
    if (!v) return v.error();
    return read_string_array(**v, MURVALE_FIELD_WHERE);
}

Result<std::optional<std::vector<std::string>>> Record::opt_string_array(std::string_view key, NullIs null) const {
    auto v = optional(key, null);
    if (!v) return v.error();
    if (!*v) return std::optional<std::vector<std::string>>();
    auto a = read_string_array(**v, MURVALE_FIELD_WHERE);
    if (!a) return a.error();
    return std::optional<std::vector<std::string>>(std::move(*a));
}

// Returns a pointer into the document, to be opened as a nested Record or walked directly, and
// valid only as long as that document. The array getter below works the same way and leaves its
// elements unchecked.
Result<const Json*> Record::object(std::string_view key) const {
    auto v = required(key);
    if (!v) return v.error();
    if (!(*v)->is_object()) return type_mismatch(MURVALE_FIELD_WHERE, **v, "a map");
    return *v;
}

Result<const Json*> Record::array(std::string_view key) const {
    auto v = required(key);
    if (!v) return v.error();
    if (!(*v)->is_array()) return type_mismatch(MURVALE_FIELD_WHERE, **v, "a sequence");
    return *v;
}

#undef MURVALE_FIELD_WHERE

}  // namespace murvale::json
