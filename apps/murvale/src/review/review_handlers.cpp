// The handlers behind the review window's callbacks. Each acts only while the review is idle,
// first applies what the user typed into the detail fields, changes the batch only through the
// review engine and ends with a refresh. A callback that arrives while the session is held comes
// from the review's own writes to the window and is ignored.

#include "review/review_internal.h"
#include "review/review_presentation.h"

#include "murvale/core/command_rules.h"
#include "murvale/core/shell_helpers.h"

namespace murvale::app::review_detail {

namespace {

// The common guard: the session, held, in phase 0.
struct Idle {
    // The session stays taken until the handler returns. A handler that goes on to code which
    // borrows for itself must release this first, as commit_clicked does.
    Borrow b;
    bool ok() const { return b && b->phase == Phase::idle && b->window; }
    // This and w() dereference without a test, so they may be used only after ok() returned true.
    ReviewSession& s() const { return *b.get(); }
    ReviewView& w() const { return *b->window; }
};

ConflictChoice choice_of(int value) {
    // Only 0 to 3 are cast; -1 or 7 becomes add, so a number out of range never turns into an
    // overwrite.
    return value >= 0 && value <= 3 ? static_cast<ConflictChoice>(value) : ConflictChoice::add;
}

// The Unicode White_Space set.
bool has_white_space(const QString& text) {
    // Testing single UTF-16 units is enough, because every code point of the set lies below
    // U+10000 and needs no surrogate pair.
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680 ||
            (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000)
            return true;
    }
    return false;
}

// Kind 4, title "无法应用这项修改"; the action label stays.
void show_error_notice(ReviewSession& s, const std::string& error) {
    ReviewView& w = *s.window;
    w.set_banner_tone(4);
    w.set_banner_title(QStringLiteral("无法应用这项修改"));
    w.set_banner_text(QString::fromStdString(friendly_error_text(error)));
    // The serial grows even when the texts repeat, so a second identical error still changes
    // something the window can react to.
    w.set_banner_serial(w.banner_serial() + 1);
}

// Walks the listed rows, so a ticked row hidden by the filter or search is left out: with 3, 5 and
// 8 listed and 5 and 9 ticked, the result is 5. The batch must exist; callers test it first.
std::vector<std::uint32_t> ticked_visible(const ReviewSession& s) {
    std::vector<std::uint32_t> out;
    for (auto id : s.visible_ids)
        if (const ReviewRow* row = import::find_review_row(*s.batch, id); row && row->checked) out.push_back(id);
    return out;
}

void on_detail_timer(std::uint64_t serial) {
    Idle g;
    // The serial was captured when the timer was made, so a timeout from another session cannot
    // commit into this one.
    if (!g.ok() || g.s().session_serial != serial) return;
    // Read before the commit, which may clear the error; a refresh is due in that case too, even
    // if no edit was stored.
    const bool error_shown = !g.w().detail_error().isEmpty();
    const DetailEditOutcome outcome = commit_detail_edits(g.s());
    if (outcome.edited || error_shown || outcome.error) {
        // The pin is set before the refresh so that the refresh already sees it. A search, a
        // filter or the choice of another row drops it again.
        if (g.w().selected_row() >= 0) g.s().pinned_row = static_cast<std::uint32_t>(g.w().selected_row());
        refresh_review_window(g.s());
    }
}

void detail_edited() {
    // Takes a plain Borrow instead of Idle, so typing is recorded in whatever phase it arrives;
    // the phase is tested when the timer fires.
    Borrow b;
    if (!b) return;
    ReviewSession& s = *b.get();
    s.detail_dirty = true;
    if (!s.detail_timer) {
        s.detail_timer = std::make_unique<QTimer>();
        s.detail_timer->setSingleShot(true);
        s.detail_timer->setInterval(300);
        QObject::connect(s.detail_timer.get(), &QTimer::timeout, [serial = s.session_serial] { on_detail_timer(serial); });
    }
    // Starting a running timer restarts it, so edits at 0, 100 and 250 ms lead to one commit at
    // 550 ms.
    s.detail_timer->start();
}

void search_changed(const QString& text) {
    Idle g;
    if (!g.ok()) return;
    commit_detail_edits(g.s());
    g.s().pinned_row.reset();
    g.w().set_search_text(text);
    refresh_review_window(g.s());
}

void filter_selected(int filter) {
    Idle g;
    if (!g.ok()) return;
    commit_detail_edits(g.s());
    g.s().pinned_row.reset();
    // focus_ids holds the rows bulk_choice gathered. A filter picked by hand discards them, while
    // a search leaves them alone.
    g.s().focus_ids.clear();
    g.w().set_filter_index(filter);
    refresh_review_window(g.s());
}

void row_selected(int id) {
    Idle g;
    if (!g.ok()) return;
    // Must run before set_selected_row: the fields still hold the old row's text, and
    // commit_detail_edits stores it under the selected id.
    const DetailEditOutcome outcome = commit_detail_edits(g.s());
    // The error belongs to the row being left, whose rejected text was not stored, so it must not
    // stay beside the new row.
    if (outcome.error) g.w().set_detail_error(QString());
    bool released = false;
    // With row 7 pinned, selecting 7 keeps the pin, while selecting 9 drops it and makes the full
    // refresh below necessary.
    if (g.s().pinned_row && static_cast<int>(*g.s().pinned_row) != id) {
        g.s().pinned_row.reset();
        released = true;
    }
    g.w().set_selected_row(id);
    if (outcome.error || outcome.edited || released)
        refresh_review_window(g.s());
    else
        refresh_review_selection(g.s());
}

void import_mode_selected(int mode) {
    Idle g;
    if (!g.ok()) return;
    commit_detail_edits(g.s());
    if (g.s().batch) {
        // Replace-all exists only for file imports and cloud restores.
        const std::uint8_t kind = g.s().batch->source_kind;
        // For another source kind the flag becomes false even when the window asked for mode 1.
        // The rows are recomputed before the refresh, so that it does not work from rows judged
        // under the former mode.
        g.s().batch->replace_all =
            mode == 1 && (kind == 0 || kind == static_cast<std::uint8_t>(import::ReviewSourceKind::cloud_restore));
        import::recompute_review_rows(*g.s().batch);
    }
    refresh_review_window(g.s());
}

// The window reports the row id; a row that is not listed ticks nothing.
void row_checked(int id, bool checked) {
    Idle g;
    if (!g.ok()) return;
    commit_detail_edits(g.s());
    // A negative id is refused before the cast, which would turn -1 into 4294967295.
    if (g.s().batch && id >= 0) {
        const auto rid = static_cast<std::uint32_t>(id);
        if (std::find(g.s().visible_ids.begin(), g.s().visible_ids.end(), rid) != g.s().visible_ids.end())
            import::set_row_checked(*g.s().batch, rid, checked);
    }
    refresh_review_window(g.s());
}

void check_all_changed(bool checked) {
    Idle g;
    if (!g.ok()) return;
    commit_detail_edits(g.s());
    // Only the listed ids are passed, so rows hidden by the filter or search are not addressed.
    if (g.s().batch) import::set_rows_checked(*g.s().batch, g.s().visible_ids, checked);
    refresh_review_window(g.s());
}

void row_choice_selected(int id, int choice) {
    Idle g;
    if (!g.ok()) return;
    commit_detail_edits(g.s());
    Status done = ok_status();
    if (g.s().batch) done = import::set_row_choice(*g.s().batch, static_cast<std::uint32_t>(id), choice_of(choice));
    refresh_review_window(g.s());
    // Shown after the refresh, so that nothing the refresh writes can replace the notice.
    if (!done.ok()) show_error_notice(g.s(), done.message());
}

void remove_checked() {
    Idle g;
    if (!g.ok()) return;
    commit_detail_edits(g.s());
    if (g.s().batch) import::remove_review_rows(*g.s().batch, ticked_visible(g.s()));
    refresh_review_window(g.s());
}

void reset_detail() {
    Idle g;
    if (!g.ok()) return;
    // This also stops the detail timer, so no late timeout can store the discarded text over the
    // restored command.
    commit_detail_edits(g.s());
    const int selected = g.w().selected_row();
    if (selected >= 0) g.s().pinned_row = static_cast<std::uint32_t>(selected);
    g.s().detail_dirty = false;
    // The commit above may just have put the edited command here, so it is emptied before the row
    // is restored.
    g.s().detail = {};
    g.w().set_detail_error(QString());
    Status done = ok_status();
    if (g.s().batch) done = import::restore_row_command(*g.s().batch, static_cast<std::uint32_t>(selected));
    refresh_review_window(g.s());
    if (!done.ok()) show_error_notice(g.s(), done.message());
}

void bulk_choice(int value) {
    Idle g;
    if (!g.ok()) return;
    commit_detail_edits(g.s());
    if (!g.s().batch) {
        refresh_review_window(g.s());
        return;
    }
    ReviewBatch& batch = *g.s().batch;
    const ConflictChoice choice = choice_of(value);
    const std::vector<std::uint32_t> ticked = ticked_visible(g.s());
    const std::size_t n = ticked.size();
    const std::size_t accepted = import::set_rows_choice(batch, ticked, choice);
    std::size_t demoted = 0;
    if (choice == ConflictChoice::overwrite) {
        // Taken before resolving: once the surplus rows have been switched away from overwrite,
        // their groups could no longer be found.
        const auto groups = import::duplicate_overwrite_groups(batch);
        const auto switched = import::resolve_duplicate_overwrites(batch, ticked);
        demoted = switched.size();
        g.s().focus_ids.clear();
        for (const auto& group : groups) {
            // One switched member brings in its whole group, including the row that still
            // overwrites, so the rows can be compared. With groups {2, 5} and {7, 9} and only 5
            // switched, focus_ids becomes 2, 5.
            const bool touched = std::any_of(group.begin(), group.end(), [&](std::uint32_t id) {
                return std::find(switched.begin(), switched.end(), id) != switched.end();
            });
            if (touched) g.s().focus_ids.insert(g.s().focus_ids.end(), group.begin(), group.end());
        }
    }
    QString title, text;
    if (n == 0) {
        title = QStringLiteral("当前列表里没有勾选的行");
        text = QStringLiteral("请先勾选要处理的行，再使用「对所选」的按钮。");
    } else {
        // With 5 ticked, 4 accepted and 1 demoted, the title says 3, and the text reports 1
        // switched to skip and 1 left unchanged.
        title = fmt("已把 {} 条设为「{}」", {QString::number(accepted - demoted), choice_text(choice)});
        if (demoted > 0)
            text += fmt("{} 条和其他行要覆盖同一条现有命令，已改为「跳过」；需要两条都留时可改为「保留两者」。",
                        {QString::number(demoted)});
        if (accepted < n)
            text += fmt(choice == ConflictChoice::overwrite ? "{} 条没有可覆盖的现有命令，保持不变。" : "{} 条没有重名，保持不变。",
                        {QString::number(n - accepted)});
        if (text.isEmpty()) text = QStringLiteral("导入前会自动备份当前命令。");
    }
    refresh_review_window(g.s());
    show_review_notice(g.s(), title, text, 1);
    // The label is also a key: banner_action compares this very text to pick its filter, so both
    // literals must change together.
    g.w().set_banner_action_text(demoted > 0 ? QStringLiteral("查看这些行") : QString());
}

void banner_action() {
    bool recheck = false;
    {
        // This borrow ends with the block, because the Idle guards below could not take the
        // session while it is still held.
        Borrow b;
        if (!b) return;
        recheck = b->window && b->window->banner_action_text() == QStringLiteral("重新检查");
    }
    if (recheck) {
        Idle g;
        if (!g.ok()) return;
        ReviewSession& s = g.s();
        // Without a batch or kept candidates there is nothing to rebuild from, so the file is read
        // again. The borrow is released first to leave the session free for that call, and s must
        // not be used after it.
        if (!s.batch || !s.candidates) {
            g.b.release();
            read_import_file();
            return;
        }
        s.batch = import::build_review_batch(s.batch->source_kind, *s.candidates, runtime::list_commands(s.service), false);
        s.focus_ids.clear();
        // Earlier typing belongs to the old rows.
        s.pinned_row.reset();
        s.detail = {};
        s.detail_dirty = false;
        // This path skips commit_detail_edits, so a pending timeout would otherwise store text
        // typed for an old row in the new batch.
        if (s.detail_timer) s.detail_timer->stop();
        g.w().set_detail_error(QString());
        refresh_review_window(s);
        show_review_notice(s, QStringLiteral("已按最新的命令重新检查"),
                           QStringLiteral("命令刚被修改过，之前的勾选和修改已恢复为初始状态，请重新确认后再添加。"), 3);
        return;
    }
    Idle g;
    if (!g.ok()) return;
    commit_detail_edits(g.s());
    g.s().pinned_row.reset();
    const QString label = g.w().banner_action_text();
    // 2 stands for any label not named below. Both labels that lead to 4 use the same filter, but
    // only the one set by bulk_choice keeps focus_ids.
    int filter = 2;
    if (label == QStringLiteral("查看这些行")) {
        filter = 4;
    } else {
        g.s().focus_ids.clear();
        if (label == QStringLiteral("只看这些")) filter = 4;
        else if (label == QStringLiteral("显示全部")) filter = 0;
        else if (label == QStringLiteral("查看")) filter = 3;
    }
    g.w().set_filter_index(filter);
    refresh_review_window(g.s());
}

void choose_file() {
    QWindow* owner = nullptr;
    std::string start;
    {
        // Only copies leave this block, so the session is not held while the chooser opens. It is
        // borrowed and tested anew afterwards, since it may have ended meanwhile.
        Borrow b;
        if (!b || b->phase != Phase::idle || !b->window) return;
        owner = b->window->toolkit_window();
        start = b->source_path;
    }
    // Labels and pattern lists alternate, each closed by a NUL, and the literal's own terminator
    // adds the one that ends the list.
    static constexpr char kFilter[] =
        "支持的导入与迁移文件\0*.json;*.db;*.sqlite;*.txt;*.ini\0"
        "Murvale 导出与备份\0*.json;*.db;*.sqlite\0"
        "ALTRun / ALMRun 静态配置\0*.txt;*.ini\0"
        "所有文件\0*.*\0";
    // The length is given explicitly because a view built from the pointer alone would stop at the
    // first NUL and hold just the first label.
    const std::string_view filter(kFilter, sizeof(kFilter));  // the closing NUL ends the list
    Result<PendingPick> pick = env().choose_file
                                   ? env().choose_file(owner, "选择 Murvale 导出、备份或旧启动器静态配置", filter, start)
                                   : Result<PendingPick>(make_error("此版本还没有文件选择器"));
    Borrow b;
    if (!b || !b->window) return;
    if (!pick.ok()) {
        show_review_notice(*b.get(), QStringLiteral("无法选择文件"),
                           QString::fromStdString(friendly_error_text(pick.message())), 4);
        return;
    }
    // The receiver is stored before the poll timer starts, so the first poll already finds it.
    b->pick_rx = std::move(*pick);
    set_review_phase(*b.get(), Phase::picking);
    show_review_notice(*b.get(), QStringLiteral("正在选择文件"), QStringLiteral("你可以停止等待并返回命令管理。"), 1);
    start_review_poll_timer(*b.get());
}

void commit_clicked() {
    Idle g;
    if (!g.ok()) return;
    ReviewSession& s = g.s();
    const DetailEditOutcome outcome = commit_detail_edits(s);
    if (outcome.error || outcome.edited) refresh_review_window(s);
    if (outcome.error) {
        show_review_notice(s, QStringLiteral("这一行的修改还不能保存"), *outcome.error, 3);
        return;
    }
    // The user clicked while looking at the old numbers, so the click ends here. The next one goes
    // on, provided the fields then match the row and no further edit is found.
    if (outcome.counts_changed) {
        std::uint64_t open = 0;
        if (s.batch) {
            const auto counts = import::review_counts(*s.batch);
            open = counts.conflict + counts.blocked;
        }
        show_review_notice(s, QStringLiteral("修改后列表有变化"),
                           fmt("有 {} 条需要处理，请确认后再添加。", {QString::number(open)}), 3);
        return;
    }
    if (!s.batch) return;
    const import::PlanCounts c = import::plan_counts(*s.batch);
    // Skipped rows are not part of the total: 3 added, 2 overwritten, 1 kept as both and 4 skipped
    // give 6.
    const std::uint64_t total = c.add + c.overwrite + c.keep_both;
    // Tested before the overwrite count, because replacing everything deletes existing commands
    // even when no row overwrites one; the other order would skip the dialog.
    if (s.batch->replace_all) {
        const auto library = runtime::count_commands(s.service).total;
        const bool cloud = s.batch->source_kind == static_cast<std::uint8_t>(import::ReviewSourceKind::cloud_restore);
        g.w().set_confirm_title(cloud ? QStringLiteral("用云端的命令替换全部命令？")
                                      : QStringLiteral("用这个文件替换全部命令？"));
        g.w().set_confirm_message(fmt(cloud ? "你现有的 {} 条命令会被删除，换成云端的 {} 条。删除前会自动备份。"
                                            : "你现有的 {} 条命令会被删除，换成文件里的 {} 条。删除前会自动备份。",
                                      {QString::number(library), QString::number(total)}));
        g.w().set_confirm_ok_text(QStringLiteral("替换全部命令"));
    } else if (c.overwrite == 0) {
        // Nothing is overwritten: no dialog.
        g.b.release();
        // The borrow is released first because this function is also installed directly as the
        // confirm handler, where the caller holds none.
        commit_review_batch();
        return;
    } else {
        g.w().set_confirm_title(fmt("确认导入 {} 条命令？", {QString::number(total)}));
        g.w().set_confirm_message(fmt("将新增 {} 条，覆盖 {} 条，保留两者 {} 条，跳过 {} 条。导入前会自动备份，出问题可以从备份还原。",
                                      {QString::number(c.add), QString::number(c.overwrite), QString::number(c.keep_both),
                                       QString::number(c.skipped)}));
        g.w().set_confirm_ok_text(QStringLiteral("开始导入"));
    }
    // Nothing is written yet: the commit follows from the confirm callback.
    g.w().set_confirm_visible(true);
}

}  // namespace

