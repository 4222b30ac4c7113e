/*
 * These tests feed list text and a path to import_legacy_list and compare the entries, labels and
 * messages that come back. The path's extension picks the format, .txt for ALTRun and .ini for
 * ALMRun, and its folder becomes the default working directory. Trouble shows at two levels: a
 * line or section that can't be migrated still gives an entry with a problem, while undecodable
 * bytes, an unsupported layout or too many entries refuse the whole file. The helpers altrun and
 * almrun expect success, so tests of a refusal call import_legacy_list directly.
 */
#include "import_fixtures.h"
#include "murvale/runtime/legacy_list.h"

#include <gtest/gtest.h>

using namespace murvale;
using namespace murvale::import;
namespace fx = murvale::import::fixtures;

namespace {

using Args = std::vector<std::string>;

// A refusal is recorded with EXPECT because ASSERT can't be used in a function that returns a
// value. The caller then gets an empty list, so it must check the entry count before it indexes.
LegacyList altrun(const std::string& text) {
    auto list = import_legacy_list("/lists/ShortCutList.txt", text);
    EXPECT_TRUE(list.ok()) << (list.ok() ? "" : list.message());
    return list.ok() ? std::move(*list) : LegacyList{};
}

// Same contract as altrun, with an .ini path so that the text is read as ALMRun sections.
LegacyList almrun(const std::string& text) {
    auto list = import_legacy_list("/lists/ALMRun.ini", text);
    EXPECT_TRUE(list.ok()) << (list.ok() ? "" : list.message());
    return list.ok() ? std::move(*list) : LegacyList{};
}

TEST(LegacyAltRun, OldFormatLine) {
    auto list = altrun("notepad,记事本,notepad.exe\n");
    EXPECT_EQ(list.source_label, "ALTRun ShortCutList");
    EXPECT_EQ(list.encoding_label, "UTF-8");
    ASSERT_EQ(list.entries.size(), 1u);
    const auto& e = list.entries[0];
    EXPECT_EQ(e.command.alias, "notepad");
    EXPECT_EQ(e.command.title, "记事本");
    EXPECT_EQ(e.command.target, "notepad.exe");
    EXPECT_EQ(e.command.kind, CommandKind::open);
    // The line names no working directory, so the folder of the list file is used.
    EXPECT_EQ(e.command.working_dir, "/lists");
    EXPECT_EQ(e.source, "来源：ALTRun 第 1 行 · 参数类型：静态 · 原命令：notepad.exe");
    EXPECT_FALSE(e.problem);
    EXPECT_FALSE(e.note);
}

TEST(LegacyAltRun, GbkAndBomFiles) {
    auto gbk = import_legacy_list("/lists/ShortCutList.txt", fx::gbk_altrun_list());
    ASSERT_TRUE(gbk.ok());
    EXPECT_EQ(gbk->encoding_label, "Windows 简体中文代码页（GBK/CP936）");
    ASSERT_EQ(gbk->entries.size(), 2u);
    EXPECT_EQ(gbk->entries[0].command.title, "记事本");
    EXPECT_EQ(gbk->entries[1].command.title, "计算器");

    // One byte sequence GBK does not define refuses the whole file.
    auto bad = import_legacy_list("/lists/ShortCutList.txt", fx::gbk_altrun_list() + "x,\x81\x7F,y\r\n");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.message(), "文件既不是严格 UTF-8，也不能完整按 Windows 简体中文代码页解码；原文件保留");

    // The byte order mark has to go before the line is split, or it would become part of the
    // alias.
    auto bom = altrun("\xEF\xBB\xBFnotepad,N,notepad.exe\n");
    ASSERT_EQ(bom.entries.size(), 1u);
    EXPECT_EQ(bom.entries[0].command.alias, "notepad");
    EXPECT_EQ(bom.encoding_label, "UTF-8");

    auto utf16 = import_legacy_list("/lists/ShortCutList.txt", "\xFF\xFE" + fx::utf16le("n,记事本,x.exe\r\n"));
    ASSERT_TRUE(utf16.ok());
    EXPECT_EQ(utf16->encoding_label, "UTF-16LE");
    EXPECT_EQ(utf16->entries.at(0).command.title, "记事本");
}

