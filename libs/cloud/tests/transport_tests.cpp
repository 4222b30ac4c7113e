// The HTTP client against the loopback cloud: what is sent, how every kind of answer and failure
// becomes a response or a cloud error.

#include "curl_transport.h"
#include "loopback_cloud.h"
#include "murvale/cloud/cloud_client.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>

namespace murvale::cloud {
namespace {

using murvale::testing::LoopbackCloud;
using nlohmann::json;

// Finds a header in a recorded request, whose "headers" is a list of name and value pairs. Names
// are compared without regard to case and the first match wins. "<absent>" tells a header that was
// not sent from one sent with an empty value. The casts matter because tolower is undefined for
// negative char values.
std::string header_of(const json& request, const std::string& name) {
    for (const auto& h : request["headers"]) {
        std::string n = h[0];
        if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            })) {
            return h[1];
        }
    }
    return "<absent>";
}

std::string transport_of(const CloudError& e) {
    if (!e.details.is_object() || !e.details.contains("transport")) return "<none>";
    return std::string(sync::view_of(e.details["transport"]));
}

// GoogleTest builds a new fixture for each test, so each one gets its own server with no rules or
// requests left from another. Clients are locals of the test body and therefore go away before
// cloud_ does.
class Transport : public ::testing::Test {
protected:
    std::unique_ptr<CloudClient> client(TransportOptions options = {}) {
        auto c = open_winhttp_session("127.0.0.1", cloud_.port(), false, options);
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and so need a
        // void function.
        EXPECT_TRUE(c.ok());
        return std::move(*c);
    }
    LoopbackCloud cloud_;
};

TEST_F(Transport, SendsOnlyTheHeadersTheCallCallsFor) {
    auto c = client();
    // The token stays set for the whole table, so the anonymous row shows that it is held back and
    // not merely missing.
    c->set_bearer_token("tok-123");
    struct Case {
        const char* method;
        bool anonymous;
        // nullopt means no body at all, and then no Content-Type is expected either.
        std::optional<std::string_view> body;
        const char* content_type;
        const char* authorization;
    };
    const Case cases[] = {
        {"GET", false, std::nullopt, "<absent>", "Bearer tok-123"},
        {"POST", true, R"({"email":"a@b.c"})", "application/json", "<absent>"},
        {"POST", false, std::nullopt, "<absent>", "Bearer tok-123"},
        {"DELETE", false, R"({"confirmEmail":"x"})", "application/json", "Bearer tok-123"},
        {"PATCH", false, "{}", "application/json", "Bearer tok-123"},
    };
    for (const auto& k : cases) {
        // Clearing first means last_request() cannot return the previous row's request if this one
        // never arrives. The answer itself is of no interest here, hence the discarded result.
        cloud_.clear_requests();
        (void)send_json_request(*c, k.method, "/v1/echo?x=1", k.anonymous, k.body);
        const json r = cloud_.last_request();
        EXPECT_EQ(r["method"], k.method);
        EXPECT_EQ(r["path"], "/v1/echo?x=1");
        EXPECT_EQ(header_of(r, "Accept"), "application/json");
        EXPECT_EQ(header_of(r, "Content-Type"), k.content_type) << k.method;
        EXPECT_EQ(header_of(r, "Authorization"), k.authorization) << k.method;
        EXPECT_EQ(header_of(r, "User-Agent"), "Murvale-sync/0.5.0");
        // libcurl can add this header on its own to requests with a body.
        EXPECT_EQ(header_of(r, "Expect"), "<absent>");
        EXPECT_EQ(r["body"], std::string(k.body.value_or("")));
    }
    // Without a token nothing is sent even for an authenticated call.
    c->set_bearer_token(std::nullopt);
    (void)send_json_request(*c, "GET", "/v1/me", false, std::nullopt);
    EXPECT_EQ(header_of(cloud_.last_request(), "Authorization"), "<absent>");
}

