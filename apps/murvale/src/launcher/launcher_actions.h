#pragma once
// The row action menu (what can be done with one command, with each action's key), copying the
// target, editing the command, and the launcher's actions that open another window or a panel.
// UI thread only; none of them waits.

#include "launcher/launcher_context.h"
#include "launcher/launcher_menu.h"
#include "services/launcher_row.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <string_view>

namespace murvale::app {

class LauncherWindow;

inline constexpr double kMenuWidth = 264;
inline constexpr std::string_view kCopyFailedPrefix = "无法复制：";
inline constexpr std::string_view kExtraArgsHint = "附加参数用于程序命令；F2 可编辑启动方式";
inline constexpr std::string_view kFailedCommandChangedPrefix = "命令已变化，请在管理中重新选择：";

// The entries for a row, in display order (Part of the menu: separators have empty texts).
QList<LauncherMenuEntry> row_menu_entries(const LauncherRow& row);
// 8 + 28 per entry + 7 per separator.
double row_menu_height(const QList<LauncherMenuEntry>& entries);

void open_row_menu(QPointer<LauncherWindow> window, int row, double x, double anchor_top, double anchor_bottom,
                   bool align_right);
void on_menu_action(QPointer<LauncherWindow> window, const QString& action, int row);
void copy_row(const SharedLauncherContext& context, QPointer<LauncherWindow> window, int row);
void edit_row(const SharedLauncherContext& context, QPointer<LauncherWindow> window, int row);

void open_manager(const SharedLauncherContext& context, QPointer<LauncherWindow> window);
void create_from_query(const SharedLauncherContext& context, QPointer<LauncherWindow> window);
void edit_failed_command(const SharedLauncherContext& context, QPointer<LauncherWindow> window);
void open_extra_args(const SharedLauncherContext& context, QPointer<LauncherWindow> window);
void open_settings(const SharedLauncherContext& context);
void discover_apps(const SharedLauncherContext& context, QPointer<LauncherWindow> window);
void import_commands(const SharedLauncherContext& context, QPointer<LauncherWindow> window);
void add_system_commands(const SharedLauncherContext& context, QPointer<LauncherWindow> window);

}  // namespace murvale::app
