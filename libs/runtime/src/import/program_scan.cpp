/*
 * Walks folders on disk to find things worth importing: shortcuts under start menu roots, and
 * programs under a folder chosen by the user. Both walks list a folder with list_folder, classify
 * each name with own_kind relative to the open folder, and leave symbolic links alone. They differ
 * in how they meet their limits. The menu scan fails when it reads too many entries, whereas the
 * folder scan stops, marks its result as cut and returns what it has.
 */
#include "murvale/runtime/program_scan.h"

#include "murvale/core/text.h"
#include "murvale/platform/file_gate.h"
#include "murvale/platform/fs.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace murvale::import {

namespace fs = std::filesystem;

namespace {

struct Listed {
    std::string name;
    unsigned char type = DT_UNKNOWN;
};

// The names of a folder (without "." and ".."), or the errno when it cannot be listed. The
// folder itself is opened without following a link.
Result<std::vector<Listed>> list_folder(const fs::path& dir, int& fd_out) {
    auto opened = platform::open_outside_folder(dir);
    if (!opened.ok()) return opened.error();
    const int fd = *opened;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        // Saved before close, which may overwrite errno.
        const int err = errno;
        ::close(fd);
        return make_error(platform::error_text(err));
    }
    std::vector<Listed> out;
    while (dirent* e = ::readdir(d)) {
        const std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        out.push_back({std::string(n), e->d_type});
    }
    // The directory stream owns fd and closedir closes it, so the caller gets a duplicate for its
    // fstatat calls. The caller has to close that one; on failure fd_out is left untouched and
    // there is nothing to close.
    fd_out = ::dup(::dirfd(d));
    ::closedir(d);
    return out;
}

enum class Kind { other, dir, file, link };

// Looks the name up relative to the open folder, so the answer concerns the folder that was listed
// even if its path has since been renamed. A name that has vanished or can't be examined becomes
// Kind::other, which both scans ignore. The mode is written only when the lookup succeeds.
Kind own_kind(int dirfd, const std::string& name, mode_t* mode = nullptr) {
    struct stat st {};
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Kind::other;
    if (mode) *mode = st.st_mode;
    if (S_ISLNK(st.st_mode)) return Kind::link;
    if (S_ISDIR(st.st_mode)) return Kind::dir;
    if (S_ISREG(st.st_mode)) return Kind::file;
    return Kind::other;
}

bool ends_with_ci(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && text::iequals_ascii(s.substr(s.size() - suffix.size()), suffix);
}

std::string lower_text(const std::string& s) { return text::to_lower_full(text::to_valid_utf8(s)); }

// The keys are lower-case copies for comparing, while path keeps the real spelling. stem_key
// decides the order, and path_key breaks ties and identifies duplicates.
struct MenuItem {
    std::string stem_key, path_key;
    fs::path path;
};

// A shared library or a Windows library carries the executable bit without being a program.
bool library_name(std::string_view name) {
    return ends_with_ci(name, ".so") || name.find(".so.") != std::string_view::npos || ends_with_ci(name, ".dll");
}

bool folder_program_name(std::string_view name, mode_t mode) {
    const auto dot = name.rfind('.');
    // A dot in first place marks a hidden name and not an extension, so ".exe" is judged by its
    // mode alone. "setup.exe" passes without an executable bit, "run.sh" passes only with one, and
    // "libz.so.1" is refused in spite of it.
    if (dot != std::string_view::npos && dot > 0) {
        const std::string_view ext = name.substr(dot + 1);
        if (text::is_valid_utf8(ext)) {
            for (std::string_view known : {"exe", "lnk", "bat", "cmd", "desktop"})
                if (text::iequals_ascii(ext, known)) return true;
        }
    }
    // The Linux form of a program: an executable file.
    return (mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0 && !library_name(name);
}

}  // namespace

bool is_menu_shortcut_name(std::string_view name) { return ends_with_ci(name, ".lnk") || ends_with_ci(name, ".desktop"); }

