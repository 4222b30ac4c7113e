#include "murvale/core/dialog_protocol.h"

#include "murvale/core/json.h"
#include "murvale/core/text.h"

#include <array>
#include <limits>

namespace murvale {
namespace {

// One scalar as read, or the opening of a container that no field here accepts.
struct Scalar {
    enum class Kind { null, boolean, unsigned_int, negative_int, floating, string, sequence, map };
    Kind kind = Kind::null;
    bool flag = false;
    std::uint64_t number = 0;
    std::string text;  // the number as written, or the string's value
};

std::string describe(const Scalar& v) {
    switch (v.kind) {
        case Scalar::Kind::null: return "null";
        case Scalar::Kind::boolean: return std::string("boolean `") + (v.flag ? "true" : "false") + "`";
        case Scalar::Kind::unsigned_int:
        case Scalar::Kind::negative_int: return "integer `" + text::quoted_value(v.text) + "`";
        case Scalar::Kind::floating: return "floating point `" + text::quoted_value(v.text) + "`";
        case Scalar::Kind::string: return "string \"" + text::quoted_value(v.text) + "\"";
        case Scalar::Kind::sequence: return "sequence";
        case Scalar::Kind::map: return "map";
    }
    return "value";
}

// A streaming reader that knows its line and column, so each fault names where reading stopped.
class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}

    Error fail(std::string_view what) const {
        return make_error(std::string(what) + " at line " + std::to_string(line_) + " column " + std::to_string(column_));
    }

