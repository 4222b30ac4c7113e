// The dialog helper client against fake helpers of ours: shell scripts that record their input
// and answer from the test's script.

#include "murvale/core/os_error.h"
#include "murvale/platform/test_support.h"
#include "services/dialog_client.h"
#include "services/file_choice.h"
#include "services/ui_state.h"

#include <QWindow>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace murvale {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// `PickResult` and not in the unnamed one below. Without it a failed comparison would not print
// the kind and text.
inline void PrintTo(const PickResult& r, std::ostream* os) {
    *os << (r.kind == PickResult::Kind::chosen ? "chosen " : r.kind == PickResult::Kind::cancelled ? "cancelled " : "failed ")
        << r.text;
}
}  // namespace murvale

namespace murvale::app {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using platform::testing::TempDir;

// Waits (bounded) for a condition another process or thread brings about.
template <class F>
bool eventually(F&& f, std::chrono::milliseconds limit = 10s) {
    // The steady clock keeps the limit right when the system time is changed. The condition is
    // tried before the deadline is looked at, so it runs at least once even with a limit of zero.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!f()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Nothing within ten seconds leaves `out` empty, so a hanging helper becomes a failed expectation
// and not a hanging test.
std::optional<PickOutcome> wait_outcome(PendingPick& pick) {
    std::optional<PickOutcome> out;
    pick.recv_for(10s, out);
    return out;
}

class DialogClient : public ::testing::Test {
protected:
    void SetUp() override {
        // The busy flag belongs to the process, not to the fixture, so a helper left over from an
        // earlier test would make the first pick here fail as busy.
        ASSERT_TRUE(eventually([] { return !dialog_helper_busy().load(); }));
        // The path is handed out whether or not the file exists; each test decides what lies
        // there. The closure holds the fixture, which is why `TearDown` removes it.
        set_dialog_helper_locator([this]() -> Result<std::string> { return (dir_ / "helper").string(); });
    }
    void TearDown() override {
        // The order matters: a script waiting in `hold()` ends only after the release, and only
        // then can the flag clear. The locator and the folder go last, when no helper uses them
        // any more.
        release();
        EXPECT_TRUE(eventually([] { return !dialog_helper_busy().load(); }));
        set_dialog_helper_locator(nullptr);
    }

    // The fake records its standard input, then runs `answer`.
    void fake(const std::string& answer) {
        // `cat` returns at end of input, so `answer` runs only after the client has closed its
        // writing end, and by then the whole request is in the file. Each run overwrites the
        // previous recording.
        platform::testing::write_script(dir_ / "helper", "cat > \"" + (dir_ / "stdin").string() + "\"\n" + answer);
    }
    // Shell text that waits until the test releases it.
    std::string hold() const {
        // The release file is not removed again, so after one `release()` every later `hold()` in
        // the same test passes at once.
        return "while [ ! -e \"" + (dir_ / "release").string() + "\" ]; do sleep 0.01; done\n";
    }
    void release() { std::ofstream(dir_ / "release") << ""; }
    std::string recorded() const { return platform::testing::slurp(dir_ / "stdin"); }

    // One pick from start to outcome. A pick that does not start or does not answer is recorded as
    // a test failure and comes back as a failed outcome, so nothing empty is dereferenced. The
    // outcome can arrive while the helper is still running, so callers wait for the flag before
    // they pick again.
    PickOutcome pick(const DialogRequest& request) {
        Result<PendingPick> pending = run_dialog_helper(request);
        EXPECT_TRUE(pending.ok()) << (pending.ok() ? "" : pending.message());
        if (!pending.ok()) return PickOutcome::failed("not started");
        std::optional<PickOutcome> out = wait_outcome(*pending);
        EXPECT_TRUE(out.has_value());
        return out.value_or(PickOutcome::failed("no outcome"));
    }

    TempDir dir_;
};

// The `s` suffix keeps the zero characters inside the filter. As a plain C string it would end
// after the first label.
DialogRequest sample_request() { return open_file_request("选择命令目标", "所有文件\0*.*\0\0"s, 42); }

TEST_F(DialogClient, RepliesBecomeOutcomes) {
    const std::string reply = R"({"version":1,"result":{"Ok":"/home/用户/a b.txt"}})";
    struct Case { std::string answer; PickOutcome expected; };
    // A reply counts only with its line feed, so the same text printed without one is treated as
    // missing, just like no output. In the last case the JSON value takes 34 characters and a
    // space follows, which puts the stray `x` at column 36.
    const Case cases[] = {
        {"printf '%s\\n' '" + reply + "'", PickOutcome::chosen("/home/用户/a b.txt")},
        {"printf '%s\\n' '{\"version\":1,\"result\":{\"Ok\":null}}'", PickOutcome::cancelled()},
        {"printf '%s\\n' '{\"version\":1,\"result\":{\"Err\":\"对话框坏了\"}}'", PickOutcome::failed("对话框坏了")},
        {"printf '%s' '" + reply + "'", PickOutcome::failed(std::string(kHelperReplyMissing))},
        {"true", PickOutcome::failed(std::string(kHelperReplyMissing))},
        {"printf '%s\\n' '{\"version\":2,\"result\":{\"Ok\":null}}'", PickOutcome::failed(std::string(kHelperVersionMismatch))},
        // Only the first line counts.
        {"printf '%s\\n%s\\n' '{\"version\":1,\"result\":{\"Ok\":null}}' 'more'", PickOutcome::cancelled()},
        {"printf '%s\\n' '{\"version\":1,\"result\":{\"Ok\":null}} x'",
         PickOutcome::failed(std::string(kHelperReplyInvalidPrefix) + "trailing characters at line 1 column 36")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        fake(c.answer);
        EXPECT_EQ(pick(sample_request()), c.expected);
        // The script must not be replaced under a running helper, and a pick started too early
        // would be refused as busy.
        ASSERT_TRUE(eventually([] { return !dialog_helper_busy().load(); }));
    }
    // The recording is from the last case, but every case sent the same request. The comparison is
    // byte for byte.
    EXPECT_EQ(recorded(), *write_dialog_request(sample_request()));
}

TEST_F(DialogClient, ReplyLengthLimit) {
    // A reply line of exactly 65536 bytes with its line feed is read; one byte more is not.
    const std::string head = R"({"version":1,"result":{"Ok":")";
    const std::string tail = R"("}})";
    // With the limit at 65536, the head of 29 bytes and the tail of 3, this gives a slash and
    // 65502 letters. The line is then 29 + 65503 + 3 = 65535 bytes, and its line feed is the last
    // one allowed.
    const std::string path = "/" + std::string(kDialogReplyMaxBytes - 1 - head.size() - tail.size() - 1, 'p');
    const std::string exact = head + path + tail;
    ASSERT_EQ(exact.size() + 1, kDialogReplyMaxBytes);
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before the helper reads it.
    std::ofstream(dir_ / "exact") << exact << "\n";
    std::ofstream(dir_ / "long") << head << path << "q" << tail << "\n";
    fake("cat \"" + (dir_ / "exact").string() + "\"");
    EXPECT_EQ(pick(sample_request()), PickOutcome::chosen(path));
    ASSERT_TRUE(eventually([] { return !dialog_helper_busy().load(); }));
    fake("cat \"" + (dir_ / "long").string() + "\"");
    EXPECT_EQ(pick(sample_request()), PickOutcome::failed(std::string(kHelperReplyMissing)));
}

