/*
 * Builds import inputs in memory as byte strings: shell links, JSON exports, ALTRun and ALMRun
 * lists, command lines and desktop entries. Links are made in layers: little-endian writers feed
 * the string and LinkInfo encoders, and build_lnk joins their results behind a header whose flags
 * it derives from the optionals that are filled. The sample functions return pairs of name and
 * bytes and share no state, so they can be called in any order. Nothing reaches the disk until a
 * caller hands bytes to write_file.
 */
#pragma once
// Builders of the import fixtures: shortcut files, exports and legacy lists are made here by
// code, byte by byte, so that every test and the fuzz seed corpus use the same known inputs.

#include "murvale/core/command.h"
#include "murvale/core/export_document.h"
#include "murvale/core/text.h"

#include <cstdint>
#include <fstream>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvale::import::fixtures {

// Keeps the low 16 bits, low byte first: 0x1234 is appended as 34 12.
inline void put_u16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// Overwrites four bytes that already exist and never grows the string, so at + 4 must not exceed
// out.size().
inline void set_u32(std::string& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// UTF-8 to UTF-16LE bytes, no terminator.
inline std::string utf16le(std::string_view utf8) {
    std::string out;
    for (char32_t cp : text::to_code_points(utf8)) {
        if (cp >= 0x10000) {
            // Code points above the 16-bit range become a surrogate pair, high half first: U+1F600
            // leaves 0xF600, which gives D83D and DE00, stored as 3D D8 00 DE.
            cp -= 0x10000;
            put_u16(out, 0xD800 + (cp >> 10));
            put_u16(out, 0xDC00 + (cp & 0x3FF));
        } else {
            put_u16(out, cp);
        }
    }
    return out;
}

// Apart from kIsUnicode, which sets the string encoding, each bit announces one section, and
// ascending bit order is the order in which build_lnk writes the sections.
inline constexpr std::uint32_t kHasIdList = 0x1, kHasLinkInfo = 0x2, kHasName = 0x4, kHasRelativePath = 0x8,
                               kHasWorkingDir = 0x10, kHasArguments = 0x20, kHasIcon = 0x40, kIsUnicode = 0x80;

struct LnkSpec {
    bool unicode = true;
    std::optional<std::string> id_list;    // raw bytes after the size field
    std::optional<std::string> link_info;  // the whole LinkInfo structure
    std::optional<std::string> name, relative_path, working_dir, arguments, icon;
    std::string extra_data;  // ExtraData blocks; a terminal block is appended
    // ORed into the derived flags, so it can announce a section that is not written but cannot
    // clear a bit.
    std::uint32_t extra_flags = 0;
    // Raw string bytes, used as given (for broken encodings).
    std::optional<std::string> raw_relative_path;
};

// The count in front is in UTF-16 units or in raw bytes, not in characters, and no terminator
// follows. "App" in Unicode is 03 00 and then six bytes; without Unicode the bytes go in
// unconverted.
inline std::string string_data(std::string_view utf8, bool unicode) {
    std::string out;
    if (unicode) {
        const std::string u = utf16le(utf8);
        put_u16(out, static_cast<std::uint32_t>(u.size() / 2));
        out += u;
    } else {
        put_u16(out, static_cast<std::uint32_t>(utf8.size()));
        out += utf8;
    }
    return out;
}

inline std::string header(std::uint32_t flags) {
    std::string h;
    put_u32(h, 76);
    const unsigned char clsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                     0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    h.append(reinterpret_cast<const char*>(clsid), 16);
    put_u32(h, flags);
    // Only 24 bytes are written so far (4 + 16 + 4); the resize zero-fills the other 52, so the
    // length agrees with the 76 stored in the first field.
    h.resize(76, '\0');  // attributes, times, size, icon index, show command, hot key, reserved
    return h;
}

inline std::string build_lnk(const LnkSpec& s) {
    // Flags follow presence, not content: an optional holding an empty string still sets its bit
    // and writes a zero count. A reader finds sections only by these bits and their fixed order,
    // so a new section needs both its flag and its place below.
    std::uint32_t flags = s.extra_flags;
    if (s.unicode) flags |= kIsUnicode;
    if (s.id_list) flags |= kHasIdList;
    if (s.link_info) flags |= kHasLinkInfo;
    if (s.name) flags |= kHasName;
    if (s.relative_path || s.raw_relative_path) flags |= kHasRelativePath;
    if (s.working_dir) flags |= kHasWorkingDir;
    if (s.arguments) flags |= kHasArguments;
    if (s.icon) flags |= kHasIcon;
    std::string out = header(flags);
    if (s.id_list) {
        put_u16(out, static_cast<std::uint32_t>(s.id_list->size()));
        out += *s.id_list;
    }
    if (s.link_info) out += *s.link_info;
    if (s.name) out += string_data(*s.name, s.unicode);
    // The raw form wins when both are set, and it skips string_data, so it must bring its own
    // two-byte count.
    if (s.raw_relative_path) out += *s.raw_relative_path;
    else if (s.relative_path) out += string_data(*s.relative_path, s.unicode);
    if (s.working_dir) out += string_data(*s.working_dir, s.unicode);
    if (s.arguments) out += string_data(*s.arguments, s.unicode);
    if (s.icon) out += string_data(*s.icon, s.unicode);
    out += s.extra_data;
    put_u32(out, 0);  // terminal block
    return out;
}

struct LinkInfoSpec {
    // Also the offset at which the strings start. The Unicode strings need at least 36 here, or no
    // field points to them.
    std::uint32_t header_size = 28;  // 36 adds the Unicode offsets
    std::uint32_t flags = 0x1;       // VolumeIDAndLocalBasePath
    std::optional<std::string> ansi_base;      // raw bytes, NUL appended
    std::optional<std::string> ansi_suffix;    // raw bytes, NUL appended
    std::optional<std::string> unicode_base;   // UTF-8, stored as UTF-16LE with NUL
    std::optional<std::string> unicode_suffix;
};

// Places the strings first to learn their offsets, then writes the header that holds them. An
// offset of 0 means the string is absent. With a 36-byte header, "C:\Tools" sits at 36 and takes
// 18 bytes with its NUL, so a Unicode suffix after it starts at 54.
inline std::string build_link_info(const LinkInfoSpec& s) {
    std::string body;  // after the header
    std::uint32_t base_off = 0, suffix_off = 0, ubase_off = 0, usuffix_off = 0;
    const std::uint32_t start = s.header_size;
    auto place = [&](const std::string& bytes) {
        // Offsets count from the start of the whole structure, and must be taken before the append
        // moves the end of the body.
        const auto off = static_cast<std::uint32_t>(start + body.size());
        body += bytes;
        return off;
    };
    // The NUL is built by count because appending the literal "\0" would add nothing.
    if (s.ansi_base) base_off = place(*s.ansi_base + std::string(1, '\0'));
    if (s.ansi_suffix) suffix_off = place(*s.ansi_suffix + std::string(1, '\0'));
    if (s.unicode_base) ubase_off = place(utf16le(*s.unicode_base) + std::string(2, '\0'));
    if (s.unicode_suffix) usuffix_off = place(utf16le(*s.unicode_suffix) + std::string(2, '\0'));
    std::string h;
    put_u32(h, 0);  // size, set below
    put_u32(h, s.header_size);
    put_u32(h, s.flags);
    put_u32(h, 0);  // VolumeIDOffset
    put_u32(h, base_off);
    put_u32(h, 0);  // CommonNetworkRelativeLinkOffset
    put_u32(h, suffix_off);
    if (s.header_size >= 36) {
        put_u32(h, ubase_off);
        put_u32(h, usuffix_off);
    }
    // Makes the header exactly as long as the offsets assume, whatever size the spec asks for.
    h.resize(s.header_size, '\0');
    std::string out = h + body;
    set_u32(out, 0, static_cast<std::uint32_t>(out.size()));
    return out;
}

// EnvironmentVariableDataBlock with the Unicode target.
inline std::string env_block(std::string_view target_utf8, std::uint32_t size = 788) {
    std::string b;
    put_u32(b, size);
    put_u32(b, 0xA0000001);
    b.resize(268, '\0');  // TargetAnsi, unread
    std::string u = utf16le(target_utf8);
    // The Unicode field is fixed at 260 units. With the 268 bytes before it that makes 788, the
    // default size; a longer target is cut.
    u.resize(520, '\0');
    b += u;
    b.resize(size, '\0');  // a short block is cut, a long one padded
    return b;
}

inline void write_file(const std::filesystem::path& p, std::string_view bytes) {
    std::filesystem::create_directories(p.parent_path());
    // Binary mode keeps line endings and raw bytes as built. The stream closes on return, so
    // another process can read the file right after the call.
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A command as an export entry of the given version (1 leaves out extra_aliases and category).
inline std::string export_json(const std::vector<Command>& commands, int version = 2,
                               std::string_view format = "murvale-command-export") {
    json::Json doc = export_document_value(commands);
    // Only the number changes for versions other than 1: version 3 keeps the full layout, so a
    // reader has just the number to refuse it by.
    doc["version"] = version;
    doc["format"] = std::string(format);
    if (version == 1)
        for (auto& c : doc["commands"]) {
            c.erase("extra_aliases");
            c.erase("category");
        }
    return doc.dump(2);
}

inline Command sample_command(std::string alias, std::string title, std::string target) {
    Command c;
    c.alias = std::move(alias);
    c.title = std::move(title);
    c.target = std::move(target);
    return c;
}

// "notepad,记事本,notepad.exe" in GBK: 记 = BC C7, 事 = CA C2, 本 = B1 BE.
inline std::string gbk_altrun_list() {
    return "notepad,\xBC\xC7\xCA\xC2\xB1\xBE,notepad.exe\r\n"
           "calc,\xBC\xC6\xCB\xE3\xC6\xF7,calc.exe\r\n";
}

// One sample of each legacy form, for the fuzz seeds.
inline std::string altrun_sample() {
    // Covers comma, pipe and full-width comma separators, an empty pipe field, an unquoted path
    // with spaces, and a percent sign that opens a comment in one row and a variable in another.
    return "% comment\n"
           "notepad,记事本,notepad.exe\n"
           "F12|参数|n|t|c.exe\n"
           "F3||tool|工具|C:\\Program Files\\Tool\\tool.exe -v\n"
           "ie，浏览器，\"C:\\Program Files\\Internet Explorer\\iexplore.exe\" https://example.invalid\n"
           "win,Windows,%windir%\\notepad.exe\n"
           "#junk line\n";
}

inline std::string almrun_sample() {
    // Section names vary in case, slash direction and leading zeros, one section has no name key,
    // and cmds/1 comes twice with different names.
    return "; ALMRun\n"
           "[cmds/1]\nname=notepad\ndesc=记事本\ncmd=notepad.exe readme.txt\nkey=Alt+N\nworkdir=docs\n"
           "[CMDS\\007]\ncmd=C:\\Tools\\a.exe b.exe c\n"
           "[cmds/3]\nname=lua\ncmd=--LUA print(1)\n"
           "[Command]\nname=old\n"
           "[cmds/1]\nname=again\n";
}

struct NamedBytes {
    std::string name;
    std::string bytes;
};

// Shortcut files of the happy paths and of the main refusals.
inline std::vector<NamedBytes> shell_link_samples() {
    std::vector<NamedBytes> out;
    {
        LnkSpec s;
        s.id_list = std::string(20, '\x11');
        s.link_info = build_link_info({.header_size = 36, .unicode_base = "C:\\Tools", .unicode_suffix = "App\\app.exe"});
        s.name = "App";
        s.working_dir = "C:\\Tools";
        s.arguments = "-v \"a b\"";
        s.icon = "C:\\Tools\\app.exe";
        out.push_back({"unicode-linkinfo.lnk", build_lnk(s)});
    }
    {
        LnkSpec s;
        s.link_info = build_link_info({.ansi_base = "C:\\Windows\\notepad.exe"});
        out.push_back({"ansi-linkinfo.lnk", build_lnk(s)});
    }
    {
        LnkSpec s;
        // The folder name is in GBK bytes here, while relative_path spells the same folder in
        // Unicode.
        s.link_info = build_link_info({.ansi_base = "C:\\\xB9\xA4\xBE\xDF\\a.exe"});
        s.relative_path = "..\\工具\\a.exe";
        out.push_back({"ansi-fallback.lnk", build_lnk(s)});
    }
    {
        LnkSpec s;
        s.extra_data = env_block("%SystemRoot%\\system32\\cmd.exe");
        out.push_back({"env-target.lnk", build_lnk(s)});
    }
    {
        LnkSpec s;
        // No string is set, so all offsets stay 0 and only the flag tells of a network target.
        s.link_info = build_link_info({.flags = 0x2});
        out.push_back({"network.lnk", build_lnk(s)});
    }
    {
        LnkSpec s;
        s.relative_path = "..\\Data\\tool.exe";
        s.arguments = "\"unclosed";
        out.push_back({"unclosed-quote.lnk", build_lnk(s)});
    }
    // A bare header with no flags: it bypasses build_lnk, so even the terminal block is absent.
    out.push_back({"installer.lnk", header(0)});
    // One byte less than the 76 that the header's own size field states.
    out.push_back({"short-header.lnk", header(0).substr(0, 75)});
    return out;
}

// The order matters: import_probe_test.cpp picks entries 0 and 3 by index, so add new samples at
// the end.
inline std::vector<NamedBytes> export_samples() {
    std::vector<Command> cmds{sample_command("notes", "Notes", "notepad.exe"),
                              sample_command("Calc", "计算器", "calc.exe")};
    cmds[1].extra_aliases = {"js"};
    cmds[1].category = "工具";
    std::vector<NamedBytes> out;
    out.push_back({"v2.json", export_json(cmds, 2)});
    // The aliases differ only in case, so this is a duplicate only to a reader that folds case.
    std::vector<Command> v1{sample_command("notes", "Notes", "notepad.exe"), sample_command("NOTES", "dup", "x.exe")};
    out.push_back({"v1-dup.json", export_json(v1, 1)});
    out.push_back({"bom.json", "\xEF\xBB\xBF" + export_json(cmds, 2)});
    out.push_back({"wrong-format.json", export_json(cmds, 2, "other-export")});
    out.push_back({"v3.json", export_json(cmds, 3)});
    out.push_back({"broken.json", "{\"format\": \"murvale-command-export\", \"version\": 2, \"commands\": [{"});
    return out;
}

inline std::vector<NamedBytes> legacy_samples() {
    // The first byte picks the reader in the fuzz target: odd ALTRun, even ALMRun.
    std::vector<NamedBytes> out;
    out.push_back({"altrun-utf8", "\x01" + altrun_sample()});
    out.push_back({"altrun-bom", "\x01\xEF\xBB\xBF" + altrun_sample()});
    out.push_back({"altrun-gbk", "\x01" + gbk_altrun_list()});
    // FF FE is the UTF-16LE byte order mark, added here because utf16le writes none.
    out.push_back({"altrun-utf16", "\x01\xFF\xFE" + utf16le("notepad,记事本,notepad.exe\r\n")});
    // 0x81 cannot start a UTF-8 character and 0x7F cannot end a GBK one, so the title fits neither
    // encoding.
    out.push_back({"altrun-bad", std::string("\x01notepad,\x81\x7F,x.exe\n")});
    out.push_back({"almrun", "\x02" + almrun_sample()});
    out.push_back({"almrun-old", std::string("\x02[Command]\nname=x\n")});
    return out;
}

inline std::vector<NamedBytes> command_line_samples() {
    // Unquoted paths leave open where the program ends: cutting "spaces" at the first blank would
    // give C:\Program, and "two" has two .exe endings to choose from.
    return {{"plain", "notepad.exe readme.txt"},
            {"spaces", "C:\\Program Files\\Tool\\tool.exe -v"},
            {"two", "C:\\Tools\\a.exe b.exe c"},
            {"quoted", "\"C:\\Program Files\\app.exe\" \"a b\""},
            {"escapes", "a\\\\\"b c\""},
            {"unc", "\\\\server\\share\\x.exe arg"},
            {"unclosed", "a \"b \"c"}};
}

inline std::vector<NamedBytes> desktop_entry_samples() {
    // Exec values are unescaped twice, first as a string and then inside quotes: the four
    // backslashes in "escapes" become two, then one. In "quoted", x\\$y ends as x$y and 100%% as
    // 100%.
    return {{"app", "[Desktop Entry]\nType=Application\nName=Editor\nExec=/usr/bin/editor --new %F\nPath=/tmp\n"},
            {"quoted", "[Desktop Entry]\nType=Application\nName=A B\nExec=\"/opt/a b/run\" \"x\\\\$y\" 100%%\n"},
            {"escapes", "[Desktop Entry]\nType=Application\nName=\\sLead\nComment=a\\nb\nExec=run \"a\\\\\\\\b\"\n"},
            {"hidden", "[Desktop Entry]\nType=Application\nName=H\nNoDisplay=true\nExec=h\n"},
            {"link", "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.org\n"},
            {"groups", "# c\n[Other]\nExec=x\n[Desktop Entry]\nName[zh_CN]=\xe7\xbc\x96\xe8\xbe\x91\nName=E\nType=Application\nExec=e\n"},
            {"unclosed", "[Desktop Entry]\nType=Application\nName=U\nExec=\"open\n"}};
}

}  // namespace murvale::import::fixtures
