/*
 * Pins down which commands are accepted, which are refused and with what exact text, and how
 * aliases and typed text are cleaned up. Most tests walk a table: a row edits a fresh valid
 * command or supplies one string, and the result is compared with the row. Two kinds of check meet
 * here: limits on length, count and repetition, and a separate rule on which characters a field
 * may hold. Text from the form is folded first and then held to the character rule, while text
 * equal to the stored command's is left alone.
 */
#include "murvale/core/command_rules.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace murvale {
namespace {

// Baseline that passes as it stands, so a failure can be put down to the row's own change. The
// kind is switched to program because new_command yields open, which refuses arguments and
// environment entries; the row with 256 arguments could not pass otherwise.
Command valid_command() {
    Command c = new_command("vscode", "Visual Studio Code", "C:\\Program Files\\Code\\Code.exe");
    c.kind = CommandKind::program;
    return c;
}

// The count is in units, not bytes: 128 times "微" is 384 bytes but 128 characters, which lets the
// rows show that alias and category limits count characters.
std::string repeat(std::string_view unit, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += unit;
    return s;
}

// An empty message marks a row that must pass. The other texts are compared whole, so rewording a
// message in the rules means changing it here too.
constexpr const char* kOk = "";
constexpr const char* kTooManyExtra = "最多 16 个附加别名";
constexpr const char* kAliasBlank = "别名不能为空，也不能含空格或控制字符";
constexpr const char* kAliasLong = "别名最长 128 个字符";
constexpr const char* kAliasRepeat = "主别名与附加别名不能重复（含规范化后的重复）";
constexpr const char* kCategory = "分类最长 64 个字符，不能含控制字符";
constexpr const char* kTarget = "目标不能为空或含 NUL 字符";
constexpr const char* kFieldLong = "命令字段过长或参数含 NUL";
constexpr const char* kWorkingDir = "工作目录过长或含 NUL";
constexpr const char* kArgs = "参数过多或总长度超过 32000 字节";
constexpr const char* kEnvRepeat = "环境变量名称重复（Windows不区分大小写）";
constexpr const char* kEnvInvalid = "环境变量名称或值无效";
constexpr const char* kOpenKind = "独立参数和环境变量需要使用“程序及参数”方式";

struct ValidationCase {
    const char* name;
    std::function<void(Command&)> change;
    const char* message;
};

// Rows that break two rules show which one is checked first: the number of extra aliases before
// their content, aliases before category, category before target, repeated environment names
// before invalid ones, and argument limits before the open kind. Moving a check in the validator
// changes the message for such commands.
TEST(ValidateCommandFields, RulesInOrderWithTheirMessages) {
    // Built by count because a plain literal converted to std::string ends at its first NUL and
    // would lose the character under test.
    const std::string nul(1, '\0');
    // Many rows sit on either side of a limit. 256 arguments of 125 bytes make exactly 32000 bytes
    // and pass; one more byte is refused, as are 257 empty arguments, since the count has its own
    // limit. 65 times "ß" is too long because each becomes "ss" in normalization, giving 130
    // characters against 128. A category may have spaces around it, but a newline is refused even
    // at its end.
    const ValidationCase cases[] = {
        {"valid", [](Command&) {}, kOk},
        {"16 extra aliases", [](Command& c) { for (int i = 0; i < 16; ++i) c.extra_aliases.push_back("x" + std::to_string(i)); }, kOk},
        {"17 extra aliases beat an invalid alias",
         [](Command& c) { c.alias = ""; for (int i = 0; i < 17; ++i) c.extra_aliases.push_back("x" + std::to_string(i)); },
         kTooManyExtra},
        {"empty primary", [](Command& c) { c.alias = ""; }, kAliasBlank},
        {"primary of spaces", [](Command& c) { c.alias = " \t\u3000"; }, kAliasBlank},
        {"interior space", [](Command& c) { c.alias = "vs code"; }, kAliasBlank},
        {"interior ideographic space", [](Command& c) { c.alias = "vs\u3000code"; }, kAliasBlank},
        {"control character", [](Command& c) { c.alias = "vs\x01" "code"; }, kAliasBlank},
        {"C1 control character", [](Command& c) { c.alias = "vs\u0085code"; }, kAliasBlank},
        {"surrounding spaces pass", [](Command& c) { c.alias = "  vscode \t"; }, kOk},
        {"128 Chinese characters", [](Command& c) { c.alias = repeat("微", 128); }, kOk},
        {"129 Chinese characters", [](Command& c) { c.alias = repeat("微", 129); }, kAliasLong},
        {"length counted after normalization", [](Command& c) { c.alias = repeat("ß", 65); }, kAliasLong},
        {"full-width primary repeats extra", [](Command& c) { c.alias = "Ａｂｃ"; c.extra_aliases = {"abc"}; }, kAliasRepeat},
        {"two extras repeat each other", [](Command& c) { c.extra_aliases = {"a", "b", " A "}; }, kAliasRepeat},
        {"first invalid extra decides", [](Command& c) { c.extra_aliases = {"", "x y"}; }, kAliasBlank},
        {"each alias checked fully before the next", [](Command& c) { c.extra_aliases = {"vscode", ""}; }, kAliasRepeat},
        {"long extra before a later repeat", [](Command& c) { c.extra_aliases = {repeat("a", 129), "vscode"}; }, kAliasLong},
        {"category of two characters with spaces", [](Command& c) { c.category = "  工作  "; }, kOk},
        {"category of 64 characters", [](Command& c) { c.category = repeat("类", 64); }, kOk},
        {"category of 65 characters", [](Command& c) { c.category = repeat("类", 65); }, kCategory},
        {"category with a tab", [](Command& c) { c.category = "a\tb"; }, kCategory},
        {"category with a trailing newline", [](Command& c) { c.category = "work\n"; }, kCategory},
        {"alias rules before category", [](Command& c) { c.alias = ""; c.category = "a\tb"; }, kAliasBlank},
        {"target of spaces", [](Command& c) { c.target = "   "; }, kTarget},
        {"target with NUL", [nul](Command& c) { c.target = "a" + nul + "b"; }, kTarget},
        {"category before target", [](Command& c) { c.category = "\x7f"; c.target = ""; }, kCategory},
        {"title of 4000 bytes", [](Command& c) { c.title = std::string(4000, 't'); }, kOk},
        {"title of 4001 bytes", [](Command& c) { c.title = std::string(4001, 't'); }, kFieldLong},
        {"target of 32000 bytes", [](Command& c) { c.target = std::string(32000, 't'); }, kOk},
        {"target of 32001 bytes", [](Command& c) { c.target = std::string(32001, 't'); }, kFieldLong},
        {"argument with NUL", [nul](Command& c) { c.args = {"ok", nul}; }, kFieldLong},
        {"working dir with NUL", [nul](Command& c) { c.working_dir = "C:\\" + nul; }, kWorkingDir},
        {"working dir of 32001 bytes", [](Command& c) { c.working_dir = std::string(32001, 'w'); }, kWorkingDir},
        {"256 arguments of 32000 bytes", [](Command& c) { c.args.assign(256, std::string(125, 'a')); }, kOk},
        {"257 arguments", [](Command& c) { c.args.assign(257, "a"); }, kArgs},
        {"arguments one byte over", [](Command& c) { c.args.assign(256, std::string(125, 'a')); c.args.back() += "a"; }, kArgs},
        {"empty arguments count", [](Command& c) { c.args.assign(257, ""); }, kArgs},
        {"Path and PATH", [](Command& c) { c.env = {{"Path", "a"}, {"PATH", "b"}}; }, kEnvRepeat},
        {"names equal after full upper-casing", [](Command& c) { c.env = {{"straße", "a"}, {"STRASSE", "b"}}; }, kEnvRepeat},
        {"name with =", [](Command& c) { c.env = {{"A=B", "x"}}; }, kEnvInvalid},
        {"empty name", [](Command& c) { c.env = {{"", "x"}}; }, kEnvInvalid},
        {"name of 257 bytes", [](Command& c) { c.env = {{std::string(257, 'N'), "x"}}; }, kEnvInvalid},
        {"name of 256 bytes", [](Command& c) { c.env = {{std::string(256, 'N'), "x"}}; }, kOk},
        {"value with NUL", [nul](Command& c) { c.env = {{"A", nul}}; }, kEnvInvalid},
        {"value of 32001 bytes", [](Command& c) { c.env = {{"A", std::string(32001, 'v')}}; }, kEnvInvalid},
        {"128 entries", [](Command& c) { for (int i = 0; i < 128; ++i) c.env["V" + std::to_string(i)] = "x"; }, kOk},
        {"129 entries", [](Command& c) { for (int i = 0; i < 129; ++i) c.env["V" + std::to_string(i)] = "x"; }, kEnvInvalid},
        {"repeated names before invalid entries", [](Command& c) { c.env = {{"", "x"}, {"a", "1"}, {"A", "2"}}; }, kEnvRepeat},
        {"open without arguments", [](Command& c) { c.kind = CommandKind::open; }, kOk},
        {"open with an argument", [](Command& c) { c.kind = CommandKind::open; c.args = {"--new-window"}; }, kOpenKind},
        {"open with an environment entry", [](Command& c) { c.kind = CommandKind::open; c.env = {{"A", "1"}}; }, kOpenKind},
        {"argument limits before open kind", [](Command& c) { c.kind = CommandKind::open; c.args.assign(257, "a"); }, kArgs},
    };
    for (const auto& tc : cases) {
        Command c = valid_command();
        tc.change(c);
        // Compared after the call to show that validation does not edit the command: an alias with
        // spaces around it passes, yet is not trimmed in place.
        const Command before = c;
        const Status s = validate_command_fields(c);
        EXPECT_EQ(before, c) << tc.name;
        if (std::string(tc.message).empty()) {
            EXPECT_TRUE(s.ok()) << tc.name << ": " << (s.ok() ? "" : s.message());
        } else {
            // An ASSERT leaves the test function, so message() is not read from a successful
            // status, and one row wrongly accepted ends the table.
            ASSERT_FALSE(s.ok()) << tc.name;
            EXPECT_EQ(s.message(), tc.message) << tc.name;
        }
    }
}

// Calls the category rule without a command around it. The text on the second line is 66
// characters long but 64 once trimmed, so the limit applies to the trimmed text.
TEST(ValidateCategory, IsRuleThreeAlone) {
    EXPECT_TRUE(validate_category("").ok());
    EXPECT_TRUE(validate_category(" " + repeat("x", 64) + " ").ok());
    EXPECT_FALSE(validate_category(repeat("x", 65)).ok());
    const Status s = validate_category("a\x1f");
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.message(), kCategory);
}

