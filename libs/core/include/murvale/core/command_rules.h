#pragma once
// Field rules of a command and the small operations that create and copy commands.

#include "murvale/core/command.h"
#include "murvale/core/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace murvale {

Command new_command(std::string_view alias, std::string_view title, std::string_view target);

// Runs the field rules in order and returns the first failing rule's message.
Status validate_command_fields(const Command& command);
Status validate_category(std::string_view category);

// A command's one-line fields as the user typed them, taken before the save: line breaks and
// tabs folded to a space, or the sentence of the first field that holds a character it refuses
// (text::one_line_problem; the names and paths by the name rule, the arguments by the plain
// one). A field that still holds what `before` held is taken unchanged: a stored command is
// opened and saved again whatever an older version or an import let in.
Status take_typed_fields(Command& command, const Command* before);

Command copy_command_as_draft(const Command& command);
Command clone_command(const Command& command);

// Alias candidate: separators become single "-", at most 128 characters, no "-" at the ends.
std::string slugify_alias(std::string_view text);

// An alias proposal made from a display name (dropped files, shortcuts); never empty, not
// validated, and it may collide with an existing alias.
std::string suggest_alias_from_title(std::string_view title);

// Launchable extensions of the import engine: exe, com, bat, cmd, lnk, msc, ps1 (any case),
// after a dot that does not start the file name; no double quote anywhere.
bool has_launchable_extension(std::string_view path);
// Possible targets of an unquoted command line, shortest first, launchable ones only.
std::vector<std::string> launchable_target_prefixes(std::string_view line);

}  // namespace murvale
