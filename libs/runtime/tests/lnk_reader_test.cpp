/*
 * Builds shortcut bytes in memory, feeds them to the parser and compares either the target it
 * reads or the exact sentence it refuses with. Damage is done in two ways: through the fields of
 * the spec handed to the builder, or by overwriting single bytes or sizes in the finished data.
 * Nearly everything goes through two small helpers that assume the shortcut lies in C:\Links, so a
 * relative path resolves against that folder unless a test passes another parent or none. Only the
 * test of real files writes to disk.
 */
#include "import_fixtures.h"
#include "import_test_support.h"
#include "murvale/runtime/shell_link.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace murvale;
using namespace murvale::import;
namespace fx = murvale::import::fixtures;

namespace {

using Args = std::vector<std::string>;

// The parent is the folder a relative path is joined to; std::nullopt stands for a shortcut whose
// folder is not known, which some tests need for the refusal it causes.
Result<ShellLinkTarget> parse(const std::string& bytes, std::optional<std::string> parent = "C:\\Links") {
    return parse_shell_link_bytes(bytes, parent);
}

// A shortcut that is read after all gives "(read: target)", which equals none of the expected
// sentences, so the comparison fails and prints the target that should not have been found.
std::string refusal(const std::string& bytes, std::optional<std::string> parent = "C:\\Links") {
    auto r = parse(bytes, std::move(parent));
    return r.ok() ? std::string("(read: ") + r->target + ")" : r.message();
}

// The answer for a shortcut that is well formed but names no target in any of its parts; a blank
// environment block ends here as well.
constexpr std::string_view kInstaller =
    "这个快捷方式由安装程序管理，Murvale 无法直接读取它指向的程序；可以把程序本身拖进来添加";

TEST(LnkReader, HeaderChecks) {
    // A shell link header is 76 bytes long, so 75 is the longest input that is still too short.
    EXPECT_EQ(refusal(fx::header(0).substr(0, 75)), "快捷方式头部不完整，拒绝猜测");
    EXPECT_EQ(refusal(fx::header(0)), kInstaller);  // valid header, nothing to point at
    std::string wrong_size = fx::header(0);
    // The first four bytes hold the header size, 0x4C or 76 in little-endian order; this makes it
    // 77.
    wrong_size[0] = 0x4D;
    EXPECT_EQ(refusal(wrong_size), "文件不是有效的 Windows Shell Link (.lnk)");
    std::string wrong_clsid = fx::header(0);
    // The class identifier takes bytes 4 to 19, so changing its last byte shows that it is
    // compared to the end.
    wrong_clsid[19] = 0x47;
    EXPECT_EQ(refusal(wrong_clsid), "文件不是有效的 Windows Shell Link (.lnk)");
}

TEST(LnkReader, LinkInfoPaths) {
    fx::LnkSpec s;
    // Filler rather than real items: the reader has to step over the list by its length to find
    // the LinkInfo behind it.
    s.id_list = std::string(30, '\x22');
    s.link_info = fx::build_link_info({.header_size = 36, .unicode_base = "C:\\Tools", .unicode_suffix = "App\\app.exe"});
    // The shortcut holds -v "a b" c\"d as one string. Quotes keep "a b" together and the backslash
    // makes the last quote an ordinary character, which gives three arguments.
    s.arguments = "-v \"a b\" c\\\"d";
    s.working_dir = "  ";  // blank: no working directory
    auto r = parse(fx::build_lnk(s));
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r->target, "C:\\Tools\\App\\app.exe");
    EXPECT_EQ(r->arguments, (Args{"-v", "a b", "c\"d"}));
    EXPECT_FALSE(r->working_dir);
    EXPECT_FALSE(r->ansi_fallback);
    EXPECT_FALSE(r->expanded);

    // Header sizes 28 to 35 ignore the Unicode offsets and read the ANSI ones.
    fx::LnkSpec ansi;
    ansi.link_info = fx::build_link_info({.header_size = 32, .ansi_base = "C:\\Windows\\notepad.exe"});
    EXPECT_EQ(parse(fx::build_lnk(ansi))->target, "C:\\Windows\\notepad.exe");
}

