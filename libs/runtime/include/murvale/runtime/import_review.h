#pragma once
// The review batch behind the import review window, and the apply plan a reviewed batch turns
// into. Every change recomputes the batch, so statuses, clashes and default choices always follow
// from the current rows and the library snapshot; a tick or a choice on one row recomputes only
// the rows that share an alias with it, which gives the same rows as a whole recompute. A row or
// the mode changed directly must be followed by recompute_review_rows. Nothing here touches the
// library.

#include "murvale/core/command.h"
#include "murvale/core/result.h"
#include "murvale/runtime/import_source.h"
#include "murvale/store/import_apply.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace murvale::import {

struct ReviewCandidate {
    std::string source;
    std::optional<Command> command;
    std::optional<std::string> problem;  // blocks the row until its command is edited
    std::optional<std::string> note;     // a ready row with a note needs attention

    bool operator==(const ReviewCandidate&) const = default;
};

enum class RowStatus : std::uint8_t { ready = 0, conflict = 1, blocked = 2, attention = 3 };
enum class ConflictChoice : std::uint8_t { add = 0, skip = 1, overwrite = 2, keep_both = 3 };

// Where a batch came from.
enum class ReviewSourceKind : std::uint8_t {
    chosen_file = 0,
    dropped_items = 1,
    send_to = 2,
    start_menu = 3,
    folder_scan = 4,
    system_commands = 5,
    cloud_restore = 6,
};

struct ReviewRow {
    ReviewCandidate candidate;
    std::optional<Command> command;  // the working command
    std::optional<std::string> message;
    std::optional<Command> clash;  // the library command the aliases collide with
    std::uint32_t id = 0;          // position in the candidate list; never changes
    bool edited = false;
    bool removed = false;
    bool checked = true;
    RowStatus status = RowStatus::ready;
    ConflictChoice choice = ConflictChoice::add;
    std::optional<ConflictChoice> remembered_choice;
    std::uint32_t command_changes = 0;  // how often `command` was replaced since the batch was built

    // Derived from `command` by the first recompute after it changed: its normalized aliases
    // and its validation message. Every user action recomputes the whole batch, and without
    // these a 50,000-row batch would normalize and validate every alias again on each click.
    struct Derived {
        std::vector<std::string> forms;
        std::vector<std::size_t> hashes;  // of each form, as the engine's alias tables hash them
        std::optional<std::string> invalid;
    };
    std::optional<Derived> derived;
};

struct ReviewCounts {
    std::uint64_t total = 0, ready = 0, conflict = 0, blocked = 0, attention = 0, included = 0;
    bool operator==(const ReviewCounts&) const = default;
};

struct PlanCounts {
    std::uint64_t add = 0, overwrite = 0, keep_both = 0, skipped = 0;
    bool operator==(const PlanCounts&) const = default;
};

// What the last recompute saw. While the snapshot, the mode and the number of rows are still
// these, every row is as a whole recompute leaves it, so one row's tick or choice can be
// settled by recomputing only the rows whose aliases it is linked to.
struct ReviewRecord {
    std::vector<Command> snapshot;
    bool replace_all = false;
    std::size_t rows = 0;
    // The rows' counts and, by library command id, the ticked rows that overwrite it, kept
    // up to date with every recompute.
    ReviewCounts counts;
    PlanCounts plan;
    std::map<std::int64_t, std::vector<std::uint32_t>> overwriters;
    // The hashes of the rows' normalized aliases with each row's place in `rows`, in hash
    // order; and by place whether a row (or a library command) shares none of its aliases
    // with any other row or library command. Made by the whole recompute: a tick or a
    // choice changes no alias.
    std::vector<std::pair<std::size_t, std::uint32_t>> alias_rows;
    std::vector<char> row_alone, library_alone;
    // The same for the library commands' aliases by place in `snapshot`; empty when replacing.
    std::vector<std::pair<std::size_t, std::uint32_t>> library_aliases;
};

struct ReviewBatch {
    std::vector<ReviewRow> rows;  // ascending id
    std::vector<Command> snapshot;
    bool replace_all = false;
    std::uint8_t source_kind = 0;
    // Unique to each batch build_review_batch makes (a copy keeps it); 0 for one made otherwise.
    // With the rows' command_changes it tells a reader whether a row's command is one it saw.
    std::uint64_t serial = 0;

    // What the last recompute saw (ReviewRecord).
    using Settled = ReviewRecord;
    std::optional<Settled> settled;
};

ReviewBatch build_review_batch(std::uint8_t source_kind, std::vector<ReviewCandidate> candidates,
                               std::vector<Command> snapshot, bool replace_all);
ReviewRow* find_review_row(ReviewBatch& batch, std::uint32_t id);
const ReviewRow* find_review_row(const ReviewBatch& batch, std::uint32_t id);
void set_row_checked(ReviewBatch& batch, std::uint32_t id, bool checked);
void set_rows_checked(ReviewBatch& batch, const std::vector<std::uint32_t>& ids, bool checked);
Status set_row_choice(ReviewBatch& batch, std::uint32_t id, ConflictChoice choice);
std::size_t set_rows_choice(ReviewBatch& batch, const std::vector<std::uint32_t>& ids, ConflictChoice choice);
std::vector<std::vector<std::uint32_t>> duplicate_overwrite_groups(const ReviewBatch& batch);
std::vector<std::uint32_t> resolve_duplicate_overwrites(ReviewBatch& batch, const std::vector<std::uint32_t>& selected);
Status edit_row_command(ReviewBatch& batch, std::uint32_t id, Command command);
Status restore_row_command(ReviewBatch& batch, std::uint32_t id);
std::size_t remove_review_rows(ReviewBatch& batch, const std::vector<std::uint32_t>& ids);
ReviewCounts review_counts(const ReviewBatch& batch);
PlanCounts plan_counts(const ReviewBatch& batch);
void recompute_review_rows(ReviewBatch& batch);
// review_counts, plan_counts and duplicate_overwrite_groups as the last recompute left them,
// without a pass over the rows when it left them recorded.
ReviewCounts settled_review_counts(const ReviewBatch& batch);
PlanCounts settled_plan_counts(const ReviewBatch& batch);
std::vector<std::vector<std::uint32_t>> settled_overwrite_groups(const ReviewBatch& batch);

// A file's drafts as candidates: the alias-clash problems the batch works out itself are
// dropped, a leading "来源：" is removed and a draft without source reads "第 {n} 条".
std::vector<ReviewCandidate> review_candidates_from_preview(std::vector<ImportDraft> drafts);

struct ApplyPlan {
    std::vector<Command> snapshot;
    std::vector<Command> adds;        // row order; ids as the rows carry them
    std::vector<Command> overwrites;  // row order; the library command's id and revision
    std::uint64_t keep_both_count = 0;
    std::uint64_t skipped_count = 0;
    bool replace_all = false;
    std::uint8_t source_kind = 0;
};

Result<ApplyPlan> build_apply_plan(const ReviewBatch& batch);
// Whether build_apply_plan would succeed, and its refusal; copies no command.
Status check_apply_plan(const ReviewBatch& batch);

// The suffixed aliases "{alias}-{n}" as written, or nothing when one of their normalized forms
// is taken.
std::optional<std::vector<std::string>> normalized_aliases_if_free(const std::vector<std::string>& aliases,
                                                                   const std::unordered_set<std::string>& taken,
                                                                   unsigned n);

// What the store's import request writes.
store::ImportPlan to_store_import_plan(const ApplyPlan& plan);

}  // namespace murvale::import
