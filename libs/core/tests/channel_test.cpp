/*
 * Pins down the behaviour of BoundedChannel, a queue whose senders never wait, and of the one-shot
 * reply slot made by make_reply_slot. The channel tests cover capacity, order, closing and use
 * from several threads. The slot tests follow a sender and receiver pair through sending, dropping
 * and moving, where losing the sender unsent must end the receiver's wait. The last test joins
 * both: requests travel through a channel and each carries the sender for its own answer.
 */
#include "murvale/core/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace murvale {
namespace {

using namespace std::chrono_literals;

TEST(BoundedChannel, RefusesAtCapacityWithoutWaitingAndKeepsTheItem) {
    // A move-only item shows whether an offer took it: after a move the caller's pointer is null.
    BoundedChannel<std::unique_ptr<int>> ch(2);
    EXPECT_EQ(ch.try_send(std::make_unique<int>(1)), OfferResult::accepted);
    EXPECT_EQ(ch.try_send(std::make_unique<int>(2)), OfferResult::accepted);
    auto third = std::make_unique<int>(3);
    EXPECT_EQ(ch.try_send(third), OfferResult::full);
    ASSERT_NE(third, nullptr);  // a refused offer leaves the caller's item alone
    EXPECT_EQ(*third, 3);
    EXPECT_EQ(ch.size(), 2u);

    auto first = ch.try_recv();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(**first, 1);  // first in, first out
    // The receive above freed one place, so the same item that was refused before can be offered
    // again and is now moved out.
    EXPECT_EQ(ch.try_send(third), OfferResult::accepted);
    EXPECT_EQ(third, nullptr);
}

TEST(BoundedChannel, ZeroCapacityIsAlwaysFull) {
    BoundedChannel<int> ch(0);
    EXPECT_EQ(ch.try_send(1), OfferResult::full);
    EXPECT_FALSE(ch.try_recv().has_value());
}

// Closing stops new offers at once but discards nothing, so a receiver can empty the queue before
// it sees the end.
TEST(BoundedChannel, ClosedRefusesOffersButDrainsWhatIsQueued) {
    BoundedChannel<std::string> ch(4);
    ASSERT_EQ(ch.try_send(std::string("a")), OfferResult::accepted);
    ASSERT_EQ(ch.try_send(std::string("b")), OfferResult::accepted);
    ch.close();
    EXPECT_TRUE(ch.is_closed());
    std::string late = "late";
    EXPECT_EQ(ch.try_send(late), OfferResult::closed);
    EXPECT_EQ(late, "late");
    EXPECT_EQ(ch.recv(), "a");
    EXPECT_EQ(ch.recv_for(10ms), "b");
    EXPECT_FALSE(ch.recv().has_value());  // closed and empty: returns at once
    // The hour is never meant to pass: a receive that ignored the close would hang the test here.
    EXPECT_FALSE(ch.recv_for(1h).has_value());
}

// Both reasons to refuse apply here, and closed has to win: a producer that retries on full would
// otherwise loop forever on a channel nobody reopens.
TEST(BoundedChannel, FullAndClosedReportsClosed) {
    BoundedChannel<int> ch(1);
    ASSERT_EQ(ch.try_send(1), OfferResult::accepted);
    ch.close();
    EXPECT_EQ(ch.try_send(2), OfferResult::closed);
}

TEST(BoundedChannel, RecvForTimesOutOnAnOpenEmptyChannel) {
    BoundedChannel<int> ch(1);
    // A timeout and a closed channel both give an empty result, so is_closed is what tells them
    // apart.
    EXPECT_FALSE(ch.recv_for(5ms).has_value());
    EXPECT_FALSE(ch.is_closed());
}

TEST(BoundedChannel, CloseWakesEveryWaitingReceiver) {
    BoundedChannel<int> ch(1);
    std::atomic<int> woke{0};
    std::vector<std::thread> receivers;
    for (int i = 0; i < 3; ++i)
        receivers.emplace_back([&] {
            if (!ch.recv().has_value()) ++woke;
        });
    // Some threads may not have reached recv yet. The count is the same either way, since recv on
    // a closed and empty channel also returns nothing.
    ch.close();
    for (auto& t : receivers) t.join();
    EXPECT_EQ(woke.load(), 3);
}

TEST(BoundedChannel, ManyProducersOneConsumerLoseNothing) {
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 2000;
    // Far smaller than the 8000 items sent, so that producers are likely to run into a full
    // channel.
    BoundedChannel<int> ch(8);
    std::atomic<int> refused{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                // Each producer has its own range, so all values differ: producer 3 sends 6000 to
                // 7999.
                int item = p * kPerProducer + i;
                // Non-waiting offers: a producer retries on "full" itself.
                while (ch.try_send(item) == OfferResult::full) {
                    ++refused;
                    std::this_thread::yield();
                }
            }
        });
    // Touched by the consumer alone until it is joined, so it needs no lock.
    std::set<int> seen;
    std::thread consumer([&] {
        while (auto v = ch.recv()) seen.insert(*v);
    });
    // The producers must finish before the close. An offer answered with closed ends their retry
    // loop, and that item would be lost. The close then lets the consumer drain the rest and leave
    // its loop.
    for (auto& t : producers) t.join();
    ch.close();
    consumer.join();
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kProducers * kPerProducer));
    EXPECT_EQ(*seen.begin(), 0);
    EXPECT_EQ(*seen.rbegin(), kProducers * kPerProducer - 1);
}

