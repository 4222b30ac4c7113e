/*
 * Builds error values: one maps code and message to user text, the other keeps the given text
 * under "protocol".
 */
#include "murvale/sync_host/sync_error.h"

#include "murvale/sync_host/account_texts.h"

namespace murvale::sync_host {

SyncError make_sync_error(std::string_view code, std::string_view message) {
    return {std::string(code), user_message_for_error_code(code, message)};
}

SyncError make_protocol_error(std::string_view message) { return {"protocol", std::string(message)}; }

}  // namespace murvale::sync_host
