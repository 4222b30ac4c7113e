#pragma once
// The user and group databases' records of one account or group, looked up with a buffer that
// grows as needed.

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <variant>
#include <vector>

namespace murvale::platform::detail {

struct UserRecord {
    std::string name, home, shell;
    gid_t gid = 0;
};

// Calls `lookup(buffer, size, found)` (a getXXX_r call) with a buffer that grows while it is too
// small; the call's error, or ENOENT when it found nothing.
template <typename Entry, typename Lookup>
int look_up_growing(Entry& entry, std::vector<char>& buffer, long size_hint, Lookup lookup) {
    buffer.resize(size_hint > 0 ? static_cast<std::size_t>(size_hint) : 16384);
    Entry* found = nullptr;
    int err;
    while ((err = lookup(&entry, buffer.data(), buffer.size(), &found)) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    return err != 0 ? err : (found ? 0 : ENOENT);
}

// The record of `uid`, or the system's error (ENOENT when there is none).
inline std::variant<UserRecord, int> user_record(uid_t uid) {
    std::vector<char> buffer;
    struct passwd entry {};
    const int err = look_up_growing(entry, buffer, ::sysconf(_SC_GETPW_R_SIZE_MAX),
                                    [uid](passwd* e, char* b, std::size_t n, passwd** f) { return ::getpwuid_r(uid, e, b, n, f); });
    if (err != 0) return err;
    return UserRecord{entry.pw_name ? entry.pw_name : "", entry.pw_dir ? entry.pw_dir : "",
                      entry.pw_shell ? entry.pw_shell : "", entry.pw_gid};
}

struct GroupRecord {
    std::string name;
    std::vector<std::string> members;  // listed ones; those whose primary group it is are not
};

// The record of `gid`, or the system's error (ENOENT when there is none).
inline std::variant<GroupRecord, int> group_record(gid_t gid) {
    std::vector<char> buffer;
    struct group entry {};
    const int err = look_up_growing(entry, buffer, ::sysconf(_SC_GETGR_R_SIZE_MAX),
                                    [gid](group* e, char* b, std::size_t n, group** f) { return ::getgrgid_r(gid, e, b, n, f); });
    if (err != 0) return err;
    GroupRecord out{entry.gr_name ? entry.gr_name : "", {}};
    for (char** member = entry.gr_mem; member && *member; ++member) out.members.emplace_back(*member);
    return out;
}

}  // namespace murvale::platform::detail