    bool at_end() const { return pos_ >= s_.size(); }
    char peek() const { return s_[pos_]; }
    char take() {
        const char c = s_[pos_++];
        if (c == '\n') {
            ++line_;
            column_ = 0;
        } else {
            ++column_;
        }
        return c;
    }
    void skip_ws() {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) take();
    }

    // A value where a scalar field is expected. A container is reported on its first byte.
    Result<Scalar> scalar() {
        skip_ws();
        if (at_end()) return fail("EOF while parsing a value");
        Scalar v;
        const char c = peek();
        if (c == '"') {
            take();
            Result<std::string> s = string_body();
            if (!s.ok()) return s.error();
            v.kind = Scalar::Kind::string;
            v.text = std::move(*s);
            return v;
        }
        if (c == '-' || (c >= '0' && c <= '9')) return number();
        if (c == '[' || c == '{') {
            take();
            v.kind = c == '[' ? Scalar::Kind::sequence : Scalar::Kind::map;
            return v;
        }
        for (std::string_view word : {"null", "true", "false"}) {
            if (c != word[0]) continue;
            take();
            for (std::size_t i = 1; i < word.size(); ++i) {
                if (at_end()) return fail("EOF while parsing a value");
                if (take() != word[i]) return fail("expected ident");
            }
            v.kind = word == "null" ? Scalar::Kind::null : Scalar::Kind::boolean;
            v.flag = word == "true";
            return v;
        }
        take();
        return fail("expected value");
    }

    // After the opening quote.
    Result<std::string> string_body() {
        std::string out;
        while (true) {
            if (at_end()) return fail("EOF while parsing a string");
            const unsigned char c = static_cast<unsigned char>(take());
            if (c == '"') return out;
            if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
            if (c == '\\') {
                if (at_end()) return fail("EOF while parsing a string");
                const char e = take();
                switch (e) {
                    case '"': out += '"'; break;
                    case '\\': out += '\\'; break;
                    case '/': out += '/'; break;
                    case 'b': out += '\b'; break;
                    case 'f': out += '\f'; break;
                    case 'n': out += '\n'; break;
                    case 'r': out += '\r'; break;
                    case 't': out += '\t'; break;
                    case 'u': {
                        Result<char32_t> cp = unicode_escape();
                        if (!cp.ok()) return cp.error();
                        text::append_utf8(out, *cp);
                        break;
                    }
                    default: return fail("invalid escape");
                }
                continue;
            }
            if (c < 0x80) {
                out += static_cast<char>(c);
                continue;
            }
            // Raw UTF-8: the whole sequence must be valid.
            const std::size_t start = pos_ - 1;
            const std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (start + len > s_.size() || !text::is_valid_utf8(s_.substr(start, len))) {
                return fail("invalid unicode code point");
            }
            for (std::size_t i = 1; i < len; ++i) take();
            out.append(s_.substr(start, len));
        }
    }

    Result<unsigned> hex4() {
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end()) return fail("EOF while parsing a string");
            const char h = take();
            unsigned d;
            if (h >= '0' && h <= '9') d = static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f') d = static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') d = static_cast<unsigned>(h - 'A' + 10);
            else return fail("invalid escape");
            value = value * 16 + d;
        }
        return value;
    }

    Result<char32_t> unicode_escape() {
        Result<unsigned> first = hex4();
        if (!first.ok()) return first.error();
        if (*first >= 0xDC00 && *first <= 0xDFFF) return fail("lone trailing surrogate in hex escape");
        if (*first < 0xD800 || *first > 0xDBFF) return static_cast<char32_t>(*first);
        if (s_.substr(pos_, 2) != "\\u") return fail("lone leading surrogate in hex escape");
        take();
        take();
        Result<unsigned> second = hex4();
        if (!second.ok()) return second.error();
        if (*second < 0xDC00 || *second > 0xDFFF) return fail("lone leading surrogate in hex escape");
        return static_cast<char32_t>(0x10000 + ((*first - 0xD800) << 10) + (*second - 0xDC00));
    }

    Result<Scalar> number() {
        const std::size_t start = pos_;
        bool negative = false;
        bool integral = true;
        if (peek() == '-') {
            negative = true;
            take();
        }
        auto digit_next = [&] { return !at_end() && peek() >= '0' && peek() <= '9'; };
        if (!digit_next()) {
            if (!at_end()) take();
            return fail("invalid number");
        }
        if (take() == '0' && digit_next()) {
            take();
            return fail("invalid number");
        }
        while (digit_next()) take();
        if (!at_end() && peek() == '.') {
            integral = false;
            take();
            if (!digit_next()) return fail("invalid number");
            while (digit_next()) take();
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            integral = false;
            take();
            if (!at_end() && (peek() == '+' || peek() == '-')) take();
            if (!digit_next()) return fail("invalid number");
            while (digit_next()) take();
        }
        Scalar v;
        v.text = std::string(s_.substr(start, pos_ - start));
        // Minus zero is a negative number too.
        if (negative) {
            v.kind = integral ? Scalar::Kind::negative_int : Scalar::Kind::floating;
            return v;
        }
        if (!integral) {
            v.kind = Scalar::Kind::floating;
            return v;
        }
        std::uint64_t n = 0;
        for (char d : v.text) {
            const std::uint64_t digit = static_cast<std::uint64_t>(d - '0');
            if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                v.kind = Scalar::Kind::floating;  // beyond 64 bits it can only be a float
                return v;
            }
            n = n * 10 + digit;
        }
        v.kind = Scalar::Kind::unsigned_int;
        v.number = n;
        return v;
    }

    // Just after "{": true when a member follows, false (the "}" read) for an empty object.
    bool first_member() {
        skip_ws();
        if (!at_end() && peek() == '}') {
            take();
            return false;
        }
        return true;
    }

    // Between members of an object: true when another member follows, false at "}".
    Result<bool> member_separator() {
        skip_ws();
        if (at_end()) return fail("EOF while parsing an object");
        const char c = take();
        if (c == '}') return false;
        if (c != ',') return fail("expected `,` or `}`");
        skip_ws();
        if (!at_end() && peek() == '}') {
            take();
            return fail("trailing comma");
        }
        return true;
    }

    // A key at the start of a member, its colon read too.
    Result<std::string> member_key() {
        skip_ws();
        if (at_end()) return fail("EOF while parsing an object");
        if (take() != '"') return fail("key must be a string");
        Result<std::string> key = string_body();
        if (!key.ok()) return key.error();
        return key;
    }
    Status colon() {
        skip_ws();
        if (at_end()) return fail("EOF while parsing an object");
        if (take() != ':') return fail("expected `:`");
        return {};
    }

    Status end_of_input() {
        skip_ws();
        if (!at_end()) {
            take();
            return fail("trailing characters");
        }
        return {};
    }

    Result<std::uint64_t> unsigned_value(const Scalar& v, std::uint64_t max, std::string_view type) {
        if (v.kind == Scalar::Kind::unsigned_int && v.number <= max) return v.number;
        if (v.kind == Scalar::Kind::unsigned_int || v.kind == Scalar::Kind::negative_int) {
            return fail("invalid value: " + describe(v) + ", expected " + std::string(type));
        }
        return fail("invalid type: " + describe(v) + ", expected " + std::string(type));
    }
    Result<std::string> string_value(const Scalar& v) {
        if (v.kind == Scalar::Kind::string) return v.text;
        return fail("invalid type: " + describe(v) + ", expected a string");
    }

private:
    std::string_view s_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    std::size_t column_ = 0;
};

constexpr std::array<std::string_view, 6> kRequestFields = {"version", "title", "filter", "owner_hwnd", "save_name", "pick_folder"};

std::string unknown_request_field(std::string_view key) {
    std::string out = "unknown field `" + text::quoted_value(key) + "`, expected one of ";
    for (std::size_t i = 0; i < kRequestFields.size(); ++i) {
        if (i) out += ", ";
        out += "`" + std::string(kRequestFields[i]) + "`";
    }
    return out;
}

