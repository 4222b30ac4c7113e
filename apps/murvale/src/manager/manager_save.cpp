// Saving the draft: the command it becomes, the request to the store queue, and the reply with
// its reload, refresh and continuation.

#include "manager/manager_internal.h"
#include "murvale/core/cli.h"
#include "murvale/core/command_rules.h"
#include "murvale/core/shell_helpers.h"
#include "murvale/core/text.h"
#include "murvale/platform/clock.h"
#include "services/deferred_jobs.h"

#include <set>

namespace murvale::app {

using namespace manager_detail;

namespace {

// Trims first, so only white space between other characters counts: " a b " gives true, " ab "
// gives false.
bool has_inner_white_space(const std::string& text) {
    const std::string_view trimmed = text::trim_view(text);
    // The loop has no step of its own: next_code_point moves pos past each whole character.
    for (std::size_t pos = 0; pos < trimmed.size();)
        if (text::is_white_space(text::next_code_point(trimmed, pos))) return true;
    return false;
}

// An alias with white space inside becomes its slug; white space only at its ends stays for the
// store to trim.
void replace_inner_spaces(std::string& alias, bool& replaced) {
    // A blank alias is left as it is. The flag is only ever raised here, so one flag can gather
    // the result over several aliases; the caller clears it first.
    if (text::trim_view(alias).empty() || !has_inner_white_space(alias)) return;
    alias = slugify_alias(alias);
    replaced = true;
}

}  // namespace

// One bad line fails the whole text, so the caller never gets a partial map.
Result<std::map<std::string, std::string>> parse_env_lines(const QString& input) {
    std::map<std::string, std::string> env;
    for (const std::string& line : cli::split_lines(ss(input))) {
        if (text::trim_view(line).empty()) continue;
        // Only the first '=' splits the line: "OPTS=a=b" gives the name OPTS and the value "a=b".
        const auto eq = line.find('=');
        if (eq == std::string::npos) return make_error("环境变量格式错误：每行需要 NAME=值");
        std::string name = text::trim(std::string_view(line).substr(0, eq));
        // Names are compared after trimming, so "A=1" followed by " A =2" counts as a duplicate.
        if (name.empty() || env.contains(name)) return make_error("环境变量格式错误：名称为空或重复");
        // The value keeps its spaces: "A = x" stores " x" under A.
        env.emplace(std::move(name), line.substr(eq + 1));
    }
    return env;
}

// Builds the command from the form without changing the window or the store. Starting from the
// baseline carries over what the form does not set, such as the id and the revision.
Result<Command> command_from_draft(const ManagerView& w, const std::optional<Command>& baseline,
                                   bool& aliases_replaced) {
    Command command = baseline ? *baseline : new_command("", "", "");
    command.alias = ss(w.draft_alias());
    command.category = ss(w.draft_category());
    command.extra_aliases.clear();
    for (const QString& row : w.draft_extra_aliases()) command.extra_aliases.push_back(ss(row));
    command.title = ss(w.draft_title());
    command.target = ss(w.draft_target());
    command.enabled = w.draft_enabled();
    command.kind = w.draft_kind() != 0 ? CommandKind::program : CommandKind::open;
    command.working_dir = text::trim(ss(w.draft_workdir()));
    // Cleared for both kinds: a program turned into an open command loses its arguments and
    // environment, and malformed environment text does not stop an open command from being saved.
    command.args.clear();
    command.env.clear();
    if (command.kind == CommandKind::program) {
        for (const QString& row : w.draft_args()) command.args.push_back(ss(row));
        auto env = parse_env_lines(w.draft_env());
        if (!env.ok()) return env.error();
        command.env = std::move(*env);
    }
    // As the form folds a pasted line break; a value written another way is folded here.
    MURVALE_TRY(take_typed_fields(command, baseline ? &*baseline : nullptr));
    aliases_replaced = false;
    replace_inner_spaces(command.alias, aliases_replaced);
    for (auto& extra : command.extra_aliases) replace_inner_spaces(extra, aliases_replaced);
    return command;
}

namespace manager_detail {

namespace {

// Handles three outcomes: no reply, a refused save, and a stored command. Both failures leave the
// draft and the baseline alone but drop the continuation, so a later plain save does not set it
// off.
After on_command_save_done(ManagerController& c, const ManagerEnvironment& env,
                           std::optional<Result<runtime::SaveOutcome>> reply, bool aliases_replaced) {
    ManagerView& w = *c.window;
    if (!reply) {
        c.continue_after_save = false;
        show_operation_failed(w, "保存工作未完成，请重启后检查数据。");
        return {};
    }
    if (!reply->ok()) {
        c.continue_after_save = false;
        show_operation_failed(w, "未保存：" + reply->message());
        return {};
    }
    runtime::SaveOutcome& outcome = **reply;
    const Command stored = outcome.command;
    if (env.send_local_change) env.send_local_change(platform::unix_time_millis());
    fill_edit_form(w, stored);
    c.baseline = stored;
    w.set_editor_title(QStringLiteral("编辑命令"));
    const bool go_on = c.continue_after_save;
    c.continue_after_save = false;
    w.set_confirm_visible(false);
    // Needs the new baseline: the filters find the highlighted row by its id, and highlight none
    // when the current filters hide the saved command.
    apply_manager_filters(c, env);
    QString status;
    // A backup warning is not a failed save; the command is already stored.
    if (!outcome.backup_warning)
        status = QStringLiteral("已保存 · 备份已更新");
    else
        status = QStringLiteral("已保存；备份未完成：") + qs(friendly_error_text(*outcome.backup_warning));
    if (aliases_replaced) status += QStringLiteral(" · 别名中的空格已替换为 -");
    w.set_status_text(status);
    show_manager_toast(w, QStringLiteral("已保存"));
    // Must follow the toast, which empties the notice title and would hide this notice.
    if (outcome.backup_warning)
        show_manager_notice(w, 3, QStringLiteral("命令已保存，备份未完成"), qs(friendly_error_text(*outcome.backup_warning)));
    if (go_on) {
        // A waiting copy of the command just saved (the discard button's prompt) would reopen the
        // old revision, and the next save would be refused: it becomes the stored command.
        if (c.pending.kind == PendingDraftAction::Kind::open_command && c.pending.command &&
            c.pending.command->id != 0 && c.pending.command->id == stored.id)
            c.pending.command = stored;
        schedule_continue_after_confirmed_save(QPointer<ManagerShellView>(c.shell.get()));
    } else {
        // A plain save also forgets any action still waiting from an earlier prompt.
        c.pending = {};
    }
    // Returned rather than called here, so it runs once the controller is released; the callback
    // is copied for that.
    return [refresh = env.refresh_launcher] {
        if (refresh) refresh();
    };
}

}  // namespace

// Checks the draft, queues the save and returns; the reply timer later hands the result to
// on_command_save_done.
void submit_draft_save(const WeakManagerSlot& weak) {
    with_controller(weak, [weak](ManagerController& c, const ManagerEnvironment& env) -> After {
        ManagerView& w = *c.window;
        if (w.busy()) return {};
        bool aliases_replaced = false;
        auto command = command_from_draft(w, c.baseline, aliases_replaced);
        if (!command.ok()) {
            c.continue_after_save = false;
            show_operation_failed(w, command.message());
            return {};
        }
        auto reply = runtime::request_save_command(env.service, std::move(*command));
        if (!reply.ok()) {
            c.continue_after_save = false;
            show_operation_failed(w, reply.message());
            return {};
        }
        // Set only once the request is accepted, so the early returns above have no busy state to
        // undo.
        w.set_busy(true);
        w.set_status_text(QStringLiteral("正在保存命令并更新备份…"));
        start_reply_timer<Result<runtime::SaveOutcome>>(
            c, weak, std::move(*reply),
            [aliases_replaced](ManagerController& ctl, const ManagerEnvironment& e,
                               std::optional<Result<runtime::SaveOutcome>> r) {
                return on_command_save_done(ctl, e, std::move(r), aliases_replaced);
            });
        return {};
    });
}

}  // namespace manager_detail
}  // namespace murvale::app
