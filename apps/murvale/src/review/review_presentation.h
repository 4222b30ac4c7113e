#pragma once
// What the review session hands the review window, built from the batch: the record of one list
// row, the filter behind the chips and the search field, the banner notice, and the busy phase with
// the cancel button's caption. They read the batch and write window properties; they never change
// the batch.

#include "murvale/runtime/import_review.h"
#include "review/review_view.h"

#include <QtCore/QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murvale::app {

// The list filters, as the window's filter-index numbers them.
enum class ReviewFilter : int { all = 0, ready = 1, conflict = 2, blocked = 3 };

// One row as the list shows it. `in_overwrite_group`: the row is one of several that want to
// overwrite the same library command.
ReviewRowView review_row_view(const import::ReviewRow& row, bool in_overwrite_group);

// A text of the file as a window may show it: whole when it keeps to `limit` bytes, else its
// first `limit` bytes (cut on a character boundary) and "…". A field far beyond the command
// limits would otherwise be laid out whole on the UI thread.
QString review_window_text(std::string_view text, std::size_t limit);
inline constexpr std::size_t kReviewAliasBytes = 4 * kMaxAliasChars;
inline constexpr std::size_t kReviewCategoryBytes = 4 * kMaxCategoryChars;
inline constexpr std::size_t kReviewSourceBytes = kMaxTargetBytes;

// What the four detail fields show for a candidate when they are filled from it.
struct DetailFieldTexts {
    QString alias;
    QString title;
    QString target;
    QString category;
};
DetailFieldTexts detail_field_texts(const Command& command);

// The status caption of a row ("可导入", "别名重名", "本批重复", "无法导入", "需留意", "重复覆盖").
QString review_status_text(const import::ReviewRow& row, bool in_overwrite_group);

// Walks the batch's rows that pass a filter mode (any other number than 1 to 3 is all rows) and a
// search text, yielding their ids in batch order; removed rows never pass. The query is taken as
// given: the session trims and lower-cases the search field's text first (review_search_query).
class FilteredReviewRows {
public:
    FilteredReviewRows(const import::ReviewBatch& batch, int filter, std::string query);
    std::optional<std::uint32_t> next();

private:
    bool passes(const import::ReviewRow& row);

    const import::ReviewBatch& batch_;
    int filter_;
    std::string query_;
    std::size_t at_ = 0;
    std::string text_;  // reused for each row's lower-cased text
};

// The search field's text as the filter wants it: trimmed and lower-cased.
std::string review_search_query(const QString& search_text);

// Posts a notice in the banner: title, text and tone, a new serial (so the same notice posted
// twice is noticed), and no action. An empty title hides the banner.
void show_review_notice(ReviewView& view, const QString& title, const QString& text, int tone);

// Shows a phase of the review: busy for every phase but 0, and "停止等待" on the cancel button
// while the user may stop waiting (phases 1 and 2: a file choice, a read or an item check),
// "取消" otherwise. The session keeps the phase number itself.
void set_review_phase(ReviewView& view, int phase);

}  // namespace murvale::app
