/*
 * Checks how a path is shown to the user: a file is requested from the file manager over the
 * session bus, and its folder is opened with xdg-open when that request fails. Most tests pass in
 * a fake bus connector and put only fake programs on PATH, so each route leaves a record: calls on
 * the bus, arguments in a log. Failures are compared as whole sentences, because the text itself
 * tells the user which step went wrong. The last tests repeat both routes against a private bus
 * daemon, found through the environment variable that a real session uses.
 */
#include "murvale/platform/file_manager.h"

#include "fake_programs.h"
#include "murvale/platform/apartment.h"
#include "murvale/platform/fake_bus.h"
#include "murvale/platform/test_bus.h"
#include "murvale/platform/test_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace murvale::platform {
namespace {

using testing::BusPeer;
using testing::FakePrograms;
using testing::PrivateSessionBus;
namespace fs = std::filesystem;

// Slashes, letters, digits and the dot stay, and other bytes become a percent sign with two
// upper-case hex digits. A path that is not absolute has no file URI and gives an empty string.
TEST(FileUri, PercentEncodesAllButUnreservedBytes) {
    EXPECT_EQ(file_uri_for_path("/tmp/a b/c'd\"e\\f,g.txt"), "file:///tmp/a%20b/c%27d%22e%5Cf%2Cg.txt");
    // Encoding works on UTF-8 bytes, not characters: 目 is E7 9B AE and becomes %E7%9B%AE, so two
    // characters give six escapes.
    EXPECT_EQ(file_uri_for_path("/目录"), "file:///%E7%9B%AE%E5%BD%95");
    EXPECT_EQ(file_uri_for_path("relative/x"), "");
    EXPECT_EQ(file_uri_for_path(""), "");
}

// Provides a folder with one file, a fake bus and the fake programs. A test that expects a folder
// to open has to add xdg-open itself, since PATH holds nothing but the fakes.
class FileManager : public ::testing::Test {
protected:
    void SetUp() override {
        fakes.use_fakes_alone();
        // The space and the apostrophe are deliberate test input: a path split or quoted by a
        // shell on its way to xdg-open would arrive as different arguments.
        folder = fakes.dir() / "docs it's";
        fs::create_directories(folder);
        file = folder / "report.pdf";
        std::ofstream(file) << "x";
    }
    // A file manager that refuses every call.
    void refuse_calls() {
        bus->answer_with([](const BusMethodCall&) -> BusResult<std::vector<BusValue>> {
            return BusError{BusErrorKind::no_service, "org.freedesktop.DBus.Error.ServiceUnknown", "no owner"};
        });
    }
    FakePrograms fakes;
    std::shared_ptr<FakeBus> bus = std::make_shared<FakeBus>();
    fs::path folder;
    fs::path file;
};

// ShowItems(as uris, s startup_id) of the file manager, for `path`.
void expect_show_items(const BusMethodCall& call, const fs::path& path) {
    EXPECT_EQ(call.destination, "org.freedesktop.FileManager1");
    EXPECT_EQ(call.path, "/org/freedesktop/FileManager1");
    EXPECT_EQ(call.interface, "org.freedesktop.FileManager1");
    EXPECT_EQ(call.member, "ShowItems");
    // The URIs go as an array even for a single file, followed by an empty startup id. In the URI
    // the folder name docs it's becomes docs%20it%27s.
    EXPECT_EQ(call.args, (std::vector<BusValue>{BusValue::strings({file_uri_for_path(path.string())}),
                                                BusValue::string("")}));
}

TEST_F(FileManager, ShowsAFileSelectedThroughTheBus) {
    fakes.add("xdg-open", 0);
    ASSERT_TRUE(show_in_file_manager(file.string(), bus->connector()).ok());
    const auto calls = bus->calls();
    ASSERT_EQ(calls.size(), 1u);
    expect_show_items(calls[0].call, file);
    EXPECT_EQ(calls[0].call.timeout, std::chrono::seconds(10));
    // An answer from the file manager ends the work. Opening the folder as well would give the
    // user two windows.
    EXPECT_TRUE(fakes.calls("xdg-open").empty());
}

TEST_F(FileManager, OpensTheFolderWhenNoFileManagerAnswers) {
    fakes.add("xdg-open", 0);
    refuse_calls();
    // The refused bus call does not show in the result: once xdg-open succeeds, the whole call
    // counts as a success.
    ASSERT_TRUE(show_in_file_manager(file.string(), bus->connector()).ok());
    ASSERT_EQ(fakes.calls("xdg-open").size(), 1u);
    // The fallback passes the folder that holds the file. Passing the file would open the document
    // instead of showing where it is.
    EXPECT_EQ(fakes.calls("xdg-open")[0].args, std::vector<std::string>{folder.string()});
    // Without a session bus at all, the same.
    ASSERT_TRUE(show_in_file_manager(file.string(), absent_bus_connector()).ok());
    // The log keeps the earlier record, so the total is two after one more opening.
    EXPECT_EQ(fakes.calls("xdg-open").size(), 2u);
}

TEST_F(FileManager, FoldersOpenThemselves) {
    fakes.add("xdg-open", 0);
    ASSERT_TRUE(show_in_file_manager(folder.string(), bus->connector()).ok());
    // The bus would have answered here, so the empty list shows that a folder goes straight to
    // xdg-open.
    EXPECT_TRUE(bus->calls().empty());
    ASSERT_EQ(fakes.calls("xdg-open").size(), 1u);
    EXPECT_EQ(fakes.calls("xdg-open")[0].args, std::vector<std::string>{folder.string()});
}

TEST_F(FileManager, FailuresNameTheirCause) {
    refuse_calls();
    fakes.add("xdg-open", 4);  // xdg-open: the action failed
    // Both routes fail, so the message joins the locate code, the reason from the bus and the
    // reason the folder did not open. Exit code 4 of xdg-open appears as the text for code 5.
    EXPECT_EQ(show_in_file_manager(file.string(), bus->connector()).message(),
              "无法定位目标：0x80070005；会话总线上没有文件管理器（org.freedesktop.FileManager1）应答；所在文件夹也没有打开：" +
                  shell_open_failure_text(5));
    // A folder skips the bus, so its message has no locate part although the bus still refuses
    // calls.
    EXPECT_EQ(show_in_file_manager(folder.string(), bus->connector()).message(),
              "无法打开文件夹：" + shell_open_failure_text(5));
    // The injected code appears unchanged in the message, and neither the bus nor the folder is
    // mentioned.
    fail_next_apartment_entry(0x80004005u);
    EXPECT_EQ(show_in_file_manager(file.string(), bus->connector()).message(), "无法初始化系统定位服务：0x80004005");
    EXPECT_EQ(show_in_file_manager("relative.pdf", bus->connector()).message(), "Windows 无法识别该目标路径");
}

TEST_F(FileManager, AFailedLocateSaysWhyNoFileManagerAnswered) {
    fakes.add("xdg-open", 4);
    struct Case {
        std::optional<BusError> refusal;  // none: there is no session bus at all
        std::string why;
    };
    // Each kind of bus error has its own sentence, and the remote kind also quotes the error name
    // it received, here org.example.Refused.
    const Case cases[] = {
        {std::nullopt, "没有会话总线，无法询问文件管理器"},
        {BusError{BusErrorKind::no_service, "org.freedesktop.DBus.Error.ServiceUnknown", "no owner"},
         "会话总线上没有文件管理器（org.freedesktop.FileManager1）应答"},
        {BusError{BusErrorKind::timed_out, "org.freedesktop.DBus.Error.NoReply", "late"}, "文件管理器在 10 秒内没有应答"},
        {BusError{BusErrorKind::remote, "org.example.Refused", "no"}, "文件管理器拒绝了请求（org.example.Refused）"},
        {BusError{BusErrorKind::disconnected, "", "gone"}, "与会话总线的连接已断开，文件管理器没有应答"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        BusConnector connect = absent_bus_connector();
        if (c.refusal) {
            const BusError refusal = *c.refusal;
            // The refusal is captured by value, so the handler kept by the bus does not refer to a
            // loop variable.
            bus->answer_with([refusal](const BusMethodCall&) -> BusResult<std::vector<BusValue>> { return refusal; });
            connect = bus->connector();
        }
        // Only the middle part varies with the case. The code 0x80070005 and the folder's failure
        // text stay the same whatever the bus reported.
        EXPECT_EQ(show_in_file_manager(file.string(), connect).message(),
                  "无法定位目标：0x80070005；" + c.why + "；所在文件夹也没有打开：" + shell_open_failure_text(5));
    }
}

// The real session bus path, against a private daemon and a fake FileManager1.
class FileManagerOnABus : public FileManager {
protected:
    void SetUp() override {
        // Started before PATH holds only the fakes.
        daemon = PrivateSessionBus::start();
        // GTEST_SKIP returns from SetUp, so without a daemon the test body does not run and the
        // test counts as skipped, not failed.
        if (!daemon) GTEST_SKIP() << "dbus-daemon could not be started";
        FileManager::SetUp();
        old_address = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
        ::setenv("DBUS_SESSION_BUS_ADDRESS", daemon->address().c_str(), 1);
        auto connected = BusPeer::connect(daemon->address());
        ASSERT_TRUE(connected.ok()) << connected.error().message;
        peer = std::move(connected.value());
        fakes.add("xdg-open", 0);
    }
    void TearDown() override {
        // The peer goes first, while the daemon it is connected to still runs. The daemon member
        // is destroyed later, together with the fixture.
        peer.reset();
        if (old_address.empty()) ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        else ::setenv("DBUS_SESSION_BUS_ADDRESS", old_address.c_str(), 1);
    }
    std::optional<PrivateSessionBus> daemon;
    std::unique_ptr<BusPeer> peer;
    std::string old_address;
};

TEST_F(FileManagerOnABus, TheFileManagerIsAskedToShowTheFile) {
    // The daemon delivers the call to whoever owns this name, so the peer has to own it before the
    // call is made.
    ASSERT_TRUE(peer->own_name("org.freedesktop.FileManager1").ok());
    // No connector is passed, so the call has to find the private daemon through the environment
    // variable set in SetUp.
    ASSERT_TRUE(show_in_file_manager(file.string()).ok());
    const auto calls = peer->calls();
    ASSERT_EQ(calls.size(), 1u);
    expect_show_items(calls[0].call, file);
    EXPECT_TRUE(fakes.calls("xdg-open").empty());
}

TEST_F(FileManagerOnABus, WithoutAFileManagerTheFolderOpens) {
    struct Case {
        const char* what;
        bool own_name;
        std::optional<BusResult<std::vector<BusValue>>> answer;
    };
    // The order matters: once the peer owns the name it keeps it for the rest of the test, so the
    // case without an owner must come first.
    const std::vector<Case> cases{
        {"nobody owns the name", false, std::vector<BusValue>{}},
        {"the file manager refuses", true,
         BusError{BusErrorKind::remote, "org.freedesktop.DBus.Error.InvalidArgs", "bad uri"}},
    };
    // The fake's log grows over the whole test, so the expected count runs on from case to case:
    // 1, 2 and then 3 for the last call below.
    std::size_t opened = 0;
    for (const auto& c : cases) {
        if (c.own_name) {
            ASSERT_TRUE(peer->own_name("org.freedesktop.FileManager1").ok());
        }
        const auto answer = c.answer;
        peer->answer_with([answer](const BusPeer::Received&) { return answer; });
        ASSERT_TRUE(show_in_file_manager(file.string()).ok()) << c.what;
        ASSERT_EQ(fakes.calls("xdg-open").size(), ++opened) << c.what;
        EXPECT_EQ(fakes.calls("xdg-open").back().args, std::vector<std::string>{folder.string()}) << c.what;
    }
    // No session bus in the environment: no attempt to start one, the folder opens.
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // The peer still owns the name at this point, so the missing address alone is what leads to
    // the folder.
    ASSERT_TRUE(show_in_file_manager(file.string()).ok());
    EXPECT_EQ(fakes.calls("xdg-open").size(), ++opened);
}

}  // namespace
}  // namespace murvale::platform
