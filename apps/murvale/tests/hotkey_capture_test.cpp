/*
 * Checks how a hotkey typed or pressed in the settings editor is judged. A text is parsed first,
 * then compared with the live hotkey, and the system is asked through a probe callback only if it
 * is valid and different. The capture filter sits on the window: while the editor captures, it
 * turns key presses into a physical key plus modifiers, fills in the text, ends the capture and
 * runs the same probe. Refused keys leave an error and keep the capture open. A fake editor and a
 * recording probe stand in for the window and the system, so no hotkey is really registered.
 */
#include "shell/hotkey_capture.h"
#include "shell_fakes.h"

#include <QKeyEvent>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace murvale::app {
namespace {

using testing::FakeEditor;
using testing::qs;

// Plays the system side of the probe: it notes each modifiers and key pair and returns the preset
// answer, where 0 means that the hotkey is free. The callback points at this object, so the log
// must outlive it.
struct ProbeLog {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> calls;
    std::uint32_t answer = 0;
    HotkeyProbe probe() {
        return [this](std::uint32_t m, std::uint32_t k) {
            calls.emplace_back(m, k);
            return answer;
        };
    }
};

TEST(HotkeyProbe, Outcomes) {
    const AppSettings live = default_app_settings();  // Alt+R
    struct Case {
        const char* text;
        std::uint32_t answer;
        std::string_view status;
        QString error;
        bool asks_system;
    };
    // "ALT + r" differs from the live "Alt+R" in case and blanks only, so it counts as current and
    // the system is not asked. The answer 1409 becomes the "taken" text. The last two rows fail
    // while parsing and never reach the probe.
    const Case cases[] = {
        {"ALT + r", 0, kProbeCurrent, "", false},
        {"Ctrl+Alt+Y", 0, kProbeAvailable, "", true},
        {"Ctrl+Alt+Y", 1409, kProbeFailedStatus, qs(kProbeTaken), true},
        {"Alt+", 0, kProbeFailedStatus, "热键格式应为 Alt+R 或 Ctrl+Alt+Y（单个字母/数字键）", false},
        {"Y", 0, kProbeFailedStatus, "热键需要 Alt、Ctrl 或 Shift 修饰键", false},
    };
    for (const auto& c : cases) {
        FakeEditor editor;
        editor.text = c.text;
        // An old error is put in first, so the rows that expect an empty error also prove that it
        // gets cleared.
        editor.error = "old error";
        ProbeLog log;
        log.answer = c.answer;
        probe_hotkey(editor, live, log.probe());
        EXPECT_EQ(editor.status, qs(c.status)) << c.text;
        EXPECT_EQ(editor.error, c.error) << c.text;
        EXPECT_EQ(!log.calls.empty(), c.asks_system) << c.text;
    }
    FakeEditor editor;
    editor.text = "Ctrl+Alt+Y";
    ProbeLog log;
    probe_hotkey(editor, live, log.probe());
    // The modifiers come first and the key second, and 0x59 is the character code of 'Y'.
    EXPECT_EQ(log.calls, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0x4003, 0x59}}));
    // A live hotkey that no longer parses is reported too.
    AppSettings broken = live;
    // The text in the editor is still the valid "Ctrl+Alt+Y". The error comes from the live
    // hotkey, which has to be parsed as well before the two can be compared.
    broken.hotkey = "R+T";
    probe_hotkey(editor, broken, log.probe());
    EXPECT_EQ(editor.error, QString("热键只能包含一个字母/数字键"));
}

TEST(PhysicalKeys, TheShimSeesPlacesNotSymbols) {
    // A scan code of 0 stands for "none given", so the result then rests on the Qt key and its
    // modifiers.
    auto kind = [](int key, Qt::KeyboardModifiers mods, quint32 scan = 0) {
        QKeyEvent e(QEvent::KeyPress, key, mods, scan, 0, 0);
        return physical_key_of(e);
    };
    EXPECT_EQ(kind(Qt::Key_Y, Qt::ControlModifier), (PhysicalKey{PhysicalKeyKind::main_letter, 'Y'}));
    EXPECT_EQ(kind(Qt::Key_1, Qt::AltModifier), (PhysicalKey{PhysicalKeyKind::main_digit, '1'}));
    // Same key as the line before; the keypad modifier alone turns it from a main digit into a
    // numpad key.
    EXPECT_EQ(kind(Qt::Key_1, Qt::AltModifier | Qt::KeypadModifier).kind, PhysicalKeyKind::numpad);
    // With Shift held, Qt reports the symbol and not the digit, so the scan code has to tell the
    // place. Code 10 is the key of '1' and code 19 the key of '0', at the two ends of the digit
    // row.
    EXPECT_EQ(kind(Qt::Key_Exclam, Qt::ShiftModifier, 10), (PhysicalKey{PhysicalKeyKind::main_digit, '1'}));
    EXPECT_EQ(kind(Qt::Key_ParenRight, Qt::ShiftModifier, 19), (PhysicalKey{PhysicalKeyKind::main_digit, '0'}));
    EXPECT_EQ(kind(Qt::Key_F5, Qt::AltModifier).kind, PhysicalKeyKind::function);
    EXPECT_EQ(kind(Qt::Key_Control, Qt::ControlModifier).kind, PhysicalKeyKind::modifier);
    EXPECT_EQ(kind(Qt::Key_Meta, Qt::MetaModifier).kind, PhysicalKeyKind::modifier);
    EXPECT_EQ(kind(Qt::Key_Escape, Qt::NoModifier).kind, PhysicalKeyKind::escape);
    EXPECT_EQ(kind(Qt::Key_Space, Qt::AltModifier).kind, PhysicalKeyKind::other);
    // Every modifier contributes a bit of its own, so the four together give 0x924.
    EXPECT_EQ(capture_modifier_state(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier),
              0x20u | 0x100u | 0x4u | 0x800u);
}

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_.resize(200, 100);
        window_.show();
        // With the filter on the window, key events sent to it pass the capture code first. The
        // editor starts in capture mode with "Alt+R" as the text that refused keys must leave
        // alone.
        window_.installEventFilter(&filter_);
        editor_.capture = true;
        editor_.text = "Alt+R";
    }
    bool press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent e(QEvent::KeyPress, key, mods);
        QCoreApplication::sendEvent(&window_, &e);
        return e.isAccepted();
    }
    QWindow window_;
    FakeEditor editor_;
    ProbeLog log_;
    SharedSettings live_ = std::make_shared<AppSettings>(default_app_settings());
    // Declared last because it is built from the editor, the settings and the log above. Members
    // are destroyed in reverse order, so the filter goes before anything it points to.
    HotkeyCaptureFilter filter_{&editor_, live_, log_.probe()};
};

