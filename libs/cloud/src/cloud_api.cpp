/*
 * Turns typed cloud calls into JSON requests and turns the answers back into typed records. A
 * request function builds its body with the append helpers and a path with its ids
 * percent-encoded, then hands both to call, which sends them, parses the answer through one of the
 * public read functions and wipes the raw text. Each read function goes through read_body, which
 * parses the text once and gives the tree and its duplicate-key list to an _of reader. Those
 * readers nest, and one bad required field anywhere refuses the whole answer. Calls whose answer
 * has no content of interest skip the readers and return only a status.
 */
#include "murvale/cloud/cloud_api.h"

#include "murvale/cloud/base64.h"

#include <array>
#include <limits>

namespace murvale::cloud {

namespace {

using sync::DuplicateKeys;
using sync::Value;
using sync::ValueRecord;

// --- readers ---------------------------------------------------------------------------------
// A record is an object (members in any order, unknown ones ignored, a listed one given twice
// refused); a list is an array of such objects.

template <std::size_t N>
std::optional<ValueRecord> open_record(const Value& v, const std::array<std::string_view, N>& fields,
                                       const DuplicateKeys& d) {
    // The duplicate list must come from the same parse as v, since the parser collects it and the
    // record is checked against it here. The reason for a refusal is dropped: callers only learn
    // that the value did not fit.
    auto r = ValueRecord::open(v, fields, ValueRecord::Rules{true, &d});
    if (!r) return std::nullopt;
    return std::move(*r);
}

// Like the other single-value getters, this writes out only on success. A false result makes the
// calling reader give up, so a half-filled record never leaves it.
bool get_string(const ValueRecord& r, std::string_view key, std::string& out) {
    auto s = r.string(key);
    if (!s) return false;
    out = std::move(*s);
    return true;
}

// Two answers are kept apart here: false means that the field could not be read, while true with
// an empty out means that it was read and holds no value.
bool get_opt_string(const ValueRecord& r, std::string_view key, std::optional<std::string>& out) {
    auto s = r.opt_string(key);
    if (!s) return false;
    out = std::move(*s);
    return true;
}

// The upper limit goes to the record's own reader, so the narrower getters below share this one
// path. Without a max argument the full 64-bit range is accepted.
bool get_u64(const ValueRecord& r, std::string_view key, std::uint64_t& out,
             std::uint64_t max = std::numeric_limits<std::uint64_t>::max()) {
    auto n = r.u64(key, max);
    if (!n) return false;
    out = *n;
    return true;
}

bool get_u32(const ValueRecord& r, std::string_view key, std::uint32_t& out) {
    std::uint64_t n = 0;
    // The limit has to be applied before the cast below, which would otherwise cut off the high
    // bits: 4294967296 would turn into 0.
    if (!get_u64(r, key, n, std::numeric_limits<std::uint32_t>::max())) return false;
    out = static_cast<std::uint32_t>(n);
    return true;
}

bool get_rev(const ValueRecord& r, std::string_view key, std::int64_t& out) {
    std::uint64_t n = 0;
    // Revisions are signed in the records but read as unsigned numbers, so they are never negative
    // here. The limit of 9223372036854775807 keeps the cast from turning a larger number into a
    // negative revision.
    if (!get_u64(r, key, n, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) return false;
    out = static_cast<std::int64_t>(n);
    return true;
}

bool get_bool(const ValueRecord& r, std::string_view key, bool& out) {
    auto b = r.boolean(key);
    if (!b) return false;
    out = *b;
    return true;
}

// Takes a JSON string of padded standard Base64; "AAEC" gives the three bytes 0, 1, 2. Anything
// else, null included, is refused, and out stays as it was.
bool decode_bytes(const Value& v, Bytes& out) {
    if (!v.is_string()) return false;
    auto bytes = base64_decode(sync::view_of(v));
    if (!bytes) return false;
    out = std::move(*bytes);
    return true;
}

// The first star of **v opens the lookup's result, the second follows the pointer to the value
// inside the parsed tree. Null is refused because decode_bytes wants a string; use
// get_nullable_bytes where null has a meaning.
bool get_bytes(const ValueRecord& r, std::string_view key, Bytes& out) {
    auto v = r.any(key);
    return v && decode_bytes(**v, out);
}

// Must be there; null means none.
bool get_nullable_bytes(const ValueRecord& r, std::string_view key, std::optional<Bytes>& out) {
    // A failed lookup and a null are different cases: the first refuses the record, the second is
    // a valid "no bytes". An empty string is a third case and gives a present but empty byte
    // vector.
    auto v = r.any(key);
    if (!v) return false;
    if ((*v)->is_null()) {
        out.reset();
        return true;
    }
    // Decoded into a local first, so that a bad string leaves out alone instead of setting it to
    // an empty vector.
    Bytes bytes;
    if (!decode_bytes(**v, bytes)) return false;
    out = std::move(bytes);
    return true;
}

// Reads a nested object with the reader passed in. The same duplicate list goes down with it, so
// keys given twice are caught at every depth and not just at the top.
template <class T, class F>
bool get_record(const ValueRecord& r, std::string_view key, const DuplicateKeys& d, T& out, F read) {
    auto v = r.any(key);
    if (!v) return false;
    auto rec = read(**v, d);
    if (!rec) return false;
    out = std::move(*rec);
    return true;
}

// Reads an array with one reader call per element and keeps the order of the array. An empty array
// is a valid empty list; a missing key or a value that is no array is not.
template <class T, class F>
bool get_list(const ValueRecord& r, std::string_view key, const DuplicateKeys& d, std::vector<T>& out, F read) {
    auto v = r.array(key);
    if (!v) return false;
    out.clear();
    out.reserve((*v)->size());
    for (const Value& element : **v) {
        auto rec = read(element, d);
        // One bad element refuses the whole list, so a caller never gets a shortened one. Unlike
        // the single-value getters, this leaves out partly filled on failure, which is harmless
        // only as long as the calling reader then drops its record.
        if (!rec) return false;
        out.push_back(std::move(*rec));
    }
    return true;
}

// Leaves the enclosing reader with nullopt when expr is false, so it fits only functions that
// return an optional. It expands to a bare if: used as the unbraced body of another if, it would
// capture a following else.
#define MV_READ(expr) \
    if (!(expr)) return std::nullopt

// The pattern of all the readers below: list the keys, open the object, then read field by field
// and stop at the first failure. A new key belongs both in f and in a read, as the duplicate check
// covers the listed keys. The array's count must match too: too small does not compile, too large
// leaves empty names at the end.
std::optional<Me> me_of(const Value& v, const DuplicateKeys& d) {
    static constexpr std::array<std::string_view, 6> f{"id", "email", "storageUsedBytes", "hasPassword",
                                                       "hasKeyEnvelope", "sessionDeviceId"};
    auto r = open_record(v, f, d);
    MV_READ(r);
    Me me;
    MV_READ(get_string(*r, "id", me.id));
    MV_READ(get_string(*r, "email", me.email));
    MV_READ(get_u64(*r, "storageUsedBytes", me.storage_used_bytes));
    MV_READ(get_bool(*r, "hasPassword", me.has_password));
    MV_READ(get_bool(*r, "hasKeyEnvelope", me.has_key_envelope));
    MV_READ(get_opt_string(*r, "sessionDeviceId", me.session_device_id));
    return me;
}

// The nested account goes through me_of, so a login answer with an incomplete "me" is refused as a
// whole, even when its token is good.
std::optional<LoginResponse> login_of(const Value& v, const DuplicateKeys& d) {
    static constexpr std::array<std::string_view, 3> f{"token", "me", "isNewAccount"};
    auto r = open_record(v, f, d);
    MV_READ(r);
    LoginResponse out;
    // The token is read with secret and moved on. Keep it out of get_string, which would put it
    // into a plain std::string.
    auto token = r->secret("token");
    MV_READ(token);
    out.token = std::move(*token);
    MV_READ(get_record(*r, "me", d, out.me, me_of));
    MV_READ(get_bool(*r, "isNewAccount", out.is_new_account));
    return out;
}

// Checks form only: alg may be any string and the three numbers need only fit 32 bits. A returned
// Kdf therefore says nothing about whether its algorithm or costs can be used.
std::optional<Kdf> kdf_of(const Value& v, const DuplicateKeys& d) {
    static constexpr std::array<std::string_view, 5> f{"alg", "memoryKiB", "iterations", "parallelism", "salt"};
    auto r = open_record(v, f, d);
    MV_READ(r);
    Kdf k;
    MV_READ(get_string(*r, "alg", k.alg));
    MV_READ(get_u32(*r, "memoryKiB", k.memory_kib));
    MV_READ(get_u32(*r, "iterations", k.iterations));
    MV_READ(get_u32(*r, "parallelism", k.parallelism));
    MV_READ(get_bytes(*r, "salt", k.salt));
    return k;
}

// Both wrapped values are required and neither may be null, so an envelope that comes back always
// has the two of them along with the full kdf object.
std::optional<KeyEnvelope> envelope_of(const Value& v, const DuplicateKeys& d) {
    static constexpr std::array<std::string_view, 5> f{"version", "kdf", "passwordWrapped", "recoveryWrapped",
                                                       "updatedAt"};
    auto r = open_record(v, f, d);
    MV_READ(r);
    KeyEnvelope e;
    MV_READ(get_u64(*r, "version", e.version));
    MV_READ(get_record(*r, "kdf", d, e.kdf, kdf_of));
    MV_READ(get_bytes(*r, "passwordWrapped", e.password_wrapped));
    MV_READ(get_bytes(*r, "recoveryWrapped", e.recovery_wrapped));
    MV_READ(get_string(*r, "updatedAt", e.updated_at));
    return e;
}

// The two optional times may be without a value, but "current" must be a boolean. Times are kept
// as the text received and are not parsed here.
std::optional<Device> device_of(const Value& v, const DuplicateKeys& d) {
    static constexpr std::array<std::string_view, 7> f{"id", "platform", "nameCiphertext", "createdAt",
                                                       "lastSyncAt", "removedAt", "current"};
    auto r = open_record(v, f, d);
    MV_READ(r);
    Device dev;
    MV_READ(get_string(*r, "id", dev.id));
    MV_READ(get_string(*r, "platform", dev.platform));
    MV_READ(get_bytes(*r, "nameCiphertext", dev.name_ciphertext));
    MV_READ(get_string(*r, "createdAt", dev.created_at));
    MV_READ(get_opt_string(*r, "lastSyncAt", dev.last_sync_at));
    MV_READ(get_opt_string(*r, "removedAt", dev.removed_at));
    MV_READ(get_bool(*r, "current", dev.current));
    return dev;
}

// The kind is kept as a string, so one this code does not know still gets through and callers have
// to handle it. The device id is optional: test it before use.
std::optional<Space> space_of(const Value& v, const DuplicateKeys& d) {
    static constexpr std::array<std::string_view, 7> f{"id", "kind", "deviceId", "seq", "recordCount", "bytes",
                                                       "updatedAt"};
    auto r = open_record(v, f, d);
    MV_READ(r);
    Space s;
    MV_READ(get_string(*r, "id", s.id));
    MV_READ(get_string(*r, "kind", s.kind));
    MV_READ(get_opt_string(*r, "deviceId", s.device_id));
    MV_READ(get_u64(*r, "seq", s.seq));
    MV_READ(get_u64(*r, "recordCount", s.record_count));
    MV_READ(get_u64(*r, "bytes", s.bytes));
    MV_READ(get_string(*r, "updatedAt", s.updated_at));
    return s;
}

// The list sits inside an object, not at the top: {"devices":[]} gives an empty list, while a bare
// [] is refused.
std::optional<DeviceList> device_list_of(const Value& v, const DuplicateKeys& d) {
    static constexpr std::array<std::string_view, 1> f{"devices"};
    auto r = open_record(v, f, d);
    MV_READ(r);
    DeviceList out;
    MV_READ(get_list(*r, "devices", d, out.devices, device_of));
    return out;
}

std::optional<SpaceList> space_list_of(const Value& v, const DuplicateKeys& d) {
    static constexpr std::array<std::string_view, 1> f{"spaces"};
    auto r = open_record(v, f, d);
    MV_READ(r);
    SpaceList out;
    MV_READ(get_list(*r, "spaces", d, out.spaces, space_of));
    return out;
}

// All three parts are required and use the same readers as the separate answers, so a change to
// device_of, space_of or me_of changes what is accepted here too.
std::optional<RegisterDeviceResponse> register_of(const Value& v, const DuplicateKeys& d) {
    static constexpr std::array<std::string_view, 3> f{"device", "space", "me"};
    auto r = open_record(v, f, d);
    MV_READ(r);
    RegisterDeviceResponse out;
    MV_READ(get_record(*r, "device", d, out.device, device_of));
    MV_READ(get_record(*r, "space", d, out.space, space_of));
    MV_READ(get_record(*r, "me", d, out.me, me_of));
    return out;
}

// The ciphertext may be null whatever "deleted" says, because the two are not compared. Callers
// must test the optional itself and not infer it from the flag.
std::optional<Record> record_of(const Value& v, const DuplicateKeys& d) {
    static constexpr std::array<std::string_view, 6> f{"recordId", "rev", "seq", "ciphertext", "deleted", "updatedAt"};
    auto r = open_record(v, f, d);
    MV_READ(r);
    Record rec;
    MV_READ(get_string(*r, "recordId", rec.record_id));
    MV_READ(get_rev(*r, "rev", rec.rev));
    MV_READ(get_u64(*r, "seq", rec.seq));
    MV_READ(get_nullable_bytes(*r, "ciphertext", rec.ciphertext));
    MV_READ(get_bool(*r, "deleted", rec.deleted));
    MV_READ(get_string(*r, "updatedAt", rec.updated_at));
    return rec;
}

// A single unreadable record refuses the whole page, together with its nextSince. A caller
// therefore cannot move its position past a record that it never received.
std::optional<PullResponse> pull_of(const Value& v, const DuplicateKeys& d) {
    static constexpr std::array<std::string_view, 4> f{"records", "nextSince", "hasMore", "spaceSeq"};
    auto r = open_record(v, f, d);
    MV_READ(r);
    PullResponse out;
    MV_READ(get_list(*r, "records", d, out.records, record_of));
    MV_READ(get_u64(*r, "nextSince", out.next_since));
    MV_READ(get_bool(*r, "hasMore", out.has_more));
    MV_READ(get_u64(*r, "spaceSeq", out.space_seq));
    return out;
}

// Carries only the id and the new numbers of a change, without its content. An entry that needs
// content is read by conflict_of.
std::optional<AppliedChange> applied_of(const Value& v, const DuplicateKeys& d) {
    static constexpr std::array<std::string_view, 3> f{"recordId", "rev", "seq"};
    auto r = open_record(v, f, d);
    MV_READ(r);
    AppliedChange a;
    MV_READ(get_string(*r, "recordId", a.record_id));
    MV_READ(get_rev(*r, "rev", a.rev));
    MV_READ(get_u64(*r, "seq", a.seq));
    return a;
}

// Returns the current revision with its ciphertext, which may be null just as in record_of. There
// is no "seq" in this shape, so do not expect one when handling a conflict.
std::optional<ConflictChange> conflict_of(const Value& v, const DuplicateKeys& d) {
    static constexpr std::array<std::string_view, 4> f{"recordId", "currentRev", "ciphertext", "deleted"};
    auto r = open_record(v, f, d);
    MV_READ(r);
    ConflictChange c;
    MV_READ(get_string(*r, "recordId", c.record_id));
    MV_READ(get_rev(*r, "currentRev", c.current_rev));
    MV_READ(get_nullable_bytes(*r, "ciphertext", c.ciphertext));
    MV_READ(get_bool(*r, "deleted", c.deleted));
    return c;
}

// Both lists must be present even when nothing landed in them: a push without conflicts needs
// "conflicts":[] and not a missing key.
std::optional<PushResponse> push_of(const Value& v, const DuplicateKeys& d) {
    static constexpr std::array<std::string_view, 3> f{"applied", "conflicts", "spaceSeq"};
    auto r = open_record(v, f, d);
    MV_READ(r);
    PushResponse out;
    MV_READ(get_list(*r, "applied", d, out.applied, applied_of));
    MV_READ(get_list(*r, "conflicts", d, out.conflicts, conflict_of));
    MV_READ(get_u64(*r, "spaceSeq", out.space_seq));
    return out;
}

// Here the ciphertext is required, unlike in record_of: a trash entry with null is refused, and
// with it the whole list.
std::optional<TrashRecord> trash_record_of(const Value& v, const DuplicateKeys& d) {
    static constexpr std::array<std::string_view, 4> f{"recordId", "rev", "ciphertext", "deletedAt"};
    auto r = open_record(v, f, d);
    MV_READ(r);
    TrashRecord t;
    MV_READ(get_string(*r, "recordId", t.record_id));
    MV_READ(get_rev(*r, "rev", t.rev));
    MV_READ(get_bytes(*r, "ciphertext", t.ciphertext));
    MV_READ(get_string(*r, "deletedAt", t.deleted_at));
    return t;
}

std::optional<TrashList> trash_list_of(const Value& v, const DuplicateKeys& d) {
    static constexpr std::array<std::string_view, 1> f{"records"};
    auto r = open_record(v, f, d);
    MV_READ(r);
    TrashList out;
    MV_READ(get_list(*r, "records", d, out.records, trash_record_of));
    return out;
}

// Shared by the snapshot list and the single snapshot, so both must send the same six fields. The
// day stays text and is not checked as a date.
std::optional<SnapshotMeta> snapshot_meta_of(const Value& v, const DuplicateKeys& d) {
    static constexpr std::array<std::string_view, 6> f{"id", "day", "seq", "recordCount", "bytes", "createdAt"};
    auto r = open_record(v, f, d);
    MV_READ(r);
    SnapshotMeta m;
    MV_READ(get_string(*r, "id", m.id));
    MV_READ(get_string(*r, "day", m.day));
    MV_READ(get_u64(*r, "seq", m.seq));
    MV_READ(get_u64(*r, "recordCount", m.record_count));
    MV_READ(get_u64(*r, "bytes", m.bytes));
    MV_READ(get_string(*r, "createdAt", m.created_at));
    return m;
}

std::optional<SnapshotList> snapshot_list_of(const Value& v, const DuplicateKeys& d) {
    static constexpr std::array<std::string_view, 1> f{"snapshots"};
    auto r = open_record(v, f, d);
    MV_READ(r);
    SnapshotList out;
    MV_READ(get_list(*r, "snapshots", d, out.snapshots, snapshot_meta_of));
    return out;
}

// As with trash entries, the ciphertext must be there; the shape has no "deleted" flag that could
// explain a null.
std::optional<SnapshotRecord> snapshot_record_of(const Value& v, const DuplicateKeys& d) {
    static constexpr std::array<std::string_view, 3> f{"recordId", "rev", "ciphertext"};
    auto r = open_record(v, f, d);
    MV_READ(r);
    SnapshotRecord s;
    MV_READ(get_string(*r, "recordId", s.record_id));
    MV_READ(get_rev(*r, "rev", s.rev));
    MV_READ(get_bytes(*r, "ciphertext", s.ciphertext));
    return s;
}

// The snapshot's own data and its records are read independently; its record count is passed on as
// received and is not used to size or cut the list.
std::optional<SnapshotDetail> snapshot_detail_of(const Value& v, const DuplicateKeys& d) {
    static constexpr std::array<std::string_view, 2> f{"snapshot", "records"};
    auto r = open_record(v, f, d);
    MV_READ(r);
    SnapshotDetail out;
    MV_READ(get_record(*r, "snapshot", d, out.snapshot, snapshot_meta_of));
    MV_READ(get_list(*r, "records", d, out.records, snapshot_record_of));
    return out;
}

#undef MV_READ

// One JSON value with only white space around it, read by `read`.
template <class F>
auto read_body(std::string_view body, F read) -> decltype(read(std::declval<const Value&>(), std::declval<const DuplicateKeys&>())) {
    // The tree and the duplicate list both live only until this function returns. A reader must
    // therefore return data that it owns, never a view or pointer into either.
    DuplicateKeys duplicates;
    sync::ParseOptions options;
    options.duplicates = &duplicates;
    auto parsed = sync::parse_value(body, options);
    // Text that is not valid JSON gives the same nullopt as JSON of the wrong shape, so callers
    // cannot tell the two apart.
    if (!parsed) return std::nullopt;
    return read(*parsed, duplicates);
}

// --- calls -----------------------------------------------------------------------------------

template <class T>
CloudResult<T> call(CloudClient& client, std::string_view method, std::string_view path, bool anonymous,
                    std::optional<std::string_view> body, std::optional<T> (*read)(std::string_view)) {
    // Three results are possible: the error from sending, an error for an answer that could not be
    // read, or the record. The views for path and body must stay valid until this returns.
    auto response = send_json_request(client, method, path, anonymous, body);
    if (!response) return std::move(response).error();
    auto record = read(std::string_view(response->body.data(), response->body.size()));
    // Wiped before the check below, so that the raw text is cleared whether or not it could be
    // read. This comes after read because the record is built from that text, and it requires that
    // the record keeps no view into it.
    platform::wipe_string(response->body);
    if (!record) return unrecognized_response_error(response->status);
    return std::move(*record);
}

// Does not copy: the result is valid only while s lives and is not changed. Callers therefore keep
// the body in a named variable for the whole request.
std::string_view view(const SecureString& s) { return {s.data(), s.size()}; }

// Writes the quoted key and its colon. Commas and braces are left to the caller, who must place
// them between members.
void append_key(SecureString& out, std::string_view key) {
    sync::append_json_string(out, key);
    out.push_back(':');
}

// The counterpart of decode_bytes: the bytes 0, 1, 2 are written as "AAEC" with the quotes.
void append_bytes(SecureString& out, std::span<const unsigned char> bytes) {
    sync::append_json_string(out, base64_encode(bytes));
}

// The id is encoded before it joins the path, so that a "/" or "?" in it cannot change the route.
// Fixed parts such as "/records" are added afterwards, since encoding them would spoil their
// slashes.
std::string space_path(std::string_view space_id) { return "/v1/spaces/" + percent_encode_path_segment(space_id); }
std::string device_path(std::string_view device_id) { return "/v1/devices/" + percent_encode_path_segment(device_id); }

}  // namespace

// These public readers need no client and no network, only the body text. They also have the plain
// function signature that call takes as its read argument, which the _of readers do not.
std::optional<Me> read_me(std::string_view body) { return read_body(body, me_of); }
std::optional<LoginResponse> read_login_response(std::string_view body) { return read_body(body, login_of); }
std::optional<KeyEnvelope> read_key_envelope(std::string_view body) { return read_body(body, envelope_of); }
std::optional<Device> read_device(std::string_view body) { return read_body(body, device_of); }
std::optional<DeviceList> read_device_list(std::string_view body) { return read_body(body, device_list_of); }
std::optional<RegisterDeviceResponse> read_register_device_response(std::string_view body) {
    return read_body(body, register_of);
}
std::optional<SpaceList> read_space_list(std::string_view body) { return read_body(body, space_list_of); }
std::optional<PullResponse> read_pull_response(std::string_view body) { return read_body(body, pull_of); }
std::optional<PushResponse> read_push_response(std::string_view body) { return read_body(body, push_of); }
std::optional<TrashList> read_trash_list(std::string_view body) { return read_body(body, trash_list_of); }
std::optional<SnapshotList> read_snapshot_list(std::string_view body) { return read_body(body, snapshot_list_of); }
std::optional<SnapshotDetail> read_snapshot_detail(std::string_view body) { return read_body(body, snapshot_detail_of); }

// Two digits per byte, high half first, so leading zeros are kept: the byte 15 has the halves 0
// and 15 and becomes "0f". No bytes give an empty string.
std::string hex_lower(std::span<const unsigned char> bytes) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const unsigned char b : bytes) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

SecureString email_body(std::string_view email) {
    SecureString out("{");
    append_key(out, "email");
    sync::append_json_string(out, email);
    out.push_back('}');
    return out;
}

// The code is sent as a JSON string and not as a number, so leading zeros survive: 012345 stays
// six characters.
SecureString email_code_body(std::string_view email, std::string_view code) {
    SecureString out("{");
    append_key(out, "email");
    sync::append_json_string(out, email);
    out.push_back(',');
    append_key(out, "code");
    sync::append_json_string(out, code);
    out.push_back('}');
    return out;
}

// Both values go through the JSON string writer, so quotes or backslashes in a password cannot end
// the string early.
SecureString email_password_body(std::string_view email, std::string_view password) {
    SecureString out("{");
    append_key(out, "email");
    sync::append_json_string(out, email);
    out.push_back(',');
    append_key(out, "password");
    sync::append_json_string(out, password);
    out.push_back('}');
    return out;
}

// Members are written by hand, so the commas and braces must be kept in step when a field is
// added. The keys inside "kdf" have to match those that kdf_of reads. Numbers are written bare,
// binary fields as Base64 strings.
SecureString key_envelope_body(const KeyEnvelopeWrite& e) {
    SecureString out("{");
    append_key(out, "expectedVersion");
    out += std::to_string(e.expected_version);
    out += ",";
    append_key(out, "kdf");
    out += "{";
    append_key(out, "alg");
    sync::append_json_string(out, e.kdf.alg);
    out += ",";
    append_key(out, "memoryKiB");
    out += std::to_string(e.kdf.memory_kib);
    out += ",";
    append_key(out, "iterations");
    out += std::to_string(e.kdf.iterations);
    out += ",";
    append_key(out, "parallelism");
    out += std::to_string(e.kdf.parallelism);
    out += ",";
    append_key(out, "salt");
    append_bytes(out, e.kdf.salt);
    // Closes the nested kdf object and, in the same piece, separates it from the next member.
    out += "},";
    append_key(out, "passwordWrapped");
    append_bytes(out, e.password_wrapped);
    out += ",";
    append_key(out, "recoveryWrapped");
    append_bytes(out, e.recovery_wrapped);
    out += "}";
    return out;
}

// Writes the changes in the order of the vector. An empty vector still gives a valid body,
// {"changes":[]}.
SecureString push_body(const std::vector<PushChangeOut>& changes) {
    SecureString out("{");
    append_key(out, "changes");
    out += "[";
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const auto& c = changes[i];
        // The comma goes before every element but the first, which avoids a trailing one that JSON
        // does not allow.
        if (i > 0) out += ",";
        out += "{";
        append_key(out, "recordId");
        sync::append_json_string(out, c.record_id);
        out += ",";
        append_key(out, "baseRev");
        // A negative base revision is sent as 0: -1 becomes 0, while 7 stays 7.
        out += std::to_string(c.base_rev < 0 ? 0 : c.base_rev);
        out += ",";
        append_key(out, "ciphertext");
        if (c.ciphertext) {
            append_bytes(out, *c.ciphertext);
        } else {
            // A change without ciphertext writes null and keeps the key, the same form that
            // get_nullable_bytes accepts on the way back. An empty but present vector is written
            // as "" instead.
            out += "null";
        }
        out += ",";
        append_key(out, "deleted");
        out += c.deleted ? "true" : "false";
        out += "}";
    }
    out += "]}";
    return out;
}

