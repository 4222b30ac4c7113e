/*
 * Turns file paths into command drafts and checks what each draft says about its source. The tests
 * write real files, shortcuts and desktop.ini contents into a temporary folder, then collect
 * drafts from a list of paths, so results are read by position. A problem marks a draft that
 * clashes or cannot be read, while a note only warns and leaves the command usable. Later tests
 * cover display names taken from desktop.ini and the sorting of start menu entries into ordinary
 * and auxiliary ones.
 */
#include "import_fixtures.h"
#include "import_test_support.h"
#include "murvale/runtime/import_drafts.h"

#include <gtest/gtest.h>

using namespace murvale;
using namespace murvale::import;
namespace fx = murvale::import::fixtures;

namespace {

// Omitted arguments and working directory stay unset in the spec instead of becoming empty
// strings. Despite the parameter name, some tests pass absolute Windows paths.
std::string lnk_to(const std::string& relative, std::optional<std::string> args = {},
                   std::optional<std::string> workdir = {}) {
    fx::LnkSpec s;
    s.relative_path = relative;
    s.arguments = std::move(args);
    s.working_dir = std::move(workdir);
    return fx::build_lnk(s);
}

TEST(ImportDrafts, PlainFilesAndRefusals) {
    test_support::TempDir dir;
    fx::write_file(dir / "Tool.exe", "x");
    fx::write_file(dir / "a" / "tool.txt", "x");
    fx::write_file(dir / "page.URL", "[InternetShortcut]\nURL=https://example.invalid\n");
    const std::vector<std::filesystem::path> paths{dir / "Tool.exe", dir / "a" / "tool.txt", dir / "gone.exe",
                                                   dir / "page.URL", "/", dir / "x.lnk2"};
    // A refused path still gets an entry, so the six drafts line up with the six paths.
    auto drafts = collect_item_drafts(paths, {}, kDroppedItemCap, false);
    ASSERT_EQ(drafts.size(), 6u);
    ASSERT_TRUE(drafts[0].command);
    EXPECT_EQ(drafts[0].command->title, "Tool");
    EXPECT_EQ(drafts[0].command->alias, "tool");
    EXPECT_EQ(drafts[0].command->target, (dir / "Tool.exe").string());
    EXPECT_EQ(drafts[0].command->kind, CommandKind::open);
    EXPECT_FALSE(drafts[0].problem);
    EXPECT_FALSE(drafts[0].note);
    // Same name stem: the second draft clashes with the first.
    EXPECT_EQ(drafts[1].problem, std::optional<std::string>("别名与现有命令或本批其他草稿重复；未自动覆盖"));
    // A missing target is a note, not a problem: the command can still be saved, though starting
    // it may fail.
    EXPECT_EQ(drafts[2].note,
              std::optional<std::string>("拖入后目标已不存在或当前不可访问；仍可保存，但启动时可能失败"));
    // The extension is matched whatever its case, and the draft has no command, so the address
    // inside is never offered as a target.
    EXPECT_FALSE(drafts[3].command);
    EXPECT_EQ(drafts[3].problem,
              std::optional<std::string>("Internet Shortcut (.url) 暂不支持静态审核；不会读取或打开其中的网址"));
    // The fallback title counts from 1, so index 4 gives 5.
    EXPECT_EQ(drafts[4].command->title, "拖入项目 5");  // no file name
    EXPECT_TRUE(drafts[5].command);                    // four-letter extension: a plain file
}

TEST(ImportDrafts, LibraryClashesAndTheCap) {
    Command lib;
    lib.id = 1;
    lib.alias = "x";
    lib.extra_aliases = {"tool"};
    std::vector<std::filesystem::path> paths;
    for (int i = 0; i < 65; ++i) paths.emplace_back("/nowhere/tool" + std::to_string(i) + ".exe");
    // The draft alias is the lower-case stem "tool", which meets the library command's extra alias
    // and not its main one.
    paths[0] = "/nowhere/Tool.exe";
    auto drafts = collect_item_drafts(paths, {lib}, kDroppedItemCap, false);
    // 65 paths against a cap of 64 give 64 drafts plus one closing entry for the rest, which
    // happens to be 65 again. That closing entry holds a message in `source_path`, not a path that
    // can be opened.
    ASSERT_EQ(drafts.size(), 65u);
    EXPECT_EQ(drafts[0].problem, std::optional<std::string>("别名与现有命令或本批其他草稿重复；未自动覆盖"));
    EXPECT_EQ(drafts[64].source_path, std::filesystem::path("其余 1 项未读取"));
    EXPECT_EQ(drafts[64].problem, std::optional<std::string>("一次最多审核 64 个拖入项目；其余 1 项未读取"));
    EXPECT_FALSE(drafts[64].command);

    // With a cap of 10, 65 - 10 = 55 paths are left over. The last argument also switches the
    // wording from dropped items to start menu items.
    auto discovered = collect_item_drafts(paths, {}, 10, true);
    EXPECT_EQ(discovered.back().problem, std::optional<std::string>("一次最多审核 10 个开始菜单项目；其余 55 项未读取"));
}

TEST(ImportDrafts, Shortcuts) {
    test_support::TempDir dir;
    fx::write_file(dir / "links" / "App.lnk", lnk_to("..\\bin\\app.exe", "-v --x", "C:\\Work"));
    fx::write_file(dir / "links" / "Plain.lnk", lnk_to("app2.exe"));
    fx::write_file(dir / "links" / "Bad.lnk", std::string(100, 'x'));
    auto drafts = collect_item_drafts({dir / "links" / "App.lnk", dir / "links" / "Plain.lnk", dir / "links" / "Bad.lnk"},
                                      {}, kDroppedItemCap, false);
    ASSERT_EQ(drafts.size(), 3u);
    ASSERT_TRUE(drafts[0].command);
    EXPECT_EQ(drafts[0].command->alias, "app");
    // A link that carries arguments and a working directory becomes a program command with the
    // arguments split into a list; the plain link below, with neither, stays an open command.
    EXPECT_EQ(drafts[0].command->kind, CommandKind::program);
    EXPECT_EQ(drafts[0].command->args, (std::vector<std::string>{"-v", "--x"}));
    EXPECT_EQ(drafts[0].command->working_dir, "C:\\Work");
    EXPECT_EQ(drafts[0].note, std::optional<std::string>("快捷方式解析出的目标当前不存在或不可访问；请确认后再保存"));
    EXPECT_EQ(drafts[1].command->kind, CommandKind::open);
    EXPECT_TRUE(drafts[1].command->args.empty());
    EXPECT_EQ(drafts[2].problem, std::optional<std::string>("文件不是有效的 Windows Shell Link (.lnk)"));

    // An existing target gives no note; expansion adds its own.
    fx::write_file(dir / "links" / "app3.exe", "x");
    ::setenv("MURVALE_DRAFT_TEST_DIR", (dir / "links").c_str(), 1);
    // Only the extra data is set, so the target has to come from the variable in it. The variable
    // must be in the environment before the drafts are collected, because it is expanded then.
    fx::LnkSpec env;
    env.extra_data = fx::env_block("%MURVALE_DRAFT_TEST_DIR%/app3.exe");
    fx::write_file(dir / "links" / "Env.lnk", fx::build_lnk(env));
    auto expanded = collect_item_drafts({dir / "links" / "Env.lnk"}, {}, kDroppedItemCap, false);
    EXPECT_EQ(expanded.at(0).note, std::optional<std::string>("已按本机环境变量展开"));
}

TEST(ImportDrafts, DiscoveredModeDropsRepeatedTargets) {
    test_support::TempDir dir;
    fx::write_file(dir / "One.lnk", lnk_to("C:\\Apps\\App.exe"));
    fx::write_file(dir / "Two.lnk", lnk_to("c:\\apps\\app.exe"));
    fx::write_file(dir / "Three.lnk", lnk_to("C:\\Apps\\App.exe", "--other"));
    const std::vector<std::filesystem::path> paths{dir / "One.lnk", dir / "Two.lnk", dir / "Three.lnk"};
    // "Two" repeats the target of "One" in another case and is dropped, while "Three" survives
    // because its arguments differ. Both caps exceed three paths, so only the last argument
    // explains 2 against 3.
    EXPECT_EQ(collect_item_drafts(paths, {}, 512, true).size(), 2u);
    EXPECT_EQ(collect_item_drafts(paths, {}, 64, false).size(), 3u);
}

TEST(ImportDrafts, LocalizedNames) {
    test_support::TempDir dir;
    fx::write_file(dir / "App.lnk", lnk_to("C:\\a.exe"));
    fx::write_file(dir / "Res.lnk", lnk_to("C:\\b.exe"));
    fx::write_file(dir / "Brace.lnk", lnk_to("C:\\c.exe"));
    ::setenv("MURVALE_DRAFT_TEST_SYS", "C:\\Windows", 1);
    // The bytes FF FE mark the text as UTF-16LE. The first app.lnk entry sits in another section
    // and must not win, and "APP.lnk" has to match the file "App.lnk" despite its case.
    fx::write_file(dir / "desktop.ini",
                   "\xFF\xFE" + fx::utf16le("[.ShellClassInfo]\r\napp.lnk=wrong\r\n[LocalizedFileNames]\r\n; c\r\n"
                                            "APP.lnk=应用程序\r\nres.lnk=@%MURVALE_DRAFT_TEST_SYS%\\shell32.dll,-22\r\n"
                                            "brace.lnk=@{package}\r\nempty.lnk=\r\n"));
    ItemDraftOptions options;
    std::vector<std::string> asked;
    // Stands in for the system lookup of resource strings. The spaces around its answer check that
    // the title is trimmed.
    options.resolve_indirect = [&](std::string_view s) -> std::optional<std::string> {
        asked.emplace_back(s);
        return std::string("  资源名称  ");
    };
    auto drafts = collect_item_drafts({dir / "App.lnk", dir / "Res.lnk", dir / "Brace.lnk"}, {}, 64, false, options);
    EXPECT_EQ(drafts.at(0).command->title, "应用程序");
    EXPECT_EQ(drafts.at(1).command->title, "资源名称");
    // The resolver sees the variable already expanded and is asked once. The "@{package}" form
    // never reaches it, so that draft falls back to its file stem, "Brace".
    EXPECT_EQ(asked, std::vector<std::string>{"@C:\\Windows\\shell32.dll,-22"});
    EXPECT_EQ(drafts.at(2).command->title, "Brace");

    // Without a byte-order mark every byte must be ASCII, else the whole file is ignored.
    fx::write_file(dir / "desktop.ini", "[LocalizedFileNames]\napp.lnk=Caf\xE9\n");
    EXPECT_TRUE(read_localized_names(dir.path()).empty());
    fx::write_file(dir / "desktop.ini", "[localizedfilenames]\napp.lnk = Plain \n");
    // The section name matches in any case, and the spaces around key and value are removed.
    EXPECT_EQ(read_localized_names(dir.path()), (LocalizedNameMap{{"app.lnk", "Plain"}}));
    fx::write_file(dir / "desktop.ini", std::string(kMaxDesktopIniBytes + 1, ' '));
    EXPECT_TRUE(read_localized_names(dir.path()).empty());
}

TEST(ImportDrafts, AuxiliaryNames) {
    EXPECT_TRUE(is_auxiliary_program_name("Uninstall Foo"));
    EXPECT_TRUE(is_auxiliary_program_name("Foo README"));
    EXPECT_TRUE(is_auxiliary_program_name("卸载程序"));
    EXPECT_FALSE(is_auxiliary_program_name("Setup"));
    // "Setup" separates the two checks: it counts as a support program but not as an auxiliary
    // one. "FooUpdater" shows that the telling word may be joined to another.
    EXPECT_TRUE(is_support_program_name("Setup"));
    EXPECT_TRUE(is_support_program_name("FooUpdater"));
    EXPECT_TRUE(is_support_program_name("unins000"));
    EXPECT_FALSE(is_support_program_name("Notepad"));

    test_support::TempDir dir;
    fx::write_file(dir / "Foo Readme.lnk", lnk_to("C:\\readme.txt"));
    fx::write_file(dir / "Foo.lnk", lnk_to("C:\\foo.exe"));
    fx::write_file(dir / "Foo Help.lnk", lnk_to("C:\\help.chm"));
    Command lib;
    // This is the alias that "Foo Help" turns into, lower-case with a hyphen for the space, so the
    // third draft clashes with the library.
    lib.alias = "foo-help";
    auto result = collect_start_menu_drafts({dir / "Foo Readme.lnk", dir / "Foo.lnk", dir / "Foo Help.lnk"}, {lib});
    ASSERT_EQ(result.drafts.size(), 3u);
    EXPECT_TRUE(result.drafts[2].problem);  // an alias clash keeps it out of the auxiliary list
    // The list holds positions in `drafts`, not copies, and auxiliary entries stay in `drafts`
    // too, which is why its size is still 3.
    EXPECT_EQ(result.auxiliary, std::vector<std::size_t>{0});
}

}  // namespace
