#pragma once
// Rewrites the alias registry of commands with statements prepared once. Preparing a statement
// on command_aliases also compiles its sync triggers, so an import of thousands of commands
// reuses one writer instead of preparing per command.

#include "murvale/core/command.h"
#include "murvale/core/result.h"
#include "sql.h"

#include <cstdint>

namespace murvale::store {

class AliasWriter {
public:
    static Result<AliasWriter> prepare(sqlite3* db);

    // Deletes every alias row of `id`, then inserts the main alias (ordinal 0) and the extra
    // aliases (1, 2, ...), trimmed, with their normalized forms. Never commits.
    Status write(std::int64_t id, const Command& command);

private:
    sql::Statement delete_, insert_;
};

}  // namespace murvale::store
