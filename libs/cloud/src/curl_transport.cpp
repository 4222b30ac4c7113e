// The HTTP layer of the component on libcurl: the system proxy settings of the environment,
// certificate and host name checks always on, no redirects, the response cap and the time-outs.

#include "curl_transport.h"

#include "murvale/cloud/cloud_client.h"
#include "murvale/core/text.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace murvale::cloud {

namespace detail {

// Groups curl's codes into a few reasons a user can understand. Nothing is lost for diagnosis,
// because transport_text prints the number beside the reason.
std::string_view curl_reason(int curl_code) {
    switch (static_cast<CURLcode>(curl_code)) {
        case CURLE_OPERATION_TIMEDOUT: return "连接超时";
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return "找不到服务器";
        case CURLE_COULDNT_CONNECT: return "无法连接";
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE: return "连接被中断";
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_USE_SSL_FAILED: return "安全连接失败";
        default: return "网络错误";
    }
}

// The code decides first where it names the step by itself; otherwise the phase does. A time-out
// while waiting for the reply is reported as receiving, and a connection broken in the middle of
// the body as reading data.
std::string_view failure_step(int curl_code, Phase phase) {
    switch (static_cast<CURLcode>(curl_code)) {
        // Failures of reaching the server and of handing it the request.
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SEND_ERROR:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_USE_SSL_FAILED: return "发送";
        default: break;
    }
    switch (phase) {
        case Phase::sending: return "发送";
        case Phase::awaiting_response:
        case Phase::reading_headers: return "接收";
        case Phase::reading_body: return "读取数据";
    }
    // Reached only by a value outside the enumeration; the switch has no default, so that
    // compilers can warn when a new Phase is not handled.
    return "接收";
}

}  // namespace detail

namespace {

using detail::Phase;

std::string curl_failure(CURLcode code, std::string_view step) {
    return transport_text(detail::curl_reason(code), static_cast<std::uint64_t>(code), step);
}

// curl_global_init has to run before any handle is made. call_once makes simultaneous first
// sessions wait for one call, and its result is kept, so a failure is reported to later sessions
// too.
bool global_init_ok() {
    static std::once_flag once;
    static CURLcode code = CURLE_OK;
    std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return code == CURLE_OK;
}

bool is_loopback_host(std::string_view host) { return host == "127.0.0.1" || host == "localhost"; }

// Owns a curl header list. Copying is disabled because two owners would free the same list.
class SList {
public:
    SList() = default;
    SList(const SList&) = delete;
    SList& operator=(const SList&) = delete;
    ~SList() {
        // The Authorization line carries the token: wipe curl's copies before they are freed.
        for (curl_slist* n = list_; n != nullptr; n = n->next) {
            if (n->data != nullptr) platform::secure_zero(n->data, std::strlen(n->data));
        }
        curl_slist_free_all(list_);
    }
    // curl_slist_append copies the line, so the caller may reuse its buffer. On failure it returns
    // null and leaves the list as it was, so list_ is replaced only after the test; otherwise the
    // old list would be lost unwiped.
    bool append(const char* line) {
        curl_slist* next = curl_slist_append(list_, line);
        if (next == nullptr) return false;
        list_ = next;
        return true;
    }
    curl_slist* get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

// State of one transfer, shared by exchange and the two callbacks. curl holds a plain pointer to
// it, so it must outlive curl_easy_perform. phase follows the transfer and later chooses the step
// named in an error.
struct Exchange {
    std::size_t max_body = kMaxResponseBody;
    HttpResponse response;
    std::string header_block;
    Phase phase = Phase::sending;
    bool too_large = false;
};

// Called by curl with one header line at a time. Returning anything other than len makes curl
// abort the transfer, which is how an oversized header block ends.
std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    const std::size_t len = size * n;
    const std::string_view line(data, len);
    // Every response of the exchange (an informational one, a proxy's answer) starts a new block;
    // only the last one's headers are kept.
    if (line.rfind("HTTP/", 0) == 0) {
        ex->header_block.clear();
        ex->phase = Phase::reading_headers;
    }
    if (ex->header_block.size() + len > kMaxResponseBody) return 0;
    ex->header_block.append(line);
    if (line == "\r\n" || line == "\n") {
        // "HTTP/x yyy": a 1xx status is followed by the real response.
        const std::size_t space = ex->header_block.find(' ');
        // The character after the first space is the first digit of the status. "HTTP/1.1 100
        // Continue" leaves the phase at the headers, since another block follows; "HTTP/1.1 200
        // OK" moves on to the body.
        const bool informational = space != std::string::npos && space + 1 < ex->header_block.size() &&
                                   ex->header_block[space + 1] == '1';
        if (!informational) ex->phase = Phase::reading_body;
    }
    return len;
}

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    const std::size_t len = size * n;
    ex->phase = Phase::reading_body;
    // Keeps the part that fits before aborting. With a cap of 100, 90 bytes held and 20 arriving,
    // 10 are added. The stored size does not pass max_body, so the subtraction cannot wrap.
    if (ex->response.body.size() + len > ex->max_body) {
        ex->response.body.append(data, ex->max_body - ex->response.body.size());
        ex->too_large = true;
        return 0;  // aborts the transfer
    }
    ex->response.body.append(data, len);
    return len;
}

