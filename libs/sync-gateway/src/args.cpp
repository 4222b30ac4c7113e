/*
 * Turns the `args` value of a request into typed argument records, with one reader for each record
 * type. A reader opens the value against its own list of field names, pulls the fields out one by
 * one and moves them into the record. The first step that fails ends the reader with that step's
 * error, so a caller gets a complete record or none. The readers keep no state and call nothing in
 * the gateway, so they can run in any order.
 */
#include "args.h"

#include <array>

namespace murvale::gateway {

using sync::ValueRecord;

// Declares `var` in the surrounding scope and leaves the enclosing function when it holds an
// error. It expands to several statements, so it cannot be the body of an `if` without braces.
// `var` stays a Result, which is why later lines reach the value through `*var` or `var->`.
#define MV_FIELD(var, expr)          \
    auto var = (expr);               \
    if (!var) return var.error();

namespace {
// N is deduced from the array, so lists of one to four names share this helper. The lists are
// static constexpr, so the names outlive any record opened with them.
template <std::size_t N>
Result<ValueRecord> open(const Value& v, const std::array<std::string_view, N>& fields) {
    return ValueRecord::open(v, fields);
}
}  // namespace

Result<AuthStartArgs> read_auth_start_args(const Value& args) {
    static constexpr std::array<std::string_view, 1> f{"email"};
    MV_FIELD(r, open(args, f));
    MV_FIELD(email, r->string("email"));
    return AuthStartArgs{std::move(*email)};
}

Result<AuthVerifyArgs> read_auth_verify_args(const Value& args) {
    static constexpr std::array<std::string_view, 2> f{"email", "code"};
    MV_FIELD(r, open(args, f));
    MV_FIELD(email, r->string("email"));
    // Read with `secret`, not `string`, so the code lands in a SecureString just as a password
    // does.
    MV_FIELD(code, r->secret("code"));
    return AuthVerifyArgs{std::move(*email), std::move(*code)};
}

Result<AuthPasswordArgs> read_auth_password_args(const Value& args) {
    static constexpr std::array<std::string_view, 2> f{"email", "password"};
    MV_FIELD(r, open(args, f));
    MV_FIELD(email, r->string("email"));
    MV_FIELD(password, r->secret("password"));
    return AuthPasswordArgs{std::move(*email), std::move(*password)};
}

Result<AccountDeleteArgs> read_account_delete_args(const Value& args) {
    static constexpr std::array<std::string_view, 1> f{"confirmEmail"};
    MV_FIELD(r, open(args, f));
    MV_FIELD(confirm, r->string("confirmEmail"));
    return AccountDeleteArgs{std::move(*confirm)};
}

Result<KeysInitArgs> read_keys_init_args(const Value& args) {
    static constexpr std::array<std::string_view, 1> f{"password"};
    MV_FIELD(r, open(args, f));
    MV_FIELD(password, r->secret("password"));
    return KeysInitArgs{std::move(*password)};
}

// The outer Result tells whether reading worked, the inner optional whether there is a value.
// Having neither or both of the two is not an error at this stage.
Result<KeysSecretArgs> read_keys_secret_args(const Value& args) {
    static constexpr std::array<std::string_view, 2> f{"password", "recoveryKey"};
    MV_FIELD(r, open(args, f));
    MV_FIELD(password, r->opt_secret("password"));
    MV_FIELD(recovery, r->opt_secret("recoveryKey"));
    return KeysSecretArgs{std::move(*password), std::move(*recovery)};
}

Result<KeysChangePasswordArgs> read_keys_change_password_args(const Value& args) {
    static constexpr std::array<std::string_view, 1> f{"newPassword"};
    MV_FIELD(r, open(args, f));
    MV_FIELD(password, r->secret("newPassword"));
    return KeysChangePasswordArgs{std::move(*password)};
}

Result<RecordsPullArgs> read_records_pull_args(const Value& args) {
    static constexpr std::array<std::string_view, 3> f{"spaceId", "since", "limit"};
    MV_FIELD(r, open(args, f));
    MV_FIELD(space, r->string("spaceId"));
    MV_FIELD(since, r->u64("since"));
    // The bound matters because the value is narrowed to 32 bits below: without one, 4294967296
    // would turn into 0.
    MV_FIELD(limit, r->u64("limit", UINT32_MAX));
    return RecordsPullArgs{std::move(*space), *since, static_cast<std::uint32_t>(*limit)};
}

// The elements are read here as well, each against its own field list `cf`. One bad element
// rejects the whole batch, and the changes read before it are dropped with `out`.
Result<RecordsPushArgs> read_records_push_args(const Value& args) {
    static constexpr std::array<std::string_view, 2> f{"spaceId", "changes"};
    static constexpr std::array<std::string_view, 4> cf{"recordId", "baseRev", "deleted", "body"};
    MV_FIELD(r, open(args, f));
    MV_FIELD(space, r->string("spaceId"));
    MV_FIELD(changes, r->array("changes"));
    RecordsPushArgs out{std::move(*space), {}};
    // `changes` is a Result around a pointer to the array, hence the two dereferences here and in
    // the loop.
    out.changes.reserve((*changes)->size());
    for (const Value& element : **changes) {
        MV_FIELD(c, open(element, cf));
        MV_FIELD(record_id, c->string("recordId"));
        // Signed, unlike `since` in the pull reader, to match PushChange::base_rev.
        MV_FIELD(base_rev, c->i64("baseRev"));
        MV_FIELD(deleted, c->boolean("deleted"));
        // `deleted` and `body` are read independently of each other; this reader does not relate
        // them.
        MV_FIELD(body, c->opt_secret("body"));
        out.changes.push_back(PushChange{std::move(*record_id), *base_rev, *deleted, std::move(*body)});
    }
    return out;
}

Result<SpaceArgs> read_space_args(const Value& args) {
    static constexpr std::array<std::string_view, 1> f{"spaceId"};
    MV_FIELD(r, open(args, f));
    MV_FIELD(space, r->string("spaceId"));
    return SpaceArgs{std::move(*space)};
}

Result<SnapshotsGetArgs> read_snapshots_get_args(const Value& args) {
    static constexpr std::array<std::string_view, 2> f{"spaceId", "snapshotId"};
    MV_FIELD(r, open(args, f));
    MV_FIELD(space, r->string("spaceId"));
    MV_FIELD(snapshot, r->string("snapshotId"));
    return SnapshotsGetArgs{std::move(*space), std::move(*snapshot)};
}

Result<DeviceRegisterArgs> read_device_register_args(const Value& args) {
    static constexpr std::array<std::string_view, 2> f{"name", "installId"};
    MV_FIELD(r, open(args, f));
    MV_FIELD(name, r->string("name"));
    MV_FIELD(install, r->string("installId"));
    return DeviceRegisterArgs{std::move(*name), std::move(*install)};
}

Result<DeviceAttachArgs> read_device_attach_args(const Value& args) {
    static constexpr std::array<std::string_view, 3> f{"deviceId", "installId", "takeover"};
    MV_FIELD(r, open(args, f));
    MV_FIELD(device, r->string("deviceId"));
    MV_FIELD(install, r->string("installId"));
    MV_FIELD(takeover, r->opt_boolean("takeover"));
    // Three inputs become two: an absent value counts as false, so a takeover has to be asked for
    // with an explicit true.
    return DeviceAttachArgs{std::move(*device), std::move(*install), takeover->value_or(false)};
}

Result<DeviceRenameArgs> read_device_rename_args(const Value& args) {
    static constexpr std::array<std::string_view, 2> f{"deviceId", "name"};
    MV_FIELD(r, open(args, f));
    MV_FIELD(device, r->string("deviceId"));
    MV_FIELD(name, r->string("name"));
    return DeviceRenameArgs{std::move(*device), std::move(*name)};
}

Result<DeviceRemoveArgs> read_device_remove_args(const Value& args) {
    static constexpr std::array<std::string_view, 1> f{"deviceId"};
    MV_FIELD(r, open(args, f));
    MV_FIELD(device, r->string("deviceId"));
    return DeviceRemoveArgs{std::move(*device)};
}

Result<UpdateCheckArgs> read_update_check_args(const Value& args) {
    static constexpr std::array<std::string_view, 3> f{"currentVersion", "channel", "baseUrl"};
    MV_FIELD(r, open(args, f));
    MV_FIELD(version, r->string("currentVersion"));
    MV_FIELD(channel, r->string("channel"));
    // Stays optional so that the caller can tell "not given" from a given address. The text is not
    // parsed as an address here.
    MV_FIELD(base, r->opt_string("baseUrl"));
    return UpdateCheckArgs{std::move(*version), std::move(*channel), std::move(*base)};
}

#undef MV_FIELD

}  // namespace murvale::gateway
