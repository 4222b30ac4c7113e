#pragma once
// Private folders in the temporary folder that hold the copies one piece of work reads (a backup
// check, an import read). Each is held (an flock on the folder) while its work runs, so that a
// later start tells the leftovers of a program that ended from a folder still in use. What this
// process still holds when it ends (work it left running: a window closed during a check, a
// termination signal during a read) is removed at its exit; what a killed program left is
// removed by the next start.

#include "murvale/core/result.h"

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace murvale::platform {

class HeldWorkFolder {
public:
    HeldWorkFolder() = default;
    HeldWorkFolder(HeldWorkFolder&& other) noexcept : id_(other.id_) { other.id_ = 0; }
    HeldWorkFolder& operator=(HeldWorkFolder&& other) noexcept;
    HeldWorkFolder(const HeldWorkFolder&) = delete;
    HeldWorkFolder& operator=(const HeldWorkFolder&) = delete;
    // Lets the folder go; it is not removed here: its work removes it.
    ~HeldWorkFolder();

    // Holds the folder just made at `path`, which must be a real folder of ours (not a link).
    static Result<HeldWorkFolder> hold(const std::filesystem::path& path);
    bool held() const { return id_ != 0; }

private:
    std::uint64_t id_ = 0;
};

// Removes every folder this process still holds, with what it holds; also run at exit.
void remove_held_work_folders();

// At start: removes from `root` each folder named `prefix` followed by the maker's process id and
// one or more "-number" parts, that is a real folder of ours, whose maker no longer runs and that
// no process holds. Nothing behind a link, nothing of another name or owner, and no file of such
// a name is touched; inside a removed folder a link is removed as a link, never followed.
void remove_unheld_work_folders(const std::filesystem::path& root, std::string_view prefix);

}  // namespace murvale::platform
