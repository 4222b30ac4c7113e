#include "murvale/core/command_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace murvale {
namespace {

TEST(SuggestAliasFromTitle, Table) {
    const struct {
        std::string title, alias;
    } cases[] = {
        {"微信", "wx"},
        {"QQ音乐", "qqyl"},
        {"Visual Studio Code", "visual-studio-code"},       // 18 characters: kept whole
        {"Microsoft Visual Studio 2022", "microsoft-vs2"},  // longer: first token plus initials
        {"Google Chrome v120.0.6099", "google-chrome"},
        {"Google Chrome 10.0.19045", "google-chrome"},
        {"App 2024", "app-2024"},                           // one number is not a version
        {"App v2024", "app-v2024"},
        {"App 1.", "app-1"},                                // an empty part: not a version, "." cuts
        {"Adobe Photoshop (Beta)", "adobe-photoshop"},
        {"【腾讯】微信", "wx"},
        {"Tool (x (nested) y) End", "tool-end"},
        {"Word)", "word"},                                  // unmatched closing bracket
        {"Word™", "word"},
        {"Acme® Editor©", "acme-editor"},
        {"Ｆｉｒｅｆｏｘ", "firefox"},
        {"Notepad++", "notepad"},
        {"Don't Starve", "don-t-starve"},
        {"Don\u02BCt", "don-t"},
        {"ΣΑΣ", "σασ"},
        {std::string(40, 'a'), std::string(32, 'a')},
        {std::string(31, 'a') + " bc", std::string(31, 'a')},  // cut at 32 leaves a "-" at the end
        {"( ) [ ]", "(-)-[-]"},                               // nothing left: slugify of the title
        {"", "item"},
        {"   ", "item"},
        {"\u00AE\u2122", "\u00AE\u2122"},                   // slugify sees the title before the marks go
    };
    for (const auto& tc : cases) EXPECT_EQ(suggest_alias_from_title(tc.title), tc.alias) << tc.title;
}

}  // namespace
}  // namespace murvale
