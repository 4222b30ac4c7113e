#pragma once
// Programs in a folder the user chose, as review candidates: the wait for the folder choice, the
// read-only scan on the worker thread "murvale-folder-discover", and the hand-off of its result
// to the review. The windows that start it (the integration window, the command manager) pass
// where their status texts go. UI thread, except the scan.

#include "murvale/core/channel.h"
#include "murvale/core/command.h"
#include "murvale/core/result.h"
#include "murvale/runtime/service.h"
#include "services/review_candidates.h"
#include "services/dialog_client.h"

#include <QString>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace murvale::app::integration {

inline constexpr std::string_view kFolderThreadName = "murvale-folder-discover";
inline constexpr int kFolderPollMs = 40;

using FolderScanMessage = Result<FolderScanResult>;
using StatusSink = std::function<void(const QString&)>;

// The scan itself, as the worker runs it.
FolderScanMessage scan_folder_for_review(const std::string& folder, const std::vector<Command>& library);

// After a folder was chosen: the progress text, the scan thread and the 40 ms wait for its
// result, whose outcome goes to every open window (show_folder_scan_notice). The wait is the
// application's, not the starting window's: closing that window drops only what `status` shows.
void start_folder_scan(const std::string& folder, const runtime::RuntimeService& service, const StatusSink& status);

// The wait for a pending folder choice on a 40 ms timer of its own, then start_folder_scan.
void wait_for_discovery_folder(PendingPick pick, const runtime::RuntimeService& service, StatusSink status);

}  // namespace murvale::app::integration
