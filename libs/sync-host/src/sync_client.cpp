#include "murvale/sync_host/sync_client.h"

#include "murvale/core/os_error.h"

#include "murvale/core/channel.h"
#include "murvale/platform/thread.h"
#include "murvale/sync/line_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <system_error>
#include <unistd.h>

namespace murvale::sync_host {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kExiting = "Murvale 正在退出";
constexpr std::string_view kPaused = "同步组件多次意外退出，已暂停自动重启；请稍后在账户中心重试";
constexpr std::string_view kMissing = "同步组件缺失，请重新安装 Murvale";
constexpr std::string_view kCannotStart = "无法启动同步组件，请重新安装 Murvale";
constexpr std::string_view kNoReader = "无法启动同步组件";
constexpr std::string_view kVersionMismatch = "同步组件版本不匹配，请重新安装";
constexpr std::string_view kDied = "同步组件意外退出，稍后会自动重试";
constexpr auto kRestartWindow = 600s;
constexpr std::size_t kRestartLimit = 3;
constexpr auto kStopGrace = 2000ms;
constexpr int kReapPolls = 100;
constexpr auto kReapInterval = 20ms;

using ReplySlot = ReplySender<sync::Response>;

Result<fs::path> own_executable() {
    std::error_code ec;
    fs::path path = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return make_error(os_error_text(ec));
    return path;
}

}  // namespace

// The table the reader thread fills: request id to the waiting caller's reply slot.
struct SyncClient::Pending {
    std::mutex mutex;
    std::map<std::uint64_t, ReplySlot> waiting;
    // Set by the reader once the child's output has ended: a request registered after that would
    // wait for a reply that no one can deliver.
    bool closed = false;
};

struct SyncClient::Process {
    std::shared_ptr<platform::PipedChild> child;
    std::shared_ptr<Pending> pending;
    std::thread reader;
};

std::vector<std::string> sync_component_args(const fs::path& data_dir, std::string_view install_id,
                                             const std::optional<std::string>& server_override) {
    std::vector<std::string> args{"--data-dir", data_dir.string(), "--install-id", std::string(install_id)};
    if (server_override) {
        args.emplace_back("--server");
        args.push_back(*server_override);
    }
    return args;
}

Result<SyncLaunchConfig> sync_component_launch_config(const fs::path& data_dir,
                                                      const std::optional<std::string>& server_override,
                                                      std::string_view install_id) {
    auto exe = own_executable();
    if (!exe) return make_error("找不到同步组件：" + exe.message());
    SyncLaunchConfig config;
    config.program = exe->parent_path() / std::string(kSyncProgramName);
    config.arguments = sync_component_args(data_dir, install_id, server_override);
    return config;
}

SyncClient::SyncClient(SyncLaunchConfig config, SyncClientHooks hooks)
    : config_(std::move(config)), hooks_(std::move(hooks)) {
    if (!hooks_.now) hooks_.now = [] { return std::chrono::steady_clock::now(); };
    if (!hooks_.sleep) hooks_.sleep = [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); };
    if (!hooks_.starter) hooks_.starter = &platform::system_piped_child_starter();
}

SyncClient::~SyncClient() {
    shutdown();
    std::lock_guard lock(mutex_);
    retire_process();
}

bool SyncClient::has_process() {
    std::lock_guard lock(mutex_);
    return process_ != nullptr;
}

std::uint64_t SyncClient::next_id() { return next_id_.load(); }

void SyncClient::stop_child(platform::PipedChild& child) { child.stop(kStopGrace); }

void SyncClient::retire_process() {
    if (!process_) return;
    std::unique_ptr<Process> process = std::move(process_);
    stop_child(*process->child);
    if (process->reader.joinable()) process->reader.join();
}

