#include "murvale/cloud/base64.h"

#include <sodium.h>

namespace murvale::cloud {

// libsodium's ORIGINAL variant is exactly our rule: the standard alphabet, "=" padding required
// and counted, stray bits after the last byte refused; and it runs in constant time, which
// matters for the key material that passes through here.

std::string base64_encode(std::span<const unsigned char> bytes) {
    const std::size_t size = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string out(size, '\0');  // size counts the terminating NUL
    sodium_bin2base64(out.data(), size, bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(size - 1);
    return out;
}

Result<std::vector<unsigned char>> base64_decode(std::string_view text) {
    const Error bad = make_error("Base64 编码无效");
    // Four characters are at most three bytes; a length that is no multiple of four is refused below.
    std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    // No characters to ignore, and no end pointer: the whole text must be Base64.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return bad;
    out.resize(length);
    return out;
}

}  // namespace murvale::cloud
