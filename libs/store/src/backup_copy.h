#pragma once
// The one copying mechanism of every database copy: SQLite's online backup of a connection's
// main database into a file created exclusively for it.

#include "murvale/core/result.h"

#include <sqlite3.h>

#include <filesystem>

namespace murvale::store {

// Creates missing folders, creates `target` exclusively ("备份目标已存在，拒绝覆盖" when anything
// is there), then copies 100 pages per step until done. A busy or locked source ends the copy.
Status copy_database_to_new_file(sqlite3* source, const std::filesystem::path& target);

}  // namespace murvale::store
