/*
 * Turns requests, responses and errors into single lines of JSON, and turns request and response
 * lines back into structs. The encoders build the text piece by piece in a SecureString and finish
 * with one newline. The decoders strip the line ending, check the length, parse the text and then
 * pull named fields out through ValueRecord, giving either a message or a DecodeFailure. A decoded
 * response is then reduced to its result or its error by response_to_result.
 */
#include "murvale/sync/protocol.h"

#include "murvale/core/version.h"

#include <array>
#include <string>

namespace murvale::sync {

namespace {

// Removes at most one '\n' and then at most one '\r'. The order matters because '\r' stands first
// in a CRLF ending: "ab\r\n" becomes "ab".
std::string_view strip_line_end(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// Digits come out lowest first, so 305 fills buf with 5, 0, 3 and is then read backwards. The
// do-while makes 0 print as one digit, and the largest 64-bit value needs 20 of the 24 places.
void append_u64(SecureString& out, std::uint64_t n) {
    char buf[24];
    int len = 0;
    do {
        buf[len++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    while (len > 0) out.push_back(buf[--len]);
}

void append_error_body(SecureString& out, const ErrorBody& error) {
    out += "{\"code\":";
    append_json_string(out, error.code);
    out += ",\"message\":";
    append_json_string(out, error.message);
    if (!error.details.is_null()) {
        out += ",\"details\":";
        out += dump_value(error.details);
    }
    out.push_back('}');
}

// The code and message fields are required. Missing details leave a null Value, which
// append_error_body in turn leaves out.
Result<ErrorBody> read_error_body(const Value& v) {
    static constexpr std::array<std::string_view, 3> fields{"code", "message", "details"};
    auto rec = ValueRecord::open(v, fields);
    if (!rec) return rec.error();
    auto code = rec->string("code");
    if (!code) return code.error();
    auto message = rec->string("message");
    if (!message) return message.error();
    ErrorBody body{std::move(*code), std::move(*message), Value()};
    if (const Value* d = rec->raw("details")) body.details = *d;
    return body;
}

}  // namespace

ErrorBody ipc_error(std::string_view code, std::string_view message) {
    return ErrorBody{std::string(code), std::string(message), Value()};
}

SecureString encode_ipc_message(const Request& request) {
    SecureString out;
    out.reserve(128);
    out += "{\"id\":";
    append_u64(out, request.id);
    out += ",\"op\":";
    append_json_string(out, request.op);
    out += ",\"args\":";
    out += dump_value(request.args);
    out += "}\n";
    return out;
}

SecureString encode_ipc_message(const Response& response) {
    SecureString out;
    out.reserve(128);
    out += "{\"id\":";
    append_u64(out, response.id);
    out += response.ok ? ",\"ok\":true" : ",\"ok\":false";
    if (response.result) {
        out += ",\"result\":";
        out += dump_value(*response.result);
    }
    if (response.error) {
        out += ",\"error\":";
        append_error_body(out, *response.error);
    }
    out += "}\n";
    return out;
}

SecureString encode_ipc_message(const ErrorBody& error) {
    SecureString out;
    append_error_body(out, error);
    out.push_back('\n');
    return out;
}

template <>
Decoded<Request> decode_ipc_line<Request>(std::string_view line) {
    line = strip_line_end(line);
    // Measured after stripping, so the line ending does not count towards the limit.
    if (line.size() > kMaxLineBytes) return DecodeFailure::too_large;
    ParseOptions options;
    // A repeated top-level key makes the parse fail, so a line with two "op" members is malformed
    // instead of one of them winning.
    options.strict_top_level = true;
    auto value = parse_value(line, options);
    if (!value) return DecodeFailure::malformed;
    static constexpr std::array<std::string_view, 3> fields{"id", "op", "args"};
    auto rec = ValueRecord::open(*value, fields);
    if (!rec) return DecodeFailure::malformed;
    auto id = rec->u64("id");
    auto op = rec->string("op");
    auto args = rec->any("args");
    if (!id || !op || !args) return DecodeFailure::malformed;
    Request request;
    request.id = *id;
    request.op = std::move(*op);
    // The record holds pointers into value, a local that is not const, so args can be moved out
    // instead of copied. Nothing may read args through rec after this.
    request.args = std::move(const_cast<Value&>(**args));
    return request;
}

template <>
Decoded<Response> decode_ipc_line<Response>(std::string_view line) {
    line = strip_line_end(line);
    if (line.size() > kMaxLineBytes) return DecodeFailure::too_large;
    ParseOptions options;
    options.strict_top_level = true;
    // Repeated keys directly inside the error object are refused as well. The parser consults this
    // list only when strict_top_level is set.
    options.strict_members = {"error"};
    auto value = parse_value(line, options);
    if (!value) return DecodeFailure::malformed;
    static constexpr std::array<std::string_view, 4> fields{"id", "ok", "result", "error"};
    auto rec = ValueRecord::open(*value, fields);
    if (!rec) return DecodeFailure::malformed;
    auto id = rec->u64("id");
    auto ok = rec->boolean("ok");
    if (!id || !ok) return DecodeFailure::malformed;
    Response response;
    response.id = *id;
    response.ok = *ok;
    // An explicit null counts as a missing member, here and for error below.
    if (const Value* r = rec->raw("result"); r != nullptr && !r->is_null()) response.result = *r;
    if (const Value* e = rec->raw("error"); e != nullptr && !e->is_null()) {
        auto body = read_error_body(*e);
        if (!body) return DecodeFailure::malformed;
        response.error = std::move(*body);
    }
    return response;
}

// Gives 0 when the text does not parse, is not an object or has no usable id, so callers cannot
// tell those cases from a real id of 0.
std::uint64_t request_id_of_unreadable_line(std::string_view line) {
    auto value = parse_value(strip_line_end(line));
    if (!value || !value->is_object()) return 0;
    auto it = value->find(SecureString("id"));
    if (it == value->end()) return 0;
    auto id = value_u64(*it);
    return id ? *id : 0;
}

// The flag and the payload must agree: ok needs a result and not ok needs an error. A response
// with ok set but no result decodes without trouble and is turned into the generic protocol error
// here.
IpcResult<Value> response_to_result(Response response) {
    if (response.ok && response.result) return std::move(*response.result);
    if (!response.ok && response.error) return std::move(*response.error);
    return generic_protocol_error();
}

Response success_response(std::uint64_t id, Value result) {
    Response r;
    r.id = id;
    r.ok = true;
    r.result = std::move(result);
    return r;
}

Response failure_response(std::uint64_t id, ErrorBody error) {
    Response r;
    r.id = id;
    r.ok = false;
    r.error = std::move(error);
    return r;
}

Result<HelloArgs> read_hello_args(const Value& args) {
    static constexpr std::array<std::string_view, 1> fields{"protocol"};
    auto rec = ValueRecord::open(args, fields);
    if (!rec) return rec.error();
    // The upper bound keeps the narrowing cast below lossless: 4294967295 is accepted, 4294967296
    // is an error.
    auto protocol = rec->u64("protocol", UINT32_MAX);
    if (!protocol) return protocol.error();
    return HelloArgs{static_cast<std::uint32_t>(*protocol)};
}

Result<HelloResult> read_hello_result(const Value& result) {
    static constexpr std::array<std::string_view, 2> fields{"protocol", "version"};
    auto rec = ValueRecord::open(result, fields);
    if (!rec) return rec.error();
    auto protocol = rec->u64("protocol", UINT32_MAX);
    if (!protocol) return protocol.error();
    auto version = rec->string("version");
    if (!version) return version.error();
    return HelloResult{static_cast<std::uint32_t>(*protocol), std::move(*version)};
}

Value hello_result_value() {
    Value v = Value::object();
    v["protocol"] = kProtocolVersion;
    v["version"] = make_string(kProgramVersion);
    return v;
}

}  // namespace murvale::sync