// Sent anonymously, as there is no session yet. Only the success of the request is reported; the
// content of the answer is not looked at.
CloudStatus start_email_login(CloudClient& client, std::string_view email) {
    const SecureString body = email_body(email);
    auto r = send_json_request(client, "POST", "/v1/auth/email/start", true, view(body));
    if (!r) return std::move(r).error();
    return std::monostate{};
}

// The answer carries the session token, which is handed to the caller and not stored in the client
// here.
CloudResult<LoginResponse> verify_email_login(CloudClient& client, std::string_view email, std::string_view code) {
    SecureString body = email_code_body(email, code);
    auto r = call<LoginResponse>(client, "POST", "/v1/auth/email/verify", true, view(body), &read_login_response);
    // Wiped only after the call, since the request reads the body through a view. The line is
    // reached on success and on failure alike, which an early return above it would break.
    platform::wipe_string(body);
    return r;
}

// Same shape of answer as the email login, so callers can treat both alike. The body holds the
// password and is wiped once the request is over.
CloudResult<LoginResponse> password_login(CloudClient& client, std::string_view email, std::string_view password) {
    SecureString body = email_password_body(email, password);
    auto r = call<LoginResponse>(client, "POST", "/v1/auth/password/login", true, view(body), &read_login_response);
    platform::wipe_string(body);
    return r;
}

