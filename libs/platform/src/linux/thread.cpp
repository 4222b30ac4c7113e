/*
 * Sets and reads the calling thread's name, shortened to what Linux accepts.
 */
#include "murvale/platform/thread.h"

#include <pthread.h>

namespace murvale::platform {

std::string truncated_thread_name(std::string_view name) {
    // Linux allows 15 bytes plus the terminator and refuses longer names outright. A two-byte
    // character at bytes 14 and 15 is dropped whole, leaving 14 bytes.
    std::size_t n = name.size() < 15 ? name.size() : 15;
    // Do not cut a UTF-8 sequence in half.
    while (n > 0 && n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    return std::string(name.substr(0, n));
}

void set_current_thread_name(std::string_view name) {
    pthread_setname_np(pthread_self(), truncated_thread_name(name).c_str());
}

std::string current_thread_name() {
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    return buf;
}

}  // namespace murvale::platform