TEST(LnkReader, JoinBaseAndSuffix) {
    EXPECT_EQ(join_link_base_and_suffix(std::string("C:\\Tools"), "App\\app.exe"), "C:\\Tools\\App\\app.exe");
    // The base already ends in the suffix, compared without regard to case, so nothing is
    // appended; joining blindly would give C:\Tools\App\APP.EXE\app.exe.
    EXPECT_EQ(join_link_base_and_suffix(std::string("C:\\Tools\\App\\APP.EXE"), "app.exe"), "C:\\Tools\\App\\APP.EXE");
    // A suffix made only of separators counts as empty and leaves the base without a trailing
    // backslash.
    EXPECT_EQ(join_link_base_and_suffix(std::string("C:\\Tools"), "\\/\\"), "C:\\Tools");
    EXPECT_EQ(join_link_base_and_suffix(std::string("C:\\"), "x.exe"), "C:\\x.exe");
    // A suffix alone is no target, so without a base the result is empty instead of a bare file
    // name.
    EXPECT_EQ(join_link_base_and_suffix(std::nullopt, "x.exe"), std::nullopt);
}

TEST(LnkReader, LinkInfoRefusals) {
    auto with_info = [](std::string info, std::uint32_t extra = 0) {
        fx::LnkSpec s;
        s.link_info = std::move(info);
        s.extra_flags = extra;
        return fx::build_lnk(s);
    };
    std::string small = fx::build_link_info({});
    // Offset 0 holds the size of the whole structure. Its smallest header takes 28 bytes, so 27
    // cannot be right.
    fx::set_u32(small, 0, 27);
    EXPECT_EQ(refusal(with_info(small)), "快捷方式 LinkInfo 结构损坏");
    std::string huge = fx::build_link_info({});
    // The structure now claims more bytes than the whole shortcut has, which is a bounds failure
    // and has a different sentence from a size that is too small.
    fx::set_u32(huge, 0, 100000);
    EXPECT_EQ(refusal(with_info(huge)), "快捷方式结构越界");
    std::string bad_header = fx::build_link_info({});
    // Offset 4 holds the header size, which is checked apart from the structure size at offset 0.
    fx::set_u32(bad_header, 4, 27);
    EXPECT_EQ(refusal(with_info(bad_header)), "快捷方式 LinkInfo 头部无效");
    std::string header_beyond = fx::build_link_info({});
    fx::set_u32(header_beyond, 4, 29);
    EXPECT_EQ(refusal(with_info(header_beyond)), "快捷方式 LinkInfo 头部无效");

    std::string offset_out = fx::build_link_info({.ansi_base = "C:\\x"});
    // Offset 16 holds the position of the ANSI base path, and 500 points past the end of this
    // small structure.
    fx::set_u32(offset_out, 16, 500);
    EXPECT_EQ(refusal(with_info(offset_out)), "快捷方式 ANSI 路径偏移越界");
    std::string unterminated = fx::build_link_info({.ansi_base = "C:\\x"});
    unterminated.pop_back();
    // The size has to shrink with the data. Left as it was, the structure would take in one byte
    // of whatever follows it, and the missing terminator might be found there.
    fx::set_u32(unterminated, 0, static_cast<std::uint32_t>(unterminated.size()));
    EXPECT_EQ(refusal(with_info(unterminated)), "快捷方式 ANSI 路径未终止");
    std::string u_out = fx::build_link_info({.header_size = 36, .unicode_base = "C:\\x"});
    // Offset 28 holds the position of the Unicode base path, present only when the header has at
    // least 36 bytes.
    fx::set_u32(u_out, 28, 900);
    EXPECT_EQ(refusal(with_info(u_out)), "快捷方式 Unicode 路径偏移越界");
    std::string u_unterminated = fx::build_link_info({.header_size = 36, .unicode_base = "C:\\x"});
    u_unterminated.resize(u_unterminated.size() - 1);  // half of the NUL left
    fx::set_u32(u_unterminated, 0, static_cast<std::uint32_t>(u_unterminated.size()));
    EXPECT_EQ(refusal(with_info(u_unterminated)), "快捷方式 Unicode 路径未终止");
    std::string u_broken = fx::build_link_info({.header_size = 36, .unicode_base = "ab"});
    // The path starts right behind the 36-byte header, and its bytes 00 DC form the little-endian
    // unit 0xDC00, replacing the "a".
    u_broken[36] = '\x00';
    u_broken[37] = '\xDC';  // a lone low surrogate
    EXPECT_EQ(refusal(with_info(u_broken)), "快捷方式 Unicode 路径损坏");

    // Network only: refused with the flag, falls through to the relative path without it.
    EXPECT_EQ(refusal(with_info(fx::build_link_info({.flags = 0x2}))), "网络快捷方式目标暂不支持静态解析");
    fx::LnkSpec fallthrough;
    fallthrough.link_info = fx::build_link_info({.flags = 0x0});
    fallthrough.relative_path = "tool.exe";
    EXPECT_EQ(parse(fx::build_lnk(fallthrough))->target, "C:\\Links\\tool.exe");
}

