#pragma once
// The component's HTTP client of the cloud service (one per process) or of the download server,
// and the JSON call that every cloud endpoint goes through. One exchange per call: nothing is
// retried and redirects are never followed.

#include "murvale/core/outcome.h"
#include "murvale/core/result.h"
#include "murvale/platform/secure_memory.h"
#include "murvale/sync/value.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace murvale::cloud {

using platform::SecureString;

inline constexpr std::string_view kUserAgent = "Murvale-sync/0.5.0";
inline constexpr std::size_t kMaxResponseBody = 67108864;  // 64 MiB; exactly this much is accepted
inline constexpr std::uint64_t kMaxRequestBody = 4294967295;
inline constexpr std::string_view kNetworkMessage = "无法连接云端服务，请检查网络后重试";
inline constexpr std::string_view kUnrecognizedMessage = "云端返回了无法识别的响应，请稍后重试或升级 Murvale";
inline constexpr std::string_view kRequestTooLarge = "同步数据过大";
inline constexpr std::string_view kResponseTooLarge = "同步服务返回的数据过大（超过 64 MiB）";

// How long one exchange may wait. Name resolution and connecting share one budget on this
// transport; sending and receiving abort after that long without any progress.
struct TransportTimeouts {
    std::uint32_t resolve_ms = 10000;
    std::uint32_t connect_ms = 10000;
    std::uint32_t send_ms = 30000;
    std::uint32_t receive_ms = 30000;
};

struct TransportOptions {
    TransportTimeouts timeouts;
    // Trust anchors for https; empty means the system's. Certificate checks are never turned off.
    std::string ca_file;
};

struct HttpHeader {
    std::string name;
    SecureString value;  // the Authorization header carries the token
};

struct HttpRequest {
    std::string method;  // GET, POST, PUT, PATCH or DELETE
    std::string path;    // absolute path with its query, sent unchanged
    std::vector<HttpHeader> headers;
    std::optional<SecureString> body;
    // Reading stops past this many body bytes. A caller's own smaller limit gets the response back
    // marked `over_limit`, so that it can refuse with its own text; past the transport's limit the
    // exchange fails with kResponseTooLarge.
    std::size_t max_body = kMaxResponseBody;
    // With a value, the whole exchange (connecting included) ends after this many milliseconds,
    // however slowly the bytes keep coming; without, only a stall ends it.
    std::optional<std::uint32_t> total_ms;
};

struct HttpResponse {
    std::uint16_t status = 0;  // 0 when the status does not fit 16 bits
    std::vector<std::pair<std::string, std::string>> headers;  // in order, duplicates kept
    SecureString body;  // replies carry tokens and sealed data
    bool over_limit = false;  // more than the request's max_body was sent; body holds that much
};

// The first header of that name, ASCII case ignored.
const std::string* find_header(const HttpResponse& response, std::string_view name);
// The pairs of a raw header block; the status line is skipped.
std::vector<std::pair<std::string, std::string>> parse_header_block(std::string_view block);

// The failure value of every cloud call.
struct CloudError {
    std::string code;
    std::string message;
    sync::Value details;  // null when none
    std::uint16_t status = 0;  // 0 when no response was received
    std::optional<std::uint64_t> retry_after_seconds;
};

template <class T>
using CloudResult = Outcome<T, CloudError>;

using CloudStatus = CloudResult<std::monostate>;

class CloudClient {
public:
    CloudClient() = default;
    CloudClient(std::string host, std::uint16_t port, bool secure)
        : host_(std::move(host)), port_(port), secure_(secure) {}
    virtual ~CloudClient();
    CloudClient(const CloudClient&) = delete;
    CloudClient& operator=(const CloudClient&) = delete;

    const std::string& host() const { return host_; }
    std::uint16_t port() const { return port_; }
    bool secure() const { return secure_; }

    // The token sent with authenticated requests; none after sign-out. The old one is wiped.
    void set_bearer_token(std::optional<std::string_view> token);
    const std::optional<SecureString>& bearer_token() const { return token_; }

    // One exchange; the transport text when it fails. Any status is a response.
    virtual Result<HttpResponse> exchange(const HttpRequest& request) = 0;

private:
    std::string host_;
    std::uint16_t port_ = 443;
    bool secure_ = true;
    std::optional<SecureString> token_;
};

// The end of the component request being served on this thread: every exchange made for it stops
// by then, however slowly a server keeps sending, so that a slow cloud is reported as a slow cloud
// before the main program stops waiting for the reply and takes the component for stalled.
class ExchangeDeadline {
public:
    explicit ExchangeDeadline(std::chrono::steady_clock::time_point until);
    ~ExchangeDeadline();
    ExchangeDeadline(const ExchangeDeadline&) = delete;
    ExchangeDeadline& operator=(const ExchangeDeadline&) = delete;

private:
    std::optional<std::chrono::steady_clock::time_point> outer_;
};

// How long the next exchange may take in all: the request's own limit, shortened to what is left
// of the current deadline (at least 1 ms, so that a spent deadline fails as a time-out); none when
// neither applies.
std::optional<std::uint32_t> exchange_total_ms(const std::optional<std::uint32_t>& own);

// A client for host and port over libcurl; nothing is sent yet. The transport text on failure.
Result<std::unique_ptr<CloudClient>> open_winhttp_session(std::string_view host, std::uint16_t port, bool secure,
                                                          const TransportOptions& options = {});

// One raw exchange: the response of any status, or the transport text.
Result<HttpResponse> winhttp_request(CloudClient& client, const HttpRequest& request);

// "无法连接到同步服务（reason，错误 code，step）".
std::string transport_text(std::string_view reason, std::uint64_t code, std::string_view step);

CloudError network_error(std::string_view transport);
CloudError unrecognized_response_error(std::uint16_t status);

// A 2xx response, or the cloud's error (its envelope, or the unrecognised-reply error), or the
// network error. Anonymous calls never send the token.
CloudResult<HttpResponse> send_json_request(CloudClient& client, std::string_view method, std::string_view path,
                                            bool anonymous, std::optional<std::string_view> body);
// The same call, authenticated; the reply body is not read.
CloudStatus send_request_ignore_body(CloudClient& client, std::string_view method, std::string_view path,
                                     std::optional<std::string_view> body);

// A whole decimal number of seconds ("+" allowed), or none.
std::optional<std::uint64_t> parse_retry_after(std::string_view value);

// UTF-8 bytes outside A-Z a-z 0-9 - . _ ~ become %XX. A segment of only dots is escaped whole,
// so an id can never step out of the path it is put into.
std::string percent_encode_path_segment(std::string_view text);

}  // namespace murvale::cloud
