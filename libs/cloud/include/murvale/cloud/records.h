#pragma once
// Records of the cloud service's replies and request bodies.

#include "murvale/cloud/crypto.h"
#include "murvale/platform/secure_memory.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace murvale::cloud {

// The signed-in account as the cloud reports it (GET /v1/me, and inside a sign-in reply).
struct Me {
    std::string id;
    std::string email;
    std::uint64_t storage_used_bytes = 0;
    bool has_password = false;
    bool has_key_envelope = false;
    std::optional<std::string> session_device_id;
};

// The reply to a successful sign-in.
struct LoginResponse {
    platform::SecureString token;
    bool is_new_account = false;
    Me me;
};

struct KeyEnvelope {
    std::uint64_t version = 0;
    Kdf kdf;
    Bytes password_wrapped;
    Bytes recovery_wrapped;
    std::string updated_at;
};

// What PUT /v1/keys writes.
struct KeyEnvelopeWrite {
    std::uint64_t expected_version = 0;
    Kdf kdf;
    Bytes password_wrapped;
    Bytes recovery_wrapped;
};

struct Device {
    std::string id;
    std::string platform;
    Bytes name_ciphertext;
    std::string created_at;
    std::optional<std::string> last_sync_at;
    std::optional<std::string> removed_at;
    bool current = false;
};

struct Space {
    std::string id;
    std::string kind;
    std::optional<std::string> device_id;
    std::uint64_t seq = 0;
    std::uint64_t record_count = 0;
    std::uint64_t bytes = 0;
    std::string updated_at;
};

struct DeviceList {
    std::vector<Device> devices;
};

struct SpaceList {
    std::vector<Space> spaces;
};

struct RegisterDeviceResponse {
    Device device;
    Space space;
    Me me;
};

// Revisions are kept as signed 64-bit numbers, as the main program reads them; a reply with a
// larger one is not read.
struct Record {
    std::string record_id;
    std::int64_t rev = 0;
    std::uint64_t seq = 0;
    std::optional<Bytes> ciphertext;  // none for a deleted record
    bool deleted = false;
    std::string updated_at;
};

struct PullResponse {
    std::vector<Record> records;
    std::uint64_t next_since = 0;
    bool has_more = false;
    std::uint64_t space_seq = 0;
};

struct AppliedChange {
    std::string record_id;
    std::int64_t rev = 0;
    std::uint64_t seq = 0;
};

struct ConflictChange {
    std::string record_id;
    std::int64_t current_rev = 0;
    std::optional<Bytes> ciphertext;
    bool deleted = false;
};

struct PushResponse {
    std::vector<AppliedChange> applied;
    std::vector<ConflictChange> conflicts;
    std::uint64_t space_seq = 0;
};

// One change of a push body.
struct PushChangeOut {
    std::string record_id;
    std::int64_t base_rev = 0;  // never below 0
    std::optional<Bytes> ciphertext;  // none for a deletion
    bool deleted = false;
};

struct TrashRecord {
    std::string record_id;
    std::int64_t rev = 0;
    Bytes ciphertext;
    std::string deleted_at;
};

struct TrashList {
    std::vector<TrashRecord> records;
};

struct SnapshotMeta {
    std::string id;
    std::string day;
    std::uint64_t seq = 0;
    std::uint64_t record_count = 0;
    std::uint64_t bytes = 0;
    std::string created_at;
};

struct SnapshotList {
    std::vector<SnapshotMeta> snapshots;
};

struct SnapshotRecord {
    std::string record_id;
    std::int64_t rev = 0;
    Bytes ciphertext;
};

struct SnapshotDetail {
    SnapshotMeta snapshot;
    std::vector<SnapshotRecord> records;
};

}  // namespace murvale::cloud
