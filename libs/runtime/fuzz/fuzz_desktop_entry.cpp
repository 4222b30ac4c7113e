// Desktop entry draft reader on arbitrary bytes.
#include "murvale/platform/desktop_entry.h"
#include "murvale/runtime/import_drafts.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto draft = murvale::import::desktop_entry_draft_from_bytes("/menu/app.desktop", 0, bytes);
    // Every draft is either a command or says why there is none.
    if (!draft.command && !draft.problem) __builtin_trap();
    if (draft.command && draft.command->target.empty()) __builtin_trap();
    auto parsed = murvale::platform::parse_desktop_entry(bytes);
    if (parsed.ok()) {
        // What the reader took apart, the writer puts back together the same way.
        auto text = murvale::platform::format_desktop_entry(*parsed);
        if (text.ok()) {
            auto again = murvale::platform::parse_desktop_entry(*text);
            if (!again.ok() || again->exec != parsed->exec || again->name != parsed->name) __builtin_trap();
        }
    }
    return 0;
}
