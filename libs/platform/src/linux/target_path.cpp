/*
 * Supplies the native side of target lookup. The functions in the outer murvale namespace do the
 * searching, and native_target_lookup hands them the search folders along with callbacks that
 * test, join and normalise paths. resolve_target_path reads PATH from the environment at each
 * call, while find_on_path searches the list its caller gives.
 */
#include "murvale/platform/target_path.h"

#include "murvale/platform/fs.h"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace murvale::platform {

namespace {

bool is_executable_file(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return ::access(path.c_str(), X_OK) == 0;
}

// Works on the text alone, from the current folder for a relative path: "/a/link/../b" becomes
// "/a/b" even where link points elsewhere.
Result<std::string> lexical_absolute(const std::string& path) {
    std::error_code ec;
    const auto abs = std::filesystem::absolute(std::filesystem::path(path), ec);
    if (ec) return make_error(error_text(ec.value()));
    return abs.lexically_normal().string();
}

}  // namespace

// Empty entries are kept, so the result has one more entry than there are colons: "/bin::/usr"
// gives three, and an empty list gives one empty entry.
std::vector<std::string> split_search_path(std::string_view path_list) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const auto colon = path_list.find(':', start);
        if (colon == std::string_view::npos) {
            out.emplace_back(path_list.substr(start));
            return out;
        }
        out.emplace_back(path_list.substr(start, colon - start));
        start = colon + 1;
    }
}

bool is_native_absolute_path(std::string_view path) { return !path.empty() && path.front() == '/'; }

TargetLookup native_target_lookup(const std::optional<std::string>& path_env) {
    TargetLookup lookup;
    lookup.is_absolute = is_native_absolute_path;
    lookup.join = [](std::string_view dir, std::string_view name) {
        std::string out(dir);
        // An empty folder gets no slash, which would turn a name in the current folder into one
        // under the root.
        if (!out.empty() && out.back() != '/') out.push_back('/');
        out.append(name);
        return out;
    };
    lookup.search_dirs = split_search_path(path_env.value_or(std::string()));
    lookup.exists = [](const std::string& p) {
        // With an error code, a failed check reads as "does not exist" instead of throwing.
        std::error_code ec;
        return !p.empty() && std::filesystem::exists(std::filesystem::path(p), ec);
    };
    lookup.is_search_hit = is_executable_file;
    lookup.absolute = lexical_absolute;
    return lookup;
}

// Keeps an unset variable (nullopt) apart from one set to nothing.
std::optional<std::string> environment_value(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

Result<std::string> resolve_target_path(std::string_view target, std::string_view working_dir) {
    return murvale::resolve_target_path(target, working_dir, native_target_lookup(environment_value("PATH")));
}

std::optional<std::string> find_on_path(std::string_view name, std::string_view path_list) {
    const TargetLookup lookup = native_target_lookup(std::string(path_list));
    return murvale::find_on_path(name, lookup.search_dirs, lookup);
}

}  // namespace murvale::platform
