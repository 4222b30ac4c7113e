// ALTRun and ALMRun readers: the first byte picks the format, the rest is the file.
#include "murvale/runtime/legacy_list.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const char* name = (data[0] & 1) ? "/lists/ShortCutList.txt" : "/lists/ALMRun.ini";
    auto list = murvale::import::import_legacy_list(name, bytes);
    if (list.ok() && list->entries.size() > murvale::import::kMaxLegacyEntries) __builtin_trap();
    return 0;
}