// Encoding happens per segment, before the path is put together; the client must then send the
// path without normalizing or encoding it again.
TEST_F(Transport, PathsGoOutUnchangedAndIdsAreOneSegment) {
    auto c = client();
    (void)send_json_request(*c, "GET", "/v1/spaces/" + percent_encode_path_segment("a b") + "/records?since=0&limit=500",
                            false, std::nullopt);
    EXPECT_EQ(cloud_.last_request()["path"], "/v1/spaces/a%20b/records?since=0&limit=500");
    (void)send_json_request(*c, "GET", "/v1/spaces/" + percent_encode_path_segment("..") + "/trash", false, std::nullopt);
    // Left as "..", the segment could be resolved away, turning /v1/spaces/../trash into
    // /v1/trash, a different resource.
    EXPECT_EQ(cloud_.last_request()["path"], "/v1/spaces/%2E%2E/trash");

    // Unreserved characters stay, and other bytes are encoded one at a time, so the two UTF-8
    // bytes of é give two escapes. Dots are escaped when the segment consists of nothing else;
    // "a..b" is left alone.
    const std::pair<const char*, const char*> cases[] = {
        {"a/b c", "a%2Fb%20c"}, {"\xC3\xA9", "%C3%A9"}, {"Az09-._~", "Az09-._~"}, {"?#%", "%3F%23%25"},
        {".", "%2E"},           {"...", "%2E%2E%2E"},  {"a..b", "a..b"},        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(percent_encode_path_segment(in), out) << in;
}

TEST_F(Transport, StatusesAndEnvelopesBecomeCloudErrors) {
    auto c = client();
    // One scripted answer and what the caller should see. For rows with ok set, just the status is
    // compared, so code, message and details are left empty there.
    struct Case {
        json rule;
        bool ok;
        std::string code;
        std::string message;
        std::uint16_t status;
        std::string details;  // dumped, "null" when none
    };
    const std::string unrecognized(kUnrecognizedMessage);
    // A 2xx answer succeeds even when its body is not JSON. Other statuses need an envelope with
    // both code and message; if it is missing, incomplete, followed by more text or has a repeated
    // code, the error becomes "protocol" but keeps the HTTP status. A repeated unknown member is
    // tolerated, as is white space around the document. Null details and absent details both dump
    // as "null".
    const Case cases[] = {
        {{{"status", 204}}, true, "", "", 204, ""},
        {{{"status", 200}, {"body", "not json"}}, true, "", "", 200, ""},
        {{{"status", 500}, {"body", R"({"error":{"code":"C","message":"M"}})"}}, false, "C", "M", 500, "null"},
        {{{"status", 409}, {"body", R"({"error":{"code":"conflict","message":"M","details":{"v":1}},"x":2})"}},
         false, "conflict", "M", 409, R"({"v":1})"},
        {{{"status", 302}, {"headers", {{"Location", "https://elsewhere.example/"}}}, {"body", "<html>moved</html>"},
          {"content_type", "text/html"}},
         false, "protocol", unrecognized, 302, "null"},
        {{{"status", 400}, {"body", R"({"error":{"code":"C"}})"}}, false, "protocol", unrecognized, 400, "null"},
        {{{"status", 400}, {"body", R"({"error":{"code":"C","message":"M"}} {})"}}, false, "protocol", unrecognized, 400, "null"},
        {{{"status", 400}, {"body", R"({"error":{"code":"C","code":"D","message":"M"}})"}}, false, "protocol", unrecognized, 400, "null"},
        {{{"status", 400}, {"body", R"({"error":{"code":"C","message":"M","x":1,"x":2}})"}}, false, "C", "M", 400, "null"},
        {{{"status", 503}, {"body", ""}}, false, "protocol", unrecognized, 503, "null"},
        {{{"status", 401}, {"body", " \r\n{\"error\":{\"code\":\"unauthorized\",\"message\":\"M\",\"details\":null}}\t"}},
         false, "unauthorized", "M", 401, "null"},
    };
    // Requests are not cleared between rows, because the count after the loop has to equal the
    // number of rows.
    for (const auto& k : cases) {
        cloud_.fault(k.rule);
        auto r = send_json_request(*c, "GET", "/v1/me", false, std::nullopt);
        // Has to stop the test on a mismatch: the lines below read either the response or the
        // error, depending on k.ok.
        ASSERT_EQ(r.ok(), k.ok) << k.rule.dump();
        if (k.ok) {
            EXPECT_EQ(r->status, k.status);
            continue;
        }
        EXPECT_EQ(r.error().code, k.code) << k.rule.dump();
        EXPECT_EQ(r.error().message, k.message) << k.rule.dump();
        EXPECT_EQ(r.error().status, k.status) << k.rule.dump();
        const auto details = sync::dump_value(r.error().details);
        EXPECT_EQ(std::string(details.data(), details.size()), k.details) << k.rule.dump();
    }
    // The redirect was answered, never followed: only the one request reached the service.
    EXPECT_EQ(cloud_.requests().size(), std::size(cases));
}

TEST_F(Transport, RetryAfterComesFromTheHeaderElseFromTheDetails) {
    auto c = client();
    // Left open after "details": so that each row can append its own value; the two closing braces
    // are added when the rule is built.
    const std::string envelope = R"({"error":{"code":"rate_limited","message":"M","details":)";
    struct Case {
        std::optional<std::string> header;
        std::string details;
        std::optional<std::uint64_t> want;
    };
    // The header wins if it is a whole number that fits 64 bits, with spaces and a plus sign
    // allowed. 18446744073709551615 is the largest; one more overflows and the details' 5 is used
    // instead. A negative, empty or date value also falls back to the details. There the value
    // must be a non-negative JSON integer: 1.5, -2, the string "4" and an array leave no wait
    // time.
    const Case cases[] = {
        {"120", "null", 120},
        {" +7 ", "null", 7},
        {"18446744073709551615", "null", UINT64_MAX},
        {"18446744073709551616", R"({"retryAfterSeconds":5})", 5},
        {"-1", R"({"retryAfterSeconds":9})", 9},
        {"", R"({"retryAfterSeconds":9})", 9},
        {"+", R"({"retryAfterSeconds":9})", 9},
        {"Wed, 21 Oct 2015 07:28:00 GMT", R"({"retryAfterSeconds":9})", 9},
        {std::nullopt, R"({"retryAfterSeconds":3})", 3},
        {std::nullopt, R"({"retryAfterSeconds":1.5})", std::nullopt},
        {std::nullopt, R"({"retryAfterSeconds":-2})", std::nullopt},
        {std::nullopt, R"({"retryAfterSeconds":"4"})", std::nullopt},
        {std::nullopt, "[4]", std::nullopt},
    };
    for (const auto& k : cases) {
        // Null details still give a valid envelope, so the code stays "rate_limited" in each row
        // and just the wait time varies.
        json rule = {{"status", 429}, {"body", envelope + k.details + "}}"}};
        // The header's name is matched whatever its case.
        if (k.header) rule["headers"] = {{"rEtRy-AfTeR", *k.header}};
        cloud_.fault(rule);
        auto r = send_json_request(*c, "GET", "/v1/me", false, std::nullopt);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().code, "rate_limited");
        EXPECT_EQ(r.error().retry_after_seconds, k.want) << k.header.value_or("<none>") << " " << k.details;
    }
}

