#pragma once
// The JSON layer of every file and protocol: byte-ordered or fixed-order writing, a strict
// parser that refuses keys given twice, and a record reader with the refusals the files need.

#include "murvale/core/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvale::json {

using Json = nlohmann::json;                // object keys kept in ascending byte order
using OrderedJson = nlohmann::ordered_json;  // object keys kept in insertion order

struct WriteOptions {
    bool pretty = true;          // two-space indentation
    bool final_newline = false;  // one line feed after the closing bracket
};

inline constexpr WriteOptions kCompact{false, false};

// Fails only for strings that are not valid UTF-8; the error describes the offending byte.
Result<std::string> write(const Json& value, WriteOptions options = {});
Result<std::string> write(const OrderedJson& value, WriteOptions options = {});

// A path as a JSON string: its text, or "path contains invalid UTF-8 characters".
Result<std::string> path_text(const std::filesystem::path& path);

// Deepest nesting of arrays and objects a document may have: no document of ours comes near
// it, and a deeper one would cost memory far beyond its size.
inline constexpr std::size_t kMaxNestingDepth = 128;

// Refuses a byte-order mark, syntax errors, keys given twice, nesting deeper than
// kMaxNestingDepth and trailing data. Error texts name the line and column or the key.
Result<Json> parse_strict(std::string_view text);

// Whether the arrays and objects of `text` nest at most `max_depth` deep (brackets inside
// strings do not count); for readers that hand the text to another parser.
bool nesting_within(std::string_view text, std::size_t max_depth = kMaxNestingDepth);

// JSON type name for messages ("字符串", "整数", ...).
std::string type_name(const Json& value);
// "类型不对，应为<expected>，实际为<type name>" for readers that check a value themselves;
// `expected` is one of the reader phrases ("a string", "a sequence of strings", ...) or a record name.
std::string type_error_text(const Json& value, std::string_view expected);

enum class UnknownKeys { refuse, skip };
enum class ArrayForm { refuse, accept };

struct RecordSpec {
    std::string expecting;            // e.g. "struct WireCommand"
    std::vector<std::string> fields;  // table order; also the order of the array form
    UnknownKeys unknown = UnknownKeys::refuse;
    ArrayForm array_form = ArrayForm::refuse;
};

// null handling of an optional field: most records refuse null; some treat it as absent.
enum class NullIs { refused, absent };

// One record read field by field. Errors carry `context` (e.g. "commands[2]") and the key.
class Record {
public:
    // The record refers into `value`, which must outlive it; a temporary is refused.
    static Result<Record> open(const Json& value, const RecordSpec& spec, std::string context = {});
    static Result<Record> open(Json&& value, const RecordSpec& spec, std::string context = {}) = delete;

    bool has(std::string_view key) const;  // present, whatever its value
    const Json* raw(std::string_view key) const;

    Result<std::string> string(std::string_view key) const;
    Result<std::optional<std::string>> opt_string(std::string_view key, NullIs null = NullIs::refused) const;
    Result<bool> boolean(std::string_view key) const;
    Result<std::optional<bool>> opt_boolean(std::string_view key, NullIs null = NullIs::refused) const;
    Result<std::int64_t> i64(std::string_view key,
                             std::int64_t min = std::numeric_limits<std::int64_t>::min(),
                             std::int64_t max = std::numeric_limits<std::int64_t>::max()) const;
    Result<std::optional<std::int64_t>> opt_i64(std::string_view key,
                                                std::int64_t min = std::numeric_limits<std::int64_t>::min(),
                                                std::int64_t max = std::numeric_limits<std::int64_t>::max(),
                                                NullIs null = NullIs::refused) const;
    Result<std::uint64_t> u64(std::string_view key, std::uint64_t min = 0,
                              std::uint64_t max = std::numeric_limits<std::uint64_t>::max()) const;
    Result<std::optional<std::uint64_t>> opt_u64(std::string_view key, std::uint64_t min = 0,
                                                 std::uint64_t max = std::numeric_limits<std::uint64_t>::max(),
                                                 NullIs null = NullIs::refused) const;
    Result<std::vector<std::string>> string_array(std::string_view key) const;
    Result<std::optional<std::vector<std::string>>> opt_string_array(std::string_view key,
                                                                     NullIs null = NullIs::refused) const;
    // A required object or array value, for nested reading.
    Result<const Json*> object(std::string_view key) const;
    Result<const Json*> array(std::string_view key) const;
    // A required value of any type; an optional one (nullptr when absent, or null under NullIs::absent).
    Result<const Json*> value(std::string_view key) const;
    Result<const Json*> opt_value(std::string_view key, NullIs null = NullIs::refused) const;

    // Message for a field whose value is wrong in a way only the caller can tell.
    Error field_error(std::string_view key, std::string_view what) const;
    // "类型不对，应为<expected>，实际为<value>" for the field.
    Error type_error(std::string_view key, const Json& value, std::string_view expected) const;
    // The prefix every message of the field starts with, e.g. "commands[2]：字段「env」：".
    std::string where(std::string_view key) const;
    const std::string& context() const { return context_; }

private:
    Record() = default;
    Result<const Json*> required(std::string_view key) const;
    Result<const Json*> optional(std::string_view key, NullIs null) const;

    std::string context_;
    std::string expecting_;
    std::optional<std::size_t> array_length_;  // set when read from the array form
    std::size_t field_count_ = 0;
    std::map<std::string, const Json*, std::less<>> values_;
};

// "未知字段「key」，应为「a」、「b」之一" for a key the record does not hold; the key quoted as
// messages quote values, or with at most `key_chars` characters.
std::string unknown_field_text(const RecordSpec& spec, std::string_view key);
std::string unknown_field_text(const RecordSpec& spec, std::string_view key, std::size_t key_chars);

// A key of the outermost object and where it ends: the line and the byte column of its closing
// quote, both from 1.
struct KeyPlace {
    std::string key;
    std::size_t line = 1;
    std::size_t column = 0;
};
// The keys of the outermost object of a document parse_strict accepted, in the order written.
std::vector<KeyPlace> top_level_keys(std::string_view text);

// Standalone value checks with the same messages, for arrays and map values.
Result<std::string> as_string(const Json& value, std::string_view where);
Result<std::int64_t> as_i64(const Json& value, std::string_view where,
                            std::int64_t min = std::numeric_limits<std::int64_t>::min(),
                            std::int64_t max = std::numeric_limits<std::int64_t>::max());
Result<std::uint64_t> as_u64(const Json& value, std::string_view where, std::uint64_t min = 0,
                             std::uint64_t max = std::numeric_limits<std::uint64_t>::max());
Result<bool> as_bool(const Json& value, std::string_view where);

}  // namespace murvale::json
