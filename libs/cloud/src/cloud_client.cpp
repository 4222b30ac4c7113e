/*
 * Sends JSON requests to the sync service and turns the outcome into a response or a CloudError.
 * send_json_request builds the headers, passes the request through the size check of
 * winhttp_request to the client's exchange, wipes what it sent and then sorts the reply by its
 * status. The bearer token is state of the CloudClient and is wiped when it is replaced or the
 * client goes away. A thread-local deadline, set by ExchangeDeadline objects, shortens the limit a
 * transport obtains from exchange_total_ms. The remaining functions read header blocks and retry
 * delays and encode path segments.
 */
#include "murvale/cloud/cloud_client.h"

#include "murvale/core/text.h"

#include <algorithm>
#include <array>

namespace murvale::cloud {

namespace {

std::string_view trim_unicode(std::string_view s) { return text::trim_view(s); }

// The error envelope of an unsuccessful reply; none when the body is not one.
std::optional<CloudError> read_error_envelope(std::string_view body) {
    // Filled by the parser with the repeated keys it meets and read again by both
    // ValueRecord::open calls through rules, so it has to live as long as they do.
    sync::DuplicateKeys duplicates;
    sync::ParseOptions options;
    options.duplicates = &duplicates;
    auto parsed = sync::parse_value(body, options);
    if (!parsed) return std::nullopt;
    const sync::ValueRecord::Rules rules{true, &duplicates};
    static constexpr std::array<std::string_view, 1> outer{"error"};
    static constexpr std::array<std::string_view, 3> inner{"code", "message", "details"};
    auto envelope = sync::ValueRecord::open(*parsed, outer, rules);
    if (!envelope) return std::nullopt;
    // The error member must be an object with string code and message, otherwise the result is
    // none and the caller reports an unrecognized response. details may be absent. The HTTP status
    // is not known here; the caller adds it.
    auto error = envelope->any("error");
    if (!error || !(*error)->is_object()) return std::nullopt;
    auto body_record = sync::ValueRecord::open(**error, inner, rules);
    if (!body_record) return std::nullopt;
    auto code = body_record->string("code");
    auto message = body_record->string("message");
    if (!code || !message) return std::nullopt;
    CloudError out;
    out.code = std::move(*code);
    out.message = std::move(*message);
    if (const sync::Value* details = body_record->raw("details")) out.details = *details;
    return out;
}

}  // namespace

CloudClient::~CloudClient() {
    if (token_) platform::wipe_string(*token_);
}

// Wipes the old bytes before reset, since releasing the string alone would leave the token in
// freed memory. The view must not point into the stored token, which is gone by the time the copy
// is made.
void CloudClient::set_bearer_token(std::optional<std::string_view> token) {
    if (token_) platform::wipe_string(*token_);
    token_.reset();
    if (token) token_.emplace(token->data(), token->size());
}

// Compares names without regard to ASCII case and returns the first match, so a repeated header
// yields its earliest value. The pointer refers into the response and is valid while its headers
// are unchanged.
const std::string* find_header(const HttpResponse& response, std::string_view name) {
    for (const auto& [n, v] : response.headers) {
        if (text::iequals_ascii(n, name)) return &v;
    }
    return nullptr;
}

// Cuts the block at each CRLF and skips the first line, which is the status line. "HTTP/1.1 200
// OK", "A: b:c" and the closing blank line give the single pair A and "b:c": the split is at the
// first colon, and a line without one is dropped. Repeated names are kept in order.
std::vector<std::pair<std::string, std::string>> parse_header_block(std::string_view block) {
    std::vector<std::pair<std::string, std::string>> out;
    bool first = true;
    while (!block.empty()) {
        const std::size_t end = block.find("\r\n");
        const std::string_view line = block.substr(0, end);
        block = end == std::string_view::npos ? std::string_view() : block.substr(end + 2);
        if (first) {
            first = false;
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = trim_unicode(line.substr(0, colon));
        if (name.empty()) continue;
        out.emplace_back(std::string(name), std::string(trim_unicode(line.substr(colon + 1))));
    }
    return out;
}

namespace {
// The deadline in force on this thread, none when no ExchangeDeadline is alive. Exchanges on other
// threads do not see it.
thread_local std::optional<std::chrono::steady_clock::time_point> t_deadline;
}  // namespace

// A nested deadline can shorten the outer one but not extend it, because the earlier time wins.
// The destructor puts the outer value back, so these objects must end in reverse order and on the
// thread that made them.
ExchangeDeadline::ExchangeDeadline(std::chrono::steady_clock::time_point until) : outer_(t_deadline) {
    t_deadline = outer_ ? std::min(*outer_, until) : until;
}

ExchangeDeadline::~ExchangeDeadline() { t_deadline = outer_; }

std::optional<std::uint32_t> exchange_total_ms(const std::optional<std::uint32_t>& own) {
    if (!t_deadline) return own;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*t_deadline - std::chrono::steady_clock::now());
    // A deadline already passed gives a negative count, which is raised to 1 because 0 commonly
    // means no limit to a transport. With own = 30000 and 12000 ms left the result is 12000; five
    // seconds too late it is 1.
    const auto capped = static_cast<std::uint32_t>(std::clamp<std::int64_t>(left.count(), 1, UINT32_MAX));
    return own ? std::min(*own, capped) : capped;
}

Result<HttpResponse> winhttp_request(CloudClient& client, const HttpRequest& request) {
    // The length has to fit the 32 bits the exchange announces; nothing is sent otherwise.
    if (request.body && request.body->size() > kMaxRequestBody) return make_error(std::string(kRequestTooLarge));
    return client.exchange(request);
}

std::string transport_text(std::string_view reason, std::uint64_t code, std::string_view step) {
    return "无法连接到同步服务（" + std::string(reason) + "，错误 " + std::to_string(code) + "，" + std::string(step) + "）";
}

// The message is a fixed text; the technical reason from the transport goes to details under
// "transport".
CloudError network_error(std::string_view transport) {
    CloudError e;
    e.code = "network";
    e.message = std::string(kNetworkMessage);
    e.details = sync::Value::object();
    e.details["transport"] = sync::make_string(transport);
    return e;
}

CloudError unrecognized_response_error(std::uint16_t status) {
    CloudError e;
    e.code = "protocol";
    e.message = std::string(kUnrecognizedMessage);
    e.status = status;
    return e;
}

// Accepts digits with an optional leading plus sign. The date form of Retry-After gives none,
// which lets send_json_request fall back to the body's value.
std::optional<std::uint64_t> parse_retry_after(std::string_view value) {
    value = trim_unicode(value);
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so n cannot wrap. At n = 1844674407370955161 a final digit 5
        // still fits and gives UINT64_MAX, while a 6 is refused.
        if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
        n = n * 10 + digit;
    }
    return n;
}

