/*
 * Turns hotkey text such as "ctrl + a" into a key code with modifier bits, and turns a captured
 * key press into such text. format_captured_hotkey runs its own output through parse_hotkey, so
 * the text it returns is text the parser accepts. Both functions stop at the first problem.
 */
#include "murvale/core/hotkey.h"

#include "murvale/core/text.h"

namespace murvale {

namespace {

Error error_of(std::string_view text) { return make_error(std::string(text)); }

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

Result<Hotkey> parse_hotkey(std::string_view input) {
    Hotkey hk;
    bool have_key = false;
    std::size_t start = 0;
    while (true) {
        const auto plus = input.find('+', start);
        const std::string_view raw =
            input.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
        const std::string part = text::ascii_lower(text::trim_view(raw));
        // Catches empty input as well as a leading, trailing or doubled plus: "Ctrl+" splits into
        // "ctrl" and an empty part.
        if (part.empty()) return error_of(kHotkeyFormatError);
        if (text::char_count(part) == 1) {
            // One character: only an ASCII letter or digit is a key (a lone non-ASCII letter is not).
            if (part.size() != 1 || !is_ascii_alnum(part[0])) return error_of(kHotkeyFormatError);
            if (have_key) return error_of(kHotkeySecondKeyError);
            const char c = part[0];
            // The part is lower-case by now, so letters are raised to the upper-case code: for a,
            // 97 - 97 + 65 = 65. Digits keep their own code.
            hk.key = static_cast<std::uint32_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            have_key = true;
        } else if (part == "alt") {
            // A repeated modifier sets the same bit again, so "Alt+Alt+A" equals "Alt+A".
            hk.modifiers |= kHotkeyAlt;
        } else if (part == "ctrl" || part == "control") {
            hk.modifiers |= kHotkeyCtrl;
        } else if (part == "shift") {
            hk.modifiers |= kHotkeyShift;
        } else {
            return error_of(kHotkeyFormatError);
        }
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    if ((hk.modifiers & (kHotkeyAlt | kHotkeyCtrl | kHotkeyShift)) == 0) return error_of(kHotkeyNoModifierError);
    if (!have_key) return error_of(kHotkeyNoKeyError);
    return hk;
}

Result<std::string> format_captured_hotkey(PhysicalKey key, std::uint32_t modifier_state) {
    if (modifier_state & kCaptureWindows) return error_of(kCaptureWindowsKeyError);
    char name = 0;
    if (key.kind == PhysicalKeyKind::main_letter) {
        if (key.ch >= 'a' && key.ch <= 'z') name = static_cast<char>(key.ch - 'a' + 'A');
        else if (key.ch >= 'A' && key.ch <= 'Z') name = key.ch;
    } else if (key.kind == PhysicalKeyKind::main_digit) {
        if (key.ch >= '0' && key.ch <= '9') name = key.ch;
    }
    if (name == 0) return error_of(kCaptureKeyError);

    std::string out;
    if (modifier_state & kCaptureCtrl) out += "Ctrl+";
    if (modifier_state & kCaptureAlt) out += "Alt+";
    if (modifier_state & kCaptureShift) out += "Shift+";
    out.push_back(name);
    // Supplies the check for a missing modifier: with none held, the text is just "A", and the
    // parser's error is passed on.
    auto checked = parse_hotkey(out);
    if (!checked) return checked.error();
    return out;
}

}  // namespace murvale
