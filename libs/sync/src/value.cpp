/*
 * Parses JSON text into Value trees, writes them back, and reads typed fields out of them. The
 * parser is a loop over an explicit stack of open containers, which bounds the nesting and lets it
 * refuse or note repeated keys as they arrive. Strings are held in SecureString on the way in and
 * on the way out. ValueRecord then gives named access to an object or a positional array, with
 * pointers into the parsed tree, so the tree must outlive the record. DuplicateKeys connects the
 * two halves: the parser fills it and ValueRecord consults it.
 */
#include "murvale/sync/value.h"

#include "murvale/core/text.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace murvale::sync {

namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Returns -1 for a character that is no hex digit; parse_hex4 relies on the sign to refuse it.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void append_utf8(SecureString& out, char32_t cp) {
    char bytes[4];
    const std::size_t n = text::encode_utf8(cp, bytes);
    for (std::size_t i = 0; i < n; ++i) out.push_back(bytes[i]);
}

// Length of the well-formed UTF-8 sequence starting at s[i] (a non-ASCII lead byte), or 0.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    const auto cont = [&](std::size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return k < s.size() && b(k) >= lo && b(k) <= hi;
    };
    if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
    if (c == 0xE0) return cont(i + 1, 0xA0) && cont(i + 2) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(i + 1) && cont(i + 2) ? 3 : 0;
    if (c == 0xED) return cont(i + 1, 0x80, 0x9F) && cont(i + 2) ? 3 : 0;
    if (c == 0xF0) return cont(i + 1, 0x90) && cont(i + 2) && cont(i + 3) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3) return cont(i + 1) && cont(i + 2) && cont(i + 3) ? 4 : 0;
    if (c == 0xF4) return cont(i + 1, 0x80, 0x8F) && cont(i + 2) && cont(i + 3) ? 4 : 0;
    return 0;
}

// Whether an out-of-range number token is tiny rather than huge: its decimal magnitude
// (position of the first significant digit plus the exponent) is negative.
bool is_underflow(std::string_view t) {
    std::size_t i = t[0] == '-' ? 1 : 0;
    long long magnitude = 0;
    bool significant = false;
    long long int_digits = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
        if (t[i] != '0') significant = true;
        if (significant) ++int_digits;
    }
    if (significant) {
        magnitude = int_digits - 1;
    } else {
        magnitude = -1;
        if (i < t.size() && t[i] == '.') {
            for (++i; i < t.size() && t[i] == '0'; ++i) --magnitude;
        }
    }
    while (i < t.size() && t[i] != 'e' && t[i] != 'E') ++i;
    long long exponent = 0;
    if (i < t.size()) {
        ++i;
        bool neg = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
        for (; i < t.size(); ++i) {
            // Stops growing once it reaches a billion, so a very long run of exponent digits
            // cannot overflow while the sign of the sum stays decided by the exponent for tokens
            // of realistic length.
            if (exponent < 1000000000) exponent = exponent * 10 + (t[i] - '0');
        }
        if (neg) exponent = -exponent;
    }
    return magnitude + exponent < 0;
}

// A state machine with three states: value expects a value, key expects a member name and its
// colon, after expects a comma, a closing bracket or the end of the text. Nesting lives in stack_
// and not in recursion. One object parses one text; options_ is a reference, so the options must
// live as long as the parser.
class Parser {
public:
    Parser(std::string_view text, const ParseOptions& options) : s_(text), options_(options) {}

