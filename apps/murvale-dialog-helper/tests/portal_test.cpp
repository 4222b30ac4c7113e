// The helper against a fake FileChooser portal of ours on a private session bus.

#include "murvale/platform/test_bus.h"
#include "murvale/platform/test_support.h"
#include "portal_dialog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

namespace murvale::helper {
namespace {

using namespace std::string_literals;
using platform::BusValue;
using platform::testing::BusPeer;
using platform::testing::PrivateSessionBus;
using platform::testing::TempDir;

// One canned answer of the fake portal. The tests below use code 0 with a URI for a choice, code 1
// for a cancelled dialog and code 2 for a request that ended in failure. With fail_call set, the
// method call itself is refused with a D-Bus error and no Response signal is sent.
struct PortalScript {
    std::uint32_t code = 0;
    std::vector<std::string> uris;
    bool fail_call = false;
};

// Plays the portal end of the bus. The constructor cannot report a failure, so it returns early
// and leaves ready() false; a test must check that before scripting anything. The handler captures
// `this` and reads script_ under mutex_, the same lock script() takes to replace it, so set the
// script before starting the helper.
class FakePortal {
public:
    explicit FakePortal(const std::string& address) {
        auto peer = BusPeer::connect(address);
        if (!peer.ok()) return;
        peer_ = std::move(*peer);
        if (!peer_->own_name("org.freedesktop.portal.Desktop").ok()) return;
        peer_->answer_with([this](const BusPeer::Received& r) -> std::optional<platform::BusResult<std::vector<BusValue>>> {
            // The version query is answered ahead of the lock and the script, so even a script
            // with fail_call set lets the helper learn the version and go on to the dialog call.
            if (r.call.member == "Get") return std::vector<BusValue>{BusValue::variant(BusValue::uint32(3))};
            std::lock_guard lock(mutex_);
            if (script_.fail_call) {
                return platform::BusResult<std::vector<BusValue>>(
                    platform::BusError{platform::BusErrorKind::remote, "org.freedesktop.DBus.Error.Failed", "门户坏了"});
            }
            // The request path is built from the caller's unique name without its colon and with
            // dots turned into underscores, so ":1.42" becomes "1_42". Together with the
            // handle_token from the options, this lets the caller work out the path before it
            // makes the call.
            std::string sender = r.sender.substr(1);
            for (char& c : sender) {
                if (c == '.') c = '_';
            }
            const std::string token = r.call.args.at(2).find("handle_token")->as_string().value_or("");
            const std::string path = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
            std::vector<std::pair<std::string, BusValue>> results;
            // Without URIs the key is left out altogether, so a cancelled Response carries an
            // empty dictionary and not an empty list.
            if (!script_.uris.empty()) results.emplace_back("uris", BusValue::strings(script_.uris));
            (void)peer_->emit(path, "org.freedesktop.portal.Request", "Response",
                        {BusValue::uint32(script_.code), BusValue::vardict(std::move(results))});
            // The Response signal has gone out before this reply, so a helper that began listening
            // only once it read the path from the reply could miss it.
            return std::vector<BusValue>{BusValue::object_path(path)};
        });
        ready_ = true;
    }
    bool ready() const { return ready_; }
    void script(PortalScript s) {
        std::lock_guard lock(mutex_);
        script_ = std::move(s);
    }
    // The last dialog call (not the version query).
    std::optional<BusPeer::Received> last_dialog_call() const {
        // Each later match overwrites the earlier one, so the newest dialog call wins; the result
        // is empty when there were only "Get" calls.
        std::optional<BusPeer::Received> out;
        for (const auto& c : peer_->calls()) {
            if (c.call.member != "Get") out = c;
        }
        return out;
    }

private:
    std::unique_ptr<BusPeer> peer_;
    std::mutex mutex_;
    PortalScript script_;
    bool ready_ = false;
};

// Exit code 0 and an empty stderr are expected in the failure cases too: the helper reports errors
// as JSON on stdout. These are EXPECT checks, so the output is still returned for the caller to
// compare.
std::string run_helper(const std::string& input, const std::string& bus_address) {
    TempDir dir;
    std::ofstream(dir / "in", std::ios::binary) << input;
    // After `-c script`, the shell takes the next argument as $0, here the helper's path, and the
    // one after it as $1, the temporary folder. `exec` puts the helper in the shell's place, so
    // the exit code is the helper's own.
    const std::string script = "exec \"$0\" < \"$1/in\" > \"$1/out\" 2> \"$1/err\"";
    const int code = platform::testing::run_program({"/bin/sh", "-c", script, MURVALE_DIALOG_HELPER, dir.path().string()},
                                                    {{"DISPLAY", ""}, {"DBUS_SESSION_BUS_ADDRESS", bus_address}});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(platform::testing::slurp(dir / "err"), "");
    return platform::testing::slurp(dir / "out");
}

const std::string kOpen = R"({"filter":"程序\u0000*.exe; *.lnk\u0000所有文件\u0000*.*\u0000\u0000","owner_hwnd":0,"title":"选择命令目标","version":1})";
const std::string kSave = R"({"filter":"文本文件\u0000*.txt\u0000\u0000","owner_hwnd":0,"save_name":"Murvale 恢复密钥.txt","title":"保存 Murvale 恢复密钥","version":1})";
const std::string kFolder = R"({"filter":"","owner_hwnd":0,"pick_folder":true,"title":"选择要发掘程序的文件夹","version":1})";

TEST(DialogHelperPortal, ChosenCancelledFailedAndTheOptionsSent) {
    std::optional<PrivateSessionBus> bus = PrivateSessionBus::start();
    if (!bus) GTEST_SKIP() << "dbus-daemon is not available";
    FakePortal portal(bus->address());
    ASSERT_TRUE(portal.ready());

    // The escapes %E6%96%87 are the UTF-8 bytes of 文 and %20 is a space, so the expected path
    // shows that decoding works on bytes.
    portal.script({0, {"file:///home/u/%E6%96%87%20a.txt"}, false});
    EXPECT_EQ(run_helper(kOpen, bus->address()), "{\"version\":1,\"result\":{\"Ok\":\"/home/u/文 a.txt\"}}\n");
    std::optional<BusPeer::Received> open = portal.last_dialog_call();
    ASSERT_TRUE(open);
    EXPECT_EQ(open->call.member, "OpenFile");
    EXPECT_EQ(open->call.args.at(0).as_string(), std::optional<std::string>(""));
    EXPECT_EQ(open->call.args.at(1).as_string(), std::optional<std::string>("选择命令目标"));
    const BusValue& options = open->call.args.at(2);
    // "*.exe; *.lnk" must split at the semicolon and lose the space, giving two patterns under one
    // name. The 0 in each pair marks a glob pattern.
    EXPECT_EQ(options.find("filters")->to_text(),
              "[('程序', [(0, '*.exe'), (0, '*.lnk')]), ('所有文件', [(0, '*.*')])]");
    EXPECT_EQ(options.find("multiple")->as_bool(), std::optional<bool>(false));
    // A file choice omits "directory" entirely; the folder case further down expects it to be
    // true.
    EXPECT_EQ(options.find("directory"), nullptr);
    EXPECT_NE(options.find("current_folder"), nullptr);

    // Cancelling is a successful outcome without a path: Ok with null, not Err.
    portal.script({1, {}, false});
    EXPECT_EQ(run_helper(kSave, bus->address()), "{\"version\":1,\"result\":{\"Ok\":null}}\n");
    std::optional<BusPeer::Received> save = portal.last_dialog_call();
    ASSERT_TRUE(save);
    EXPECT_EQ(save->call.member, "SaveFile");
    EXPECT_EQ(save->call.args.at(2).find("current_name")->as_string(), std::optional<std::string>("Murvale 恢复密钥.txt"));
    EXPECT_EQ(save->call.args.at(2).find("filters")->to_text(), "[('文本文件', [(0, '*.txt')])]");
    // The save opens where the documents go, not in the helper's working folder.
    EXPECT_NE(save->call.args.at(2).find("current_folder"), nullptr);

    portal.script({2, {}, false});
    EXPECT_EQ(run_helper(kFolder, bus->address()),
              "{\"version\":1,\"result\":{\"Err\":\"文件夹选择失败：文件选择门户未能完成请求 (0x80004005)\"}}\n");
    std::optional<BusPeer::Received> folder = portal.last_dialog_call();
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->call.args.at(2).find("directory")->as_bool(), std::optional<bool>(true));
    // The empty filter text of kFolder must lead to no "filters" option, not to an empty list.
    EXPECT_EQ(folder->call.args.at(2).find("filters"), nullptr);