// Tests both sides of the boundary: a body of exactly kMaxResponseBody bytes arrives whole, one
// byte more makes the exchange fail.
TEST_F(Transport, TheResponseCapIsExactlySixtyFourMebibytes) {
    auto c = client();
    cloud_.fault({{"status", 200}, {"body", "{}"}, {"pad_to", kMaxResponseBody}});
    // Uses the lower-level call, which hands back the raw body so that its length can be compared.
    auto at_cap = winhttp_request(*c, HttpRequest{"GET", "/v1/me", {}, std::nullopt});
    ASSERT_TRUE(at_cap.ok()) << at_cap.message();
    EXPECT_EQ(at_cap->body.size(), kMaxResponseBody);

    cloud_.fault({{"status", 200}, {"body", "{}"}, {"pad_to", kMaxResponseBody + 1}});
    auto over = send_json_request(*c, "GET", "/v1/me", false, std::nullopt);
    ASSERT_FALSE(over.ok());
    // Exceeding the transport's cap is reported as a network failure, with the specific cause in
    // the transport text.
    EXPECT_EQ(over.error().code, "network");
    EXPECT_EQ(over.error().message, kNetworkMessage);
    EXPECT_EQ(transport_of(over.error()), kResponseTooLarge);

    // The client is still usable afterwards.
    cloud_.fault({{"status", 204}});
    EXPECT_TRUE(send_json_request(*c, "GET", "/v1/me", false, std::nullopt).ok());
}

