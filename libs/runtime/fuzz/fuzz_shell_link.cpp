// Shell link parser on arbitrary bytes.
#include "murvale/runtime/shell_link.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto parsed = murvale::import::parse_shell_link_bytes(bytes, std::string("C:\\Links"));
    if (parsed.ok()) {
        for (const auto& a : parsed->arguments)
            if (a.empty()) __builtin_trap();  // the splitter never yields empty arguments
    }
    (void)murvale::import::parse_shell_link_bytes(bytes, std::nullopt);
    return 0;
}
