/*
 * Turns plain arguments and records into calls on the cloud service and its JSON replies back into
 * records. A call works on the CloudClient it is given, which holds the host and the bearer token,
 * so no session state is kept in these declarations. The body builders make the JSON that goes
 * out, and the readers check what comes back. Transport failures, the service's own errors and
 * unreadable replies all reach the caller as a CloudError.
 */
#pragma once
// The cloud service's endpoints under /v1/, one typed call each. Every call is one exchange
// through send_json_request; a 2xx body that is not the endpoint's record gives the
// unrecognised-reply error with that response's status.

#include "murvale/cloud/cloud_client.h"
#include "murvale/cloud/records.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace murvale::cloud {

// A caller with 1200 changes needs three calls: 500, 500 and 200.
inline constexpr std::size_t kMaxPushChangesPerCall = 500;

// Sign-in (anonymous).
CloudStatus start_email_login(CloudClient& client, std::string_view email);
// The reply carries the account beside the token, so signing in needs no fetch_me afterwards.
CloudResult<LoginResponse> verify_email_login(CloudClient& client, std::string_view email, std::string_view code);
CloudResult<LoginResponse> password_login(CloudClient& client, std::string_view email, std::string_view password);

CloudStatus logout(CloudClient& client);
CloudResult<Me> fetch_me(CloudClient& client);
CloudStatus delete_account(CloudClient& client, std::string_view confirm_email);

CloudResult<KeyEnvelope> fetch_key_envelope(CloudClient& client);
// The written form carries `expected_version`; the reply is a full envelope with its own version
// and update time.
CloudResult<KeyEnvelope> put_key_envelope(CloudClient& client, const KeyEnvelopeWrite& envelope);

CloudResult<DeviceList> fetch_devices(CloudClient& client);
// The name is passed as ciphertext, so the caller seals it first (encrypt_meta in crypto.h). The
// reply brings the device, its space and the account together.
CloudResult<RegisterDeviceResponse> register_device(CloudClient& client, std::string_view platform,
                                                    std::span<const unsigned char> name_ciphertext,
                                                    std::string_view install_id_hash);
CloudResult<Device> attach_device(CloudClient& client, std::string_view device_id, std::string_view install_id_hash,
                                  bool takeover);
CloudResult<Device> rename_device(CloudClient& client, std::string_view device_id,
                                  std::span<const unsigned char> name_ciphertext);
CloudStatus remove_device(CloudClient& client, std::string_view device_id);

CloudResult<SpaceList> fetch_spaces(CloudClient& client);
CloudStatus delete_space(CloudClient& client, std::string_view space_id);
// `next_since` of one reply is the `since` of the next call, for as long as `has_more` is set.
CloudResult<PullResponse> pull_records(CloudClient& client, std::string_view space_id, std::uint64_t since,
                                       std::uint32_t limit);
// Success does not mean that every change was taken: the reply lists applied changes and conflicts
// separately, and the caller has to look at both.
CloudResult<PushResponse> push_records(CloudClient& client, std::string_view space_id,
                                       const std::vector<PushChangeOut>& changes);
CloudResult<TrashList> fetch_trash(CloudClient& client, std::string_view space_id);
// Gives only each snapshot's description; its records come from fetch_snapshot.
CloudResult<SnapshotList> fetch_snapshots(CloudClient& client, std::string_view space_id);
CloudResult<SnapshotDetail> fetch_snapshot(CloudClient& client, std::string_view space_id, std::string_view snapshot_id);

// Two lower-case hex digits per byte.
std::string hex_lower(std::span<const unsigned char> bytes);

// The request bodies, compact, members in the service's order.
SecureString email_body(std::string_view email);
SecureString email_code_body(std::string_view email, std::string_view code);
// Returned as a SecureString because the body holds the password in plain text.
SecureString email_password_body(std::string_view email, std::string_view password);
SecureString key_envelope_body(const KeyEnvelopeWrite& envelope);
SecureString push_body(const std::vector<PushChangeOut>& changes);

// The reply readers, exposed for tests: the record, or nothing when the body breaks a rule.
std::optional<Me> read_me(std::string_view body);
std::optional<LoginResponse> read_login_response(std::string_view body);
std::optional<KeyEnvelope> read_key_envelope(std::string_view body);
std::optional<Device> read_device(std::string_view body);
// No value means an unreadable body, which is different from a list without entries.
std::optional<DeviceList> read_device_list(std::string_view body);
std::optional<RegisterDeviceResponse> read_register_device_response(std::string_view body);
std::optional<SpaceList> read_space_list(std::string_view body);
// A revision above the signed 64-bit range makes the whole reply unreadable, not just that record.
std::optional<PullResponse> read_pull_response(std::string_view body);
std::optional<PushResponse> read_push_response(std::string_view body);
std::optional<TrashList> read_trash_list(std::string_view body);
std::optional<SnapshotList> read_snapshot_list(std::string_view body);
std::optional<SnapshotDetail> read_snapshot_detail(std::string_view body);

}  // namespace murvale::cloud