// A limit set on the request behaves differently from the transport's cap: passing it is no error.
// The caller gets the status, the first max_body bytes and over_limit set.
TEST_F(Transport, ACallersOwnLimitStopsReadingThere) {
    auto c = client();
    constexpr std::size_t kLimit = 1048576;
    struct Case {
        std::size_t sent;
        std::uint16_t status;
        bool over;
    };
    // Exactly the limit is not over it; one byte more is. The 404 row shows that the status
    // survives the cut for error answers too.
    const Case cases[] = {
        {kLimit, 200, false},
        {kLimit + 1, 200, true},
        {8 * kLimit, 200, true},
        {kMaxResponseBody, 200, true},
        {4 * kLimit, 404, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.sent);
        cloud_.fault({{"status", k.status}, {"body", "{}"}, {"pad_to", k.sent}});
        HttpRequest request{"GET", "/v1/me", {}, std::nullopt};
        request.max_body = kLimit;
        auto r = winhttp_request(*c, request);
        ASSERT_TRUE(r.ok()) << r.message();
        EXPECT_EQ(r->status, k.status);
        EXPECT_EQ(r->over_limit, k.over);
        // Never more than the limit is kept, however much the server sends.
        EXPECT_EQ(r->body.size(), std::min(k.sent, kLimit));
    }
    // The client is still usable afterwards, with the transport's own limit.
    cloud_.fault({{"status", 200}, {"body", "{}"}, {"pad_to", 2 * kLimit}});
    // max_body is not set here, so 2 MiB come back whole although the requests before were cut at
    // 1 MiB.
    auto whole = winhttp_request(*c, HttpRequest{"GET", "/v1/me", {}, std::nullopt});
    ASSERT_TRUE(whole.ok()) << whole.message();
    EXPECT_FALSE(whole->over_limit);
    EXPECT_EQ(whole->body.size(), 2 * kLimit);
}

TEST_F(Transport, FailuresNameTheirReasonCodeAndStep) {
    // One second each, well below the 3 and 4 second stalls scripted below, so the client gives up
    // before the server goes on.
    TransportOptions quick;
    quick.timeouts.send_ms = 1000;
    quick.timeouts.receive_ms = 1000;
    auto c = client(quick);

    // No answer within the receive time-out.
    cloud_.fault({{"delay_ms", 3000}, {"status", 204}});
    auto slow = send_json_request(*c, "GET", "/v1/me", false, std::nullopt);
    ASSERT_FALSE(slow.ok());
    EXPECT_EQ(slow.error().code, "network");
    // No response line arrived, so there is no HTTP status to report.
    EXPECT_EQ(slow.error().status, 0);
    // 28 is CURLE_OPERATION_TIMEDOUT. The last part of the text names the step: waiting for the
    // answer here, reading the body in the next case, with the same error number.
    EXPECT_EQ(transport_of(slow.error()), "无法连接到同步服务（连接超时，错误 28，接收）");

    // The answer stops after the first byte of its body.
    cloud_.fault({{"status", 200}, {"body", "{}"}, {"stall_body_ms", 4000}});
    auto stalled = send_json_request(*c, "GET", "/v1/me", false, std::nullopt);
    ASSERT_FALSE(stalled.ok());
    EXPECT_EQ(transport_of(stalled.error()), "无法连接到同步服务（连接超时，错误 28，读取数据）");

    // The server closes the connection without answering, right after an exchange that went
    // well: the request is not sent a second time.
    cloud_.fault({{"status", 204}});
    // Leaves a connection that may be reused. libcurl can resend by itself when a reused
    // connection closes without an answer, and for a POST that could carry out the action twice.
    ASSERT_TRUE(send_json_request(*c, "POST", "/v1/devices", false, "{}").ok());
    // From here on the log holds just the dropped exchange, so the count of 1 at the end shows
    // there was no second attempt.
    cloud_.clear_requests();
    cloud_.fault({{"drop", true}});
    auto dropped = send_json_request(*c, "POST", "/v1/devices", false, "{}");
    ASSERT_FALSE(dropped.ok());
    // 52 is CURLE_GOT_NOTHING: the connection was made but closed before a single byte of answer.
    EXPECT_EQ(transport_of(dropped.error()), "无法连接到同步服务（连接被中断，错误 52，接收）");
    EXPECT_EQ(cloud_.requests().size(), 1u);
}