// Trimming covers tabs, line breaks and the ideographic space U+3000 as well as plain spaces. Id
// and revision start at 0, the same values a draft copy is reset to.
TEST(NewCommand, TrimsAndFillsDefaults) {
    const Command c = new_command(" \u3000vs ", "\tTitle  ", "  C:\\a.exe\n");
    EXPECT_EQ(c.alias, "vs");
    EXPECT_EQ(c.title, "Title");
    EXPECT_EQ(c.target, "C:\\a.exe");
    EXPECT_EQ(c.id, 0);
    EXPECT_EQ(c.revision, 0);
    EXPECT_EQ(c.kind, CommandKind::open);
    EXPECT_TRUE(c.enabled);
    EXPECT_TRUE(c.extra_aliases.empty() && c.args.empty() && c.env.empty());
    EXPECT_TRUE(c.category.empty() && c.working_dir.empty());
}

TEST(CopyCommand, DraftClearsIdentityAndKeepsTheRest) {
    Command c = valid_command();
    // The values differ from new_command's defaults, enabled included, so a field that the copy
    // drops or resets shows up in the comparison.
    c.id = 42;
    c.revision = 7;
    c.extra_aliases = {"code"};
    c.category = "开发";
    c.args = {"--new-window"};
    c.working_dir = "C:\\src";
    c.env = {{"A", "1"}};
    c.enabled = false;

    const Command draft = copy_command_as_draft(c);
    EXPECT_EQ(draft.alias, "");
    EXPECT_TRUE(draft.extra_aliases.empty());
    EXPECT_EQ(draft.id, 0);
    EXPECT_EQ(draft.revision, 0);
    // The expected draft is derived from the source by clearing four fields instead of being
    // listed by hand, so the equality check also covers title, target, kind and the rest.
    Command expected = c;
    expected.alias.clear();
    expected.extra_aliases.clear();
    expected.id = 0;
    expected.revision = 0;
    EXPECT_EQ(draft, expected);

    EXPECT_EQ(clone_command(c), c);
}

