#pragma once
// Per-user data protection (what DPAPI does on Windows): small secrets are sealed so that only
// the same user, giving the same entropy, can unseal them.
//
// Linux backend: XChaCha20-Poly1305 under a per-user 32-byte key file `user.key` (mode 0600) in a
// folder of mode 0700 that lies outside every data directory; the entropy is the associated data.
// The key file is made on the first protect; a key file of another user, or one that group or
// others may read, is never used.

#include "murvale/core/result.h"
#include "murvale/platform/secure_memory.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace murvale::platform {

class DataProtection {
public:
    virtual ~DataProtection() = default;

    // The sealed form of `plaintext`, or a message when nothing could be sealed.
    virtual Result<std::vector<unsigned char>> protect(std::span<const unsigned char> plaintext,
                                                       std::span<const unsigned char> entropy) = 0;

    // The plaintext; nothing when the blob was sealed for another user or other entropy,
    // is damaged, or the user's key is missing or unusable.
    virtual std::optional<SecureBytes> unprotect(std::span<const unsigned char> blob,
                                                 std::span<const unsigned char> entropy) = 0;
};

// The backend over the key file in `key_dir`.
std::unique_ptr<DataProtection> open_user_data_protection(std::filesystem::path key_dir);

// $XDG_CONFIG_HOME/murvale/protected-data when XDG_CONFIG_HOME is an absolute path, else
// ~/.config/murvale/protected-data; for root, where that is another user's, root's own
// ~/.config/murvale/protected-data (root_keeps_to_own_home). Fails when no home folder is known.
Result<std::filesystem::path> default_protection_key_dir();

inline constexpr const char* kUserKeyFileName = "user.key";

}  // namespace murvale::platform
