/*
 * Runs the gateway as a process that answers one request line at a time. sync_component_main
 * parses the arguments, obtains the release key, builds the GatewayState and hands it to
 * run_request_loop, whose result becomes the exit code. The loop writes the reply to one line
 * before it reads the next, so replies come in request order. Input and output go through the
 * callbacks of ComponentIo, which standard_io fills with the process's standard descriptors.
 */
#include "murvale/sync_gateway/component.h"

#include "murvale/sync/line_reader.h"
#include "murvale/sync_gateway/build_settings.h"
#include "murvale/sync_gateway/dispatcher.h"

#include <cerrno>
#include <unistd.h>

namespace murvale::gateway {

namespace {

// Must name the same options as the slot choice in parse_component_args: a name accepted only here
// would be stored as the server.
bool is_option(std::string_view arg) { return arg == "--data-dir" || arg == "--install-id" || arg == "--server"; }

}  // namespace

ComponentIo standard_io() {
    ComponentIo io;
    // Passes on read's own result: a byte count, 0 at the end of input, negative on failure. An
    // interrupted call is repeated, so a signal does not look like a failure.
    io.read = [](char* data, std::size_t size) -> std::int64_t {
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, data, size);
            if (n < 0 && errno == EINTR) continue;
            return n;
        }
    };
    // Unbuffered: one write-all per reply is the flush.
    io.write = [](std::string_view bytes) {
        // write may take only part of the bytes, so the loop drops what was taken and goes on with
        // the rest.
        while (!bytes.empty()) {
            const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            // Zero bytes taken from a non-empty buffer is treated as a failure; carrying on could
            // loop forever.
            if (n == 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    };
    // The newline is joined to the text first so that both normally leave in one write. Failures
    // are dropped, since there is no further channel to report them on.
    io.error_line = [](std::string_view line) {
        std::string text(line);
        text.push_back('\n');
        std::string_view rest = text;
        while (!rest.empty()) {
            const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
    };
    return io;
}

// Accepts 1 to 64 ASCII letters, digits or hyphens. The ranges are compared directly, so the
// locale has no influence.
bool is_valid_install_id(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    for (const char c : id) {
        const bool ok = c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!ok) return false;
    }
    return true;
}

Result<ComponentOptions> parse_component_args(const std::vector<std::string>& args, std::string_view default_server) {
    std::optional<std::string> data_dir;
    std::optional<std::string> install_id;
    std::optional<std::string> server;
    // Arguments are taken in pairs, with `i` on the option name. For {"--data-dir", "/d",
    // "--server"} the second round has i = 2, and i + 1 = 3 is past the end, so the value is
    // missing.
    for (std::size_t i = 0; i < args.size(); i += 2) {
        const std::string& arg = args[i];
        if (!is_option(arg)) return make_error("未知参数：" + arg);
        std::optional<std::string>& slot = arg == "--data-dir" ? data_dir : arg == "--install-id" ? install_id : server;
        if (slot) return make_error("参数重复：" + arg);
        // A value is one character, or longer and not starting with "--".
        if (i + 1 >= args.size()) return make_error("参数缺少值：" + arg);
        const std::string& value = args[i + 1];
        // In `--data-dir --server x` the second word is refused as a value instead of being
        // swallowed as the directory.
        if (value.empty() || (value.size() > 1 && value.rfind("--", 0) == 0)) return make_error("参数缺少值：" + arg);
        slot = value;
    }
    if (!data_dir) return make_error("缺少参数：--data-dir");
    // The default passes through the same parser, so an unusable default stops the start just like
    // a bad argument.
    auto address = parse_server_address(server ? std::string_view(*server) : default_server);
    if (!address) return address.error();
    if (install_id && !is_valid_install_id(*install_id)) return make_error("安装标识无效");
    return ComponentOptions{std::move(*data_dir), std::move(install_id), std::move(*address)};
}

int run_request_loop(GatewayState& state, ComponentIo& io) {
    sync::RequestLineReader reader(io.read);
    for (;;) {
        const auto next = reader.next();
        if (next == sync::RequestLineReader::Next::end) return kExitOk;
        if (next == sync::RequestLineReader::Next::failed) return kExitIoFailure;

        bool stop = false;
        sync::SecureString reply;
        if (next == sync::RequestLineReader::Next::oversized) {
            // The line was too long to be decoded, so no id is looked for and the reply carries 0.
            // The loop then continues with the next line.
            reply = sync::encode_ipc_message(sync::failure_response(0, sync::generic_protocol_error()));
        } else {
            auto decoded = sync::decode_ipc_line<sync::Request>(reader.line());
            if (auto* request = std::get_if<sync::Request>(&decoded)) {
                DispatchOutcome outcome = dispatch_request(state, *request);
                stop = outcome.stop;
                reply = sync::encode_ipc_message(outcome.response);
            } else {
                // Why the line failed is not passed on; only the id, when one can be read.
                const std::uint64_t id = sync::request_id_of_unreadable_line(reader.line());
                reply = sync::encode_ipc_message(sync::failure_response(id, sync::generic_protocol_error()));
            }
        }
        const bool written = io.write(std::string_view(reply.data(), reply.size()));
        // Wiped before the write result is looked at, so the reply is also wiped when writing
        // failed.
        platform::wipe_string(reply);
        if (!written) return kExitIoFailure;
        // Checked only after the reply is out, so the caller still gets the answer to its shutdown
        // request.
        if (stop) return kExitOk;
    }
}

int sync_component_main(const std::vector<std::string>& args, const GatewayConfig& config, ComponentIo& io) {
    auto options = parse_component_args(args, build::kDefaultServer);
    if (!options) {
        io.error_line(options.message());
        return kExitStartupError;
    }
    // A key in the configuration takes the place of the built-in one. Either way, a key that
    // cannot be loaded ends the start before any state is opened.
    auto release_key = config.release_public_key_hex.empty() ? cloud::load_release_public_key()
                                                             : cloud::decode_public_key_hex(config.release_public_key_hex);
    if (!release_key) {
        io.error_line(cloud::kBadEmbeddedReleaseKey);
        return kExitStartupError;
    }
    GatewayState state =
        open_gateway_state(config, options->server, options->data_dir, options->install_id, *release_key);
    return run_request_loop(state, io);
}

}  // namespace murvale::gateway