TEST(LnkReader, AnsiFallbackThroughRelativePath) {
    fx::LnkSpec s;
    // Bytes above 0x7F mean something only under a particular code page, so the reader does not
    // decode them and has to take the target from the relative path.
    s.link_info = fx::build_link_info({.ansi_base = "C:\\\xB9\xA4\xBE\xDF\\a.exe"});
    s.relative_path = "..\\工具\\a.exe";
    auto r = parse(fx::build_lnk(s));
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_TRUE(r->ansi_fallback);
    EXPECT_EQ(r->target, "C:\\Links\\..\\工具\\a.exe");  // ".." kept as written
    EXPECT_EQ(ansi_path_warning_note(true),
              std::optional<std::string>("原快捷方式的 ANSI 路径无法可靠解码；已使用 Unicode 相对路径创建草稿，请核对目标"));

    // The fallback needs a relative path, Unicode strings and a known parent folder. Each step
    // below takes away one of the three and expects the same refusal.
    const std::string non_ascii = "旧 ANSI 快捷方式含非 ASCII 字符，当前拒绝按本机代码页猜测解码";
    s.relative_path.reset();
    EXPECT_EQ(refusal(fx::build_lnk(s)), non_ascii);  // no relative path
    s.relative_path = "a.exe";
    s.unicode = false;
    EXPECT_EQ(refusal(fx::build_lnk(s)), non_ascii);  // not a Unicode shortcut
    // Put back to Unicode so that the missing parent is the only reason left for the refusal.
    s.unicode = true;
    EXPECT_EQ(refusal(fx::build_lnk(s), std::nullopt), non_ascii);  // no parent folder
}

