/*
 * Stores a session record and a master key as sealed files in one directory and reports failures
 * as messages a caller can show. A write runs from make_dirs through the protector to a temp file
 * and a rename; a read runs the other way, from the file through the protector to JSON parsing or
 * a size check. The binding given at sealing becomes part of the entropy, so the reader has to
 * pass the same one. A missing file is a normal empty result, while a file that is there but
 * cannot be used comes back as key_unavailable.
 */
#include "murvale/sync_gateway/secret_store.h"

#include "murvale/sync_gateway/build_settings.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace murvale::gateway {

namespace {

// Secret files are a few hundred bytes; anything much larger cannot be one.
constexpr std::size_t kMaxSecretFileBytes = 1 << 20;

std::string with_reason(std::string_view text, int err) {
    return std::string(text) + "（" + io_reason(err) + "）";
}

// Builds the path up one component at a time, so /a/b is checked as /, /a and then /a/b, and
// creates what is missing. Returns 0 or an errno value; an empty path returns 0.
int make_dirs(const fs::path& dir) {
    fs::path current;
    for (const auto& part : dir) {
        current /= part;
        struct stat st {};
        // stat follows links, so a symlink to a directory passes as a directory.
        if (::stat(current.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return ENOTDIR;
            continue;
        }
        if (errno != ENOENT) return errno;
        // EEXIST is accepted because another process may create the directory between the stat and
        // this call. The 0700 mode applies to new directories only; existing ones keep theirs.
        if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    return 0;
}

// A single write may take fewer bytes than offered, so the loop resumes at done until the span is
// out. Returns 0 or an errno value.
int write_all(int fd, std::span<const unsigned char> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // No progress and no errno would loop forever, so it is turned into an error.
        if (n == 0) return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Syncing the file covers its contents but not its new name, which lives in the directory. This is
// best effort: by now the rename has succeeded, so a failure here is not reported.
void fsync_dir(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::string io_reason(int err) {
    switch (err) {
        case ENOENT: return "entity not found";
        case EACCES:
        case EPERM: return "permission denied";
        case EEXIST: return "entity already exists";
        case ENOSPC:
        case EDQUOT: return "no storage space";
        case ENAMETOOLONG: return "invalid filename";
        case EBUSY:
        case ETXTBSY: return "resource busy";
        case ENOTDIR: return "not a directory";
        case EISDIR: return "is a directory";
        case EROFS: return "read-only filesystem or storage medium";
        case EINTR: return "operation interrupted";
        case ETIMEDOUT: return "timed out";
        case ENOTEMPTY: return "directory not empty";
        case EXDEV: return "cross-device link or rename";
        case ELOOP: return "filesystem loop or indirection limit (e.g. symlink loop)";
        case EINVAL: return "invalid input parameter";
        case EFBIG: return "file too large";
        case ENOMEM: return "out of memory";
        default: return "other error";
    }
}

// The locked code tells the user to enter the password or recovery key, and the error's own
// message is dropped. Other kinds keep their message under the protocol code.
sync::ErrorBody map_secret_store_error(const SecretStoreError& error) {
    if (error.kind == SecretStoreError::Kind::key_unavailable)
        return sync::ipc_error(sync::kCodeLocked, "需要输入加密密码或恢复密钥才能继续");
    return sync::ipc_error(sync::kCodeProtocol, error.message);
}

// --- protector -------------------------------------------------------------------------------

DpapiProtector::DpapiProtector(std::string_view install_id, std::shared_ptr<platform::DataProtection> protection)
    : install_id_(install_id), protection_(std::move(protection)) {}

// Both sealing and opening build the entropy here so that they agree. For id install-1 and binding
// acct it is the label followed by "install-1|acct". With no binding the "|" is left out too, so
// an absent binding differs from an empty one.
std::string DpapiProtector::entropy(std::optional<std::string_view> binding) const {
    std::string e(build::kSecretEntropyLabel);
    e += install_id_;
    if (binding) {
        // The installation id never holds "|", so the binding cannot be mistaken for part of it.
        e += '|';
        e += *binding;
    }
    return e;
}

Result<std::vector<unsigned char>> DpapiProtector::dpapi_protect(std::span<const unsigned char> plaintext,
                                                           std::optional<std::string_view> binding) {
    if (!protection_) return make_error("无法加密保存同步密钥");
    return protection_->protect(plaintext, platform::as_bytes(entropy(binding)));
}

std::optional<SecureBytes> DpapiProtector::dpapi_unprotect(std::span<const unsigned char> blob,
                                                     std::optional<std::string_view> binding) {
    // Looks the same to the caller as a blob that will not open, and ends as key_unavailable in
    // read_secret_file.
    if (!protection_) return std::nullopt;
    return protection_->unprotect(blob, platform::as_bytes(entropy(binding)));
}

// --- session record --------------------------------------------------------------------------

SecureString session_json(const SyncSession& session) {
    SecureString out;
    // An estimate of the final size, to limit regrowth while the text holds the token. The device
    // id and escapes are not counted.
    out.reserve(128 + session.token.size() + session.email.size() + session.account_id.size());
    out += "{\"accountId\":";
    sync::append_json_string(out, session.account_id);
    out += ",\"deviceId\":";
    // Written as null, which parse_session_json reads back as no device because it takes only a
    // string.
    if (session.device_id) sync::append_json_string(out, *session.device_id);
    else out += "null";
    out += ",\"email\":";
    sync::append_json_string(out, session.email);
    out += session.has_key_envelope ? ",\"hasKeyEnvelope\":true" : ",\"hasKeyEnvelope\":false";
    out += ",\"token\":";
    sync::append_json_string(out, std::string_view(session.token.data(), session.token.size()));
    out += "}";
    return out;
}

// Email, account id and a non-empty token are required, and without them the whole record is
// refused. The device id and envelope flag are optional: a missing or wrongly typed value becomes
// no device or false.
std::optional<SyncSession> parse_session_json(std::string_view text) {
    auto value = sync::parse_value(text);
    if (!value || !value->is_object()) return std::nullopt;
    const auto member = [&](const char* key) -> const sync::Value* {
        auto it = value->find(SecureString(key));
        return it == value->end() ? nullptr : &*it;
    };
    const sync::Value* email = member("email");
    const sync::Value* account = member("accountId");
    const sync::Value* token = member("token");
    if (email == nullptr || !email->is_string() || account == nullptr || !account->is_string() || token == nullptr ||
        !token->is_string() || token->get_ref<const SecureString&>().empty()) {
        return std::nullopt;
    }
    SyncSession session;
    session.email = std::string(sync::view_of(*email));
    session.account_id = std::string(sync::view_of(*account));
    session.token = token->get_ref<const SecureString&>();
    if (const sync::Value* device = member("deviceId"); device != nullptr && device->is_string())
        session.device_id = std::string(sync::view_of(*device));
    const sync::Value* envelope = member("hasKeyEnvelope");
    session.has_key_envelope = envelope != nullptr && envelope->is_boolean() && envelope->get<bool>();
    return session;
}

// --- store -----------------------------------------------------------------------------------

SecretStore::SecretStore(fs::path dir, std::string master_key_file, std::string session_file,
                         std::shared_ptr<SecretProtector> protector)
    : dir_(std::move(dir)),
      master_key_file_(std::move(master_key_file)),
      session_file_(std::move(session_file)),
      protector_(std::move(protector)) {}

// Has three outcomes: an error, an empty optional when there is no file, and the opened bytes.
StoreResult<std::optional<SecureBytes>> SecretStore::read_secret_file(std::string_view name,
                                                                       std::optional<std::string_view> binding) {
    const fs::path path = path_of(name);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<SecureBytes>();
        return SecretStoreError::failure(with_reason("无法读取同步密钥", errno));
    }
    std::vector<unsigned char> blob;
    unsigned char buf[4096];
    bool too_large = false;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first because close may overwrite errno.
            const int err = errno;
            ::close(fd);
            return SecretStoreError::failure(with_reason("无法读取同步密钥", err));
        }
        if (n == 0) break;
        // Tested before the insert, so blob never grows past the limit: 1048576 bytes pass, one
        // more does not.
        if (blob.size() + static_cast<std::size_t>(n) > kMaxSecretFileBytes) {
            too_large = true;
            break;
        }
        blob.insert(blob.end(), buf, buf + n);
    }
    ::close(fd);
    if (too_large) return SecretStoreError::key_unavailable();
    auto plain = protector_ ? protector_->dpapi_unprotect(blob, binding) : std::nullopt;
    if (!plain) return SecretStoreError::key_unavailable();
    return std::optional<SecureBytes>(std::move(*plain));
}

// Sealing happens before any file is opened, so a failure there leaves the stored secret as it
// was. The new bytes go to a temp file beside the target and replace it by rename, so a reader
// finds either the old file or the new one.
StoreStatus SecretStore::write_secret_file(std::string_view name, std::span<const unsigned char> bytes,
                                           std::optional<std::string_view> binding) {
    if (const int err = make_dirs(dir_); err != 0)
        return SecretStoreError::failure(with_reason("无法创建同步密钥目录", err));
    if (!protector_) return SecretStoreError::failure("无法加密保存同步密钥");
    if (auto st = protector_->before_write(dir_); !st) return SecretStoreError::failure(st.message());
    auto sealed = protector_->dpapi_protect(bytes, binding);
    if (!sealed) return SecretStoreError::failure("无法加密保存同步密钥");

    const fs::path target = path_of(name);
    const fs::path temp = path_of(std::string(name) + ".tmp");
    // O_TRUNC reuses a temp file left by an interrupted write, and O_NOFOLLOW makes the open fail
    // if that name is a symlink.
    const int fd = ::open(temp.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return SecretStoreError::failure(with_reason("无法保存同步密钥", errno));
    // The mode passed to open matters only when the file is created, so a leftover temp file gets
    // its 0600 here, before any sealed byte goes in.
    int err = ::fchmod(fd, 0600) == 0 ? 0 : errno;
    if (err == 0) err = write_all(fd, *sealed);
    // Must come before the rename, or a crash could leave the final name on incomplete data.
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    // The descriptor is closed on every path, but an earlier error wins over one from close.
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        return SecretStoreError::failure(with_reason("无法保存同步密钥", err));
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        err = errno;
        ::unlink(temp.c_str());
        return SecretStoreError::failure(with_reason("无法保存同步密钥", err));
    }
    fsync_dir(dir_);
    // The new file is already in place here, so an error from this step does not mean the old
    // secret is still stored.
    if (auto st = protector_->after_replace(target); !st) return SecretStoreError::failure(st.message());
    return std::monostate{};
}

// A file that is already gone counts as deleted, so the call can be repeated.
StoreStatus SecretStore::delete_secret_file(std::string_view name) {
    const fs::path path = path_of(name);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return SecretStoreError::failure(with_reason("无法删除同步密钥", errno));
    return std::monostate{};
}

StoreResult<std::optional<SyncSession>> SecretStore::load_session() {
    // Read without a binding, matching write_session_file: the account id is inside the record and
    // not known until it is open.
    auto plain = read_secret_file(session_file_);
    if (!plain) return plain.error();
    if (!plain->has_value()) return std::optional<SyncSession>();
    auto session = parse_session_json(platform::as_text(**plain));
    if (!session) return SecretStoreError::key_unavailable();
    return std::optional<SyncSession>(std::move(*session));
}

StoreStatus SecretStore::write_session_file(const SyncSession& session) {
    // The JSON contains the token, so it stays in a SecureString instead of a plain string.
    SecureString text = session_json(session);
    return write_secret_file(session_file_, platform::as_bytes(std::string_view(text.data(), text.size())));
}

StoreResult<std::optional<cloud::MasterKey>> SecretStore::load_master_key(std::string_view account_id) {
    auto plain = read_secret_file(master_key_file_, account_id);
    if (!plain) return plain.error();
    if (!plain->has_value()) return std::optional<cloud::MasterKey>();
    const SecureBytes& bytes = **plain;
    // Guards the fixed-size copy below; a shorter secret would be read past its end.
    if (bytes.size() != cloud::MasterKey::size()) return SecretStoreError::key_unavailable();
    cloud::MasterKey key;
    std::memcpy(key.data(), bytes.data(), cloud::MasterKey::size());
    return std::optional<cloud::MasterKey>(key);
}

// The account id is the binding, so load_master_key needs the same id to open the file.
StoreStatus SecretStore::write_master_key(const cloud::MasterKey& key, std::string_view account_id) {
    return write_secret_file(master_key_file_, key.span(), account_id);
}

StoreStatus SecretStore::delete_secret_files() {
    // A failure here returns at once and leaves the master key file in place.
    if (auto st = delete_secret_file(session_file_); !st) return st;
    return delete_secret_file(master_key_file_);
}

}  // namespace murvale::gateway