TEST(LegacyAltRun, CommaRules) {
    // The first line holds no ASCII comma, so its full-width commas separate the fields. The other
    // two lines are split at ASCII commas.
    auto list = altrun("a，甲，x.exe\nb,乙，丙,y.exe\nc,t,cmd.exe /c a,b\n");
    ASSERT_EQ(list.entries.size(), 3u);
    EXPECT_EQ(list.entries[0].command.alias, "a");
    EXPECT_EQ(list.entries[0].command.target, "x.exe");
    // ASCII commas win over full-width ones.
    EXPECT_EQ(list.entries[1].command.title, "乙，丙");
    // Only the first two commas separate fields. The rest, "cmd.exe /c a,b", is split at spaces
    // into the target cmd.exe and two arguments.
    EXPECT_EQ(list.entries[1].command.target, "y.exe");
    // The command keeps further commas.
    EXPECT_EQ(list.entries[2].command.args, (Args{"/c", "a,b"}));
}

TEST(LegacyAltRun, NewFormatAndProblems) {
    // The prefix tells how far a line got: "原文：" quotes a line whose fields could not be read,
    // "来源：" describes one that was parsed, even if its command was then refused.
    struct Case {
        std::string line;
        std::optional<std::string> problem;
        std::string source_prefix;
    };
    // New-format lines read F<frequency>|parameter type|name|title|command. The frequency needs
    // digits that fit an integer, and a plus sign is accepted; twenty nines exceed even 64 bits.
    // An empty parameter type counts as static, an empty name is an error, and pipes after the
    // fourth belong to the command, as in "a|b".
    const std::vector<Case> cases = {
        {"F12|参数|n|t|c.exe", "ALTRun 动态参数类型 参数 不能无损迁移；请在源文件中改为静态命令",
         "来源：ALTRun 第 1 行 · 参数类型：参数"},
        {"F|x|n|t|c.exe", "ALTRun 新格式字段不完整或频率无效", "原文：F|x|n|t|c.exe"},
        {"Fabc|x|n|t|c.exe", "ALTRun 新格式字段不完整或频率无效", "原文："},
        {"F1|x||t|c.exe", "ALTRun 新格式字段不完整或频率无效", "原文："},
        {"F99999999999999999999|x|n|t|c.exe", "ALTRun 新格式字段不完整或频率无效", "原文："},
        {"F3||n|t|c.exe", std::nullopt, "来源：ALTRun 第 1 行 · 参数类型：静态 · 原命令：c.exe"},
        {"F+3||n|t|a|b", std::nullopt, "来源：ALTRun 第 1 行 · 参数类型：静态 · 原命令：a|b"},
        {"Foo,bar|baz,x.exe", "ALTRun 新格式字段不完整或频率无效", "原文："},  // starts with F and holds |
        {"win,Windows,%windir%\\notepad.exe", "命令含 ALTRun 参数/剪贴板/窗口替换标记，拒绝猜测执行语义", "来源："},
        {"q,Q,@query", "命令含 ALTRun 参数/剪贴板/窗口替换标记，拒绝猜测执行语义", "来源："},
        {"q,Q,x.exe {query}", "命令含 ALTRun 参数/剪贴板/窗口替换标记，拒绝猜测执行语义", "来源："},
        {"F1|p|q|Q|x.exe %p", "命令含 ALTRun 参数/剪贴板/窗口替换标记，拒绝猜测执行语义", "来源："},
        {"nope", "不能识别此 ALTRun 旧格式行", "原文：nope"},
        {"a,b", "不能识别此 ALTRun 旧格式行", "原文：a,b"},
        {",t,x.exe", "不能识别此 ALTRun 旧格式行", "原文："},
        {"#note,t,x.exe", std::nullopt, "来源："},  // only % starts a comment
    };
    for (const auto& c : cases) {
        auto list = altrun(c.line + "\n");
        ASSERT_EQ(list.entries.size(), 1u) << c.line;
        EXPECT_EQ(list.entries[0].problem, c.problem) << c.line;
        EXPECT_TRUE(list.entries[0].source.starts_with(c.source_prefix)) << list.entries[0].source;
    }
    // Blank lines give no entry but still count, so the alias and title made up for the bad line
    // use its number in the file, 3. The target is the line without its outer spaces.
    auto unrecognized = altrun("\n\n  nope  \n");
    ASSERT_EQ(unrecognized.entries.size(), 1u);
    EXPECT_EQ(unrecognized.entries[0].command.alias, "line-3");
    EXPECT_EQ(unrecognized.entries[0].command.title, "第 3 行");
    EXPECT_EQ(unrecognized.entries[0].command.target, "nope");
    // The second line would parse as three fields, but the leading % makes it a comment.
    EXPECT_EQ(altrun("% a comment\n%x,y,z\n").entries.size(), 0u);
}