TEST(TransportFailures, NobodyListeningIsACannotConnect) {
    // A port that was free a moment ago: bind, read it, close.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and the system picks a free one at bind; getsockname then tells
    // which.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    auto c = open_winhttp_session("127.0.0.1", ntohs(a.sin_port), false);
    // Opening a session succeeds with nobody listening. The failure shows up at the first request.
    ASSERT_TRUE(c.ok());
    auto r = send_json_request(**c, "GET", "/v1/me", false, std::nullopt);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "network");
    // 7 is CURLE_COULDNT_CONNECT. A failure to connect counts as part of the sending step.
    EXPECT_EQ(transport_of(r.error()), "无法连接到同步服务（无法连接，错误 7，发送）");
}

TEST(TransportFailures, CertificatesAreCheckedAgainstTheTrustAnchorsAndTheHost) {
    const std::string dir = std::string(MURVALE_TEST_DATA) + "/loopback-tls";
    LoopbackCloud tls({"--tls-cert", dir + "/cert.pem", "--tls-key", dir + "/key.pem"});

    // No ca_file is given, so the default trust anchors apply and the test certificate is refused.
    auto untrusted = open_winhttp_session("127.0.0.1", tls.port(), true);
    ASSERT_TRUE(untrusted.ok());
    auto refused = send_json_request(**untrusted, "GET", "/v1/me", false, std::nullopt);
    ASSERT_FALSE(refused.ok());
    const std::string text = transport_of(refused.error());
    // rfind with position 0 tests whether the text starts with the prefix. The error number after
    // it is left open, and the next check covers the step at the end.
    EXPECT_EQ(text.rfind("无法连接到同步服务（安全连接失败，错误 ", 0), 0) << text;
    EXPECT_NE(text.find("，发送）"), std::string::npos) << text;

    TransportOptions trusting;
    trusting.ca_file = dir + "/cert.pem";
    auto trusted = open_winhttp_session("127.0.0.1", tls.port(), true, trusting);
    ASSERT_TRUE(trusted.ok());
    auto answered = send_json_request(**trusted, "GET", "/v1/me", false, std::nullopt);
    ASSERT_FALSE(answered.ok());
    // "unauthorized" is an answer from the service to a request without a token, so getting it
    // proves that the TLS handshake went through.
    EXPECT_EQ(answered.error().code, "unauthorized") << answered.error().message;

    // The certificate names 127.0.0.1 only.
    auto other_name = open_winhttp_session("localhost", tls.port(), true, trusting);
    // The same trust anchor as before, so the host name is the one thing that differs. The check
    // runs during the handshake, which is why opening the session still succeeds.
    ASSERT_TRUE(other_name.ok());
    auto mismatch = send_json_request(**other_name, "GET", "/v1/me", false, std::nullopt);
    ASSERT_FALSE(mismatch.ok());
    EXPECT_EQ(transport_of(mismatch.error()).rfind("无法连接到同步服务（安全连接失败", 0), 0);
}

TEST(TransportText, CurlFailuresMapToTheReasonTexts) {
    using detail::Phase;
    // Several libcurl codes share one reason text, and codes without a reason of their own fall
    // back to the general network error.
    const std::pair<CURLcode, const char*> reasons[] = {
        {CURLE_OPERATION_TIMEDOUT, "连接超时"},   {CURLE_COULDNT_RESOLVE_HOST, "找不到服务器"},
        {CURLE_COULDNT_RESOLVE_PROXY, "找不到服务器"}, {CURLE_COULDNT_CONNECT, "无法连接"},
        {CURLE_RECV_ERROR, "连接被中断"},         {CURLE_SEND_ERROR, "连接被中断"},
        {CURLE_GOT_NOTHING, "连接被中断"},        {CURLE_PEER_FAILED_VERIFICATION, "安全连接失败"},
        {CURLE_SSL_CONNECT_ERROR, "安全连接失败"}, {CURLE_SSL_CACERT_BADFILE, "安全连接失败"},
        {CURLE_WRITE_ERROR, "网络错误"},          {CURLE_UNSUPPORTED_PROTOCOL, "网络错误"},
    };
    for (const auto& [code, reason] : reasons) EXPECT_EQ(detail::curl_reason(code), reason) << code;

    // Failures to resolve, connect or verify belong to the sending step whatever phase was
    // recorded. For the other codes the phase decides, with waiting for the answer and reading
    // headers both counted as receiving.
    EXPECT_EQ(detail::failure_step(CURLE_COULDNT_RESOLVE_HOST, Phase::reading_body), "发送");
    EXPECT_EQ(detail::failure_step(CURLE_PEER_FAILED_VERIFICATION, Phase::awaiting_response), "发送");
    EXPECT_EQ(detail::failure_step(CURLE_OPERATION_TIMEDOUT, Phase::sending), "发送");
    EXPECT_EQ(detail::failure_step(CURLE_OPERATION_TIMEDOUT, Phase::awaiting_response), "接收");
    EXPECT_EQ(detail::failure_step(CURLE_RECV_ERROR, Phase::reading_headers), "接收");
    EXPECT_EQ(detail::failure_step(CURLE_RECV_ERROR, Phase::reading_body), "读取数据");

    EXPECT_EQ(transport_text("找不到服务器", 12007, "发送"), "无法连接到同步服务（找不到服务器，错误 12007，发送）");
    const CloudError n = network_error("t");
    EXPECT_EQ(n.code, "network");
    EXPECT_EQ(n.status, 0);
    EXPECT_EQ(transport_of(n), "t");
}

