/*
 * Finds the folders the program depends on and resolves or creates the paths chosen for its data.
 * Environment variables give the per-user data folder, which is replaced for root when it would
 * land in someone else's home. system_data_dir_probe bundles that folder, the command-line option,
 * the executable's folder and two file tests into one value. Lookups give an empty result when
 * they find nothing, while operations that fail return the system's error text.
 */
#include "murvale/platform/known_folders.h"

#include "murvale/platform/fs.h"
#include "user_record.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>


namespace murvale::platform {

namespace fs = std::filesystem;

namespace {
// A variable that is set but empty counts as unset, so the next candidate gets its turn.
std::optional<std::string> env_value(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}
}  // namespace

std::optional<fs::path> executable_path() {
    char buf[PATH_MAX + 1];
    // readlink writes no terminating NUL, so the string has to be built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0) return std::nullopt;
    return fs::path(std::string(buf, static_cast<std::size_t>(n)));
}

fs::path temp_dir() {
    if (auto t = env_value("TMPDIR")) return fs::path(*t);
    return fs::path("/tmp");
}

namespace {

// The first usable variable wins: with only HOME=/home/u set, the result is /home/u/.local/share.
// With none set it falls back to the temporary folder.
fs::path data_home_from_environment() {
    if (auto v = env_value("LOCALAPPDATA")) return fs::path(*v);
    // A relative XDG_DATA_HOME is invalid by the XDG rules and ignored.
    if (auto v = env_value("XDG_DATA_HOME"); v && fs::path(*v).is_absolute()) return fs::path(*v);
    if (auto home = env_value("HOME")) return fs::path(*home) / ".local" / "share";
    return temp_dir();
}

// The owner of the nearest folder on `path` that exists, links followed.
std::optional<uid_t> nearest_owner(fs::path path) {
    for (;;) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) return st.st_uid;
        const fs::path parent = path.parent_path();
        // Ends the climb when no parent is left: a relative path runs out to an empty one, and "/"
        // is its own parent, which would otherwise loop for ever.
        if (parent.empty() || parent == path) return std::nullopt;
        path = parent;
    }
}

fs::path root_home() {
    const auto root = detail::user_record(0);
    // Without a record for user id 0, or with a home that is not absolute, /root is used.
    const auto* known = std::get_if<detail::UserRecord>(&root);
    return fs::path(known && known->home.starts_with('/') ? known->home : "/root");
}

}  // namespace

fs::path root_keeps_to_own_home(const fs::path& path, const fs::path& below_home) {
    // Root that kept a user's environment (sudo -E) would make its folders, owned by root, in that
    // user's home, where the user could no longer use them: root's files stay in root's home.
    if (::geteuid() != 0) return path;
    const auto owner = nearest_owner(path);
    // For root, a path under /home/u owned by user 1000 becomes root's home plus below_home. If no
    // owner can be found, the path stays as it is.
    return owner && *owner != 0 ? root_home() / below_home : path;
}

fs::path local_app_data_dir() { return root_keeps_to_own_home(data_home_from_environment(), fs::path(".local") / "share"); }

DataDirProbe system_data_dir_probe(std::optional<std::string> data_dir_option) {
    DataDirProbe probe;
    probe.data_dir_option = std::move(data_dir_option);
    probe.local_app_data = local_app_data_dir();
    if (auto exe = executable_path()) probe.executable_dir = exe->parent_path();
    probe.is_file = [](const fs::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    };
    // Unlike is_file this does not follow links, so a dangling link still counts as existing.
    probe.exists = [](const fs::path& p) {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0;
    };
    return probe;
}

Result<std::optional<fs::path>> physical_path(const fs::path& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) {
        // A path that does not exist is an empty success, which lets the caller tell "not there"
        // from a real failure such as a denied permission.
        if (errno == ENOENT) return std::optional<fs::path>{};
        return make_error(last_error_text());
    }
    fs::path out(real);
    std::free(real);
    return std::optional<fs::path>(std::move(out));
}

Result<fs::path> absolute_data_dir(const fs::path& chosen) {
    // The working folder is read only for a relative path, so an absolute one still works when
    // getcwd would fail.
    if (chosen.is_absolute()) return absolute_data_directory(chosen, {}, physical_path);
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) return make_error(last_error_text());
    const fs::path current(cwd);
    std::free(cwd);
    return absolute_data_directory(chosen, current, physical_path);
}

Result<fs::path> long_path_form(const fs::path& path) {
    if (!needs_long_path_form(path.native())) return path;
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return make_error(last_error_text());
    fs::path out(real);
    std::free(real);
    return out;
}

Status create_directory_tree(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return make_error(error_text(ec.value()));
    // create_directories answers "no error" for an existing non-folder on some paths; check.
    struct stat st {};
    // stat follows links, so a link to an existing folder is accepted.
    if (::stat(path.c_str(), &st) != 0) return make_error(last_error_text());
    if (!S_ISDIR(st.st_mode)) return make_error(error_text(ENOTDIR));
    return {};
}

}  // namespace murvale::platform
