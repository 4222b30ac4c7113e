/*
 * Encrypts byte buffers with XChaCha20-Poly1305 under a random per-user key kept in a file.
 * protect makes the folder and the key when they are missing, then returns header, ciphertext and
 * tag as one blob; unprotect reverses this but creates nothing. The key is not cached: both read
 * it from the file on each call, after checking the folder that holds it. The entropy is
 * authenticated but not stored in the blob, so both calls must be given the same bytes.
 */
#include "murvale/platform/protected_data.h"

#include "murvale/platform/fs.h"
#include "murvale/platform/known_folders.h"

#include <sodium.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace murvale::platform {

namespace {

constexpr std::size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// "MVDP" and a format version, so a blob of another kind is told apart before decryption.
constexpr unsigned char kMagic[5] = {'M', 'V', 'D', 'P', 0x01};
// A blob is 5 bytes of magic, 24 of nonce, the ciphertext and 16 of tag, so the header takes 29
// bytes and an empty plaintext gives 45.
constexpr std::size_t kHeaderBytes = sizeof kMagic + kNonceBytes;

using UserKey = SecretArray<kKeyBytes>;

bool sodium_ready() {
    // sodium_init returns 1 when the library was already initialised, so only a negative result is
    // a failure. The static keeps the first answer for the life of the process.
    static const bool ready = ::sodium_init() >= 0;
    return ready;
}

bool system_random(unsigned char* out, std::size_t size) {
    while (size > 0) {
        // getrandom can be interrupted or return fewer bytes than asked, so the loop advances by
        // what arrived.
        const ssize_t n = ::getrandom(out, size, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        out += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

Error failure(std::string_view what, int err) {
    return make_error(std::string(what) + "（" + error_text(err) + "）");
}

// Creates every missing folder of `dir` with mode 0700.
Status make_dirs(const fs::path& dir) {
    fs::path current;
    for (const auto& part : dir) {
        current /= part;
        struct stat st {};
        if (::lstat(current.c_str(), &st) == 0) continue;
        if (errno != ENOENT) return failure("无法创建用户密钥目录", errno);
        // EEXIST means another process made the folder after the lstat above, which serves just as
        // well.
        if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) return failure("无法创建用户密钥目录", errno);
    }
    return {};
}

// The folder must be a real folder of this user that nobody else may write into.
Status check_dir(const fs::path& dir) {
    struct stat st {};
    // lstat does not follow a link in the last component, so a link to a folder fails the S_ISDIR
    // test.
    if (::lstat(dir.c_str(), &st) != 0) return failure("无法读取用户密钥目录", errno);
    if (!S_ISDIR(st.st_mode)) return make_error("用户密钥目录不是文件夹");
    switch (write_exposure(st.st_uid, st.st_mode, false)) {
        case WriteExposure::other_owner: return make_error("用户密钥目录属于其他用户");
        case WriteExposure::others_write: return make_error("用户密钥目录可被其他用户写入");
        case WriteExposure::none: break;
    }
    return {};
}

// Only missing lets protect create a key. A file that exists but cannot be used is refused, not
// replaced, since a new key could not decrypt the older blobs.
enum class KeyState { ok, missing, refused };

KeyState read_key(const fs::path& path, UserKey& key) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? KeyState::missing : KeyState::refused;
    struct stat st {};
    KeyState state = KeyState::refused;
    // Checking the open descriptor, not the path, ties the answer to the very file read below.
    // Mode 0600 passes, 0640 does not, and the size must be exactly one key.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0 &&
        st.st_size == static_cast<off_t>(kKeyBytes)) {
        std::size_t got = 0;
        while (got < kKeyBytes) {
            const ssize_t n = ::read(fd, key.data() + got, kKeyBytes - got);
            if (n < 0 && errno == EINTR) continue;
            // Zero means the file ended before the size fstat saw; the partial key is then cleared
            // and the state stays refused.
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (got == kKeyBytes) state = KeyState::ok;
        else key.clear();
    }
    ::close(fd);
    return state;
}

// Writes a fresh key beside the final name and links it into place, so that two processes
// starting at once agree on one key: the loser reads the winner's file.
Result<bool> create_key(const fs::path& dir, const fs::path& path) {
    UserKey key;
    if (!system_random(key.data(), kKeyBytes)) return make_error("系统随机数不可用，无法生成密钥");
    unsigned char tag[8];
    if (!system_random(tag, sizeof tag)) return make_error("系统随机数不可用，无法生成密钥");
    // The process id and 16 hex digits from the random bytes keep concurrent callers apart. The
    // file sits in the key's own folder because link cannot cross filesystems.
    std::string temp_name = std::string(kUserKeyFileName) + ".tmp-" + std::to_string(::getpid()) + "-";
    for (unsigned char b : tag) {
        static const char hex[] = "0123456789abcdef";
        temp_name.push_back(hex[b >> 4]);
        temp_name.push_back(hex[b & 15]);
    }
    const fs::path temp = dir / temp_name;
    const int fd = ::open(temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return failure("无法创建用户密钥", errno);
    Status st;
    // The umask can take bits away from the mode given to open, so the exact mode is set here.
    if (::fchmod(fd, 0600) != 0) st = failure("无法创建用户密钥", errno);
    std::size_t done = 0;
    while (st.ok() && done < kKeyBytes) {
        const ssize_t n = ::write(fd, key.data() + done, kKeyBytes - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            st = failure("无法创建用户密钥", n < 0 ? errno : EIO);
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // The bytes are flushed before the final name exists, so that a crash does not leave an empty
    // or partial key under it.
    if (st.ok() && ::fsync(fd) != 0) st = failure("无法创建用户密钥", errno);
    if (::close(fd) != 0 && st.ok()) st = failure("无法创建用户密钥", errno);
    if (!st.ok()) {
        ::unlink(temp.c_str());
        return st.error();
    }
    // Unlike rename, link fails with EEXIST when the name is taken, so a key already in place is
    // never overwritten.
    const bool linked = ::link(temp.c_str(), path.c_str()) == 0;
    // Saved now because the unlink below may change errno.
    const int link_err = errno;
    ::unlink(temp.c_str());
    if (!linked && link_err != EEXIST) return failure("无法创建用户密钥", link_err);
    (void)fsync_path(dir);
    // False means another process's key was there first; that is not an error.
    return linked;
}

class UserKeyProtection final : public DataProtection {
public:
    explicit UserKeyProtection(fs::path dir) : dir_(std::move(dir)) {}

    Result<std::vector<unsigned char>> protect(std::span<const unsigned char> plaintext,
                                               std::span<const unsigned char> entropy) override {
        if (!sodium_ready()) return make_error("加密组件无法初始化");
        MURVALE_TRY(make_dirs(dir_));
        MURVALE_TRY(check_dir(dir_));
        UserKey key;
        const fs::path path = dir_ / kUserKeyFileName;
        KeyState state = read_key(path, key);
        if (state == KeyState::missing) {
            auto created = create_key(dir_, path);
            if (!created) return created.error();
            // Read back from the file instead of taken from create_key, because the key that won
            // may be another process's.
            state = read_key(path, key);
        }
        if (state != KeyState::ok) return make_error("用户密钥文件无法使用");

        std::vector<unsigned char> blob(kHeaderBytes + plaintext.size() + kTagBytes);
        std::memcpy(blob.data(), kMagic, sizeof kMagic);
        unsigned char* nonce = blob.data() + sizeof kMagic;
        // Each blob gets its own random nonce, so equal plaintexts give different blobs; it
        // travels in the header for unprotect.
        if (!system_random(nonce, kNonceBytes)) return make_error("系统随机数不可用，无法生成密钥");
        unsigned long long written = 0;
        crypto_aead_xchacha20poly1305_ietf_encrypt(blob.data() + kHeaderBytes, &written, plaintext.data(),
                                                   plaintext.size(), entropy.data(), entropy.size(), nullptr,
                                                   nonce, key.data());
        blob.resize(kHeaderBytes + static_cast<std::size_t>(written));
        return blob;
    }

    std::optional<SecureBytes> unprotect(std::span<const unsigned char> blob,
                                         std::span<const unsigned char> entropy) override {
        if (!sodium_ready()) return std::nullopt;
        // Keeps the subtraction that sizes the plaintext from wrapping: 45 bytes give an empty
        // plaintext, 44 would go below zero.
        if (blob.size() < kHeaderBytes + kTagBytes) return std::nullopt;
        if (std::memcmp(blob.data(), kMagic, sizeof kMagic) != 0) return std::nullopt;
        if (!check_dir(dir_).ok()) return std::nullopt;
        UserKey key;
        if (read_key(dir_ / kUserKeyFileName, key) != KeyState::ok) return std::nullopt;
        SecureBytes plain(blob.size() - kHeaderBytes - kTagBytes);
        unsigned long long got = 0;
        const unsigned char* nonce = blob.data() + sizeof kMagic;
        // Nonzero means the tag did not match, through another key, other entropy or changed
        // bytes. The caller gets nullopt for this as for the other failures.
        if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &got, nullptr, blob.data() + kHeaderBytes,
                                                       blob.size() - kHeaderBytes, entropy.data(), entropy.size(),
                                                       nonce, key.data()) != 0) {
            return std::nullopt;
        }
        plain.resize(static_cast<std::size_t>(got));
        return plain;
    }

private:
    fs::path dir_;
};

}  // namespace

std::unique_ptr<DataProtection> open_user_data_protection(std::filesystem::path key_dir) {
    return std::make_unique<UserKeyProtection>(std::move(key_dir));
}

Result<std::filesystem::path> default_protection_key_dir() {
    // Root with a user's environment (sudo -E) keeps its key, and the folders made for it, in
    // its own home.
    const fs::path below_home = fs::path(".config") / "murvale" / "protected-data";
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative or empty value is ignored and HOME decides instead. This path has no ".config"
    // part, since the variable already names the folder that replaces it.
    if (xdg != nullptr && xdg[0] == '/') return root_keeps_to_own_home(fs::path(xdg) / "murvale" / "protected-data", below_home);
    const char* home = std::getenv("HOME");
    std::string home_dir = home != nullptr ? home : "";
    // Without an absolute HOME, the password entry of the effective user supplies the home folder,
    // which must be absolute as well.
    if (home_dir.empty() || home_dir[0] != '/') {
        if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_dir != nullptr) home_dir = pw->pw_dir;
    }
    if (home_dir.empty() || home_dir[0] != '/') return make_error("找不到当前用户的主目录");
    return root_keeps_to_own_home(fs::path(home_dir) / below_home, below_home);
}

}  // namespace murvale::platform
