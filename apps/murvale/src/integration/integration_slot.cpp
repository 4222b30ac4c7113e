#include "integration/integration_slot.h"

#include <QTimer>

#include <memory>

namespace murvale::app::integration {

namespace {

struct Slot {
    IntegrationViewHandle window;
    std::unique_ptr<QTimer> timer;
    std::function<void()> poll;
    bool checked = false;
    bool borrowed = false;
};

Slot& slot() {
    thread_local Slot s;
    return s;
}

// One operation at a time; a nested one is refused (it would change the pair under its caller).
class Borrow {
public:
    Borrow() : ok_(!slot().borrowed) {
        if (ok_) slot().borrowed = true;
    }
    ~Borrow() {
        if (ok_) slot().borrowed = false;
    }
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    explicit operator bool() const { return ok_; }

private:
    bool ok_;
};

void tick() {
    // A copy: the closure may replace or stop itself while it runs.
    std::function<void()> poll = slot().poll;
    if (poll) poll();
}

}  // namespace

void store_integration_window(IntegrationViewHandle window) {
    IntegrationViewHandle old;
    std::function<void()> old_poll;
    {
        Borrow b;
        if (!b) return;
        Slot& s = slot();
        if (!s.timer) {
            s.timer = std::make_unique<QTimer>();
            s.timer->setInterval(kJobPollMs);
            QObject::connect(s.timer.get(), &QTimer::timeout, [] { tick(); });
        }
        s.timer->stop();
        old = std::move(s.window);
        old_poll = std::move(s.poll);
        s.poll = nullptr;
        s.window = std::move(window);
        s.checked = false;
    }
    // The previous pair goes outside the borrow: its destructors may reach back into the slot.
}

IntegrationViewHandle take_integration_window() {
    IntegrationViewHandle out;
    std::function<void()> old_poll;
    {
        Borrow b;
        if (!b) return nullptr;
        Slot& s = slot();
        if (s.timer) s.timer->stop();
        old_poll = std::move(s.poll);
        s.poll = nullptr;
        out = std::move(s.window);
        s.checked = false;
    }
    return out;
}

IntegrationViewHandle current_integration_window() { return slot().window; }

void start_integration_job_poll(std::function<void()> poll) {
    std::function<void()> old;
    {
        Borrow b;
        if (!b) return;
        Slot& s = slot();
        if (!s.window || !s.timer) return;  // `poll` and the reply end it holds are dropped
        old = std::move(s.poll);
        s.poll = std::move(poll);
        s.timer->start();
    }
}

void stop_integration_job_poll() {
    Slot& s = slot();
    if (s.timer) s.timer->stop();
    std::function<void()> done = std::move(s.poll);  // a running tick holds its own copy
    s.poll = nullptr;
}

void reset_integration_slot() {
    IntegrationViewHandle window = take_integration_window();
    slot().timer.reset();
}

bool integration_job_poll_running() { return slot().timer && slot().timer->isActive() && slot().window; }

void set_integration_window_status(const QString& text) {
    if (IntegrationViewHandle w = slot().window) w->set_status_message(text);
}

bool integration_check_succeeded() { return slot().window && slot().checked; }
void mark_integration_check_succeeded() {
    if (!slot().window) return;
    slot().checked = true;
}

}  // namespace murvale::app::integration
