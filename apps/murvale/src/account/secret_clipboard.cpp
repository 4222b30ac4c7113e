#include "account/secret_clipboard.h"

#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

#include <utility>

namespace murvale::app::account {
namespace {

constexpr const char* kNothingToCopy = "还没有可复制的恢复密钥。";
constexpr const char* kNoClipboard = "剪贴板现在用不了。请改用“保存为文件”，或把恢复密钥抄写下来。";
constexpr const char* kNotTaken =
    "剪贴板没有收下恢复密钥，可能正被其他程序占用。请再试一次，或改用“保存为文件”。";

class QtClipboard final : public ClipboardPort {
public:
    bool available() const override { return board() != nullptr; }

    void put(std::unique_ptr<QMimeData> data) override {
        if (QClipboard* c = board()) c->setMimeData(data.release(), QClipboard::Clipboard);
    }

    std::optional<QString> text() const override {
        QClipboard* c = board();
        if (!c) return std::nullopt;
        const QMimeData* data = c->mimeData(QClipboard::Clipboard);
        if (!data || !data->hasText()) return std::nullopt;
        return data->text();
    }

    void clear() override {
        if (QClipboard* c = board()) c->clear(QClipboard::Clipboard);
    }

private:
    // Asked each time: the application (and with it the clipboard) may come and go in tests.
    static QClipboard* board() {
        return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
    }
};

class QtClearTimer final : public ClearTimer {
public:
    QtClearTimer() {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // Moved out first: the run may start the timer again.
            auto run = std::exchange(run_, nullptr);
            if (run) run();
        });
    }

    void start(std::chrono::milliseconds delay, std::function<void()> run) override {
        run_ = std::move(run);
        timer_.start(delay);
    }

    void stop() override {
        timer_.stop();
        run_ = nullptr;
    }

private:
    QTimer timer_;
    std::function<void()> run_;
};

}  // namespace

std::unique_ptr<ClipboardPort> make_qt_clipboard() { return std::make_unique<QtClipboard>(); }

std::unique_ptr<ClearTimer> make_qt_clear_timer() { return std::make_unique<QtClearTimer>(); }

SecretClipboard::SecretClipboard(std::unique_ptr<ClipboardPort> clipboard, std::unique_ptr<ClearTimer> timer,
                                 std::chrono::milliseconds clear_delay)
    : clipboard_(std::move(clipboard)), timer_(std::move(timer)), clear_delay_(clear_delay) {
    // Quitting within the delay must not leave the key behind: at exit the toolkit hands the
    // clipboard's content to a clipboard manager, which would keep it.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        quit_watch_ = std::make_unique<QObject>();
        QObject::connect(app, &QCoreApplication::aboutToQuit, quit_watch_.get(), [this] { clear_now(); });
    }
}

SecretClipboard::~SecretClipboard() {
    quit_watch_.reset();
    // The timer's run points at this object.
    if (timer_) timer_->stop();
    clear_now();
}

Status SecretClipboard::copy(const QString& secret) {
    if (secret.isEmpty()) return make_error(kNothingToCopy);
    if (!clipboard_ || !clipboard_->available()) return make_error(kNoClipboard);

    auto data = std::make_unique<QMimeData>();
    data->setText(secret);
    data->setData(QString::fromLatin1(kHintFormat), QByteArray(kHintValue));
    clipboard_->put(std::move(data));

    // A clipboard that did not take the text (another program holding it, a failed ownership
    // grab) must not be reported as a copy.
    const std::optional<QString> read = clipboard_->text();
    // An earlier copy stays due for clearing: if the clipboard kept it, it is still there.
    if (!read || *read != secret) return make_error(kNotTaken);

    copied_ = secret;
    timer_->start(clear_delay_, [this] { clear_now(); });
    return ok_status();
}

void SecretClipboard::clear_now() {
    if (timer_) timer_->stop();
    if (!copied_) return;
    const QString secret = *std::exchange(copied_, std::nullopt);
    if (!clipboard_ || !clipboard_->available()) return;
    const std::optional<QString> now = clipboard_->text();
    // Only our own text goes; a later copy of the user's stays.
    if (now && *now == secret) clipboard_->clear();
}

}  // namespace murvale::app::account
