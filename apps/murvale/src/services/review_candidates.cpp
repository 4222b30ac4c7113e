/*
 * Turns found item drafts into review candidates, one per draft and in the same order, filtering
 * alias conflicts out of the problem text.
 */
#include "services/review_candidates.h"

#include <QString>

#include <string_view>

namespace murvale::app {

std::optional<std::string> drop_alias_conflict_note(const std::optional<std::string>& note) {
    if (!note) return std::nullopt;
    // One phrase anywhere in the note drops the whole note, including whatever other text it
    // holds.
    for (std::string_view phrase : {"当前已有此别名", "文件内别名重复", "别名与现有命令"})
        if (note->find(phrase) != std::string::npos) return std::nullopt;
    return note;
}

std::vector<import::ReviewCandidate> prepare_review_candidates(const std::vector<import::ItemDraft>& drafts) {
    std::vector<import::ReviewCandidate> out;
    out.reserve(drafts.size());
    for (const auto& d : drafts) {
        import::ReviewCandidate c;
        // Invalid characters of a path become replacement characters.
        const std::string raw = d.source_path.string();
        c.source = QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())).toStdString();
        c.command = d.command;
        // Only the problem text is filtered; the draft's separate note is copied unchanged.
        c.problem = drop_alias_conflict_note(d.problem);
        c.note = d.note;
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace murvale::app