// Applies the changed fields to a copy of the selected row's command and hands that copy to the
// batch in one call. The caller must hold the session. With no batch, window, selection or command
// the default outcome is returned; a refused edit returns an error and leaves edited unset.
DetailEditOutcome commit_detail_edits(ReviewSession& s) {
    // This call does the timer's work, so a pending timeout would only repeat it.
    if (s.detail_timer) s.detail_timer->stop();
    s.detail_dirty = false;
    DetailEditOutcome out;
    if (!s.batch || !s.window) return out;
    ReviewView& w = *s.window;
    const int selected = w.selected_row();
    if (selected < 0) return out;
    const auto id = static_cast<std::uint32_t>(selected);
    const ReviewRow* row = import::find_review_row(*s.batch, id);
    if (!row || !row->command) return out;
    // Copied because row points into the batch, which the edit changes; the row is looked up again
    // afterwards for the same reason.
    const Command before = *row->command;
    Command edited = before;
    // Only a field the user changed counts: one still showing what it was filled with keeps the
    // row's value, which the field may show cut, and an alias with a space is not slugged unasked.
    const DetailFieldTexts shown = detail_field_texts(before);
    const QString alias = w.detail_alias();
    // A typed alias without white space is stored as it stands, while one such as "my note" goes
    // through slugify_alias.
    if (alias != shown.alias)
        edited.alias = has_white_space(alias) ? slugify_alias(alias.toStdString()) : alias.toStdString();
    if (const QString title = w.detail_title(); title != shown.title) edited.title = title.toStdString();
    if (const QString target = w.detail_target(); target != shown.target) edited.target = target.toStdString();
    if (const QString category = w.detail_category(); category != shown.category)
        edited.category = category.toStdString();
    // What was typed here follows the edit form's rule; what the row already held stays.
    Status typed = take_typed_fields(edited, &before);
    // Tested before typed is looked at, so text brought back to the row's value clears an earlier
    // error and counts as no edit.
    if (edited == before) {
        w.set_detail_error(QString());
        return out;
    }
    // Both counts are taken before the edit, since afterwards the batch holds only the new state.
    // A difference in either one sets counts_changed.
    const auto counts = import::review_counts(*s.batch);
    const auto choices = import::plan_counts(*s.batch);
    // If the typed fields broke the rule, the batch is not touched and that status is reported
    // instead.
    Status done = typed.ok() ? import::edit_row_command(*s.batch, id, std::move(edited)) : typed;
    if (!done.ok()) {
        out.error = QString::fromStdString(friendly_error_text(done.message()));
        w.set_detail_error(*out.error);
        return out;
    }
    const ReviewRow* after = import::find_review_row(*s.batch, id);
    out.edited = true;
    out.counts_changed = import::review_counts(*s.batch) != counts || import::plan_counts(*s.batch) != choices;
    s.detail.row = id;
    // Taken from the batch rather than from the typed text, so it is the command as stored, or
    // nothing if the row is no longer found.
    s.detail.command = after ? after->command : std::nullopt;
    w.set_detail_error(QString());
    return out;
}