TEST_F(CaptureTest, CombinationFillsTheFieldEndsCaptureAndProbes) {
    QTest::keyClick(&window_, Qt::Key_Y, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(editor_.text, QString("Ctrl+Alt+Y"));
    EXPECT_FALSE(editor_.capture);
    EXPECT_EQ(editor_.status, qs(kProbeAvailable));
    // A key click is a press and a release, and the release must not probe a second time.
    EXPECT_EQ(log_.calls.size(), 1u);
}

TEST_F(CaptureTest, RefusedKeysKeepCapturing) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        QString error;
    };
    const Case cases[] = {
        {Qt::Key_Y, Qt::NoModifier, "热键需要 Alt、Ctrl 或 Shift 修饰键"},
        {Qt::Key_F5, Qt::AltModifier, "请使用一个字母或数字键"},
        {Qt::Key_1, Qt::AltModifier | Qt::KeypadModifier, "请使用一个字母或数字键"},
        {Qt::Key_R, Qt::AltModifier | Qt::MetaModifier, "当前支持 Alt / Ctrl / Shift；请勿使用 Windows 键"},
    };
    for (const auto& c : cases) {
        // Cleared for each row, so an error left by the previous key cannot pass for this one.
        editor_.error.clear();
        QTest::keyClick(&window_, c.key, c.mods);
        EXPECT_EQ(editor_.error, c.error) << c.key;
        EXPECT_TRUE(editor_.capture);
        EXPECT_EQ(editor_.text, QString("Alt+R"));
    }
    QTest::keyClick(&window_, Qt::Key_Control, Qt::ControlModifier);  // a lone modifier: nothing
    EXPECT_TRUE(editor_.capture);
    // The system is not asked about any refused key, nor about a modifier pressed alone.
    EXPECT_TRUE(log_.calls.empty());
}

TEST_F(CaptureTest, EscapeAndFocusLossLeaveCaptureUnchanged) {
    QTest::keyClick(&window_, Qt::Key_Escape);
    EXPECT_FALSE(editor_.capture);
    EXPECT_EQ(editor_.text, QString("Alt+R"));
    // Escape has ended the capture, so it is switched on again for the second way out, losing the
    // focus.
    editor_.capture = true;
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(&window_, &out);
    EXPECT_FALSE(editor_.capture);
    EXPECT_EQ(editor_.text, QString("Alt+R"));
}

TEST_F(CaptureTest, KeysReachTheFieldOnlyOutsideCapture) {
    int seen_by_window = 0;
    // Sits behind the capture filter and counts the key presses that get through. It returns
    // false, so it holds nothing back itself.
    class Counter : public QObject {
    public:
        explicit Counter(int& n) : n_(n) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::KeyPress) ++n_;
            return false;
        }
        int& n_;
    } counter(seen_by_window);
    // Installed first, so it runs after the capture filter.
    window_.removeEventFilter(&filter_);
    // Qt runs the filter installed last first. The capture filter is therefore taken off and put
    // back after the counter; in the other order the counter would see keys that are swallowed
    // later.
    window_.installEventFilter(&counter);
    window_.installEventFilter(&filter_);
    QTest::keyClick(&window_, Qt::Key_A, Qt::AltModifier);
    EXPECT_EQ(seen_by_window, 0);
    editor_.capture = false;
    QTest::keyClick(&window_, Qt::Key_A);
    EXPECT_EQ(seen_by_window, 1);
    // The counter is local to this test while the window belongs to the fixture, so it is detached
    // before it goes out of scope.
    window_.removeEventFilter(&counter);
}

}  // namespace
}  // namespace murvale::app