// Goes through the roots in order and keeps that order in the result, with names sorted inside
// each root. An unreadable folder is skipped, but exceeding limits.entries discards everything and
// returns an error.
Result<std::vector<fs::path>> scan_start_menu_roots(const std::vector<fs::path>& roots, const MenuScanLimits& limits) {
    std::vector<MenuItem> result;
    std::size_t read = 0;
    for (const auto& root : roots) {
        if (result.size() >= limits.collect) break;
        // The collect limit is shared by the roots: with a limit of 10 and 7 found so far, the
        // next root may add 3. Duplicates are removed only at the end, so they use up places too.
        const std::size_t bound = limits.collect - result.size();
        std::vector<MenuItem> collected;
        std::vector<std::pair<fs::path, std::size_t>> stack{{root, 0}};
        while (!stack.empty()) {
            auto [dir, depth] = std::move(stack.back());
            stack.pop_back();
            // The root has depth 0, so a depth limit of 2 still lists folders two levels below it.
            if (depth > limits.depth || collected.size() >= bound) continue;
            int dirfd = -1;
            auto listed = list_folder(dir, dirfd);
            if (!listed) continue;  // unreadable folders are skipped silently
            for (const auto& e : *listed) {
                if (collected.size() >= bound) break;
                // Counts names of every kind over all roots, not just shortcuts. With a limit of
                // 100, the 101st name ends the scan, and the folder handle must be closed before
                // returning.
                if (++read > limits.entries) {
                    ::close(dirfd);
                    return make_error("开始菜单扫描已达到 " + std::to_string(limits.entries) +
                                      " 项安全上限；没有启动快捷方式或修改命令，请改用手工选择");
                }
                // Saves a lookup when the listing already tells the type. Where the file system
                // reports DT_UNKNOWN, own_kind still recognizes the link and neither branch below
                // takes it.
                if (e.type == DT_LNK) continue;
                const Kind k = own_kind(dirfd, e.name);
                if (k == Kind::dir) {
                    stack.emplace_back(dir / e.name, depth + 1);
                } else if (k == Kind::file && is_menu_shortcut_name(e.name)) {
                    fs::path p = dir / e.name;
                    const std::string name = e.name;
                    const auto dot = name.rfind('.');
                    // Braced initializers are evaluated from left to right, so both keys are made
                    // before p is moved away.
                    collected.push_back({lower_text(dot == std::string::npos ? name : name.substr(0, dot)),
                                         lower_text(p.native()), std::move(p)});
                }
            }
            ::close(dirfd);
        }
        std::stable_sort(collected.begin(), collected.end(), [](const MenuItem& a, const MenuItem& b) {
            if (a.stem_key != b.stem_key) return a.stem_key < b.stem_key;
            return a.path_key < b.path_key;
        });
        for (auto& c : collected) result.push_back(std::move(c));
    }
    std::unordered_set<std::string> seen;
    std::vector<fs::path> out;
    out.reserve(result.size());
    // The first occurrence wins, so overlapping roots keep the item from the earlier root. Paths
    // that differ only in case count as the same.
    for (auto& r : result)
        if (seen.insert(r.path_key).second) out.push_back(std::move(r.path));
    return out;
}

// Compares whole names regardless of ASCII case: "Cache" is skipped, "cache2" is not. The folder
// the user picked isn't tested, only those found below it.
bool is_skipped_folder_name(std::string_view name) {
    for (std::string_view skip : {".git", "node_modules", "__pycache__", "locales", "cache", "temp", "tmp", "logs",
                                  "crashpad", "$recycle.bin", "windows", "winsxs", "system32", "syswow64"})
        if (text::iequals_ascii(name, skip)) return true;
    return false;
}

// Walks breadth first, so programs near the chosen folder are found before deeper ones when a
// limit cuts the scan short.
Result<FolderScan> discover_folder_programs(const fs::path& folder, const std::vector<Command>& library,
                                            const FolderScanLimits& limits) {
    struct stat st {};
    // lstat doesn't follow links, so a link to a folder is refused by the next check.
    if (::lstat(folder.c_str(), &st) != 0) return make_error("无法访问所选文件夹：" + platform::last_error_text());
    if (!S_ISDIR(st.st_mode)) return make_error("请选择一个文件夹，而不是单个文件。");

    FolderScan scan;
    std::vector<fs::path> programs;
    std::deque<std::pair<fs::path, std::size_t>> queue{{folder, 0}};
    bool stop = false;
    while (!queue.empty() && !stop) {
        auto [dir, depth] = std::move(queue.front());
        queue.pop_front();
        int dirfd = -1;
        auto listed = list_folder(dir, dirfd);
        if (!listed) {
            // Only the chosen folder has to be readable; a subfolder that can't be listed is
            // passed over.
            if (depth == 0) return make_error("无法读取所选文件夹：" + listed.message());
            continue;
        }
        std::vector<std::pair<std::string, const Listed*>> order;
        order.reserve(listed->size());
        for (const auto& e : *listed) order.emplace_back(lower_text(e.name), &e);
        // Directory order is arbitrary. Sorting makes a cut scan keep the same programs on each
        // run over the same tree. The pointers in order refer to listed, which must stay unchanged
        // until the loop ends.
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [key, e] : order) {
            // Tested before counting, so cut means that something was left out: with a limit of
            // 100, exactly 100 entries are not a cut, and the 101st is. The break still reaches
            // the close below.
            if (scan.examined >= limits.entries) {
                scan.cut = true;
                stop = true;
                break;
            }
            ++scan.examined;
            mode_t mode = 0;
            const Kind k = own_kind(dirfd, e->name, &mode);
            if (k == Kind::dir) {
                if (depth + 1 <= limits.depth && text::is_valid_utf8(e->name) && !is_skipped_folder_name(e->name))
                    queue.emplace_back(dir / e->name, depth + 1);
            } else if (k == Kind::file && folder_program_name(e->name, mode)) {
                if (programs.size() >= limits.programs) {
                    scan.cut = true;
                    stop = true;
                    break;
                }
                programs.push_back(dir / e->name);
            }
        }
        ::close(dirfd);
    }
    scan.drafts = collect_item_drafts(programs, library, limits.programs, true);
    for (std::size_t i = 0; i < scan.drafts.size(); ++i) {
        const ItemDraft& d = scan.drafts[i];
        const std::string stem = text::to_valid_utf8(d.source_path.stem().native());
        const std::string target_stem =
            d.command ? text::to_valid_utf8(fs::path(d.command->target).stem().native()) : std::string();
        // Both names are tested, since a shortcut with a harmless name may point to a support
        // program. The list stores positions in scan.drafts, so the drafts must not be reordered
        // afterwards.
        if (is_support_program_name(stem) || (!target_stem.empty() && is_support_program_name(target_stem)))
            scan.auxiliary.push_back(i);
    }
    return scan;
}

}  // namespace murvale::import
