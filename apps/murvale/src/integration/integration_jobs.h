#pragma once
// The work behind the integration window: the status check that reads the real state of the
// three entries, the apply that installs, repairs or removes them as the switches say and then
// checks again, and the start-up's cleanup mode. The job bodies run on their own short-lived
// threads and touch no window; each sends exactly one message on its own reply slot.

#include "integration/integration_entries.h"
#include "murvale/core/channel.h"
#include "murvale/core/result.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace murvale::app::integration {

// Linux keeps 15 bytes of a thread name, and the two long names would both read
// "murvale-integra"; these short ones tell the jobs apart.
inline constexpr std::string_view kStatusThreadName = "murvale-int-chk";
inline constexpr std::string_view kApplyThreadName = "murvale-int-app";
inline constexpr std::string_view kWorkerEnded = "Windows 集成工作线程已退出";

using StatusMessage = Result<EntryStates>;

struct IntegrationApplyRequest {
    std::filesystem::path data_dir;
    std::filesystem::path executable;
    std::array<bool, 3> wanted{};
};

struct IntegrationApplyOutcome {
    // The states after the work, with the partial-failure text when some step failed; or the
    // failure alone.
    std::optional<EntryStates> states;
    std::optional<std::string> partial;
    std::optional<std::string> failure;
};

// The bodies of the two job threads.
void check_integration_status(const std::filesystem::path& data_dir, const std::filesystem::path& exe,
                              ReplySender<StatusMessage> tx, const EntryIo& io = {});
IntegrationApplyOutcome apply_integration_entries(const IntegrationApplyRequest& request, const EntryIo& io = {});

// Start the named job thread; the system's text when no thread can be had.
Result<ReplyReceiver<StatusMessage>> start_integration_status_job(std::filesystem::path data_dir,
                                                                  std::filesystem::path exe, EntryIo io = {});
Result<ReplyReceiver<IntegrationApplyOutcome>> start_integration_apply_job(IntegrationApplyRequest request,
                                                                           EntryIo io = {});

// --cleanup-windows-integration: removes this data directory's own entries, creates nothing.
Status run_integration_cleanup(const std::filesystem::path& data_dir, const std::filesystem::path& exe,
                               const EntryIo& io = {});

}  // namespace murvale::app::integration