TEST(SlugifyAlias, Table) {
    // A run of separators, of whatever mix, becomes one hyphen, and hyphens at either end go: "a -
    // b" holds three separators and gives "a-b", while "---" gives an empty slug. The limit is 128
    // characters, not bytes. Trailing hyphens have to be removed after the cut, or the last row
    // would keep one at its end.
    const struct {
        std::string in, out;
    } cases[] = {
        {"  Visual   Studio  ", "Visual-Studio"},
        {"a--b", "a-b"},
        {"---", ""},
        {"", ""},
        {"a\t\nb", "a-b"},
        {"a\x01" "b", "a-b"},
        {"a\u3000b", "a-b"},
        {"a - b", "a-b"},
        {"Ａ_b.c", "Ａ_b.c"},  // no case change or normalization; only White_Space, controls and "-" separate
        {std::string(300, 'x'), std::string(128, 'x')},
        {repeat("微", 200), repeat("微", 128)},
        {std::string(127, 'x') + " y", std::string(127, 'x')},  // the 128th character is a "-" and goes
    };
    for (const auto& tc : cases) EXPECT_EQ(slugify_alias(tc.in), tc.out) << tc.in;
}

TEST(LaunchableTargetPrefixes, Table) {
    using V = std::vector<std::string>;
    // An unquoted path may itself hold spaces, so a line can have several answers. A candidate
    // ends at a white-space character or at the end of the line and is kept if its extension is
    // launchable. "C:\My Tools\a.exe b.exe" offers "C:\My", "C:\My Tools\a.exe" and the whole
    // line; the first has no extension, the other two are returned, shortest first.
    const struct {
        std::string line;
        V out;
    } cases[] = {
        {"C:\\Program Files\\App\\app.exe --a --b", V{"C:\\Program Files\\App\\app.exe"}},
        {"C:\\Tools\\run.cmd", V{"C:\\Tools\\run.cmd"}},
        {"C:\\Tools\\readme.txt", V{}},
        {"C:\\a.exe\\b.exe x", V{"C:\\a.exe\\b.exe"}},
        {"C:\\My Tools\\a.exe b.exe", V{"C:\\My Tools\\a.exe", "C:\\My Tools\\a.exe b.exe"}},
        {"a.EXE b.Bat", V{"a.EXE", "a.EXE b.Bat"}},
        {"\"C:\\a.exe\" x", V{}},
        {"C:\\dir\\.exe", V{}},
        {"", V{}},
        {"x.ps1\u3000y", V{"x.ps1"}},
        {"tool.lnk  -v", V{"tool.lnk"}},  // the prefix before the second space ends in a space
    };
    for (const auto& tc : cases) EXPECT_EQ(launchable_target_prefixes(tc.line), tc.out) << tc.line;
}

