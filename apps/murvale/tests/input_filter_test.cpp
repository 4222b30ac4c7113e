// The launcher's input filter with synthetic input-method and key events, on a clock of its own.

#include "shell_fakes.h"
#include "services/event_hooks.h"
#include "services/input_filter.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace murvale::app {
namespace {

using testing::FakeLauncher;
using testing::TempDir;

// Takes its window from a fake launcher and keeps each composing state it is told, in order, so a
// test can check the sequence as well as the last value.
class ComposingLauncher final : public testing::QuietLauncher {
public:
    QWindow* toolkit_window() const override { return fake.toolkit_window(); }
    bool is_shown() const override { return true; }
    void set_ime_composing(bool v) override { composing.push_back(v); }

    FakeLauncher fake;
    std::vector<bool> composing;
};

// Feeds events straight to the filter. In the helpers, a result of true means the event was
// swallowed and false that it goes on to the launcher.
class InputFilterTest : public ::testing::Test {
protected:
    // The default arguments hold only the program name, so no event report is requested.
    std::shared_ptr<InputFilter> make(cli::Args args = {"murvale"}) {
        auto f = new_input_filter(launcher, args);
        // Reads the fixture's own counter, so time stands still until a test changes it.
        f->clock = [this] { return now; };
        return f;
    }
    // An empty text stands for the end of the composition.
    static bool preedit(InputFilter& f, const QString& text) {
        QInputMethodEvent e(text, {});
        return filter_launcher_event(f, e);
    }
    // One event can carry both the committed text and the start of the next composition.
    static bool commit(InputFilter& f, const QString& text, const QString& next_preedit = {}) {
        QInputMethodEvent e(next_preedit, {});
        e.setCommitString(text);
        return filter_launcher_event(f, e);
    }
    static bool key(InputFilter& f, QEvent::Type type, int k, bool repeat = false) {
        QKeyEvent e(type, k, Qt::NoModifier, QString(), repeat);
        return filter_launcher_event(f, e);
    }
    static bool focus(InputFilter& f, bool in) {
        QFocusEvent e(in ? QEvent::FocusIn : QEvent::FocusOut);
        return filter_launcher_event(f, e);
    }