TEST(LegacyAltRun, AliasWithSpacesAndTitleFallback) {
    auto list = altrun("my tool,,C:\\Tools\\my tool.exe --fast\n");
    ASSERT_EQ(list.entries.size(), 1u);
    const auto& e = list.entries[0];
    EXPECT_EQ(e.command.alias, "my-tool");
    EXPECT_EQ(e.command.title, "my tool");  // the empty title became the name
    ASSERT_TRUE(e.note);
    EXPECT_TRUE(e.note->starts_with("别名「my tool」含空格，已改为「my-tool」；原命令含空格且未加引号"));
}

// A 30,000-character value from the file is cut where the problem or note quotes it.
TEST(LegacyAltRun, HugeValuesAreCutInProblemsAndNotes) {
    const std::string huge(30000, 'x');
    auto typed = altrun("F12|" + huge + "|n|t|c.exe\n");
    ASSERT_EQ(typed.entries.size(), 1u);
    EXPECT_EQ(typed.entries[0].problem,
              "ALTRun 动态参数类型 " + std::string(80, 'x') + "… 不能无损迁移；请在源文件中改为静态命令");

    // The cut counts the whole alias: "a " and 78 x make the 80 characters kept before the
    // ellipsis.
    auto spaced = altrun("a " + huge + ",t,x.exe\n");
    ASSERT_EQ(spaced.entries.size(), 1u);
    ASSERT_TRUE(spaced.entries[0].note);
    EXPECT_TRUE(spaced.entries[0].note->starts_with("别名「a " + std::string(78, 'x') + "…」含空格，已改为「a-" +
                                                    std::string(78, 'x') + "…」"))
        << spaced.entries[0].note->substr(0, 300);
    // size() counts bytes. The two quoted aliases take 83 each with their ellipses, which leaves
    // room for the wording but not for an uncut value.
    EXPECT_LT(spaced.entries[0].note->size(), 400u);
}

TEST(LegacyAlmRun, SectionsKeysAndProblems) {
    auto list = almrun(fx::almrun_sample());
    EXPECT_EQ(list.source_label, "ALMRun INI /cmds");
    ASSERT_EQ(list.entries.size(), 3u);  // sections 1, 3 and 7 in ascending order

    const auto& one = list.entries[0];
    EXPECT_EQ(one.command.alias, "again");  // the reopened section replaced the name
    EXPECT_EQ(one.command.title, "记事本");
    EXPECT_EQ(one.command.target, "notepad.exe");
    EXPECT_EQ(one.command.args, Args{"readme.txt"});
    EXPECT_EQ(one.command.working_dir, "/lists/docs");
    // A repeated key is reported even though the later value was taken over.
    EXPECT_EQ(one.problem, std::optional<std::string>("分组内存在重复键：name"));
    EXPECT_EQ(one.source, "来源：ALMRun [cmds/1]（约第 2 行） · 原热键：Alt+N · 原命令：notepad.exe readme.txt");

    EXPECT_EQ(list.entries[1].problem,
              std::optional<std::string>("ALMRun Lua 命令不会执行或迁移，请改为明确的静态目标与参数"));

    const auto& seven = list.entries[2];
    EXPECT_EQ(seven.command.alias, "a");  // no name: the target's file stem
    EXPECT_EQ(seven.command.target, "C:\\Tools\\a.exe");
    // The header is quoted as written, although letter case and leading zeros don't matter when it
    // is matched.
    EXPECT_TRUE(seven.source.starts_with("来源：ALMRun [CMDS/007]（约第 8 行） · 原热键：无"));
}