TEST(LnkReader, StringDataChecks) {
    fx::LnkSpec broken;
    // A count of one character followed by the single unit 0xDC00, which is not valid on its own.
    // The length 4 is given because the bytes contain NULs that would end a plain literal.
    broken.raw_relative_path = std::string("\x01\x00\x00\xDC", 4);
    EXPECT_EQ(refusal(fx::build_lnk(broken)), "快捷方式 Unicode 字符串损坏");
    fx::LnkSpec ansi;
    ansi.unicode = false;
    ansi.relative_path = "caf\xE9.exe";
    EXPECT_EQ(refusal(fx::build_lnk(ansi)), "旧 ANSI 快捷方式含非 ASCII 字符，当前拒绝按本机代码页猜测解码");
    fx::LnkSpec cut;
    // The count says 0x40, so 64 units or 128 bytes should follow, but only one unit does.
    cut.raw_relative_path = std::string("\x40\x00a\x00", 4);
    std::string bytes = fx::build_lnk(cut);
    bytes.resize(bytes.size() - 4);  // no terminal block either
    EXPECT_EQ(refusal(bytes), "快捷方式结构越界");
    fx::LnkSpec args;
    args.relative_path = "x.exe";
    // Three quotes: the first two pair up and the third stays open, so there is no single right
    // way to split the text.
    args.arguments = "a \"b \"c \"d";
    EXPECT_EQ(refusal(fx::build_lnk(args)), "快捷方式参数含未闭合引号，拒绝猜测拆分");
    args.arguments = "a \\\"b";  // an escaped quote does not count
    EXPECT_EQ(parse(fx::build_lnk(args))->arguments, (Args{"a", "\"b"}));

    fx::LnkSpec id_overflow;
    id_overflow.id_list = std::string(10, 'x');
    std::string over = fx::build_lnk(id_overflow);
    // The two bytes after the 76-byte header hold the length of the item list; 0xFFFF claims 65535
    // bytes where 10 follow.
    over[76] = '\xFF';
    over[77] = '\xFF';
    EXPECT_EQ(refusal(over), "快捷方式结构越界");
}

TEST(LnkReader, EnvironmentBlock) {
    ::setenv("MURVALE_LNK_TEST_ROOT", "D:\\Apps", 1);
    fx::LnkSpec s;
    s.extra_data = fx::env_block("%murvale_lnk_test_root%\\tool.exe");  // case-insensitive name
    s.working_dir = "%MURVALE_LNK_TEST_ROOT%\\work";
    auto r = parse(fx::build_lnk(s));
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r->target, "D:\\Apps\\tool.exe");
    EXPECT_EQ(r->working_dir, std::optional<std::string>("D:\\Apps\\work"));
    EXPECT_TRUE(r->expanded);

    // Other blocks are skipped; a short environment block and broken sizes refuse.
    fx::LnkSpec skip;
    std::string other;
    // A complete block of 12 bytes: the size, which counts itself, a signature other than the
    // environment one, and four bytes of data.
    fx::put_u32(other, 12);
    fx::put_u32(other, 0xA0000003);
    fx::put_u32(other, 0);
    skip.extra_data = other + fx::env_block("C:\\x.exe");
    EXPECT_EQ(parse(fx::build_lnk(skip))->target, "C:\\x.exe");

    fx::LnkSpec short_block;
    short_block.extra_data = fx::env_block("C:\\x.exe", 700);
    EXPECT_EQ(refusal(fx::build_lnk(short_block)), "快捷方式环境变量数据块长度无效");
    fx::LnkSpec size5;
    // The size and signature fields alone take eight bytes, so no block can be 5 bytes long.
    fx::put_u32(size5.extra_data, 5);
    size5.extra_data += "xxxx";
    EXPECT_EQ(refusal(fx::build_lnk(size5)), "快捷方式附加数据结构越界，拒绝猜测");
    // The refusal of the block is reported only when nothing else gives a target.
    size5.relative_path = "y.exe";
    EXPECT_EQ(parse(fx::build_lnk(size5))->target, "C:\\Links\\y.exe");
    fx::LnkSpec blank;
    // Spaces alone count as no path at all, so this ends in the general sentence and not in an
    // error about the block.
    blank.extra_data = fx::env_block("   ");
    EXPECT_EQ(refusal(fx::build_lnk(blank)), kInstaller);
}