    // Returns nullopt at the first error and no partial tree. Each path into the value state skips
    // whitespace beforehand, because parse_one looks directly at the current character.
    std::optional<Value> run() {
        Value root;
        skip_ws();
        State state = State::value;
        for (;;) {
            switch (state) {
                case State::value: {
                    if (!parse_one(root, state)) return std::nullopt;
                    break;
                }
                case State::key: {
                    skip_ws();
                    if (!eat('"')) return std::nullopt;
                    Frame& top = stack_.back();
                    // parse_string_body appends, so the previous member's name has to be cleared
                    // first.
                    top.key.clear();
                    if (!parse_string_body(top.key)) return std::nullopt;
                    skip_ws();
                    if (!eat(':')) return std::nullopt;
                    skip_ws();
                    state = State::value;
                    break;
                }
                case State::after: {
                    skip_ws();
                    if (stack_.empty()) {
                        // Whitespace may follow the root value but nothing else, so "1 2" is
                        // refused.
                        if (pos_ != s_.size()) return std::nullopt;
                        return root;
                    }
                    if (pos_ >= s_.size()) return std::nullopt;
                    const char c = s_[pos_++];
                    Frame& top = stack_.back();
                    if (c == ',') {
                        skip_ws();
                        // After a comma another entry is required. "[1,]" and "{\"a\":1,}" both
                        // fail, since a closing bracket is accepted right after the opening one or
                        // after a complete entry.
                        state = top.is_object ? State::key : State::value;
                    } else if (c == (top.is_object ? '}' : ']')) {
                        // The state stays at after: the container just closed is itself a finished
                        // value of its parent.
                        stack_.pop_back();
                    } else {
                        return std::nullopt;
                    }
                    break;
                }
            }
        }
    }

private:
    enum class State { value, key, after };
    // One open container. The container pointer leads into the parent's storage and stays valid
    // because the parent gets no new entry until this frame is popped. key holds the member name
    // waiting for its value.
    struct Frame {
        Value* container;
        bool is_object;
        bool strict;
        bool top_level;
        SecureString key;
    };

    void skip_ws() {
        while (pos_ < s_.size() && is_ws(s_[pos_])) ++pos_;
    }
    bool eat(char c) {
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool eat_word(std::string_view word) {
        if (s_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }

    // Stores `v` where the enclosing container expects it; nullptr on a refused repeated key.
    Value* place(Value& root, Value&& v, bool& child_strict) {
        child_strict = false;
        if (stack_.empty()) {
            root = std::move(v);
            child_strict = options_.strict_top_level;
            return &root;
        }
        Frame& top = stack_.back();
        if (!top.is_object) {
            auto& arr = top.container->get_ref<Value::array_t&>();
            arr.push_back(std::move(v));
            return &arr.back();
        }
        auto& obj = top.container->get_ref<Value::object_t&>();
        if (obj.find(top.key) != obj.end()) {
            if (top.strict) return nullptr;
            // Outside strict objects a repeated key is noted, if the caller asked for that, and
            // the later value then replaces the earlier one.
            if (options_.duplicates != nullptr)
                options_.duplicates->add(*top.container, std::string_view(top.key.data(), top.key.size()));
        }
        if (top.top_level && top.strict) {
            const std::string_view key(top.key.data(), top.key.size());
            child_strict = std::find(options_.strict_members.begin(), options_.strict_members.end(), key) !=
                           options_.strict_members.end();
        }
        auto [it, inserted] = obj.insert_or_assign(top.key, std::move(v));
        (void)inserted;
        return &it->second;
    }

    // Reads one scalar completely, or just opens a container. Containers are stored empty and then
    // filled in place through the pointer that place() returns.
    bool parse_one(Value& root, State& state) {
        if (pos_ >= s_.size()) return false;
        const char c = s_[pos_];
        bool strict = false;
        if (c == '{' || c == '[') {
            // Tested before the push, so at most kMaxNestingDepth containers are open at once.
            if (stack_.size() >= kMaxNestingDepth) return false;
            ++pos_;
            const bool is_object = c == '{';
            const bool top_level = stack_.empty();
            Value* slot = place(root, is_object ? Value::object() : Value::array(), strict);
            if (slot == nullptr) return false;
            // An array is never marked strict, as it has no keys; a top-level array therefore
            // passes no strictness on to its elements.
            stack_.push_back(Frame{slot, is_object, is_object && strict, top_level, {}});
            skip_ws();
            // An empty container is closed here, since the key and value states would refuse a
            // closing bracket.
            if (eat(is_object ? '}' : ']')) {
                stack_.pop_back();
                state = State::after;
            } else {
                state = is_object ? State::key : State::value;
            }
            return true;
        }
        Value scalar;
        if (c == '"') {
            ++pos_;
            SecureString text;
            if (!parse_string_body(text)) return false;
            scalar = Value(std::move(text));
        } else if (c == 't') {
            if (!eat_word("true")) return false;
            scalar = true;
        } else if (c == 'f') {
            if (!eat_word("false")) return false;
            scalar = false;
        } else if (c == 'n') {
            if (!eat_word("null")) return false;
            scalar = nullptr;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            if (!parse_number(scalar)) return false;
        } else {
            return false;
        }
        if (place(root, std::move(scalar), strict) == nullptr) return false;
        state = State::after;
        return true;
    }

    // Moves pos_ only on success. The digits "00e9" are shifted in four bits at a time and give 14
    // * 16 + 9 = 233, which is U+00E9.
    bool parse_hex4(char32_t& out) {
        if (s_.size() - pos_ < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = hex_digit(s_[pos_ + i]);
            if (d < 0) return false;
            out = out << 4 | static_cast<char32_t>(d);
        }
        pos_ += 4;
        return true;
    }

    // After the opening quotation mark; consumes the closing one.
    bool parse_string_body(SecureString& out) {
        for (;;) {
            // Copy a run of plain bytes at once.
            std::size_t run = pos_;
            while (run < s_.size()) {
                const auto b = static_cast<unsigned char>(s_[run]);
                if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
                ++run;
            }
            out.append(s_.data() + pos_, run - pos_);
            pos_ = run;
            if (pos_ >= s_.size()) return false;
            const auto b = static_cast<unsigned char>(s_[pos_]);
            if (b == '"') {
                ++pos_;
                return true;
            }
            if (b < 0x20) return false;
            if (b >= 0x80) {
                const std::size_t n = utf8_sequence(s_, pos_);
                if (n == 0) return false;
                out.append(s_.data() + pos_, n);
                pos_ += n;
                continue;
            }
            // Escape.
            ++pos_;
            if (pos_ >= s_.size()) return false;
            const char e = s_[pos_++];
            switch (e) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    char32_t cp = 0;
                    if (!parse_hex4(cp)) return false;
                    // A low surrogate may not come first, and a high one must be followed at once
                    // by an escaped low one. Lone surrogates have no UTF-8 form.
                    if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        char32_t low = 0;
                        if (!eat('\\') || !eat('u') || !parse_hex4(low)) return false;
                        if (low < 0xDC00 || low > 0xDFFF) return false;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    append_utf8(out, cp);
                    break;
                }
                default: return false;
            }
        }
    }

