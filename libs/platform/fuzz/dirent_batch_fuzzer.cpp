// Any bytes as one getdents64 batch: the walk must end with a record sentence or a clean end,
// never read outside the batch.

#include "murvale/platform/local_directory.h"

#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > murvale::platform::kDirBatchBytes) return 0;
    // An exact-size copy, so that reading past the end is caught.
    std::unique_ptr<unsigned char[]> batch(new unsigned char[size == 0 ? 1 : size]);
    if (size) std::memcpy(batch.get(), data, size);
    std::size_t names = 0;
    const murvale::Status s = murvale::platform::walk_dirent_batch(batch.get(), size, [&](const auto& r) {
        names += r.name.size();
        return r.name != "stop";
    });
    (void)s;
    (void)names;
    return 0;
}
