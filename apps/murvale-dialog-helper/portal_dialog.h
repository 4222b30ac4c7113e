#pragma once
// The desktop's FileChooser portal (org.freedesktop.portal.FileChooser) as the helper's dialog.

#include "dialog_flow.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace murvale::helper {

// The portal's answer; nothing when no portal is on the session bus (then Qt's dialog serves).
std::optional<PickResult> show_portal_dialog(const DialogJob& job,
                                             const std::vector<std::pair<std::string, std::string>>& types);

}  // namespace murvale::helper