TEST(LnkReader, ExpandEnvironmentVariables) {
    ::setenv("MURVALE_LNK_TEST_A", "va", 1);
    ::unsetenv("MURVALE_LNK_TEST_UNDEFINED");
    struct Case {
        std::string in;
        std::string out;
    };
    // A percent sign without a partner stays as it is, and an empty pair is kept as two signs, not
    // reduced to one. In the last case the pair around the name is used up first, which leaves a
    // single sign before the "y".
    const std::vector<Case> cases = {
        {"%MURVALE_LNK_TEST_A%\\x", "va\\x"},
        {"a%", "a%"},
        {"50%% off", "50%% off"},
        {"%MURVALE_LNK_TEST_A%%MURVALE_LNK_TEST_A%", "vava"},
        {"x%MURVALE_LNK_TEST_A%%y", "xva%y"},
    };
    for (const auto& c : cases) EXPECT_EQ(*expand_environment_variables(c.in), c.out) << c.in;
    // An unknown name refuses the whole text; leaving %NAME% in place would produce a target that
    // cannot exist.
    auto undefined = expand_environment_variables("%MURVALE_LNK_TEST_UNDEFINED%\\a");
    ASSERT_FALSE(undefined.ok());
    EXPECT_EQ(undefined.message(), "快捷方式目标里的环境变量 %MURVALE_LNK_TEST_UNDEFINED% 在本机没有定义");

    fx::LnkSpec s;
    s.relative_path = "%MURVALE_LNK_TEST_UNDEFINED%\\a.exe";
    EXPECT_EQ(refusal(fx::build_lnk(s)), "快捷方式目标里的环境变量 %MURVALE_LNK_TEST_UNDEFINED% 在本机没有定义");
}

TEST(LnkReader, RelativePathJoining) {
    fx::LnkSpec s;
    s.relative_path = "..\\Data\\tool.exe";
    EXPECT_EQ(parse(fx::build_lnk(s))->target, "C:\\Links\\..\\Data\\tool.exe");
    // The joining separator follows the style of the parent, while the backslashes from the
    // shortcut stay as written.
    EXPECT_EQ(parse(fx::build_lnk(s), std::string("/home/u/links"))->target, "/home/u/links/..\\Data\\tool.exe");
    // Without a parent the relative path is returned unchanged. This differs from the ANSI
    // fallback, which refuses in that case.
    EXPECT_EQ(parse(fx::build_lnk(s), std::nullopt)->target, "..\\Data\\tool.exe");
    s.relative_path = "D:\\abs\\tool.exe";
    EXPECT_EQ(parse(fx::build_lnk(s))->target, "D:\\abs\\tool.exe");
}

TEST(LnkReader, Files) {
    test_support::TempDir dir;
    EXPECT_EQ(parse_shell_link(dir / "missing.lnk").message(), "快捷方式文件已不存在或不可访问，无法静态解析");
    // A folder gets the same sentence as a missing file.
    EXPECT_EQ(parse_shell_link(dir.path()).message(), "快捷方式文件已不存在或不可访问，无法静态解析");

    fx::LnkSpec s;
    s.relative_path = "app.exe";
    fx::write_file(dir / "a.lnk", fx::build_lnk(s));
    auto r = parse_shell_link(dir / "a.lnk");
    ASSERT_TRUE(r.ok()) << r.message();
    // For a file on disk the parent is the folder the shortcut lies in.
    EXPECT_EQ(r->target, (dir.path() / "app.exe").string());

    // Exactly 4 MiB is read; one byte more is refused.
    std::string big = fx::build_lnk(s);
    // Zeros after the link data do not disturb the reader, so padding can bring a valid shortcut
    // to exactly the limit.
    big.resize(kMaxShellLinkBytes, '\0');
    fx::write_file(dir / "big.lnk", big);
    EXPECT_TRUE(parse_shell_link(dir / "big.lnk").ok());
    big.push_back('\0');
    fx::write_file(dir / "bigger.lnk", big);
    EXPECT_EQ(parse_shell_link(dir / "bigger.lnk").message(), "快捷方式文件异常过大，拒绝读取");
}

TEST(LnkReader, EverySampleParsesOrRefuses) {
    for (const auto& sample : fx::shell_link_samples()) {
        auto r = parse(sample.bytes);
        // Whatever the sample, success has to carry a target and a refusal has to carry a
        // sentence; an empty one of either would leave the caller with nothing to show.
        if (r.ok()) EXPECT_FALSE(r->target.empty()) << sample.name;
        else EXPECT_FALSE(r.message().empty()) << sample.name;
    }
}

}  // namespace
