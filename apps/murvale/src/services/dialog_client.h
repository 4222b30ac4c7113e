#pragma once
// The client of murvale-dialog-helper: one system dialog pick at a time, run on a short-lived
// worker thread, answered through a PendingPick. No time limit anywhere: a dialog left open for
// an hour keeps the worker (and the busy flag) for an hour.

#include "murvale/core/channel.h"
#include "murvale/core/dialog_protocol.h"
#include "murvale/core/result.h"

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

namespace murvale::app {

// One pick's result: chosen (the path as the picking side gave it), cancelled, or failed.
using PickOutcome = PickResult;
// Carries exactly one PickOutcome; disconnected when the picking side ended without one.
using PendingPick = ReplyReceiver<PickOutcome>;
using PickSender = ReplySender<PickOutcome>;

inline constexpr std::string_view kHelperBusy = "仍有一个文件选择器正在运行或退出中，请稍后再试";
inline constexpr std::string_view kHelperMissing = "独立选择器尚未安装；仅实验环境可启用该功能";
inline constexpr std::string_view kHelperRequestTooLong = "文件选择器请求超过 64 KiB";
inline constexpr std::string_view kHelperThreadFailedPrefix = "无法启动文件选择辅助线程：";
inline constexpr std::string_view kHelperStartFailedPrefix = "无法启动独立文件选择器：";
inline constexpr std::string_view kHelperNoInput = "无法打开文件选择辅助进程输入";
inline constexpr std::string_view kHelperNoOutput = "无法读取文件选择辅助进程输出";
inline constexpr std::string_view kHelperReplyMissing = "文件选择辅助进程响应缺失或超过限制";
inline constexpr std::string_view kHelperReplyInvalidPrefix = "文件选择辅助进程响应无效：";
inline constexpr std::string_view kHelperVersionMismatch = "文件选择辅助进程协议版本不兼容";

inline constexpr std::string_view kDialogHelperFileName = "murvale-dialog-helper";

// Set from the start of a pick until its helper has exited (the quit request and the restart
// guard hold back while it is set). The same flag as dialog_helper_running().
std::atomic<bool>& dialog_helper_busy();

// Where the helper program should be: murvale-dialog-helper beside the running executable, or
// the system's text when our own path cannot be read. Tests install their own.
using HelperLocator = std::function<Result<std::string>()>;
Result<std::string> default_dialog_helper_path();
// An empty locator restores the default.
void set_dialog_helper_locator(HelperLocator locator);

// UI thread. A PendingPick, or the refusal's sentence (the flag is then as before).
Result<PendingPick> run_dialog_helper(const DialogRequest& request);

// The outcome of one reply line as read (at most 65537 bytes, ending at the first line feed).
PickOutcome outcome_of_reply_line(std::string_view line);

}  // namespace murvale::app
