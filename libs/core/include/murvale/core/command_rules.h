#pragma once
// Field rules of a command and the small operations that create and copy commands.

#include "murvale/core/command.h"
#include "murvale/core/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvale {

Command new_command(std::string_view alias, std::string_view title, std::string_view target);

// Runs the field rules in order and returns the first failing rule's message.
Status validate_command_fields(const Command& command);
Status validate_category(std::string_view category);

// The characters each field of a command that comes in refuses, whatever door it comes through
// (the edit form, the bulk category, imports, drops, Send To, discovery): the sentence of the
// first field that holds one, or success. Names and paths refuse control characters (line breaks
// and tabs included) and direction controls, aliases every format character too, the arguments
// control characters; bytes that are not UTF-8 are refused everywhere. The text is checked as it
// is, never changed. A field that still holds what `before` held passes: a stored command is
// opened and saved again whatever an older version or another device let in.
Status check_field_characters(const Command& command, const Command* before = nullptr);

// A command's one-line fields as the user typed them, taken before the save: line breaks and
// tabs folded to a space in what the user changed, then check_field_characters.
Status take_typed_fields(Command& command, const Command* before);

// A category as the bulk field took it: line breaks and tabs folded to a space, then the
// category's character rule and validate_category.
Result<std::string> take_typed_category(std::string_view category);

// A path from outside (a pick, a drop, Send To, discovery) that the library cannot hold exactly
// as it is: the sentence that names the file, or none. Such a path is refused, never rewritten.
std::optional<std::string> unstorable_path_problem(std::string_view path);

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
