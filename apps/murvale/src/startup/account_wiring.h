#pragma once
// The account and sync window in the running program: its controller's context and environment,
// the tray's 0x800B entry, the sync host's status hook, and the entries of the command manager
// and the settings window.

#include "account/account_view.h"
#include "murvale/runtime/service.h"

#include <filesystem>
#include <optional>
#include <string>

namespace murvale::app {

// Start-up, after the runtime data service is open. `make_window` builds the window.
void install_account_controller(const runtime::RuntimeService& service, const std::filesystem::path& data_dir,
                                const std::optional<std::string>& server, AccountViewFactory make_window);
// The end of the program: the window and the controller's state go before the toolkit.
void drop_account_controller();

}  // namespace murvale::app
