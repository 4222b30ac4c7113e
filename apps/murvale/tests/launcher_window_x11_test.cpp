// The launcher window on a private Xvfb, in the probe program: the hotkey pressed and a query
// typed at once, with no delay, must arrive whole, fifty times over; the empty library driven
// from the keyboard alone; and the screenshots of the empty launcher, of the launcher with
// results and of its arguments panel, light and dark, for people to look at.
#include "murvale/platform/test_support.h"
#include "shell_fakes.h"
#include "support/x11_session.h"
#include "support/xdotool_pipe.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include <filesystem>
#include <map>
#include <string>

namespace murvale::app {
namespace {

namespace fs = std::filesystem;
using platform::testing::ChildProcess;
using testing::read_lines;
using testing::wait_for_report;
using testing::XdotoolPipe;

const char* const kProbe = "murvale_launcher_window_probe";

class LauncherWindowX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = session_.start()) GTEST_SKIP() << *why;
        testing::private_folder(runtime());
    }
    fs::path runtime() const { return dir_ / "runtime"; }
    std::map<std::string, std::string> env() const { return session_.env(runtime()); }

    // The probe with its hotkey, a library of `commands` demo commands and the report file; it
    // has said "ready".
    std::optional<ChildProcess> start_probe(const std::string& report, const char* commands) {
        std::string ready;
        auto probe = ChildProcess::start({testing::built_program(kProbe), "--data-dir", (dir_ / "data").string(), "--report",
                                          report, "--commands", commands, "--keyboard-hold-ms", "5000"},
                                         env(), &ready);
        if (probe && ready != "ready") return std::nullopt;
        return probe;
    }

    testing::TempDir dir_;
    testing::X11Session session_;
};

int count_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
}

// The last line with `prefix`, without it; empty when there is none.
std::string last_with(const std::vector<std::string>& lines, const std::string& prefix) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (it->rfind(prefix, 0) == 0) return it->substr(prefix.size());
    return {};
}

TEST_F(LauncherWindowX11Test, QueryTypedRightAfterTheHotkeyArrivesWhole) {
    const std::string report = (dir_ / "report.txt").string();
    std::string ready;
    // The hold is what keeps the keys; a sanitizer build under load needs longer than the
    // program's 300 ms to bring the window up, so the test gives it more.
    auto probe = ChildProcess::start({testing::built_program(kProbe), "--data-dir", (dir_ / "data").string(), "--report",
                                      report, "--keyboard-hold-ms", "5000"},
                                     env(), &ready);
    ASSERT_TRUE(probe);
    ASSERT_EQ(ready, "ready");
    XdotoolPipe xdotool;
    ASSERT_TRUE(xdotool.start(session_.display()));

    const std::vector<std::string> words = {"calc", "notepad", "jsb", "app00042", "explorer", "q", "term2", "zhong",
                                            "settings", "abc123"};
    for (int i = 0; i < 50; ++i) {
        const std::string& word = words[static_cast<std::size_t>(i) % words.size()];
        SCOPED_TRACE("press " + std::to_string(i + 1) + ": " + word);
        const int shown_before = count_prefix(read_lines(report), "shown ");
        const int hidden_before = count_prefix(read_lines(report), "hidden\t");
        // Nothing in between: the keys of the word follow the hotkey's at once.
        ASSERT_TRUE(xdotool.send("key --delay 0 alt+r type --delay 0 " + word));
        const bool arrived = wait_for_report(report, [&](const std::vector<std::string>& lines) {
            return count_prefix(lines, "shown ") > shown_before && last_with(lines, "query\t") == word;
        });
        ASSERT_TRUE(arrived) << "search box: \"" << last_with(read_lines(report), "query\t") << "\"";
        // The hotkey again hides it; the query it had then is exactly the word.
        ASSERT_TRUE(xdotool.send("key --delay 0 alt+r"));
        ASSERT_TRUE(wait_for_report(
            report, [&](const auto& lines) { return count_prefix(lines, "hidden\t") > hidden_before; }));
        EXPECT_EQ(last_with(read_lines(report), "hidden\t"), word);
    }
}

// A new user with an empty library: the hotkey, Tab onto the create button, Space runs it.
TEST_F(LauncherWindowX11Test, EmptyLibraryCreateButtonReachedWithTab) {
    const std::string report = (dir_ / "report.txt").string();
    auto probe = start_probe(report, "0");
    ASSERT_TRUE(probe);
    XdotoolPipe xdotool;
    ASSERT_TRUE(xdotool.start(session_.display()));
    ASSERT_TRUE(xdotool.send("key --delay 0 alt+r"));
    ASSERT_TRUE(wait_for_report(report, [](const auto& lines) {
        return count_prefix(lines, "shown ") > 0 && last_with(lines, "focus\t") == "launcher.input";
    })) << "focus: " << last_with(read_lines(report), "focus\t");
    ASSERT_TRUE(xdotool.send("key --delay 0 Tab"));
    ASSERT_TRUE(wait_for_report(
        report, [](const auto& lines) { return last_with(lines, "focus\t") == "launcher.create"; }))
        << "focus: " << last_with(read_lines(report), "focus\t");
    ASSERT_TRUE(xdotool.send("key --delay 0 space"));
    ASSERT_TRUE(wait_for_report(report, [](const auto& lines) { return count_prefix(lines, "create\t") > 0; }));
    // Space clicked the button: nothing was typed.
    EXPECT_EQ(count_prefix(read_lines(report), "query\t"), 0);
    EXPECT_EQ(last_with(read_lines(report), "create\t"), "");
}

