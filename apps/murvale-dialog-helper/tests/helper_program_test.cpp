// The real helper, without a display or a portal: piped requests give exact reply lines.

#include "dialog_flow.h"
#include "murvale/platform/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace murvale::helper {
namespace {

using namespace std::string_literals;
using platform::testing::TempDir;

struct HelperRun {
    std::string out;
    std::string err;
    int code = -1;
};

// Feeds the input to the helper from a file and collects both output streams and the exit code.
// Since emplace keeps an existing key, a caller's own DISPLAY or bus address wins over the
// defaults here.
HelperRun run_helper(const std::string& input, std::map<std::string, std::string> env = {}) {
    TempDir dir;
    // The temporary stream closes at the end of the statement, so the input is on disk before the
    // helper starts.
    std::ofstream(dir / "in", std::ios::binary) << input;
    env.emplace("DISPLAY", "");
    // No socket exists at this path, so connecting to the bus fails and show_portal_dialog returns
    // nothing.
    env.emplace("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string());
    // The helper's path is $0 and the folder is $1. Through exec the helper replaces the shell, so
    // the exit code is its own.
    const std::string script = "exec \"$0\" < \"$1/in\" > \"$1/out\" 2> \"$1/err\"";
    HelperRun run;
    run.code = platform::testing::run_program({"/bin/sh", "-c", script, MURVALE_DIALOG_HELPER, dir.path().string()}, env);
    run.out = platform::testing::slurp(dir / "out");
    run.err = platform::testing::slurp(dir / "err");
    return run;
}

// The message is inserted without JSON escaping, so it must not hold quotes or backslashes.
std::string err_line(const std::string& message) { return "{\"version\":1,\"result\":{\"Err\":\"" + message + "\"}}\n"; }

const std::string kNoDisplayOpen = "文件选择失败：无法连接到图形显示 (0x80004005)";

TEST(DialogHelperProgram, AnswersEveryRequestWithOneLine) {
    const std::string minimal = R"({"version":1,"title":"t","filter":"所有文件\u0000*.*\u0000\u0000"})";
    std::string padded = minimal;
    // Trailing spaces are valid JSON, so 65536 bytes still pass; one more space makes the request
    // too long.
    padded.resize(65536, ' ');
    struct Case { std::string input; std::string line; };
    // The cases also pin the order of the checks. Length comes before parsing, so a mebibyte of
    // spaces is too long rather than malformed. The owner comes before the filter: with the same
    // empty filter, owner 5 gives the owner's error, while 0 means no owner and reaches the
    // filter's. The array form gives the fields by position, its last element being pick_folder.
    const Case cases[] = {
        {"", err_line("EOF while parsing a value at line 1 column 0")},
        {minimal, err_line(kNoDisplayOpen)},
        {padded, err_line(kNoDisplayOpen)},
        {padded + " ", err_line("Dialog request exceeds 64 KiB")},
        {std::string(1 << 20, ' '), err_line("Dialog request exceeds 64 KiB")},
        {R"({"version":2,"title":"t","filter":""})", err_line("Unsupported dialog request")},
        {R"({"version":1,"title":"a\u0000","filter":""})", err_line("Unsupported dialog request")},
        {R"({"version":1,"title":"t","filter":"","save_name":"a\u0000"})", err_line("Unsupported dialog request")},
        {R"({"version":1,"title":"t","filter":"","pick_folder":null})",
         err_line("invalid type: null, expected a boolean at line 1 column 55")},
        {R"({"version":1,"title":"t","filter":"","owner_hwnd":-1})",
         err_line("invalid value: integer `-1`, expected u64 at line 1 column 52")},
        {R"({"version":1,"title":"t","filter":"","color":1})",
         err_line("unknown field `color`, expected one of `version`, `title`, `filter`, `owner_hwnd`, `save_name`, `pick_folder` at line 1 column 44")},
        // No display: no owner window can be there.
        {R"({"version":1,"title":"t","filter":"","owner_hwnd":5})", err_line("Owner window is no longer available")},
        {R"({"version":1,"title":"t","filter":"","owner_hwnd":0})", err_line("文件筛选格式无效")},
        {R"({"version":1,"title":"t","filter":"","owner_hwnd":null,"save_name":""})", err_line("文件筛选格式无效")},
        {R"({"version":1,"title":"t","filter":"文本\u0000*.txt\u0000\u0000","save_name":""})",
         err_line("保存文件失败：无法连接到图形显示 (0x80004005)")},
        {R"({"version":1,"title":"t","filter":"文本\u0000*.txt\u0000\u0000","save_name":null})", err_line(kNoDisplayOpen)},
        // A folder pick looks at neither the filter nor the save name.
        {R"({"version":1,"title":"t","filter":"\u0000x","save_name":"a","pick_folder":true})",
         err_line("文件夹选择失败：无法连接到图形显示 (0x80004005)")},
        {R"([1,"t","文本\u0000*.txt\u0000\u0000",null,null,true])", err_line("文件夹选择失败：无法连接到图形显示 (0x80004005)")},
    };
    for (const Case& c : cases) {
        // Cut to 120 bytes so that a failure does not print the huge inputs whole.
        SCOPED_TRACE(c.input.substr(0, 120));
        const HelperRun run = run_helper(c.input);
        // A refused request still exits with 0; the failure shows only in the reply line.
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.out, c.line);
        EXPECT_EQ(run.err, "");
    }
}

TEST(DialogHelperProgram, MissingStandardInputIsAnEmptyRequest) {
    TempDir dir;
    // "<&-" closes descriptor 0, so the first read fails with EBADF, which read_standard_input
    // takes as the end of an empty request.
    const std::string script = "exec \"$0\" <&- > \"$1/out\" 2> \"$1/err\"";
    // No bus address is needed: the empty request already fails in parsing, before show_dialog
    // could run.
    const int code = platform::testing::run_program({"/bin/sh", "-c", script, MURVALE_DIALOG_HELPER, dir.path().string()},
                                                    {{"DISPLAY", ""}});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(platform::testing::slurp(dir / "out"), err_line("EOF while parsing a value at line 1 column 0"));
}

TEST(DialogHelperFlow, NameFiltersAndFailureTexts) {
    // The spaces around "*.bat" are trimmed and the empty piece between the two semicolons adds no
    // extra space.
    EXPECT_EQ(qt_name_filter("程序与快捷方式", "*.exe;*.com; *.bat ;;*.lnk"), "程序与快捷方式 (*.exe *.com *.bat *.lnk)");
    EXPECT_EQ(qt_name_filter("所有文件", "*.*"), "所有文件 (*.*)");
    EXPECT_EQ(dialog_failure(DialogKind::open, "坏了"), "文件选择失败：坏了 (0x80004005)");
    // With an empty message the code stands alone without parentheses, padded to eight digits.
    EXPECT_EQ(dialog_failure(DialogKind::folder, "", 0), "文件夹选择失败：0x00000000");
    EXPECT_EQ(dialog_failure(DialogKind::save, "x", 0x80004003), "保存文件失败：x (0x80004003)");
}

TEST(DialogHelperFlow, RequestChecksChooseTheDialog) {
    // One request is reused and its changes add up. The version is left at its default, which
    // job_of_request must accept as 1.
    DialogRequest r;
    r.title = "t";
    r.owner_hwnd = 0;
    Result<DialogJob> open = job_of_request(r);
    ASSERT_TRUE(open.ok());
    EXPECT_EQ(open->kind, DialogKind::open);
    EXPECT_EQ(open->owner, std::nullopt);
    // An empty name still asks for a save dialog, since it is the field's presence that decides.
    r.save_name = "";
    r.owner_hwnd = 77;
    Result<DialogJob> save = job_of_request(r);
    ASSERT_TRUE(save.ok());
    EXPECT_EQ(save->kind, DialogKind::save);
    EXPECT_EQ(save->owner, std::optional<std::uint64_t>(77));
    // The save name is still set here, so this shows that pick_folder takes precedence over it.
    r.pick_folder = true;
    EXPECT_EQ(job_of_request(r)->kind, DialogKind::folder);
}

}  // namespace
}  // namespace murvale::helper
