#pragma once
// The recovery key's trip through the system clipboard, done the way password managers do it:
// the copy carries the "x-kde-passwordManagerHint: secret" part that clipboard histories honour
// (they do not keep it), success is reported only after the clipboard reads back exactly the key,
// and the key is taken off the clipboard again 60 s later, on sign-out and when the program quits
// (before the toolkit hands the clipboard to a clipboard manager), but only while the clipboard
// still holds exactly that text, so whatever the user copied since is left alone.
//
// One instance serves every page that copies the key (setup and security); it belongs to the
// account controller's context, not to the window, so a window closed before the minute is up
// still has its key cleared. UI thread only.

#include "murvale/core/result.h"

#include <QtCore/QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QMimeData;
class QObject;

namespace murvale::app::account {

// The clipboard as the copy sees it; the Qt one in the program, a scripted one in tests.
class ClipboardPort {
public:
    virtual ~ClipboardPort() = default;
    // False when there is no clipboard to write to (no GUI application).
    virtual bool available() const = 0;
    // Replaces the clipboard's content with `data`, which the clipboard then owns.
    virtual void put(std::unique_ptr<QMimeData> data) = 0;
    // The plain text the clipboard holds now; nullopt when it holds none.
    virtual std::optional<QString> text() const = 0;
    virtual void clear() = 0;
};

// The application's clipboard (QGuiApplication::clipboard(), its Clipboard mode).
std::unique_ptr<ClipboardPort> make_qt_clipboard();

// The one-shot timer behind the delayed clearing; tests fire theirs by hand.
class ClearTimer {
public:
    virtual ~ClearTimer() = default;
    // Runs `run` once after `delay`; replaces a pending run.
    virtual void start(std::chrono::milliseconds delay, std::function<void()> run) = 0;
    virtual void stop() = 0;
};

// A single-shot QTimer on the calling thread.
std::unique_ptr<ClearTimer> make_qt_clear_timer();

class SecretClipboard {
public:
    static constexpr std::chrono::milliseconds kClearDelay{60'000};
    static constexpr const char* kHintFormat = "x-kde-passwordManagerHint";
    static constexpr const char* kHintValue = "secret";
    // A title for the window's error when `copy` fails; the detail is the returned sentence.
    static constexpr const char* kCopyFailedTitle = "没能复制恢复密钥";

    explicit SecretClipboard(std::unique_ptr<ClipboardPort> clipboard = make_qt_clipboard(),
                             std::unique_ptr<ClearTimer> timer = make_qt_clear_timer(),
                             std::chrono::milliseconds clear_delay = kClearDelay);
    // Takes a key still waiting to be cleared off the clipboard.
    ~SecretClipboard();
    SecretClipboard(const SecretClipboard&) = delete;
    SecretClipboard& operator=(const SecretClipboard&) = delete;

    // Puts `secret` on the clipboard, marked as a secret, and reads it back. Ok only when the
    // clipboard then holds exactly `secret`; the clearing is then due after the delay (a second
    // copy restarts it). Otherwise a user sentence saying what went wrong; nothing of ours is
    // left on the clipboard after a failed copy.
    Status copy(const QString& secret);

    // Sign-out (and the delay's end): takes the secret off the clipboard if the clipboard still
    // holds exactly that text, and forgets it either way.
    void clear_now();

    // A copied secret is waiting to be cleared.
    bool pending() const { return copied_.has_value(); }

private:
    std::unique_ptr<ClipboardPort> clipboard_;
    std::unique_ptr<ClearTimer> timer_;
    std::chrono::milliseconds clear_delay_;
    std::optional<QString> copied_;
    // Carries the application's aboutToQuit connection; gone with this object.
    std::unique_ptr<QObject> quit_watch_;
};

}  // namespace murvale::app::account
