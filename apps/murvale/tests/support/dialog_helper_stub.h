#pragma once
// A stand-in for the system file picker's helper program, for tests that drive the real program.
#include "murvale/core/dialog_protocol.h"

#include <filesystem>
#include <fstream>

namespace murvale::app::testing {

// A murvale-dialog-helper in `bin` that writes the request it reads to `work`/request.json and
// answers every pick with `chosen` (the program looks the helper up beside its executable).
inline void write_stub_dialog_helper(const std::filesystem::path& bin, const std::filesystem::path& work,
                                     const std::filesystem::path& chosen) {
    std::filesystem::create_directories(bin);
    std::ofstream(work / "reply.txt") << write_dialog_reply(PickResult::chosen(chosen.string())).text;
    const std::filesystem::path helper = bin / "murvale-dialog-helper";
    {
        std::ofstream out(helper);
        out << "#!/bin/sh\nIFS= read -r line\nprintf '%s' \"$line\" > '" << (work / "request.json").string()
            << "'\ncat '" << (work / "reply.txt").string() << "'\n";
    }
    std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
}

}  // namespace murvale::app::testing
