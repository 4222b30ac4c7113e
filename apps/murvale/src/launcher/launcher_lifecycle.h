#pragma once
// The launcher's show, hide and guarded quit, and the window's move and resize requests. The
// geometry itself (monitors, work areas, the placement retries) is the shell's placement code;
// this decides when it runs and what a show or a hide also does.

#include "launcher/launcher_context.h"
#include "murvale/core/result.h"

#include <QPointer>

#include <string_view>

namespace murvale::app {

class LauncherWindow;

inline constexpr std::string_view kShowFailedPrefix = "无法显示窗口：";
inline constexpr std::string_view kQuitDialogOpen = "系统文件窗口还没关闭。请先关闭文件选择窗口，Murvale 会随后退出。";
inline constexpr std::string_view kQuitReviewCommitting = "数据库写入正在完成；请等候提交结果，不能直接中止。";
inline constexpr std::string_view kQuitUnsavedEdits = "请先保存或处理未保存的修改，再退出 Murvale。";
// The manager's notice heading for a refused quit.
inline constexpr std::string_view kQuitRefusedTitle = "未能退出 Murvale";

void show_launcher(const SharedLauncherContext& context, QPointer<LauncherWindow> window);
void hide_launcher(const SharedLauncherContext& context, QPointer<LauncherWindow> window);
void request_quit(const SharedLauncherContext& context, QPointer<LauncherWindow> window);
void resize_to_content(QPointer<LauncherWindow> window);
void drag_window(QPointer<LauncherWindow> window);

}  // namespace murvale::app
