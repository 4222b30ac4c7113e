#pragma once
// The exchange between murvale and murvale-dialog-helper: one compact JSON request on the
// helper's standard input, one JSON reply line on its standard output. Both programs use this
// one codec, so the bytes the client writes are the bytes the helper reads.
//
// The readers are strict and streaming: the first fault met ends the reading, and its message
// names it the way the helper's reply must ("missing field", "unknown field", "duplicate
// field", "invalid type: ", "EOF while parsing a value", "trailing characters", ...) followed by
// " at line L column C" (line from 1, column = bytes read on that line, 0 before any).

#include "murvale/core/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace murvale {

inline constexpr std::size_t kDialogRequestMaxBytes = 65536;
inline constexpr std::size_t kDialogReplyMaxBytes = 65536;  // the line feed included

struct DialogRequest {
    std::uint32_t version = 1;
    std::string title;
    std::string filter;                  // NUL-separated pairs, closed by one more NUL
    std::optional<std::uint64_t> owner_hwnd;  // nothing: null or absent
    std::optional<std::string> save_name;     // a string asks for a save dialog
    bool pick_folder = false;

    bool operator==(const DialogRequest&) const = default;
};

// What one dialog gave: a chosen path, a cancel, or a message for the user.
struct PickResult {
    enum class Kind { chosen, cancelled, failed };
    Kind kind = Kind::cancelled;
    std::string text;  // the path or the message

    static PickResult chosen(std::string path) { return {Kind::chosen, std::move(path)}; }
    static PickResult cancelled() { return {Kind::cancelled, {}}; }
    static PickResult failed(std::string message) { return {Kind::failed, std::move(message)}; }
    bool operator==(const PickResult&) const = default;
};

struct DialogReply {
    std::uint32_t version = 1;
    PickResult result;
};

// The request as the main program sends it: compact, members in ascending key order,
// non-ASCII as UTF-8, control characters as \u escapes, no line end. `save_name` and
// `pick_folder` are written only when set; an absent owner is written as 0.
// Fails only when a text is not valid UTF-8.
Result<std::string> write_dialog_request(const DialogRequest& request);

// The helper's reader: the object form (members in any order) or the array form.
Result<DialogRequest> parse_dialog_request(std::string_view bytes);

// The reply line, line feed included. A path or message that is not valid UTF-8 cannot be
// written: the text then stops right before it and has no line end (`complete` false).
struct ReplyText {
    std::string text;
    bool complete = true;
};
ReplyText write_dialog_reply(const PickResult& result);

// The client's reader of one line (without requiring the line feed here). A chosen path that
// holds a NUL is refused: every system call would cut it short.
Result<DialogReply> parse_dialog_reply(std::string_view line);

// The file types of a filter text: pairs of display name and pattern list. Trailing NULs are
// dropped, the rest is cut at every NUL; an odd count, no part or an empty part gives
// "文件筛选格式无效".
inline constexpr std::string_view kFilterMalformed = "文件筛选格式无效";
Result<std::vector<std::pair<std::string, std::string>>> parse_filter(std::string_view filter);

}  // namespace murvale