// The last path component is judged by its last extension, ignoring case and taking both slashes
// as separators. So "a.exe.txt" fails, and ".exe" fails because nothing stands before the dot.
TEST(HasLaunchableExtension, Table) {
    const struct {
        const char* path;
        bool out;
    } cases[] = {
        {"a.exe", true},   {"a.COM", true},   {"x/y.bat", true},  {"x\\y.Cmd", true}, {"s.lnk", true},
        {"m.msc", true},   {"p.ps1", true},   {"a.exe.txt", false}, {"a.exe\\b", false}, {".exe", false},
        {"dir\\.lnk", false}, {"a.\"exe", false}, {"exe", false},   {"a.ex", false},    {"a.", false},
    };
    for (const auto& tc : cases) EXPECT_EQ(has_launchable_extension(tc.path), tc.out) << tc.path;
}

// What a stored command already holds is taken as it is; what the user changed follows the rule.
TEST(TypedCommandFields, OnlyWhatTheUserChangedIsFoldedOrRefused) {
    // These three values would be folded or refused if newly typed: a tab in the title, a
    // direction override in the target and a line break in an argument.
    Command stored = valid_command();
    stored.title = "旧\t名称";
    stored.target = "/opt/a\u202eb";
    stored.args = {"x\ny"};
    Command same = stored;
    ASSERT_TRUE(take_typed_fields(same, &stored).ok());
    EXPECT_EQ(same.title, stored.title);
    EXPECT_EQ(same.target, stored.target);
    EXPECT_EQ(same.args, stored.args);

    // The comparison is made per field, and for arguments per item. The new title and second
    // argument are folded, with CR LF becoming one space, while the first argument and the target
    // match the stored ones and stay as they are.
    Command edited = stored;
    edited.title = "新\t名称";
    edited.args = {"x\ny", "a\r\nb"};
    ASSERT_TRUE(take_typed_fields(edited, &stored).ok());
    EXPECT_EQ(edited.title, "新 名称");
    EXPECT_EQ(edited.args, (std::vector<std::string>{"x\ny", "a b"}));

    // Without a stored command all text counts as typed. Folding deals with tabs and line breaks
    // but not with a direction override, so the target is refused.
    Command fresh = stored;
    const Status refused = take_typed_fields(fresh, nullptr);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(), "目标不能包含改变文字方向的控制字符，请删掉后重新输入。");
}

