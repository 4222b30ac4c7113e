// Writes the fuzz seed corpus (one folder per fuzz target) from the test fixtures.
#include "import_fixtures.h"

#include <cstdio>

// Takes one argument, the output folder, and returns 2 on any other count.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: murvale_import_seed_gen OUTPUT_DIR\n");
        return 2;
    }
    namespace fx = murvale::import::fixtures;
    const std::filesystem::path root(argv[1]);
    // Each sample lands at root/target/name, so the target string doubles as the folder name.
    auto put = [&](const char* target, const std::vector<fx::NamedBytes>& items) {
        for (const auto& item : items) fx::write_file(root / target / item.name, item.bytes);
    };
    put("export_reader", fx::export_samples());
    put("legacy_list", fx::legacy_samples());
    put("shell_link", fx::shell_link_samples());
    put("command_line", fx::command_line_samples());
    put("desktop_entry", fx::desktop_entry_samples());
    // The stamp is written after the five sample sets, so it marks the end of a run.
    fx::write_file(root / "stamp", "seeds\n");
    return 0;
}
