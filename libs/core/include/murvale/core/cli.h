#pragma once
// The two rules by which every reader looks up its option in the argument list (program path
// first), and the small option readers of start-up. There is no option parser on purpose:
// arguments nobody looks for are ignored.

#include "murvale/core/json.h"
#include "murvale/core/result.h"

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvale::cli {

using Args = std::vector<std::string>;

// True when any argument, the program path included, equals `flag` exactly.
bool has_cli_flag(const Args& args, std::string_view flag);

// The argument after the first one equal to `option`; nothing when the option is absent or last.
std::optional<std::string> find_cli_option_value(const Args& args, std::string_view option);

// `--check-update-manifest` or `--verify-update-bundle` present, with or without a value.
bool is_release_check_mode(const Args& args);

// The value of `--sync-server` without the blanks around it, unless that is empty or looks like
// another option.
std::optional<std::string> sync_server_override(const Args& args);
// Refuses at the start a `--sync-server` value holding a control character (a line break, a
// tab): no address holds one, and the sync component would refuse it at every start.
Status check_sync_server_override(const Args& args);

struct DropPreviewOptions {
    bool target_is_manager = false;
    std::chrono::milliseconds delay{0};  // 0 to 10000

    bool operator==(const DropPreviewOptions&) const = default;
};

inline constexpr std::chrono::milliseconds kMaxDropPreviewDelay{10000};

// From the values of `--drop-target` and `--drop-preview-delay-ms`.
Result<DropPreviewOptions> parse_drop_preview_options(const std::optional<std::string>& target,
                                                      const std::optional<std::string>& delay);
Result<DropPreviewOptions> parse_drop_preview_options(const Args& args);

// Writes the verdict (pretty-printed, keys in byte order) to the `--update-report` file when one
// is named, creating its folder, and then to `out` followed by a line feed. Nothing is printed
// when writing the file fails.
Status write_update_report(const Args& args, const json::Json& verdict, std::ostream& out);
Status write_update_report(const Args& args, const json::Json& verdict);  // to standard output

// Lines of a multi-line field: cut at every line feed, one carriage return dropped from each
// piece's end; an empty text has no lines.
std::vector<std::string> split_lines(std::string_view text);

}  // namespace murvale::cli
