#pragma once
// windows-integration.json: the data directory's owner token, stamped into every shell entry the
// program creates, and the first-run flag. The record is the only proof of ownership, so a file
// that cannot be read or trusted is never overwritten. All calls block on file I/O and may run
// on any thread.

#include "murvale/core/result.h"
#include "murvale/platform/file_layer.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace murvale::app::integration {

// Nanosecond times are 128-bit wide in the token.
__extension__ typedef unsigned __int128 Uint128;

inline constexpr std::string_view kManifestFileName = "windows-integration.json";
// The owner token in the only form the program writes; anything else is stamped into the shell
// entries' text and command line, so a record carrying it is not trusted.
inline constexpr std::size_t kOwnerTokenDigits = 32;
bool is_owner_token(std::string_view owner);
inline constexpr int kRenameAttempts = 20;
inline constexpr std::chrono::milliseconds kRenameRetryWait{50};

struct IntegrationManifest {
    std::uint32_t version = 1;
    std::string owner;
    bool onboarding_complete = false;
    bool operator==(const IntegrationManifest&) const = default;
};

// What the record's calls use of the system; tests replace single pieces.
struct ManifestIo {
    platform::FileLayer* files = nullptr;           // the real file system when null
    std::function<void(std::chrono::milliseconds)> wait;  // a real sleep when empty
    std::function<std::uint64_t()> now_nanos;       // the system clock when empty
};

// Nothing when the file does not exist.
Result<std::optional<IntegrationManifest>> read_integration_manifest(const std::filesystem::path& data_dir,
                                                                     const ManifestIo& io = {});
Status write_integration_manifest(const std::filesystem::path& data_dir, const IntegrationManifest& manifest,
                                  const ManifestIo& io = {});
Result<IntegrationManifest> ensure_integration_owner(const std::filesystem::path& data_dir, const ManifestIo& io = {});
Result<IntegrationManifest> complete_integration_onboarding(const std::filesystem::path& data_dir,
                                                            const ManifestIo& io = {});

// The exact bytes the writer produces.
std::string format_integration_manifest(const IntegrationManifest& manifest);
// The reader's judgement of a file's bytes (the texts of read_integration_manifest).
Result<IntegrationManifest> parse_integration_manifest(std::string_view bytes);
// A new owner token: 32 lowercase hexadecimal digits.
std::string new_owner_token(const std::filesystem::path& data_dir, std::uint64_t pid, Uint128 nanos);

// SipHash-1-3 under a fixed key, fed in pieces.
class SipHasher13 {
public:
    SipHasher13(std::uint64_t k0, std::uint64_t k1);
    void write(std::string_view bytes);
    std::uint64_t finish() const;

private:
    void compress(std::uint64_t m);
    std::uint64_t v0_, v1_, v2_, v3_;
    std::uint64_t tail_ = 0;
    unsigned ntail_ = 0;
    std::uint64_t length_ = 0;
};

}  // namespace murvale::app::integration
