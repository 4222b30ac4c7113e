#pragma once
// The sync protocol between the main program and murvale-sync: one compact JSON object per line on
// the component's standard input and output. Shared by both programs.

#include "murvale/core/outcome.h"
#include "murvale/core/result.h"
#include "murvale/sync/value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace murvale::sync {

inline constexpr std::string_view kGenericMessage = "同步组件通信出错，请重启 Murvale 后重试";
inline constexpr std::uint32_t kProtocolVersion = 1;
// Longest line after its line end is removed.
inline constexpr std::size_t kMaxLineBytes = 33554432;

inline constexpr std::string_view kCodeProtocol = "protocol";
inline constexpr std::string_view kCodeNotLoggedIn = "not_logged_in";
inline constexpr std::string_view kCodeLocked = "locked";
inline constexpr std::string_view kCodeNetwork = "network";
inline constexpr std::string_view kCodeUpdateInvalid = "update_invalid";
inline constexpr std::string_view kCodeNotFound = "not_found";
inline constexpr std::string_view kCodeUpdateHttpError = "update_http_error";
inline constexpr std::string_view kCodeUnauthorized = "unauthorized";

struct ErrorBody {
    std::string code;
    std::string message;
    Value details;  // null when absent; written only when not null
};

struct Request {
    std::uint64_t id = 0;
    std::string op;
    Value args;
};

struct Response {
    std::uint64_t id = 0;
    bool ok = false;
    std::optional<Value> result;
    std::optional<ErrorBody> error;
};

struct HelloArgs {
    std::uint32_t protocol = 0;
};

struct HelloResult {
    std::uint32_t protocol = 0;
    std::string version;
};

// An operation's outcome: its result, or the error object that the reply carries.
template <class T>
using IpcResult = Outcome<T, ErrorBody>;

// An error object with null details.
ErrorBody ipc_error(std::string_view code, std::string_view message);
inline ErrorBody generic_protocol_error() { return ipc_error(kCodeProtocol, kGenericMessage); }

// The record as compact JSON and one line feed.
SecureString encode_ipc_message(const Request& request);
SecureString encode_ipc_message(const Response& response);
SecureString encode_ipc_message(const ErrorBody& error);

enum class DecodeFailure { too_large, malformed };

template <class T>
using Decoded = std::variant<T, DecodeFailure>;

// Removes one trailing line feed, then one carriage return, and reads the rest as one record.
// A key given twice in the envelope (or, for a reply, in its error object) is refused; inside
// `args` and `result` the last one counts.
template <class Record>
Decoded<Record> decode_ipc_line(std::string_view line);
template <>
Decoded<Request> decode_ipc_line<Request>(std::string_view line);
template <>
Decoded<Response> decode_ipc_line<Response>(std::string_view line);

// For a line that did not decode: the `id` of its object when that is an integer from 0 to
// 2^64-1, else 0. The line is read without the length limit.
std::uint64_t request_id_of_unreadable_line(std::string_view line);

// Success with a result, failure with an error; the generic protocol error when the half that
// `ok` names is missing.
IpcResult<Value> response_to_result(Response response);

Response success_response(std::uint64_t id, Value result);
Response failure_response(std::uint64_t id, ErrorBody error);

Result<HelloArgs> read_hello_args(const Value& args);
Result<HelloResult> read_hello_result(const Value& result);
Value hello_result_value();

}  // namespace murvale::sync