// A helper that writes on past its reply, or a flood without a line feed: the output is closed
// after the reply (or the limit), the helper ends on its broken pipe, and the next pick and the
// quit (which waits for the flag) go through.
TEST_F(DialogClient, AHelperWritingMoreThanItsReplyEndsAndFreesThePicker) {
    // Ten million bytes are far more than a pipe holds, so the helper cannot finish writing unless
    // someone reads on or closes the pipe. There is no line feed in them.
    const std::string flood = "head -c 10000000 /dev/zero";
    struct Case { std::string answer; PickOutcome expected; };
    const Case cases[] = {
        {"printf '%s\\n' '{\"version\":1,\"result\":{\"Ok\":\"/a\"}}'\n" + flood, PickOutcome::chosen("/a")},
        {flood + " | tr '\\0' x", PickOutcome::failed(std::string(kHelperReplyMissing))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        fake(c.answer);
        EXPECT_EQ(pick(sample_request()), c.expected);
        ASSERT_TRUE(eventually([] { return !dialog_helper_busy().load(); }, 30s));
        // The second pick proves that the picker can be used again, not merely that the flag was
        // cleared.
        fake("printf '%s\\n' '{\"version\":1,\"result\":{\"Ok\":null}}'");
        EXPECT_EQ(pick(sample_request()), PickOutcome::cancelled());
        ASSERT_TRUE(eventually([] { return !dialog_helper_busy().load(); }));
    }
}

TEST_F(DialogClient, ReplyLinesOutcomeTable) {
    struct Case { std::string line; PickOutcome expected; };
    // The reply carries the six characters of a JSON escape, and the zero character appears only
    // on decoding. The string starts after 28 characters and is 14 long with its quotes, hence
    // column 42 in the expected error.
    const std::string nul_path = "{\"version\":1,\"result\":{\"Ok\":\"/a\\u0000.txt\"}}\n";
    // These lines go straight to the parser, without a process. Only null means cancelled: an
    // empty string is a chosen empty path. For the unknown field, `"x"` ends at column 37, after
    // 33 characters and a comma.
    const Case cases[] = {
        {"", PickOutcome::failed(std::string(kHelperReplyMissing))},
        {"{\"version\":1,\"result\":{\"Ok\":null}}", PickOutcome::failed(std::string(kHelperReplyMissing))},
        {"{\"version\":1,\"result\":{\"Ok\":\"\"}}\n", PickOutcome::chosen("")},
        {"null\n", PickOutcome::failed(std::string(kHelperReplyInvalidPrefix) + "invalid type: null, expected struct Reply at line 1 column 4")},
        {"{\"version\":1,\"result\":{\"Ok\":null},\"x\":1}\n",
         PickOutcome::failed(std::string(kHelperReplyInvalidPrefix) + "unknown field `x`, expected `version` or `result` at line 1 column 37")},
        {nul_path, PickOutcome::failed(std::string(kHelperReplyInvalidPrefix) +
                                       "invalid value: a path with a NUL character, expected a file path at line 1 column 42")},
        {"{\"version\":1,\"result\":{\"Err\":\"x\"}}\n", PickOutcome::failed("x")},
        {std::string(kDialogReplyMaxBytes + 1, ' '), PickOutcome::failed(std::string(kHelperReplyMissing))},
    };
    // Cutting the text to 80 bytes keeps a failure from printing the oversized line of blanks.
    for (const Case& c : cases) EXPECT_EQ(outcome_of_reply_line(c.line), c.expected) << c.line.substr(0, 80);
}

TEST_F(DialogClient, BusyUntilTheHelperHasExited) {
    // The reply is printed before the wait, so the outcome arrives while the process is still
    // alive.
    fake("printf '%s\\n' '{\"version\":1,\"result\":{\"Ok\":null}}'\n" + hold());
    Result<PendingPick> first = run_dialog_helper(sample_request());
    ASSERT_TRUE(first.ok());
    EXPECT_TRUE(dialog_helper_busy().load());
    EXPECT_EQ(wait_outcome(*first), PickOutcome::cancelled());
    // The reply is in, but the helper still runs: a second pick is refused.
    EXPECT_TRUE(dialog_helper_busy().load());
    Result<PendingPick> second = run_dialog_helper(sample_request());
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.message(), kHelperBusy);
    // The refused pick must leave alone the flag that the first one holds.
    EXPECT_TRUE(dialog_helper_busy().load());
    release();
    EXPECT_TRUE(eventually([] { return !dialog_helper_busy().load(); }));
}