    // First walks over the token by the JSON grammar, then converts exactly that range. Negative
    // integers are stored as signed, other integers as unsigned, and tokens with a fraction or
    // exponent as double.
    bool parse_number(Value& out) {
        const std::size_t start = pos_;
        const bool negative = eat('-');
        if (pos_ >= s_.size()) return false;
        // A leading zero stands alone. In "012" the token ends after the 0, and the after state
        // then refuses the 1.
        if (s_[pos_] == '0') {
            ++pos_;
        } else if (s_[pos_] >= '1' && s_[pos_] <= '9') {
            while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
        } else {
            return false;
        }
        bool is_float = false;
        if (pos_ < s_.size() && s_[pos_] == '.') {
            ++pos_;
            const std::size_t digits = pos_;
            while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
            // At least one digit must follow the point, so "1." is refused; "1e" fails the same
            // way below.
            if (pos_ == digits) return false;
            is_float = true;
        }
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
            const std::size_t digits = pos_;
            while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
            if (pos_ == digits) return false;
            is_float = true;
        }
        const char* first = s_.data() + start;
        const char* last = s_.data() + pos_;
        // 18446744073709551615 still fits as unsigned. One more is out of range for from_chars and
        // goes on to the double conversion below.
        if (!is_float) {
            if (negative) {
                std::int64_t v = 0;
                auto r = std::from_chars(first, last, v);
                if (r.ec == std::errc() && r.ptr == last) {
                    out = v;
                    return true;
                }
            } else {
                std::uint64_t v = 0;
                auto r = std::from_chars(first, last, v);
                if (r.ec == std::errc() && r.ptr == last) {
                    out = v;
                    return true;
                }
            }
            // Too large for a 64-bit integer: kept as a floating-point number.
        }
        double d = 0;
        auto r = std::from_chars(first, last, d);
        if (r.ptr != last) return false;
        if (r.ec == std::errc::result_out_of_range) {
            // Too small rounds to zero, as it would anywhere else; too large is no number we can hold.
            if (!is_underflow(std::string_view(first, static_cast<std::size_t>(last - first)))) return false;
            // from_chars leaves d untouched when out of range, so the zero is set by hand, with
            // its sign: "-1e-400" becomes -0.0, while "1e400" was refused above.
            d = negative ? -0.0 : 0.0;
        } else if (r.ec != std::errc()) {
            return false;
        }
        out = d;
        return true;
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    const ParseOptions& options_;
    std::vector<Frame> stack_;
};

}  // namespace

std::optional<Value> parse_value(std::string_view text, const ParseOptions& options) {
    return Parser(text, options).run();
}

