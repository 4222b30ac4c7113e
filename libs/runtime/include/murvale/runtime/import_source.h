#pragma once
// Reading one chosen import file into an ImportPreview on a background thread: the program's
// own JSON exports (versions 1 and 2) and SQLite backups, and ALTRun / ALMRun lists. Reading
// changes nothing: the library is only written after the review, through the apply plan.

#include "murvale/core/channel.h"
#include "murvale/core/command.h"
#include "murvale/core/result.h"
#include "murvale/runtime/legacy_command.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvale::import {

inline constexpr std::uint64_t kMaxImportFileBytes = 64ull * 1024 * 1024;
inline constexpr std::size_t kMaxImportCommands = 50000;
inline constexpr std::uint64_t kSqliteTempMargin = 32ull * 1024 * 1024;

struct ImportDraft {
    Command command;  // id and revision 0 after build_import_preview
    std::optional<std::string> problem;
    std::optional<std::string> source;
    std::optional<std::string> note;

    bool operator==(const ImportDraft&) const = default;
};

struct ImportPreview {
    std::filesystem::path source;
    std::vector<ImportDraft> drafts;  // file order
    std::string kind_label;
    std::string encoding_label;
    std::vector<Command> snapshot;  // the library when reading started, ascending id
    std::uint64_t snapshot_count = 0;
    bool replace_all = false;
};

struct VolumeFree {
    std::uint64_t free_bytes = 0;
};

// What the SQLite path may be told by its caller; the defaults are the system's.
struct SqliteImportOptions {
    // Parent of the private folder; empty: the system's temporary folder.
    std::filesystem::path temp_root;
    // Free bytes for this user on the volume holding a folder; empty: statvfs.
    std::function<Result<VolumeFree>(const std::filesystem::path&)> free_space;
    // Removes the private folder with everything in it; empty: the ordinary removal.
    std::function<Status(const std::filesystem::path&)> remove_folder;
    // Runs between the copy and the re-open of the source (tests move the source away here).
    std::function<void()> after_copy;
};

struct ImportReadOptions {
    FixedPathProbe fixed_path_probe;
    SqliteImportOptions sqlite;
};

// The library as the import needs it: where it lives and a copy of every command taken under
// the index's read lock ("索引锁错误" when that lock is poisoned).
struct ImportLibrary {
    std::filesystem::path data_dir;
    std::function<Result<std::vector<Command>>()> list_commands;
};

using ImportPreviewReceiver = ReplyReceiver<Result<ImportPreview>>;

// Takes the snapshot on the caller's thread and starts "murvale-import-preview", which sends
// exactly one result. An error here means nothing was started.
Result<ImportPreviewReceiver> start_import_preview(const ImportLibrary& library, const std::filesystem::path& path,
                                                   bool replace_all, ImportReadOptions options = {});

// The body of the preview thread, callable directly.
Result<ImportPreview> read_import_source(const std::filesystem::path& path, const std::filesystem::path& live_library,
                                         std::vector<Command> snapshot, bool replace_all,
                                         const ImportReadOptions& options = {});

// Reads from the descriptor's position to the end, at most 64 MiB; "{label}超过 64 MiB" beyond.
Result<std::string> read_file_capped(int fd, std::string_view label);

struct NativeExport {
    std::vector<Command> commands;
    std::uint32_t version = 0;
};
Result<NativeExport> parse_native_export(std::string_view bytes);

std::vector<ImportDraft> drafts_from_commands(std::vector<Command> commands);

ImportPreview build_import_preview(std::filesystem::path source, bool replace_all, std::vector<ImportDraft> drafts,
                                   std::vector<Command> snapshot, std::string kind_label, std::string encoding_label);

// SQLite sources: the companion-file check and the isolated read of a locked source.
Status check_sqlite_sidecars(const std::filesystem::path& source);
Result<std::vector<Command>> read_sqlite_backup_isolated(const std::filesystem::path& source, int locked_fd,
                                                         const SqliteImportOptions& options = {});

}  // namespace murvale::import
