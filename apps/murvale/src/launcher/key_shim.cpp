/*
 * Answers questions about a key press from its Qt key code and modifier flags; is_typed_text alone
 * looks at the produced text. The one-key tests are building blocks for is_menu_opening_key, which
 * is_window_key uses in turn, so a key added to the former is claimed by the window too. No state
 * is kept between calls.
 */
#include "launcher/key_shim.h"

#include <QtCore/QString>

namespace murvale::app::keys {

bool is_tab(int key) { return key == Qt::Key_Tab || key == Qt::Key_Backtab; }
bool is_backtab(int key, Qt::KeyboardModifiers modifiers) {
    return key == Qt::Key_Backtab || (key == Qt::Key_Tab && modifiers.testFlag(Qt::ShiftModifier));
}
bool is_return(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }
bool is_escape(int key) { return key == Qt::Key_Escape; }
bool is_space(int key) { return key == Qt::Key_Space; }
bool is_up(int key) { return key == Qt::Key_Up; }
bool is_down(int key) { return key == Qt::Key_Down; }
bool is_f2(int key) { return key == Qt::Key_F2; }
bool is_f10(int key) { return key == Qt::Key_F10; }
bool is_menu_key(int key) { return key == Qt::Key_Menu; }

// Lock keys such as Caps Lock are not listed and count as ordinary keys.
bool is_bare_modifier(int key) {
    switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
            return true;
        default:
            return false;
    }
}

bool is_letter(int key, char letter) {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    // Without this test '1' would match the digit key, since Qt's codes follow ASCII here.
    if (letter < 'A' || letter > 'Z') return false;
    // Qt's letter codes are consecutive: 'k' becomes 'K', ten after 'A', which gives Key_K.
    return key == Qt::Key_A + (letter - 'A');
}

bool control(Qt::KeyboardModifiers modifiers) { return modifiers.testFlag(Qt::ControlModifier); }
bool shift(Qt::KeyboardModifiers modifiers) { return modifiers.testFlag(Qt::ShiftModifier); }
bool alt(Qt::KeyboardModifiers modifiers) { return modifiers.testFlag(Qt::AltModifier); }
bool meta(Qt::KeyboardModifiers modifiers) { return modifiers.testFlag(Qt::MetaModifier); }

bool is_menu_opening_key(int key, Qt::KeyboardModifiers modifiers) {
    if (is_menu_key(key)) return true;
    if (is_f10(key)) return shift(modifiers) && !control(modifiers);
    if (is_letter(key, 'k')) return control(modifiers) && !shift(modifiers) && !alt(modifiers);
    return false;
}

bool is_window_key(int key, Qt::KeyboardModifiers modifiers) {
    // Ctrl+Tab and Alt+Tab belong to the desktop, not to focus navigation.
    if (is_tab(key)) return !control(modifiers) && !alt(modifiers);
    // Tested before the Control check, as these keys work without it.
    if (is_f2(key) || is_menu_opening_key(key, modifiers)) return true;
    if (!control(modifiers)) return false;
    if (is_return(key) || is_letter(key, 'n') || is_letter(key, 'd')) return true;
    if (is_letter(key, 't')) return !shift(modifiers) && !alt(modifiers);
    // Plain Ctrl+C is left to the field, where it copies.
    return is_letter(key, 'c') && shift(modifiers);
}

bool is_typed_text(const QString& text, Qt::KeyboardModifiers modifiers) {
    if (text.isEmpty() || control(modifiers) || alt(modifiers) || meta(modifiers)) return false;
    for (QChar c : text) {
        // A character outside the basic plane arrives as two surrogates that are not printable
        // singly, so they are let through.
        if (!c.isPrint() && !c.isSurrogate()) return false;
    }
    return true;
}

}  // namespace murvale::app::keys
