/*
 * Answers desktop entry calls in tests. load, save, replace, remove, make_folders and
 * check_loadable each pass through injected, which logs the call and then uses up one planned
 * failure if any is left; only without one does the call reach system_desktop_entry_layer().
 * folder is logged too, but it answers from the constructor's paths and has its own failure table.
 * One mutex guards the log and both tables, so a test can plan failures and read the log while
 * other threads make calls.
 */
#pragma once
// A desktop entry layer for tests: every call is recorded, the folders are the test's own, and a
// single operation can be made to fail with a chosen errno. Everything else goes to the real
// layer (the files are real, in the test's folders).

#include "murvale/platform/desktop_entry.h"
#include "murvale/platform/fs.h"

#include <functional>
#include <map>
#include <mutex>

namespace murvale::platform {

enum class DesktopOp { folder, load, save, replace, remove, make_folders, check_loadable };

struct DesktopCall {
    DesktopOp op;
    fs::path path;
    fs::path to;  // replace
};

class RecordingDesktopEntryLayer final : public DesktopEntryLayer {
public:
    RecordingDesktopEntryLayer(fs::path startup, fs::path programs, fs::path send_to, std::vector<fs::path> common = {})
        : startup_(std::move(startup)), programs_(std::move(programs)), send_to_(std::move(send_to)),
          common_(std::move(common)) {}

    // The next `times` calls of `op` fail with `err` (the system's text for it).
    void fail(DesktopOp op, int err, int times = 1) {
        std::lock_guard lock(mutex_);
        // Assignment replaces an earlier plan for the same op instead of adding to it: fail(save,
        // 13, 3) followed by fail(save, 5) leaves a single failure with 5. A `times` of 0 cancels
        // the plan.
        failures_[op] = {err, times};
    }
    // A folder lookup that fails with this text.
    void fail_folder(DesktopFolder folder, std::string text) {
        std::lock_guard lock(mutex_);
        folder_failures_[folder] = std::move(text);
    }
    // Hands out a copy, so the caller can walk it without the lock while new calls are still being
    // appended.
    std::vector<DesktopCall> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::size_t count(DesktopOp op) const {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto& c : calls_) n += c.op == op;
        return n;
    }
    void clear_calls() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

    Result<fs::path> folder(DesktopFolder f) override {
        record(DesktopOp::folder, {});
        {
            std::lock_guard lock(mutex_);
            // Unlike the counted failures, this one is not used up: each later lookup of the same
            // folder fails with the same text.
            if (auto it = folder_failures_.find(f); it != folder_failures_.end()) return make_error(it->second);
        }
        switch (f) {
            case DesktopFolder::startup: return startup_;
            case DesktopFolder::programs: return programs_;
            case DesktopFolder::send_to: return send_to_;
        }
        // Reached only by a value outside the three enumerators.
        return startup_;
    }
    std::vector<fs::path> common_folders() override { return common_; }
    Result<DesktopEntry> load(const fs::path& p) override {
        // load and save turn the errno into an HRESULT and name the action in the text; the
        // operations below give the plain text of the errno.
        if (auto e = injected(DesktopOp::load, p)) return make_error(hresult_error_text("读取快捷方式", hresult_from_errno(*e)));
        return system_desktop_entry_layer().load(p);
    }
    Status save(const fs::path& temp, const DesktopEntry& entry) override {
        if (auto e = injected(DesktopOp::save, temp)) return make_error(hresult_error_text("保存快捷方式", hresult_from_errno(*e)));
        return system_desktop_entry_layer().save(temp, entry);
    }
    Status replace(const fs::path& temp, const fs::path& target) override {
        if (auto e = injected(DesktopOp::replace, temp, target)) return make_error(error_text(*e));
        return system_desktop_entry_layer().replace(temp, target);
    }
    Result<bool> remove(const fs::path& p) override {
        if (auto e = injected(DesktopOp::remove, p)) return make_error(error_text(*e));
        return system_desktop_entry_layer().remove(p);
    }
    Status make_folders(const fs::path& p) override {
        if (auto e = injected(DesktopOp::make_folders, p)) return make_error(error_text(*e));
        return system_desktop_entry_layer().make_folders(p);
    }
    Status check_loadable(const fs::path& p) override {
        if (auto e = injected(DesktopOp::check_loadable, p)) return make_error(error_text(*e));
        return system_desktop_entry_layer().check_loadable(p);
    }

private:
    void record(DesktopOp op, fs::path p, fs::path to = {}) {
        std::lock_guard lock(mutex_);
        calls_.push_back({op, std::move(p), std::move(to)});
    }
    // Records before looking for a failure, so calls that are made to fail show up in calls() and
    // count() as well. record takes the mutex itself and std::mutex is not recursive, so the lock
    // here must come after it.
    std::optional<int> injected(DesktopOp op, const fs::path& p, const fs::path& to = {}) {
        record(op, p, to);
        std::lock_guard lock(mutex_);
        auto it = failures_.find(op);
        if (it == failures_.end() || it->second.second <= 0) return std::nullopt;
        // With fail(save, 28, 2) the entry goes from {28, 2} to {28, 1} to {28, 0}; the third save
        // finds 0 and goes on to the real layer.
        --it->second.second;
        return it->second.first;
    }

    fs::path startup_, programs_, send_to_;
    std::vector<fs::path> common_;
    mutable std::mutex mutex_;
    std::vector<DesktopCall> calls_;
    std::map<DesktopOp, std::pair<int, int>> failures_;
    std::map<DesktopFolder, std::string> folder_failures_;
};

}  // namespace murvale::platform
