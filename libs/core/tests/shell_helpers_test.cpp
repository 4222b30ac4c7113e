#include "murvale/core/shell_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace murvale {
namespace {

// ---- friendly_error_text ---------------------------------------------------------------

TEST(FriendlyErrorText, MapsKnownPhrasesInTableOrder) {
    struct Case {
        const char* message;
        const char* shown;
    };
    const Case cases[] = {
        {"数据已提交，但索引未更新", "命令已经保存，但搜索结果要重启 Murvale 后才会更新。"},
        {"命令清单已变化，拒绝导入", "命令库刚刚被修改过，请重新检查后再试。"},
        {"保存队列忙，请稍后", "Murvale 正在保存上一项，请稍候再试。"},
        {"导出队列忙", "Murvale 正在保存上一项，请稍候再试。"},
        {"写入队列忙", "Murvale 正在保存上一项，请稍候再试。"},
        {"别名已存在：np", "这个别名已被其他命令使用，请换一个。"},
        {"别名 np 已被命令占用", "这个别名已被其他命令使用，请换一个。"},
        {"命令已被修改或删除", "这条命令刚刚被修改或删除了，请重新选择这条命令后再试。"},
        {"索引锁错误：poisoned", "Murvale 遇到内部错误，请重启 Murvale 后再试。"},
        // Several phrases: the first row of the table wins, wherever the phrases stand.
        {"保存队列忙；数据已提交", "命令已经保存，但搜索结果要重启 Murvale 后才会更新。"},
        {"别名已存在；索引锁错误", "这个别名已被其他命令使用，请换一个。"},
    };
    for (const auto& c : cases) EXPECT_EQ(friendly_error_text(c.message), c.shown) << c.message;
}

TEST(FriendlyErrorText, UnknownMessagesKeepTheirWords) {
    EXPECT_EQ(friendly_error_text("磁盘已满"), "磁盘已满");
    EXPECT_EQ(friendly_error_text(""), "");
    EXPECT_EQ(friendly_error_text("队列"), "队列");  // a part of a phrase is not the phrase
}

// ---- classify_target_kind --------------------------------------------------------------

TEST(ClassifyTargetKind, Table) {
    using K = TargetKind;
    const auto open = CommandKind::open;
    const auto program = CommandKind::program;
    struct Case {
        const char* target;
        CommandKind kind;
        TargetKind expected;
    };
    const Case cases[] = {
        {"Z:/not-yet-existing.exe", open, K::executable},
        {"C:\\Tools\\app.exe\\", open, K::folder},  // trailing separator wins over the extension
        {"C:\\Scripts\\RUN.PS1", program, K::executable},
        {"C:\\a\\b.cmd", open, K::executable},
        {"C:\\a\\b.bat", open, K::executable},
        {"C:\\a\\b.com", open, K::executable},
        {"C:\\a\\b.lnk", open, K::executable},
        {"C:\\a\\b.msc", open, K::executable},
        {"C:\\notes\\todo.txt", open, K::file},
        {"C:\\notes\\todo.txt", program, K::file},
        {"mailto:someone@example.com", open, K::uri},
        {"shell:::{20D04FE0-3AEA-1069-A2D8-08002B30309D}", open, K::uri},
        {"shell:startup", open, K::uri},
        {"HTTPS://Example.com/x.exe", open, K::web},
        {"http://example.com", program, K::web},
        {"https:/example.com", open, K::uri},  // one slash is not a web address
        {"ms-settings:display", open, K::uri},
        {":", open, K::uri},
        {"1:2", open, K::uri},     // not a drive letter
        {"中:x", open, K::uri},
        {"C:", open, K::folder},   // drive only: no extension
        {"C:\\Users\\me\\Documents", open, K::folder},
        {"C:\\Users\\me\\Documents", program, K::file},
        {"C:\\Users\\me\\.config", open, K::folder},  // a leading dot is no extension
        {"C:\\Users\\me\\.config", program, K::file},
        {"C:\\Users\\me\\name.", open, K::folder},     // nor is a trailing one
        {"C:\\x.y\\readme", open, K::folder},          // the dot of a folder is not the file's
        {"\\\\server\\share\\tool.exe", open, K::executable},
        {"\\\\server\\share\\", open, K::folder},
        {"notepad.exe", open, K::executable},
        {"notepad", program, K::file},
        {"a.tar.gz", open, K::file},
        {"setup.exe.txt", open, K::file},
        {"", open, K::folder},
        {"", program, K::file},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classify_target_kind(c.target, c.kind), c.expected) << c.target;
        Command cmd;
        cmd.target = c.target;
        cmd.kind = c.kind;
        EXPECT_EQ(classify_target_kind(cmd), c.expected) << c.target;
    }
    EXPECT_EQ(static_cast<int>(TargetKind::executable), 0);
    EXPECT_EQ(static_cast<int>(TargetKind::file), 4);
}

// ---- Windows command-line quoting ------------------------------------------------------

// Splits the argument part of a Windows command line by the C run-time's rules (the same as
// CommandLineToArgvW for every argument after the program name):
//  - space and tab outside quotes separate arguments;
//  - 2n backslashes before a quote give n backslashes and the quote toggles quoting;
//  - 2n+1 backslashes before a quote give n backslashes and a literal quote;
//  - backslashes not followed by a quote are literal;
//  - inside quotes, "" gives one literal quote and quoting goes on.
std::vector<std::string> split_windows_args(const std::string& line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (true) {
        while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= n) break;
        std::string arg;
        bool quoted = false;
        while (i < n) {
            const char c = line[i];
            if (!quoted && (c == ' ' || c == '\t')) break;
            if (c == '\\') {
                std::size_t count = 0;
                while (i < n && line[i] == '\\') {
                    ++count;
                    ++i;
                }
                if (i < n && line[i] == '"') {
                    arg.append(count / 2, '\\');
                    if (count % 2 == 1) {
                        arg.push_back('"');
                        ++i;
                    }
                    // An even count leaves the quote to the next turn, where it toggles.
                } else {
                    arg.append(count, '\\');
                }
                continue;
            }
            if (c == '"') {
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    arg.push_back('"');
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            arg.push_back(c);
            ++i;
        }
        out.push_back(std::move(arg));
    }
    return out;
}