CloudStatus logout(CloudClient& client) { return send_request_ignore_body(client, "POST", "/v1/auth/logout", std::nullopt); }

CloudResult<Me> fetch_me(CloudClient& client) { return call<Me>(client, "GET", "/v1/me", false, std::nullopt, &read_me); }

// The address is sent for confirmation and is not compared with the account's own here. Note that
// this DELETE carries a body.
CloudStatus delete_account(CloudClient& client, std::string_view confirm_email) {
    SecureString body("{");
    append_key(body, "confirmEmail");
    sync::append_json_string(body, confirm_email);
    body.push_back('}');
    return send_request_ignore_body(client, "DELETE", "/v1/me", view(body));
}

CloudResult<KeyEnvelope> fetch_key_envelope(CloudClient& client) {
    return call<KeyEnvelope>(client, "GET", "/v1/keys", false, std::nullopt, &read_key_envelope);
}

// The envelope returned is the one read from the answer, not a copy of the argument, so its
// version and update time are those the server reported.
CloudResult<KeyEnvelope> put_key_envelope(CloudClient& client, const KeyEnvelopeWrite& envelope) {
    const SecureString body = key_envelope_body(envelope);
    return call<KeyEnvelope>(client, "PUT", "/v1/keys", false, view(body), &read_key_envelope);
}

