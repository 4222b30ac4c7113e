/*
 * Takes process starts and shell opens without running anything, keeping a log for each of the two
 * and giving back answers the test can set beforehand. One mutex covers logs and answers, and the
 * getters return copies, so a test may look while another thread launches.
 */
#pragma once
// A launch backend that starts nothing and records every call, with the thread it came from.

#include "murvale/platform/spawn.h"
#include "murvale/platform/thread.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace murvale::platform {

class FakeLaunchBackend final : public LaunchBackend {
public:
    struct ShellCall {
        std::string target;
        std::string directory;
        std::string thread_name;
        bool operator==(const ShellCall&) const = default;
    };

    Result<int> start_process(const SpawnRequest& request) override {
        std::lock_guard lock(mutex_);
        // Stored before the error check, so started() also lists the starts that were refused.
        started_.push_back(request);
        if (start_error_) return make_error(*start_error_);
        return 4242;
    }
    int shell_open(std::string_view target, std::string_view directory) override {
        std::lock_guard lock(mutex_);
        // The views are copied into strings because the log outlives the call and the caller's
        // buffers may not.
        shell_calls_.push_back({std::string(target), std::string(directory), current_thread_name()});
        return shell_result_;
    }

    void fail_starts_with(std::string text) {
        // Applies to every later start, not just the next one.
        std::lock_guard lock(mutex_);
        start_error_ = std::move(text);
    }
    void answer_shell_with(int code) {
        std::lock_guard lock(mutex_);
        shell_result_ = code;
    }
    std::vector<SpawnRequest> started() {
        std::lock_guard lock(mutex_);
        return started_;
    }
    std::vector<ShellCall> shell_calls() {
        std::lock_guard lock(mutex_);
        return shell_calls_;
    }

private:
    std::mutex mutex_;
    std::vector<SpawnRequest> started_;
    std::vector<ShellCall> shell_calls_;
    std::optional<std::string> start_error_;
    // What shell_open returns until answer_shell_with replaces it.
    int shell_result_ = 42;
};

}  // namespace murvale::platform
