// What the review window shows, recomputed from the batch on every refresh: the rows of the
// current filter and search, the counts, the commit line and button, the notice and the detail
// panel. The only view state kept between refreshes is the session's visible, focus and pinned
// rows.

#include "review/review_internal.h"
#include "review/review_presentation.h"

#include "murvale/core/shell_helpers.h"

#include <algorithm>
#include <filesystem>
#include <unordered_set>

namespace murvale::app::review_detail {

namespace {

// One byte of 0x80 or more is part of a multi-byte UTF-8 character and makes the text non-ASCII.
// The cast matters where char is signed: such a byte would be negative there and pass as smaller
// than 0x80. Empty text counts as ASCII.
bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Lower case; ASCII text (the common case, and 50,000 rows per keystroke) without a detour.
void append_lower(std::string& out, std::string_view s) {
    if (is_ascii(s)) {
        for (char c : s) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        return;
    }
    // Decoded first, so that case changes work on characters and not on single bytes. The needle
    // and the searched text both come through this function and therefore compare alike.
    out += QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toLower().toStdString();
}

// Filter 1 takes ready and attention together, just as the ready count adds the two. Values other
// than 1 to 3 let every status through.
bool status_passes(RowStatus status, int filter) {
    switch (filter) {
        case 1: return status == RowStatus::ready || status == RowStatus::attention;
        case 2: return status == RowStatus::conflict;
        case 3: return status == RowStatus::blocked;
        default: return true;
    }
}

QString num(std::uint64_t n) { return QString::number(n); }

const char* choice_label(ConflictChoice c) {
    switch (c) {
        case ConflictChoice::add: return "新增";
        case ConflictChoice::skip: return "跳过";
        case ConflictChoice::overwrite: return "覆盖现有";
        case ConflictChoice::keep_both: return "保留两者";
    }
    // Reached only by a value outside the enumeration; the switch has no default.
    return "新增";
}

bool contains(const std::vector<std::uint32_t>& ids, std::uint32_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The selection and the detail panel, with the batch's overwrite groups already at hand.
void refresh_selection(ReviewSession& s, const std::vector<std::vector<std::uint32_t>>& groups);

}  // namespace

// Each argument replaces the first "{}" still in the text, so arguments go in reading order: "已选
// {} 条" with 3 becomes "已选 3 条". Arguments without a placeholder are dropped, and placeholders
// without an argument stay as they are.
QString fmt(const char* pattern, std::initializer_list<QString> args) {
    QString out = QString::fromUtf8(pattern);
    for (const QString& a : args) {
        const qsizetype at = out.indexOf(QStringLiteral("{}"));
        if (at < 0) break;
        out.replace(at, 2, a);
    }
    return out;
}

QString choice_text(ConflictChoice c) { return QString::fromUtf8(choice_label(c)); }

namespace {

// The spaces keep a search from matching across two fields by accident: alias "ab" and title "cd"
// become "ab cd", which "bc" does not find.
void append_hay(std::string& hay, const Command& c) {
    append_lower(hay, c.alias);
    hay.push_back(' ');
    append_lower(hay, c.title);
    hay.push_back(' ');
    append_lower(hay, c.target);
}

// The texts of `row` (of a batch with `serial`), made anew when its command is not the one they
// were made from; their derived texts are then made when next asked for.
RowTexts& texts_of(std::vector<RowTexts>& all, std::uint64_t serial, const ReviewRow& row) {
    // The vector is indexed by row id and grows on demand, which may move its entries: a reference
    // returned earlier must not be used after a call for a higher id. The id is widened before the
    // addition so that the largest 32-bit id does not wrap to 0.
    if (all.size() <= row.id) all.resize(std::size_t{row.id} + 1);
    RowTexts& t = all[row.id];
    bool same = t.filled && t.batch_serial == serial;
    // With a serial, an equal change counter is enough and no text is compared. Without one, the
    // copied alias, target and title decide, or the candidate's source for a row that has no
    // command.
    if (same && serial != 0) {
        same = t.command_changes == row.command_changes;
    } else if (same) {
        same = t.has_command == row.command.has_value() &&
               (row.command ? t.alias == row.command->alias && t.target == row.command->target &&
                                  t.title == row.command->title
                            : t.source == row.candidate.source);
    }
    if (same) return t;
    t.batch_serial = serial;
    t.command_changes = row.command_changes;
    t.has_command = row.command.has_value();
    t.alias.clear();
    t.target.clear();
    t.title.clear();
    t.source.clear();
    // Only a batch without a serial needs the fields to recognise them.
    if (serial == 0) {
        if (row.command) {
            t.alias = row.command->alias;
            t.target = row.command->target;
            t.title = row.command->title;
        } else {
            t.source = row.candidate.source;
        }
    }
    t.filled = true;
    // Only the flags are cleared; the old strings stay until filter_review_rows or cached_row_view
    // makes them again. A cleared shown_filled also makes the in-place pass of
    // refresh_review_window treat the row as changed, whatever its old key says.
    t.shown_filled = false;
    t.lowered_filled = false;
    return t;
}

}  // namespace

// Returns the ids in the order of batch.rows, without removed rows. The lowered text of a row is
// made on the first search that reaches it and kept in `texts`, so further keystrokes cost one
// substring search per row. A blank search lets every row of the filter through.
std::vector<std::uint32_t> filter_review_rows(const ReviewBatch& batch, int filter, const QString& search,
                                              std::vector<RowTexts>& texts) {
    std::string needle;
    append_lower(needle, search.trimmed().toStdString());
    std::vector<std::uint32_t> out;
    for (const ReviewRow& row : batch.rows) {
        if (row.removed || !status_passes(row.status, filter)) continue;
        if (!needle.empty()) {
            // A row without a command matches no search, although the list shows a title made from
            // its source.
            if (!row.command) continue;
            RowTexts& t = texts_of(texts, batch.serial, row);
            if (!t.lowered_filled) {
                t.lowered.clear();
                append_hay(t.lowered, *row.command);
                t.lowered_filled = true;
            }
            if (t.lowered.find(needle) == std::string::npos) continue;
        }
        out.push_back(row.id);
    }
    return out;
}

// Membership in an overwrite group hides the row's own status. A conflict with `clash` set is a
// name already held by an existing command; without it the duplicate lies within the batch.
QString status_label(const ReviewRow& row, bool grouped) {
    if (grouped) return QStringLiteral("重复覆盖");
    switch (row.status) {
        case RowStatus::ready: return QStringLiteral("可导入");
        case RowStatus::conflict: return row.clash ? QStringLiteral("别名重名") : QStringLiteral("本批重复");
        case RowStatus::blocked: return QStringLiteral("无法导入");
        case RowStatus::attention: return QStringLiteral("需留意");
    }
    return {};
}

namespace {

void fill_row_texts(const ReviewRow& row, QString& alias, QString& target, QString& title) {
    if (row.command) {
        alias = review_window_text(row.command->alias, kReviewAliasBytes);
        target = review_window_text(row.command->target, kMaxTargetBytes);
        title = review_window_text(row.command->title, kMaxTitleBytes);
    } else {
        // The file name of the source, or the source text itself when that is blank.
        const std::string stem = std::filesystem::path(row.candidate.source).stem().string();
        // The output strings may be the cached ones and still hold the texts of a command the row
        // had before, so they are emptied here. For a source whose file is Editor.lnk the title
        // becomes "Editor".
        alias.clear();
        target.clear();
        title = QString::fromStdString(stem).trimmed().isEmpty() ? review_window_text(row.candidate.source, kMaxTitleBytes)
                                                                 : review_window_text(stem, kMaxTitleBytes);
    }
}

// Everything in the row view except its three long texts. These values can change by a tick or a
// choice alone, so they are read afresh each time and never cached.
ReviewRowView row_view_around(const ReviewRow& row, bool grouped) {
    ReviewRowView v;
    v.status_text = status_label(row, grouped);
    v.row = static_cast<int>(row.id);
    v.choice = static_cast<int>(row.choice);
    v.status = static_cast<std::uint8_t>(row.status);
    v.checked = row.checked;
    v.has_command = row.command.has_value();
    v.edited = row.edited;
    return v;
}

}  // namespace

// The uncached form, which the detail panel uses for its single row.
ReviewRowView review_row_view(const ReviewRow& row, bool grouped) {
    ReviewRowView v = row_view_around(row, grouped);
    fill_row_texts(row, v.alias, v.target, v.title);
    return v;
}

namespace {

// review_row_view with the texts kept in `texts`, which describe the row (texts_of).
ReviewRowView cached_row_view(const ReviewRow& row, bool grouped, RowTexts& texts) {
    // texts_of must have been called for this row just before: it clears shown_filled when the
    // command changed, and that is the only thing that makes the texts here again.
    if (!texts.shown_filled) {
        fill_row_texts(row, texts.shown_alias, texts.shown_target, texts.shown_title);
        texts.shown_filled = true;
    }
    ReviewRowView v = row_view_around(row, grouped);
    v.alias = texts.shown_alias;
    v.target = texts.shown_target;
    v.title = texts.shown_title;
    return v;
}

// Past this many changed entries the whole list is handed over: the window reports neighbours
// in runs, one entry at a time would be one report each.
constexpr std::size_t kMaxRowUpdates = 64;

// Everything a shown entry depends on, with command_changes standing for the three texts. The
// clash and the group are included because status_label words them differently. A new field in
// ReviewRowView needs its source here too, or the in-place pass leaves its old value on screen.
RowTexts::Shown shown_key(const ReviewRow& row, bool grouped) {
    return {row.command_changes, row.choice, row.status, row.checked, row.edited, row.command.has_value(),
            row.clash.has_value(), grouped};
}

}  // namespace

// Besides the batch, the window itself is an input: its filter, search text, selected row and
// detail error are read back. The visible ids are settled before the rows, and the rows before the
// selection, because each step uses the result of the one before.
void refresh_review_window(ReviewSession& s) {
    if (!s.window) return;
    ReviewView& w = *s.window;
    // 1. No batch: the empty file-choice state; notice and detail stay.
    if (!s.batch) {
        w.set_rows({});
        // The window's list has just been emptied, so the record of what it shows goes too; the
        // next batch is then handed over whole.
        s.shown_ids.reset();
        s.visible_ids.clear();
        s.focus_ids.clear();
        w.set_all_count(0);
        w.set_ready_count(0);
        w.set_conflict_count(0);
        w.set_blocked_count(0);
        w.set_checked_count(0);
        w.set_checked_text(QStringLiteral("已选 0 条"));
        w.set_summary_text(QStringLiteral("还没有选择文件"));
        w.set_commit_text(QStringLiteral("导入 0 条命令"));
        w.set_can_commit(false);
        w.set_commit_hint(QStringLiteral("请选择要检查的文件"));
        return;
    }
    const ReviewBatch& batch = *s.batch;
    // 2.
    const int filter = w.filter_index();
    const QString search = w.search_text();
    // Each group holds the rows that would overwrite the same existing command. They are worked
    // out once here and serve the row labels, the commit hint, the notice and the detail panel.
    const auto groups = import::settled_overwrite_groups(batch);
    std::unordered_set<std::uint32_t> grouped;
    for (const auto& g : groups) grouped.insert(g.begin(), g.end());
    // 3. Visible rows.
    if (filter == 4) {
        // focus_ids gains rows here but does not lose them when their group is settled. The rows
        // of a solved group therefore stay listed, and the user can still change which one is
        // kept.
        for (const auto& g : groups)
            for (auto id : g)
                if (!contains(s.focus_ids, id)) s.focus_ids.push_back(id);
        std::erase_if(s.focus_ids, [&](std::uint32_t id) { return !import::find_review_row(batch, id); });
        // Filter 0 leaves only the search and the removed mark to decide, so a focused row stays
        // listed whatever its status has become.
        const auto all = filter_review_rows(batch, 0, search, s.row_texts);
        const std::unordered_set<std::uint32_t> passing(all.begin(), all.end());
        s.visible_ids.clear();
        for (auto id : s.focus_ids)
            if (passing.count(id)) s.visible_ids.push_back(id);
    } else {
        s.visible_ids = filter_review_rows(batch, filter, search, s.row_texts);
    }
    // 4. The pinned row stays in view at its place in batch order.
    QString pinned_note;
    // An edit can move a row out of the current filter. It is put back before the first higher id,
    // so pinned row 6 in a list of 2, 5, 9 gives 2, 5, 6, 9, and the note explains why it is still
    // there. A removed row is not brought back.
    if (s.pinned_row && !contains(s.visible_ids, *s.pinned_row)) {
        const ReviewRow* row = import::find_review_row(batch, *s.pinned_row);
        if (row && !row->removed) {
            auto at = std::find_if(s.visible_ids.begin(), s.visible_ids.end(),
                                   [&](std::uint32_t id) { return id > *s.pinned_row; });
            s.visible_ids.insert(at, *s.pinned_row);
            switch (filter) {
                case 1: pinned_note = QStringLiteral("修改后这条已不属于「可导入」，选择其他行后会从当前列表移出。"); break;
                case 2: pinned_note = QStringLiteral("修改后这条已不属于「冲突」，选择其他行后会从当前列表移出。"); break;
                case 3: pinned_note = QStringLiteral("修改后这条已不属于「已阻止」，选择其他行后会从当前列表移出。"); break;
                default: pinned_note = QStringLiteral("修改后这条已不符合当前列表的条件，选择其他行后会移出。"); break;
            }
        }
    }
    w.set_detail_note(pinned_note);
    // 5. Rows. When the window already lists these ids, only the few entries whose row changed
    // since they were written are rewritten (one tick, one choice); otherwise the whole list is
    // handed over, which the window compares and reports in runs.
    std::uint64_t visible_checked = 0, visible_open = 0, visible_open_checked = 0;
    // Rewriting in place needs a batch with a serial, the same batch as last time and exactly the
    // same ids in the same order. A batch with serial 0 is handed over whole every time.
    bool in_place = batch.serial != 0 && s.shown_serial == batch.serial && s.shown_ids && *s.shown_ids == s.visible_ids;
    std::vector<std::pair<const ReviewRow*, bool>> changed;
    // The shown ids are nearly always in batch order: then one walk finds every row.
    auto walk = [&](auto&& visit) {
        // The cursor only moves forward. For ids 3, 7, 5 it finds 3 and 7, stays at 7, and 5 is
        // looked up on its own; this happens when focus_ids are not in batch order. Ids without a
        // row are skipped.
        auto cursor = batch.rows.begin();
        for (auto id : s.visible_ids) {
            while (cursor != batch.rows.end() && cursor->id < id) ++cursor;
            const ReviewRow* row =
                cursor != batch.rows.end() && cursor->id == id ? &*cursor : import::find_review_row(batch, id);
            if (row) visit(*row, !grouped.empty() && grouped.count(id) > 0);
        }
    };
    walk([&](const ReviewRow& row, bool in_group) {
        // Blocked rows are left out of these numbers, so they cannot keep the check-all box from
        // showing as checked.
        if (row.status != RowStatus::blocked) {
            ++visible_open;
            if (row.checked) {
                ++visible_checked;
                ++visible_open_checked;
            }
        }
        if (!in_place) return;
        const RowTexts& texts = texts_of(s.row_texts, batch.serial, row);
        if (texts.shown_filled && texts.shown == shown_key(row, in_group)) return;
        changed.emplace_back(&row, in_group);
        // The 65th changed entry switches to the whole list. The walk still goes on to the end,
        // because the numbers counted above need every visible row.
        if (changed.size() > kMaxRowUpdates) in_place = false;
    });
    if (in_place) {
        // The collected pointers lead into batch.rows, which stays unchanged during the refresh.
        // The key is stored after the entry was written, so that the next refresh compares with
        // what the window shows.
        for (const auto& [row, in_group] : changed) {
            RowTexts& texts = texts_of(s.row_texts, batch.serial, *row);
            w.update_row(cached_row_view(*row, in_group, texts));
            texts.shown = shown_key(*row, in_group);
        }
    } else {
        QList<ReviewRowView> rows;
        rows.reserve(static_cast<qsizetype>(s.visible_ids.size()));
        walk([&](const ReviewRow& row, bool in_group) {
            RowTexts& texts = texts_of(s.row_texts, batch.serial, row);
            rows.push_back(cached_row_view(row, in_group, texts));
            // The keys are recorded on this path as well; without them the next refresh would take
            // unchanged rows for changed ones.
            texts.shown = shown_key(row, in_group);
        });
        w.set_rows(std::move(rows));
        s.shown_ids = s.visible_ids;
        s.shown_serial = batch.serial;
    }
    // 6. Counts.
    const import::ReviewCounts counts = import::settled_review_counts(batch);
    w.set_all_count(static_cast<int>(counts.total));
    // Attention rows pass the same filter as ready ones, so 5 ready and 2 attention rows show as 7
    // on that chip.
    w.set_ready_count(static_cast<int>(counts.ready + counts.attention));
    w.set_conflict_count(static_cast<int>(counts.conflict));
    w.set_blocked_count(static_cast<int>(counts.blocked));
    w.set_checked_count(static_cast<int>(counts.included));
    // 7.
    if (filter != 0 || !search.trimmed().isEmpty())
        w.set_checked_text(fmt("当前列表已选 {} 条（共 {} 条）", {num(visible_checked), num(counts.included)}));
    else
        w.set_checked_text(fmt("已选 {} 条", {num(counts.included)}));
    // 8.
    const import::PlanCounts choices = import::settled_plan_counts(batch);
    w.set_summary_text(fmt("将新增 {} 条 · 覆盖 {} 条 · 保留两者 {} 条 · 跳过 {} 条",
                           {num(choices.add), num(choices.overwrite), num(choices.keep_both), num(choices.skipped)}));
    // 9.
    const std::uint64_t n = choices.add + choices.overwrite + choices.keep_both;
    // The source kind is asked first, so the wording for replacing appears only for kind 0.
    if (batch.source_kind != 0)
        w.set_commit_text(fmt("添加 {} 条命令", {num(n)}));
    else if (batch.replace_all)
        w.set_commit_text(fmt("替换为 {} 条命令", {num(n)}));
    else
        w.set_commit_text(fmt("导入 {} 条命令", {num(n)}));
    // 10. The overwrite groups' texts.
    QString group_title, group_hint;
    if (!groups.empty()) {
        // The name shown is that of the existing command, not the row's own alias. With several
        // groups, the first one stands as the example for the rest.
        const ReviewRow* first = import::find_review_row(batch, groups.front().front());
        const QString alias = first && first->clash ? QString::fromStdString(first->clash->alias) : QString();
        if (groups.size() == 1) {
            group_title = fmt("「{}」有 {} 行都要覆盖它", {alias, num(groups.front().size())});
            group_hint = fmt("「{}」有 {} 行都要覆盖它，请只保留一行", {alias, num(groups.front().size())});
        } else {
            group_title = fmt("{} 组命令都有多行要覆盖同一条现有命令", {num(groups.size())});
            group_hint = fmt("「{}」等 {} 组都有多行要覆盖同一条现有命令，每组只能保留一行", {alias, num(groups.size())});
        }
    }
    // 11-12. The plan check; a detail error wins.
    const Status plan = import::check_apply_plan(batch);
    if (plan.ok()) {
        w.set_can_commit(true);
        w.set_commit_hint(QString());
    } else {
        // While overwrite groups exist, their hint takes the place of the plan's message, since it
        // names the command and the number of rows to sort out.
        w.set_can_commit(false);
        w.set_commit_hint(!groups.empty() ? group_hint : QString::fromStdString(friendly_error_text(plan.message())));
    }
    // Checked after the plan, so an error in the detail fields holds back the commit even when the
    // plan itself passes, and its text is the hint the user sees.
    if (!w.detail_error().isEmpty()) {
        w.set_can_commit(false);
        w.set_commit_hint(w.detail_error());
    }
    // 13.
    w.set_all_checked(visible_open > 0 && visible_open_checked == visible_open);
    // 14.
    refresh_selection(s, groups);
    // 15. The notice, by the first rule that applies.
    QString title, text, action;
    int kind = 0;
    // Overwrite groups come first, then the settled state of filter 4. The order decides when
    // several apply: with both conflicts and blocked rows, the conflicts are shown, except for
    // kind 3, where blocked rows go first.
    if (!groups.empty()) {
        title = group_title;
        text = QStringLiteral("每条现有命令只能被一行覆盖。请在每组里只保留一行「覆盖现有」，其余改为「跳过」或「保留两者」。");
        kind = 3;
        action = QStringLiteral("只看这些");
    } else if (filter == 4) {
        title = QStringLiteral("这些行要覆盖同一条现有命令，每组只保留了一行");
        text = QStringLiteral("要换成同组的另一行：先把它改为「覆盖现有」，再把原来那行改为「跳过」。");
        kind = 1;
        action = QStringLiteral("显示全部");
    } else if (batch.source_kind == 3 && counts.blocked > 0) {
        title = fmt("{} 项无法添加（例如网址快捷方式），已放在「已阻止」中", {num(counts.blocked)});
        text = QStringLiteral("你可以查看原因，检查其余项目后再添加。");
        kind = 1;
        action = QStringLiteral("查看");
    } else if (counts.conflict > 0) {
        title = fmt("{} 条命令的别名重名", {num(counts.conflict)});
        text = QStringLiteral("已默认设为「跳过」，不会覆盖你的命令。你可以逐条或批量处理重名。");
        kind = 3;
        action = QStringLiteral("只看冲突");
    } else if (counts.blocked == 0) {
        // The intake notice is the weakest: it shows only when there are no groups, conflicts or
        // blocked rows and filter 4 is off.
        if (s.intake_notice) {
            title = s.intake_notice->title;
            text = s.intake_notice->text;
            kind = s.intake_notice->kind;
        }
    } else {
        title = fmt("{} 条无法导入，已自动跳过", {num(counts.blocked)});
        text = QStringLiteral("修改目标或别名后可以重新检查。");
        kind = 1;
    }
    // Must run before the new title is written, as it compares with the old one. A count going
    // from 3 to 2 changes the title and raises the serial; a change in text or action alone does
    // not.
    if (title != w.banner_title()) w.set_banner_serial(w.banner_serial() + 1);
    w.set_banner_title(title);
    w.set_banner_text(text);
    w.set_banner_tone(kind);
    w.set_banner_action_text(action);
}

// For when only the selection moved: it relies on visible_ids from the last full refresh and
// leaves the rows, counts, commit button and notice alone.
void refresh_review_selection(ReviewSession& s) {
    if (!s.batch || !s.window) return;
    refresh_selection(s, import::settled_overwrite_groups(*s.batch));
}

namespace {

// The caller has made sure that both the batch and the window exist.
void refresh_selection(ReviewSession& s, const std::vector<std::vector<std::uint32_t>>& groups) {
    ReviewView& w = *s.window;
    const ReviewBatch& batch = *s.batch;
    // 2.
    const int selected = w.selected_row();
    if (selected < 0 || !contains(s.visible_ids, static_cast<std::uint32_t>(selected)))
        w.set_selected_row(s.visible_ids.empty() ? -1 : static_cast<int>(s.visible_ids.front()));
    // 3.
    if (w.selected_row() < 0) return;
    // With nothing visible the selection became -1 and the function has already returned, leaving
    // the detail texts as they were.
    const auto id = static_cast<std::uint32_t>(w.selected_row());
    const ReviewRow* row = import::find_review_row(batch, id);
    if (!row) return;
    // 4.
    const std::vector<std::uint32_t>* group = nullptr;
    for (const auto& g : groups)
        if (contains(g, id)) group = &g;
    // 5.
    const ReviewRowView view = review_row_view(*row, group != nullptr);
    w.set_detail_heading(view.title);
    w.set_detail_status(view.status_text);
    w.set_detail_choice(view.choice);
    // The tones are numbered differently from the statuses: ready is status 0 but tone 2, conflict
    // 1 and 3, blocked 2 and 4, attention 3 and 1. A plain cast would colour the panel wrongly.
    switch (row->status) {
        case RowStatus::ready: w.set_detail_status_tone(2); break;
        case RowStatus::conflict: w.set_detail_status_tone(3); break;
        case RowStatus::blocked: w.set_detail_status_tone(4); break;
        case RowStatus::attention: w.set_detail_status_tone(1); break;
    }
    // 6.
    if (group && row->clash) {
        // The other rows of the group are named by their own aliases, which may differ from that
        // of the existing command. The selected row is left out.
        QStringList others;
        for (auto other : *group) {
            if (other == id) continue;
            const ReviewRow* o = import::find_review_row(batch, other);
            if (o && o->command) others << QStringLiteral("「") + QString::fromStdString(o->command->alias) + QStringLiteral("」");
        }
        w.set_detail_message(fmt("本批的{}也要覆盖现有命令「{}」。每条现有命令只能被一行覆盖，请把多余的行改为「跳过」或「保留两者」。",
                                 {others.join(QStringLiteral("、")), QString::fromStdString(row->clash->alias)}));
    } else {
        w.set_detail_message(row->message ? QString::fromStdString(friendly_error_text(*row->message)) : QString());
    }
    // 7.
    auto title_and_target = [](const Command& c) {
        return review_window_text(c.title, kMaxTitleBytes) + QStringLiteral(" → ") +
               review_window_text(c.target, kMaxTargetBytes);
    };
    // Without a clash the text is empty, which hides the comparison block.
    w.set_detail_existing(row->clash ? title_and_target(*row->clash) : QString());
    w.set_detail_incoming(row->command ? title_and_target(*row->command) : QString());
    w.set_detail_hint(review_window_text(row->candidate.source, kReviewSourceBytes));
    // 8. The edit fields: the user's unfinished edits of this row win.
    bool reload = !s.detail.row || *s.detail.row != id;
    if (!reload && !s.detail_dirty && s.detail.command != row->command) reload = true;
    if (!reload) return;
    // Reached only when another row is shown, or when this row's command changed while the user
    // had no unfinished edit. A refresh in the middle of typing therefore keeps the typed text.
    s.detail.row = id;
    s.detail.command = row->command;
    // The dirty mark, the timer and the error belong to the former contents of the fields, so they
    // are cleared before the new texts go in. The setters raise no detail_edited, so loading a row
    // does not mark it as edited.
    s.detail_dirty = false;
    if (s.detail_timer) s.detail_timer->stop();
    w.set_detail_error(QString());
    // A row without a command gets four empty fields, so nothing of the previously shown row
    // remains.
    const DetailFieldTexts fields = row->command ? detail_field_texts(*row->command) : DetailFieldTexts{};
    w.set_detail_alias(fields.alias);
    w.set_detail_title(fields.title);
    w.set_detail_target(fields.target);
    w.set_detail_category(fields.category);
}

}  // namespace

}  // namespace murvale::app::review_detail
