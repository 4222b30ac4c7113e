/*
 * Asks the desktop's file chooser for a path over the session bus and turns its answer into a
 * PickResult. show_portal_dialog first probes the portal, then listens on the request path it
 * expects, and only then makes the call. The call returns just a handle; the choice arrives later
 * as a signal, which a callback stores in a shared PendingResponse while the calling thread sleeps
 * on its condition variable. The first URI of the answer is then decoded to a local path.
 */
#include "portal_dialog.h"

#include "murvale/core/text.h"
#include "murvale/platform/bus.h"

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <unistd.h>

namespace murvale::helper {
namespace {

using platform::BusValue;

constexpr std::string_view kPortalName = "org.freedesktop.portal.Desktop";
constexpr std::string_view kPortalPath = "/org/freedesktop/portal/desktop";
constexpr std::string_view kChooser = "org.freedesktop.portal.FileChooser";

// a(sa(us)): every pattern of a pair as a glob (kind 0).
BusValue portal_filters(const std::vector<std::pair<std::string, std::string>>& types) {
    std::vector<BusValue> filters;
    for (const auto& [name, patterns] : types) {
        std::vector<BusValue> globs;
        std::size_t pos = 0;
        // "<=" is enough to end the loop because pos moves past the end after the last piece:
        // "*.exe;*.com" has 11 characters, so pos goes 0, 6, 12. Pieces are split and trimmed as
        // in qt_name_filter, so both dialogs offer the same patterns.
        while (pos <= patterns.size()) {
            std::size_t end = patterns.find(';', pos);
            if (end == std::string::npos) end = patterns.size();
            const std::string_view piece = text::trim_view(std::string_view(patterns).substr(pos, end - pos));
            pos = end + 1;
            if (!piece.empty()) globs.push_back(BusValue::structure({BusValue::uint32(0), BusValue::string(std::string(piece))}));
        }
        filters.push_back(BusValue::structure({BusValue::string(name), BusValue::array("(us)", std::move(globs))}));
    }
    // The element type is spelled out because an empty vector could not show it.
    return BusValue::array("(sa(us))", std::move(filters));
}

// The NUL-terminated bytes the portal takes for folders and names.
BusValue path_bytes(const std::string& path) { return BusValue::bytes(std::string_view(path.c_str(), path.size() + 1)); }

// Empty when the link cannot be read; the caller then leaves out "current_folder".
std::string helper_folder() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !self.has_parent_path()) return {};
    return self.parent_path().string();
}

// The digit's value, or -1 for a character that is not hexadecimal.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The path is worked out before the call: the leading colon goes and dots become underscores, so
// ":1.42" with token "murvale100" gives "/org/freedesktop/portal/desktop/request/1_42/murvale100".
std::string request_path(const std::string& unique_name, const std::string& token) {
    std::string sender = unique_name.substr(unique_name.rfind(':') == 0 ? 1 : 0);
    for (char& c : sender) {
        if (c == '.') c = '_';
    }
    return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

// The portal's answer, delivered on the bus's own thread.
struct PendingResponse {
    // Guards answered, code and uris, which the callback writes and the waiting thread reads.
    std::mutex mutex;
    std::condition_variable ready;
    bool answered = false;
    // Starts as a failure, since only 0 counts as success and 1 as cancelled.
    std::uint32_t code = 2;
    std::vector<std::string> uris;
};

}  // namespace

