/*
 * Describes one launchable command and its launch counts as plain values, together with the limits
 * for its fields. The structs do not enforce those limits, so code that fills a Command has to
 * check them itself.
 */
#pragma once
// The library's unit: one command and its launch statistics.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvale {

enum class CommandKind { open, program };

std::string_view command_kind_name(CommandKind kind);  // "open" / "program"
std::optional<CommandKind> parse_command_kind(std::string_view text);

struct Command {
    std::int64_t id = 0;
    std::string alias;
    std::vector<std::string> extra_aliases;
    std::string category;
    std::string title;
    std::string target;
    CommandKind kind = CommandKind::open;
    std::vector<std::string> args;
    std::string working_dir;
    std::map<std::string, std::string> env;  // ordered by name, byte order
    bool enabled = true;
    std::int64_t revision = 0;

    // Compares every member, id and revision included: two commands alike in all but revision are
    // unequal.
    bool operator==(const Command&) const = default;
};

struct CommandUsage {
    std::uint64_t launch_count = 0;
    std::int64_t last_launch_ms = 0;
    bool operator==(const CommandUsage&) const = default;
};

inline constexpr std::size_t kMaxExtraAliases = 16;
inline constexpr std::size_t kMaxAliasChars = 128;
inline constexpr std::size_t kMaxCategoryChars = 64;
// Limits ending in Bytes count storage and those ending in Chars count characters: 4000 bytes hold
// 1333 three-byte UTF-8 characters.
inline constexpr std::size_t kMaxTitleBytes = 4000;
inline constexpr std::size_t kMaxTargetBytes = 32000;
inline constexpr std::size_t kMaxArgs = 256;
inline constexpr std::size_t kMaxArgsBytes = 32000;
inline constexpr std::size_t kMaxWorkingDirBytes = 32000;
inline constexpr std::size_t kMaxEnvEntries = 128;
inline constexpr std::size_t kMaxEnvNameBytes = 256;
inline constexpr std::size_t kMaxEnvValueBytes = 32000;

}  // namespace murvale
