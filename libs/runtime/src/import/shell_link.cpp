/*
 * Reads a Windows .lnk file as plain bytes and works out the program it starts, its arguments and
 * its working folder, without asking Windows. parse_shell_link checks and loads the file, then
 * hands the bytes and the shortcut's folder to parse_shell_link_bytes. That function moves one
 * offset through header, ID list, LinkInfo, counted strings and extra blocks, in that order,
 * because each part's size tells where the next begins. The target comes from LinkInfo, else from
 * the environment block, else from the relative path, and %NAME% parts are then expanded.
 * Malformed structures end in an error result, and the target itself is not looked up on disk.
 */
#include "murvale/runtime/shell_link.h"

#include "murvale/core/text.h"
#include "murvale/platform/file_gate.h"
#include "murvale/platform/fs.h"
#include "murvale/runtime/gbk_decoder.h"
#include "murvale/runtime/legacy_command.h"
#include "murvale/runtime/windows_path.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The process environment as a null-terminated array of NAME=value strings. env_value walks it
// because getenv on POSIX matches names by exact case.
extern char** environ;

namespace murvale::import {

namespace {

constexpr std::string_view kOverflow = "快捷方式偏移溢出";
constexpr std::string_view kOutOfBounds = "快捷方式结构越界";
// Also serves as a marker: parse_shell_link_bytes compares an error's message with this text to
// decide on the relative-path fallback. Wrapping or prefixing the message on its way up through
// read_link_info would turn that fallback off.
constexpr std::string_view kNonAscii = "旧 ANSI 快捷方式含非 ASCII 字符，当前拒绝按本机代码页猜测解码";
constexpr std::string_view kInstaller =
    "这个快捷方式由安装程序管理，Murvale 无法直接读取它指向的程序；可以把程序本身拖进来添加";
constexpr std::string_view kAnsiNote =
    "原快捷方式的 ANSI 路径无法可靠解码；已使用 Unicode 相对路径创建草稿，请核对目标";

constexpr unsigned char kLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                          0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// Bits of the flags word at header offset 20. Each says whether an optional part is present,
// except kIsUnicode, which sets how the counted strings are encoded.
constexpr std::uint32_t kHasLinkTargetIdList = 0x1;
constexpr std::uint32_t kHasLinkInfo = 0x2;
constexpr std::uint32_t kHasName = 0x4;
constexpr std::uint32_t kHasRelativePath = 0x8;
constexpr std::uint32_t kHasWorkingDir = 0x10;
constexpr std::uint32_t kHasArguments = 0x20;
constexpr std::uint32_t kHasIconLocation = 0x40;
constexpr std::uint32_t kIsUnicode = 0x80;

// Every fixed-size read and structure range goes through here.
Status check_range(std::uint64_t start, std::uint64_t size, std::size_t available) {
    // The sum is tested for wrap-around first, since a wrapped total would be small and pass the
    // bounds test. A zero-size range ending exactly at the end of the data is accepted.
    if (start > UINT64_MAX - size) return make_error(std::string(kOverflow));
    if (start + size > available) return make_error(std::string(kOutOfBounds));
    return {};
}

Result<std::uint16_t> read_u16(std::string_view b, std::uint64_t pos) {
    MURVALE_TRY(check_range(pos, 2, b.size()));
    // Goes through unsigned char because a plain char may be signed, and a byte of 0x80 or more
    // would then smear ones over the upper bits. Low byte first: 4C 01 gives 0x014C.
    const auto* p = reinterpret_cast<const unsigned char*>(b.data()) + pos;
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

Result<std::uint32_t> read_u32(std::string_view b, std::uint64_t pos) {
    MURVALE_TRY(check_range(pos, 4, b.size()));
    const auto* p = reinterpret_cast<const unsigned char*>(b.data()) + pos;
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Bytes below 0x80 mean the same in the usual ANSI code pages and in UTF-8, so they can be copied
// as they are. Higher bytes depend on a code page the caller does not know, so one of them refuses
// the whole string.
Result<std::string> ascii_only(std::string_view bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return make_error(std::string(kNonAscii));
    return std::string(bytes);
}

// NUL-terminated strings inside LinkInfo.
Result<std::string> link_info_ansi(std::string_view li, std::uint32_t offset) {
    // Offsets count from the start of LinkInfo, not of the file. The terminator must also lie
    // inside li, so a string cannot run on into the data that follows.
    if (offset >= li.size()) return make_error("快捷方式 ANSI 路径偏移越界");
    const auto end = li.find('\0', offset);
    if (end == std::string_view::npos) return make_error("快捷方式 ANSI 路径未终止");
    return ascii_only(li.substr(offset, end - offset));
}

Result<std::string> link_info_unicode(std::string_view li, std::uint32_t offset) {
    if (offset >= li.size()) return make_error("快捷方式 Unicode 路径偏移越界");
    // Steps two bytes at a time from offset, so only a whole zero unit ends the string. In 41 00
    // 00 4E the two middle zeros belong to different characters and must not count as the end.
    std::size_t end = offset;
    while (true) {
        if (end + 2 > li.size()) return make_error("快捷方式 Unicode 路径未终止");
        if (li[end] == '\0' && li[end + 1] == '\0') break;
        end += 2;
    }
    auto decoded = decode_utf16_strict(li.substr(offset, end - offset), false);
    if (!decoded) return make_error("快捷方式 Unicode 路径损坏");
    return std::move(*decoded);
}

std::optional<std::string> env_value(std::string_view name) {
    const std::string key(name);
    // An exact match wins; the scan below is the fallback and returns the first entry whose
    // upper-cased name agrees. A variable set to an empty value counts as defined.
    if (const char* v = std::getenv(key.c_str())) return std::string(v);
    // Windows compares variable names without regard to case.
    const std::string upper = text::to_upper_full(name);
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        const auto eq = entry.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        if (text::to_upper_full(entry.substr(0, eq)) == upper) return std::string(entry.substr(eq + 1));
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> non_empty_trimmed(const std::optional<std::string>& t) {
    // Trimming serves the test only: text that passes is returned with its surrounding spaces
    // intact.
    if (!t || text::trim_view(*t).empty()) return std::nullopt;
    return t;
}

// Prefers an error met earlier while reading the extra blocks, as it is more specific than the
// general installer message.
std::string installer_shortcut_refusal(const std::optional<std::string>& earlier) {
    return earlier ? *earlier : std::string(kInstaller);
}

std::optional<std::string> ansi_path_warning_note(bool flag) {
    if (!flag) return std::nullopt;
    return std::string(kAnsiNote);
}

std::optional<std::string> join_link_base_and_suffix(const std::optional<std::string>& base, std::string_view suffix) {
    if (!base) return std::nullopt;
    while (!suffix.empty() && winpath::is_separator(suffix.front())) suffix.remove_prefix(1);
    while (!suffix.empty() && winpath::is_separator(suffix.back())) suffix.remove_suffix(1);
    if (suffix.empty()) return base;
    // A base that already ends with the suffix, ignoring case, is returned unchanged. "C:\Tools"
    // with "app.exe" gives "C:\Tools\app.exe", while "C:\Tools\App.exe" with "app.exe" stays as it
    // is.
    if (text::to_lower_full(*base).ends_with(text::to_lower_full(suffix))) return base;
    std::string out = *base;
    if (out.empty() || !winpath::is_separator(out.back())) out.push_back('\\');
    out.append(suffix);
    return text::to_valid_utf8(out);
}

// Takes exactly the LinkInfo bytes, starting at its size field. An empty optional means there is
// no local path and no network flag, which lets the caller try other sources.
Result<std::optional<std::string>> read_link_info(std::string_view li) {
    auto header_size = read_u32(li, 4);
    // 28 bytes is the smallest header that holds the fields read up to offset 24 plus 4.
    if (!header_size.ok() || *header_size < 28 || *header_size > li.size())
        return make_error("快捷方式 LinkInfo 头部无效");
    auto flags = read_u32(li, 8);
    if (!flags.ok()) return flags.error();
    auto base_off = read_u32(li, 16);
    if (!base_off.ok()) return base_off.error();
    auto suffix_off = read_u32(li, 24);
    if (!suffix_off.ok()) return suffix_off.error();
    std::uint32_t base_off_u = 0, suffix_off_u = 0;
    // The two Unicode offsets occupy bytes 28 to 35, so they exist only when the header is at
    // least 36 bytes long. In a shorter header those bytes already belong to other data, and the
    // offsets stay 0, meaning absent.
    if (*header_size >= 36) {
        auto b = read_u32(li, 28);
        if (!b.ok()) return b.error();
        auto s = read_u32(li, 32);
        if (!s.ok()) return s.error();
        base_off_u = *b;
        suffix_off_u = *s;
    }

    std::optional<std::string> base;
    // The Unicode copy is preferred, and the ANSI one is then not read at all, so non-ASCII bytes
    // in it do no harm.
    if (base_off_u != 0) {
        auto r = link_info_unicode(li, base_off_u);
        if (!r.ok()) return r.error();
        base = std::move(*r);
    } else if (*base_off != 0) {
        auto r = link_info_ansi(li, *base_off);
        if (!r.ok()) return r.error();
        base = std::move(*r);
    }
    std::string suffix;
    if (suffix_off_u != 0) {
        auto r = link_info_unicode(li, suffix_off_u);
        if (!r.ok()) return r.error();
        suffix = std::move(*r);
    } else if (*suffix_off != 0) {
        auto r = link_info_ansi(li, *suffix_off);
        if (!r.ok()) return r.error();
        suffix = std::move(*r);
    }
    // The network bit leads to a refusal only when no local base path was found.
    if (!base && (*flags & 0x2)) return make_error("网络快捷方式目标暂不支持静态解析");
    return join_link_base_and_suffix(base, suffix);
}

// Reads a 16-bit character count and then that many characters, with no terminator. The count is
// in characters, so 5 Unicode characters take 10 bytes and pos moves on by 12. pos is left alone
// if the range check fails.
Result<std::string> read_string_data(std::string_view b, std::size_t& pos, bool unicode) {
    auto count = read_u16(b, pos);
    if (!count.ok()) return count.error();
    const std::uint64_t bytes = unicode ? std::uint64_t{*count} * 2 : *count;
    MURVALE_TRY(check_range(pos + 2, bytes, b.size()));
    const std::string_view raw = b.substr(pos + 2, bytes);
    pos += 2 + bytes;
    if (!unicode) return ascii_only(raw);
    auto decoded = decode_utf16_strict(raw, false);
    if (!decoded) return make_error("快捷方式 Unicode 字符串损坏");
    return std::move(*decoded);
}

// Walks the size-prefixed extra blocks from start until it meets the one with the wanted
// signature. Reaching the end of the data or a size below 4 ends the list and gives an empty
// optional.
Result<std::optional<std::string>> find_environment_target(std::string_view b, std::size_t start) {
    std::uint64_t pos = start;
    while (true) {
        if (pos > b.size() || b.size() - pos < 4) return std::optional<std::string>();
        const auto size = *read_u32(b, pos);
        if (size <= 3) return std::optional<std::string>();
        // A size of 8 covers the size and signature fields, which makes the read at pos + 4 valid.
        // It also means each skipped block moves pos forward, so the loop must end.
        if (size < 8 || !check_range(pos, size, b.size()).ok())
            return make_error("快捷方式附加数据结构越界，拒绝猜测");
        const auto signature = *read_u32(b, pos + 4);
        if (signature != 0xA0000001) {
            pos += size;
            continue;
        }
        // The Unicode field begins at 268 and is 520 bytes long, which ends at 788.
        if (size < 788) return make_error("快捷方式环境变量数据块长度无效");
        const std::string_view field = b.substr(pos + 268, 520);
        // Counts 16-bit units up to the first zero one, or all 260 if the field is completely
        // filled, so a missing terminator is tolerated here.
        std::size_t units = 0;
        while (units < 260 && !(field[units * 2] == '\0' && field[units * 2 + 1] == '\0')) ++units;
        auto decoded = decode_utf16_strict(field.substr(0, units * 2), false);
        if (!decoded) return make_error("快捷方式环境变量目标损坏");
        if (text::trim_view(*decoded).empty()) return std::optional<std::string>();
        return std::optional<std::string>(std::move(*decoded));
    }
}

// Replaces each %NAME% pair from left to right. Inserted values are not scanned again, so a value
// that itself contains %X% stays as it is. An undefined name fails the whole call rather than
// leaving a half-expanded path.
Result<std::string> expand_environment_variables(std::string_view s) {
    std::string out;
    std::size_t pos = 0;
    while (pos < s.size()) {
        const auto open = s.find('%', pos);
        if (open == std::string_view::npos) break;
        const auto close = s.find('%', open + 1);
        // A percent sign without a partner is ordinary text: pos has not moved, so the final
        // append copies it with the rest, as in "50%\a.exe".
        if (close == std::string_view::npos) break;
        out.append(s.substr(pos, open - pos));
        const std::string_view name = s.substr(open + 1, close - open - 1);
        if (name.empty()) {
            out.append("%%");
        } else {
            auto value = env_value(name);
            if (!value || !text::is_valid_utf8(*value))
                return make_error("快捷方式目标里的环境变量 %" + text::quoted_value(name) + "% 在本机没有定义");
            out.append(*value);
        }
        pos = close + 1;
    }
    out.append(s.substr(pos));
    return out;
}

std::optional<std::string> resolve_indirect_string(const std::optional<std::string>& t,
                                                   const IndirectStringResolver& resolver) {
    // A missing input, a missing resolver, a failed lookup and a blank result all come back as an
    // empty optional, so callers have one case to handle.
    if (!t || !resolver) return std::nullopt;
    auto r = resolver(*t);
    if (!r) return std::nullopt;
    // The system call fills at most 1024 UTF-16 units and ends at the first NUL.
    const auto nul = r->find('\0');
    if (nul != std::string::npos) r->resize(nul);
    std::string trimmed = text::trim(text::to_valid_utf8(*r));
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

Result<ShellLinkTarget> parse_shell_link_bytes(std::string_view b, const std::optional<std::string>& parent) {
    // The header is 76 bytes, so the unchecked dereferences of read_u32 at offsets 0 and 20 and
    // the 16-byte compare at 4 stay in range.
    if (b.size() < 76) return make_error("快捷方式头部不完整，拒绝猜测");
    if (*read_u32(b, 0) != 76 || std::memcmp(b.data() + 4, kLinkClsid, 16) != 0)
        return make_error("文件不是有效的 Windows Shell Link (.lnk)");
    const std::uint32_t flags = *read_u32(b, 20);
    const bool unicode = flags & kIsUnicode;

    std::uint64_t pos = 76;
    if (flags & kHasLinkTargetIdList) {
        auto id_size = read_u16(b, 76);
        if (!id_size.ok()) return id_size.error();
        // The list's 16-bit length sits at 76 and does not count itself. A length of 20 puts the
        // next part at 98. The contents are skipped.
        MURVALE_TRY(check_range(78, *id_size, b.size()));
        pos = 78 + std::uint64_t{*id_size};
    }

    ShellLinkTarget out;
    std::optional<std::string> link_path;
    if (flags & kHasLinkInfo) {
        auto size = read_u32(b, pos);
        if (!size.ok()) return size.error();
        if (*size < 28) return make_error("快捷方式 LinkInfo 结构损坏");
        MURVALE_TRY(check_range(pos, *size, b.size()));
        auto info = read_link_info(b.substr(pos, *size));
        // Moves past LinkInfo whether or not it could be parsed, because the strings after it are
        // still needed for the fallback.
        pos += *size;
        // An ANSI path that cannot be decoded is forgiven only if the relative path can stand in
        // for it: the folder is known, the string is present and it is stored as Unicode. Other
        // LinkInfo errors end the parse.
        if (info.ok()) {
            link_path = std::move(*info);
        } else if (info.message() == kNonAscii && parent && (flags & kHasRelativePath) && unicode) {
            out.ansi_fallback = true;
        } else {
            return info.error();
        }
    }

    std::size_t cursor = pos;
    std::optional<std::string> relative, working, arguments;
    // Reads one optional string and moves cursor past it. The strings carry no tags, so the calls
    // below must keep the file's order, and the unwanted name and icon strings still have to be
    // read to reach what follows.
    auto take = [&](std::uint32_t flag, std::optional<std::string>* into) -> Status {
        if (!(flags & flag)) return {};
        auto s = read_string_data(b, cursor, unicode);
        if (!s.ok()) return s.error();
        if (into) *into = std::move(*s);
        return {};
    };
    MURVALE_TRY(take(kHasName, nullptr));
    MURVALE_TRY(take(kHasRelativePath, &relative));
    MURVALE_TRY(take(kHasWorkingDir, &working));
    MURVALE_TRY(take(kHasArguments, &arguments));
    MURVALE_TRY(take(kHasIconLocation, nullptr));

    std::optional<std::string> env_target;
    // A damaged block list is held back instead of returned, since a usable relative path can
    // still supply the target. It is reported only if that is missing too.
    std::optional<std::string> env_refusal;
    if (!link_path) {
        auto env = find_environment_target(b, cursor);
        if (env.ok()) env_target = std::move(*env);
        else env_refusal = env.message();
    }

    const std::string args_text = arguments.value_or(std::string());
    // Tested before splitting, because an open quote leaves it unclear where the last argument
    // ends.
    if (has_unclosed_quote(args_text)) return make_error("快捷方式参数含未闭合引号，拒绝猜测拆分");
    out.arguments = split_command_line(args_text);

    std::string target = link_path ? *link_path : env_target.value_or(std::string());
    if (target.empty()) {
        if (auto rel = non_empty_trimmed(relative)) {
            // Without a known folder, the relative path is passed on as stored.
            target = winpath::is_absolute(*rel) || !parent ? *rel : winpath::join(*parent, *rel);
        } else {
            return make_error(installer_shortcut_refusal(env_refusal));
        }
    }
    if (target.find('%') != std::string::npos) {
        auto expanded = expand_environment_variables(target);
        if (!expanded.ok()) return expanded.error();
        // Becomes true only if the text really changed; a lone percent sign or "%%" leaves it
        // false.
        out.expanded = out.expanded || *expanded != target;
        target = std::move(*expanded);
    }
    if (auto wd = non_empty_trimmed(working)) {
        if (wd->find('%') != std::string::npos) {
            auto expanded = expand_environment_variables(*wd);
            if (!expanded.ok()) return expanded.error();
            out.expanded = out.expanded || *expanded != *wd;
            wd = std::move(*expanded);
        }
        out.working_dir = std::move(wd);
    }
    out.target = std::move(target);
    return out;
}

Result<ShellLinkTarget> parse_shell_link(const std::filesystem::path& shortcut) {
    constexpr std::string_view kTooLarge = "快捷方式文件异常过大，拒绝读取";
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file passes, while directories, pipes
    // and devices are turned away before anything is opened.
    if (::stat(shortcut.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return make_error("快捷方式文件已不存在或不可访问，无法静态解析");
    // Through the gate: a "shortcut" that is a link to the open library is refused unopened.
    // A file that grew meanwhile is still refused.
    platform::GateRefusal why;
    auto bytes = platform::read_outside_file(shortcut, platform::OutsideOpen{kMaxShellLinkBytes, platform::Links::follow, kTooLarge}, &why);
    if (!bytes.ok()) {
        // These two refusals keep their own message; the others get a read-failure prefix. why is
        // filled in by the call above.
        if (why.code == platform::GateCode::own_library_file || why.code == platform::GateCode::too_large)
            return bytes.error();
        return make_error("读取快捷方式失败：" + bytes.message());
    }
    std::optional<std::string> parent;
    // The folder is needed to resolve a relative target; a bare file name leaves it empty.
    if (shortcut.has_parent_path()) parent = text::to_valid_utf8(shortcut.parent_path().string());
    return parse_shell_link_bytes(*bytes, parent);
}

}  // namespace murvale::import