CloudResult<DeviceList> fetch_devices(CloudClient& client) {
    return call<DeviceList>(client, "GET", "/v1/devices", false, std::nullopt, &read_device_list);
}

// The device name must already be encrypted: this only encodes the bytes as Base64. The hash is
// passed on as text, unchanged.
CloudResult<RegisterDeviceResponse> register_device(CloudClient& client, std::string_view platform,
                                                    std::span<const unsigned char> name_ciphertext,
                                                    std::string_view install_id_hash) {
    SecureString body("{");
    append_key(body, "platform");
    sync::append_json_string(body, platform);
    body += ",";
    append_key(body, "nameCiphertext");
    append_bytes(body, name_ciphertext);
    body += ",";
    append_key(body, "installIdHash");
    sync::append_json_string(body, install_id_hash);
    body += "}";
    return call<RegisterDeviceResponse>(client, "POST", "/v1/devices", false, view(body),
                                        &read_register_device_response);
}

CloudResult<Device> attach_device(CloudClient& client, std::string_view device_id, std::string_view install_id_hash,
                                  bool takeover) {
    SecureString body("{");
    append_key(body, "installIdHash");
    sync::append_json_string(body, install_id_hash);
    // Written only when taking over, and then always true.
    if (takeover) {
        body += ",";
        append_key(body, "takeover");
        body += "true";
    }
    body += "}";
    // The joined path is a temporary that lives until the end of this full statement, so the view
    // that call takes of it stays valid throughout the request.
    return call<Device>(client, "POST", device_path(device_id) + "/attach", false, view(body), &read_device);
}

