#pragma once
// One running instance per data directory: the name derived from the directory, the hand-over
// payload and its limits. The transport lives in libs/platform.

#include "murvale/core/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvale {

// The same in every build; a second instance finds the first by class and title.
inline constexpr std::string_view kDesktopWindowClass = "MurvaleDesktopWindow";
inline constexpr std::string_view kInstanceTitlePrefix = "Murvale.Instance.";

// dwData of a hand-over; its eight bytes in memory order read "LLOCVRUM".
inline constexpr std::uint64_t kHandoverMarker = 0x4D555256434F4C4CULL;
inline constexpr std::size_t kMaxHandoverBytes = 1048576;

inline constexpr std::string_view kHandoverFailed = "已有 Murvale 实例，但无法把本次命令收集请求安全交给它";
// A running instance holds the lock but never answered: nothing was handed over.
inline constexpr std::string_view kInstanceUnreachable = "已有 Murvale 实例在运行，但它没有响应；本次启动没有交给它，请结束该实例后重试";
inline constexpr std::string_view kHandoverSizeInvalid = "发送到 Murvale 的路径清单为空或过大";
inline constexpr std::string_view kInstanceLockFailed = "无法创建单实例锁";
// Another process holds the data folder but listens in a runtime folder this start does not see.
inline constexpr std::string_view kDataDirTakenElsewhere =
    "另一个 Murvale 正在使用这个数据文件夹，但本次启动联系不到它（两者的 XDG_RUNTIME_DIR 或用户不同），所以没有启动；"
    "请先退出那个 Murvale，或用 --data-dir 另选一个数据文件夹";
inline constexpr std::string_view kCollectionEncodeFailedPrefix = "无法编码命令收集清单：";

template <int CompressionRounds, int FinalizationRounds>
std::uint64_t siphash(std::string_view bytes, std::uint64_t k0, std::uint64_t k1);

std::uint64_t siphash13(std::string_view bytes, std::uint64_t k0 = 0, std::uint64_t k1 = 0);
std::uint64_t siphash24(std::string_view bytes, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

// The canonical path as text: bytes that are not UTF-8 become U+FFFD; lower-cased with full
// Unicode rules only where the file system ignores case.
std::string instance_key_text(std::string_view canonical_path, bool fold_case);

// SipHash-1-3, zero keys, over the key's UTF-8 bytes followed by one 0xFF byte.
std::uint64_t data_dir_hash(std::string_view key_text);

// Prefix followed by 16 lower-case hexadecimal digits.
std::string instance_window_title(std::uint64_t hash);

// Replaces every byte sequence that is not UTF-8 with U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// No list: no payload. A list: a compact JSON array of strings in the given order.
Result<std::optional<std::string>> encode_collection_list(const std::optional<std::vector<std::string>>& paths);

}  // namespace murvale
