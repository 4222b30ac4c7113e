/*
 * Runs a desktop message loop in memory: messages and copy-data requests are queued on a shared
 * Control block, and get_message waits on its condition variable and takes them off. The Control's
 * mutex guards the queues, the registrations, the refusals and the recorded calls. Posters hold
 * the Control weakly, so one may outlive the loop and then reports false. Hotkey calls are
 * answered from the refusal and registration tables and logged for take_calls.
 */
#include "murvale/platform/fake_desktop_loop.h"

namespace murvale::platform {

namespace {
class FakePoster final : public DesktopPoster {
public:
    explicit FakePoster(std::weak_ptr<FakeDesktopLoop::Control> control) : control_(std::move(control)) {}
    bool post_thread_message(std::uint32_t code) override {
        return post({DesktopMessage::Kind::thread_message, code, 0});
    }
    bool post_quit() override { return post({DesktopMessage::Kind::quit, 0, 0}); }

private:
    bool post(DesktopMessage m) {
        auto control = control_.lock();
        if (!control) return false;
        std::lock_guard lock(control->mutex);
        // Someone else may still hold the Control after the loop is destroyed, so a successful
        // lock() alone does not prove that anyone will read the queue.
        if (!control->alive) return false;
        control->queue.push_back(m);
        control->changed.notify_all();
        return true;
    }
    std::weak_ptr<FakeDesktopLoop::Control> control_;
};
}  // namespace

void FakeDesktopLoop::Control::inject(DesktopMessage m) {
    std::lock_guard lock(mutex);
    queue.push_back(m);
    changed.notify_all();
}

// The future is answered by get_message after it has run the handler, so waiting on it in the
// thread that runs get_message would block forever.
std::future<bool> FakeDesktopLoop::Control::inject_copy_data(std::uint64_t marker, std::string bytes) {
    std::lock_guard lock(mutex);
    std::promise<bool> answer;
    auto future = answer.get_future();
    copies.emplace_back(std::make_pair(marker, std::move(bytes)), std::move(answer));
    changed.notify_all();
    return future;
}

void FakeDesktopLoop::Control::refuse(std::uint32_t modifiers, std::uint32_t key, std::uint32_t code) {
    std::lock_guard lock(mutex);
    refusals[{modifiers, key}] = code;
}

void FakeDesktopLoop::Control::allow(std::uint32_t modifiers, std::uint32_t key) {
    std::lock_guard lock(mutex);
    refusals.erase({modifiers, key});
}

std::vector<FakeDesktopLoop::Call> FakeDesktopLoop::Control::take_calls() {
    std::lock_guard lock(mutex);
    return std::exchange(calls, {});
}

std::map<int, std::pair<std::uint32_t, std::uint32_t>> FakeDesktopLoop::Control::registrations() {
    std::lock_guard lock(mutex);
    return registered;
}

FakeDesktopLoop::~FakeDesktopLoop() {
    std::lock_guard lock(control_->mutex);
    control_->alive = false;
    control_->window.reset();
    control_->registered.clear();
}

std::shared_ptr<DesktopPoster> FakeDesktopLoop::poster() { return std::make_shared<FakePoster>(control_); }

Status FakeDesktopLoop::open_instance_window(const InstanceEndpoint& endpoint) {
    std::lock_guard lock(control_->mutex);
    if (control_->fail_window) return make_error("fake window refused");
    control_->window = endpoint;
    return {};
}

std::uint32_t FakeDesktopLoop::register_hotkey(int id, std::uint32_t modifiers, std::uint32_t key) {
    std::lock_guard lock(control_->mutex);
    std::uint32_t result = 0;
    // Later checks override earlier ones: a combination refused with code 5 whose id is also taken
    // reports kErrorHotkeyAlreadyRegistered. A refusal stored with code 0 counts as no refusal.
    if (auto it = control_->refusals.find({modifiers, key}); it != control_->refusals.end()) result = it->second;
    if (control_->registered.count(id)) result = kErrorHotkeyAlreadyRegistered;
    for (const auto& [other, combo] : control_->registered) {
        if (combo == std::make_pair(modifiers, key)) result = kErrorHotkeyAlreadyRegistered;
    }
    if (result == 0) control_->registered[id] = {modifiers, key};
    control_->calls.push_back({"register", id, modifiers, key, result});
    return result;
}

bool FakeDesktopLoop::unregister_hotkey(int id) {
    std::lock_guard lock(control_->mutex);
    const bool had = control_->registered.erase(id) > 0;
    control_->calls.push_back({"unregister", id, 0, 0, had ? 0u : kErrorHotkeyNotRegistered});
    return had;
}

DesktopMessage FakeDesktopLoop::get_message() {
    for (;;) {
        std::unique_lock lock(control_->mutex);
        // Copy requests are served before queued messages, and they never reach the caller: the
        // loop goes back to waiting after answering one.
        control_->changed.wait(lock, [&] { return !control_->queue.empty() || !control_->copies.empty(); });
        if (!control_->copies.empty()) {
            auto item = std::move(control_->copies.front());
            control_->copies.pop_front();
            // The handler runs unlocked because it may call inject or register_hotkey, which take
            // this same mutex. With no handler set the answer is false.
            lock.unlock();
            const bool ok = handler_ && handler_(item.first.first, item.first.second);
            item.second.set_value(ok);
            continue;
        }
        DesktopMessage m = control_->queue.front();
        control_->queue.pop_front();
        return m;
    }
}

}  // namespace murvale::platform
