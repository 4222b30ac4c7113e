#pragma once
// The user database's record of one account, looked up with a buffer that grows as needed.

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

// The record of `uid`, or the system's error (ENOENT when there is none).
inline std::variant<UserRecord, int> user_record(uid_t uid) {
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    int err;
    while ((err = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (err != 0 || !found) return err != 0 ? err : ENOENT;
    return UserRecord{entry.pw_name ? entry.pw_name : "", entry.pw_dir ? entry.pw_dir : "",
                      entry.pw_shell ? entry.pw_shell : "", entry.pw_gid};
}

}  // namespace murvale::platform::detail
