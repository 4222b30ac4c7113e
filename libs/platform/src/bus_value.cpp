/*
 * Builds, reads, compares and prints trees of D-Bus values. A node holds a type tag, a scalar for
 * basic types, child nodes for containers and, for arrays, the signature of the elements. The
 * factories take children as given, so whoever builds an array keeps its items in line with the
 * element signature that the readers go by. signature() derives the type text by walking the tree,
 * while the as_ readers and find() look through variants first and report a type mismatch as an
 * empty result.
 */
#include "murvale/platform/bus.h"

#include <cstdio>

namespace murvale::platform {

// Each scalar factory pairs a type tag with the matching alternative of the stored scalar. The
// std::get calls further down pick the alternative by the tag, so a mismatched pair would make
// them throw.
BusValue BusValue::boolean(bool v) { return {Type::boolean, v}; }
BusValue BusValue::byte(std::uint8_t v) { return {Type::byte, v}; }
BusValue BusValue::int16(std::int16_t v) { return {Type::int16, v}; }
BusValue BusValue::uint16(std::uint16_t v) { return {Type::uint16, v}; }
BusValue BusValue::int32(std::int32_t v) { return {Type::int32, v}; }
BusValue BusValue::uint32(std::uint32_t v) { return {Type::uint32, v}; }
BusValue BusValue::int64(std::int64_t v) { return {Type::int64, v}; }
BusValue BusValue::uint64(std::uint64_t v) { return {Type::uint64, v}; }
BusValue BusValue::real(double v) { return {Type::real, v}; }
BusValue BusValue::string(std::string v) { return {Type::string, std::move(v)}; }
// Strings, object paths and signatures share the std::string alternative, and the tag alone tells
// them apart. The text is stored without a syntax check.
BusValue BusValue::object_path(std::string v) { return {Type::object_path, std::move(v)}; }
BusValue BusValue::signature(std::string v) { return {Type::signature, std::move(v)}; }

// The element signature is passed in, not derived, because an empty array has no child to derive
// it from: array("s", {}) still has the signature "as".
BusValue BusValue::array(std::string element_signature, std::vector<BusValue> items) {
    // Containers fill the unused scalar with false. operator== compares that slot as well, so the
    // container factories have to agree on one constant.
    BusValue v(Type::array, false);
    v.element_signature_ = std::move(element_signature);
    v.children_ = std::move(items);
    return v;
}

BusValue BusValue::structure(std::vector<BusValue> fields) {
    BusValue v(Type::structure, false);
    v.children_ = std::move(fields);
    return v;
}

BusValue BusValue::variant(BusValue inner) {
    BusValue v(Type::variant, false);
    v.children_.push_back(std::move(inner));
    return v;
}

// The key is child 0 and the value child 1; signature(), to_text() and find() rely on this order.
BusValue BusValue::dict_entry(BusValue key, BusValue value) {
    BusValue v(Type::dict_entry, false);
    v.children_.push_back(std::move(key));
    v.children_.push_back(std::move(value));
    return v;
}

BusValue BusValue::strings(const std::vector<std::string>& items) {
    std::vector<BusValue> values;
    values.reserve(items.size());
    for (const auto& s : items) values.push_back(string(s));
    return array("s", std::move(values));
}

// Zero bytes inside the data are kept, since the view carries its own length. as_bytes() is the
// reverse.
BusValue BusValue::bytes(std::string_view data) {
    std::vector<BusValue> values;
    values.reserve(data.size());
    for (unsigned char c : data) values.push_back(byte(c));
    return array("y", std::move(values));
}

// Entries keep their order, and duplicate keys are kept too; find() then returns the first of
// them.
BusValue BusValue::vardict(std::vector<std::pair<std::string, BusValue>> entries) {
    std::vector<BusValue> values;
    values.reserve(entries.size());
    for (auto& [key, value] : entries) {
        // A value that already is a variant goes in as it is; wrapping it again would put a second
        // variant layer on the wire. A plain uint32(5) becomes variant(uint32(5)).
        BusValue inner = value.type() == Type::variant ? std::move(value) : variant(std::move(value));
        values.push_back(dict_entry(string(key), std::move(inner)));
    }
    return array("{sv}", std::move(values));
}

// A structure of a string and an int32 array gives "(sai)". Dictionary entries get braces in the
// same way, so an array of them reads "a{sv}".
std::string BusValue::signature() const {
    switch (type_) {
        case Type::array: return "a" + element_signature_;
        case Type::structure: {
            std::string s = "(";
            for (const auto& c : children_) s += c.signature();
            return s + ")";
        }
        case Type::dict_entry: return "{" + children_[0].signature() + children_[1].signature() + "}";
        // For basic types and variants the enum value is itself the D-Bus type character. A
        // variant therefore yields just "v", whatever it holds.
        default: return std::string(1, static_cast<char>(type_));
    }
}

// Follows nested variants down to the first other value. The reference points into this tree, so
// it must not outlive it.
const BusValue& BusValue::unwrapped() const {
    const BusValue* v = this;
    while (v->type_ == Type::variant && !v->children_.empty()) v = &v->children_[0];
    return *v;
}

namespace {

// Asks for the exact type and does not widen: a uint32 read through as_uint64() gives nothing. T
// has to be the alternative that belongs to the tag, or std::get throws.
template <class T>
std::optional<T> read_scalar(const BusValue& value, BusValue::Type type) {
    const BusValue& v = value.unwrapped();
    if (v.type() != type) return std::nullopt;
    return std::get<T>(v.scalar());
}

}  // namespace

std::optional<bool> BusValue::as_bool() const { return read_scalar<bool>(*this, Type::boolean); }
std::optional<std::uint32_t> BusValue::as_uint32() const { return read_scalar<std::uint32_t>(*this, Type::uint32); }
std::optional<std::int32_t> BusValue::as_int32() const { return read_scalar<std::int32_t>(*this, Type::int32); }
std::optional<std::uint64_t> BusValue::as_uint64() const { return read_scalar<std::uint64_t>(*this, Type::uint64); }
std::optional<std::int64_t> BusValue::as_int64() const { return read_scalar<std::int64_t>(*this, Type::int64); }
std::optional<double> BusValue::as_real() const { return read_scalar<double>(*this, Type::real); }
std::optional<std::uint8_t> BusValue::as_byte() const { return read_scalar<std::uint8_t>(*this, Type::byte); }

std::optional<std::string> BusValue::as_string() const {
    const BusValue& v = unwrapped();
    if (v.type_ != Type::string && v.type_ != Type::object_path && v.type_ != Type::signature) return std::nullopt;
    return std::get<std::string>(v.scalar_);
}

// An empty array gives an empty list, whereas a wrong type gives nothing. Items are not unwrapped,
// so an array of variants counts as a wrong type even if each holds a string.
std::optional<std::vector<std::string>> BusValue::as_strings() const {
    const BusValue& v = unwrapped();
    if (v.type_ != Type::array || (v.element_signature_ != "s" && v.element_signature_ != "o")) return std::nullopt;
    std::vector<std::string> out;
    out.reserve(v.children_.size());
    for (const auto& c : v.children_) out.push_back(std::get<std::string>(c.scalar_));
    return out;
}

std::optional<std::string> BusValue::as_bytes() const {
    const BusValue& v = unwrapped();
    if (v.type_ != Type::array || v.element_signature_ != "y") return std::nullopt;
    std::string out;
    out.reserve(v.children_.size());
    for (const auto& c : v.children_) out.push_back(static_cast<char>(std::get<std::uint8_t>(c.scalar_)));
    return out;
}

// Scans in order and returns the first match with its variants already removed. The pointer refers
// into this value and dies with it.
const BusValue* BusValue::find(std::string_view key) const {
    const BusValue& v = unwrapped();
    // Accepts dictionaries with string keys, such as "{sv}" or "{ss}"; the key read below depends
    // on that.
    if (v.type_ != Type::array || v.element_signature_.size() < 3 || v.element_signature_.substr(0, 2) != "{s")
        return nullptr;
    for (const auto& entry : v.children_) {
        if (entry.children_.size() == 2 && std::get<std::string>(entry.children_[0].scalar_) == key)
            return &entry.children_[1].unwrapped();
    }
    return nullptr;
}

// Structural comparison: variants are not looked through, so uint32(1) differs from
// variant(uint32(1)). Two empty arrays differ if their element signatures do, and the order of
// dictionary entries counts.
bool BusValue::operator==(const BusValue& other) const {
    return type_ == other.type_ && scalar_ == other.scalar_ && element_signature_ == other.element_signature_ &&
           children_ == other.children_;
}

// Integer widths do not show in the text: byte 5 and uint32 5 both print as 5. A dictionary with
// the key a and a variant of 5 prints as {'a': <5>}.
std::string BusValue::to_text() const {
    auto quoted = [](const std::string& s) {
        std::string out = "'";
        for (char c : s) {
            // The backslash is escaped along with the quote, so that a backslash from the text
            // cannot be taken for one added here.
            if (c == '\'' || c == '\\') out.push_back('\\');
            out.push_back(c);
        }
        return out + "'";
    };
    auto join = [](const std::vector<BusValue>& items, const char* open, const char* close) {
        std::string out = open;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i) out += ", ";
            out += items[i].to_text();
        }
        return out + close;
    };
    switch (type_) {
        case Type::boolean: return std::get<bool>(scalar_) ? "true" : "false";
        case Type::byte: return std::to_string(std::get<std::uint8_t>(scalar_));
        case Type::int16: return std::to_string(std::get<std::int16_t>(scalar_));
        case Type::uint16: return std::to_string(std::get<std::uint16_t>(scalar_));
        case Type::int32: return std::to_string(std::get<std::int32_t>(scalar_));
        case Type::uint32: return std::to_string(std::get<std::uint32_t>(scalar_));
        case Type::int64: return std::to_string(std::get<std::int64_t>(scalar_));
        case Type::uint64: return std::to_string(std::get<std::uint64_t>(scalar_));
        case Type::real: {
            char buf[32];
            // Six significant digits, so 0.1234567 prints as 0.123457; the text is not meant to
            // restore the exact number.
            std::snprintf(buf, sizeof buf, "%g", std::get<double>(scalar_));
            return buf;
        }
        case Type::string: return quoted(std::get<std::string>(scalar_));
        case Type::object_path: return "objectpath " + quoted(std::get<std::string>(scalar_));
        case Type::signature: return "signature " + quoted(std::get<std::string>(scalar_));
        case Type::array:
            // Decided by the signature, not the items, so that an empty dictionary prints as {}
            // and not as [].
            if (!element_signature_.empty() && element_signature_[0] == '{') return join(children_, "{", "}");
            return join(children_, "[", "]");
        case Type::structure: return join(children_, "(", ")");
        case Type::variant: return "<" + children_[0].to_text() + ">";
        case Type::dict_entry: return children_[0].to_text() + ": " + children_[1].to_text();
    }
    return {};
}

}  // namespace murvale::platform
