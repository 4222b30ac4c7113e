#pragma once
// The frames a second instance sends to the running one over the instance socket.
//   header: "MVD1", kind (u32 LE)
//   kind 1 (posted message): code (u32 LE)                    -> reply 1 byte (1 = taken)
//   kind 2 (copy data): marker (u64 LE), size (u32 LE), bytes -> reply 1 byte (receiver's answer)

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace murvale::platform::wire {

inline constexpr char kMagic[4] = {'M', 'V', 'D', '1'};
inline constexpr std::uint32_t kKindPost = 1;
inline constexpr std::uint32_t kKindCopyData = 2;
inline constexpr std::size_t kHeaderBytes = 8;

inline void put_u32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline void put_u64(unsigned char* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline std::uint32_t get_u32(const unsigned char* p) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    return v;
}
inline std::uint64_t get_u64(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
}

// The user id of the process at the other end, or -1.
inline long peer_uid(int fd) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return -1;
    return static_cast<long>(cred.uid);
}

}  // namespace murvale::platform::wire