TEST(ReplySlot, PendingThenReadyThenUsedUp) {
    auto [tx, rx] = make_reply_slot<std::string>();
    std::optional<std::string> out;
    EXPECT_EQ(rx.poll(out), ReplyPoll::pending);
    EXPECT_FALSE(out.has_value());
    EXPECT_TRUE(tx.send("saved"));
    EXPECT_FALSE(tx.valid());
    EXPECT_FALSE(tx.send("again"));  // single use
    EXPECT_EQ(rx.poll(out), ReplyPoll::ready);
    EXPECT_EQ(out, "saved");
    out.reset();
    EXPECT_EQ(rx.poll(out), ReplyPoll::disconnected);  // the value is handed out once
    EXPECT_FALSE(out.has_value());
}

TEST(ReplySlot, SenderDroppedUnsentDisconnects) {
    // The pair is kept whole so that each half can be moved out and given its own lifetime.
    auto slot = make_reply_slot<int>();
    ReplyReceiver<int> rx = std::move(slot.second);
    { ReplySender<int> gone = std::move(slot.first); }
    std::optional<int> out;
    EXPECT_EQ(rx.poll(out), ReplyPoll::disconnected);
    EXPECT_FALSE(rx.recv().has_value());  // does not wait forever
    EXPECT_EQ(rx.recv_for(1h, out), ReplyPoll::disconnected);
}

TEST(ReplySlot, SenderDroppedInsideAQueuedRequestDisconnects) {
    // A request carrying its reply sender is thrown away unserved (e.g. the service stopped).
    struct Request {
        ReplySender<int> reply;
    };
    // Declared outside the block so that the receiver outlives the channel and can see what its
    // destruction does to the queued sender.
    auto [tx, rx] = make_reply_slot<int>();
    {
        BoundedChannel<Request> ch(1);
        ASSERT_EQ(ch.try_send(Request{std::move(tx)}), OfferResult::accepted);
        std::optional<int> out;
        // The sender is alive inside the queue, so the reply is still possible.
        EXPECT_EQ(rx.poll(out), ReplyPoll::pending);
    }
    std::optional<int> out;
    EXPECT_EQ(rx.poll(out), ReplyPoll::disconnected);
}