// Reads the value of request field `index` into the request.
Status read_request_field(Reader& r, std::size_t index, DialogRequest& out) {
    Result<Scalar> v = r.scalar();
    if (!v.ok()) return v.error();
    switch (index) {
        case 0: {
            Result<std::uint64_t> n = r.unsigned_value(*v, std::numeric_limits<std::uint32_t>::max(), "u32");
            if (!n.ok()) return n.error();
            out.version = static_cast<std::uint32_t>(*n);
            return {};
        }
        case 1:
        case 2: {
            Result<std::string> s = r.string_value(*v);
            if (!s.ok()) return s.error();
            (index == 1 ? out.title : out.filter) = std::move(*s);
            return {};
        }
        case 3: {
            if (v->kind == Scalar::Kind::null) {
                out.owner_hwnd.reset();
                return {};
            }
            Result<std::uint64_t> n = r.unsigned_value(*v, std::numeric_limits<std::uint64_t>::max(), "u64");
            if (!n.ok()) return n.error();
            out.owner_hwnd = *n;
            return {};
        }
        case 4: {
            if (v->kind == Scalar::Kind::null) {
                out.save_name.reset();
                return {};
            }
            Result<std::string> s = r.string_value(*v);
            if (!s.ok()) return s.error();
            out.save_name = std::move(*s);
            return {};
        }
        default:
            if (v->kind != Scalar::Kind::boolean) return r.fail("invalid type: " + describe(*v) + ", expected a boolean");
            out.pick_folder = v->flag;
            return {};
    }
}

Result<DialogRequest> request_from_array(Reader& r) {
    DialogRequest out;
    std::size_t count = 0;
    r.skip_ws();
    if (!r.at_end() && r.peek() == ']') {
        r.take();
    } else {
        while (true) {
            if (count == kRequestFields.size()) {
                return r.fail("invalid length " + std::to_string(count + 1) + ", expected fewer elements in array");
            }
            MURVALE_TRY(read_request_field(r, count, out));
            ++count;
            r.skip_ws();
            if (r.at_end()) return r.fail("EOF while parsing a list");
            const char c = r.take();
            if (c == ']') break;
            if (c != ',') return r.fail("expected `,` or `]`");
        }
    }
    if (count < 3) return r.fail("invalid length " + std::to_string(count) + ", expected struct Request with 6 elements");
    MURVALE_TRY(r.end_of_input());
    return out;
}

}  // namespace

Result<std::string> write_dialog_request(const DialogRequest& request) {
    json::Json doc = json::Json::object();
    doc["version"] = request.version;
    doc["title"] = request.title;
    doc["filter"] = request.filter;
    doc["owner_hwnd"] = request.owner_hwnd.value_or(0);
    if (request.save_name) doc["save_name"] = *request.save_name;
    if (request.pick_folder) doc["pick_folder"] = true;
    return json::write(doc, json::kCompact);
}

Result<DialogRequest> parse_dialog_request(std::string_view bytes) {
    Reader r(bytes);
    r.skip_ws();
    if (r.at_end()) return r.fail("EOF while parsing a value");
    if (r.peek() == '[') {
        r.take();
        return request_from_array(r);
    }
    if (r.peek() != '{') {
        Result<Scalar> v = r.scalar();
        if (!v.ok()) return v.error();
        return r.fail("invalid type: " + describe(*v) + ", expected struct Request");
    }
    r.take();
    DialogRequest out;
    std::array<bool, kRequestFields.size()> seen{};
    bool more = r.first_member();
    while (more) {
        Result<std::string> key = r.member_key();
        if (!key.ok()) return key.error();
        std::size_t index = kRequestFields.size();
        for (std::size_t i = 0; i < kRequestFields.size(); ++i) {
            if (kRequestFields[i] == *key) index = i;
        }
        if (index == kRequestFields.size()) return r.fail(unknown_request_field(*key));
        if (seen[index]) return r.fail("duplicate field `" + text::quoted_value(*key) + "`");
        seen[index] = true;
        MURVALE_TRY(r.colon());
        MURVALE_TRY(read_request_field(r, index, out));
        Result<bool> next = r.member_separator();
        if (!next.ok()) return next.error();
        more = *next;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        if (!seen[i]) return r.fail("missing field `" + std::string(kRequestFields[i]) + "`");
    }
    MURVALE_TRY(r.end_of_input());
    return out;
}