namespace {

// The reader thread: routes each reply to its waiting caller by id. A line longer than the
// protocol's limit is skipped unkept, like one that does not decode.
void read_sync_replies(std::shared_ptr<platform::PipedChild> child, std::shared_ptr<void> pending_owner,
                       std::mutex& mutex, std::map<std::uint64_t, ReplySlot>& waiting, bool& closed) {
    platform::set_current_thread_name("murvale-sync-reader");
    sync::RequestLineReader reader(
        [&child](char* data, std::size_t size) { return static_cast<std::int64_t>(child->read_output(data, size)); });
    for (;;) {
        const auto next = reader.next();
        if (next == sync::RequestLineReader::Next::end || next == sync::RequestLineReader::Next::failed) break;
        if (next == sync::RequestLineReader::Next::oversized) continue;
        const std::string_view line = reader.line();
        // A last line that the child never finished is not a reply.
        if (line.empty() || line.back() != '\n') continue;
        auto decoded = sync::decode_ipc_line<sync::Response>(line);
        auto* response = std::get_if<sync::Response>(&decoded);
        if (!response) continue;
        std::optional<ReplySlot> slot;
        {
            std::lock_guard lock(mutex);
            auto it = waiting.find(response->id);
            if (it == waiting.end()) continue;  // late or never sent
            slot.emplace(std::move(it->second));
            waiting.erase(it);
        }
        slot->send(std::move(*response));
    }
    std::map<std::uint64_t, ReplySlot> closing;
    {
        std::lock_guard lock(mutex);
        closing.swap(waiting);
        closed = true;
    }
    // Dropping the slots tells every waiter that no reply will come.
    closing.clear();
    (void)pending_owner;
    // The output ends when the child does: reap it now rather than leave a zombie until the next
    // call. One that closed its output and lives on is left to that call.
    for (int i = 0; i < kReapPolls && child->poll_state() == platform::ChildState::running; ++i)
        std::this_thread::sleep_for(kReapInterval);
}

}  // namespace

SyncOutcome<std::monostate> SyncClient::start_process() {
    std::error_code ec;
    if (!fs::is_regular_file(config_.program, ec)) return make_protocol_error(kMissing);

    platform::PipedChildRequest request;
    request.program = config_.program.string();
    request.args = config_.arguments;
    request.env = config_.environment;
    auto started = hooks_.starter->start(request);
    if (!started) return make_protocol_error(kCannotStart);
    std::shared_ptr<platform::PipedChild> child(std::move(*started));

    auto process = std::make_unique<Process>();
    process->child = child;
    process->pending = std::make_shared<Pending>();
    try {
        auto pending = process->pending;
        process->reader = std::thread([child, pending] {
            read_sync_replies(child, pending, pending->mutex, pending->waiting, pending->closed);
        });
    } catch (const std::system_error&) {
        stop_child(*child);
        return make_protocol_error(kNoReader);
    }
    {
        std::lock_guard lock(current_mutex_);
        current_ = child;
        // A shut-down that came while we started: its stop did not see this child.
        if (exiting_.load()) stop_child(*child);
    }
    process_ = std::move(process);
    return std::monostate{};
}

SyncOutcome<sync::Value> SyncClient::call(std::string_view op, sync::Value args) {
    return call(op, std::move(args), CallRules{});
}

SyncOutcome<sync::Value> SyncClient::call(std::string_view op, sync::Value args, CallRules rules) {
    std::lock_guard lock(mutex_);
    if (exiting_.load()) return make_protocol_error(kExiting);

    if (process_) {
        if (process_->child->poll_state() == platform::ChildState::running)
            return request_with_timeout(op, std::move(args), rules);
        retire_process();
    }

    if (pause_reset_.exchange(false)) restarts_.clear();
    if (started_) {
        const auto now = hooks_.now();
        // An entry exactly 600 s old still counts.
        while (!restarts_.empty() && now - restarts_.front() > kRestartWindow) restarts_.pop_front();
        if (restarts_.size() >= kRestartLimit) return make_protocol_error(kPaused);
        hooks_.sleep(std::chrono::duration_cast<std::chrono::nanoseconds>(config_.restart_backoff) *
                     (1LL << restarts_.size()));
        restarts_.push_back(hooks_.now());
    }
    started_ = true;

    auto started = start_process();
    if (!started) return std::move(started).error();

    sync::Value hello_args = sync::Value::object();
    hello_args["protocol"] = sync::kProtocolVersion;
    auto hello = request_with_timeout("hello", std::move(hello_args));
    // An error reply leaves the child running and recorded; a dead or hung one was retired.
    if (!hello) return std::move(hello).error();
    auto read = sync::read_hello_result(*hello);
    if (!read || read->protocol != sync::kProtocolVersion) {
        retire_process();
        return make_protocol_error(kVersionMismatch);
    }
    return request_with_timeout(op, std::move(args), rules);
}