TEST(ReplySlot, MoveAssignOverAnUnsentSenderDisconnectsItsReceiver) {
    auto [tx1, rx1] = make_reply_slot<int>();
    auto [tx2, rx2] = make_reply_slot<int>();
    // The old sender of tx1 is lost unsent, which disconnects rx1, and tx1 now answers rx2.
    tx1 = std::move(tx2);
    std::optional<int> out;
    EXPECT_EQ(rx1.poll(out), ReplyPoll::disconnected);
    EXPECT_EQ(rx2.poll(out), ReplyPoll::pending);
    EXPECT_TRUE(tx1.send(9));
    EXPECT_EQ(rx2.poll(out), ReplyPoll::ready);
    EXPECT_EQ(out, 9);
}

// Default-constructed halves belong to no slot: sending reports false, and receiving reports
// disconnected without waiting.
TEST(ReplySlot, UnboundHalvesAreHarmless) {
    ReplySender<int> tx;
    EXPECT_FALSE(tx.valid());
    EXPECT_FALSE(tx.send(1));
    ReplyReceiver<int> rx;
    std::optional<int> out;
    EXPECT_EQ(rx.poll(out), ReplyPoll::disconnected);
    EXPECT_FALSE(rx.recv().has_value());
}

TEST(ReplySlot, SendAfterReceiverIsGoneDoesNotCrash) {
    auto slot = make_reply_slot<std::string>();
    ReplySender<std::string> tx = std::move(slot.first);
    { ReplyReceiver<std::string> gone = std::move(slot.second); }
    // True means that the sender was still unused, not that anyone will read the value.
    EXPECT_TRUE(tx.send("nobody listens"));
}

TEST(ReplySlot, RecvForTimesOutWhilePending) {
    auto [tx, rx] = make_reply_slot<int>();
    std::optional<int> out;
    EXPECT_EQ(rx.recv_for(5ms, out), ReplyPoll::pending);
    // A timeout ends only this wait; the sender can still answer.
    EXPECT_TRUE(tx.valid());
}

TEST(ReplySlot, ReplyCrossesThreads) {
    // Repeated because either side may come first: the value may already be there when recv is
    // called, or recv may have to wait for it.
    for (int round = 0; round < 50; ++round) {
        auto [tx, rx] = make_reply_slot<int>();
        std::thread worker([tx = std::move(tx), round]() mutable { tx.send(round * 2); });
        EXPECT_EQ(rx.recv(), round * 2);
        worker.join();
    }
}

TEST(ReplySlot, WaitingReceiverWakesWhenTheSenderThreadDropsIt) {
    auto [tx, rx] = make_reply_slot<int>();
    std::thread worker([tx = std::move(tx)]() mutable {
        // Gives the receiver time to start waiting, so that the drop usually has to wake it. If
        // the drop comes first, the result is the same.
        std::this_thread::sleep_for(2ms);
        // Moving into a local ends the sender's life with the lambda body.
        ReplySender<int> dropped = std::move(tx);
    });
    EXPECT_FALSE(rx.recv().has_value());
    worker.join();
}

TEST(ReplySlot, ServiceThreadAnswersQueuedRequests) {
    struct Request {
        int value;
        ReplySender<int> reply;
    };
    BoundedChannel<Request> queue(32);
    std::thread service([&] {
        while (auto req = queue.recv()) req->reply.send(req->value + 1);
    });
    std::vector<ReplyReceiver<int>> receivers;
    for (int i = 0; i < 32; ++i) {
        auto [tx, rx] = make_reply_slot<int>();
        Request r{i, std::move(tx)};
        while (queue.try_send(r) == OfferResult::full) std::this_thread::yield();
        receivers.push_back(std::move(rx));
    }
    // Each answer arrives through its own slot, so receiver i must get i + 1 whatever the timing.
    for (int i = 0; i < 32; ++i) EXPECT_EQ(receivers[static_cast<std::size_t>(i)].recv(), i + 1);
    // Ends the service loop; without it the join would wait forever.
    queue.close();
    service.join();
}

}  // namespace
}  // namespace murvale