// Replaces only the encrypted name and returns the device as the answer describes it, so a local
// copy can be refreshed from the result.
CloudResult<Device> rename_device(CloudClient& client, std::string_view device_id,
                                  std::span<const unsigned char> name_ciphertext) {
    SecureString body("{");
    append_key(body, "nameCiphertext");
    append_bytes(body, name_ciphertext);
    body += "}";
    return call<Device>(client, "PATCH", device_path(device_id), false, view(body), &read_device);
}

// Success means only that the request went through; no updated device comes back, so a caller that
// needs the new state has to fetch it.
CloudStatus remove_device(CloudClient& client, std::string_view device_id) {
    return send_request_ignore_body(client, "DELETE", device_path(device_id), std::nullopt);
}

CloudResult<SpaceList> fetch_spaces(CloudClient& client) {
    return call<SpaceList>(client, "GET", "/v1/spaces", false, std::nullopt, &read_space_list);
}

CloudStatus delete_space(CloudClient& client, std::string_view space_id) {
    return send_request_ignore_body(client, "DELETE", space_path(space_id), std::nullopt);
}

// Fetches one page and does not loop on has_more. For a space "abc", since 40 and limit 100 the
// path is "/v1/spaces/abc/records?since=40&limit=100". The limit is sent as given, without a check
// here.
CloudResult<PullResponse> pull_records(CloudClient& client, std::string_view space_id, std::uint64_t since,
                                       std::uint32_t limit) {
    const std::string path =
        space_path(space_id) + "/records?since=" + std::to_string(since) + "&limit=" + std::to_string(limit);
    return call<PullResponse>(client, "GET", path, false, std::nullopt, &read_pull_response);
}

