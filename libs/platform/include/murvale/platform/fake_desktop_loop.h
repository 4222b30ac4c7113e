#pragma once
// A DesktopLoop for tests: records every hotkey call, refuses chosen combinations with a chosen
// code, and lets the test inject hotkey presses, window messages and copy-data calls.

#include "murvale/platform/desktop_loop.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace murvale::platform {

class FakeDesktopLoop final : public DesktopLoop {
public:
    struct Call {
        std::string what;  // "register" or "unregister"
        int id = 0;
        std::uint32_t modifiers = 0;
        std::uint32_t key = 0;
        std::uint32_t result = 0;
        bool operator==(const Call&) const = default;
    };

    // Shared with the test, which keeps it after the loop moved into the desktop thread.
    struct Control {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<DesktopMessage> queue;
        std::deque<std::pair<std::pair<std::uint64_t, std::string>, std::promise<bool>>> copies;
        std::vector<Call> calls;
        std::map<int, std::pair<std::uint32_t, std::uint32_t>> registered;
        std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> refusals;  // (mods, key) -> code
        std::optional<InstanceEndpoint> window;
        bool alive = true;
        bool fail_window = false;

        void inject(DesktopMessage m);
        void inject_hotkey(int id) { inject({DesktopMessage::Kind::hotkey, 0x0312, id}); }
        void inject_window_message(std::uint32_t code) { inject({DesktopMessage::Kind::window_message, code, 0}); }
        // Runs the loop's copy-data handler on the loop thread; waits for its answer.
        std::future<bool> inject_copy_data(std::uint64_t marker, std::string bytes);
        void refuse(std::uint32_t modifiers, std::uint32_t key, std::uint32_t code);
        void allow(std::uint32_t modifiers, std::uint32_t key);
        std::vector<Call> take_calls();
        std::map<int, std::pair<std::uint32_t, std::uint32_t>> registrations();
    };

    explicit FakeDesktopLoop(std::shared_ptr<Control> control) : control_(std::move(control)) {}
    ~FakeDesktopLoop() override;

    std::shared_ptr<DesktopPoster> poster() override;
    Status open_instance_window(const InstanceEndpoint& endpoint) override;
    std::uint32_t register_hotkey(int id, std::uint32_t modifiers, std::uint32_t key) override;
    bool unregister_hotkey(int id) override;
    void set_copy_data_handler(CopyDataHandler handler) override { handler_ = std::move(handler); }
    DesktopMessage get_message() override;

private:
    std::shared_ptr<Control> control_;
    CopyDataHandler handler_;
};

}  // namespace murvale::platform
