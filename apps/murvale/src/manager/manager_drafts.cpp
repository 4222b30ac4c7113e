// Drafts and the edit form: loading a command into the form, the unsaved-changes test, the guarded
// switch with its save-or-discard prompt, new, discard and duplicate, the row editors and the
// alias suggestion.

#include "manager/manager_internal.h"
#include "murvale/core/command_rules.h"
#include "murvale/core/shell_helpers.h"

#include <limits>

namespace murvale::app {

using namespace manager_detail;

namespace {

QStringList to_rows(const std::vector<std::string>& items) {
    QStringList out;
    out.reserve(static_cast<qsizetype>(items.size()));
    for (const auto& s : items) out.push_back(qs(s));
    return out;
}

// Order and blank rows count: the rows "a" and "" against the single item "a" differ in size, 2 to
// 1, so a freshly added empty row already makes the draft unsaved.
bool rows_equal(const QStringList& rows, const std::vector<std::string>& items) {
    if (rows.size() != static_cast<qsizetype>(items.size())) return false;
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (rows[i].toStdString() != items[static_cast<std::size_t>(i)]) return false;
    return true;
}

// An empty result means there is nothing to offer; apply_alias_replacement then does nothing.
QString suggestion_for(const QString& alias) { return qs(suggest_alias_without_spaces(ss(alias))); }

constexpr int kMaxExtraAliasRows = static_cast<int>(kMaxExtraAliases);

}  // namespace

// A map with A=1 and B=2 gives "A=1", a line feed, "B=2", with no line feed at the end; an empty
// map gives empty text. Both the form and the unsaved-changes test use this rendering, so an
// untouched form compares equal.
QString render_env(const std::map<std::string, std::string>& env) {
    std::string out;
    for (const auto& [name, value] : env) {
        // Each entry writes at least its equals sign, so empty text reliably means that this is
        // the first entry.
        if (!out.empty()) out += '\n';
        out += name;
        out += '=';
        out += value;
    }
    return qs(out);
}

bool draft_has_unsaved_changes(const ManagerView& w, const std::optional<Command>& baseline) {
    // Without a baseline the form is measured against a blank command, so a new draft that arrives
    // with filled-in fields counts as unsaved from the start.
    const Command reference = baseline ? *baseline : new_command("", "", "");
    // Exact, byte for byte, in this order; the first difference decides.
    if (ss(w.draft_alias()) != reference.alias) return true;
    if (ss(w.draft_category()) != reference.category) return true;
    if (!rows_equal(w.draft_extra_aliases(), reference.extra_aliases)) return true;
    if (ss(w.draft_title()) != reference.title) return true;
    if (ss(w.draft_target()) != reference.target) return true;
    if (ss(w.draft_workdir()) != reference.working_dir) return true;
    if (w.draft_enabled() != reference.enabled) return true;
    // Has to use the same numbers as fill_edit_form, 1 for a program and 0 for anything else;
    // otherwise a freshly loaded command would look changed.
    if (w.draft_kind() != (reference.kind == CommandKind::program ? 1 : 0)) return true;
    if (!rows_equal(w.draft_args(), reference.args)) return true;
    // Compares the text, not the parsed variables: swapping the lines A=1 and B=2 counts as a
    // change although the variables stay the same.
    return w.draft_env() != render_env(reference.env);
}

// Writes to the window only. The baseline belongs to the caller, and open_draft replaces it right
// after this call.
void fill_edit_form(ManagerView& w, const Command& command) {
    w.set_editor_scroll(0);
    // Opens the advanced part whenever the command is a program or has a working directory,
    // arguments or environment, so that filled values are not hidden.
    w.set_advanced_expanded(command.kind == CommandKind::program || !command.working_dir.empty() ||
                            !command.args.empty() || !command.env.empty());
    w.set_draft_alias(qs(command.alias));
    w.set_alias_suggestion(suggestion_for(qs(command.alias)));
    w.set_draft_category(qs(command.category));
    w.set_extra_aliases_expanded(!command.extra_aliases.empty());
    w.set_draft_extra_aliases(to_rows(command.extra_aliases));
    w.set_draft_title(qs(command.title));
    w.set_draft_target(qs(command.target));
    w.set_draft_args(to_rows(command.args));
    w.set_draft_workdir(qs(command.working_dir));
    w.set_draft_env(render_env(command.env));
    // Id 0 marks a command that has not been saved yet, the same test open_draft uses for the
    // title and the baseline.
    w.set_draft_is_saved(command.id != 0);
    w.set_confirm_visible(false);
    w.set_draft_kind(command.kind == CommandKind::program ? 1 : 0);
    w.set_draft_enabled(command.enabled);
    // Only provisional: open_draft computes the flag again once the new baseline is in place.
    w.set_dirty(false);
}

// Takes the values as the form holds them, unparsed and without looking at the baseline, so two
// snapshots can be compared to see whether the form changed between them.
DraftSnapshot snapshot_draft_fields(const ManagerView& w) {
    DraftSnapshot s;
    s.alias = w.draft_alias();
    s.extra_aliases = w.draft_extra_aliases();
    s.category = w.draft_category();
    s.title = w.draft_title();
    s.target = w.draft_target();
    s.working_dir = w.draft_workdir();
    s.args = w.draft_args();
    s.env = w.draft_env();
    s.enabled = w.draft_enabled();
    s.kind = w.draft_kind();
    return s;
}

namespace manager_detail {

Command empty_command() { return new_command("", "", ""); }

// Needs an open window, since c.window is dereferenced unchecked.
bool draft_dirty(const ManagerController& c) { return draft_has_unsaved_changes(*c.window, c.baseline); }

// Replaces the form without asking, so unsaved edits must be dealt with before;
// switch_draft_guarded is the entry that asks. Besides the form it resets baseline, pending
// action, prompt, armed flags and notice, so nothing from the previous draft carries over.
void open_draft(ManagerController& c, Command command) {
    ManagerView& w = *c.window;
    w.set_editor_title(command.id == 0 ? QStringLiteral("新建命令") : QStringLiteral("编辑命令"));
    // Title and form are filled first, because the command may be moved into the baseline just
    // below.
    fill_edit_form(w, command);
    // A new draft never has a baseline, even when it arrives with filled-in fields.
    if (command.id != 0)
        c.baseline = std::move(command);
    else
        c.baseline.reset();
    c.pending = {};
    w.set_confirm_visible(false);
    c.continue_after_save = false;
    c.delete_armed = false;
    c.bulk_delete_armed = false;
    w.set_notice_title(QString());
    // Has to follow the baseline change. A saved command normally compares clean here, while one
    // with id 0 and a filled-in title is dirty at once.
    w.set_dirty(draft_dirty(c));
}

// Returns true only if the command is in the form now. On false it waits in c.pending behind the
// prompt, and callers must leave the current row and the status text alone.
bool switch_draft_guarded(ManagerController& c, Command command) {
    if (draft_dirty(c)) {
        c.pending = PendingDraftAction::open(std::move(command));
        prompt_save_or_discard(c);
        c.window->set_status_text(QStringLiteral("有未保存的修改，请保存、不保存或返回编辑。"));
        return false;
    }
    open_draft(c, std::move(command));
    return true;
}

// The caller sets c.pending first, since its kind decides between "save and close" and "save and
// continue". This only shows the question; discard_draft carries out the pending action when the
// edits are given up.
void prompt_save_or_discard(ManagerController& c) {
    ManagerView& w = *c.window;
    // The name shown falls back from title to alias to the words for a new command, so the prompt
    // never quotes an empty name.
    QString name = w.draft_title();
    if (name.isEmpty()) name = w.draft_alias();
    if (name.isEmpty()) name = QStringLiteral("新建命令");
    // This prompt takes over the confirm area, so flags left by an earlier question are cleared
    // with it.
    c.continue_after_save = false;
    c.delete_armed = false;
    c.bulk_delete_armed = false;
    w.set_confirm_kind(3);
    w.set_confirm_title(QStringLiteral("「") + quoted_name(name) + QStringLiteral("」还没保存"));
    w.set_confirm_message(QStringLiteral("保存后才会生效。继续之前要保存这些修改吗？"));
    w.set_confirm_accept_text(c.pending.kind == PendingDraftAction::Kind::close_window ? QStringLiteral("保存并关闭")
                                                                                        : QStringLiteral("保存并继续"));
    w.set_confirm_discard_text(QStringLiteral("不保存"));
    w.set_confirm_cancel_text(QStringLiteral("返回编辑"));
    w.set_confirm_visible(true);
}

// Carries out the action that waited behind the prompt. Each case goes through open_draft, which
// overwrites the edits; with nothing pending only the prompt is hidden and the form keeps its
// text.
After discard_draft(ManagerController& c, const ManagerEnvironment& env, const WeakManagerSlot& weak) {
    ManagerView& w = *c.window;
    w.set_confirm_visible(false);
    c.continue_after_save = false;
    // Taken out first because open_draft clears c.pending. The explicit reset is needed as well:
    // moving the struct only copies its enum, so the old kind would remain.
    PendingDraftAction action = std::move(c.pending);
    c.pending = {};
    switch (action.kind) {
        case PendingDraftAction::Kind::none: return {};
        case PendingDraftAction::Kind::open_command: {
            // Read before the command is moved into open_draft, because the row lookup afterwards
            // still needs it.
            const std::int64_t id = action.command->id;
            open_draft(c, std::move(*action.command));
            // The list marks what the form now holds, as the click that asked for it would have.
            w.set_current_row(listed_row_of(c, id));
            // The form can be dirty right after the switch: a pending command with id 0 and
            // filled-in fields has no baseline. The status then says that the draft now shown is
            // still unsaved.
            w.set_status_text(w.dirty() ? QStringLiteral("已放弃先前改动；当前草稿尚未保存")
                                        : QStringLiteral("已放弃未保存改动"));
            return {};
        }
        case PendingDraftAction::Kind::enter_batch:
            // Passes a copy of the baseline, as open_draft assigns to c.baseline itself. Going
            // back to it removes the edits before batch mode hides the question of saving them.
            open_draft(c, c.baseline ? *c.baseline : empty_command());
            w.set_batch_mode(true);
            // Selection and shown count are emptied together, and before the rows are rebuilt, so
            // that batch mode starts with nothing selected.
            c.selection.clear();
            w.set_selected_count(0);
            refresh_rows(c, env);
            w.set_status_text(QStringLiteral("已放弃未保存改动；请选择命令进行批量操作"));
            return {};
        case PendingDraftAction::Kind::close_window:
            // Putting the baseline back makes the draft clean. Without it the repeated close
            // request would find the same edits and ask again.
            open_draft(c, c.baseline ? *c.baseline : empty_command());
            // The close is decided again once this handler let go of the controller.
            return [weak] {
                if (SharedManagerSlot s = weak.lock()) handle_manager_close_request(s);
            };
    }
    return {};
}

// The weak slot is handed on because the closing case returns an After that needs to find the slot
// again.
void discard_draft_handler(const WeakManagerSlot& weak) {
    with_controller(weak, [weak](ManagerController& c, const ManagerEnvironment& env) -> After {
        if (c.window->busy()) return {};
        return discard_draft(c, env, weak);
    });
}

void start_new_command(const WeakManagerSlot& weak) {
    with_controller(weak, [](ManagerController& c, const ManagerEnvironment&) -> After {
        ManagerView& w = *c.window;
        if (w.busy() || w.batch_mode()) return {};
        // Row and status change only after a real switch. If the prompt came up instead, the old
        // draft is still in the form and its row stays marked.
        if (switch_draft_guarded(c, empty_command())) {
            w.set_current_row(-1);
            w.set_status_text(QStringLiteral("目标可以暂不存在；别名必须唯一。"));
        }
        return {};
    });
}

// Asks even when the draft is clean, unlike switch_draft_guarded. The pending command is the
// draft's own baseline, or a blank one for a new draft, so discarding simply reloads the form to
// its starting state.
void confirm_discard_draft(const WeakManagerSlot& weak) {
    with_controller(weak, [](ManagerController& c, const ManagerEnvironment&) -> After {
        if (c.window->busy()) return {};
        c.pending = PendingDraftAction::open(c.baseline ? *c.baseline : empty_command());
        prompt_save_or_discard(c);
        c.window->set_status_text(QStringLiteral("确认放弃当前未保存改动？"));
        return {};
    });
}

// Requires a baseline, so a draft that was never saved cannot be duplicated. The copy is made from
// the baseline and not from the form: with unsaved edits the prompt comes first, and the waiting
// copy does not contain them.
void duplicate_to_draft(const WeakManagerSlot& weak) {
    with_controller(weak, [](ManagerController& c, const ManagerEnvironment&) -> After {
        if (c.window->busy() || !c.baseline) return {};
        if (switch_draft_guarded(c, copy_command_as_draft(*c.baseline))) {
            c.window->set_current_row(-1);
            c.window->set_status_text(QStringLiteral("命令已复制到草稿，请填写新的唯一别名后保存。"));
        }
        return {};
    });
}

namespace {

// The two row lists of the form: extra aliases (at most 16 rows) and arguments.
struct RowList {
    // Member pointers let one add, remove and edit routine serve both lists. set_rows replaces the
    // whole list, set_row a single item.
    QStringList (ManagerView::*rows)() const;
    void (ManagerView::*set_rows)(const QStringList&);
    void (ManagerView::*set_row)(int, const QString&);
    int limit;
};
constexpr RowList kExtraAliasRows{&ManagerView::draft_extra_aliases, &ManagerView::set_draft_extra_aliases,
                                  &ManagerView::set_draft_extra_alias_row, kMaxExtraAliasRows};
constexpr RowList kArgRows{&ManagerView::draft_args, &ManagerView::set_draft_args, &ManagerView::set_draft_arg_row,
                           std::numeric_limits<int>::max()};

// Reads the rows, appends a blank one and writes the whole list back. With a limit of 16, a list
// of 15 grows to 16 and the next call returns without a change.
void add_row(const WeakManagerSlot& weak, RowList list) {
    with_controller(weak, [list](ManagerController& c, const ManagerEnvironment&) -> After {
        ManagerView& w = *c.window;
        if (w.busy()) return {};
        QStringList rows = (w.*list.rows)();
        if (rows.size() >= list.limit) return {};  // not even the dirty test
        rows.push_back(QString());
        (w.*list.set_rows)(rows);
        w.set_dirty(draft_dirty(c));
        return {};
    });
}

void remove_row(const WeakManagerSlot& weak, RowList list, int row) {
    with_controller(weak, [list, row](ManagerController& c, const ManagerEnvironment&) -> After {
        ManagerView& w = *c.window;
        if (w.busy()) return {};
        QStringList rows = (w.*list.rows)();
        // The index comes from the window and is checked against the rows read just now, so an
        // index that no longer fits is ignored.
        if (row < 0 || row >= rows.size()) return {};
        rows.removeAt(row);
        (w.*list.set_rows)(rows);
        w.set_dirty(draft_dirty(c));
        return {};
    });
}

// In place: the row being typed in keeps its item.
void edit_row(const WeakManagerSlot& weak, RowList list, int row, const QString& text) {
    // The text is captured by value because with_controller may run this body on a later turn,
    // when the caller's string could be gone.
    with_controller(weak, [list, row, text](ManagerController& c, const ManagerEnvironment&) -> After {
        ManagerView& w = *c.window;
        if (w.busy() || row < 0) return {};
        (w.*list.set_row)(row, text);
        w.set_dirty(draft_dirty(c));
        return {};
    });
}

}  // namespace

void add_extra_alias_row(const WeakManagerSlot& weak) { add_row(weak, kExtraAliasRows); }
void remove_extra_alias_row(const WeakManagerSlot& weak, int row) { remove_row(weak, kExtraAliasRows, row); }
void edit_extra_alias_row(const WeakManagerSlot& weak, int row, const QString& text) {
    edit_row(weak, kExtraAliasRows, row, text);
}
void add_arg_row(const WeakManagerSlot& weak) { add_row(weak, kArgRows); }
void remove_arg_row(const WeakManagerSlot& weak, int row) { remove_row(weak, kArgRows, row); }
void edit_arg_row(const WeakManagerSlot& weak, int row, const QString& text) { edit_row(weak, kArgRows, row, text); }

// Runs the follow-up work of an edit: the old notice title is cleared, and the suggestion and
// dirty flag are worked out from the form's present values, so undoing an edit by hand makes the
// draft clean again.
void on_draft_edited(const WeakManagerSlot& weak) {
    // Never ignored: typing goes on while an action runs.
    with_controller(weak, [](ManagerController& c, const ManagerEnvironment&) -> After {
        ManagerView& w = *c.window;
        w.set_notice_title(QString());
        w.set_notice_serial(w.notice_serial() + 1);
        w.set_alias_suggestion(suggestion_for(w.draft_alias()));
        w.set_dirty(draft_dirty(c));
        return {};
    });
}

void apply_alias_replacement(const WeakManagerSlot& weak) {
    with_controller(weak, [](ManagerController& c, const ManagerEnvironment&) -> After {
        ManagerView& w = *c.window;
        if (w.busy() || w.alias_suggestion().isEmpty()) return {};
        // The suggestion is copied into the alias before it is cleared; the other way round the
        // text would be lost. The dirty test comes last so that it sees the new alias.
        w.set_draft_alias(w.alias_suggestion());
        w.set_alias_suggestion(QString());
        w.set_dirty(draft_dirty(c));
        return {};
    });
}

}  // namespace manager_detail
}  // namespace murvale::app
