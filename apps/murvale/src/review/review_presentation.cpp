/*
 * Turns the rows of a review batch into what the review window shows, and picks which rows it
 * lists. Each row becomes a record whose title, alias and target pass through one length limiter,
 * so an oversized field never reaches the list whole. The filter object is a cursor: repeated
 * calls walk the batch once, testing status first and the search text after. The notice and phase
 * helpers write window properties and keep no state here.
 */
#include "review/review_presentation.h"

#include <algorithm>
#include <cctype>

namespace murvale::app {

namespace {

using import::ReviewRow;
using import::RowStatus;

// Empty text counts as blank, since all_of is true over an empty range. The unsigned char
// parameter matters: std::isspace is undefined for negative values, which UTF-8 bytes can be as
// plain char.
bool is_blank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// The last part of a Windows or POSIX path, without its extension.
std::string file_stem(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    // A dot at position 0 is part of the name, so .profile stays whole, while tool.tar.gz loses
    // just its last extension and becomes tool.tar.
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

bool has_non_ascii(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c >= 0x80; });
}

// Lower-cases in place: ASCII by hand (the usual case, and cheap on a 50,000-row batch), anything
// else through Qt's Unicode tables.
void lower_in_place(std::string& text) {
    if (has_non_ascii(text)) {
        // Unicode lower-casing can change the byte length, so the string is replaced as a whole.
        text = QString::fromStdString(text).toLower().toStdString();
        return;
    }
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

}  // namespace

QString review_status_text(const ReviewRow& row, bool in_overwrite_group) {
    // Membership of an overwrite group outranks the row's own status, so even a ready row shows
    // this caption.
    if (in_overwrite_group) return QStringLiteral("重复覆盖");
    switch (row.status) {
        case RowStatus::ready: return QStringLiteral("可导入");
        case RowStatus::conflict: return row.clash ? QStringLiteral("别名重名") : QStringLiteral("本批重复");
        case RowStatus::blocked: return QStringLiteral("无法导入");
        case RowStatus::attention: return QStringLiteral("需留意");
    }
    return QStringLiteral("可导入");
}

QString review_window_text(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // With limit 4 and 别名 (6 bytes), byte 4 is a continuation byte and byte 3 starts the second
    // character, so the cut moves to 3 and one character stays. text[cut] is in range because the
    // text is longer than limit here.
    std::size_t cut = limit;
    // Back to the start of a UTF-8 sequence, so the excerpt ends on a whole character.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(cut)) + QStringLiteral("…");
}

DetailFieldTexts detail_field_texts(const Command& command) {
    return {review_window_text(command.alias, kReviewAliasBytes), review_window_text(command.title, kMaxTitleBytes),
            review_window_text(command.target, kMaxTargetBytes),
            review_window_text(command.category, kReviewCategoryBytes)};
}

ReviewRowView review_row_view(const ReviewRow& row, bool in_overwrite_group) {
    ReviewRowView view;
    view.status_text = review_status_text(row, in_overwrite_group);
    if (row.command) {
        view.title = review_window_text(row.command->title, kMaxTitleBytes);
        view.alias = review_window_text(row.command->alias, kReviewAliasBytes);
        view.target = review_window_text(row.command->target, kMaxTargetBytes);
    } else {
        const std::string& source = row.candidate.source;
        // A source that ends in a separator has an empty stem; the whole source then serves as the
        // title.
        const std::string stem = file_stem(source);
        // fromUtf8 replaces invalid UTF-8, which is the lossy reading the title may take.
        view.title = review_window_text(is_blank(stem) ? source : stem, kMaxTitleBytes);
    }
    view.row = static_cast<int>(row.id);
    view.choice = static_cast<int>(row.choice);
    view.status = static_cast<std::uint8_t>(row.status);
    view.checked = row.checked;
    view.has_command = row.command.has_value();
    view.edited = row.edited;
    return view;
}

FilteredReviewRows::FilteredReviewRows(const import::ReviewBatch& batch, int filter, std::string query)
    : batch_(batch), filter_(filter), query_(std::move(query)) {}

bool FilteredReviewRows::passes(const ReviewRow& row) {
    if (row.removed) return false;
    switch (filter_) {
        case 3:
            if (row.status != RowStatus::blocked) return false;
            break;
        case 2:
            if (row.status != RowStatus::conflict) return false;
            break;
        case 1:
            // Attention rows pass here along with ready ones.
            if (row.status == RowStatus::conflict || row.status == RowStatus::blocked) return false;
            break;
        default: break;
    }
    if (query_.empty()) return true;
    if (!row.command) return false;  // a row without a command has no text to match
    // The spaces keep neighbouring fields from running together: alias ab and title cd do not
    // match the query bc.
    text_.clear();
    text_ += row.command->alias;
    text_ += ' ';
    text_ += row.command->title;
    text_ += ' ';
    text_ += row.command->target;
    lower_in_place(text_);
    return text_.find(query_) != std::string::npos;
}

std::optional<std::uint32_t> FilteredReviewRows::next() {
    while (at_ < batch_.rows.size()) {
        // The position moves on before the test, so the next call resumes after the row returned
        // here.
        const ReviewRow& row = batch_.rows[at_++];
        if (passes(row)) return row.id;
    }
    return std::nullopt;
}

std::string review_search_query(const QString& search_text) { return search_text.trimmed().toLower().toStdString(); }

void show_review_notice(ReviewView& view, const QString& title, const QString& text, int tone) {
    view.set_banner_title(title);
    view.set_banner_text(text);
    view.set_banner_tone(tone);
    view.set_banner_serial(view.banner_serial() + 1);
    view.set_banner_action_text(QString());
}

void set_review_phase(ReviewView& view, int phase) {
    view.set_busy(phase != 0);
    view.set_cancel_text(phase == 1 || phase == 2 ? QStringLiteral("停止等待") : QStringLiteral("取消"));
}

}  // namespace murvale::app
