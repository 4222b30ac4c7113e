// The test-script mode's own steps against a stand-in of the component.

#include "sync/sync_test_script.h"

#include <gtest/gtest.h>

namespace murvale::app {
namespace {

#ifdef MURVALE_SYNC_STUB
sync_host::SyncLaunchConfig stub(const std::string& mode) {
    sync_host::SyncLaunchConfig config;
    config.program = MURVALE_SYNC_STUB;
    config.arguments = {mode};
    config.response_timeout = std::chrono::seconds(10);
    return config;
}

sync::Value args(const char* json) { return *sync::parse_value(json); }

TEST(SyncScriptSteps, DumpSpacePagesUntilTheEndAndStopsOnACursorThatDoesNotMoveOn) {
    sync_host::SyncClient paging(stub("paging"));
    auto all = dump_space_step(paging, args(R"({"deviceId":"dev"})"));
    ASSERT_TRUE(all) << all.error().message;
    EXPECT_EQ(sync::view_of(all->at("spaceId")), "sp");
    EXPECT_EQ(all->at("records").size(), 3u);
    EXPECT_TRUE(all->at("records")[0].at("body").is_null());

    for (const char* mode : {"paging-stuck", "paging-huge"}) {
        sync_host::SyncClient client(stub(mode));
        auto r = dump_space_step(client, args(R"({"deviceId":"dev"})"));
        ASSERT_FALSE(r) << mode;
        EXPECT_EQ(r.error(), sync_host::make_protocol_error("同步组件通信出错，请重启 Murvale 后重试")) << mode;
    }

    sync_host::SyncClient other(stub("paging"));
    // The first device's space id is not a string; a missing device id matches none.
    for (const char* a : {R"({"deviceId":"other"})", R"({"deviceId":"nobody"})", R"({})"}) {
        auto r = dump_space_step(other, args(a));
        ASSERT_FALSE(r) << a;
        EXPECT_EQ(r.error(), (sync_host::SyncError{"local", "找不到该设备的云端空间"})) << a;
    }
}
#endif

TEST(SyncScriptSteps, SecretsAreRedactedAtAnyDepth) {
    auto v = *sync::parse_value(
        R"({"token":"t","tokens":["a"],"nested":[{"recoveryKey":{"token":"deep"}},{"session":{"token":"s"}}]})");
    redact_secrets(v);
    const auto dumped = sync::dump_value(v);
    EXPECT_EQ(std::string(dumped.data(), dumped.size()),
              R"({"nested":[{"recoveryKey":"<redacted>"},{"session":{"token":"<redacted>"}}],"token":"<redacted>","tokens":["a"]})");
}

}  // namespace
}  // namespace murvale::app