    ComposingLauncher launcher;
    std::uint64_t now = 1000;
};

TEST_F(InputFilterTest, EnterIsSwallowedWhileComposingAndRightAfterACommit) {
    auto f = make();
    // Input method events update the guard but are not swallowed; the text field still needs them.
    EXPECT_FALSE(preedit(*f, QStringLiteral("ji")));
    EXPECT_TRUE(f->guard.composing);
    EXPECT_TRUE(key(*f, QEvent::KeyPress, Qt::Key_Return));
    EXPECT_TRUE(key(*f, QEvent::KeyRelease, Qt::Key_Return));

    EXPECT_FALSE(commit(*f, QStringLiteral("计算器")));
    EXPECT_FALSE(f->guard.composing);
    // One entry for the start and one for the commit: the swallowed Enter in between reports
    // nothing to the launcher.
    EXPECT_EQ(launcher.composing, (std::vector<bool>{true, false}));
    now += 100;  // still within the 100 ms, inclusive
    EXPECT_TRUE(key(*f, QEvent::KeyPress, Qt::Key_Enter));
    // The release follows its press: once the press is swallowed, so is the release.
    EXPECT_TRUE(key(*f, QEvent::KeyRelease, Qt::Key_Enter));
    // Only the first Enter after the commit is eaten.
    EXPECT_FALSE(key(*f, QEvent::KeyPress, Qt::Key_Return));
}

TEST_F(InputFilterTest, AnEndedCompositionBlocksOnlyForAHundredMilliseconds) {
    auto f = make();
    preedit(*f, QStringLiteral("a"));
    preedit(*f, QString());  // cancelled
    EXPECT_FALSE(f->guard.composing);
    // The block set at 1000 lasts up to and including 1100, so 1101 is the first moment at which
    // Enter passes.
    now += 101;
    EXPECT_FALSE(key(*f, QEvent::KeyPress, Qt::Key_Return));
}

TEST_F(InputFilterTest, AutoRepeatedEnterIsAlwaysSwallowed) {
    auto f = make();
    EXPECT_FALSE(key(*f, QEvent::KeyPress, Qt::Key_Return));
    EXPECT_TRUE(key(*f, QEvent::KeyPress, Qt::Key_Return, true));
    EXPECT_TRUE(key(*f, QEvent::KeyPress, Qt::Key_Return, true));
    // The release belongs to the first press, which was let through, so the swallowed repeats do
    // not affect it.
    EXPECT_FALSE(key(*f, QEvent::KeyRelease, Qt::Key_Return));
}

TEST_F(InputFilterTest, NavigationKeysWaitForTheCompositionToEnd) {
    auto f = make();
    const int keys[] = {Qt::Key_Tab, Qt::Key_Up, Qt::Key_Down, Qt::Key_Escape, Qt::Key_F2};
    preedit(*f, QStringLiteral("zh"));
    for (int k : keys) EXPECT_TRUE(key(*f, QEvent::KeyPress, k)) << k;
    // Letters are not held back, even during a composition.
    EXPECT_FALSE(key(*f, QEvent::KeyPress, Qt::Key_A));
    commit(*f, QStringLiteral("中"));
    // The clock has not moved since the commit: the delay applies to Enter only, while these keys
    // are free at once.
    for (int k : keys) EXPECT_FALSE(key(*f, QEvent::KeyPress, k)) << k;
}

TEST_F(InputFilterTest, LosingTheFocusEndsTheCompositionAndItsBlock) {
    auto f = make();
    preedit(*f, QStringLiteral("zh"));
    EXPECT_FALSE(focus(*f, false));
    EXPECT_FALSE(f->guard.composing);
    // Unlike a cancelled composition, a lost focus leaves no delay behind, so the Enter below
    // passes although no time has gone by.
    EXPECT_FALSE(f->guard.enter_block_until);
    EXPECT_FALSE(focus(*f, true));
    EXPECT_FALSE(key(*f, QEvent::KeyPress, Qt::Key_Return));
}

TEST_F(InputFilterTest, ACommitThatStartsTheNextCompositionKeepsComposing) {
    auto f = make();
    // Starts with no composition active: the preedit text inside the commit event is enough to
    // begin one.
    commit(*f, QStringLiteral("计"), QStringLiteral("ji"));
    EXPECT_TRUE(f->guard.composing);
    EXPECT_TRUE(key(*f, QEvent::KeyPress, Qt::Key_Return));
}

// Returns an empty string if the file cannot be opened, which then shows up as a failed
// comparison.
std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(InputFilterTest, TheReportRecordsJudgedEventsAndKeepsTheLast256) {
    TempDir dir;
    const auto report = dir / "events.json";
    auto f = make({"murvale", "--desktop-event-report", report.string()});
    focus(*f, true);
    preedit(*f, QStringLiteral("ji"));
    key(*f, QEvent::KeyPress, Qt::Key_Return);
    commit(*f, QStringLiteral("计"));
    key(*f, QEvent::KeyPress, Qt::Key_A);  // not an Enter: not recorded
    // Recorded as blocked although the composition is over, because the press it belongs to was
    // swallowed.
    key(*f, QEvent::KeyRelease, Qt::Key_Return);
    // Compared as exact text, so the key order and the indentation count too. The filter is still
    // alive here: the report must be on disk after each event, not only at the end.
    EXPECT_EQ(read_text(report), R"([
  {
    "active": true,
    "event": "focus"
  },
  {
    "active": true,
    "event": "ime_preedit"
  },
  {
    "blocked": true,
    "event": "enter",
    "pressed": true,
    "repeat": false
  },
  {
    "event": "ime_commit"
  },
  {
    "blocked": true,
    "event": "enter",
    "pressed": false,
    "repeat": false
  }
])");

    // Five entries are there already; 300 focus events and one scale event bring the total to 306,
    // so the oldest 50 are dropped and the scale event is last, at index 255.
    for (int i = 0; i < 300; ++i) focus(*f, true);
    QEvent scale(kScaleChangedEvent);
    filter_launcher_event(*f, scale);
    auto parsed = json::parse_strict(read_text(report));
    ASSERT_TRUE(parsed.ok());
    ASSERT_EQ(parsed->size(), 256u);
    EXPECT_EQ((*parsed)[255]["event"], "dpi");
    EXPECT_TRUE((*parsed)[255]["scale"].is_number());
}

TEST_F(InputFilterTest, WithoutTheOptionNothingIsWritten) {
    TempDir dir;
    auto f = make();
    focus(*f, true);
    key(*f, QEvent::KeyPress, Qt::Key_Return);
    // Without the option, events are not collected in memory either.
    EXPECT_TRUE(f->events.empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(InputFilterTest, ImeEventsOfItemsInTheLauncherReachTheHooks) {
    auto f = make();
    std::vector<WindowEventHook> hooks{input_filter_hook(f)};
    LauncherEventHooks installed(launcher.toolkit_window(), std::move(hooks));
    // Sent to the window itself, as the toolkit does for a window without a focused item.
    QInputMethodEvent e(QStringLiteral("zh"), {});
    // sendEvent delivers the event before it returns, so the guard can be checked on the next
    // line.
    QCoreApplication::sendEvent(launcher.toolkit_window(), &e);
    EXPECT_TRUE(f->guard.composing);
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    // Calls the installed filter directly; true means that Tab is stopped, because the event above
    // began a composition.
    EXPECT_TRUE(installed.eventFilter(launcher.toolkit_window(), &tab));
}

}  // namespace
}  // namespace murvale::app
