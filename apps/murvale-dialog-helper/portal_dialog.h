#pragma once
// The desktop's FileChooser portal (org.freedesktop.portal.FileChooser) as the helper's dialog.

#include "dialog_flow.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace murvale::helper {

// The portal's answer; nothing when no portal is on the session bus (then Qt's dialog serves).
std::optional<PickResult> show_portal_dialog(const DialogJob& job,
                                             const std::vector<std::pair<std::string, std::string>>& types);

// The local path of a "file://" URI (empty host or localhost), percent-escapes decoded.
std::optional<std::string> local_path_of_uri(std::string_view uri);

}  // namespace murvale::helper
