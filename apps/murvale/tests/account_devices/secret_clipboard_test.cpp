// The recovery key's clipboard copy: success only on an exact read-back, the secret hint on the
// copy, and the clearing (after the delay, on sign-out) that never wipes what the user copied since.
#include "account/secret_clipboard.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace murvale::app::account {
namespace {

using namespace std::chrono_literals;

// A clipboard whose behaviour a case picks, shared with the test through a state block.
struct BoardState {
    enum class Mode { Takes, Drops, Mangles, Missing };
    Mode mode = Mode::Takes;
    std::optional<QString> text;
    QByteArray hint;
    int puts = 0;
    int clears = 0;
};

class ScriptedClipboard final : public ClipboardPort {
public:
    explicit ScriptedClipboard(std::shared_ptr<BoardState> state) : state_(std::move(state)) {}
    bool available() const override { return state_->mode != BoardState::Mode::Missing; }
    void put(std::unique_ptr<QMimeData> data) override {
        ++state_->puts;
        switch (state_->mode) {
        case BoardState::Mode::Takes:
            state_->text = data->text();
            state_->hint = data->data(QString::fromLatin1(SecretClipboard::kHintFormat));
            break;
        case BoardState::Mode::Mangles:  // a truncating clipboard
            state_->text = data->text().left(data->text().size() - 1);
            break;
        case BoardState::Mode::Drops:  // another program keeps the clipboard
        case BoardState::Mode::Missing:
            break;
        }
    }
    std::optional<QString> text() const override { return state_->text; }
    void clear() override {
        ++state_->clears;
        state_->text.reset();
    }

private:
    std::shared_ptr<BoardState> state_;
};

struct TimerState {
    std::optional<std::chrono::milliseconds> delay;
    std::function<void()> run;
    int stops = 0;
    void fire() {
        auto r = std::exchange(run, nullptr);
        delay.reset();
        if (r) r();
    }
};

class HandTimer final : public ClearTimer {
public:
    explicit HandTimer(std::shared_ptr<TimerState> state) : state_(std::move(state)) {}
    void start(std::chrono::milliseconds delay, std::function<void()> run) override {
        state_->delay = delay;
        state_->run = std::move(run);
    }
    void stop() override {
        ++state_->stops;
        state_->delay.reset();
        state_->run = nullptr;
    }

private:
    std::shared_ptr<TimerState> state_;
};

struct Rig {
    std::shared_ptr<BoardState> board = std::make_shared<BoardState>();
    std::shared_ptr<TimerState> timer = std::make_shared<TimerState>();
    std::unique_ptr<SecretClipboard> clip = std::make_unique<SecretClipboard>(
        std::make_unique<ScriptedClipboard>(board), std::make_unique<HandTimer>(timer));
};

// Runs the event loop until `done`, at most 30 s (a bound for a loaded sanitizer run only).
bool spin_until(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 30000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

const QString kKey = QStringLiteral("ABCD-EFGH-JKLM-NPQR-STUV-WXYZ-2345-6789");

TEST(SecretClipboardTest, ReportsACopyOnlyWhenTheClipboardReadsBackExactlyTheKey) {
    struct Case {
        const char* name;
        BoardState::Mode mode;
        QString secret;
        bool ok;
        const char* error_part;
    };
    const std::vector<Case> cases = {
        {"taken", BoardState::Mode::Takes, kKey, true, ""},
        {"another program keeps the clipboard", BoardState::Mode::Drops, kKey, false, "剪贴板没有收下恢复密钥"},
        {"read back differs", BoardState::Mode::Mangles, kKey, false, "剪贴板没有收下恢复密钥"},
        {"no clipboard", BoardState::Mode::Missing, kKey, false, "剪贴板现在用不了"},
        {"no key", BoardState::Mode::Takes, QString(), false, "还没有可复制的恢复密钥"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.board->mode = c.mode;
        const Status result = rig.clip->copy(c.secret);
        EXPECT_EQ(result.ok(), c.ok);
        EXPECT_EQ(rig.clip->pending(), c.ok);
        if (c.ok) {
            EXPECT_EQ(rig.board->text, kKey);
            EXPECT_EQ(rig.board->hint, QByteArray("secret"));
            ASSERT_TRUE(rig.timer->delay);
            EXPECT_EQ(*rig.timer->delay, 60s);
        } else {
            EXPECT_NE(result.message().find(c.error_part), std::string::npos) << result.message();
            EXPECT_FALSE(rig.timer->delay);
            EXPECT_EQ(rig.board->clears, 0);
        }
    }
}

TEST(SecretClipboardTest, ClearsOnlyWhileTheClipboardStillHoldsExactlyTheKey) {
    struct Case {
        const char* name;
        std::optional<QString> meanwhile;  // what the user put on the clipboard after the copy
        bool sign_out;                     // the trigger: sign-out, else the delay's end
        bool cleared;
    };
    const std::vector<Case> cases = {
        {"untouched, delay over", std::nullopt, false, true},
        {"untouched, sign-out", std::nullopt, true, true},
        {"user copied text, delay over", QStringLiteral("my own note"), false, false},
        {"user copied text, sign-out", QStringLiteral("my own note"), true, false},
        {"user copied the key with a space, delay over", kKey + QLatin1Char(' '), false, false},
        {"clipboard emptied meanwhile, sign-out", QString(), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        ASSERT_TRUE(rig.clip->copy(kKey).ok());
        if (c.meanwhile) rig.board->text = c.meanwhile->isEmpty() ? std::nullopt : c.meanwhile;
        if (c.sign_out)
            rig.clip->clear_now();
        else
            rig.timer->fire();
        EXPECT_EQ(rig.board->clears, c.cleared ? 1 : 0);
        if (!c.cleared) {
            EXPECT_EQ(rig.board->text, c.meanwhile->isEmpty() ? std::nullopt : c.meanwhile);
        }
        EXPECT_FALSE(rig.clip->pending());
        EXPECT_FALSE(rig.timer->run) << "the delayed clearing is gone after either trigger";

        // Nothing is left to clear: a second sign-out touches nothing.
        rig.board->text = kKey;
        rig.clip->clear_now();
        EXPECT_EQ(rig.board->clears, c.cleared ? 1 : 0);
    }
}

TEST(SecretClipboardTest, ASecondCopyRestartsTheDelayAndAFailedOneKeepsTheFirstDue) {
    Rig rig;
    ASSERT_TRUE(rig.clip->copy(kKey).ok());
    const QString second = QStringLiteral("NEWK-EYNE-WKEY");
    ASSERT_TRUE(rig.clip->copy(second).ok());
    ASSERT_TRUE(rig.timer->delay);
    EXPECT_EQ(*rig.timer->delay, 60s);
    rig.timer->fire();
    EXPECT_EQ(rig.board->clears, 1) << "the second key is the one on the clipboard";
    EXPECT_FALSE(rig.board->text);

    // The clipboard refuses a later copy while it still holds the earlier key: that key stays due.
    Rig refused;
    ASSERT_TRUE(refused.clip->copy(kKey).ok());
    refused.board->mode = BoardState::Mode::Drops;
    EXPECT_FALSE(refused.clip->copy(second).ok());
    EXPECT_TRUE(refused.clip->pending());
    ASSERT_TRUE(refused.timer->run);
    refused.timer->fire();
    EXPECT_EQ(refused.board->clears, 1);
    EXPECT_FALSE(refused.board->text);
}

TEST(SecretClipboardTest, DestroyingItCancelsTheDelayedClearing) {
    Rig rig;
    ASSERT_TRUE(rig.clip->copy(kKey).ok());
    const int stops = rig.timer->stops;
    rig.clip.reset();
    EXPECT_GT(rig.timer->stops, stops);
    EXPECT_FALSE(rig.timer->run);
}

// Quitting within the delay (the event loop ends, or the clipboard object goes at shut-down)
// takes the key off while the clipboard still holds exactly it; a user's later copy stays.
TEST(SecretClipboardTest, QuittingWithinTheDelayTakesTheKeyOffButLeavesTheUsersCopy) {
    struct Case {
        const char* name;
        bool by_event_loop;  // else by destroying the clipboard object
        bool user_copied;
    };
    for (const Case& c : {Case{"event loop ends", true, false}, Case{"event loop ends after a user copy", true, true},
                          Case{"shut-down", false, false}, Case{"shut-down after a user copy", false, true}}) {
        SCOPED_TRACE(c.name);
        Rig rig;
        ASSERT_TRUE(rig.clip->copy(kKey).ok());
        ASSERT_TRUE(rig.timer->run);  // well within the delay
        if (c.user_copied) rig.board->text = QStringLiteral("my own note");
        if (c.by_event_loop) {
            QTimer::singleShot(0, [] { QCoreApplication::quit(); });
            QCoreApplication::exec();
            EXPECT_FALSE(rig.clip->pending());
        } else {
            rig.clip.reset();
        }
        if (c.user_copied) {
            EXPECT_EQ(rig.board->text, QStringLiteral("my own note"));
            EXPECT_EQ(rig.board->clears, 0);
        } else {
            EXPECT_FALSE(rig.board->text);
            EXPECT_EQ(rig.board->clears, 1);
        }
    }
}

// The application's own clipboard (offscreen here): the hint travels with the copy and the real
// timer takes the key off again.
TEST(SecretClipboardTest, TheApplicationClipboardCarriesTheHintAndIsClearedByTheRealTimer) {
    QClipboard* board = QGuiApplication::clipboard();
    ASSERT_NE(board, nullptr);
    SecretClipboard clip(make_qt_clipboard(), make_qt_clear_timer(), 50ms);
    ASSERT_TRUE(clip.copy(kKey).ok());
    const QMimeData* data = board->mimeData(QClipboard::Clipboard);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), kKey);
    EXPECT_EQ(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
    EXPECT_TRUE(spin_until([&] { return !clip.pending(); }));
    EXPECT_TRUE(board->text(QClipboard::Clipboard).isEmpty());

    // A user's copy made before the delay ends survives it.
    ASSERT_TRUE(clip.copy(kKey).ok());
    board->setText(QStringLiteral("my own note"), QClipboard::Clipboard);
    EXPECT_TRUE(spin_until([&] { return !clip.pending(); }));
    EXPECT_EQ(board->text(QClipboard::Clipboard), QStringLiteral("my own note"));
    board->clear(QClipboard::Clipboard);
}

}  // namespace
}  // namespace murvale::app::account
