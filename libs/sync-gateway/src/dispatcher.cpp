/*
 * Finds the handler for a request by its operation name and wraps what the handler returns in a
 * response with the request's id. One constant table holds the known operations; operations()
 * exposes it and dispatch_request searches it. A name that is not in the table gets the generic
 * protocol error and reaches no handler.
 */
#include "murvale/sync_gateway/dispatcher.h"

#include "ops/operations.h"

#include <array>
#include <chrono>

namespace murvale::gateway {

namespace {

// The count has to match the entries: one entry too many does not compile, while a count set too
// high can leave a blank entry at the end.
constexpr std::array<Operation, 26> kOperations{{
    {"hello", &ops::handle_hello},
    {"shutdown", &ops::handle_shutdown},
    {"status", &ops::handle_status},
    {"me", &ops::handle_me},
    {"auth.start", &ops::handle_auth_start},
    {"auth.verify", &ops::handle_auth_verify},
    {"auth.password", &ops::handle_auth_password},
    {"auth.logout", &ops::handle_auth_logout},
    {"account.delete", &ops::handle_account_delete},
    {"keys.init", &ops::handle_keys_init},
    {"keys.unlock", &ops::handle_keys_unlock},
    {"keys.verify_secret", &ops::handle_keys_verify_secret},
    {"keys.change_password", &ops::handle_keys_change_password},
    {"keys.new_recovery", &ops::handle_keys_new_recovery},
    {"records.pull", &ops::handle_records_pull},
    {"records.push", &ops::handle_records_push},
    {"snapshots.list", &ops::handle_snapshots_list},
    {"snapshots.get", &ops::handle_snapshots_get},
    {"trash.list", &ops::handle_trash_list},
    {"space.delete", &ops::handle_space_delete},
    {"device.list", &ops::handle_device_list},
    {"device.register", &ops::handle_device_register},
    {"device.attach", &ops::handle_device_attach},
    {"device.rename", &ops::handle_device_rename},
    {"device.remove", &ops::handle_device_remove},
    {"update.check", &ops::handle_update_check},
}};

}  // namespace

std::span<const Operation> operations() { return kOperations; }

DispatchOutcome dispatch_request(GatewayState& state, const sync::Request& request) {
    DispatchOutcome out;
    const Operation* op = nullptr;
    for (const auto& candidate : kOperations) {
        if (candidate.name == request.op) {
            op = &candidate;
            break;
        }
    }
    if (op == nullptr) {
        out.response = sync::failure_response(request.id, sync::generic_protocol_error());
        return out;
    }
    // The deadline is not passed to the handler; it has to stay a named local so that it lives
    // until the handler has returned. It is set anew for each request, on the steady clock, so
    // changes to the wall clock do not shift it.
    cloud::ExchangeDeadline deadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(state.request_budget_ms));
    auto result = op->handler(state, request.args);
    // Evaluated before `result` is moved from below. A shutdown that fails does not stop the loop.
    out.stop = op->handler == &ops::handle_shutdown && result.ok();
    if (result) {
        out.response = sync::success_response(request.id, std::move(result).value());
    } else {
        out.response = sync::failure_response(request.id, std::move(result).error());
    }
    return out;
}

}  // namespace murvale::gateway
