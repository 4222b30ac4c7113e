#pragma once
// Windows shortcut files (.lnk) read statically from their bytes by the published Shell Link
// layout: nothing is resolved through the shell and nothing is run. Whatever is out of bounds,
// undecodable or ambiguous is refused with one sentence instead of guessed.

#include "murvale/core/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvale::import {

inline constexpr std::uint64_t kMaxShellLinkBytes = 4 * 1024 * 1024;

struct ShellLinkTarget {
    std::string target;                      // environment variables expanded
    std::vector<std::string> arguments;      // split by the Windows rules
    std::optional<std::string> working_dir;  // present and not blank, variables expanded
    bool ansi_fallback = false;              // undecodable ANSI path; the relative path was used
    bool expanded = false;                   // variables in the target or working directory were expanded

    bool operator==(const ShellLinkTarget&) const = default;
};

// Reads the file (at most 4 MiB); relative paths are resolved against its folder.
Result<ShellLinkTarget> parse_shell_link(const std::filesystem::path& shortcut);
// The same on bytes already read; `parent_folder` is the shortcut's folder as text, if any.
Result<ShellLinkTarget> parse_shell_link_bytes(std::string_view bytes, const std::optional<std::string>& parent_folder);

// The pieces, each on the bytes of its own structure.
Result<std::optional<std::string>> read_link_info(std::string_view link_info);
Result<std::string> read_string_data(std::string_view bytes, std::size_t& pos, bool unicode);
Result<std::optional<std::string>> find_environment_target(std::string_view bytes, std::size_t pos);
std::optional<std::string> join_link_base_and_suffix(const std::optional<std::string>& base, std::string_view suffix);

// %NAME% replaced by the process environment (names compared without regard to case, as
// Windows does); an undefined name refuses.
Result<std::string> expand_environment_variables(std::string_view text);

// SHLoadIndirectString stands behind `resolver`; Linux has no indirect resource strings, so
// without one nothing resolves. The result is trimmed; blank gives nothing.
using IndirectStringResolver = std::function<std::optional<std::string>(std::string_view)>;
std::optional<std::string> resolve_indirect_string(const std::optional<std::string>& text,
                                                   const IndirectStringResolver& resolver = {});

std::optional<std::string> non_empty_trimmed(const std::optional<std::string>& text);
std::string installer_shortcut_refusal(const std::optional<std::string>& earlier);
std::optional<std::string> ansi_path_warning_note(bool flag);

}  // namespace murvale::import
