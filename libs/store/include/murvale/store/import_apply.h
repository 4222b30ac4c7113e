#pragma once
// Writing a reviewed import: the library is proved unchanged and the plan written in the same
// IMMEDIATE transaction.

#include "murvale/core/command.h"
#include "murvale/core/result.h"
#include "murvale/store/connection.h"

#include <cstdint>
#include <vector>

namespace murvale::store {

struct ImportPlan {
    // The library the review was built against: every command in ascending id order.
    std::vector<Command> expected_library;
    // Existing id, the revision seen at review time and the new field values.
    std::vector<Command> overwrites;
    // New commands; their ids are ignored.
    std::vector<Command> additions;
    bool replace_all = false;
};

// Inside an open transaction: checks the library against the plan and writes it. Returns the ids
// given to the additions, in their order.
Result<std::vector<std::int64_t>> apply_import_changes(Connection& connection, const ImportPlan& plan);

// One IMMEDIATE transaction; returns the whole library after the commit.
Result<std::vector<Command>> apply_import(Connection& connection, const ImportPlan& plan);

}  // namespace murvale::store