// The X11 key scheme binds Ctrl+D in a text field to deleting the next character; in the search
// box it locates the selected row instead, and the query stays as typed.
TEST_F(LauncherWindowX11Test, CtrlDInTheSearchBoxLocatesInsteadOfDeleting) {
    const std::string report = (dir_ / "report.txt").string();
    auto probe = start_probe(report, "50");
    ASSERT_TRUE(probe);
    XdotoolPipe xdotool;
    ASSERT_TRUE(xdotool.start(session_.display()));
    ASSERT_TRUE(xdotool.send("key --delay 0 alt+r type --delay 0 app"));
    ASSERT_TRUE(wait_for_report(report, [](const auto& lines) { return last_with(lines, "query\t") == "app"; }));
    ASSERT_TRUE(xdotool.send("key --delay 0 Home ctrl+d"));
    ASSERT_TRUE(wait_for_report(report, [](const auto& lines) { return count_prefix(lines, "locate\t") > 0; }));
    EXPECT_EQ(last_with(read_lines(report), "locate\t"), "0");
    // The key is spent: typing on goes in front of the whole query.
    ASSERT_TRUE(xdotool.send("key --delay 0 x"));
    ASSERT_TRUE(wait_for_report(report, [](const auto& lines) { return count_prefix(lines, "query\t") >= 4; }));
    EXPECT_EQ(last_with(read_lines(report), "query\t"), "xapp");
}

TEST_F(LauncherWindowX11Test, ScreenshotsOfTheEmptyLauncherAndOfResultsInBothSchemes) {
    const fs::path out = fs::path(MURVALE_BINARY_DIR) / "artifacts" / "launcher-window";
    const auto [started, code, printed] = testing::run_probe(session_, dir_.path(), kProbe, {"--screenshots", out.string()}, 60000);
    ASSERT_TRUE(started);
    ASSERT_EQ(code, 0) << printed;
    for (const char* name : {"launcher-empty-light.png", "launcher-empty-dark.png", "launcher-results-light.png",
                             "launcher-results-dark.png", "launcher-args-empty-light.png", "launcher-args-empty-dark.png",
                             "launcher-args-lines-light.png", "launcher-args-lines-dark.png"}) {
        SCOPED_TRACE(name);
        const QImage image(QString::fromStdString((out / name).string()));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.width(), 680);
        EXPECT_GE(image.height(), 300);
    }
    // The light empty launcher's search row is white; the dark one's is not.
    const QImage light(QString::fromStdString((out / "launcher-empty-light.png").string()));
    const QImage dark(QString::fromStdString((out / "launcher-empty-dark.png").string()));
    EXPECT_EQ(QColor(light.pixel(14 + 620, 46 + 8)), QColor(QStringLiteral("#ffffff")));
    EXPECT_EQ(QColor(dark.pixel(14 + 620, 46 + 8)), QColor(QStringLiteral("#1e2128")));

    // The arguments box can be seen: a surface inside a frame in the focus colour, on the window's
    // background, its left edge under the hint's. The box is 26 px below the body's top (108).
    struct Scheme {
        const char* suffix;
        const char* surface;
        const char* focus;
        const char* background;
    };
    for (const Scheme& s : {Scheme{"light", "#ffffff", "#2f6bff", "#f6f7f9"}, Scheme{"dark", "#1e2128", "#7aa7ff", "#15171c"}}) {
        SCOPED_TRACE(s.suffix);
        const QImage empty(QString::fromStdString((out / ("launcher-args-empty-" + std::string(s.suffix) + ".png")).string()));
        const QImage lines(QString::fromStdString((out / ("launcher-args-lines-" + std::string(s.suffix) + ".png")).string()));
        const int top = 108 + 26;
        EXPECT_EQ(QColor(empty.pixel(14 + 600, top + 27)), QColor(QString::fromLatin1(s.surface)));
        EXPECT_EQ(QColor(empty.pixel(14 + 300, top)), QColor(QString::fromLatin1(s.focus)));
        EXPECT_EQ(QColor(empty.pixel(14, top + 27)), QColor(QString::fromLatin1(s.focus)));
        EXPECT_EQ(QColor(empty.pixel(14 + 300, top - 2)), QColor(QString::fromLatin1(s.background)));
        EXPECT_EQ(QColor(empty.pixel(13, top + 27)), QColor(QString::fromLatin1(s.background)));
        EXPECT_NE(empty, lines);  // the typed lines show
    }
}

}  // namespace
}  // namespace murvale::app
