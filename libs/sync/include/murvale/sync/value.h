#pragma once
// JSON values of the sync protocol. Requests carry passwords and replies carry recovery keys and
// opened record bodies, so every string of a value lives in memory that is zeroed when it is freed.

#include "murvale/core/result.h"
#include "murvale/platform/secure_memory.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <set>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace murvale::sync {

using platform::SecureString;
using Value = nlohmann::basic_json<std::map, std::vector, SecureString, bool, std::int64_t, std::uint64_t, double,
                                   platform::ZeroingAllocator>;

// Keys that occurred more than once in an object of a parsed value (the object keeps the last
// one). Readers of records that refuse a repeated member ask it about the members they read.
class DuplicateKeys {
public:
    bool empty() const { return keys_.empty(); }
    bool contains(const Value& object, std::string_view key) const;
    void add(const Value& object, std::string_view key);

private:
    std::set<std::pair<const void*, std::string>, std::less<>> keys_;
};

struct ParseOptions {
    // Refuse a key given twice in the top-level object.
    bool strict_top_level = false;
    // Members of the top-level object whose object values refuse a repeated key too.
    std::vector<std::string_view> strict_members;
    // When set, every repeated key of every object is noted here. The noted objects must stay
    // where the parser put them (an object keeps its address when the value holding it moves).
    DuplicateKeys* duplicates = nullptr;
};

// Exactly one JSON value with only JSON white space (space, tab, line feed, carriage return)
// around it; strings must be valid UTF-8. Elsewhere a repeated key keeps its last value.
// Arrays and objects nest at most kMaxNestingDepth deep: a deeper text (a line of "[" from the
// host, a hostile cloud reply) is refused as malformed before it costs memory.
inline constexpr std::size_t kMaxNestingDepth = 128;
std::optional<Value> parse_value(std::string_view text, const ParseOptions& options = {});

// Compact JSON; control characters below 0x20 escaped, everything else raw UTF-8.
SecureString dump_value(const Value& value);
void append_json_string(SecureString& out, std::string_view text);

Value make_string(std::string_view text);
inline std::string_view view_of(const Value& string_value) {
    const auto& s = string_value.get_ref<const SecureString&>();
    return {s.data(), s.size()};
}

// One record read from a value under the protocol's reading rules: an object whose unknown keys
// are skipped, or an array holding the fields in table order (optional fields at the end may be
// left off, nothing may follow the last field). Integers take no fraction or exponent.
class ValueRecord {
public:
    struct Rules {
        bool objects_only = false;                  // the array form is refused
        const DuplicateKeys* duplicates = nullptr;  // a listed member given twice is refused
    };
    static Result<ValueRecord> open(const Value& value, std::span<const std::string_view> fields);
    static Result<ValueRecord> open(const Value& value, std::span<const std::string_view> fields, const Rules& rules);

    const Value* raw(std::string_view key) const;  // present, whatever its value

    Result<const Value*> any(std::string_view key) const;  // required, any JSON value
    Result<std::string> string(std::string_view key) const;
    Result<SecureString> secret(std::string_view key) const;
    // null counts as not given.
    Result<std::optional<std::string>> opt_string(std::string_view key) const;
    Result<std::optional<SecureString>> opt_secret(std::string_view key) const;
    Result<bool> boolean(std::string_view key) const;
    Result<std::optional<bool>> opt_boolean(std::string_view key) const;
    Result<std::uint64_t> u64(std::string_view key, std::uint64_t max = std::numeric_limits<std::uint64_t>::max()) const;
    Result<std::int64_t> i64(std::string_view key) const;
    Result<const Value*> array(std::string_view key) const;

private:
    ValueRecord() = default;
    std::map<std::string, const Value*, std::less<>> values_;
};

Result<std::uint64_t> value_u64(const Value& v, std::uint64_t max = std::numeric_limits<std::uint64_t>::max());
Result<std::int64_t> value_i64(const Value& v);

}  // namespace murvale::sync
