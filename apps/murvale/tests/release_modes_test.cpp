// --check-update-manifest and --verify-update-bundle as real murvale runs: a manifest writer
// and a table of mutations (the first broken rule names the failure), the dispositions, the
// report on standard output and in its file, the bundle's integrity and every signature case.

#include "murvale/core/json.h"
#include "murvale/core/version.h"
#include "murvale/platform/code_signature.h"
#include "murvale/platform/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

namespace murvale::app {
namespace {

namespace fs = std::filesystem;
using json::Json;
using platform::testing::TempDir;

std::string slurp(const fs::path& p) { return platform::testing::slurp(p); }
// Binary mode keeps the bytes as given, because the manifest and the size rules count them
// exactly, and truncation drops what an earlier case left. The temporary stream closes at the end
// of the statement, so the file is complete before a following fs::file_size or digest call reads
// it.
void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary | std::ios::trunc) << text; }

// The default code of -1 has the same value that run_murvale gives a child that did not exit
// normally, so a crash can't pass for the 0 or 1 the tests expect.
struct ModeRun {
    int code = -1;
    std::string out, err;
};

// Standard output and standard error apart, so each stream's bytes can be checked.
ModeRun run_murvale(const std::vector<std::string>& args, const fs::path& dir,
                const std::map<std::string, std::string>& env = {}) {
    // The same two names serve each run in a folder, so a second run replaces the first one's
    // output. That is harmless because the contents are copied into ModeRun before the function
    // returns.
    const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
    std::vector<std::string> argv{std::string(MURVALE_BINARY_DIR) + "/apps/murvale/murvale"};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = ::fork();
    // The child must leave this branch through execv or _exit. Falling out of it would run the
    // rest of the test a second time, and a plain exit could flush stdio buffers inherited from
    // the parent.
    if (pid == 0) {
        // O_TRUNC matters because the file names are reused: without it, a short message would
        // keep the tail of a longer one from the run before.
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(o, 1);
        ::dup2(e, 2);
        // Relative arguments resolve in the test folder from here on, which the bare
        // "manifest.json" run in BundleIntegrity depends on. Exit code 126 means the folder change
        // failed and 127 below that execv did, so the two can be told apart from murvale's own 0
        // and 1.
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        // Entries are added on top of the inherited environment and replace variables of the same
        // name. This happens after the fork, so the test process keeps its own environment. The Qt
        // platform is set last and wins over the map; offscreen lets Qt start without a display.
        for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // execv wants a null-terminated array of writable char pointers. These point into the
        // strings of argv, so argv must not change between here and the call.
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    // Waiting comes before the reads below: the output files are complete once the child has
    // ended.
    int status = 0;
    ::waitpid(pid, &status, 0);
    ModeRun r;
    // WEXITSTATUS has a meaning just for a normal exit; a child ended by a signal is reported as
    // -1.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

// Fixture for a three-step path: release writes real files and returns a matching manifest as
// Json, the test changes that Json or the files, and write_manifest stores it beside them for a
// murvale run. Starting from an accepted manifest means that a refusal comes from the change made.
// GoogleTest builds a new fixture for each test, so the temporary folder is not shared between
// tests.
class ReleaseModesTest : public ::testing::Test {
protected:
    // The release's three files and a manifest that accepts them.
    Json release(const std::string& version, const std::string& folder = "rel") {
        // A folder of "." puts the files straight into the temporary folder, which the bare
        // manifest name case uses.
        const fs::path d = dir_.path() / folder;
        fs::create_directories(d);
        // The three names carry the version, and the manifest rules compare them with it. For
        // 0.5.1 the notes must be called Murvale-0.5.1-release-notes.md, so "notes.md" is refused.
        const std::string notes = "Murvale-" + version + "-release-notes.md";
        const std::string portable = "Murvale-" + version + "-Windows-x64-Portable.zip";
        const std::string installer = "Murvale-" + version + "-Windows-x64-Setup.exe";
        // For version 0.5.1 this text is 14 bytes long: "# notes " is 8, the version 5 and the
        // line end 1. The 8 GiB case in BundleIntegrity spells out that 14 in its expected
        // message, so a change to this text has to be made there too.
        write_text(d / notes, "# notes " + version + "\n");
        write_text(d / portable, "zip bytes " + version);
        write_text(d / installer, "installer bytes " + version);
        // Size and digest are taken from the file on disk, so the files must be written before
        // this is called.
        auto file = [&](const std::string& name) {
            return Json{{"name", name},
                        {"bytes", fs::file_size(d / name)},
                        {"sha256", *platform::sha256_file_hex(d / name)}};
        };
        // Channel and sequence are derived from the version text, because the manifest rules
        // require them to agree with it. A test that edits one of the three by hand breaks that
        // agreement on purpose.
        const ReleaseVersion v = *parse_version(version);
        // The baseline has to satisfy the strict RC/Stable rules as well: a clean source, signed
        // artifacts and a configured publisher. The digits in the commit and in the thumbprint are
        // filler of the required length of 40.
        Json m = {{"schema", 2},
                  {"product", "Murvale"},
                  {"version", version},
                  {"channel", channel_name(v.channel)},
                  {"release_sequence", v.release_sequence},
                  {"arch", "x64"},
                  {"git_commit", std::string(40, 'a')},
                  {"git_dirty", false},
                  {"generated_utc", "2026-12-27T00:00:00Z"},
                  {"data_schema", 5},
                  {"trust",
                   {{"metadata_signature", "none"},
                    {"artifact_signature", "authenticode"},
                    {"expected_publisher", "thumbprint:" + std::string(40, 'A')},
                    {"network_auto_update", false},
                    {"note", "test release"}}},
                  {"release_notes", file(notes)}};
        // The portable goes first and the installer second in the array. The mutation tables
        // address them as artifacts[0] and artifacts[1], so swapping them would aim those cases at
        // the wrong artifact.
        Json p = file(portable);
        p["kind"] = "portable";
        p["authenticode"] = "authenticode-signed";
        p["contained_exe"] = "murvale.exe";
        Json i = file(installer);
        i["kind"] = "installer";
        i["authenticode"] = "authenticode-signed";
        // An explicit null says that the installer declares no contained program; the "installer
        // exe" case shows that naming one here is refused.
        i["contained_exe"] = nullptr;
        m["artifacts"] = Json::array({p, i});
        return m;
    }
    // The manifest goes into the same folder as the release files, since bundle verification looks
    // for them beside it. The folder must already exist, which a call to release with the same
    // folder name sees to.
    fs::path write_manifest(const Json& m, const std::string& folder = "rel") {
        const fs::path p = dir_.path() / folder / "manifest.json";
        write_text(p, *json::write(m));
        return p;
    }
    // Writes the manifest to the default "rel" folder, replacing the previous one, and puts the
    // extra options after its path. The manifest passed in must therefore come from a release call
    // that used the default folder too.
    ModeRun check(const Json& m, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--check-update-manifest", write_manifest(m).string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_murvale(args, dir_.path());
    }

    TempDir dir_;
};

// Runs murvale once for each mutation of an accepted 0.5.1 manifest. A refusal has to give exit
// code 1, nothing on standard output and a standard error text that starts with the message of the
// first broken rule. The last part shows which of those rules are relaxed for a beta.
TEST_F(ReleaseModesTest, EachBrokenRuleIsNamedAndTheFirstOneWins) {
    struct Case {
        const char* name;
        std::function<void(Json&)> mutate;
        // Compared as a prefix, so the JSON cases can stop at the colon and leave the detail after
        // it open.
        std::string message;
    };
    const std::string v = "0.5.1";
    // The rows that break several rules at once pin the order of the checks. In "same name twice"
    // the installer takes the portable's name, which is also wrong for an installer, yet the
    // repeated name is what must be reported.
    const std::vector<Case> cases = {
        {"extra key at the top", [](Json& m) { m["extra"] = 1; }, "发布元数据 JSON 无效："},
        {"extra key in trust", [](Json& m) { m["trust"]["x"] = 1; }, "发布元数据 JSON 无效："},
        {"extra key in an artifact", [](Json& m) { m["artifacts"][0]["x"] = 1; }, "发布元数据 JSON 无效："},
        {"negative size", [](Json& m) { m["release_notes"]["bytes"] = -1; }, "发布元数据 JSON 无效："},
        {"fractional schema", [](Json& m) { m["schema"] = 2.5; }, "发布元数据 JSON 无效："},
        {"string for a boolean", [](Json& m) { m["git_dirty"] = "false"; }, "发布元数据 JSON 无效："},
        {"missing key", [](Json& m) { m.erase("arch"); }, "发布元数据 JSON 无效："},
        {"schema 3", [](Json& m) { m["schema"] = 3; }, "不支持的 release manifest schema：3"},
        {"product case", [](Json& m) { m["product"] = "murvale"; }, "发布产品不匹配：murvale"},
        {"arch", [](Json& m) { m["arch"] = "X64"; }, "发布架构不匹配：X64"},
        {"commit of 39", [](Json& m) { m["git_commit"] = std::string(39, 'a'); },
         "release manifest 的 git_commit 必须是 40 位十六进制提交 ID"},
        {"commit with g", [](Json& m) { m["git_commit"] = std::string(39, 'a') + "g"; },
         "release manifest 的 git_commit 必须是 40 位十六进制提交 ID"},
        {"blank generated", [](Json& m) { m["generated_utc"] = "  "; }, "release manifest 缺少 generated_utc"},
        {"bad version", [](Json& m) { m["version"] = "1.2"; }, "版本缺少 patch"},
        {"channel and version", [](Json& m) { m["channel"] = "beta"; }, "release manifest channel 与 version 不一致"},
        {"sequence", [](Json& m) { m["release_sequence"] = 1; }, "release manifest release_sequence 与 version 不一致"},
        {"data schema 0", [](Json& m) { m["data_schema"] = 0; }, "release manifest data_schema 必须大于 0"},
        {"artifact signature", [](Json& m) { m["trust"]["artifact_signature"] = "gpg"; },
         "当前只支持 Authenticode artifact signature policy"},
        {"metadata signature blank", [](Json& m) { m["trust"]["metadata_signature"] = " "; },
         "metadata_signature 声明不能为空"},
        {"note blank", [](Json& m) { m["trust"]["note"] = ""; }, "release trust note 不能为空"},
        {"notes path", [](Json& m) { m["release_notes"]["name"] = "../Murvale-0.5.1-release-notes.md"; },
         "release notes 文件名无效：../Murvale-0.5.1-release-notes.md"},
        {"notes name", [](Json& m) { m["release_notes"]["name"] = "notes.md"; }, "release notes 文件名与版本不一致：notes.md"},
        {"notes digest", [](Json& m) { m["release_notes"]["sha256"] = "abc"; }, "release notes 大小或 SHA-256 无效"},
        {"artifact digest", [](Json& m) { m["artifacts"][0]["sha256"] = "abc"; },
         "artifact Murvale-0.5.1-Windows-x64-Portable.zip 的大小或 SHA-256 无效"},
        {"artifact state", [](Json& m) { m["artifacts"][0]["authenticode"] = "signed"; },
         "artifact Murvale-0.5.1-Windows-x64-Portable.zip 的 Authenticode 状态无效"},
        {"same name twice", [](Json& m) { m["artifacts"][1]["name"] = m["artifacts"][0]["name"]; },
         "artifact 名称重复：Murvale-0.5.1-Windows-x64-Portable.zip"},
        {"two portables",
         [](Json& m) {
             // Both fields change. The new name differs from the portable's, so the repeated-name
             // rule stays quiet, and "other.zip" is no valid portable name, so the expected
             // message shows that the repeated kind is judged before the file name.
             m["artifacts"][1]["kind"] = "portable";
             m["artifacts"][1]["name"] = "other.zip";
         },
         "artifact kind 重复：portable"},
        {"Installer", [](Json& m) { m["artifacts"][1]["kind"] = "Installer"; }, "不支持的 artifact kind：Installer"},
        {"portable name", [](Json& m) { m["artifacts"][0]["name"] = "p.zip"; },
         "portable artifact 文件名与版本不一致：p.zip"},
        {"portable exe", [](Json& m) { m["artifacts"][0]["contained_exe"] = nullptr; },
         "portable artifact 必须声明 contained_exe=murvale.exe"},
        {"installer exe", [](Json& m) { m["artifacts"][1]["contained_exe"] = "murvale.exe"; },
         "installer artifact 不应声明 contained_exe"},
        {"one portable only", [](Json& m) { m["artifacts"].erase(1); },
         "release manifest 必须且只能包含 portable 与 installer 两类 artifact"},
        {"dirty stable before unsigned",
         [](Json& m) {
             // Dirty source and an unsigned artifact each refuse a stable release; the expected
             // text shows that the dirty source is judged first.
             m["git_dirty"] = true;
             m["artifacts"][0]["authenticode"] = "unsigned";
         },
         "RC/Stable release manifest 拒绝 git_dirty=true 的未提交来源"},
        {"unsigned stable", [](Json& m) { m["artifacts"][0]["authenticode"] = "unsigned"; },
         "RC/Stable release metadata 必须声明全部 artifact 已签名且配置 expected publisher"},
        {"publisher not configured", [](Json& m) { m["trust"]["expected_publisher"] = "not-configured"; },
         "RC/Stable release metadata 必须声明全部 artifact 已签名且配置 expected publisher"},
        {"space after the colon", [](Json& m) { m["trust"]["expected_publisher"] = "thumbprint: " + std::string(40, 'a'); },
         "RC/Stable release metadata 必须声明全部 artifact 已签名且配置 expected publisher"},
        // First failure wins: the schema breaks before the product.
        {"two faults", [](Json& m) {
             m["schema"] = 1;
             m["product"] = "x";
         },
         "不支持的 release manifest schema：1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new manifest for each case keeps one mutation from leaking into the next.
        Json m = release(v);
        c.mutate(m);
        const ModeRun r = check(m);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "");
        // rfind with position 0 can match at the start of the text and nowhere else, which makes
        // it a starts-with test. A message that turned up later in the output would not pass.
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        EXPECT_EQ(r.err.back(), '\n');
    }

    // A beta release may be unsigned and dirty, but not auto-updated over the network.
    Json beta = release("0.6.0-beta.1");
    // These are the same two facts that the table above sees refused for stable 0.5.1; the beta
    // version must get exit code 0 with both of them.
    beta["git_dirty"] = true;
    for (auto& a : beta["artifacts"]) a["authenticode"] = "unsigned";
    EXPECT_EQ(check(beta).code, 0);
    // The manifest is still dirty and unsigned here, and the network flag is the one thing that
    // turns the accepted manifest into a refused one.
    beta["trust"]["network_auto_update"] = true;
    EXPECT_EQ(check(beta).err, "可信网络更新只能用于已签名 RC/Stable 且必须配置 expected publisher\n");
    // A subject policy counts as configured.
    Json subject = release(v);
    // The second form of publisher policy. The form is strict in the table above, where
    // "thumbprint: " with a space after the colon counts as not configured.
    subject["trust"]["expected_publisher"] = "subject-regex:^CN=Murvale$";
    EXPECT_EQ(check(subject).code, 0);
}

// Covers refusals that come before the content is parsed: a path that is no regular file, and
// sizes just outside the allowed range. The messages are complete here, so standard error is
// compared whole, line end included.
TEST_F(ReleaseModesTest, FileStageRefusals) {
    const fs::path d = dir_.path() / "files";
    // Makes a folder whose name looks like a manifest file, and with it the parent that the writes
    // below need.
    fs::create_directories(d / "folder.json");
    write_text(d / "empty.json", "");
    // One byte over the limit: 1024 * 1024 is 1048576, so this file has 1048577 bytes.
    write_text(d / "big.json", std::string(1048577, ' '));
    struct Case {
        std::string path, message;
    };
    for (const Case& c : {Case{(d / "folder.json").string(), "release manifest 不是普通文件：" + (d / "folder.json").string()},
                          Case{(d / "empty.json").string(), "release manifest 大小必须在 1..=1048576 bytes：0"},
                          Case{(d / "big.json").string(), "release manifest 大小必须在 1..=1048576 bytes：1048577"}}) {
        SCOPED_TRACE(c.path);
        const ModeRun r = run_murvale({"--check-update-manifest", c.path}, dir_.path());
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, c.message + "\n");
    }
    // Exactly 1 MiB is read (and then judged as JSON: padding with spaces keeps it valid).
    std::string text = *json::write(release("0.5.1"));
    // Works while the manifest text is shorter than 1 MiB; a longer one would make the unsigned
    // subtraction wrap around.
    text.append(1048576 - text.size(), ' ');
    // The manifest lies in "files" while its release files are in "rel", and the run must still
    // succeed: the check mode judges the manifest without needing the files beside it.
    write_text(d / "exact.json", text);
    EXPECT_EQ(run_murvale({"--check-update-manifest", (d / "exact.json").string()}, dir_.path()).code, 0);
}

// A well-formed manifest exits with 0 whatever the disposition, so a caller has to read the report
// to learn whether an upgrade is on offer. Two refusals caused by options instead of the manifest
// follow the table.
TEST_F(ReleaseModesTest, DispositionsNeverFailAndTheReportIsTheSameOnStdoutAndInItsFile) {
    struct Case {
        std::string version;
        int data_schema;
        std::vector<std::string> extra;
        std::string disposition;
    };
    // The expected results are relative to the running version 0.5.0 with data schema 5 on the
    // stable channel. Version 0.5.1 is an upgrade with schema 5, but blocked with schema 4. The
    // beta 0.6.0-beta.1 is newer, yet it is a mismatch until the beta channel is asked for, and
    // then the stable 0.5.1 becomes the mismatch.
    const std::vector<Case> cases = {
        {"0.5.1", 5, {}, "upgrade_available"},
        {"0.5.0", 5, {}, "same_version"},
        {"0.4.9", 5, {}, "downgrade_blocked"},
        {"0.5.1", 4, {}, "data_schema_downgrade_blocked"},
        {"0.6.0-beta.1", 5, {}, "channel_mismatch"},
        {"0.5.1", 5, {"--update-channel", "beta"}, "channel_mismatch"},
        {"0.6.0-beta.1", 5, {"--update-channel", "beta"}, "upgrade_available"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version + " " + c.disposition);
        Json m = release(c.version);
        m["data_schema"] = c.data_schema;
        if (m["channel"] == "beta")
            for (auto& a : m["artifacts"]) a["authenticode"] = "unsigned";
        // Nothing in the test creates "out/deep", so murvale has to make the folders in the first
        // case and replace the report in the later ones.
        const fs::path report = dir_.path() / "out" / "deep" / "report.json";
        std::vector<std::string> extra = c.extra;
        extra.insert(extra.end(), {"--update-report", report.string()});
        const ModeRun r = check(m, extra);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        ASSERT_FALSE(r.out.empty());
        EXPECT_EQ(r.out.back(), '\n');
        EXPECT_EQ(slurp(report) + "\n", r.out);  // no newline in the file
        auto parsed = json::parse_strict(r.out);
        ASSERT_TRUE(parsed.ok());
        // Writing the parsed report again must give the same bytes, which pins the layout as well
        // as the content.
        EXPECT_EQ(*json::write(*parsed) + "\n", r.out);  // sorted keys, two-space indent
        EXPECT_EQ((*parsed)["intake"]["disposition"], c.disposition);
        EXPECT_EQ((*parsed)["passed"], true);
        EXPECT_EQ((*parsed)["mode"], "check_update_manifest");
        // Tied to the version murvale is built with. Raising that version means updating this
        // line, the sequence below and the table above, whose cases are chosen around 0.5.0.
        EXPECT_EQ((*parsed)["current_version"], "0.5.0");
        EXPECT_EQ((*parsed)["network_access"], false);
        EXPECT_EQ((*parsed)["read_only"], true);
        EXPECT_EQ((*parsed)["intake"]["current"]["release_sequence"], 5009000);
        EXPECT_EQ((*parsed)["intake"]["manifest"], m);  // strings as read
    }
    // The channel name is refused in this spelling and is repeated unchanged in the message.
    const ModeRun rc = check(release("0.5.1"), {"--update-channel", "RC"});
    EXPECT_EQ(rc.code, 1);
    EXPECT_EQ(rc.err, "不支持的 Murvale 发布通道：RC\n");
    // The trust flag in the check mode is judged after the manifest was read.
    const ModeRun flag = check(release("0.5.1"), {"--require-update-trust"});
    EXPECT_EQ(flag.code, 1);
    EXPECT_EQ(flag.out, "");
    EXPECT_EQ(flag.err, "--require-update-trust 只能与 --verify-update-bundle 一起使用\n");
}

// Alters the manifest, the notes file or both before a --verify-update-bundle run. Passing cases
// check the report; failing ones check the start of the message.
TEST_F(ReleaseModesTest, BundleIntegrity) {
    const std::string v = "0.5.1";
    struct Case {
        const char* name;
        // Receives the manifest and the release folder, and runs after the files exist but before
        // the manifest is written, so a change to either is seen by the run.
        std::function<void(Json&, const fs::path&)> change;
        std::string message;  // empty: passes
    };
    const std::string notes = "Murvale-0.5.1-release-notes.md";
    const std::vector<Case> cases = {
        {"as declared", [](Json&, const fs::path&) {}, ""},
        {"upper-case digest", [](Json& m, const fs::path&) {
             // Digests have to match regardless of letter case.
             std::string s = m["release_notes"]["sha256"];
             for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
             m["release_notes"]["sha256"] = s;
         },
         ""},
        {"one byte longer", [&](Json& m, const fs::path& d) {
             // The digest is renewed to fit the longer file while the declared size stays at 14.
             // The size is thus the one difference, 15 against 14, and a check by digest alone
             // would let it pass.
             write_text(d / notes, slurp(d / notes) + "x");
             m["release_notes"]["sha256"] = *platform::sha256_file_hex(d / notes);
         },
         "更新文件完整性不匹配："},
        // 8 GiB without data: refused on its size, which is compared before any byte is hashed.
        {"8 GiB, declared small", [&](Json&, const fs::path& d) {
             // 8LL << 30 is 8589934592, the first number in the expected message; the long long
             // literal is needed because the result does not fit in an int. Truncating upwards
             // extends the file without writing its data.
             ASSERT_EQ(::truncate((d / notes).c_str(), 8LL << 30), 0);
         },
         "更新文件完整性不匹配：" + (dir_.path() / "rel" / notes).string() + " (bytes 8589934592 != 14)\n"},
        {"a folder", [&](Json&, const fs::path& d) {
             // The file has to go first, since a folder cannot be created under a name that a file
             // holds.
             fs::remove(d / notes);
             fs::create_directory(d / notes);
         },
         "更新文件不是普通文件："},
        {"missing", [&](Json&, const fs::path& d) { fs::remove(d / notes); }, "无法读取更新文件 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from an empty place: the "a folder" case leaves a directory under the notes name,
        // and release could not write its file over that.
        fs::remove_all(dir_.path() / "rel");
        Json m = release(v);
        c.change(m, dir_.path() / "rel");
        const ModeRun r = run_murvale({"--verify-update-bundle", write_manifest(m).string()}, dir_.path());
        if (c.message.empty()) {
            ASSERT_EQ(r.code, 0) << r.err;
            auto parsed = json::parse_strict(r.out);
            ASSERT_TRUE(parsed.ok());
            const Json& check = (*parsed)["bundle"]["release_notes"];
            EXPECT_EQ(check["expected_sha256"], check["sha256"]);  // shown in lower case
            EXPECT_EQ(check["matches"], true);
            // The reported path is the manifest's folder joined with the declared name.
            EXPECT_EQ(check["path"], (dir_.path() / "rel" / notes).string());
            EXPECT_EQ((*parsed)["bundle"]["artifacts"].size(), 2u);
        } else {
            EXPECT_EQ(r.code, 1);
            EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        }
    }
    // A bare manifest name opens the release files in the current folder.
    Json m = release(v, ".");
    // The manifest lands directly in the folder that run_murvale changes into, so its name alone
    // is enough to find it.
    write_text(dir_.path() / "manifest.json", *json::write(m));
    const ModeRun bare = run_murvale({"--verify-update-bundle", "manifest.json"}, dir_.path());
    ASSERT_EQ(bare.code, 0) << bare.err;
    // With no folder in the manifest argument, the reported path is the plain file name and has no
    // "./" in front.
    EXPECT_EQ((*json::parse_strict(bare.out))["bundle"]["release_notes"]["path"], notes);
}

// Checks that verification reports on the installer's signature without failing on it, and that
// --require-update-trust turns the same finding into a failure.
TEST_F(ReleaseModesTest, SignatureCasesAndRequiredTrust) {
    const std::string v = "0.5.1";
    const fs::path list = dir_.path() / "trusted-keys.txt";
    // Key 1 signs, key 5 time-stamps.
    write_text(list, platform::testing::test_public_key_hex(1) + "\n" + platform::testing::test_public_key_hex(5) + "\n");
    // Names the list of trusted keys for the child process; the signature cases below depend on
    // this variable reaching murvale.
    const std::map<std::string, std::string> env{{"MURVALE_CODESIGN_TRUST_LIST", list.string()}};
    // Fixed here so that the table's lambdas can capture it; the file itself appears when release
    // runs in the loop.
    const fs::path installer = dir_.path() / "rel" / "Murvale-0.5.1-Windows-x64-Setup.exe";
    struct Case {
        const char* name;
        std::function<void(Json&)> prepare;
        // Zero stands for a valid signature, as the check of "valid" below shows; the other cases
        // expect their own non-zero code.
        int status_code;
        std::string verdict;
    };
    // The two cases that just sign the installer leave its declared size and digest alone and
    // still expect exit code 0, so signing must not alter the installer's own bytes. The signed
    // case with key 5 also supplies the time stamp checked further down.
    const std::vector<Case> cases = {
        {"unsigned, declared signed", [](Json&) {}, -2146762496, "signature_invalid"},
        {"signed by a listed key",
         [&](Json&) { ASSERT_TRUE(platform::testing::write_test_signature(installer, 1, "CN=Murvale", platform::testing::TestTimestamp{5}).ok()); },
         0, "publisher_not_configured"},
        {"signed by another key",
         [&](Json&) { ASSERT_TRUE(platform::testing::write_test_signature(installer, 2, "CN=Other").ok()); }, -2146762487,
         "signature_invalid"},
        {"changed after signing",
         [&](Json& m) {
             ASSERT_TRUE(platform::testing::write_test_signature(installer, 1, "CN=Murvale").ok());
             // Replaces the signed content with 7 bytes and then declares their size and digest.
             // The integrity check passes that way, and the signature is left as the part that no
             // longer fits.
             write_text(installer, "patched");
             m["artifacts"][1]["bytes"] = 7;
             m["artifacts"][1]["sha256"] = *platform::sha256_file_hex(installer);
         },
         -2146869232, "signature_invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the files and signature of the previous case, so that each one starts from an
        // unsigned installer.
        fs::remove_all(dir_.path() / "rel");
        Json m = release(v);
        c.prepare(m);
        const ModeRun r = run_murvale({"--verify-update-bundle", write_manifest(m).string()}, dir_.path(), env);
        // An invalid signature does not change the exit code as long as trust is not required.
        ASSERT_EQ(r.code, 0) << r.err;
        auto parsed = json::parse_strict(r.out);
        ASSERT_TRUE(parsed.ok());
        const Json& sig = (*parsed)["installer_authenticode"];
        EXPECT_EQ(sig["status_code"], c.status_code);
        EXPECT_EQ(sig["valid"], c.status_code == 0);
        EXPECT_EQ((*parsed)["execution_trust"]["status"], c.verdict);
        // The manifest declares a thumbprint, but the report says not-configured. The publisher
        // policy used for execution trust is therefore not taken from the manifest being judged,
        // and even the valid signature ends as publisher_not_configured and untrusted.
        EXPECT_EQ((*parsed)["execution_trust"]["expected_publisher"], "not-configured");
        EXPECT_EQ((*parsed)["execution_trusted"], false);
        if (c.status_code == 0) {
            EXPECT_EQ(sig["signer_subject"], "CN=Murvale");
            EXPECT_EQ(sig["timestamp_present"], true);
            // Checks the length alone, so the test does not depend on the value for the test key.
            EXPECT_EQ(sig["signer_thumbprint"].get<std::string>().size(), 40u);
        } else {
            // No signer details are given unless the signature is valid, even where the installer
            // was signed, as with key 2 or after the patch.
            EXPECT_TRUE(sig["signer_subject"].is_null());
            EXPECT_TRUE(sig["signer_thumbprint"].is_null());
        }
    }

    // A beta whose installer is declared unsigned.
    fs::remove_all(dir_.path() / "rel");
    Json beta = release("0.6.0-beta.1");
    for (auto& a : beta["artifacts"]) a["authenticode"] = "unsigned";
    ModeRun r = run_murvale({"--verify-update-bundle", write_manifest(beta).string()}, dir_.path(), env);
    ASSERT_EQ(r.code, 0) << r.err;
    // The verdict follows the declaration: the same kind of unsigned installer gives
    // signature_invalid when the manifest calls it signed.
    EXPECT_EQ((*json::parse_strict(r.out))["execution_trust"]["status"], "artifact_not_declared_signed");

    // Trust required and never reached here: the full report, then the failure; the report
    // file keeps the full report.
    fs::remove_all(dir_.path() / "rel");
    const fs::path report = dir_.path() / "verdict.json";
    // Evaluating the argument list writes the release files and the manifest before murvale
    // starts. The installer stays unsigned, so the required trust cannot be met.
    r = run_murvale({"--verify-update-bundle", write_manifest(release(v)).string(), "--require-update-trust",
                     "--update-report", report.string()},
                    dir_.path(), env);
    // Unlike a refused manifest, which leaves standard output empty, this failure comes with a
    // full report there, and its "error" repeats the standard error text without the line end.
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "更新包未通过 production execution trust；拒绝继续\n");
    auto parsed = json::parse_strict(r.out);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ((*parsed)["passed"], false);
    EXPECT_EQ((*parsed)["error"], "更新包未通过 production execution trust；拒绝继续");
    EXPECT_EQ((*parsed)["execution_trust"]["status"], "signature_invalid");
    EXPECT_EQ(slurp(report) + "\n", r.out);
}

}  // namespace
}  // namespace murvale::app
