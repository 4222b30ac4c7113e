#pragma once
// The one place where keys are matched: by Qt key code and modifier flags, never by the text a key
// produces (which depends on the layout, on Shift and on Control). QML calls it as the singleton
// KeyShim with an event's `key` and `modifiers`; C++ calls the free functions.

#include <QtCore/QObject>
#include <QtCore/Qt>
#include <QtQml/qqmlregistration.h>

namespace murvale::app {

namespace keys {
bool is_tab(int key);                                      // Tab or Backtab (Shift+Tab)
bool is_backtab(int key, Qt::KeyboardModifiers modifiers);  // Backtab, or Tab with Shift
bool is_return(int key);                                   // Return or keypad Enter
bool is_escape(int key);
bool is_space(int key);
bool is_up(int key);
bool is_down(int key);
bool is_f2(int key);
bool is_f10(int key);
bool is_menu_key(int key);  // the context-menu key
// Shift, Control, Alt, AltGr, Meta/Super/Hyper pressed on their own.
bool is_bare_modifier(int key);
// `letter` is 'a'..'z' or 'A'..'Z'; the key code is the same for either case.
bool is_letter(int key, char letter);
bool control(Qt::KeyboardModifiers modifiers);
bool shift(Qt::KeyboardModifiers modifiers);
bool alt(Qt::KeyboardModifiers modifiers);
bool meta(Qt::KeyboardModifiers modifiers);
// The keys that open (and close) a row's action menu: the context-menu key with any modifiers,
// Shift+F10 without Control, Ctrl+K without Shift and without Alt.
bool is_menu_opening_key(int key, Qt::KeyboardModifiers modifiers);
// The keys the launcher window's own handler takes before a focused text field or button sees
// them: Tab and Shift+Tab, F2, the menu-opening keys, Ctrl+N, Ctrl+D, Ctrl+Enter (with or without
// Shift), Ctrl+T and Ctrl+Shift+C. A field claims them at the shortcut-override stage and hands
// them to the window; what the window then declines goes back to the field.
bool is_window_key(int key, Qt::KeyboardModifiers modifiers);
// Text a key press would type into a field: printable, without Control, Alt or Meta held.
bool is_typed_text(const QString& text, Qt::KeyboardModifiers modifiers);
}  // namespace keys

class KeyShim : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(KeyShim)
    QML_SINGLETON

public:
    explicit KeyShim(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE bool isTab(int key) const { return keys::is_tab(key); }
    Q_INVOKABLE bool isBacktab(int key, int modifiers) const { return keys::is_backtab(key, mods(modifiers)); }
    Q_INVOKABLE bool isReturn(int key) const { return keys::is_return(key); }
    Q_INVOKABLE bool isEscape(int key) const { return keys::is_escape(key); }
    Q_INVOKABLE bool isSpace(int key) const { return keys::is_space(key); }
    Q_INVOKABLE bool isUp(int key) const { return keys::is_up(key); }
    Q_INVOKABLE bool isDown(int key) const { return keys::is_down(key); }
    Q_INVOKABLE bool isF2(int key) const { return keys::is_f2(key); }
    Q_INVOKABLE bool isBareModifier(int key) const { return keys::is_bare_modifier(key); }
    Q_INVOKABLE bool isLetter(int key, const QString& letter) const {
        return letter.size() == 1 && keys::is_letter(key, static_cast<char>(letter.at(0).toLatin1()));
    }
    Q_INVOKABLE bool control(int modifiers) const { return keys::control(mods(modifiers)); }
    Q_INVOKABLE bool shift(int modifiers) const { return keys::shift(mods(modifiers)); }
    Q_INVOKABLE bool alt(int modifiers) const { return keys::alt(mods(modifiers)); }
    Q_INVOKABLE bool isMenuOpeningKey(int key, int modifiers) const {
        return keys::is_menu_opening_key(key, mods(modifiers));
    }
    Q_INVOKABLE bool isWindowKey(int key, int modifiers) const { return keys::is_window_key(key, mods(modifiers)); }
    Q_INVOKABLE bool isTypedText(const QString& text, int modifiers) const {
        return keys::is_typed_text(text, mods(modifiers));
    }

private:
    static Qt::KeyboardModifiers mods(int m) { return Qt::KeyboardModifiers::fromInt(m); }
};

}  // namespace murvale::app