    // Code 0 alone is not enough: a chosen item that is no file URI still ends as an error.
    portal.script({0, {"https://example.com/a"}, false});
    EXPECT_EQ(run_helper(kFolder, bus->address()),
              "{\"version\":1,\"result\":{\"Err\":\"文件夹选择失败：所选项目不是本地文件 (0x80004005)\"}}\n");

    // Just the start and the end of the message are compared, since the text between them depends
    // on how the bus error is worded.
    portal.script({0, {}, true});
    const std::string failed = run_helper(kOpen, bus->address());
    EXPECT_EQ(failed.rfind("{\"version\":1,\"result\":{\"Err\":\"文件选择失败：", 0), 0u) << failed;
    EXPECT_NE(failed.find("(0x80004005)\"}}\n"), std::string::npos) << failed;
}

TEST(DialogHelperPortal, FileUris) {
    EXPECT_EQ(local_path_of_uri("file:///a/b"), std::optional<std::string>("/a/b"));
    // "localhost" counts as this computer, and %2F decodes to an ordinary slash; any other host,
    // as in the next check, is refused.
    EXPECT_EQ(local_path_of_uri("file://localhost/a%2Fb"), std::optional<std::string>("/a/b"));
    EXPECT_EQ(local_path_of_uri("file://host/a"), std::nullopt);
    // A decoded NUL would end the path early in C calls, so it is refused. The next two checks
    // cover an escape with non-hex digits and one cut short.
    EXPECT_EQ(local_path_of_uri("file:///a%00b"), std::nullopt);
    EXPECT_EQ(local_path_of_uri("file:///a%zz"), std::nullopt);
    EXPECT_EQ(local_path_of_uri("file:///a%2"), std::nullopt);
    EXPECT_EQ(local_path_of_uri("sftp:///a"), std::nullopt);
}

}  // namespace
}  // namespace murvale::helper
