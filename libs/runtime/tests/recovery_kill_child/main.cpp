// Child process of the recovery kill matrix: runs one restore or one start-up resolution on the
// real file system and dies by SIGKILL where the environment says.
//
//   murvale_recovery_kill_child replace <data dir> <backup> <temp dir>
//   murvale_recovery_kill_child resolve <data dir> <temp dir>
//
// MURVALE_RECOVERY_KILL_CHANGE=N    SIGKILL right before the N-th change of the data side (1-based)
// MURVALE_RECOVERY_KILL_STEP=name   SIGKILL at that step boundary
// MURVALE_RECOVERY_KILL_AFTER_US=T  SIGKILL from another thread T microseconds after start
// MURVALE_RECOVERY_FAIL=swap|check  the swap, or the check after it, fails, so the rollback runs
//
// Prints "step <name>" as each boundary passes, then "changes=<n>" and "result=ok" or
// "result=error <text>". Exit 0 on success, 2 when the operation failed, 3 on bad usage.

#include "murvale/runtime/recovery.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace murvale;
using platform::FileLayer;

long g_kill_change = 0;
long g_changes = 0;
std::string g_kill_step;
std::string g_fail;
std::atomic<bool> g_swapped{false};

void say(const std::string& line) {
    const std::string text = line + "\n";
    // Unbuffered: whatever was printed before a kill must reach the parent.
    ssize_t ignored = ::write(1, text.data(), text.size());
    (void)ignored;
}

void die() { ::kill(::getpid(), SIGKILL); }

void count_change() {
    if (++g_changes == g_kill_change) die();
}

long env_number(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::strtol(v, nullptr, 10) : 0;
}

bool is_swap(const fs::path& from, const fs::path& to) {
    return to.filename() == "murvale.db" && from.filename().string().starts_with("murvale.recovery-");
}

class KillingWrite final : public platform::WriteFile {
public:
    explicit KillingWrite(std::unique_ptr<platform::WriteFile> f) : file_(std::move(f)) {}
    Status write(std::string_view bytes) override {
        count_change();
        return file_->write(bytes);
    }
    Status sync() override {
        count_change();
        return file_->sync();
    }
    Status close() override { return file_->close(); }

private:
    std::unique_ptr<platform::WriteFile> file_;
};

// The real file system, counting each change and failing where MURVALE_RECOVERY_FAIL asks.
class KillingLayer final : public platform::ForwardingFileLayer {
public:
    KillingLayer() : ForwardingFileLayer(platform::system_file_layer()) {}

    Result<std::unique_ptr<platform::ReadFile>> open_read(const fs::path& p, platform::ReadShare s) override {
        if (g_fail == "check" && g_swapped && p.filename() == "murvale.db")
            return make_error("读写设备时出错。 (os error 5)");
        return inner().open_read(p, s);
    }
    Result<std::unique_ptr<platform::WriteFile>> create_new(const fs::path& p) override {
        count_change();
        auto f = inner().create_new(p);
        if (!f) return f.error();
        return std::unique_ptr<platform::WriteFile>(std::make_unique<KillingWrite>(std::move(*f)));
    }
    Result<bool> remove_file(const fs::path& p) override {
        count_change();
        if (p.filename() == "murvale.db") g_swapped = false;
        return inner().remove_file(p);
    }
    Result<bool> remove_dir(const fs::path& p) override {
        count_change();
        return inner().remove_dir(p);
    }
    Status rename_no_replace(const fs::path& a, const fs::path& b) override {
        count_change();
        if (g_fail == "swap" && is_swap(a, b)) return make_error("读写设备时出错。 (os error 5)");
        Status st = inner().rename_no_replace(a, b);
        if (st.ok() && is_swap(a, b)) g_swapped = true;
        return st;
    }
    Status rename_replace(const fs::path& a, const fs::path& b) override {
        count_change();
        return inner().rename_replace(a, b);
    }
    Status make_dir(const fs::path& p, unsigned mode) override {
        count_change();
        return inner().make_dir(p, mode);
    }
    Status sync_dir(const fs::path& p) override {
        count_change();
        return inner().sync_dir(p);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 3;
    const std::string mode = argv[1];
    if (!((mode == "replace" && argc == 5) || (mode == "resolve" && argc == 4))) return 3;

    g_kill_change = env_number("MURVALE_RECOVERY_KILL_CHANGE");
    if (const char* s = std::getenv("MURVALE_RECOVERY_KILL_STEP")) g_kill_step = s;
    if (const char* f = std::getenv("MURVALE_RECOVERY_FAIL")) g_fail = f;
    if (const long us = env_number("MURVALE_RECOVERY_KILL_AFTER_US"); us > 0) {
        std::thread([us] {
            std::this_thread::sleep_for(std::chrono::microseconds(us));
            die();
        }).detach();
    }

    KillingLayer layer;
    runtime::recovery::RecoveryContext ctx;
    ctx.files = &layer;
    ctx.temp = &platform::system_file_layer();
    ctx.on_step = [](std::string_view step) {
        say("step " + std::string(step));
        if (step == g_kill_step) die();
    };

    const fs::path data_dir = argv[2];
    std::string result;
    bool ok = false;
    if (mode == "replace") {
        ctx.temp_dir = argv[4];
        // The check the user waited for in the window, before confirming.
        runtime::recovery::RecoveryContext check_ctx = ctx;
        check_ctx.files = &platform::system_file_layer();
        check_ctx.on_step = nullptr;
        auto candidate = runtime::recovery::check_recovery_candidate(check_ctx, argv[3]);
        if (!candidate) {
            say("result=error " + candidate.message());
            return 2;
        }
        auto outcome = runtime::recovery::commit_recovery(ctx, data_dir, *candidate);
        ok = outcome.ok();
        result = ok ? "ok" : "error " + outcome.message();
    } else {
        ctx.temp_dir = argv[3];
        auto resolved = runtime::recovery::resolve_interrupted_recovery(ctx, data_dir);
        ok = resolved.ok();
        result = ok ? "ok " + resolved->value_or("") : "error " + resolved.message();
    }
    say("changes=" + std::to_string(g_changes));
    say("result=" + result);
    return ok ? 0 : 2;
}
