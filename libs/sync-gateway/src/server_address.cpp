#include "murvale/sync_gateway/server_address.h"

#include "murvale/core/text.h"

namespace murvale::gateway {

Result<ServerAddress> parse_server_address(std::string_view address) {
    const std::string whole(address);
    const auto invalid = [&] { return make_error("同步服务地址无效：" + whole); };

    ServerAddress out;
    std::string_view rest;
    if (address.substr(0, 8) == "https://") {
        out.secure = true;
        rest = address.substr(8);
    } else if (address.substr(0, 7) == "http://") {
        out.secure = false;
        rest = address.substr(7);
    } else {
        return make_error("同步服务地址必须以 https:// 开头：" + whole);
    }
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    if (rest.empty()) return invalid();
    for (std::size_t pos = 0; pos < rest.size();) {
        const char32_t c = text::next_code_point(rest, pos);
        if (text::is_white_space(c) || c == '#' || c == '/' || c == '?' || c == '@' || c == '\\') return invalid();
    }

    std::string_view host = rest;
    bool has_port = false;
    // Cutting at the first colon rules out IPv6 literals: "[::1]:80" leaves ":1]:80" as the port,
    // which is not a number.
    if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
        host = rest.substr(0, colon);
        std::string_view port = rest.substr(colon + 1);
        if (!port.empty() && port.front() == '+') port.remove_prefix(1);
        if (port.empty()) return invalid();
        std::uint32_t value = 0;
        for (const char c : port) {
            if (c < '0' || c > '9') return invalid();
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
            // Checked after each digit, so a long run of digits is refused before value can
            // overflow.
            if (value > 65535) return invalid();
        }
        if (value == 0) return invalid();
        out.port = static_cast<std::uint16_t>(value);
        has_port = true;
    }
    if (host.empty()) return invalid();
    for (const char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!ok) return invalid();
    }
    out.host = text::ascii_lower(host);

    if (out.secure) {
        if (!has_port) out.port = 443;
        return out;
    }
    if ((out.host != "127.0.0.1" && out.host != "localhost") || !has_port) {
        return make_error("同步服务地址必须使用 https://（仅本机测试服务可用 http://127.0.0.1:端口）：" + whole);
    }
    return out;
}

}  // namespace murvale::gateway
