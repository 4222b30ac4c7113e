/*
 * Checks the gateway's handling of text that comes from outside: the server address, the
 * installation id and the component's command-line options. The address tests walk tables and
 * print the input on failure, so a broken row names itself. Refusals are compared as whole
 * messages, which makes the Chinese wording part of what is pinned. The option tests look at the
 * parsed ServerAddress and at which of two bad values is reported.
 */
#include "murvale/sync_gateway/component.h"
#include "murvale/sync_gateway/server_address.h"

#include <gtest/gtest.h>

namespace murvale::gateway {
namespace {

TEST(ServerAddress, AcceptsHttpsHostsAndLocalHttpTestServices) {
    struct Case {
        const char* address;
        const char* host;
        std::uint16_t port;
        bool secure;
    };
    // The host comes back in lower case, one trailing slash is dropped, and https without a port
    // means 443. A port may carry a plus sign or leading zeros, so "+8443" and "08443" both give
    // 8443; 1 and 65535 are the accepted ends of the range.
    const Case cases[] = {
        {"https://sync.example.com", "sync.example.com", 443, true},
        {"https://Sync.Example.COM/", "sync.example.com", 443, true},
        {"https://h:+8443", "h", 8443, true},
        {"https://h:1", "h", 1, true},
        {"https://h:65535", "h", 65535, true},
        {"https://h:08443", "h", 8443, true},
        {"http://127.0.0.1:8787", "127.0.0.1", 8787, false},
        {"http://LOCALHOST:9000/", "localhost", 9000, false},
    };
    for (const auto& c : cases) {
        auto a = parse_server_address(c.address);
        // Stops the test here on a refusal, because *a below needs a parsed value.
        ASSERT_TRUE(a.ok()) << c.address << ": " << a.message();
        EXPECT_EQ(*a, (ServerAddress{c.host, c.port, c.secure})) << c.address;
    }
}

TEST(ServerAddress, RefusesEverythingElseWithTheAddressInTheMessage) {
    const std::string scheme = "同步服务地址必须以 https:// 开头：";
    const std::string invalid = "同步服务地址无效：";
    const std::string plain = "同步服务地址必须使用 https://（仅本机测试服务可用 http://127.0.0.1:端口）：";
    struct Case {
        std::string address;
        std::string prefix;
    };
    const Case cases[] = {
        {"HTTPS://h", scheme}, {"ftp://h", scheme}, {"h", scheme}, {"", scheme}, {" https://h", scheme},
        {"https://", invalid}, {"https:///", invalid}, {"https://h//", invalid}, {"https://h/path", invalid},
        {"https://h?q", invalid}, {"https://h#f", invalid}, {"https://u@h", invalid}, {"https://h\\x", invalid},
        {"https://h x", invalid}, {"https://h\xE3\x80\x80", invalid}, {"https://h:", invalid}, {"https://h:+", invalid},
        {"https://h:-1", invalid}, {"https://h:0", invalid}, {"https://h:65536", invalid}, {"https://h:99999999999", invalid},
        {"https://h:80:81", invalid}, {"https://:443", invalid}, {"https://h_x", invalid}, {"https://[::1]:443", invalid},
        {"https://\xC3\xA9.com", invalid},
        {"http://127.0.0.1", plain}, {"http://example.com:80", plain}, {"http://127.0.0.2:80", plain},
    };
    for (const auto& c : cases) {
        auto a = parse_server_address(c.address);
        ASSERT_FALSE(a.ok()) << c.address;
        // The address is repeated as typed; for the empty input the message is the bare prefix.
        EXPECT_EQ(a.message(), c.prefix + c.address);
    }
}

TEST(InstallId, LettersDigitsAndHyphensUpTo64) {
    EXPECT_TRUE(is_valid_install_id(std::string(64, 'a')));
    EXPECT_TRUE(is_valid_install_id("a-1-B"));
    EXPECT_TRUE(is_valid_install_id("-"));
    EXPECT_FALSE(is_valid_install_id(std::string(65, 'a')));
    EXPECT_FALSE(is_valid_install_id(""));
    EXPECT_FALSE(is_valid_install_id("a_b"));
    EXPECT_FALSE(is_valid_install_id("a|b"));
    EXPECT_FALSE(is_valid_install_id("\xC3\xA9"));
}

TEST(ComponentArgs, ReadsTheThreeOptionsInAnyOrder) {
    auto o = parse_component_args({"--server", "https://s:444", "--install-id", "x", "--data-dir", "d"}, "https://default");
    ASSERT_TRUE(o.ok());
    EXPECT_EQ(o->data_dir, "d");
    EXPECT_EQ(o->install_id, std::optional<std::string>("x"));
    EXPECT_EQ(o->server, (ServerAddress{"s", 444, true}));

    // Without --server the second parameter supplies the address, and a missing installation id is
    // no error.
    o = parse_component_args({"--data-dir", "d"}, "https://default");
    ASSERT_TRUE(o.ok());
    EXPECT_FALSE(o->install_id.has_value());
    EXPECT_EQ(o->server.host, "default");

    // The address is judged before the installation id.
    auto bad = parse_component_args({"--data-dir", "d", "--install-id", "_", "--server", "x"}, "https://default");
    // Both values are bad here, since "_" is no valid id, so the message shows which check comes
    // first.
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.message(), "同步服务地址必须以 https:// 开头：x");
}

}  // namespace
}  // namespace murvale::gateway
