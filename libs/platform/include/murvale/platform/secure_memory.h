#pragma once
// Buffers for secrets: memory that is overwritten with zeros before it goes back to the allocator,
// so keys, tokens and plaintexts do not linger in freed blocks, and that is left out of core files.

#include <array>
#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace murvale::platform {

// Overwrites `size` bytes at `data`; the compiler may not drop it as a dead store.
void secure_zero(void* data, std::size_t size);

// Overwrites the whole buffer of `text` (spare capacity included) and empties it.
void wipe_string(std::string& text);

// Memory left out of core dumps (MADV_DONTDUMP). secure_deallocate zeroes the block first and
// must be given the size that was asked for.
void* secure_allocate(std::size_t bytes);
void secure_deallocate(void* data, std::size_t bytes) noexcept;

// An allocator of that memory that zeroes every block before freeing it. Containers that grow copy their
// contents into a new block; the old one is zeroed on the way out, so no stale copy remains.
template <class T>
struct ZeroingAllocator {
    using value_type = T;

    ZeroingAllocator() noexcept = default;
    template <class U>
    ZeroingAllocator(const ZeroingAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        static_assert(alignof(T) <= 32, "secure blocks are aligned to 32 bytes");
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(secure_allocate(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { secure_deallocate(p, n * sizeof(T)); }

    template <class U>
    bool operator==(const ZeroingAllocator<U>&) const noexcept { return true; }
};

using SecureBytes = std::vector<unsigned char, ZeroingAllocator<unsigned char>>;
using SecureString = std::basic_string<char, std::char_traits<char>, ZeroingAllocator<char>>;

// Short strings live inside the string object itself; wipe that too before it goes away.
inline void wipe_string(SecureString& text) {
    secure_zero(text.data(), text.capacity());
    text.clear();
}

inline std::span<const unsigned char> as_bytes(std::string_view text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}
inline std::string_view as_text(std::span<const unsigned char> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A fixed-size secret (a key) that is zeroed when it is destroyed or overwritten.
template <std::size_t N>
class SecretArray {
public:
    SecretArray() { bytes_.fill(0); }
    SecretArray(const SecretArray&) = default;
    SecretArray& operator=(const SecretArray& other) {
        if (this != &other) bytes_ = other.bytes_;
        return *this;
    }
    ~SecretArray() { secure_zero(bytes_.data(), N); }

    static constexpr std::size_t size() { return N; }
    unsigned char* data() { return bytes_.data(); }
    const unsigned char* data() const { return bytes_.data(); }
    std::span<unsigned char, N> span() { return std::span<unsigned char, N>(bytes_); }
    std::span<const unsigned char, N> span() const { return std::span<const unsigned char, N>(bytes_); }
    void clear() { secure_zero(bytes_.data(), N); }

private:
    std::array<unsigned char, N> bytes_;
};

// Zeroes a std::string when the scope ends, whichever way it ends.
class StringWiper {
public:
    explicit StringWiper(std::string& text) : text_(text) {}
    StringWiper(const StringWiper&) = delete;
    StringWiper& operator=(const StringWiper&) = delete;
    ~StringWiper() { wipe_string(text_); }

private:
    std::string& text_;
};

}  // namespace murvale::platform
