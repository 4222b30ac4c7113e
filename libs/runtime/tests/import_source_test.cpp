/*
 * Covers the path from an import file on disk to a preview of draft commands. Tests write bytes
 * into a temporary folder and call read_import_source, or hand text straight to
 * parse_native_export and build_import_preview, then compare labels, drafts and exact error
 * messages. A snapshot of the current commands goes in beside the file, because a draft's problem
 * can depend on what the library already holds. The last test runs the same reading behind a
 * channel, where some errors come from the start and others from the received result.
 */
#include "import_fixtures.h"
#include "import_test_support.h"
#include "murvale/runtime/import_source.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace murvale;
using namespace murvale::import;
namespace fx = murvale::import::fixtures;

namespace {

// Stands for a command already in the library: it has a nonzero id and revision, whereas commands
// parsed from an export come out with 0 for both.
Command lib(std::int64_t id, std::string alias) {
    Command c = fx::sample_command(std::move(alias), "Lib", "lib.exe");
    c.id = id;
    c.revision = 2;
    return c;
}

// Nothing here creates data_dir(), so the live database path that read() passes names a missing
// file unless a test writes one, as LiveLibraryIsRefused does.
struct SourceTest : ::testing::Test {
    test_support::TempDir dir;
    std::filesystem::path data_dir() const { return dir / "data"; }
    Result<ImportPreview> read(const std::filesystem::path& p, std::vector<Command> snapshot = {}, bool replace = false) {
        return read_import_source(p, data_dir() / "murvale.db", std::move(snapshot), replace);
    }
    std::filesystem::path put(const std::string& name, const std::string& bytes) {
        fx::write_file(dir / name, bytes);
        return dir / name;
    }
};

TEST_F(SourceTest, NativeExportV2) {
    // The upper-case extension checks that the file kind is chosen without regard to case.
    auto path = put("Backup.JSON", fx::export_samples()[0].bytes);
    // Ids 9 and 3 go in out of order, so the front() check below can tell sorting from plain
    // copying.
    auto p = read(path, {lib(9, "z"), lib(3, "notes")});
    ASSERT_TRUE(p.ok()) << p.message();
    EXPECT_EQ(p->kind_label, "Murvale JSON v2");
    EXPECT_EQ(p->encoding_label, "UTF-8");
    ASSERT_EQ(p->drafts.size(), 2u);
    EXPECT_EQ(p->drafts[0].problem, std::optional<std::string>("当前已有此别名；合并不会覆盖原命令"));
    EXPECT_EQ(p->drafts[1].command.extra_aliases, std::vector<std::string>{"js"});
    EXPECT_EQ(p->drafts[1].command.category, "工具");
    EXPECT_EQ(p->snapshot.front().id, 3);  // sorted by id
    EXPECT_EQ(p->snapshot_count, 2u);

    // Replacing drops the clash with the existing "notes": the draft that had a problem when
    // merging now has none.
    auto replace = read(path, {lib(3, "notes")}, true);
    ASSERT_TRUE(replace.ok());
    EXPECT_FALSE(replace->drafts[0].problem);
    EXPECT_TRUE(replace->replace_all);
}

TEST_F(SourceTest, ExportRules) {
    // The first alias ends in an ideographic space, so trimming has to cover Unicode white space
    // and not just ASCII blanks.
    std::vector<Command> cmds{fx::sample_command("  a\u3000", " t ", " x.exe "), fx::sample_command("ＮＯＴＥ", "t", "y")};
    // Values other than 0 give the later zero checks something to prove: neither may come back
    // from parsing.
    cmds[0].id = 77;
    cmds[0].revision = 5;
    cmds[1].extra_aliases = {"note"};
    // EF BB BF is the UTF-8 byte order mark, which has to be skipped before the JSON starts.
    auto bom = parse_native_export("\xEF\xBB\xBF" + fx::export_json(cmds, 2));
    ASSERT_TRUE(bom.ok()) << bom.message();
    EXPECT_EQ(bom->commands[0].alias, "a");
    EXPECT_EQ(bom->commands[0].title, "t");
    EXPECT_EQ(bom->commands[0].id, 0);
    EXPECT_EQ(bom->commands[0].revision, 0);

    // A full-width alias and its ASCII twin inside one command: validation speaks first.
    auto preview = build_import_preview("x.json", false, drafts_from_commands(bom->commands), {}, "k", "e");
    EXPECT_EQ(preview.drafts[1].problem, std::optional<std::string>("主别名与附加别名不能重复（含规范化后的重复）"));

    // These aliases differ in case and width but normalise to the same name. Both drafts get the
    // problem, not just the later one.
    std::vector<Command> dup{fx::sample_command("Notes", "a", "x"), fx::sample_command("ｎｏｔｅｓ", "b", "y")};
    auto d = build_import_preview("x.json", false, drafts_from_commands(dup), {}, "k", "e");
    EXPECT_EQ(d.drafts[0].problem, std::optional<std::string>("文件内别名重复（含大小写/全角等价名称）"));
    EXPECT_EQ(d.drafts[1].problem, d.drafts[0].problem);

    struct Case {
        std::string bytes;
        std::string message;
    };
    std::string v1_with_category = fx::export_json(cmds, 1);
    // The 7 is the length of "alias" with its two quotes, so the first command gains a category
    // key ahead of its alias. Even an empty category is refused in v1.
    v1_with_category.replace(v1_with_category.find("\"alias\""), 7, "\"category\": \"\", \"alias\"");
    // The first command stays complete and the second loses a key, so checking the first one alone
    // would let this through.
    json::Json v2_missing = json::Json::parse(fx::export_json({fx::sample_command("a", "t", "x"), fx::sample_command("b", "t", "x")}, 2));
    v2_missing["commands"][1].erase("category");
    const std::vector<Case> cases = {
        {fx::export_json(cmds, 2, "other"), "不支持的导出格式或版本；原文件和当前数据保留"},
        {fx::export_json(cmds, 3), "不支持的导出格式或版本；原文件和当前数据保留"},
        {v1_with_category, "原生 JSON v1 不能携带附加别名或分类；请使用 v2"},
        {v2_missing.dump(), "原生 JSON v2 必须包含 extra_aliases 和 category，拒绝缺字段或静默丢失"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_native_export(c.bytes).message(), c.message);
    EXPECT_TRUE(parse_native_export("{").message().starts_with("导入文件格式错误："));
}

TEST_F(SourceTest, CommandLimit) {
    std::string body = "{\"format\":\"murvale-command-export\",\"version\":1,\"commands\":[";
    const std::string entry =
        "{\"id\":1,\"alias\":\"a\",\"title\":\"t\",\"target\":\"x\",\"kind\":\"open\",\"args\":[],\"working_dir\":\"\","
        "\"env\":{},\"enabled\":true,\"revision\":1}";
    // The entries are identical on purpose: parsing does not object to repeated aliases, which are
    // left to the preview, so the count decides the outcome. The array stays open in body so that
    // it can be closed at 50000 or extended to 50001.
    for (int i = 0; i < 50000; ++i) body += (i ? "," : "") + entry;
    auto exact = parse_native_export(body + "]}");
    ASSERT_TRUE(exact.ok()) << exact.message();
    EXPECT_EQ(exact->commands.size(), 50000u);
    EXPECT_EQ(parse_native_export(body + "," + entry + "]}").message(), "一次最多导入 50000 条命令");
}

TEST_F(SourceTest, ExtensionsAndLegacyLists) {
    auto txt = read(put("ShortCutList.TXT", fx::gbk_altrun_list()));
    ASSERT_TRUE(txt.ok()) << txt.message();
    EXPECT_EQ(txt->kind_label, "ALTRun ShortCutList");
    EXPECT_EQ(txt->encoding_label, "Windows 简体中文代码页（GBK/CP936）");
    EXPECT_EQ(txt->drafts.at(0).source, std::optional<std::string>("来源：ALTRun 第 1 行 · 参数类型：静态 · 原命令：notepad.exe"));
    auto ini = read(put("a.ini", fx::almrun_sample()));
    ASSERT_TRUE(ini.ok());
    EXPECT_EQ(ini->kind_label, "ALMRun INI /cmds");

    const std::string unsupported = "支持 Murvale JSON/SQLite，以及 ALTRun .txt、ALMRun .ini 静态迁移";
    // The content is valid JSON, so the name alone causes the refusal; ".jsonl" shows that
    // beginning like a known extension is not enough.
    for (const char* name : {"x.sqlite3", "x.jsonl", "noext"}) EXPECT_EQ(read(put(name, "{}")).message(), unsupported) << name;
    EXPECT_FALSE(read(dir / "missing.json").ok());
    std::filesystem::create_directories(dir / "folder.json");
    EXPECT_EQ(read(dir / "folder.json").message(), "请选择不超过 64 MiB 的导出文件或备份");
}

TEST_F(SourceTest, SizeCap) {
    // Exactly 64 MiB is read (and then refused as JSON); one byte more is refused before reading.
    std::string big(kMaxImportFileBytes, ' ');
    auto path = put("big.json", big);
    // Blanks are legal JSON white space, so this file gets as far as the parser and fails there
    // for lack of a value.
    EXPECT_TRUE(read(path).message().starts_with("导入文件格式错误："));
    big.push_back(' ');
    path = put("bigger.json", big);
    EXPECT_EQ(read(path).message(), "请选择不超过 64 MiB 的导出文件或备份");

    // The read itself stops past the cap, whatever the size said before.
    auto fd = ::open(put("cap.txt", big).c_str(), O_RDONLY);
    EXPECT_EQ(read_file_capped(fd, "迁移文件").message(), "迁移文件超过 64 MiB");
    ::close(fd);
}

TEST_F(SourceTest, LiveLibraryIsRefused) {
    auto live = put("data/murvale.db", "SQLite format 3");
    const std::string refusal = "请选择导出文件或备份；不能导入正在使用的数据库";
    EXPECT_EQ(read(live).message(), refusal);
    // The hard link has another folder, name and extension, so comparing paths would miss it; it
    // has to be recognised as the same file.
    std::filesystem::create_hard_link(live, dir / "copy.json");
    EXPECT_EQ(read(dir / "copy.json").message(), refusal);
    // SQLite sources that are symbolic links have a refusal of their own, so this message also
    // shows that the live database check comes first.
    std::filesystem::create_symlink(live, dir / "link.db");
    EXPECT_EQ(read(dir / "link.db").message(), refusal);
}

TEST_F(SourceTest, PreviewThread) {
    auto path = put("v2.json", fx::export_samples()[0].bytes);
    ImportLibrary library{data_dir(), [] { return Result<std::vector<Command>>(std::vector<Command>{lib(1, "notes")}); }};
    auto rx = start_import_preview(library, path, false);
    ASSERT_TRUE(rx.ok());
    auto result = rx->recv();
    // The outer check asks whether the channel delivered anything, the next one whether the read
    // itself succeeded.
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->ok()) << result->message();
    EXPECT_EQ((*result)->drafts.size(), 2u);
    EXPECT_EQ((*result)->snapshot.size(), 1u);

    // A failing command loader is reported by the start itself, so the snapshot has to be loaded
    // before the channel is handed out.
    ImportLibrary poisoned{data_dir(), [] { return Result<std::vector<Command>>(make_error("索引锁错误")); }};
    EXPECT_EQ(start_import_preview(poisoned, path, false).message(), "索引锁错误");

    // A missing file is reported through the channel, not by the start.
    auto missing = start_import_preview(library, dir / "missing.json", false);
    ASSERT_TRUE(missing.ok());
    auto failed = missing->recv();
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->ok());
}

}  // namespace
