/*
 * Checks that secret buffers stay out of core dumps and that their memory holds up under several
 * threads, then how the process behaves without a session bus. The dump check reads the kernel's
 * flags for the mapping around a buffer. The bus test changes environment variables of the whole
 * process, so it saves them first and puts them back.
 */
#include "murvale/platform/secure_memory.h"
#include "murvale/platform/session_bus.h"
#include "murvale/platform/spawn.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace murvale::platform {
namespace {

// The VmFlags of the mapping that holds `address` ("dd": left out of core dumps).
std::string mapping_flags(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream range(line);
        // A mapping header looks like "7f00-7f10 rw-p 0 00:00 0": a hex range, then a space before
        // the first colon. Detail lines such as "Size: 4 kB" have the colon first and fail this
        // test.
        if (range >> std::hex >> from >> dash >> to && dash == '-' && line.find(' ') != std::string::npos &&
            line.find(':') > line.find(' ')) {
            // The end address is exclusive. The flag stays set over the detail lines until the
            // next header, so the VmFlags line found belongs to this mapping.
            inside = at >= from && at < to;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0) return line;
    }
    return {};
}

TEST(SecureMemory, SecretBuffersOfEverySizeAreLeftOutOfCoreDumps) {
    // From one byte to 1 MiB, so that small and large requests are both covered, whichever way
    // they are served.
    for (const std::size_t size : {std::size_t{1}, std::size_t{31}, std::size_t{64}, std::size_t{4000},
                                   std::size_t{32768}, std::size_t{40000}, std::size_t{1} << 20}) {
        SecureBytes bytes(size, 0x5A);
        EXPECT_NE(mapping_flags(bytes.data()).find(" dd"), std::string::npos) << size;
    }
    SecureString text(100, 'k');
    EXPECT_NE(mapping_flags(text.data()).find(" dd"), std::string::npos);
    // Ordinary heap memory stays in a dump: the check tells them apart.
    std::string plain(100000, 'p');
    EXPECT_EQ(mapping_flags(plain.data()).find(" dd"), std::string::npos);
}

TEST(SecureMemory, BlocksAreReusedAndSafeAcrossThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 2000; ++i) {
                // Lengths run from 16 to 3015: for i = 100 and t = 1, 3701 % 3000 is 701, plus 16
                // gives 717. Each thread fills with its own letter, so a block handed to two
                // threads at once could show up as a wrong first or last character.
                SecureString s(static_cast<std::size_t>(16 + (i * 37 + t) % 3000), static_cast<char>('a' + t));
                s += "end";
                ASSERT_EQ(s.back(), 'd');
                ASSERT_EQ(s.front(), static_cast<char>('a' + t));
            }
        });
    }
    for (auto& th : threads) th.join();
}

TEST(SessionBus, WithoutAnAddressNoneIsStartedAndStartedProgramsInheritNoStandIn) {
    const char* given = std::getenv(std::string(kSessionBusVariable).c_str());
    // Copied at once, because the pointer from getenv may not survive the changes to the
    // environment below.
    const std::string saved = given ? given : "";
    const std::string old_runtime = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    testing::TempDir dir;
    ::unsetenv(std::string(kSessionBusVariable).c_str());
    ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);  // no bus of the login session there

    refuse_session_bus_autolaunch();
    // The marker is set in our own environment, yet it must not count as a given address.
    EXPECT_STREQ(std::getenv(std::string(kSessionBusVariable).c_str()), "disabled:");
    EXPECT_FALSE(session_bus_address_given());

    const auto report = dir / "env.txt";
    SpawnRequest request;
    request.program = "/bin/sh";
    // The argument after the script becomes $0, here the report path. Writing to a temporary name
    // and renaming it means that the wait below never sees a half-written file.
    request.args = {"-c", "env > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"", report.string()};
    ASSERT_TRUE(spawn_detached(request).ok());
    ASSERT_TRUE(testing::wait_for_file(report));
    const std::string env = testing::slurp(report);
    // The marker is for this process only; a started program must find the variable absent.
    EXPECT_EQ(env.find(std::string(kSessionBusVariable) + "="), std::string::npos) << env;

    if (!saved.empty()) ::setenv(std::string(kSessionBusVariable).c_str(), saved.c_str(), 1);
    else ::unsetenv(std::string(kSessionBusVariable).c_str());
    ::setenv("XDG_RUNTIME_DIR", old_runtime.c_str(), 1);
    // A session that names a bus keeps it.
    ::setenv(std::string(kSessionBusVariable).c_str(), "unix:path=/run/user/0/bus", 1);
    refuse_session_bus_autolaunch();
    EXPECT_STREQ(std::getenv(std::string(kSessionBusVariable).c_str()), "unix:path=/run/user/0/bus");
    EXPECT_TRUE(session_bus_address_given());
    if (!saved.empty()) ::setenv(std::string(kSessionBusVariable).c_str(), saved.c_str(), 1);
    else ::unsetenv(std::string(kSessionBusVariable).c_str());
}

}  // namespace
}  // namespace murvale::platform