// The one character rule of every door: each field, each kind of character, the text unchanged.
TEST(FieldCharacters, EachFieldRefusesWhatItsRuleRefuses) {
    // U+202E makes the text after it display from right to left: "gpj.exe" is drawn as "exe.jpg",
    // so the user would read a name other than the stored one.
    const std::string rlo = "\u202e";
    // The rule differs by field. An argument may hold a direction override that title, target,
    // category and working folder refuse, but not a line break. A zero-width space passes in a
    // title and is refused in an alias, which takes no invisible format characters apart from the
    // variation selector U+FE0F. If two fields are bad, the alias is reported before the title.
    const struct {
        const char* name;
        std::function<void(Command&)> change;
        const char* message;  // "" passes
    } cases[] = {
        {"plain command", [](Command&) {}, ""},
        {"title with a direction override", [&](Command& c) { c.title = "报表" + rlo + "gpj.exe"; },
         "显示名称不能包含改变文字方向的控制字符，请删掉后重新输入。"},
        {"title with a line break", [](Command& c) { c.title = "两\n行"; }, "显示名称不能包含控制字符，请删掉后重新输入。"},
        {"title with a NUL", [](Command& c) { c.title = std::string("a\0b", 3); }, "显示名称不能包含控制字符，请删掉后重新输入。"},
        {"title keeps the emoji joiner and VS16", [](Command& c) { c.title = "👩\u200d💻 工作\u2764\ufe0f"; }, ""},
        {"title with a zero-width space", [](Command& c) { c.title = "a\u200bb"; }, ""},
        {"target with a direction override", [&](Command& c) { c.target = "/home/u/" + rlo + "hs.gpj"; },
         "目标不能包含改变文字方向的控制字符，请删掉后重新输入。"},
        {"target with a tab", [](Command& c) { c.target = "/a\tb"; }, "目标不能包含控制字符，请删掉后重新输入。"},
        {"target not UTF-8", [](Command& c) { c.target = "/tmp/f\xFE.exe"; }, "目标含有不是 UTF-8 的字节，无法按原样保存。"},
        {"category with a direction override", [&](Command& c) { c.category = "工作" + rlo + "fdp.exe"; },
         "分类不能包含改变文字方向的控制字符，请删掉后重新输入。"},
        {"category with a tab", [](Command& c) { c.category = "a\tb"; }, "分类不能包含控制字符，请删掉后重新输入。"},
        {"working folder with an isolate", [](Command& c) { c.working_dir = "/a\u2066b"; },
         "工作目录不能包含改变文字方向的控制字符，请删掉后重新输入。"},
        {"argument with a line break", [](Command& c) { c.args = {"ok", "x\ny"}; }, "参数不能包含控制字符，请删掉后重新输入。"},
        {"argument keeps a direction override", [&](Command& c) { c.args = {"x" + rlo}; }, ""},
        {"alias with a zero-width space", [](Command& c) { c.alias = "z\u200bq"; },
         "别名不能包含看不见的格式字符（例如零宽空格或文字方向标记），请删掉后重新输入。"},
        {"alias with a word joiner", [](Command& c) { c.alias = "z\u2060q"; },
         "别名不能包含看不见的格式字符（例如零宽空格或文字方向标记），请删掉后重新输入。"},
        {"alias with a byte order mark", [](Command& c) { c.alias = "\ufeffzq"; },
         "别名不能包含看不见的格式字符（例如零宽空格或文字方向标记），请删掉后重新输入。"},
        {"alias with the emoji joiner", [](Command& c) { c.alias = "a\u200db"; },
         "别名不能包含看不见的格式字符（例如零宽空格或文字方向标记），请删掉后重新输入。"},
        {"alias with a soft hyphen", [](Command& c) { c.alias = "z\u00adq"; },
         "别名不能包含看不见的格式字符（例如零宽空格或文字方向标记），请删掉后重新输入。"},
        {"alias with VS16", [](Command& c) { c.alias = "\u2764\ufe0f"; }, ""},
        {"extra alias with a zero-width space", [](Command& c) { c.extra_aliases = {"ok", "z\u200bq"}; },
         "附加别名不能包含看不见的格式字符（例如零宽空格或文字方向标记），请删掉后重新输入。"},
        {"the first field decides", [&](Command& c) { c.alias = "a\u200b"; c.title = rlo; },
         "别名不能包含看不见的格式字符（例如零宽空格或文字方向标记），请删掉后重新输入。"},
    };
    for (const auto& tc : cases) {
        Command c = valid_command();
        tc.change(c);
        // Serves twice: to show that the check does not rewrite the text, and as the stored
        // command in the second call, where unchanged text is accepted even if it breaks the rule.
        const Command before = c;
        const Status s = check_field_characters(c);
        // Success is turned into an empty string so that one comparison covers passing and failing
        // rows, and message() is read on failure alone.
        EXPECT_EQ(s.ok() ? std::string() : s.message(), tc.message) << tc.name;
        EXPECT_EQ(c, before) << tc.name;
        // A stored command with the same text loads and saves as it is.
        EXPECT_TRUE(check_field_characters(c, &before).ok()) << tc.name;
    }
}