TEST_F(DialogClient, ADroppedPickStillHoldsTheFlagUntilTheHelperEnds) {
    // Here the wait comes before the reply, so the pick is dropped while its answer is still
    // outstanding.
    fake(hold() + "printf '%s\\n' '{\"version\":1,\"result\":{\"Ok\":\"/late\"}}'\n");
    {
        Result<PendingPick> dropped = run_dialog_helper(sample_request());
        ASSERT_TRUE(dropped.ok());
    }
    // The handle was destroyed at the end of the block above. Dropping it neither ends the helper
    // nor frees the flag.
    EXPECT_EQ(run_dialog_helper(sample_request()).message(), kHelperBusy);
    release();
    EXPECT_TRUE(eventually([] { return !dialog_helper_busy().load(); }));
    fake("printf '%s\\n' '{\"version\":1,\"result\":{\"Ok\":null}}'");
    // The new pick gets its own answer, not the `/late` one that nobody collected.
    EXPECT_EQ(pick(sample_request()), PickOutcome::cancelled());
}

TEST_F(DialogClient, AHelperThatDiesUnreadFailsWithoutKillingUs) {
    // Written directly because `fake()` would add a `cat` that reads the request.
    platform::testing::write_script(dir_ / "helper", "exit 0\n");
    DialogRequest big = sample_request();
    // The big title gives the client much to write to a process that reads nothing. It must stay
    // below the request limit, or the pick would be refused before any helper starts. Writing to a
    // pipe without a reader raises SIGPIPE, which by default ends the writing process.
    big.title = std::string(60000, 't');
    const PickOutcome outcome = pick(big);
    EXPECT_EQ(outcome.kind, PickOutcome::Kind::failed);
    // Which comes first, the broken pipe or the missing reply, is up to the scheduler.
    EXPECT_TRUE(outcome.text == os_error_text(EPIPE) || outcome.text == kHelperReplyMissing) << outcome.text;
}