namespace {

// Appends the JSON string form of `s` (the JSON layer's escapes: \b \f \n \r \t, \u00xx for
// the other control characters, everything else as it is); false when it is not valid UTF-8.
bool append_json_string(std::string& out, std::string_view s) {
    Result<std::string> quoted = json::write(json::Json(std::string(s)), json::kCompact);
    if (!quoted.ok()) return false;
    out += *quoted;
    return true;
}

}  // namespace

ReplyText write_dialog_reply(const PickResult& result) {
    ReplyText reply;
    switch (result.kind) {
        case PickResult::Kind::cancelled:
            reply.text = "{\"version\":1,\"result\":{\"Ok\":null}}\n";
            return reply;
        case PickResult::Kind::chosen: reply.text = "{\"version\":1,\"result\":{\"Ok\":"; break;
        case PickResult::Kind::failed: reply.text = "{\"version\":1,\"result\":{\"Err\":"; break;
    }
    if (!append_json_string(reply.text, result.text)) {
        reply.complete = false;
        return reply;
    }
    reply.text += "}}\n";
    return reply;
}

Result<DialogReply> parse_dialog_reply(std::string_view line) {
    Reader r(line);
    r.skip_ws();
    if (r.at_end()) return r.fail("EOF while parsing a value");
    if (r.peek() != '{') {
        Result<Scalar> v = r.scalar();
        if (!v.ok()) return v.error();
        return r.fail("invalid type: " + describe(*v) + ", expected struct Reply");
    }
    r.take();
    DialogReply out;
    bool seen_version = false;
    bool seen_result = false;
    bool more = r.first_member();
    while (more) {
        Result<std::string> key = r.member_key();
        if (!key.ok()) return key.error();
        if (*key != "version" && *key != "result") {
            return r.fail("unknown field `" + text::quoted_value(*key) + "`, expected `version` or `result`");
        }
        bool& seen = *key == "version" ? seen_version : seen_result;
        if (seen) return r.fail("duplicate field `" + text::quoted_value(*key) + "`");
        seen = true;
        MURVALE_TRY(r.colon());
        if (*key == "version") {
            Result<Scalar> v = r.scalar();
            if (!v.ok()) return v.error();
            Result<std::uint64_t> n = r.unsigned_value(*v, std::numeric_limits<std::uint32_t>::max(), "u32");
            if (!n.ok()) return n.error();
            out.version = static_cast<std::uint32_t>(*n);
        } else {
            // The outcome: an object of exactly one member, `Ok` (string or null) or `Err` (string).
            r.skip_ws();
            if (r.at_end()) return r.fail("EOF while parsing a value");
            if (r.peek() != '{') {
                Result<Scalar> v = r.scalar();
                if (!v.ok()) return v.error();
                return r.fail("invalid type: " + describe(*v) + ", expected enum PickResult");
            }
            r.take();
            Result<std::string> variant = r.member_key();
            if (!variant.ok()) return variant.error();
            if (*variant != "Ok" && *variant != "Err") {
                return r.fail("unknown variant `" + text::quoted_value(*variant) + "`, expected `Ok` or `Err`");
            }
            MURVALE_TRY(r.colon());
            Result<Scalar> v = r.scalar();
            if (!v.ok()) return v.error();
            if (*variant == "Ok" && v->kind == Scalar::Kind::null) {
                out.result = PickResult::cancelled();
            } else {
                Result<std::string> s = r.string_value(*v);
                if (!s.ok()) return s.error();
                if (*variant == "Ok" && s->find('\0') != std::string::npos) {
                    return r.fail("invalid value: a path with a NUL character, expected a file path");
                }
                out.result = *variant == "Ok" ? PickResult::chosen(std::move(*s)) : PickResult::failed(std::move(*s));
            }
            r.skip_ws();
            if (r.at_end()) return r.fail("EOF while parsing an object");
            if (r.take() != '}') return r.fail("expected `}`");
        }
        Result<bool> next = r.member_separator();
        if (!next.ok()) return next.error();
        more = *next;
    }
    if (!seen_version) return r.fail("missing field `version`");
    if (!seen_result) return r.fail("missing field `result`");
    MURVALE_TRY(r.end_of_input());
    return out;
}

Result<std::vector<std::pair<std::string, std::string>>> parse_filter(std::string_view filter) {
    while (!filter.empty() && filter.back() == '\0') filter.remove_suffix(1);
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    while (true) {
        const std::size_t end = filter.find('\0', pos);
        parts.push_back(filter.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    if (parts.size() % 2 != 0) return make_error(std::string(kFilterMalformed));
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t i = 0; i < parts.size(); i += 2) {
        if (parts[i].empty() || parts[i + 1].empty()) return make_error(std::string(kFilterMalformed));
        out.emplace_back(std::string(parts[i]), std::string(parts[i + 1]));
    }
    return out;
}

}  // namespace murvale