CloudResult<HttpResponse> send_json_request(CloudClient& client, std::string_view method, std::string_view path,
                                            bool anonymous, std::optional<std::string_view> body) {
    HttpRequest request;
    request.method = std::string(method);
    request.path = std::string(path);
    request.headers.push_back({"Accept", SecureString("application/json")});
    if (body) {
        request.headers.push_back({"Content-Type", SecureString("application/json")});
        request.body.emplace(body->data(), body->size());
    }
    if (!anonymous && client.bearer_token()) {
        SecureString value("Bearer ");
        value += *client.bearer_token();
        request.headers.push_back({"Authorization", std::move(value)});
    }
    auto response = winhttp_request(client, request);
    // The wiping comes before the result is looked at, so the token and body copies are cleared on
    // success and failure alike.
    for (auto& h : request.headers) platform::wipe_string(h.value);
    if (request.body) platform::wipe_string(*request.body);
    if (!response) return network_error(response.message());

    HttpResponse& r = *response;
    if (r.status >= 200 && r.status <= 299) return std::move(r);

    const std::string_view text(r.body.data(), r.body.size());
    // Anything outside 200 to 299 ends up here, redirects included.
    auto envelope = read_error_envelope(text);
    if (!envelope) return unrecognized_response_error(r.status);
    envelope->status = r.status;
    if (const std::string* header = find_header(r, "Retry-After")) envelope->retry_after_seconds = parse_retry_after(*header);
    // The header takes precedence; retryAfterSeconds in details counts only when the header is
    // missing or unreadable.
    if (!envelope->retry_after_seconds && envelope->details.is_object()) {
        auto it = envelope->details.find(SecureString("retryAfterSeconds"));
        if (it != envelope->details.end()) {
            if (auto n = sync::value_u64(*it)) envelope->retry_after_seconds = *n;
        }
    }
    return std::move(*envelope);
}

CloudStatus send_request_ignore_body(CloudClient& client, std::string_view method, std::string_view path,
                                     std::optional<std::string_view> body) {
    auto r = send_json_request(client, method, path, false, body);
    if (!r) return std::move(r).error();
    platform::wipe_string(r->body);
    return std::monostate{};
}

std::string percent_encode_path_segment(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    // A segment of dots alone, such as "..", would be read as a path step, so its dots are encoded
    // as "%2E%2E"; "a.b" keeps its dot. A slash becomes "%2F" and stays inside the segment, and
    // other UTF-8 text is encoded byte by byte.
    const bool only_dots = !text.empty() && text.find_first_not_of('.') == std::string_view::npos;
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '~' || (c == '.' && !only_dots);
        if (plain) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

}  // namespace murvale::cloud