// The form folds what was typed, then holds it to the same rule; the bulk category likewise.
TEST(FieldCharacters, TypedTextIsFoldedFirst) {
    Command typed = valid_command();
    typed.alias = "z\u200bq";
    EXPECT_EQ(take_typed_fields(typed, nullptr).message(),
              "别名不能包含看不见的格式字符（例如零宽空格或文字方向标记），请删掉后重新输入。");

    // CR LF at the end becomes one space that stays, since the result is not trimmed. NUL and the
    // direction override are not folded and so meet the character rule; 65 letters hold no bad
    // character and are stopped by the length limit.
    const struct {
        std::string in;
        std::string out;  // empty: refused with `message`
        const char* message;
    } categories[] = {
        {"工作\t项目", "工作 项目", ""},
        {"工作\r\n", "工作 ", ""},
        {"工作\u202efdp.exe", "", "分类不能包含改变文字方向的控制字符，请删掉后重新输入。"},
        {std::string("a\0b", 3), "", "分类不能包含控制字符，请删掉后重新输入。"},
        {std::string(65, 'x'), "", "分类最长 64 个字符，不能含控制字符"},
    };
    for (const auto& tc : categories) {
        auto taken = take_typed_category(tc.in);
        if (tc.out.empty()) {
            ASSERT_FALSE(taken.ok()) << tc.in;
            EXPECT_EQ(taken.message(), tc.message) << tc.in;
        } else {
            // The value may be read only after success, so this check must end the test before the
            // dereference below.
            ASSERT_TRUE(taken.ok()) << tc.in << taken.message();
            EXPECT_EQ(*taken, tc.out);
        }
    }
}

TEST(UnstorablePath, NamesTheFileItRefuses) {
    // The message cannot carry the name as it is, so it shows a printable form: a tab or line
    // break becomes a space and a bad byte becomes U+FFFD.
    const struct {
        std::string path;
        const char* name;  // empty: the path can be stored as it is
    } cases[] = {
        {"/home/u/two\nlines", "two lines"},
        {"/home/u/a\tb.exe", "a b.exe"},
        {"/home/u/f\xFE.exe", "f\uFFFD.exe"},
        {"/home/u/ok.exe", ""},
        {"/home/\xFE/ok.exe", "/home/\uFFFD/ok.exe"},  // the folder's name: the whole path is named
        {"/home/u/报表 \u202e.exe", ""},  // storable; the field rule refuses it with its own sentence
    };
    for (const auto& tc : cases) {
        // Holds the finished sentence for a path that cannot be stored and is empty for one that
        // can.
        const auto problem = unstorable_path_problem(tc.path);
        if (!*tc.name) {
            EXPECT_FALSE(problem) << tc.path;
            continue;
        }
        ASSERT_TRUE(problem) << tc.path;
        EXPECT_EQ(*problem, std::string("「") + tc.name +
                                "」的名称含换行、制表符等控制字符或不是 UTF-8 的字节，Murvale 无法按原样保存这个路径；请先给它改名");
    }
}

}  // namespace
}  // namespace murvale
