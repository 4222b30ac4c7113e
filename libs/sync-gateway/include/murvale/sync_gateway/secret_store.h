#pragma once
// The sync component's secret files in the `sync` folder of the data directory: the session and
// the master key, each sealed for this user by the platform's data protection and replaced
// atomically through a `.tmp` file beside it.

#include "murvale/cloud/crypto.h"
#include "murvale/core/result.h"
#include "murvale/platform/protected_data.h"
#include "murvale/platform/secure_memory.h"
#include "murvale/sync/protocol.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace murvale::gateway {

namespace fs = std::filesystem;
using platform::SecureBytes;
using platform::SecureString;

inline constexpr std::string_view kSessionFileName = "session.dpapi";
inline constexpr std::string_view kMasterKeyFileName = "master-key.dpapi";

// Seals and unseals the bytes of one secret file. `binding` is extra entropy that ties a file to
// what it belongs to (the master key to its account).
class SecretProtector {
public:
    virtual ~SecretProtector() = default;
    virtual Result<std::vector<unsigned char>> dpapi_protect(std::span<const unsigned char> plaintext,
                                                             std::optional<std::string_view> binding) = 0;
    // Nothing when the bytes cannot be unsealed.
    virtual std::optional<SecureBytes> dpapi_unprotect(std::span<const unsigned char> blob,
                                                       std::optional<std::string_view> binding) = 0;
    // Called with the folder before a file is written, and with the file after it was replaced.
    virtual Status before_write(const fs::path& dir) { (void)dir; return {}; }
    virtual Status after_replace(const fs::path& file) { (void)file; return {}; }
};

// The platform's per-user data protection with the entropy label followed by the installation id
// (and, for a bound file, "|" and the binding).
class DpapiProtector final : public SecretProtector {
public:
    DpapiProtector(std::string_view install_id, std::shared_ptr<platform::DataProtection> protection);
    Result<std::vector<unsigned char>> dpapi_protect(std::span<const unsigned char> plaintext,
                                                     std::optional<std::string_view> binding) override;
    std::optional<SecureBytes> dpapi_unprotect(std::span<const unsigned char> blob,
                                               std::optional<std::string_view> binding) override;

    std::string entropy(std::optional<std::string_view> binding) const;

private:
    std::string install_id_;
    std::shared_ptr<platform::DataProtection> protection_;
};

struct SyncSession {
    std::string email;
    std::string account_id;
    SecureString token;  // never empty when read back from disk
    std::optional<std::string> device_id;
    bool has_key_envelope = false;
    bool operator==(const SyncSession&) const = default;
};

struct SecretStoreError {
    enum class Kind { key_unavailable, failure };
    Kind kind = Kind::failure;
    std::string message;

    static SecretStoreError key_unavailable() { return {Kind::key_unavailable, {}}; }
    static SecretStoreError failure(std::string text) { return {Kind::failure, std::move(text)}; }
};

template <class T>
class StoreResult {
public:
    StoreResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    StoreResult(SecretStoreError error) : state_(std::in_place_index<1>, std::move(error)) {}
    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(state_); }
    T& operator*() { return value(); }
    T* operator->() { return &value(); }
    const SecretStoreError& error() const { return std::get<1>(state_); }

private:
    std::variant<T, SecretStoreError> state_;
};

using StoreStatus = StoreResult<std::monostate>;

// Locked with the unlock sentence for an unusable file; `protocol` with the message otherwise.
sync::ErrorBody map_secret_store_error(const SecretStoreError& error);

// The short English category of a file-system failure, as appended to the messages.
std::string io_reason(int err);

class SecretStore {
public:
    SecretStore(fs::path dir, std::string master_key_file, std::string session_file,
                std::shared_ptr<SecretProtector> protector);

    const fs::path& dir() const { return dir_; }
    fs::path path_of(std::string_view name) const { return dir_ / std::string(name); }

    // The unsealed bytes, or nothing when the file does not exist.
    StoreResult<std::optional<SecureBytes>> read_secret_file(std::string_view name,
                                                             std::optional<std::string_view> binding = std::nullopt);
    StoreStatus write_secret_file(std::string_view name, std::span<const unsigned char> bytes,
                                  std::optional<std::string_view> binding = std::nullopt);
    StoreStatus delete_secret_file(std::string_view name);

    StoreResult<std::optional<SyncSession>> load_session();
    StoreStatus write_session_file(const SyncSession& session);
    // The key is sealed for its account: a key stored for one account never opens for another.
    StoreResult<std::optional<cloud::MasterKey>> load_master_key(std::string_view account_id);
    StoreStatus write_master_key(const cloud::MasterKey& key, std::string_view account_id);
    // The session file first, then the key file; stops at the first failure.
    StoreStatus delete_secret_files();

    const std::string& session_file() const { return session_file_; }
    const std::string& master_key_file() const { return master_key_file_; }

private:
    fs::path dir_;
    std::string master_key_file_;
    std::string session_file_;
    std::shared_ptr<SecretProtector> protector_;
};

// The session file's plaintext: compact JSON, keys in byte order, `deviceId` null when absent.
SecureString session_json(const SyncSession& session);
// Nothing when the text is not a usable session record.
std::optional<SyncSession> parse_session_json(std::string_view text);

}  // namespace murvale::gateway
