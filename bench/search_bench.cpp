// Ranks queries over a command list read from a file, to compare our ranking side by side with
// another matcher on the same list.
//
//   search_bench FILE QUERY...
//
// FILE holds one command per line: alias<TAB>title (the title may be missing). Prints the top
// results of each query and the time one ranking takes.

#include "murvale/core/command_rules.h"
#include "murvale/core/index_entry.h"
#include "murvale/core/match.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kShown = 8;  // the launcher's default number of rows

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace murvale;
    if (argc < 3) {
        std::fprintf(stderr, "usage: search_bench FILE QUERY...\n  FILE: one command per line, alias<TAB>title\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "search_bench: cannot read %s\n", argv[1]);
        return 1;
    }

    std::vector<Command> commands;
    std::string line;
    std::size_t line_no = 0, skipped = 0;
    while (std::getline(in, line)) {
        ++line_no;
        if (line_no == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto tab = line.find('\t');
        const std::string alias = line.substr(0, tab);
        const std::string title = tab == std::string::npos ? std::string() : line.substr(tab + 1);
        Command c = new_command(alias, title, alias.empty() ? title : alias);
        if (c.alias.empty()) {
            ++skipped;
            continue;
        }
        c.id = static_cast<std::int64_t>(line_no);
        commands.push_back(std::move(c));
    }

    const auto build_start = Clock::now();
    std::vector<IndexedCommand> index;
    index.reserve(commands.size());
    for (auto& c : commands) index.push_back(build_indexed_command(std::move(c), CommandUsage{}));
    const double build_ms = ms_since(build_start);
    std::printf("%zu commands, index built in %.2f ms; lines without an alias skipped: %zu\n", index.size(), build_ms,
                skipped);

    for (int a = 2; a < argc; ++a) {
        const std::string query = argv[a];
        const auto results = rank_matches(index, query, kShown);
        // Repeat for about 200 ms (at least 5 times) so short rankings are measured well.
        std::size_t runs = 0, found = 0;
        const auto start = Clock::now();
        do {
            found += rank_matches(index, query, kShown).size();
            ++runs;
        } while (runs < 5 || ms_since(start) < 200.0);
        if (found != runs * results.size()) std::fprintf(stderr, "search_bench: results changed between runs\n");
        const double per_query_ms = ms_since(start) / static_cast<double>(runs);

        std::printf("\nquery \"%s\": %zu results, %.4f ms per query\n", query.c_str(), results.size(), per_query_ms);
        for (std::size_t i = 0; i < results.size(); ++i) {
            const auto& m = results[i];
            std::printf("  %2zu. %4d  %s\t%s\n", i + 1, m.score, m.command.alias.c_str(), m.command.title.c_str());
        }
    }
    return 0;
}