TEST_F(DialogClient, RefusalsBeforeStartLeaveTheFlagClear) {
    // Missing, a folder of that name, and a request one byte too long.
    EXPECT_EQ(run_dialog_helper(sample_request()).message(), kHelperMissing);
    EXPECT_FALSE(dialog_helper_busy().load());
    // The name now exists but is a folder, and that must count as missing too.
    std::filesystem::create_directory(dir_ / "helper");
    EXPECT_EQ(run_dialog_helper(sample_request()).message(), kHelperMissing);
    EXPECT_FALSE(dialog_helper_busy().load());
    std::filesystem::remove(dir_ / "helper");

    fake("printf '%s\\n' '{\"version\":1,\"result\":{\"Ok\":null}}'");
    DialogRequest r = sample_request();
    r.title.clear();
    // The size with an empty title is the fixed part. Each `x` adds exactly one byte, as it needs
    // no escape in JSON, so the title can fill the request to the limit exactly.
    const std::size_t overhead = write_dialog_request(r)->size();
    r.title = std::string(kDialogRequestMaxBytes - overhead, 'x');
    ASSERT_EQ(write_dialog_request(r)->size(), kDialogRequestMaxBytes);
    EXPECT_EQ(pick(r), PickOutcome::cancelled());
    // At the limit the request still reaches the helper whole.
    EXPECT_EQ(recorded().size(), kDialogRequestMaxBytes);
    ASSERT_TRUE(eventually([] { return !dialog_helper_busy().load(); }));
    r.title += "x";
    EXPECT_EQ(run_dialog_helper(r).message(), kHelperRequestTooLong);
    EXPECT_FALSE(dialog_helper_busy().load());

    // An error from the locator itself is passed on word for word and not replaced by the text for
    // a missing helper.
    set_dialog_helper_locator([]() -> Result<std::string> { return make_error("No such file or directory (os error 2)"); });
    EXPECT_EQ(run_dialog_helper(sample_request()).message(), "No such file or directory (os error 2)");
    EXPECT_FALSE(dialog_helper_busy().load());
}

TEST_F(DialogClient, StartFailureIsAnOutcome) {
    // A regular file that is no program: the start fails on the worker.
    std::ofstream(dir_ / "helper") << "not a program";
    // `pick()` expects the call itself to succeed, so this also checks that a failed start is
    // delivered later, as the outcome.
    const PickOutcome outcome = pick(sample_request());
    EXPECT_EQ(outcome.kind, PickOutcome::Kind::failed);
    // `rfind` from position 0 matches only at the start, so this is a prefix test; the rest of the
    // text is left open.
    EXPECT_EQ(outcome.text.rfind(std::string(kHelperStartFailedPrefix), 0), 0u) << outcome.text;
}

// ---- the requests of each kind of pick ------------------------------------------------------

