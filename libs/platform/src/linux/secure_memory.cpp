#include "murvale/platform/secure_memory.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <new>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define MURVALE_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define MURVALE_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define MURVALE_POISON(p, n) ((void)(p), (void)(n))
#define MURVALE_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace murvale::platform {

namespace {

// Secret buffers come from mappings marked MADV_DONTDUMP, so a core file never holds them.
// Small blocks are carved from shared slabs by power-of-two size classes (a mapping per block
// would cost a page and two system calls each); large ones get a mapping of their own.
constexpr std::size_t kMinClassShift = 5;   // 32 bytes
constexpr std::size_t kMaxClassShift = 15;  // 32 KiB
constexpr std::size_t kClassCount = kMaxClassShift - kMinClassShift + 1;
constexpr std::size_t kSlabBytes = std::size_t{1} << 18;

void* map_private(std::size_t bytes) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    ::madvise(p, bytes, MADV_DONTDUMP);
    return p;
}

std::size_t page_rounded(std::size_t bytes) {
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

std::size_t class_of(std::size_t bytes) {
    std::size_t shift = kMinClassShift;
    while ((std::size_t{1} << shift) < bytes) ++shift;
    return shift - kMinClassShift;
}

struct FreeBlock {
    FreeBlock* next;
};

class SecurePool {
public:
    void* allocate(std::size_t bytes) {
        if (bytes == 0) bytes = 1;
        if (bytes > (std::size_t{1} << kMaxClassShift)) return map_private(page_rounded(bytes));
        const std::size_t c = class_of(bytes);
        const std::size_t size = std::size_t{1} << (c + kMinClassShift);
        std::lock_guard lock(mutex_);
        if (free_[c] == nullptr) refill(c, size);
        FreeBlock* block = free_[c];
        MURVALE_UNPOISON(block, size);
        free_[c] = block->next;
        block->next = nullptr;
        // The slack past the asked size stays out of bounds for the sanitizer.
        MURVALE_POISON(reinterpret_cast<char*>(block) + bytes, size - bytes);
        return block;
    }

    void deallocate(void* p, std::size_t bytes) {
        if (p == nullptr) return;
        if (bytes == 0) bytes = 1;
        if (bytes > (std::size_t{1} << kMaxClassShift)) {
            ::munmap(p, page_rounded(bytes));
            return;
        }
        const std::size_t c = class_of(bytes);
        const std::size_t size = std::size_t{1} << (c + kMinClassShift);
        std::lock_guard lock(mutex_);
        MURVALE_UNPOISON(p, size);
        auto* block = static_cast<FreeBlock*>(p);
        block->next = free_[c];
        free_[c] = block;
        MURVALE_POISON(p, size);
    }

private:
    void refill(std::size_t c, std::size_t size) {
        auto* slab = static_cast<char*>(map_private(kSlabBytes));
        for (std::size_t off = kSlabBytes; off >= size; off -= size) {
            auto* block = reinterpret_cast<FreeBlock*>(slab + off - size);
            block->next = free_[c];
            free_[c] = block;
            MURVALE_POISON(block, size);
        }
    }

    std::mutex mutex_;
    std::array<FreeBlock*, kClassCount> free_{};
};

SecurePool& pool() {
    // Never destroyed: secret buffers of static objects may be freed after it would be.
    static SecurePool* p = new SecurePool();
    return *p;
}

}  // namespace

void secure_zero(void* data, std::size_t size) {
    if (data != nullptr && size != 0) ::explicit_bzero(data, size);
}

void wipe_string(std::string& text) {
    secure_zero(text.data(), text.capacity());
    text.clear();
}

void* secure_allocate(std::size_t bytes) { return pool().allocate(bytes); }

void secure_deallocate(void* data, std::size_t bytes) noexcept {
    secure_zero(data, bytes);
    pool().deallocate(data, bytes);
}

}  // namespace murvale::platform
