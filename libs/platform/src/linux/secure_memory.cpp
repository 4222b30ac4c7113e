#include "murvale/platform/secure_memory.h"

#include <string.h>

namespace murvale::platform {

void secure_zero(void* data, std::size_t size) {
    if (data != nullptr && size != 0) ::explicit_bzero(data, size);
}

void wipe_string(std::string& text) {
    secure_zero(text.data(), text.capacity());
    text.clear();
}

}  // namespace murvale::platform
