#pragma once
// A child with pipes that runs nothing: what is written to it is recorded, what it "prints" is
// fed by the test, and it ends when the test says so (or when it is stopped or terminated).

#include "murvale/platform/piped_child.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace murvale::platform {

class FakePipedChild final : public PipedChild {
public:
    // Shared with the test, which keeps feeding and reading it after the owner took the child.
    struct Channel {
        std::mutex mutex;
        std::condition_variable changed;
        std::string written;
        std::string output;
        bool output_closed = false;
        bool input_closed = false;
        bool ended = false;
        bool terminated = false;
        bool fail_writes = false;

        void print(std::string_view text) {
            std::lock_guard lock(mutex);
            output.append(text);
            changed.notify_all();
        }
        // Ends the output and the process, as a child that exits does.
        void exit() {
            std::lock_guard lock(mutex);
            output_closed = true;
            ended = true;
            changed.notify_all();
        }
        std::string input() {
            std::lock_guard lock(mutex);
            return written;
        }
    };

    explicit FakePipedChild(std::shared_ptr<Channel> channel, int pid = 4242)
        : channel_(std::move(channel)), pid_(pid) {}

    int pid() const override { return pid_; }

    Status write_all(std::string_view data) override {
        std::lock_guard lock(channel_->mutex);
        if (channel_->input_closed || channel_->ended || channel_->fail_writes) return make_error("Broken pipe");
        channel_->written.append(data);
        channel_->changed.notify_all();
        return ok_status();
    }
    // The pipe never fills here, so the deadline never runs out.
    Status write_all(std::string_view data, std::chrono::milliseconds) override { return write_all(data); }
    void close_input() override {
        std::lock_guard lock(channel_->mutex);
        channel_->input_closed = true;
        channel_->changed.notify_all();
    }
    bool input_open() const override {
        std::lock_guard lock(channel_->mutex);
        return !channel_->input_closed;
    }
    std::ptrdiff_t read_output(char* buffer, std::size_t size) override {
        std::unique_lock lock(channel_->mutex);
        if (output_dropped_) return -1;
        channel_->changed.wait(lock, [&] { return !channel_->output.empty() || channel_->output_closed; });
        if (channel_->output.empty()) return 0;
        const std::size_t n = std::min(size, channel_->output.size());
        std::memcpy(buffer, channel_->output.data(), n);
        channel_->output.erase(0, n);
        return static_cast<std::ptrdiff_t>(n);
    }
    void close_output() override {
        std::lock_guard lock(channel_->mutex);
        output_dropped_ = true;
        channel_->output_closed = true;
        channel_->output.clear();
        channel_->changed.notify_all();
    }
    ChildState poll_state() override {
        std::lock_guard lock(channel_->mutex);
        return channel_->ended ? ChildState::ended : ChildState::running;
    }
    int wait_status() const override {
        std::lock_guard lock(channel_->mutex);
        return channel_->ended ? 0 : -1;
    }
    void terminate() override {
        std::lock_guard lock(channel_->mutex);
        channel_->terminated = true;
        channel_->ended = true;
        channel_->output_closed = true;
        channel_->changed.notify_all();
    }

private:
    std::shared_ptr<Channel> channel_;
    bool output_dropped_ = false;  // under channel_->mutex
    int pid_;
};

// Records every start; each start hands out a new fake child whose channel the test can reach.
class FakePipedChildStarter final : public PipedChildStarter {
public:
    using Channel = FakePipedChild::Channel;

    Result<std::unique_ptr<PipedChild>> start(const PipedChildRequest& request) override {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        if (start_error_) return make_error(*start_error_);
        auto channel = std::make_shared<Channel>();
        channels_.push_back(channel);
        return std::unique_ptr<PipedChild>(new FakePipedChild(channel, 4242 + static_cast<int>(channels_.size())));
    }

    void fail_starts_with(std::string text) {
        std::lock_guard lock(mutex_);
        start_error_ = std::move(text);
    }
    std::vector<PipedChildRequest> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::shared_ptr<Channel> channel(std::size_t index) {
        std::lock_guard lock(mutex_);
        return index < channels_.size() ? channels_[index] : nullptr;
    }

private:
    std::mutex mutex_;
    std::vector<PipedChildRequest> requests_;
    std::vector<std::shared_ptr<Channel>> channels_;
    std::optional<std::string> start_error_;
};

}  // namespace murvale::platform
