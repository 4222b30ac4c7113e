#pragma once
// Found items as import review candidates: what the windows that find programs (the integration
// window, the command manager, a dropped batch) hand to the review, whichever window opens it.

#include "murvale/runtime/import_drafts.h"
#include "murvale/runtime/import_review.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace murvale::app {

// Drops an item's note that only says its alias is taken: the review reports that conflict itself.
std::optional<std::string> drop_alias_conflict_note(const std::optional<std::string>& note);
std::vector<import::ReviewCandidate> prepare_review_candidates(const std::vector<import::ItemDraft>& drafts);

// One finished scan of a folder the user chose.
struct FolderScanResult {
    std::vector<import::ItemDraft> drafts;
    std::vector<std::uint64_t> unticked;
    std::uint64_t scanned = 0;
    bool limit_hit = false;
};

}  // namespace murvale::app
