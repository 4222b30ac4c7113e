#pragma once
// Changes of single commands and of selections. Every change of a command's fields names the
// revision the caller last saw; a row that moved on since refuses the whole change.

#include "murvale/core/command.h"
#include "murvale/core/result.h"
#include "murvale/store/connection.h"

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

namespace murvale::store {

inline constexpr std::int64_t kMaxRevision = std::numeric_limits<std::int64_t>::max() - 1;
inline constexpr std::size_t kMaxSelection = 50000;

struct SelectionEntry {
    std::int64_t id = 0;
    std::int64_t revision = 0;
    bool operator==(const SelectionEntry&) const = default;
};
using Selection = std::vector<SelectionEntry>;

// Inserts (id 0) or updates (id and the revision last seen) one command; returns it as stored:
// trimmed texts, its id and its new revision.
Result<Command> save_command(Connection& connection, Command command);

// Rewrites the alias registry of one command inside the caller's transaction; never commits.
Status write_command_aliases(Connection& connection, std::int64_t id, const Command& command);

Status delete_command(Connection& connection, std::int64_t id, std::int64_t revision);

// Counts one launch; the stored time never moves backwards and the count saturates.
Result<CommandUsage> record_launch(Connection& connection, std::int64_t id, std::uint64_t time_ms);

Status validate_selection(const Selection& selection);

// Each returns the whole library reloaded inside the committed transaction.
Result<std::vector<Command>> batch_set_enabled(Connection& connection, const Selection& selection, bool enabled);
Result<std::vector<Command>> batch_set_category(Connection& connection, const Selection& selection,
                                                std::string_view category);
Result<std::vector<Command>> batch_delete_commands(Connection& connection, const Selection& selection);

}  // namespace murvale::store