TEST(LegacyAlmRun, HeadersAndRefusals) {
    EXPECT_EQ(almrun("[CMDS\\3]\nname=x\ncmd=x.exe\n").entries.size(), 1u);
    // "3a" is not a number, so that section gives no entry of its own.
    EXPECT_EQ(almrun("[cmds/3]\ncmd=x.exe\n[cmds/3a]\ncmd=y.exe\n").entries.size(), 1u);

    auto missing_cmd = almrun("[cmds/1]\nname=x\n");
    EXPECT_EQ(missing_cmd.entries.at(0).problem, std::optional<std::string>("静态命令为空"));

    auto not_kv = almrun("[cmds/1]\ncmd=x.exe\njunk\n[cmds/2\n");
    EXPECT_EQ(not_kv.entries.at(0).problem, std::optional<std::string>("第 4 行不是 key=value"));

    // Markers are looked for in workdir as well as in cmd.
    auto dynamic = almrun("[cmds/1]\ncmd=x.exe ${var}\n[cmds/2]\ncmd=x.exe\nworkdir=%APPDATA%\\x\n");
    EXPECT_EQ(dynamic.entries.at(0).problem, std::optional<std::string>("命令含动态或环境变量替换标记，拒绝猜测执行语义"));
    EXPECT_EQ(dynamic.entries.at(1).problem, std::optional<std::string>("命令含动态或环境变量替换标记，拒绝猜测执行语义"));

    // A drive-letter path counts as absolute and is not joined to /lists, even where the host's
    // own path rules would call it relative.
    auto absolute = almrun("[cmds/1]\ncmd=x.exe\nworkdir=D:\\Work\n");
    EXPECT_EQ(absolute.entries.at(0).command.working_dir, "D:\\Work");

    auto old = import_legacy_list("/l/ALMRun.ini", "[Command]\nname=x\n");
    ASSERT_FALSE(old.ok());
    EXPECT_EQ(old.message(), "检测到 ALMRun 旧 /Command 布局；首批仅支持 /cmds/数字ID，请先用副本转换或保留待后续版本");
    auto none = import_legacy_list("/l/ALMRun.ini", "[other]\nname=x\n");
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.message(), "没有找到 ALMRun /cmds/数字ID 静态命令分组");
    auto ext = import_legacy_list("/l/list.cfg", "a,b,c\n");
    ASSERT_FALSE(ext.ok());
    EXPECT_EQ(ext.message(), "旧格式只支持 ALTRun ShortCutList.txt 或 ALMRun .ini");
    EXPECT_TRUE(import_legacy_list("/l/ANY.TXT", "a,b,c\n").ok());
}

TEST(LegacyLists, EntryLimit) {
    std::string lines;
    // A bare "x" is not a valid line, but its problem entry counts towards the limit like any
    // other.
    for (int i = 0; i < 50000; ++i) lines += "x\n";
    auto exact = import_legacy_list("/l/a.txt", lines);
    ASSERT_TRUE(exact.ok());
    EXPECT_EQ(exact->entries.size(), 50000u);
    auto over = import_legacy_list("/l/a.txt", lines + "x\n");
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.message(), "旧格式命令数量超过 50000 条");

    std::string sections;
    // The loop includes 50000, which makes 50001 sections, one too many. Sections without any keys
    // count as well.
    for (int i = 0; i <= 50000; ++i) sections += "[cmds/" + std::to_string(i) + "]\n";
    auto many = import_legacy_list("/l/a.ini", sections);
    ASSERT_FALSE(many.ok());
    EXPECT_EQ(many.message(), "旧格式命令数量超过 50000 条");
}

}  // namespace
