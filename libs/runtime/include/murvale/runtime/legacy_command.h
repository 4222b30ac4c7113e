#pragma once
// Turning another launcher's one-line command into a target and separate arguments, by the
// Windows quoting rules, without running anything. A split that had to be inferred carries a
// note; one that cannot be made safely carries a problem that blocks it in the review.

#include "murvale/core/command.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvale::import {

// Splits by the Windows C run-time rules: white space separates outside double quotes; a run of
// n backslashes before a quote gives n/2 of them and, for odd n, a literal quote. Empty
// arguments are dropped.
std::vector<std::string> split_command_line(std::string_view text);

// The double quotes do not pair up (a quote after an odd run of backslashes does not count).
bool has_unclosed_quote(std::string_view text);

// Two or more "%" characters.
bool has_percent_pair(std::string_view text);

// Asked only for drive-form text ("C:\..."): does it name an existing file or folder on a fixed
// local drive? Linux has no drive letters, so without a probe the answer is always no; tests
// map drive letters onto folders of their own.
using FixedPathProbe = std::function<bool(std::string_view)>;

bool local_fixed_path_exists(std::string_view text, const FixedPathProbe& probe = {});

// The file name after the last separator has a launchable extension (exe com bat cmd lnk msc
// ps1, any ASCII case) after a dot that does not start it; never with a double quote.
bool is_launchable_target_extension(std::string_view text);

struct LegacyCommand {
    Command command;
    std::optional<std::string> problem;
    std::optional<std::string> note;
};

// `list_folder` is the folder of the list file being read; it becomes the working directory of
// a relative target.
LegacyCommand build_legacy_command(std::string_view alias, std::string_view title, std::string_view command_text,
                                   const std::optional<std::string>& list_folder,
                                   const FixedPathProbe& probe = {});

}  // namespace murvale::import
