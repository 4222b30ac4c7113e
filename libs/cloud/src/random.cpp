#include "murvale/cloud/crypto.h"

#include <atomic>
#include <cerrno>
#include <sys/random.h>

namespace murvale::cloud {

namespace {

bool getrandom_source(unsigned char* out, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::getrandom(out, size, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        out += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::atomic<RandomSource> g_source{&getrandom_source};

}  // namespace

RandomSource system_random_source() { return &getrandom_source; }

RandomSource set_random_source(RandomSource source) {
    return g_source.exchange(source != nullptr ? source : &getrandom_source);
}

Status fill_random_bytes(std::span<unsigned char> out) {
    if (out.empty()) return {};
    if (!g_source.load()(out.data(), out.size())) {
        platform::secure_zero(out.data(), out.size());
        return make_error(std::string(kRandomUnavailable));
    }
    return {};
}

Result<MasterKey> generate_master_key() {
    MasterKey key;
    MURVALE_TRY(fill_random_bytes(key.span()));
    return key;
}

Result<RecoverySecret> generate_recovery_secret() {
    RecoverySecret secret;
    MURVALE_TRY(fill_random_bytes(secret.span()));
    return secret;
}

}  // namespace murvale::cloud
