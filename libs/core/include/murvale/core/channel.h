/*
 * Passes items between threads through a mutex-guarded queue of fixed capacity, and carries a
 * single answer back through a shared slot. Offers to the queue return at once, while a receiver
 * may sleep until an item or the close arrives; closing stops new items but leaves the queued ones
 * to be received. A reply slot is one heap state owned jointly by a sender and a receiver, and its
 * sender_gone flag tells an answer still to come from one that never will. make_reply_slot creates
 * both halves, which can then move to different threads.
 */
#pragma once
// Bounded request channel with non-waiting offers, and single-use reply slots.
// A full or closed channel answers at once; callers turn that into their busy sentence.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace murvale {

enum class OfferResult { accepted, full, closed };

template <class T>
class BoundedChannel {
public:
    // With a capacity of 0 every offer to an open channel is answered with full, since 0 >= 0.
    explicit BoundedChannel(std::size_t capacity) : capacity_(capacity) {}
    BoundedChannel(const BoundedChannel&) = delete;
    BoundedChannel& operator=(const BoundedChannel&) = delete;

    // Never waits. On refusal the item is left untouched in `item`.
    OfferResult try_send(T& item) {
        {
            std::lock_guard lock(mutex_);
            // Tested before the capacity, so a channel both closed and full answers closed, the
            // state that no later try can change.
            if (closed_) return OfferResult::closed;
            if (items_.size() >= capacity_) return OfferResult::full;
            items_.push_back(std::move(item));
        }
        // Notified after the lock is released, so the woken receiver does not run straight into a
        // held mutex. One item needs one waiter.
        ready_.notify_one();
        return OfferResult::accepted;
    }
    // The named parameter is an lvalue, so this calls the overload above and not itself.
    OfferResult try_send(T&& item) { return try_send(item); }

    // Waits for an item; nothing once the channel is closed and drained.
    std::optional<T> recv() {
        std::unique_lock lock(mutex_);
        // The condition is checked before sleeping and after each wake-up, so an item queued
        // earlier is not missed and a spurious wake-up returns nothing by mistake.
        ready_.wait(lock, [&] { return !items_.empty() || closed_; });
        return pop_locked();
    }

    template <class Rep, class Period>
    std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(mutex_);
        // A timeout and a closed, drained channel both give an empty result; is_closed tells them
        // apart.
        ready_.wait_for(lock, timeout, [&] { return !items_.empty() || closed_; });
        return pop_locked();
    }

    std::optional<T> try_recv() {
        std::lock_guard lock(mutex_);
        return pop_locked();
    }

    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        // Every waiting receiver has to wake, since no further item will come to wake the others.
        ready_.notify_all();
    }

    bool is_closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }
    // A snapshot: other threads may change the count as soon as the lock is released.
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }
    std::size_t capacity() const { return capacity_; }

private:
    // The caller must hold mutex_. closed_ is not consulted, which is why items queued before the
    // close still come out, oldest first.
    std::optional<T> pop_locked() {
        if (items_.empty()) return std::nullopt;
        std::optional<T> out(std::move(items_.front()));
        items_.pop_front();
        return out;
    }

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> items_;
    bool closed_ = false;
};

namespace detail {
template <class T>
struct ReplyState {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<T> value;
    // Set by a successful send as well as by a dropped sender, so by itself it does not mean that
    // no value came.
    bool sender_gone = false;
};
}  // namespace detail

// disconnected also covers a slot whose value was already taken and a receiver that was never
// bound.
enum class ReplyPoll { ready, pending, disconnected };

// The sending half of a single-use reply slot. Dropping it unsent disconnects the receiver.
template <class T>
class ReplySender {
public:
    ReplySender() = default;
    explicit ReplySender(std::shared_ptr<detail::ReplyState<T>> state) : state_(std::move(state)) {}
    ReplySender(ReplySender&&) noexcept = default;
    ReplySender& operator=(ReplySender&& other) noexcept {
        if (this != &other) {
            // The slot held so far is given up first; otherwise its receiver could wait for ever
            // on a sender that no longer exists.
            disconnect();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~ReplySender() { disconnect(); }

    // Returns false when the slot was already used or never bound.
    bool send(T value) {
        if (!state_) return false;
        {
            std::lock_guard lock(state_->mutex);
            state_->value.emplace(std::move(value));
            state_->sender_gone = true;
        }
        state_->ready.notify_all();
        // Reset last, because until here state_ keeps the condition variable alive. Afterwards a
        // second send returns false and the destructor has nothing to disconnect.
        state_.reset();
        return true;
    }
    bool valid() const { return static_cast<bool>(state_); }

private:
    void disconnect() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->sender_gone = true;
        }
        state_->ready.notify_all();
        state_.reset();
    }
    std::shared_ptr<detail::ReplyState<T>> state_;
};

template <class T>
class ReplyReceiver {
public:
    ReplyReceiver() = default;
    explicit ReplyReceiver(std::shared_ptr<detail::ReplyState<T>> state) : state_(std::move(state)) {}

    // Non-waiting poll, for UI timers. The value is handed out once.
    ReplyPoll poll(std::optional<T>& out) {
        if (!state_) return ReplyPoll::disconnected;
        std::lock_guard lock(state_->mutex);
        return take_locked(out);
    }

    // Waits for the reply; nothing when the sender went away without one.
    std::optional<T> recv() {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        state_->ready.wait(lock, [&] { return state_->value.has_value() || state_->sender_gone; });
        std::optional<T> out;
        take_locked(out);
        return out;
    }

    template <class Rep, class Period>
    ReplyPoll recv_for(std::chrono::duration<Rep, Period> timeout, std::optional<T>& out) {
        if (!state_) return ReplyPoll::disconnected;
        std::unique_lock lock(state_->mutex);
        // After a timeout neither condition holds, so take_locked reports pending and leaves `out`
        // as it was.
        state_->ready.wait_for(lock, timeout, [&] { return state_->value.has_value() || state_->sender_gone; });
        return take_locked(out);
    }

    bool valid() const { return static_cast<bool>(state_); }

private:
    ReplyPoll take_locked(std::optional<T>& out) {
        // Needs the state's mutex held. The value is looked at before sender_gone, because send
        // sets both and the other order would lose every reply.
        if (state_->value.has_value()) {
            out = std::move(state_->value);
            // Moving from an optional leaves it engaged, so without this the next poll would hand
            // out a moved-from value.
            state_->value.reset();
            state_->sender_gone = true;
            return ReplyPoll::ready;
        }
        return state_->sender_gone ? ReplyPoll::disconnected : ReplyPoll::pending;
    }
    std::shared_ptr<detail::ReplyState<T>> state_;
};

template <class T>
std::pair<ReplySender<T>, ReplyReceiver<T>> make_reply_slot() {
    auto state = std::make_shared<detail::ReplyState<T>>();
    return {ReplySender<T>(state), ReplyReceiver<T>(state)};
}

}  // namespace murvale
