#pragma once
// Schema versions 1 to 5 of murvale.db and the single-transaction upgrade to version 5.

#include "murvale/core/result.h"

#include <sqlite3.h>

#include <filesystem>

namespace murvale::store {

// Brings a file of version `from` (0 to 4) to version 5 in one transaction; on failure the file
// keeps its old version and contents.
Status upgrade_schema(sqlite3* db, int from);

// Whether the file holds the tables its version promises (an empty file for version 0), so a
// foreign database is never written.
Status check_library_tables(sqlite3* db, int version);

// The pre-upgrade copy "backups/schema-v<version>-<nanos>.db" beside the database file.
Status write_schema_backup(sqlite3* db, const std::filesystem::path& db_path, int version);

}  // namespace murvale::store
