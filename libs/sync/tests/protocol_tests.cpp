/*
 * Checks the line protocol in both directions: values are encoded and compared byte for byte, and
 * literal lines are decoded and compared by field or by failure kind. Decoding yields a variant of
 * a message or a DecodeFailure, and a decoded response goes through a second step that turns it
 * into a result or an error. The envelope is read strictly while the payload inside it is read
 * leniently, so many cases differ only in where the same oddity stands.
 */
#include "murvale/sync/protocol.h"

#include <gtest/gtest.h>

#include <string>

namespace murvale::sync {
namespace {

// Copies by pointer and size, so a zero byte in the text would not cut it short.
std::string text(const SecureString& s) { return std::string(s.data(), s.size()); }

// Bad test input is reported as a failure, and a default Value is returned so that the rest of the
// test can still run.
Value parsed(std::string_view json) {
    auto v = parse_value(json);
    EXPECT_TRUE(v.has_value()) << json;
    return v ? std::move(*v) : Value();
}

TEST(Encode, WritesEnvelopesInTheirMemberOrderOnOneLine) {
    Request request{42, "records.pull", parsed("{\"since\":0,\"spaceId\":\"s\"}")};
    EXPECT_EQ(text(encode_ipc_message(request)), "{\"id\":42,\"op\":\"records.pull\",\"args\":{\"since\":0,\"spaceId\":\"s\"}}\n");

    Value result = Value::object();
    // "zeta" is set first but written last: members of a value come out sorted, while those of the
    // envelope keep their fixed order. The line breaks in the string must come out escaped,
    // because a raw line feed would end the message early.
    result["zeta"] = 1;
    result["alpha"] = make_string("line\r\nnext\x01");
    // The id is the largest 64-bit unsigned number, which would change if it passed through a
    // signed integer or a double.
    EXPECT_EQ(text(encode_ipc_message(success_response(18446744073709551615ull, result))),
              "{\"id\":18446744073709551615,\"ok\":true,\"result\":{\"alpha\":\"line\\r\\nnext\\u0001\",\"zeta\":1}}\n");

    ErrorBody with_details = ipc_error("network", "无法连接云端服务，请检查网络后重试");
    with_details.details = parsed("{\"transport\":\"x\"}");
    EXPECT_EQ(text(encode_ipc_message(failure_response(3, with_details))),
              "{\"id\":3,\"ok\":false,\"error\":{\"code\":\"network\",\"message\":\"无法连接云端服务，请检查网络后重试\","
              "\"details\":{\"transport\":\"x\"}}}\n");
    // Without details the member is left out altogether rather than written as null.
    EXPECT_EQ(text(encode_ipc_message(failure_response(0, generic_protocol_error()))),
              "{\"id\":0,\"ok\":false,\"error\":{\"code\":\"protocol\",\"message\":\"同步组件通信出错，请重启 Murvale 后重试\"}}\n");
}

TEST(DecodeRequest, LineEndsAndShapes) {
    struct Case {
        std::string line;
        bool ok;
        std::uint64_t id;
        const char* op;
    };
    // A repeated "id" in the envelope is refused, but a repeated name inside "args" is not. The
    // array form is read by position and needs exactly three elements, so both two and four fail.
    // Null "args" are accepted, missing ones are not.
    const Case cases[] = {
        {"{\"id\":7,\"op\":\"status\",\"args\":{}}\n", true, 7, "status"},
        {"{\"id\":7,\"op\":\"status\",\"args\":{}}\r\n", true, 7, "status"},
        {"{\"id\":7,\"op\":\"status\",\"args\":{}}", true, 7, "status"},
        {"  {\"op\":\"x\",\"args\":null,\"id\":0,\"extra\":1}\t\n", true, 0, "x"},
        {"[9,\"hello\",{\"protocol\":1}]\n", true, 9, "hello"},
        {"{\"id\":7,\"op\":\"status\",\"args\":{\"a\":1,\"a\":2}}\n", true, 7, "status"},
        {"{\"id\":7,\"op\":\"status\"}\n", false, 0, ""},
        {"[9,\"hello\"]\n", false, 0, ""},
        {"[9,\"hello\",{},1]\n", false, 0, ""},
        {"{\"id\":7,\"id\":7,\"op\":\"status\",\"args\":{}}\n", false, 0, ""},
        {"{\"id\":-3,\"op\":\"status\",\"args\":{}}\n", false, 0, ""},
        {"{\"id\":2.5,\"op\":\"status\",\"args\":{}}\n", false, 0, ""},
        {"{\"id\":\"7\",\"op\":\"status\",\"args\":{}}\n", false, 0, ""},
        {"{\"id\":7,\"op\":1,\"args\":{}}\n", false, 0, ""},
        {"\n", false, 0, ""},
        {"\r\n", false, 0, ""},
        // What is left after the one line end is JSON white space.
        {"{\"id\":7,\"op\":\"status\",\"args\":{}}\r\r\n", true, 7, "status"},
        {"{\"id\":7,\"op\":\"status\",\"args\":{}}\n\n", true, 7, "status"},
        {"\f{\"id\":7,\"op\":\"status\",\"args\":{}}\n", false, 0, ""},
    };
    for (const auto& c : cases) {
        auto d = decode_ipc_line<Request>(c.line);
        const auto* r = std::get_if<Request>(&d);
        // The assertion ends the test on a mismatch, so the branches below can rely on the variant
        // holding what the case names.
        ASSERT_EQ(r != nullptr, c.ok) << c.line;
        if (r != nullptr) {
            EXPECT_EQ(r->id, c.id);
            EXPECT_EQ(r->op, c.op);
        } else {
            EXPECT_EQ(std::get<DecodeFailure>(d), DecodeFailure::malformed) << c.line;
        }
    }
}

TEST(DecodeRequest, TheLengthLimitCountsTheLineWithoutItsEnd) {
    const std::string head = "{\"id\":5,\"op\":\"hello\",\"args\":{\"protocol\":1},\"pad\":\"";
    const std::string tail = "\"}";
    // The padding fills the line to exactly kMaxLineBytes. It sits in an extra member, which
    // decoding accepts, so size is the only thing that can make the line fail.
    std::string line = head + std::string(kMaxLineBytes - head.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(line.size(), kMaxLineBytes);
    // With its two end bytes the text is longer than the limit and is still taken, because the end
    // is removed before measuring.
    EXPECT_TRUE(std::holds_alternative<Request>(decode_ipc_line<Request>(line + "\r\n")));
    // Goes in just after the opening quote of the padding, so the line stays valid JSON and is one
    // byte over.
    line.insert(head.size(), "x");
    auto too_large = decode_ipc_line<Request>(line + "\n");
    ASSERT_TRUE(std::holds_alternative<DecodeFailure>(too_large));
    EXPECT_EQ(std::get<DecodeFailure>(too_large), DecodeFailure::too_large);
    // The id of such a line can still be read for the reply.
    EXPECT_EQ(request_id_of_unreadable_line(line + "\n"), 5u);
}

TEST(DecodeRequest, IdOfAnUnreadableLine) {
    struct Case {
        const char* line;
        std::uint64_t id;
    };
    // Zero is the answer when no usable id is found, including for 18446744073709551616, one more
    // than 64 bits hold. This reading is looser than decoding: with a repeated "id" the last one
    // counts, so 7 then 8 gives 8. The array form gives zero even though its first element is a
    // number.
    const Case cases[] = {
        {"{\"id\":7,\"op\":\"status\"}\n", 7},
        {"{\"id\":7,\"id\":8,\"op\":\"status\",\"args\":{}}\n", 8},
        {"{\"id\":18446744073709551615}\r\n", 18446744073709551615ull},
        {"{\"id\":18446744073709551616}\n", 0},
        {"{\"id\":-3}\n", 0},
        {"{\"id\":2.5}\n", 0},
        {"{\"id\":\"7\"}\n", 0},
        {"[7,\"status\"]\n", 0},
        {"{\"id\":7\n", 0},
        {"\n", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(request_id_of_unreadable_line(c.line), c.id) << c.line;
}

TEST(DecodeResponse, ReadsEnvelopeStrictlyAndResultLeniently) {
    auto ok = decode_ipc_line<Response>("{\"id\":5,\"ok\":true,\"result\":{\"a\":1,\"a\":2}}\n");
    ASSERT_TRUE(std::holds_alternative<Response>(ok));
    // Of two equal names inside the result the last one wins.
    EXPECT_EQ(text(dump_value(*std::get<Response>(ok).result)), "{\"a\":2}");

    auto err = decode_ipc_line<Response>("{\"id\":5,\"ok\":false,\"error\":{\"code\":\"locked\",\"message\":\"m\"}}");
    ASSERT_TRUE(std::holds_alternative<Response>(err));
    const Response& r = std::get<Response>(err);
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->code, "locked");
    // Missing details read as a null value, not as a failure.
    EXPECT_TRUE(r.error->details.is_null());

    // Repeated names are refused in the envelope and also inside "error", which counts as part of
    // it. An error without a message, a response without an id and an "ok" given as text fail as
    // well.
    for (const char* bad : {"{\"id\":5,\"ok\":true,\"ok\":true}", "{\"id\":5,\"ok\":false,\"error\":{\"code\":\"a\",\"code\":\"b\",\"message\":\"m\"}}",
                            "{\"id\":5,\"ok\":false,\"error\":{\"code\":\"a\"}}", "{\"ok\":true,\"result\":{}}",
                            "{\"id\":5,\"ok\":\"true\"}"}) {
        EXPECT_TRUE(std::holds_alternative<DecodeFailure>(decode_ipc_line<Response>(bad))) << bad;
    }
}

TEST(ResponseToResult, TheHalfThatOkNamesMustBePresent) {
    // Folds the possible outcomes into one string. "undecodable" is kept apart from the generic
    // error to show which of the two steps refused a line.
    const auto outcome = [](std::string_view line) -> std::string {
        auto d = decode_ipc_line<Response>(line);
        if (!std::holds_alternative<Response>(d)) return "undecodable";
        auto r = response_to_result(std::move(std::get<Response>(d)));
        if (r.ok()) return "result " + text(dump_value(r.value()));
        return "error " + r.error().code + " " + r.error().message;
    };
    const std::string generic = "error protocol " + std::string(kGenericMessage);
    // These lines decode; it is the second step that turns them into the generic error. A null
    // result counts as absent. When both halves are there, "ok" picks one and the other is
    // ignored.
    EXPECT_EQ(outcome("{\"id\":5,\"ok\":true}"), generic);
    EXPECT_EQ(outcome("{\"id\":5,\"ok\":true,\"result\":null}"), generic);
    EXPECT_EQ(outcome("{\"id\":5,\"ok\":false,\"result\":{}}"), generic);
    EXPECT_EQ(outcome("{\"id\":5,\"ok\":true,\"result\":{},\"error\":{\"code\":\"x\",\"message\":\"m\"}}"), "result {}");
    EXPECT_EQ(outcome("{\"id\":5,\"ok\":false,\"result\":{},\"error\":{\"code\":\"x\",\"message\":\"m\"}}"), "error x m");
}

TEST(Hello, ArgumentsAndResult) {
    // Reading the arguments does not check whether the version is supported, so 2 passes. The
    // range is that of a 32-bit unsigned number: 4294967295 is taken and 4294967296 refused.
    for (const char* good : {"{\"protocol\":1}", "{\"protocol\":2}", "[1]", "{\"protocol\":4294967295,\"x\":1}"}) {
        EXPECT_TRUE(read_hello_args(parsed(good)).ok()) << good;
    }
    for (const char* bad : {"null", "\"1\"", "{}", "{\"protocol\":1.5}", "{\"protocol\":-1}", "{\"protocol\":4294967296}", "[]", "[1,2]"}) {
        EXPECT_FALSE(read_hello_args(parsed(bad)).ok()) << bad;
    }
    EXPECT_EQ(text(dump_value(hello_result_value())), "{\"protocol\":1,\"version\":\"0.5.0\"}");
    auto result = read_hello_result(hello_result_value());
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->protocol, 1u);
    EXPECT_FALSE(read_hello_result(parsed("{\"protocol\":1}")).ok());
}

}  // namespace
}  // namespace murvale::sync
