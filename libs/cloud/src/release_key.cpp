#include "murvale/cloud/release_key.h"

#include "murvale/cloud/build_settings.h"
#include "murvale/core/text.h"

namespace murvale::cloud {

namespace {
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

Result<PublicKey> decode_public_key_hex(std::string_view text) {
    const std::string_view trimmed = text::trim_view(text);
    if (trimmed.size() != 64) return make_error("更新公钥长度无效");
    PublicKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int hi = hex_value(trimmed[2 * i]);
        const int lo = hex_value(trimmed[2 * i + 1]);
        if (hi < 0 || lo < 0) return make_error("更新公钥包含非法十六进制字符");
        key[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    return key;
}

Result<PublicKey> load_release_public_key() { return decode_public_key_hex(build::RELEASE_PUBLIC_KEY_HEX); }

std::string_view update_signing_prefix() { return build::kUpdateSigningPrefix; }

}  // namespace murvale::cloud