namespace {

void append_escaped(SecureString& out, unsigned char c) {
    static const char hex[] = "0123456789abcdef";
    switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 15]);
            } else {
                out.push_back(static_cast<char>(c));
            }
    }
}

// Invalid UTF-8 cannot come from the parser; a value built from other bytes gets U+FFFD for each
// byte that starts no well-formed sequence.
void append_string_value(SecureString& out, std::string_view text) {
    out.push_back('"');
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            append_escaped(out, c);
            ++i;
            continue;
        }
        const std::size_t n = utf8_sequence(text, i);
        if (n == 0) {
            // These bytes are U+FFFD in UTF-8. Moving on by one byte lets the next byte be
            // examined afresh: E2 82 followed by 'A' gives two replacement characters and then the
            // 'A'.
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(text.data() + i, n);
        i += n;
    }
    out.push_back('"');
}

// Our own writer: nlohmann's keeps escaped text in a buffer on its stack that nobody wipes, and
// replies carry recovery keys and opened record bodies. Numbers hold no secret: they go through
// nlohmann's formatting so that the output stays the same.
void write_value(SecureString& out, const Value& value) {
    switch (value.type()) {
        case Value::value_t::object: {
            out.push_back('{');
            bool first = true;
            for (const auto& [key, member] : value.get_ref<const Value::object_t&>()) {
                if (!first) out.push_back(',');
                first = false;
                append_string_value(out, std::string_view(key.data(), key.size()));
                out.push_back(':');
                write_value(out, member);
            }
            out.push_back('}');
            return;
        }
        case Value::value_t::array: {
            out.push_back('[');
            bool first = true;
            for (const auto& element : value.get_ref<const Value::array_t&>()) {
                if (!first) out.push_back(',');
                first = false;
                write_value(out, element);
            }
            out.push_back(']');
            return;
        }
        case Value::value_t::string: {
            const auto& s = value.get_ref<const SecureString&>();
            append_string_value(out, std::string_view(s.data(), s.size()));
            return;
        }
        default:
            // Reached by numbers, booleans and null; strings must not end up here, for the reason
            // given above.
            out += value.dump();
            return;
    }
}

}  // namespace

// Expects well-formed UTF-8, because bytes from 0x80 up are copied without the check and
// replacement that append_string_value does.
void append_json_string(SecureString& out, std::string_view text) {
    out.push_back('"');
    for (const char ch : text) append_escaped(out, static_cast<unsigned char>(ch));
    out.push_back('"');
}

SecureString dump_value(const Value& value) {
    SecureString out;
    write_value(out, value);
    return out;
}

Value make_string(std::string_view text) { return Value(SecureString(text.data(), text.size())); }

// --- records ---------------------------------------------------------------------------------

Result<std::uint64_t> value_u64(const Value& v, std::uint64_t max) {
    if (v.is_number_unsigned()) {
        const auto n = v.get<std::uint64_t>();
        if (n <= max) return n;
    } else if (v.is_number_integer()) {
        const auto n = v.get<std::int64_t>();
        if (n >= 0 && static_cast<std::uint64_t>(n) <= max) return static_cast<std::uint64_t>(n);
    }
    return make_error("expected an unsigned integer in range");
}

Result<std::int64_t> value_i64(const Value& v) {
    if (v.is_number_unsigned()) {
        const auto n = v.get<std::uint64_t>();
        // An unsigned value above the signed maximum falls through to the error instead of
        // wrapping to a negative number.
        if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(n);
    } else if (v.is_number_integer()) {
        return v.get<std::int64_t>();
    }
    return make_error("expected a signed 64-bit integer");
}

bool DuplicateKeys::contains(const Value& object, std::string_view key) const {
    if (!object.is_object()) return false;
    // An object is identified by the address of its member map. nlohmann keeps that map on the
    // heap, so the address survives moving the Value, but a copy has a new one and its repeated
    // keys are not found.
    const void* id = &object.get_ref<const Value::object_t&>();
    return keys_.find(std::pair<const void*, std::string>(id, std::string(key))) != keys_.end();
}

void DuplicateKeys::add(const Value& object, std::string_view key) {
    if (!object.is_object()) return;
    keys_.emplace(&object.get_ref<const Value::object_t&>(), std::string(key));
}

Result<ValueRecord> ValueRecord::open(const Value& value, std::span<const std::string_view> fields) {
    return open(value, fields, Rules{});
}