TEST(FileChoiceRequests, RequestBytesPerKind) {
    // 2^63 is one more than a signed 64-bit number can hold, so a signed conversion on the way
    // would show as a wrong or negative owner.
    const std::uint64_t high = std::uint64_t{1} << 63;
    // The comparison pins the exact bytes: keys in alphabetical order, zero characters escaped,
    // Chinese text left as it is, and fields that don't apply left out.
    EXPECT_EQ(*write_dialog_request(open_file_request("选择已审核的 Murvale 数据库备份",
                                                      "Murvale SQLite 备份\0*.db;*.sqlite\0所有文件\0*.*\0\0"s, 0)),
              R"({"filter":"Murvale SQLite 备份\u0000*.db;*.sqlite\u0000所有文件\u0000*.*\u0000\u0000","owner_hwnd":0,"title":"选择已审核的 Murvale 数据库备份","version":1})");
    EXPECT_EQ(*write_dialog_request(save_file_request("保存 Murvale 恢复密钥", "/home/u/Murvale 恢复密钥.txt",
                                                      "文本文件\0*.txt\0\0"s, high)),
              R"({"filter":"文本文件\u0000*.txt\u0000\u0000","owner_hwnd":9223372036854775808,"save_name":"Murvale 恢复密钥.txt","title":"保存 Murvale 恢复密钥","version":1})");
    // Only the last part of the path is suggested as a name. Without one the field is present but
    // empty, which is not the same as absent.
    EXPECT_EQ(save_file_request("t", "/home/u/", "", 1).save_name, std::optional<std::string>(""));
    EXPECT_EQ(save_file_request("t", "", "", 1).save_name, std::optional<std::string>(""));
    EXPECT_EQ(*write_dialog_request(folder_request(high)),
              R"({"filter":"","owner_hwnd":9223372036854775808,"pick_folder":true,"title":"选择要发掘程序的文件夹","version":1})");
}

TEST(FileChoiceRequests, ModeDecidesTheWay) {
    struct Call { std::string title, start, filter; bool folder, save; };
    std::vector<Call> calls;
    // The error text "recorded" marks the way taken: seeing it come back from a call proves that
    // the call went through this opener. The views are copied, since they need not outlive the
    // call.
    install_local_browser_opener([&](std::string_view title, std::string_view start, std::string_view filter,
                                     bool folder, bool save) -> Result<PendingPick> {
        calls.push_back({std::string(title), std::string(start), std::string(filter), folder, save});
        return make_error("recorded");
    });
    // The mode is shared by the whole process, so it is kept here and put back at the end for the
    // tests that follow.
    const FilePickerMode before = ui_flags().file_picker;
    publish_file_picker_mode(FilePickerMode::built_in);
    QWindow window;
    EXPECT_EQ(choose_file(&window, "选择命令目标", "f\0*.x\0\0"s, "/start/a.exe").message(), "recorded");
    EXPECT_EQ(choose_save_file(&window, "保存", "/home/u/k.txt", "文本文件\0*.txt\0\0"s).message(), "recorded");
    EXPECT_EQ(choose_discovery_folder(nullptr).message(), "recorded");
    ASSERT_EQ(calls.size(), 3u);
    // The built-in way gets the full start path, unlike the save request above, which keeps only
    // the file name.
    EXPECT_EQ(calls[0].start, "/start/a.exe");
    EXPECT_FALSE(calls[0].folder);
    EXPECT_FALSE(calls[0].save);
    EXPECT_EQ(calls[1].start, "/home/u/k.txt");
    EXPECT_TRUE(calls[1].save);
    EXPECT_FALSE(calls[2].save);
    EXPECT_EQ(calls[1].filter, "文本文件\0*.txt\0\0"s);
    EXPECT_EQ(calls[2].title, kDiscoveryFolderTitle);
    EXPECT_EQ(calls[2].start, "");
    EXPECT_EQ(calls[2].filter, kAllFilesFilter);
    EXPECT_TRUE(calls[2].folder);

    // Offscreen there is no X11 window id: the system way refuses and touches no flag.
    publish_file_picker_mode(FilePickerMode::system);
    // The window is shown first, so the missing id cannot be put down to a window that was never
    // created.
    window.show();
    EXPECT_EQ(window_hwnd(&window), std::nullopt);
    EXPECT_EQ(choose_file(&window, "t", "", "").message(), kNoOwnerWindow);
    EXPECT_EQ(choose_save_file(&window, "t", "", "").message(), kNoOwnerWindow);
    EXPECT_EQ(choose_discovery_folder(nullptr).message(), kNoOwnerWindow);
    EXPECT_FALSE(dialog_helper_busy().load());
    // The count is unchanged: the system way does not fall back to the built-in opener when it
    // refuses.
    EXPECT_EQ(calls.size(), 3u);
    publish_file_picker_mode(before);
    // The opener writes to the local `calls`, so it is removed before that vector goes.
    install_local_browser_opener(nullptr);
}

}  // namespace
}  // namespace murvale::app