std::optional<std::string> local_path_of_uri(std::string_view uri) {
    constexpr std::string_view scheme = "file://";
    if (uri.substr(0, scheme.size()) != scheme) return std::nullopt;
    std::string_view rest = uri.substr(scheme.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    // The slash itself stays, so the result is an absolute path.
    rest.remove_prefix(slash);
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        // Both digits must lie inside the string: in "/a%4" the percent sign is at 2 and the size
        // is 4, so it is refused.
        if (i + 2 >= rest.size()) return std::nullopt;
        const int hi = hex_value(rest[i + 1]);
        const int lo = hex_value(rest[i + 2]);
        // A NUL would cut the path short in every system call.
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
        // One byte per escape, "%41" being 4 * 16 + 1 = 65; a character of several UTF-8 bytes is
        // put together over several turns.
        path += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return path;
}

std::optional<PickResult> show_portal_dialog(const DialogJob& job,
                                             const std::vector<std::pair<std::string, std::string>>& types) {
    auto connected = platform::connect_bus(platform::BusKind::session);
    if (!connected.ok()) return std::nullopt;
    std::shared_ptr<platform::Bus> bus = *connected;
    // Only a running (or activatable) portal with a file chooser serves; else Qt's dialog does.
    auto version = bus->call({std::string(kPortalName), std::string(kPortalPath), "org.freedesktop.DBus.Properties",
                              "Get", {BusValue::string(std::string(kChooser)), BusValue::string("version")}});
    // The last return without a result. Later failures become the helper's reply, so show_dialog
    // does not go on to open Qt's dialog.
    if (!version.ok()) return std::nullopt;

    const std::string token = "murvale" + std::to_string(::getpid());
    const std::string expected_path = request_path(bus->unique_name(), token);
    auto pending = std::make_shared<PendingResponse>();
    // The callback shares ownership of the state, which therefore stays valid even if a signal is
    // still being handled when this function returns.
    auto on_response = [pending](const platform::BusSignal& s) {
        std::lock_guard lock(pending->mutex);
        // Only the first usable answer counts, as the same callback may be subscribed on two
        // paths.
        if (pending->answered || s.args.size() < 2) return;
        pending->answered = true;
        pending->code = s.args[0].as_uint32().value_or(2);
        // A missing or wrongly typed list stays empty and ends as a cancelled choice.
        if (const BusValue* uris = s.args[1].find("uris")) pending->uris = uris->as_strings().value_or(std::vector<std::string>{});
        pending->ready.notify_all();
    };
    // In force before the call, so that a quick answer is not missed.
    auto subscription = bus->subscribe({"", expected_path, "org.freedesktop.portal.Request", "Response"}, on_response);
    if (!subscription.ok()) return PickResult::failed(dialog_failure(job.kind, subscription.error().message));

    // The token must be the one in expected_path, or the portal would answer on a path nobody
    // listens to yet.
    std::vector<std::pair<std::string, BusValue>> options = {{"handle_token", BusValue::string(token)},
                                                             {"modal", BusValue::boolean(true)}};
    std::string member = "OpenFile";
    switch (job.kind) {
        case DialogKind::open:
            options.emplace_back("multiple", BusValue::boolean(false));
            options.emplace_back("filters", portal_filters(types));
            if (const std::string folder = helper_folder(); !folder.empty()) {
                options.emplace_back("current_folder", path_bytes(folder));
            }
            break;
        case DialogKind::save:
            member = "SaveFile";
            options.emplace_back("filters", portal_filters(types));
            options.emplace_back("current_name", BusValue::string(job.save_name));
            options.emplace_back("current_folder", path_bytes(save_folder()));
            break;
        case DialogKind::folder:
            options.emplace_back("multiple", BusValue::boolean(false));
            options.emplace_back("directory", BusValue::boolean(true));
            break;
    }
    char parent[32] = "";
    // The window id goes in hexadecimal: owner 77 gives "x11:4d". Without an owner the string
    // stays empty, which means no parent window.
    if (job.owner) std::snprintf(parent, sizeof parent, "x11:%llx", static_cast<unsigned long long>(*job.owner));
    platform::BusMethodCall call{std::string(kPortalName), std::string(kPortalPath), std::string(kChooser), member,
                                 {BusValue::string(parent), BusValue::string(job.title), BusValue::vardict(std::move(options))}};
    auto reply = bus->call(call);
    if (!reply.ok()) return PickResult::failed(dialog_failure(job.kind, reply.error().message));
    // Older portals choose the request path themselves.
    platform::BusSubscription other;
    if (!reply->empty()) {
        // An unreadable handle counts as the expected path, so no second subscription is made.
        const std::string handle = (*reply)[0].as_string().value_or(expected_path);
        if (handle != expected_path) {
            auto s = bus->subscribe({"", handle, "org.freedesktop.portal.Request", "Response"}, on_response);
            if (s.ok()) other = std::move(*s);
        }
    }
    // No time limit: the user may keep the dialog open as long as they like.
    std::unique_lock lock(pending->mutex);
    // The predicate covers an answer that came before the wait began, as well as spurious
    // wake-ups. Waiting releases the mutex, which the callback needs. Being declared after the
    // subscriptions, the lock is released before they are destroyed.
    pending->ready.wait(lock, [&] { return pending->answered; });
    if (pending->code == 1) return PickResult::cancelled();
    if (pending->code != 0) return PickResult::failed(dialog_failure(job.kind, "文件选择门户未能完成请求"));
    // Success without a URI counts as cancelled, as an empty selection does in Qt's dialog.
    if (pending->uris.empty()) return PickResult::cancelled();
    std::optional<std::string> path = local_path_of_uri(pending->uris.front());
    if (!path) return PickResult::failed(dialog_failure(job.kind, "所选项目不是本地文件"));
    return PickResult::chosen(*path);
}

}  // namespace murvale::helper
