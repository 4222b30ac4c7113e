#pragma once
// Command lists of two other launchers, read statically: ALTRun's ShortCutList.txt (one command
// a line, old and new formats) and ALMRun's .ini (one [cmds/N] section a command). Whatever the
// other launcher would work out at run time (placeholders, clipboard, Lua, variables) is
// refused per entry instead of guessed.

#include "murvale/core/command.h"
#include "murvale/core/result.h"
#include "murvale/runtime/legacy_command.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvale::import {

inline constexpr std::size_t kMaxLegacyEntries = 50000;

inline constexpr std::string_view kLegacyLabelUtf8 = "UTF-8";
inline constexpr std::string_view kLegacyLabelGbk = "Windows 简体中文代码页（GBK/CP936）";
inline constexpr std::string_view kLegacyLabelUtf16Le = "UTF-16LE";
inline constexpr std::string_view kLegacyLabelUtf16Be = "UTF-16BE";
inline constexpr std::string_view kAltRunLabel = "ALTRun ShortCutList";
inline constexpr std::string_view kAlmRunLabel = "ALMRun INI /cmds";

struct LegacyEntry {
    Command command;  // present also for refused lines
    std::string source;
    std::optional<std::string> problem;
    std::optional<std::string> note;
};

struct LegacyList {
    std::vector<LegacyEntry> entries;
    std::string source_label;
    std::string encoding_label;
};

struct DecodedText {
    std::string text;
    std::string label;
};

// Strict UTF-8 (a byte-order mark removed), else the web standard's GBK decoder after honouring
// a UTF-16 byte-order mark; the whole file is refused on any malformed sequence.
Result<DecodedText> decode_legacy_text(std::string_view bytes);

// The path's extension chooses the format; its folder is the working directory of relative
// targets.
Result<LegacyList> import_legacy_list(const std::filesystem::path& list_path, std::string_view bytes,
                                      const FixedPathProbe& probe = {});

// The two readers on decoded text, for callers that have chosen the format themselves.
Result<LegacyList> parse_altrun_list(std::string_view text, const std::optional<std::string>& list_folder,
                                     const FixedPathProbe& probe = {});
Result<LegacyList> parse_almrun_ini(std::string_view text, const std::optional<std::string>& list_folder,
                                    const FixedPathProbe& probe = {});

}  // namespace murvale::import
