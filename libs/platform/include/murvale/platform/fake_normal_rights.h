/*
 * Stands in for the restart backend: each request is stored with the calling thread's name, and
 * the answer is whatever fail_with set last, or no failure by default.
 */
#pragma once
// A restart backend that starts nothing and records every request, with the thread it came from.

#include "murvale/platform/normal_rights.h"
#include "murvale/platform/thread.h"

#include <mutex>

namespace murvale::platform {

class FakeNormalRightsBackend final : public NormalRightsBackend {
public:
    std::optional<NormalRightsFailure> start_with_normal_rights(const NormalRightsRequest& request) override {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        // Pushed under the same lock as the request, so threads()[i] belongs to requests()[i] even
        // with concurrent callers.
        threads_.push_back(current_thread_name());
        return failure_;
    }

    void fail_with(std::optional<NormalRightsFailure> failure) {
        std::lock_guard lock(mutex_);
        // Stays in force for all later requests; passing nullopt clears it.
        failure_ = failure;
    }
    std::vector<NormalRightsRequest> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<std::string> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    std::mutex mutex_;
    std::vector<NormalRightsRequest> requests_;
    std::vector<std::string> threads_;
    std::optional<NormalRightsFailure> failure_;
};

}  // namespace murvale::platform
