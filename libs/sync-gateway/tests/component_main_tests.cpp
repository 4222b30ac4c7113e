// The program in-process, with scripted streams.

#include "test_support.h"

#include "murvale/sync_gateway/component.h"

namespace murvale::gateway {
namespace {

// Feeds `input` to the component and collects its output and error lines. The callbacks made by
// io() hold a pointer to this object, so it must stay alive and in place while they are in use.
struct ScriptedIo {
    std::string input;
    std::size_t pos = 0;
    std::string output;
    std::vector<std::string> errors;
    // Writes still allowed: -1 means no limit, 0 refuses the next one, and a positive value drops
    // by one with each write that goes through.
    int writes_before_failure = -1;
    ComponentIo io() {
        ComponentIo io;
        io.read = [this](char* data, std::size_t size) -> std::int64_t {
            // Hands out what is left, up to the asked size; once pos reaches the end n is 0, which
            // ends the input.
            const std::size_t n = std::min(size, input.size() - pos);
            std::memcpy(data, input.data() + pos, n);
            pos += n;
            return static_cast<std::int64_t>(n);
        };
        io.write = [this](std::string_view bytes) {
            if (writes_before_failure == 0) return false;
            if (writes_before_failure > 0) --writes_before_failure;
            output += bytes;
            return true;
        };
        io.error_line = [this](std::string_view line) { errors.emplace_back(line); };
        return io;
    }
};

TEST(ComponentMain, AnUnusableBuiltInReleaseKeyStopsTheStart) {
    testing::TempDir dir;
    GatewayConfig config;
    config.release_public_key_hex = "not hex";
    ScriptedIo s;
    s.input = "{\"id\":1,\"op\":\"status\",\"args\":{}}\n";
    ComponentIo io = s.io();
    EXPECT_EQ(sync_component_main({"--data-dir", dir.path().string()}, config, io), kExitStartupError);
    EXPECT_EQ(s.errors, (std::vector<std::string>{"embedded RELEASE_PUBLIC_KEY_HEX must be valid 32-byte hex"}));
    EXPECT_EQ(s.output, "");
    EXPECT_EQ(s.pos, 0u) << "nothing is read before the start-up succeeded";
}

TEST(ComponentMain, KeepsTheConfiguredReleaseKeyInItsState) {
    testing::TempDir dir;
    GatewayConfig config;
    // 64 hex digits give the 32 bytes the start-up check asks for, so both requests are served.
    config.release_public_key_hex = "60f6ca2dfdfe21f285312223bddc272c04a26efe08c51f00c550f11b2392e89f";
    ScriptedIo s;
    s.input = "{\"id\":1,\"op\":\"hello\",\"args\":{\"protocol\":1}}\n{\"id\":2,\"op\":\"status\",\"args\":{}}\n";
    ComponentIo io = s.io();
    EXPECT_EQ(sync_component_main({"--data-dir", dir.path().string()}, config, io), kExitOk);
    EXPECT_NE(s.output.find("{\"id\":2,\"ok\":true"), std::string::npos);
    EXPECT_TRUE(s.errors.empty());
}

TEST(ComponentMain, AFailedWriteEndsTheLoopWithExitCode1) {
    testing::TempDir dir;
    ScriptedIo s;
    s.input = "{\"id\":1,\"op\":\"hello\",\"args\":{\"protocol\":1}}\n{\"id\":2,\"op\":\"status\",\"args\":{}}\n"
              "{\"id\":3,\"op\":\"status\",\"args\":{}}\n";
    // One write passes and the count falls to 0, so the second reply is refused and the third
    // request gets no answer. The output still holds one whole line with its line feed, so a reply
    // goes out in a single write.
    s.writes_before_failure = 1;
    ComponentIo io = s.io();
    EXPECT_EQ(sync_component_main({"--data-dir", dir.path().string()}, GatewayConfig{}, io), kExitIoFailure);
    EXPECT_EQ(s.output, "{\"id\":1,\"ok\":true,\"result\":{\"protocol\":1,\"version\":\"0.5.0\"}}\n");
}

}  // namespace
}  // namespace murvale::gateway
