#pragma once
// Callers whose reply types predate the file choice (the recovery window, the command manager)
// receive its pick through a relay: a UI timer takes the PendingPick's one outcome and hands it on
// converted to the caller's own reply. Dropping the caller's receiver abandons the pick as
// dropping the PendingPick would; a pick that ended without an answer disconnects it.

#include "murvale/core/channel.h"
#include "murvale/core/result.h"
#include "services/dialog_client.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace murvale::app {

// Polls `pending` on the UI thread and calls `deliver` once: with the outcome, or with nothing
// when the picking side ended without one.
void relay_pick_outcome(PendingPick pending, std::function<void(std::optional<PickOutcome>)> deliver);

// The pick (or its refusal) as a receiver of the caller's reply type.
template <class T, class Convert>
Result<ReplyReceiver<T>> relay_pick(Result<PendingPick> pick, Convert convert) {
    if (!pick.ok()) return pick.error();
    auto [sender, receiver] = make_reply_slot<T>();
    auto out = std::make_shared<ReplySender<T>>(std::move(sender));
    relay_pick_outcome(std::move(*pick), [out, convert = std::move(convert)](std::optional<PickOutcome> outcome) mutable {
        if (outcome) out->send(convert(*outcome));
        *out = ReplySender<T>();  // nothing more: the receiver sees the end
    });
    return std::move(receiver);
}

}  // namespace murvale::app