// Takes an object by member name or an array by position: with the fields id, op and args, the
// array [7,"x",{}] gives id 7. Unknown members are ignored and absent fields are not an error
// here; the getters report them when asked. The record stores pointers, so value must outlive it
// and stay unchanged.
Result<ValueRecord> ValueRecord::open(const Value& value, std::span<const std::string_view> fields, const Rules& rules) {
    ValueRecord r;
    if (value.is_object()) {
        for (const auto& f : fields) {
            auto it = value.find(SecureString(f.data(), f.size()));
            if (it == value.end()) continue;
            // Checks just the requested fields, so a repeated member that the caller does not ask
            // for is no obstacle.
            if (rules.duplicates != nullptr && rules.duplicates->contains(value, f))
                return make_error("repeated field " + std::string(f));
            r.values_.emplace(std::string(f), &*it);
        }
        return r;
    }
    if (rules.objects_only) return make_error("expected an object");
    if (value.is_array()) {
        // Extra elements have no field name to go under and are refused. A shorter array is fine
        // and leaves the last fields absent.
        if (value.size() > fields.size()) return make_error("too many elements");
        for (std::size_t i = 0; i < value.size(); ++i) r.values_.emplace(std::string(fields[i]), &value[i]);
        return r;
    }
    return make_error("expected an object or an array");
}

// A nullptr means the field is absent. A field holding JSON null gives a real pointer, so callers
// that treat both alike test is_null() as well.
const Value* ValueRecord::raw(std::string_view key) const {
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : it->second;
}

// Requires presence and nothing more: a JSON null passes here and is refused by the typed getters
// built on top.
Result<const Value*> ValueRecord::any(std::string_view key) const {
    if (const Value* v = raw(key)) return v;
    return make_error("missing field " + std::string(key));
}

// Copies the text into an ordinary std::string; secret() returns the same kind of field as a
// SecureString.
Result<std::string> ValueRecord::string(std::string_view key) const {
    auto v = any(key);
    if (!v) return v.error();
    if (!(*v)->is_string()) return make_error("expected a string: " + std::string(key));
    return std::string(view_of(**v));
}

Result<SecureString> ValueRecord::secret(std::string_view key) const {
    auto v = any(key);
    if (!v) return v.error();
    if (!(*v)->is_string()) return make_error("expected a string: " + std::string(key));
    return (*v)->get_ref<const SecureString&>();
}

// Missing and null both succeed with an empty optional, while a wrong type is an error, so a
// caller can tell "not given" from "given wrongly". The other opt_ getters follow the same rule.
Result<std::optional<std::string>> ValueRecord::opt_string(std::string_view key) const {
    const Value* v = raw(key);
    if (v == nullptr || v->is_null()) return std::optional<std::string>();
    if (!v->is_string()) return make_error("expected a string: " + std::string(key));
    return std::optional<std::string>(std::string(view_of(*v)));
}

Result<std::optional<SecureString>> ValueRecord::opt_secret(std::string_view key) const {
    const Value* v = raw(key);
    if (v == nullptr || v->is_null()) return std::optional<SecureString>();
    if (!v->is_string()) return make_error("expected a string: " + std::string(key));
    return std::optional<SecureString>(v->get_ref<const SecureString&>());
}

Result<bool> ValueRecord::boolean(std::string_view key) const {
    auto v = any(key);
    if (!v) return v.error();
    if (!(*v)->is_boolean()) return make_error("expected a boolean: " + std::string(key));
    return (*v)->get<bool>();
}

Result<std::optional<bool>> ValueRecord::opt_boolean(std::string_view key) const {
    const Value* v = raw(key);
    if (v == nullptr || v->is_null()) return std::optional<bool>();
    if (!v->is_boolean()) return make_error("expected a boolean: " + std::string(key));
    return std::optional<bool>(v->get<bool>());
}

Result<std::uint64_t> ValueRecord::u64(std::string_view key, std::uint64_t max) const {
    auto v = any(key);
    if (!v) return v.error();
    return value_u64(**v, max);
}

Result<std::int64_t> ValueRecord::i64(std::string_view key) const {
    auto v = any(key);
    if (!v) return v.error();
    return value_i64(**v);
}

// Returns a pointer into the parsed tree and not a copy, so it is valid for as long as that tree
// is. The elements are not checked here.
Result<const Value*> ValueRecord::array(std::string_view key) const {
    auto v = any(key);
    if (!v) return v.error();
    if (!(*v)->is_array()) return make_error("expected an array: " + std::string(key));
    return *v;
}

}  // namespace murvale::sync