SyncOutcome<sync::Value> SyncClient::request_with_timeout(std::string_view op, sync::Value args, CallRules rules) {
    const std::uint64_t id = next_id_++;
    auto [sender, receiver] = make_reply_slot<sync::Response>();
    auto pending = process_->pending;
    bool output_ended = false;
    {
        std::lock_guard lock(pending->mutex);
        output_ended = pending->closed;
        if (!output_ended) pending->waiting.emplace(id, std::move(sender));
    }
    if (output_ended) {
        retire_process();
        return make_protocol_error(kDied);
    }
    sync::Request request{id, std::string(op), std::move(args)};
    const auto line = sync::encode_ipc_message(request);
    // The reply time-out covers the write too: a child that stops reading must not hold this
    // thread, and with it the client lock, for ever.
    const auto deadline = std::chrono::steady_clock::now() + config_.response_timeout;
    const auto write_time = std::chrono::duration_cast<std::chrono::milliseconds>(config_.response_timeout);
    if (!process_->child->write_all(std::string_view(line.data(), line.size()), write_time).ok()) {
        {
            std::lock_guard lock(pending->mutex);
            pending->waiting.erase(id);
        }
        const bool timed_out = std::chrono::steady_clock::now() >= deadline && !exiting_.load();
        retire_process();
        if (timed_out) return make_sync_error(sync::kCodeNetwork, kComponentStalled);
        return make_protocol_error(kDied);
    }

    std::optional<sync::Response> reply;
    const auto left = std::max(std::chrono::steady_clock::duration::zero(), deadline - std::chrono::steady_clock::now());
    const auto polled = receiver.recv_for(left, reply);
    if (polled == ReplyPoll::ready && reply) {
        if (reply->ok) {
            for (const std::string& key : reply->repeated_result_keys)
                if (std::find(rules.unique_result_keys.begin(), rules.unique_result_keys.end(), key) !=
                    rules.unique_result_keys.end())
                    return make_protocol_error(sync::kGenericMessage);
        }
        auto outcome = sync::response_to_result(std::move(*reply));
        if (outcome) return std::move(outcome).value();
        const auto& error = outcome.error();
        return make_sync_error(error.code, error.message);
    }
    if (polled == ReplyPoll::disconnected) {
        retire_process();
        return make_protocol_error(kDied);
    }
    {
        std::lock_guard lock(pending->mutex);
        pending->waiting.erase(id);
    }
    retire_process();
    return make_sync_error(sync::kCodeNetwork, kComponentStalled);
}

void SyncClient::shutdown() {
    exiting_.store(true);
    std::shared_ptr<platform::PipedChild> child;
    {
        std::lock_guard lock(current_mutex_);
        child = current_;
    }
    if (child) stop_child(*child);
}

void SyncClient::reset_restart_pause() {
    // Called on the UI thread: the client lock may be held by a call for its whole time-out, so
    // the reset is only noted here and carried out by the next call under that lock.
    pause_reset_.store(true);
}

SyncOutcome<sync::Value> supervise_sync_component(SyncClient& client, std::string_view op, sync::Value args) {
    return client.call(op, std::move(args));
}

void shutdown_sync_component(SyncClient& client) { client.shutdown(); }

void reset_restart_pause(SyncClient& client) { client.reset_restart_pause(); }

namespace {
std::mutex& slot_mutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<SyncClient>& slot() {
    static std::shared_ptr<SyncClient> s;
    return s;
}
}  // namespace

std::shared_ptr<SyncClient> create_sync_client(SyncLaunchConfig config) {
    std::lock_guard lock(slot_mutex());
    if (!slot()) slot() = std::make_shared<SyncClient>(std::move(config));
    return slot();
}

std::shared_ptr<SyncClient> current_sync_client() {
    std::lock_guard lock(slot_mutex());
    return slot();
}

void replace_sync_client(std::shared_ptr<SyncClient> client) {
    std::shared_ptr<SyncClient> old;
    {
        std::lock_guard lock(slot_mutex());
        old = std::exchange(slot(), std::move(client));
    }
    if (old) old->shutdown();
}

void remove_sync_client() {
    std::shared_ptr<SyncClient> old;
    {
        std::lock_guard lock(slot_mutex());
        old = std::exchange(slot(), nullptr);
        if (old) old->shutdown();
    }
    // The last reference may join the reader thread: never under the slot lock.
    old.reset();
}

}  // namespace murvale::sync_host
