#pragma once
// Paths written inside shortcut files and other launchers' lists are Windows path text, whatever
// system reads them: drive letters, "\" and "/" as separators, ASCII-case-insensitive extensions.
// These helpers never hand such text to std::filesystem, whose POSIX reading would be wrong.
//
// On Linux a base folder may be a native POSIX path (the folder of the file being read); joining
// onto such a base uses "/" instead of "\". That is the only place the native form shows.

#include <string>
#include <string_view>

namespace murvale::import::winpath {

bool is_separator(char c);
// "C:" at the start.
bool has_drive_prefix(std::string_view path);
// "C:\" or "C:/" at the start.
bool is_drive_rooted(std::string_view path);
// Two separators at the start ("\\server\share").
bool is_unc(std::string_view path);
// A drive letter with a root, or a UNC path.
bool is_absolute(std::string_view path);

// The part after the last separator (and after "C:" for "C:name"); empty for "C:\" and "dir\".
std::string_view file_name(std::string_view path);
// The file name without its last extension; a leading dot does not start an extension.
std::string_view file_stem(std::string_view path);
// The text after the last dot of the file name, without the dot; empty when there is none.
std::string_view extension(std::string_view path);
// Everything before the file name, trailing separators removed except a root's own.
std::string_view parent(std::string_view path);

// Ordinary joining: an absolute `rel` replaces the base; a rooted `rel` ("\x") keeps the base's
// drive; otherwise one separator goes between. ".." parts are kept as written.
std::string join(std::string_view base, std::string_view rel);

}  // namespace murvale::import::winpath
