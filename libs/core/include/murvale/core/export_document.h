#pragma once
// The native export `commands.json`: the document, its command entries, the writer and the
// shape reader. The import engine checks format, version and per-version keys itself.

#include "murvale/core/command.h"
#include "murvale/core/json.h"
#include "murvale/core/result.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace murvale {

inline constexpr std::string_view kExportFormat = "murvale-command-export";
inline constexpr std::uint32_t kExportVersion = 2;

// One command entry as read. "extra_aliases" and "category" stay optional so that the
// import engine can tell a version-1 entry (both absent) from a version-2 entry.
struct WireCommand {
    std::int64_t id = 0;
    std::string alias;
    std::optional<std::vector<std::string>> extra_aliases;
    std::optional<std::string> category;
    std::string title;
    std::string target;
    CommandKind kind = CommandKind::open;
    std::vector<std::string> args;
    std::string working_dir;
    std::map<std::string, std::string> env;
    bool enabled = true;
    std::int64_t revision = 0;

    bool operator==(const WireCommand&) const = default;
};

struct Document {
    std::string format;
    std::uint32_t version = 0;
    std::vector<WireCommand> commands;

    bool operator==(const Document&) const = default;
};

// All twelve keys, every field unchanged from the record.
json::Json export_command_value(const Command& command);

// {"commands": [...], "format": "murvale-command-export", "version": 2}
json::Json export_document_value(const std::vector<Command>& commands);

// The document pretty-printed, keys in byte order, no final line feed. Fails only for text
// that is not valid UTF-8.
Result<std::string> write_export_document(const std::vector<Command>& commands);

// Shape only: unknown, repeated and missing keys, wrong types, the array form of a record.
Result<Document> deserialize_export_document(std::string_view bytes);

// The two readers behind deserialize_export_document, open to tests and benchmarks so that
// they can be compared. `read_direct` fills the document straight from the parser's events and
// answers nothing as soon as it meets anything but a document in the written shape (an error,
// null, an array form, the object form of "kind", a number out of range, ...); the caller then
// asks `read_checked`, which goes through the whole value and gives every message.
namespace export_reader {
std::optional<Document> read_direct(std::string_view bytes);
Result<Document> read_checked(std::string_view bytes);
}  // namespace export_reader

// The fields of an entry as a command; absent optional keys give empty values.
Command wire_command_to_command(const WireCommand& wire);

struct SelectedCommand {
    std::int64_t id = 0;
    std::int64_t revision = 0;
};

inline constexpr std::string_view kSelectionChangedMessage = "所选命令已变化，请重新选择后导出";

// The selected commands in selection order, or kSelectionChangedMessage when one is gone or
// was saved again since it was selected. `lookup` answers nullptr for an unknown id.
Result<std::vector<Command>> collect_selected_for_export(
    const std::vector<SelectedCommand>& selected, const std::function<const Command*(std::int64_t)>& lookup);
Result<std::vector<Command>> collect_selected_for_export(const std::vector<SelectedCommand>& selected,
                                                         const std::map<std::int64_t, Command>& current);
Result<std::vector<Command>> collect_selected_for_export(
    const std::vector<SelectedCommand>& selected, const std::unordered_map<std::int64_t, Command>& current);

}  // namespace murvale
