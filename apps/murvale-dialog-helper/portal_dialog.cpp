#include "portal_dialog.h"

namespace murvale::helper {

std::optional<PickResult> show_portal_dialog(const DialogJob&, const std::vector<std::pair<std::string, std::string>>&) {
    return std::nullopt;
}

}  // namespace murvale::helper
