// Whether a desktop loads an entry: the Exec line's program as GLib's loader finds it (shell
// quoting, no field codes undone) and the control characters no value may hold.

#include "murvale/platform/desktop_entry.h"

#include <gtest/gtest.h>

namespace murvale::platform {
namespace {

std::string entry_with_exec(const std::string& exec_value) {
    return "[Desktop Entry]\nType=Application\nName=M\nExec=" + exec_value + "\n";
}

TEST(DesktopEntryLoadableTest, ProgramAsTheDesktopFindsItAndControlCharacters) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string error;  // empty: loadable; else the start of the sentence
    };
    const std::string percent = "程序路径含有“%”，桌面环境按 Exec 行找不到程序：";
    const std::vector<Case> cases = {
        {"plain", entry_with_exec("/opt/m/murvale --data-dir /d %F"), ""},
        {"quoted with escapes", entry_with_exec(R"("/opt/a b/\\$x\\`y\\\\z/murvale" "--x")"), ""},
        {"a % in an argument", entry_with_exec("/opt/m/murvale --data-dir /d/100%%"), ""},
        {"a % in the program", entry_with_exec("/opt/100%%/murvale"), percent + "/opt/100%/murvale"},
        {"a field code in the program", entry_with_exec("\"/opt/%%F/murvale\" %F"), percent + "/opt/%F/murvale"},
        {"a single quote in the program", entry_with_exec("\"/opt/it's/murvale\""), ""},
        {"a control character", entry_with_exec("/opt/m/murvale \x01"), "桌面入口含有控制字符"},
        {"a control character in the comment",
         "[Desktop Entry]\nType=Application\nName=M\nComment=a\x7f\nExec=/opt/m/murvale\n", "桌面入口含有控制字符"},
        {"escaped line breaks are no control characters", entry_with_exec("\"/opt/a\\\\nb/murvale\""), ""},
        {"a quote that does not close", entry_with_exec("\"/opt/m/murvale"), "桌面入口的 Exec 行无法按引号规则拆开"},
        {"no Exec line", "[Desktop Entry]\nType=Application\nName=M\n", "桌面入口没有 Exec 行"},
        {"the Exec of another group only", "[Desktop Entry]\nName=M\n[Desktop Action x]\nExec=/opt/m/murvale\n",
         "桌面入口没有 Exec 行"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Status st = check_desktop_entry_loadable(c.bytes);
        if (c.error.empty()) {
            EXPECT_TRUE(st.ok()) << st.message();
        } else {
            ASSERT_FALSE(st.ok());
            EXPECT_EQ(st.message().rfind(c.error, 0), 0u) << st.message();
        }
    }
    // What the writer produces for an awkward but loadable program path passes.
    DesktopEntry e;
    e.name = "M";
    e.exec = {"/opt/a b/\"q\"/$HOME/`t`/back\\slash/murvale", "--data-dir", "/d/line\nbreak", "%F"};
    auto text = format_desktop_entry(e);
    ASSERT_TRUE(text.ok());
    EXPECT_TRUE(check_desktop_entry_loadable(*text).ok()) << *text;
    e.exec[0] = "/opt/50%/murvale";
    EXPECT_FALSE(check_desktop_entry_loadable(*format_desktop_entry(e)).ok());
}

}  // namespace
}  // namespace murvale::platform
