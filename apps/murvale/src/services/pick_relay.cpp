#include "services/pick_relay.h"

#include <QCoreApplication>
#include <QTimer>

namespace murvale::app {

namespace {
// As often as the browser's own tick: a relayed answer comes at most one tick later.
constexpr int kRelayTickMs = 30;
}  // namespace

void relay_pick_outcome(PendingPick pending, std::function<void(std::optional<PickOutcome>)> deliver) {
    // Owned by the application, so one still waiting at the end goes with it.
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(kRelayTickMs);
    auto source = std::make_shared<PendingPick>(std::move(pending));
    QObject::connect(timer, &QTimer::timeout, timer, [timer, source, deliver = std::move(deliver)] {
        std::optional<PickOutcome> got;
        const ReplyPoll state = source->poll(got);
        if (state == ReplyPoll::pending) return;
        timer->stop();
        timer->deleteLater();
        deliver(state == ReplyPoll::ready ? std::move(got) : std::nullopt);
    });
    timer->start();
}

}  // namespace murvale::app
