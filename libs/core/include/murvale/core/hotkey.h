#pragma once
// The hotkey text of the settings ("Alt+R", "Ctrl+Alt+Y"): its one grammar, its Windows form,
// and the text made from a key captured in the settings window.

#include "murvale/core/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace murvale {

// RegisterHotKey modifier bits.
inline constexpr std::uint32_t kHotkeyAlt = 0x1;
inline constexpr std::uint32_t kHotkeyCtrl = 0x2;
inline constexpr std::uint32_t kHotkeyShift = 0x4;
inline constexpr std::uint32_t kHotkeyNoRepeat = 0x4000;

struct Hotkey {
    std::uint32_t modifiers = kHotkeyNoRepeat;  // always includes kHotkeyNoRepeat
    std::uint32_t key = 0;                      // virtual-key code: '0'..'9' or 'A'..'Z'

    bool operator==(const Hotkey&) const = default;
};

inline constexpr std::string_view kHotkeyFormatError = "热键格式应为 Alt+R 或 Ctrl+Alt+Y（单个字母/数字键）";
inline constexpr std::string_view kHotkeySecondKeyError = "热键只能包含一个字母/数字键";
inline constexpr std::string_view kHotkeyNoModifierError = "热键需要 Alt、Ctrl 或 Shift 修饰键";
inline constexpr std::string_view kHotkeyNoKeyError = "热键缺少字母/数字键";

Result<Hotkey> parse_hotkey(std::string_view text);

// Modifier state reported by the window layer while capturing.
inline constexpr std::uint32_t kCaptureShift = 0x4;
inline constexpr std::uint32_t kCaptureCtrl = 0x20;
inline constexpr std::uint32_t kCaptureAlt = 0x100;
inline constexpr std::uint32_t kCaptureWindows = 0x800;

// Where a pressed key sits on the keyboard, as far as the capture cares.
enum class PhysicalKeyKind : std::uint8_t {
    main_letter,  // A to Z of the main block; `ch` holds the letter
    main_digit,   // 0 to 9 of the main block (not the keypad); `ch` holds the digit
    numpad,       // any key of the numeric keypad, digits included
    function,     // F1 to F24
    modifier,     // left or right Ctrl, Shift, Alt or Windows key
    escape,
    other,        // Enter, Space, punctuation, arrows, ...
};

struct PhysicalKey {
    PhysicalKeyKind kind = PhysicalKeyKind::other;
    char ch = 0;

    bool operator==(const PhysicalKey&) const = default;
};

inline constexpr std::string_view kCaptureWindowsKeyError = "当前支持 Alt / Ctrl / Shift；请勿使用 Windows 键";
inline constexpr std::string_view kCaptureKeyError = "请使用一个字母或数字键";

// "Ctrl+Alt+Shift+Y" order, checked with parse_hotkey; or the error text.
Result<std::string> format_captured_hotkey(PhysicalKey key, std::uint32_t modifier_state);

}  // namespace murvale