TEST(WindowsSplitterSelfCheck, KnownCrtExamples) {
    // The examples Microsoft documents for parsing C command-line arguments.
    EXPECT_EQ(split_windows_args(R"("a b c" d e)"), (std::vector<std::string>{"a b c", "d", "e"}));
    EXPECT_EQ(split_windows_args(R"("ab\"c" "\\" d)"), (std::vector<std::string>{"ab\"c", "\\", "d"}));
    EXPECT_EQ(split_windows_args(R"(a\\\b d"e f"g h)"), (std::vector<std::string>{"a\\\\\\b", "de fg", "h"}));
    EXPECT_EQ(split_windows_args(R"(a\\\"b c d)"), (std::vector<std::string>{"a\\\"b", "c", "d"}));
    EXPECT_EQ(split_windows_args(R"(a\\\\"b c" d e)"), (std::vector<std::string>{"a\\\\b c", "d", "e"}));
    EXPECT_EQ(split_windows_args(R"(a"b"" c d)"), (std::vector<std::string>{"ab\" c d"}));
}

TEST(QuoteWindowsArg, Table) {
    struct Case {
        std::string arg;
        std::string quoted;
    };
    const Case cases[] = {
        {"", "\"\""},
        {"plain", "plain"},
        {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
        {"a b\"c", "\"a b\\\"c\""},
        {"ab\"c", "\"ab\\\"c\""},
        {"C:\\dir\\sub\\", "C:\\dir\\sub\\"},  // backslashes alone need no quoting
        {"a\\\\b", "a\\\\b"},
        {"x\ry", "x\ry"},                      // carriage return does not force quoting
        {"tab\there", "\"tab\there\""},
        {"line\nfeed", "\"line\nfeed\""},
        {"v\vt", "\"v\vt\""},
        {"\\\"", "\"\\\\\\\"\""},            // backslash then quote: 2*1+1 backslashes before it
        {"中文 参数", "\"中文 参数\""},
    };
    for (const auto& c : cases) EXPECT_EQ(quote_windows_arg(c.arg), c.quoted) << c.arg;
}

TEST(JoinCommandLine, EmptyListAndSpacing) {
    EXPECT_EQ(join_command_line({}), "");
    EXPECT_EQ(join_command_line({"a", "b c", ""}), "a \"b c\" \"\"");
}

TEST(JoinCommandLine, HardArgumentsRoundTripThroughWindowsSplitting) {
    const std::vector<std::vector<std::string>> lists = {
        {""},
        {"", "", ""},
        {"C:\\Program Files\\Murvale\\", "--data-dir", "D:\\数据 目录\\"},
        {"\"", "\"\"", "\\\"", "\\\\\"", "\"\\"},
        {"a\\\\\\b", "a\\\\\\\"b", "trailing\\\\", "trailing space\\\\"},
        {"\t", " ", "  lead", "trail  ", "in  side"},
        {"new\nline", "v\vtab", "cr\r", "mix \"of\\\" all\\"},
        {"--hotkey", "Ctrl+Alt+Y", "--sync-server", "https://example.com/a b"},
        {"😀 emoji", "\\\\server\\share\\dir with space\\"},
    };
    for (const auto& args : lists) {
        const std::string line = join_command_line(args);
        EXPECT_EQ(split_windows_args(line), args) << line;
    }
}

TEST(JoinCommandLine, EveryShortArgumentOverAHardAlphabetRoundTrips) {
    // All arguments of up to five characters over the characters that matter to quoting.
    const std::string alphabet = "a \\\"\t";
    std::vector<std::string> current{""};
    for (std::size_t len = 0; len <= 5; ++len) {
        std::vector<std::string> next;
        for (const auto& arg : current) {
            const std::vector<std::string> args{arg, "x", arg};
            const std::string line = join_command_line(args);
            ASSERT_EQ(split_windows_args(line), args) << "[" << arg << "] -> " << line;
            for (char c : alphabet) next.push_back(arg + c);
        }
        current = std::move(next);
    }
}

// ---- suggest_alias_without_spaces ------------------------------------------------------

TEST(SuggestAliasWithoutSpaces, Table) {
    struct Case {
        const char* text;
        const char* suggestion;
    };
    const Case cases[] = {
        {"  word  ", ""},
        {"word", ""},
        {"", ""},
        {"\u3000词\u3000", ""},
        {"two words", "two-words"},
        {"  two   words  ", "two-words"},
        {"a\u3000b", "a-b"},
        {"a - b", "a-b"},
        {"a\tb\u00a0c", "a-b-c"},
        {"a\x01" "b", ""},  // a control character alone is not white space
        {"记事本 Notepad", "记事本-Notepad"},
    };
    for (const auto& c : cases) EXPECT_EQ(suggest_alias_without_spaces(c.text), c.suggestion) << c.text;
}

TEST(SuggestAliasWithoutSpaces, LongTextsAreCutLikeAliasSlugs) {
    const std::string long_text = "x " + std::string(300, 'y');
    const std::string s = suggest_alias_without_spaces(long_text);
    EXPECT_EQ(s, "x-" + std::string(126, 'y'));
}

}  // namespace
}  // namespace murvale
