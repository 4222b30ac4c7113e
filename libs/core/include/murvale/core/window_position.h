#pragma once
// SavedPosition: where the launcher last stood, and the exact text of window-position.json.

#include "murvale/core/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace murvale {

struct SavedPosition {
    std::uint32_t version = 1;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t work_left = 0;
    std::int32_t work_top = 0;
    std::uint32_t dpi = 96;
    std::string device;

    bool operator==(const SavedPosition&) const = default;
};

inline constexpr std::string_view kPositionFileName = "window-position.json";

inline constexpr std::string_view kPositionUnreadablePrefix = "无法读取位置记录：";
inline constexpr std::string_view kPositionDamagedPrefix = "位置记录损坏，保留原文件：";
inline constexpr std::string_view kPositionInvalid = "位置记录无效或来自其他版本，保留原文件";
inline constexpr std::string_view kPositionRecordInvalid = "无效的位置记录";

// Every reader and writer applies this: version 1, dpi 48..960, |coordinates| <= 1000000,
// device at most 128 UTF-8 bytes.
bool is_valid_saved_position(const SavedPosition& position);

// Reads the bytes of an existing window-position.json (exactly the seven keys, integers in the
// field types, then the validity rules). Errors are the user sentences.
Result<SavedPosition> parse_saved_position_text(std::string_view bytes);

// Seven members in table order, two-space indent, no line feed at the end.
// Fails only for a device text that is not valid UTF-8.
Result<std::string> serialize_saved_position(const SavedPosition& position);

// "window-position.json-<pid>-<nanos>.tmp"
std::string position_file_temp_name(std::uint64_t pid, std::uint64_t unix_nanos);

}  // namespace murvale
