// Black-box: the probe program reads fixture files as a user's import would.
#include "import_fixtures.h"
#include "import_test_support.h"

#include "murvale/core/json.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

using namespace murvale;
namespace fx = murvale::import::fixtures;

namespace {

struct ProbeRun {
    // Stays -1 when the probe could not be started or did not exit normally, which matches no code
    // the tests expect.
    int exit_code = -1;
    json::Json out;
};

// The arguments go through a shell unescaped, so callers must quote paths. Only standard output is
// parsed; output that is not valid JSON leaves out at its default.
ProbeRun probe(const std::string& args) {
    ProbeRun run;
    const std::string cmd = std::string(MURVALE_IMPORT_PROBE) + " " + args + " 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return run;
    std::string text;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) text.append(buf, n);
    // The pipe was read to its end first, so the child cannot block on a full pipe while pclose
    // waits for it.
    const int status = ::pclose(p);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    auto parsed = json::parse_strict(text);
    if (parsed.ok()) run.out = *parsed;
    return run;
}

// Single quotes keep spaces and shell characters literal; the path itself must not contain one.
std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

TEST(ImportProbe, ReadsEachKindOfSource) {
    import::test_support::TempDir dir;
    fx::write_file(dir / "ShortCutList.txt", fx::gbk_altrun_list());
    auto list = probe(quoted(dir / "ShortCutList.txt"));
    EXPECT_EQ(list.exit_code, 0);
    EXPECT_EQ(list.out["encoding_label"], "Windows 简体中文代码页（GBK/CP936）");
    ASSERT_EQ(list.out["drafts"].size(), 2u);
    EXPECT_EQ(list.out["drafts"][0]["command"]["title"], "记事本");

    fx::write_file(dir / "v2.json", fx::export_samples()[0].bytes);
    auto exported = probe(quoted(dir / "v2.json"));
    EXPECT_EQ(exported.exit_code, 0);
    EXPECT_EQ(exported.out["kind_label"], "Murvale JSON v2");

    fx::write_file(dir / "wrong.json", fx::export_samples()[3].bytes);
    auto refused = probe(quoted(dir / "wrong.json"));
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.out["error"], "不支持的导出格式或版本；原文件和当前数据保留");

    for (const auto& sample : fx::shell_link_samples()) {
        fx::write_file(dir / sample.name, sample.bytes);
        auto r = probe(quoted(dir / sample.name));
        // Samples may be read or refused, but a probe killed by a signal gives neither code.
        EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 1) << sample.name;
        if (sample.name == "unicode-linkinfo.lnk") {
            // The stored base has no trailing backslash, so the expected target shows one inserted
            // before the suffix.
            EXPECT_EQ(r.out["command"]["target"], "C:\\Tools\\App\\app.exe");
            EXPECT_EQ(r.out["command"]["kind"], "program");
        }
        if (sample.name == "network.lnk") {
            EXPECT_EQ(r.out["error"], "网络快捷方式目标暂不支持静态解析");
        }
    }

    // The content is no database; the refusal expected below concerns a file inside the given data
    // directory.
    fx::write_file(dir / "data" / "murvale.db", "x");
    auto live = probe(quoted(dir / "data" / "murvale.db") + " --data-dir " + quoted(dir / "data"));
    EXPECT_EQ(live.exit_code, 1);
    EXPECT_EQ(live.out["error"], "请选择导出文件或备份；不能导入正在使用的数据库");
    // A call without arguments has its own code, apart from the 1 of a refused file.
    EXPECT_EQ(probe("").exit_code, 2);
}

}  // namespace
