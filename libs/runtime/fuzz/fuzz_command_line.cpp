// The command-line splitter and the legacy command builder on arbitrary text.
#include "murvale/runtime/legacy_command.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& a : murvale::import::split_command_line(text))
        if (a.empty()) __builtin_trap();
    (void)murvale::import::has_unclosed_quote(text);
    // A probe that answers from the text itself, so verified and inferred splits both occur.
    const murvale::import::FixedPathProbe probe = [](std::string_view p) { return p.size() % 3 == 0; };
    auto built = murvale::import::build_legacy_command("a", "t", text, std::string("C:\\Lists"), probe);
    if (!built.problem && built.command.target.empty()) __builtin_trap();
    (void)murvale::import::build_legacy_command("a", "t", text, std::nullopt);
    return 0;
}
