// The native export reader, through the preview and the review batch to the apply plan.
#include "murvale/runtime/import_review.h"
#include "murvale/runtime/import_source.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace murvale::import;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto parsed = parse_native_export(bytes);
    if (!parsed.ok()) return 0;
    if (parsed->commands.size() > kMaxImportCommands) __builtin_trap();
    murvale::Command existing;
    existing.id = 1;
    existing.revision = 1;
    existing.alias = "notes";
    existing.title = "Notes";
    existing.target = "notes.exe";
    ImportPreview preview = build_import_preview("fuzz.json", (size & 1) != 0, drafts_from_commands(parsed->commands),
                                                 {existing}, "Murvale JSON", "UTF-8");
    ReviewBatch batch = build_review_batch(0, review_candidates_from_preview(std::move(preview.drafts)),
                                           preview.snapshot, preview.replace_all);
    std::vector<std::uint32_t> all;
    for (const auto& r : batch.rows) all.push_back(r.id);
    set_rows_choice(batch, all, ConflictChoice::keep_both);
    (void)build_apply_plan(batch);
    return 0;
}
