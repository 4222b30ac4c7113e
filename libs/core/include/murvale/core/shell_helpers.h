#pragma once
// Small stateless helpers shared by the launcher, the manager, start-up and the restart flow.

#include "murvale/core/command.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace murvale {

// One sentence for the user in place of a service error; the message itself when no
// known phrase occurs in it.
std::string friendly_error_text(std::string_view message);

enum class TargetKind : std::uint8_t { executable = 0, folder = 1, web = 2, uri = 3, file = 4 };

// Reads only the target and the kind; the target is classified as a Windows-form text.
TargetKind classify_target_kind(const Command& command);
TargetKind classify_target_kind(std::string_view target, CommandKind kind);

// Quoting for a Windows command line, so that the C run-time's argument splitting gives
// every argument back unchanged.
std::string quote_windows_arg(std::string_view arg);
std::string join_command_line(const std::vector<std::string>& args);

// A proposed alias for a text with inner white space; empty when none is needed.
std::string suggest_alias_without_spaces(std::string_view text);

}  // namespace murvale