// The lambdas capture nothing: the handlers above look the session up when they run, so the view
// holds no pointer to a session that may have ended.
void install_review_handlers(ReviewView& w) {
    w.on_banner_action([] { banner_action(); });
    w.on_filter_changed([](int filter) { filter_selected(filter); });
    w.on_search_changed([](const QString& text) { search_changed(text); });
    w.on_row_selected([](int id) { row_selected(id); });
    w.on_mode_changed([](int mode) { import_mode_selected(mode); });
    w.on_row_checked([](int id, bool checked) { row_checked(id, checked); });
    w.on_check_all_changed([](bool checked) { check_all_changed(checked); });
    w.on_row_choice_changed([](int id, int choice) { row_choice_selected(id, choice); });
    w.on_bulk_choice([](int choice) { bulk_choice(choice); });
    w.on_remove_checked([] { remove_checked(); });
    w.on_detail_edited([] { detail_edited(); });
    w.on_reset_detail([] { reset_detail(); });
    w.on_choose_file([] { choose_file(); });
    w.on_commit_clicked([] { commit_clicked(); });
    w.on_confirm_commit([] { commit_review_batch(); });
    // Cancelling and closing the window take the same path, so the same rules decide both.
    w.on_cancel_clicked([] { request_review_close(); });
    w.on_close_requested([] { request_review_close(); });
}

}  // namespace murvale::app::review_detail