// A successful result does not mean that every change was accepted: conflicts come back inside it,
// so callers must go through that list as well as the applied one.
CloudResult<PushResponse> push_records(CloudClient& client, std::string_view space_id,
                                       const std::vector<PushChangeOut>& changes) {
    const SecureString body = push_body(changes);
    return call<PushResponse>(client, "POST", space_path(space_id) + "/records", false, view(body), &read_push_response);
}

CloudResult<TrashList> fetch_trash(CloudClient& client, std::string_view space_id) {
    return call<TrashList>(client, "GET", space_path(space_id) + "/trash", false, std::nullopt, &read_trash_list);
}

CloudResult<SnapshotList> fetch_snapshots(CloudClient& client, std::string_view space_id) {
    return call<SnapshotList>(client, "GET", space_path(space_id) + "/snapshots", false, std::nullopt,
                              &read_snapshot_list);
}

// Both ids are encoded separately, each as its own path segment. Unlike fetch_snapshots, the
// result includes the records with their ciphertext.
CloudResult<SnapshotDetail> fetch_snapshot(CloudClient& client, std::string_view space_id, std::string_view snapshot_id) {
    return call<SnapshotDetail>(client, "GET", space_path(space_id) + "/snapshots/" + percent_encode_path_segment(snapshot_id),
                                false, std::nullopt, &read_snapshot_detail);
}

}  // namespace murvale::cloud
