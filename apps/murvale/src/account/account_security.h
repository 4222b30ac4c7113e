#pragma once
// The security page: the identity check, the password change and the deletion of the account.

#include <string>
#include <string_view>

namespace murvale::app::account {

// The typed address (trimmed of white space) names the signed-in one: same bytes, where only
// the ASCII letters may differ in case. The page's own button asks for the exact text; this is
// the controller's last check, which forgives blanks and ASCII case.
bool delete_email_matches(std::string_view typed, std::string_view account_email);

}  // namespace murvale::app::account
