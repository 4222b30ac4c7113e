/*
 * Records a hotkey from the keyboard and tells whether it can be had. While the editor is
 * capturing, the event filter keeps key events from the watched object and passes presses to
 * on_key, which sorts the key, formats it with the held modifiers, writes the text and ends the
 * capture. probe_hotkey then reads that text back from the editor and compares it with the live
 * settings before asking the system.
 */
#include "shell/hotkey_capture.h"

#include "murvale/core/shell_helpers.h"
#include "murvale/platform/desktop_loop.h"

#include <QKeyEvent>

namespace murvale::app {

namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

void show_failure(HotkeyEditor& editor, std::string_view error) {
    editor.set_hotkey_status(qs(kProbeFailedStatus));
    editor.set_hotkey_error(QString::fromStdString(friendly_error_text(error)));
}

// X keycodes (evdev) of the main block's digit row: 1..9 then 0.
std::optional<char> digit_of_scan_code(quint32 scan) {
    // Code 10 gives '1', 12 gives '3' and 18 gives '9'; 0 stands after 9 on the row, so 19 is
    // handled apart.
    if (scan >= 10 && scan <= 18) return static_cast<char>('1' + (scan - 10));
    if (scan == 19) return '0';
    return std::nullopt;
}

}  // namespace

HotkeyProbe system_hotkey_probe() {
    return [](std::uint32_t modifiers, std::uint32_t key) { return platform::probe_global_hotkey(modifiers, key); };
}

void probe_hotkey(HotkeyEditor& editor, const AppSettings& live, const HotkeyProbe& probe) {
    auto wanted = parse_hotkey(editor.hotkey_text().toStdString());
    if (!wanted) return show_failure(editor, wanted.message());
    auto current = parse_hotkey(live.hotkey);
    if (!current) return show_failure(editor, current.message());
    // Answered without a probe: this program may itself hold the combination, and the probe would
    // then call it taken.
    if (*wanted == *current) {
        editor.set_hotkey_status(qs(kProbeCurrent));
        editor.set_hotkey_error(QString());
        return;
    }
    // Zero means free. A missing probe is reported as taken, so "available" is never shown
    // unchecked.
    if (!probe || probe(wanted->modifiers, wanted->key) != 0) return show_failure(editor, kProbeTaken);
    editor.set_hotkey_status(qs(kProbeAvailable));
    editor.set_hotkey_error(QString());
}

std::uint32_t capture_modifier_state(Qt::KeyboardModifiers modifiers) {
    std::uint32_t state = 0;
    if (modifiers & Qt::ShiftModifier) state |= kCaptureShift;
    if (modifiers & Qt::ControlModifier) state |= kCaptureCtrl;
    if (modifiers & Qt::AltModifier) state |= kCaptureAlt;
    if (modifiers & Qt::MetaModifier) state |= kCaptureWindows;
    return state;
}

PhysicalKey physical_key_of(const QKeyEvent& event) {
    const int key = event.key();
    switch (key) {
        case Qt::Key_Control:
        case Qt::Key_Shift:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R: return {PhysicalKeyKind::modifier, 0};
        case Qt::Key_Escape: return {PhysicalKeyKind::escape, 0};
        default: break;
    }
    // Must come before the digit test: keypad 5 also reports Key_5 and differs only by this
    // modifier.
    if (event.modifiers() & Qt::KeypadModifier) return {PhysicalKeyKind::numpad, 0};
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return {PhysicalKeyKind::function, 0};
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return {PhysicalKeyKind::main_letter, static_cast<char>('A' + (key - Qt::Key_A))};
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return {PhysicalKeyKind::main_digit, static_cast<char>('0' + (key - Qt::Key_0))};
    // Shift turns the digit row into symbols; the key's place (its X key code) still says
    // which digit it is. Platforms without native key codes report 0.
    if (auto digit = digit_of_scan_code(event.nativeScanCode())) return {PhysicalKeyKind::main_digit, *digit};
    return {PhysicalKeyKind::other, 0};
}

// Does not install itself; the caller has to put it on the object whose keys it should see.
HotkeyCaptureFilter::HotkeyCaptureFilter(HotkeyEditor* editor, SharedSettings live, HotkeyProbe probe, QObject* parent)
    : QObject(parent), editor_(editor), live_(std::move(live)), probe_(std::move(probe)) {}

bool HotkeyCaptureFilter::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::FocusOut:
        case QEvent::WindowDeactivate:
            // Leaving the field ends the capture and forgets the modifiers, whose release may go
            // to another window. The event itself is passed on.
            if (editor_) editor_->set_capturing(false);
            modifier_state_ = 0;
            break;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride: {
            auto& key = static_cast<QKeyEvent&>(*event);
            modifier_state_ = capture_modifier_state(key.modifiers());
            if (!editor_ || !editor_->capturing()) break;
            // ShortcutOverride precedes the KeyPress of the same stroke, so acting on both would
            // handle one key twice.
            if (event->type() == QEvent::KeyPress) on_key(key);
            return true;  // never reaches the text field while capturing
        }
        default: break;
    }
    return QObject::eventFilter(watched, event);
}

bool HotkeyCaptureFilter::on_key(QKeyEvent& event) {
    if (event.isAutoRepeat() || event.key() == 0 || event.key() == Qt::Key_unknown) return false;
    const PhysicalKey key = physical_key_of(event);
    // A modifier alone keeps the capture open until a main key follows.
    if (key.kind == PhysicalKeyKind::modifier) return false;
    // Escape cancels and leaves the old text, so it cannot be captured as a hotkey.
    if (key.kind == PhysicalKeyKind::escape) {
        editor_->set_capturing(false);
        return true;
    }
    auto text = format_captured_hotkey(key, modifier_state_);
    if (!text) {
        // The capture stays open after a refused combination, so another can be pressed at once.
        editor_->set_hotkey_error(QString::fromStdString(friendly_error_text(text.message())));
        return true;
    }
    // Set before the probe, which takes the combination from the editor's text.
    editor_->set_hotkey_text(QString::fromStdString(*text));
    editor_->set_capturing(false);
    if (live_) probe_hotkey(*editor_, *live_, probe_);
    return true;
}

}  // namespace murvale::app