// Rounds up to whole seconds, as curl's low-speed time has no finer unit: 1500 ms gives 2. Zero
// becomes 1, because a time of 0 would switch the check off.
long seconds_at_least_one(std::uint32_t ms) { return static_cast<long>((ms + 999) / 1000 > 0 ? (ms + 999) / 1000 : 1); }

// Runs the exchanges of one session on one curl handle. curl does not allow a handle to be used by
// two threads at once, so calls to exchange must not overlap.
class CurlClient final : public CloudClient {
public:
    // Takes over the handle, which the destructor releases. The port is written out even when it
    // is the default, and request paths are appended directly to base_, so they must begin with a
    // slash.
    CurlClient(std::string host, std::uint16_t port, bool secure, TransportOptions options, CURL* handle)
        : CloudClient(host, port, secure), options_(std::move(options)), handle_(handle) {
        base_ = (secure ? "https://" : "http://") + host + ":" + std::to_string(port);
    }
    ~CurlClient() override { curl_easy_cleanup(handle_); }

    Result<HttpResponse> exchange(const HttpRequest& request) override {
        // Drops the options of the previous exchange. Some of them point to its local objects,
        // such as the Exchange and the header list, which no longer exist.
        curl_easy_reset(handle_);
        Exchange ex;
        // A request can lower the cap on the response but not raise it above kMaxResponseBody.
        ex.max_body = std::min(request.max_body, kMaxResponseBody);
        const std::string url = base_ + request.path;
        if (curl_easy_setopt(handle_, CURLOPT_URL, url.c_str()) != CURLE_OK)
            return make_error(curl_failure(CURLE_URL_MALFORMAT, "创建请求"));

        CURLcode set = CURLE_OK;
        // Remembers the first failure and skips the options after it, so one test at the end is
        // enough. curl_easy_setopt is variadic and reads numbers as long, which is why values are
        // written 1L or cast; a plain int would have the wrong type.
        const auto opt = [&](CURLoption o, auto value) {
            if (set == CURLE_OK) set = curl_easy_setopt(handle_, o, value);
        };
        opt(CURLOPT_NOSIGNAL, 1L);
        // libcurl sends a request again by itself when a kept-alive connection turns out closed,
        // even after the server took it; a fresh connection per exchange keeps it to one.
        opt(CURLOPT_FRESH_CONNECT, 1L);
        opt(CURLOPT_FORBID_REUSE, 1L);
        // Stops curl from resolving "." and ".." in the path, so the server gets the path as the
        // caller built it.
        opt(CURLOPT_PATH_AS_IS, 1L);
        opt(CURLOPT_USERAGENT, kUserAgent.data());
        // A redirect comes back as an ordinary response with its 3xx status, and the Authorization
        // header is not sent on to another address.
        opt(CURLOPT_FOLLOWLOCATION, 0L);
        opt(CURLOPT_PROTOCOLS_STR, secure() ? "https" : "http");
        opt(CURLOPT_SSL_VERIFYPEER, 1L);
        opt(CURLOPT_SSL_VERIFYHOST, 2L);
        if (!options_.ca_file.empty()) opt(CURLOPT_CAINFO, options_.ca_file.c_str());
        // A service on this computer is never reached through a proxy; everything else takes the
        // proxy settings of the environment.
        if (is_loopback_host(host())) opt(CURLOPT_PROXY, "");
        const auto& t = options_.timeouts;
        // curl has one limit for name lookup and connecting together, hence the sum of the two
        // settings.
        opt(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t.resolve_ms) + static_cast<long>(t.connect_ms));
        // No progress for that long while sending or receiving ends the exchange.
        opt(CURLOPT_LOW_SPEED_LIMIT, 1L);
        opt(CURLOPT_LOW_SPEED_TIME, seconds_at_least_one(std::max(t.send_ms, t.receive_ms)));
        // The limit for the whole exchange, the smaller of the request's own and what the thread's
        // deadline leaves. It is at least 1, since curl takes 0 as no limit. With neither set, the
        // connect and low-speed limits above still apply.
        if (const auto total = exchange_total_ms(request.total_ms))
            opt(CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::uint32_t>(*total, 1)));
        opt(CURLOPT_HEADERFUNCTION, &on_header);
        opt(CURLOPT_HEADERDATA, static_cast<void*>(&ex));
        opt(CURLOPT_WRITEFUNCTION, &on_body);
        opt(CURLOPT_WRITEDATA, static_cast<void*>(&ex));
        if (set != CURLE_OK) return make_error(curl_failure(set, "设置请求"));

        SList headers;
        std::string line;
        // line holds each header in turn, the Authorization value among them. It is wiped before
        // the next header is written and, through this object, on every way out of the function.
        platform::StringWiper wipe_line(line);
        bool has_accept = false;
        bool has_content_type = false;
        bool ok = true;
        for (const auto& h : request.headers) {
            if (text::iequals_ascii(h.name, "Accept")) has_accept = true;
            if (text::iequals_ascii(h.name, "Content-Type")) has_content_type = true;
            platform::wipe_string(line);
            line.append(h.name).append(": ").append(h.value.data(), h.value.size());
            ok = ok && headers.append(line.c_str());
        }
        // Only the headers the request names are sent: no default Accept or form content type,
        // and no "Expect: 100-continue" round trip for large bodies.
        if (!has_accept) ok = ok && headers.append("Accept:");
        // A name with nothing after the colon tells curl to leave out the header it would add
        // itself; it does not send an empty one.
        if (!has_content_type) ok = ok && headers.append("Content-Type:");
        ok = ok && headers.append("Expect:");
        if (!ok) return make_error(curl_failure(CURLE_OUT_OF_MEMORY, "设置请求"));
        opt(CURLOPT_HTTPHEADER, headers.get());

        const std::string& method = request.method;
        // curl's POST mode serves whenever there is a body, and the real method name is put over
        // it: PUT with a body is sent as a POST transfer named PUT. DELETE without a body needs
        // just the name.
        if (method == "GET" && !request.body) {
            opt(CURLOPT_HTTPGET, 1L);
        } else if (request.body || method == "POST") {
            static const char kEmpty[] = "";
            opt(CURLOPT_POST, 1L);
            // curl keeps this pointer without copying, so the request's body must stay unchanged
            // until the transfer ends. The explicit size lets it contain zero bytes. For a POST
            // without a body the empty text is needed, as curl would otherwise try to read one
            // from its input callback.
            opt(CURLOPT_POSTFIELDS, request.body ? request.body->data() : kEmpty);
            opt(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body ? request.body->size() : 0));
            if (method != "POST") opt(CURLOPT_CUSTOMREQUEST, method.c_str());
        } else {
            opt(CURLOPT_CUSTOMREQUEST, method.c_str());
        }
        if (set != CURLE_OK) return make_error(curl_failure(set, "设置请求"));

        const CURLcode done = curl_easy_perform(handle_);
        if (done != CURLE_OK) {
            // on_body's abort reaches us as a curl error; too_large tells it from a real one. If
            // the request had set a smaller cap, the cut-off body is returned with over_limit,
            // status and headers. At the general cap it is an error.
            if (ex.too_large && ex.max_body < kMaxResponseBody) {
                ex.response.over_limit = true;
                long status = 0;
                curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
                ex.response.status = status >= 0 && status <= 65535 ? static_cast<std::uint16_t>(status) : 0;
                ex.response.headers = parse_header_block(ex.header_block);
                return std::move(ex.response);
            }
            if (ex.too_large) return make_error(std::string(kResponseTooLarge));
            Phase phase = ex.phase;
            // The callbacks cannot see the end of sending, so a phase still at sending is checked
            // against the bytes curl reports as sent. Any sent bytes mean that the failure is
            // counted as one of receiving.
            if (phase == Phase::sending) {
                long sent = 0;
                if (curl_easy_getinfo(handle_, CURLINFO_REQUEST_SIZE, &sent) == CURLE_OK && sent > 0)
                    phase = Phase::awaiting_response;
            }
            return make_error(curl_failure(done, detail::failure_step(done, phase)));
        }
        long status = 0;
        if (const CURLcode c = curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status); c != CURLE_OK)
            return make_error(curl_failure(c, "读取状态"));
        // A transfer can succeed without any header line; such an answer has no status line to
        // rely on and is reported as a strange reply.
        if (ex.header_block.empty()) return make_error(curl_failure(CURLE_WEIRD_SERVER_REPLY, "读取响应头"));
        // Checks the range before narrowing to 16 bits, so an odd value becomes 0 and cannot wrap
        // into a plausible status.
        ex.response.status = status >= 0 && status <= 65535 ? static_cast<std::uint16_t>(status) : 0;
        ex.response.headers = parse_header_block(ex.header_block);
        return std::move(ex.response);
    }

private:
    TransportOptions options_;
    CURL* handle_;
    std::string base_;
};

}  // namespace

// Makes a client without contacting the server; the first connection is opened in exchange. Global
// initialization has to come before curl_easy_init. The new client takes over the handle and keeps
// its own copies of host and options.
Result<std::unique_ptr<CloudClient>> open_winhttp_session(std::string_view host, std::uint16_t port, bool secure,
                                                          const TransportOptions& options) {
    if (!global_init_ok()) return make_error(curl_failure(CURLE_FAILED_INIT, "初始化"));
    CURL* handle = curl_easy_init();
    if (handle == nullptr) return make_error(curl_failure(CURLE_FAILED_INIT, "初始化"));
    return std::unique_ptr<CloudClient>(std::make_unique<CurlClient>(std::string(host), port, secure, options, handle));
}

}  // namespace murvale::cloud
