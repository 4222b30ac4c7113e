/*
 * Builds the launcher's row menu and carries out the row and library actions behind it. Actions on
 * a listed row turn an index into a row, stop quietly if the window or the row is gone, and then
 * read the command again through load_command_for_row, so they work on what the library holds now
 * and not on what the list shows. Other windows are reached through the optional callbacks in the
 * shared context's neighbours. Failures end up as text in the launcher window, except that the
 * command manager's own result is dropped.
 */
#include "launcher/launcher_actions.h"

#include "launcher/launch_controller.h"
#include "launcher/launcher_window.h"
#include "murvale/core/shell_helpers.h"

#include <algorithm>

namespace murvale::app {

namespace {

// The length is passed along because a string_view need not end in a null byte.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
QString friendly(std::string_view error) { return qs(friendly_error_text(error)); }

// A row carries its target kind as a plain int, so the enum values are cast for every comparison
// here and below.
bool is_address_kind(int kind) {
    return kind == static_cast<int>(TargetKind::web) || kind == static_cast<int>(TargetKind::uri);
}

// A neighbour's refusal goes to the status line in the user's words.
void show_refusal(QPointer<LauncherWindow> weak, const Status& result) {
    // Success leaves the status line as it was; a window that closed in the meantime just loses
    // the message.
    if (result.ok()) return;
    if (LauncherWindow* window = weak.data()) window->set_status_text(friendly(result.message()));
}

}  // namespace

// Copy and edit are added for every row, so each separator always has an entry on both sides. A
// web row that is not a program gets open, separator, copy, separator, edit.
QList<LauncherMenuEntry> row_menu_entries(const LauncherRow& row) {
    const int kind = row.target_kind;
    const bool executable = kind == static_cast<int>(TargetKind::executable);
    QList<LauncherMenuEntry> entries;
    entries.push_back({QStringLiteral("open"), QStringLiteral("打开"), QStringLiteral("Enter")});
    // Running as administrator is offered for an executable target even when the row is not a
    // program, while extra arguments need a program row.
    if (executable || row.is_program)
        entries.push_back({QStringLiteral("admin"), QStringLiteral("以管理员身份运行"), QStringLiteral("Ctrl+Shift+Enter")});
    if (row.is_program) entries.push_back({QStringLiteral("args"), QStringLiteral("附加参数启动…"), QStringLiteral("Tab")});
    entries.push_back({});
    // Web and URI targets have no place on disk to show or to open a terminal in.
    if (!is_address_kind(kind)) {
        const bool folder = kind == static_cast<int>(TargetKind::folder);
        entries.push_back({QStringLiteral("locate"),
                           folder ? QStringLiteral("在资源管理器中打开") : QStringLiteral("打开文件所在的位置"),
                           QStringLiteral("Ctrl+D")});
        entries.push_back({QStringLiteral("terminal"), QStringLiteral("在终端中打开"), QStringLiteral("Ctrl+T")});
    }
    const QString copy_label = kind == static_cast<int>(TargetKind::web)   ? QStringLiteral("复制网址")
                               : kind == static_cast<int>(TargetKind::uri) ? QStringLiteral("复制地址")
                                                                           : QStringLiteral("复制路径");
    entries.push_back({QStringLiteral("copy"), copy_label, QStringLiteral("Ctrl+Shift+C")});
    entries.push_back({});
    entries.push_back({QStringLiteral("edit"), QStringLiteral("编辑命令"), QStringLiteral("F2")});
    return entries;
}

// A program row with a file target has seven entries and two separators: 8 + 7 * 28 + 2 * 7 = 218.
// A plain web row has three and two: 8 + 84 + 14 = 106.
double row_menu_height(const QList<LauncherMenuEntry>& entries) {
    double height = 8;
    for (const auto& e : entries) height += e.is_separator() ? 7 : 28;
    return height;
}

// Fills in the content, row and position first and opens the menu last, so it never opens with the
// previous row's entries. An index without a row leaves the menu state untouched.
void open_row_menu(QPointer<LauncherWindow> weak, int row_index, double x, double anchor_top, double anchor_bottom,
                   bool align_right) {
    LauncherWindow* window = weak.data();
    if (!window) return;
    const auto row = window->result_row(row_index);
    if (!row) return;
    QList<LauncherMenuEntry> entries = row_menu_entries(*row);
    // The height has to be taken before the next line moves the list away.
    window->set_menu_height(row_menu_height(entries));
    window->set_menu_entries(std::move(entries));
    window->set_menu_row(row_index);
    // With align_right the menu's right edge sits at x, otherwise its left edge does. The left
    // edge is then held between 8 and 408: a right-aligned menu at x = 200 would start at -64 and
    // is moved to 8.
    window->set_menu_left(std::clamp(align_right ? x - kMenuWidth : x, 8.0, 408.0));
    window->set_menu_anchor_top(anchor_top);
    window->set_menu_anchor_bottom(anchor_bottom);
    // The keyboard mark counts for one opening only. It is read here to focus the first entry (-1
    // means none) and cleared on the next line; clearing it first would lose the focus.
    window->set_menu_focus_index(window->menu_from_keyboard() ? 0 : -1);
    window->set_menu_from_keyboard(false);
    window->set_menu_open(true);
}

void on_menu_action(QPointer<LauncherWindow> weak, const QString& action, int row) {
    LauncherWindow* window = weak.data();
    if (!window) return;
    // Through the window's callbacks, so an entry does exactly what its key does.
    if (action == QLatin1String("open")) {
        window->invoke_launch_row(row);
    } else if (action == QLatin1String("admin")) {
        window->invoke_launch_row_as_admin(row);
    } else if (action == QLatin1String("args")) {
        // The extra-arguments handler takes no row and works on the selected one, so the selection
        // must move to the menu's row first.
        window->set_selected_index(row);
        window->invoke_open_extra_args();
    } else if (action == QLatin1String("locate")) {
        window->invoke_locate_row(row);
    } else if (action == QLatin1String("terminal")) {
        window->invoke_open_terminal_row(row);
    } else if (action == QLatin1String("copy")) {
        window->invoke_copy_row(row);
    } else if (action == QLatin1String("edit")) {
        window->invoke_edit_row(row);
    }
}

// Copies the target from the freshly loaded command; a failed load leaves the clipboard alone and
// puts the reason in the status line.
void copy_row(const SharedLauncherContext& context, QPointer<LauncherWindow> weak, int row_index) {
    LauncherWindow* window = weak.data();
    if (!window) return;
    const auto row = window->result_row(row_index);
    if (!row) return;
    auto command = load_command_for_row(context->service, *row);
    if (!command.ok()) {
        window->set_status_text(qs(kCopyFailedPrefix) + friendly(command.message()));
        return;
    }
    const QString target = QString::fromStdString(command->target);
    // The window copies from a text property of its own: the target is put in, copied, and the
    // property emptied again. Emptying it before the copy would leave nothing to copy.
    window->set_clipboard_text(target);
    window->copy_clipboard_selection();
    window->set_clipboard_text(QString());
    // The same three-way choice as the menu's copy label, so the status names what the entry
    // promised.
    const QString word = row->target_kind == static_cast<int>(TargetKind::web)   ? QStringLiteral("网址")
                         : row->target_kind == static_cast<int>(TargetKind::uri) ? QStringLiteral("地址")
                                                                                 : QStringLiteral("路径");
    window->set_status_text(QStringLiteral("已复制") + word + QStringLiteral("：") + target);
}

void edit_row(const SharedLauncherContext& context, QPointer<LauncherWindow> weak, int row_index) {
    LauncherWindow* window = weak.data();
    if (!window) return;
    const auto row = window->result_row(row_index);
    if (!row) return;
    auto command = load_command_for_row(context->service, *row);
    if (!command.ok()) {
        window->set_status_text(friendly(command.message()));
        return;
    }
    // Calling an empty std::function throws, hence the test before each neighbour call.
    if (context->neighbours.open_command_manager) (void)context->neighbours.open_command_manager(*command);
}

void open_manager(const SharedLauncherContext& context, QPointer<LauncherWindow> weak) {
    // The window is used only as a sign that the launcher still exists; nullopt opens the manager
    // without a command.
    if (!weak) return;
    if (context->neighbours.open_command_manager) (void)context->neighbours.open_command_manager(std::nullopt);
}

void create_from_query(const SharedLauncherContext& context, QPointer<LauncherWindow> weak) {
    LauncherWindow* window = weak.data();
    if (!window) return;
    // The draft is built from the query as it stands at this moment and handed over without being
    // stored here.
    Command draft = draft_from_launcher_input(window->query().toStdString());
    if (context->neighbours.open_command_manager) (void)context->neighbours.open_command_manager(draft);
}

void edit_failed_command(const SharedLauncherContext& context, QPointer<LauncherWindow> weak) {
    LauncherWindow* window = weak.data();
    if (!window) return;
    // Uses the row kept with the failure, not an index, because the result list may have changed
    // since. A load error replaces the failure details instead of going to the status line.
    auto command = load_command_for_row(context->service, window->failed_row());
    if (!command.ok()) {
        window->set_info_details(qs(kFailedCommandChangedPrefix) + friendly(command.message()));
        return;
    }
    if (context->neighbours.open_command_manager) (void)context->neighbours.open_command_manager(*command);
}

void open_extra_args(const SharedLauncherContext& context, QPointer<LauncherWindow> weak) {
    LauncherWindow* window = weak.data();
    if (!window) return;
    const auto row = window->result_row(window->selected_index());
    if (!row) return;
    auto command = load_command_for_row(context->service, *row);
    // The kind is checked on the loaded command, not on the row. A command that fails to load and
    // one that is not a program both end at the same hint below.
    if (command.ok() && command->kind == CommandKind::program) {
        window->set_extra_args_open(true);
        window->focus_extra_args();
        return;
    }
    window->set_status_text(qs(kExtraArgsHint));
}

void open_settings(const SharedLauncherContext& context) {
    if (context->neighbours.open_settings_window) context->neighbours.open_settings_window();
}

void discover_apps(const SharedLauncherContext& context, QPointer<LauncherWindow> window) {
    // Without a callback nothing happens; with one, only a failed status reaches the status line.
    // The two functions below follow the same pattern.
    if (context->neighbours.show_integration_window) show_refusal(window, context->neighbours.show_integration_window());
}

void import_commands(const SharedLauncherContext& context, QPointer<LauncherWindow> window) {
    if (context->neighbours.open_import_review_window)
        show_refusal(window, context->neighbours.open_import_review_window());
}

void add_system_commands(const SharedLauncherContext& context, QPointer<LauncherWindow> window) {
    if (context->neighbours.build_system_commands_batch)
        show_refusal(window, context->neighbours.build_system_commands_batch());
}

}  // namespace murvale::app
