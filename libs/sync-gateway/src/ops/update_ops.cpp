/*
 * Checks whether a newer release exists for this platform on the chosen channel. It downloads the
 * channel's feed and a separate signature file, verifies the feed against the release key held in
 * the state, and only then reads versions and links from it. A client made just for the check does
 * both downloads through fetch, so the user's session is neither needed nor changed. The order
 * matters: status and size are judged before the signature, and the signature before any content.
 */
#include "../args.h"
#include "operations.h"

#include "murvale/cloud/update_feed.h"
#include "murvale/core/text.h"
#include "murvale/core/version.h"
#include "murvale/sync_gateway/build_settings.h"

namespace murvale::gateway::ops {

namespace {

using sync::ipc_error;

// Maps the gateway's platform id to the key used in the feed, for example "macos" to
// "macos_universal". Any other id gives nullopt, which the handler reports as unsupported. The
// views point at string literals, so they stay valid after the call.
std::optional<std::string_view> feed_platform_name(std::string_view platform_id) {
    if (platform_id == "windows") return "windows_x64";
    if (platform_id == "macos") return "macos_universal";
    return std::nullopt;
}

// Exactly one of the two is set. A 404 or 500 is still a response, because fetch does not judge
// the status, so callers check error first and the status next.
struct Fetched {
    std::optional<cloud::HttpResponse> response;
    std::optional<sync::ErrorBody> error;
};

// Reading stops at the file's own limit: nothing past it is downloaded.
Fetched fetch(cloud::CloudClient& client, std::string path, std::string_view accept, std::size_t limit,
              std::uint32_t total_ms) {
    cloud::HttpRequest request;
    request.method = "GET";
    request.path = std::move(path);
    request.max_body = limit;
    request.total_ms = total_ms;
    request.headers.push_back({"Accept", SecureString(accept.data(), accept.size())});
    auto r = cloud::winhttp_request(client, request);
    Fetched out;
    if (!r) {
        // Only a request that brought no response ends up here, always under the network code.
        out.error = ipc_error(sync::kCodeNetwork, r.message());
    } else {
        out.response = std::move(*r);
    }
    return out;
}

}  // namespace

IpcResult<Value> handle_update_check(GatewayState& state, const Value& args) {
    auto a = read_update_check_args(args);
    if (!a) return sync::generic_protocol_error();
    // The channel becomes part of the request path below, so only these two names are let through.
    if (a->channel != "stable" && a->channel != "beta") return ipc_error(sync::kCodeProtocol, "不支持的更新通道");
    auto current = parse_version(a->current_version);
    if (!current) return ipc_error(sync::kCodeProtocol, current.message());

    // A base URL made only of blanks counts as not given, so "  " leads to the built-in address.
    // Any other value goes to the parser as it is, untrimmed.
    const std::string base = a->base_url && !text::trim_view(*a->base_url).empty()
                                 ? *a->base_url
                                 : std::string(build::kDefaultUpdateBaseUrl);
    auto address = parse_server_address(base);
    if (!address) return ipc_error(sync::kCodeProtocol, "更新源地址无效");
    if (!state.client_factory) return ipc_error(sync::kCodeNetwork, "无法连接到同步服务（网络错误，错误 0，初始化）");
    // The check's own client: not the session's, and it carries no token.
    auto client = state.client_factory(*address);
    if (!client) return ipc_error(sync::kCodeNetwork, client.message());
    // The factory can succeed and still hand back an empty pointer, so this is tested before the
    // client is dereferenced.
    if (!*client) return ipc_error(sync::kCodeNetwork, "无法连接到同步服务（网络错误，错误 0，初始化）");

    // For "stable" this gives /manifest/stable.json, and the signature is then fetched from
    // /manifest/stable.json.sig.
    const std::string feed_path = "/manifest/" + a->channel + ".json";
    Fetched feed = fetch(**client, feed_path, "application/json", cloud::kMaxFeedBytes, state.update_download_ms);
    if (feed.error) return std::move(*feed.error);
    const std::uint16_t feed_status = feed.response->status;
    // Told apart from other statuses because it means nothing has been published yet, not that the
    // check failed.
    if (feed_status == 404) return ipc_error(sync::kCodeNotFound, "暂未发布该通道的更新信息");
    if (feed_status != 200)
        return ipc_error(sync::kCodeUpdateHttpError, "检查更新失败（HTTP " + std::to_string(feed_status) + "），请稍后重试");
    // Either sign is enough to refuse the feed: the flag set by the client or a body longer than
    // the limit. A feed that was cut short must not go on to verification.
    if (feed.response->over_limit || feed.response->body.size() > cloud::kMaxFeedBytes) return ipc_error(sync::kCodeUpdateInvalid, "更新清单过大，已拒绝加载");

    Fetched sig = fetch(**client, feed_path + ".sig", "text/plain", cloud::kMaxSignatureBytes, state.update_download_ms);
    if (sig.error) return std::move(*sig.error);
    const std::uint16_t sig_status = sig.response->status;
    if (sig_status == 404) return ipc_error(sync::kCodeNotFound, "暂未发布该通道的更新签名");
    if (sig_status != 200)
        return ipc_error(sync::kCodeUpdateHttpError, "获取更新签名失败（HTTP " + std::to_string(sig_status) + "），请稍后重试");
    const std::string_view sig_text(sig.response->body.data(), sig.response->body.size());
    if (sig.response->over_limit || sig_text.size() > cloud::kMaxSignatureBytes) return ipc_error(sync::kCodeUpdateInvalid, "更新签名过大，已拒绝加载");
    if (!text::is_valid_utf8(sig_text)) return ipc_error(sync::kCodeUpdateInvalid, "更新签名格式无效");

    // The signature is checked over the bytes exactly as received. The views point into feed and
    // sig, which must stay alive and unchanged until this is done.
    const std::string_view feed_bytes(feed.response->body.data(), feed.response->body.size());
    auto checked = cloud::verify_update_feed(platform::as_bytes(feed_bytes), sig_text, a->channel, state.release_key_id,
                                             state.release_public_key);
    if (!checked) return ipc_error(sync::kCodeUpdateInvalid, checked.message());

    const auto platform_name = feed_platform_name(state.platform_id);
    if (!platform_name) return ipc_error(sync::kCodeProtocol, "当前平台暂不支持更新检查");
    const auto entry_it = checked->platforms.find(std::string(*platform_name));
    // The feed may be valid and still have no entry for this platform, which is reported as not
    // found.
    if (entry_it == checked->platforms.end()) return ipc_error(sync::kCodeNotFound, "暂未发布当前平台的更新信息");
    const cloud::UpdatePlatformEntry& entry = entry_it->second;
    auto latest = parse_version(entry.version);
    if (!latest) return ipc_error(sync::kCodeUpdateInvalid, latest.message());

    Value out = Value::object();
    // Compares release sequences, not version texts. A feed at 12 against a current 10 is
    // available, while an equal or lower number is up_to_date, so an older release is never
    // offered.
    out["status"] = sync::make_string(latest->release_sequence > current->release_sequence ? "available" : "up_to_date");
    out["currentVersion"] = sync::make_string(a->current_version);
    out["latestVersion"] = sync::make_string(entry.version);
    out["channel"] = sync::make_string(a->channel);
    out["notesSummary"] = sync::make_string(entry.notes_summary);
    out["notesUrl"] = sync::make_string(entry.notes_url);
    out["downloadPage"] = sync::make_string(checked->download_page);
    out["installCmd"] = sync::make_string(entry.install_cmd);
    // This key is left out when the feed has no such command, so callers must not expect a null.
    if (entry.scoop_cmd) out["scoopCmd"] = sync::make_string(*entry.scoop_cmd);
    Value mirrors = Value::array();
    // Mirrors keep the order of the feed, and the priority is passed on for the caller to use.
    // Without mirrors the array is empty but present.
    for (const auto& m : checked->mirrors) {
        Value info = Value::object();
        info["id"] = sync::make_string(m.id);
        info["region"] = sync::make_string(m.region);
        info["baseUrl"] = sync::make_string(m.base_url);
        info["priority"] = m.priority;
        mirrors.push_back(std::move(info));
    }
    out["mirrors"] = std::move(mirrors);
    return out;
}

}  // namespace murvale::gateway::ops
