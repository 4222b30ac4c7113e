/*
 * Checks both directions between hotkey text and numbers: parse_hotkey turns typed text into
 * modifier bits and a key code, and format_captured_hotkey turns a physical key with its modifier
 * bits into text. Tables of inputs pin the results and the exact error messages. The last test
 * joins the two, feeding formatted text back to the parser.
 */
#include "murvale/core/hotkey.h"

#include <gtest/gtest.h>

#include <string>

namespace murvale {
namespace {

// The tables compare these messages for full equality, so a change of wording has to be made here
// as well. kNoModifier is expected from both the parser and the formatter.
const std::string kFormat = "热键格式应为 Alt+R 或 Ctrl+Alt+Y（单个字母/数字键）";
const std::string kSecondKey = "热键只能包含一个字母/数字键";
const std::string kNoModifier = "热键需要 Alt、Ctrl 或 Shift 修饰键";
const std::string kNoKey = "热键缺少字母/数字键";

TEST(ParseHotkey, AcceptedTexts) {
    struct Case {
        const char* text;
        // Bit 0x4000 is set in every accepted row. The low bits add up: 1 for Alt, 2 for Ctrl, 4
        // for Shift, so all three give 0x4007, and naming one twice changes nothing.
        std::uint32_t modifiers;
        // The ASCII code of the digit or upper-case letter, so "r" and "R" both give 0x52.
        std::uint32_t key;
    };
    const Case cases[] = {
        {"alt+r", 0x4001, 0x52},
        {"Alt + R", 0x4001, 0x52},
        {"R+Alt", 0x4001, 0x52},
        {"ALT+r", 0x4001, 0x52},
        {"Ctrl+Control+Y", 0x4002, 0x59},
        {"Shift+1", 0x4004, 0x31},
        {"Ctrl+Alt+Y", 0x4003, 0x59},
        {"shift+ctrl+alt+0", 0x4007, 0x30},
        {"Alt+Alt+z", 0x4001, 0x5A},
        {"\tAlt\u3000+\u00a0a ", 0x4001, 0x41},  // Unicode white space around parts is ignored
        {"9+SHIFT", 0x4004, 0x39},
        {"CONTROL+a", 0x4002, 0x41},
    };
    for (const auto& c : cases) {
        auto hk = parse_hotkey(c.text);
        ASSERT_TRUE(hk.ok()) << c.text << ": " << hk.message();
        EXPECT_EQ(hk->modifiers, c.modifiers) << c.text;
        EXPECT_EQ(hk->key, c.key) << c.text;
    }
}

TEST(ParseHotkey, RefusedTexts) {
    struct Case {
        const char* text;
        const std::string* error;
    };
    // Parts are judged from left to right, and a missing modifier or key is reported only when no
    // part failed. "R+T" therefore stops at T with kSecondKey, although it has no modifier either.
    const Case cases[] = {
        {"", &kFormat},
        {"   ", &kFormat},
        {"Alt+", &kFormat},
        {"+Alt+R", &kFormat},
        {"Alt++R", &kFormat},
        {"Alt+F1", &kFormat},
        {"Alt+Space", &kFormat},
        {"Alt+ ", &kFormat},
        {"Alt+,", &kFormat},
        {"Alt+é", &kFormat},      // one character, but not ASCII
        {"Alt+中", &kFormat},
        {"Win+R", &kFormat},
        {"Meta+R", &kFormat},
        {"Alt+R R", &kFormat},   // inner space: a two-character part
        {"Alt+R+T", &kSecondKey},
        {"R+T", &kSecondKey},     // the second key is found before the missing modifier
        {"R", &kNoModifier},
        {"1", &kNoModifier},
        {"Ctrl+Alt", &kNoKey},
        {"Shift", &kNoKey},
        {"R+T+F1", &kSecondKey},  // the first failing part decides
        {"F1+R+T", &kFormat},
        {"Ａlt+R", &kFormat},     // full-width letter
    };
    for (const auto& c : cases) {
        auto hk = parse_hotkey(c.text);
        ASSERT_FALSE(hk.ok()) << c.text;
        EXPECT_EQ(hk.message(), *c.error) << c.text;
    }
}

TEST(FormatCapturedHotkey, Table) {
    using K = PhysicalKeyKind;
    struct Case {
        PhysicalKey key;
        // Captured modifiers use other bits than parsed ones: 0x4 is Shift, 0x20 Ctrl, 0x100 Alt
        // and 0x800 the Windows key.
        std::uint32_t mods;
        bool ok;
        std::string expected;  // text or error
    };
    const std::string kWindows = "当前支持 Alt / Ctrl / Shift；请勿使用 Windows 键";
    const std::string kKey = "请使用一个字母或数字键";
    // The text lists modifiers as Ctrl, Alt, Shift whatever bits are set, then the key in upper
    // case. The kind and the character must agree: '1' given as a letter is refused.
    const Case cases[] = {
        {{K::main_letter, 'Y'}, 0x20 | 0x100, true, "Ctrl+Alt+Y"},
        {{K::main_letter, 'y'}, 0x100 | 0x20, true, "Ctrl+Alt+Y"},
        {{K::main_letter, 'a'}, 0x4 | 0x100 | 0x20, true, "Ctrl+Alt+Shift+A"},
        {{K::main_digit, '1'}, 0x4, true, "Shift+1"},
        {{K::main_letter, 'Y'}, 0, false, kNoModifier},
        {{K::function, 0}, 0x20, false, kKey},
        {{K::numpad, '1'}, 0x100, false, kKey},  // keypad digits are refused although Alt+1 is valid text
        {{K::other, ' '}, 0x100, false, kKey},
        {{K::escape, 0}, 0x100, false, kKey},
        {{K::main_letter, 'R'}, 0x800 | 0x100, false, kWindows},
        {{K::function, 0}, 0x800, false, kWindows},  // the Windows key is reported first
        {{K::main_letter, '1'}, 0x100, false, kKey},   // inconsistent description
        {{K::main_digit, 'x'}, 0x100, false, kKey},
    };
    for (const auto& c : cases) {
        auto text = format_captured_hotkey(c.key, c.mods);
        ASSERT_EQ(text.ok(), c.ok) << c.expected;
        // The assertion above has matched ok() with c.ok, so the text is dereferenced only on
        // success.
        EXPECT_EQ(c.ok ? *text : text.message(), c.expected);
    }
}

TEST(FormatCapturedHotkey, EveryFormattedTextParses) {
    for (char c = 'A'; c <= 'Z'; ++c) {
        // Each modifier alone, then all three together: 0x124 is 0x100 | 0x20 | 0x4.
        for (std::uint32_t mods : {0x4u, 0x20u, 0x100u, 0x124u}) {
            auto text = format_captured_hotkey({PhysicalKeyKind::main_letter, c}, mods);
            ASSERT_TRUE(text.ok());
            auto hk = parse_hotkey(*text);
            ASSERT_TRUE(hk.ok()) << *text;
            EXPECT_EQ(hk->key, static_cast<std::uint32_t>(c));
            // The two bit layouts differ, Ctrl being 0x20 when captured and 0x2 when parsed, so
            // each side is reduced to a bool before comparing.
            EXPECT_EQ((hk->modifiers & kHotkeyShift) != 0, (mods & kCaptureShift) != 0);
            EXPECT_EQ((hk->modifiers & kHotkeyCtrl) != 0, (mods & kCaptureCtrl) != 0);
            EXPECT_EQ((hk->modifiers & kHotkeyAlt) != 0, (mods & kCaptureAlt) != 0);
        }
    }
}

}  // namespace
}  // namespace murvale
