// Fuzz target: bytes on the component's standard input, through the line reader, the request
// decoder, the id fallback and the dispatcher of a component without secrets or network; every
// reply must decode again as the main program reads it.

#include "murvale/sync/line_reader.h"
#include "murvale/sync/protocol.h"
#include "murvale/sync_gateway/dispatcher.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

using namespace murvale;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

void check_reply(const sync::SecureString& reply, std::uint64_t id) {
    check(!reply.empty() && reply.back() == '\n');
    check(std::string_view(reply.data(), reply.size() - 1).find('\n') == std::string_view::npos);
    check(std::string_view(reply.data(), reply.size()).find('\r') == std::string_view::npos);
    auto decoded = sync::decode_ipc_line<sync::Response>(std::string_view(reply.data(), reply.size()));
    const auto* response = std::get_if<sync::Response>(&decoded);
    check(response != nullptr);
    check(response->id == id);
    check(response->ok == response->result.has_value());
    check(response->ok != response->error.has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses how the input arrives: the read size, and a small line bound so that
    // dropping oversized lines is explored without megabytes of input.
    const std::size_t step = 1 + data[0] % 16;
    const std::size_t bound = data[0] & 0x80 ? 1 + data[0] % 48 : sync::RequestLineReader::kDefaultMaxCollected;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    std::size_t pos = 0;
    sync::RequestLineReader reader(
        [&](char* out, std::size_t want) -> std::int64_t {
            const std::size_t n = std::min({want, step, input.size() - pos});
            std::memcpy(out, input.data() + pos, n);
            pos += n;
            return static_cast<std::int64_t>(n);
        },
        bound);

    gateway::GatewayConfig config;
    config.client_factory = [](const gateway::ServerAddress&) -> Result<std::unique_ptr<cloud::CloudClient>> {
        return make_error("offline");
    };
    gateway::GatewayState state =
        gateway::open_gateway_state(config, gateway::ServerAddress{"h", 443, true}, "/nonexistent", std::nullopt, {});

    for (int lines = 0;; ++lines) {
        const auto next = reader.next();
        if (next == sync::RequestLineReader::Next::end) break;
        check(next != sync::RequestLineReader::Next::failed);
        if (next == sync::RequestLineReader::Next::oversized) {
            check_reply(sync::encode_ipc_message(sync::failure_response(0, sync::generic_protocol_error())), 0);
            continue;
        }
        const std::string_view line = reader.line();
        check(line.size() <= bound);
        check(line.find('\n') == std::string_view::npos || line.find('\n') == line.size() - 1);

        // The main program's reader must cope with any line too.
        auto as_reply = sync::decode_ipc_line<sync::Response>(line);
        if (auto* r = std::get_if<sync::Response>(&as_reply)) (void)sync::response_to_result(std::move(*r));

        auto decoded = sync::decode_ipc_line<sync::Request>(line);
        if (auto* request = std::get_if<sync::Request>(&decoded)) {
            auto outcome = gateway::dispatch_request(state, *request);
            check(outcome.response.id == request->id);
            check_reply(sync::encode_ipc_message(outcome.response), request->id);
            if (outcome.stop) break;
        } else {
            const std::uint64_t id = sync::request_id_of_unreadable_line(line);
            check_reply(sync::encode_ipc_message(sync::failure_response(id, sync::generic_protocol_error())), id);
        }
    }
    return 0;
}
