#pragma once
// The generated sample library for isolated test runs and measurements (--demo N, with
// --demo-aliases3 three aliases and a category per command), and fixture-index.json, the small
// timing report written when three aliases are asked for.

#include "murvale/core/command.h"
#include "murvale/core/result.h"
#include "murvale/store/connection.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace murvale::runtime {

inline constexpr std::uint64_t kMaxDemoCommands = 50000;
inline constexpr std::string_view kFixtureFilterQuery = "快捷00042";

// Sample command number `i` (0-based) as it is seeded (id 0, revision 0).
Command demo_command(std::uint64_t i, unsigned aliases_per_command);

// Inserts min(n, 50000) sample commands into an empty library, all or none.
Status seed_demo_commands(store::Connection& connection, std::uint64_t n, unsigned aliases_per_command);

struct IndexFixture {
    std::uint64_t commands = 0;  // the requested count after the cap
    std::size_t filter_matches = 0;
    double index_build_ms = 0;
    double management_filter_ms = 0;
};

// Replaces `data_dir`/fixture-index.json.
Status write_index_fixture(const std::filesystem::path& data_dir, const IndexFixture& fixture);

}  // namespace murvale::runtime