// A request's whole time is the smaller of its own limit and what is left of the deadline of the
// request being served; a spent deadline still gives the transport a time-out to fail on.
TEST(ExchangeDeadlineTest, TheTotalIsTheRequestsOwnLimitShortenedToTheDeadline) {
    using namespace std::chrono_literals;
    const auto now = std::chrono::steady_clock::now();
    EXPECT_EQ(exchange_total_ms(std::nullopt), std::nullopt);
    EXPECT_EQ(exchange_total_ms(5000u), std::optional<std::uint32_t>(5000));
    {
        // The deadline applies for the lifetime of this object, so the braces in this test decide
        // which deadlines are in force.
        ExchangeDeadline far(now + 1h);
        EXPECT_EQ(exchange_total_ms(5000u), std::optional<std::uint32_t>(5000));
        const auto left = exchange_total_ms(std::nullopt);
        ASSERT_TRUE(left);
        // One hour is 3,600,000 ms, and the remaining time can only shrink from there. The lower
        // bound leaves ten minutes of slack for a slow machine.
        EXPECT_GT(*left, 3'000'000u);
        EXPECT_LE(*left, 3'600'000u);
        {
            // A nested deadline can only shorten the outer one.
            ExchangeDeadline spent(now - 1s);
            // 1 and not 0, because libcurl takes a time-out of 0 to mean no limit, which would let
            // a request run on after its deadline.
            EXPECT_EQ(exchange_total_ms(5000u), std::optional<std::uint32_t>(1));
            EXPECT_EQ(exchange_total_ms(std::nullopt), std::optional<std::uint32_t>(1));
        }
        {
            ExchangeDeadline later(now + 2h);
            EXPECT_LE(*exchange_total_ms(std::nullopt), 3'600'000u);
        }
        // The spent deadline from the inner block is gone and the outer hour is back in force.
        EXPECT_GT(*exchange_total_ms(std::nullopt), 3'000'000u);
    }
    EXPECT_EQ(exchange_total_ms(std::nullopt), std::nullopt);
}

TEST(TransportHeaders, TheHeaderBlockIsSplitTrimmedAndKeptInOrder) {
    // Lines without a colon are dropped, which also removes the status line, and so are lines with
    // an empty name. "C:" stays with an empty value, and the repeated A is kept twice in its
    // original position.
    const auto h = parse_header_block(
        "HTTP/1.1 200 OK\r\nA: 1\r\n  B\t:  two words \r\nno colon\r\n : empty name\r\nA: 3\r\nC:\r\n\r\n");
    const std::vector<std::pair<std::string, std::string>> want{{"A", "1"}, {"B", "two words"}, {"A", "3"}, {"C", ""}};
    EXPECT_EQ(h, want);
    HttpResponse r;
    r.headers = h;
    // The lookup ignores case and returns the first of the two A entries, or null when the name
    // does not occur.
    ASSERT_NE(find_header(r, "a"), nullptr);
    EXPECT_EQ(*find_header(r, "a"), "1");
    EXPECT_EQ(find_header(r, "D"), nullptr);
}

}  // namespace
}  // namespace murvale::cloud
