#pragma once
// A bounded hand-over queue between threads: many senders, one receiver.
// The audio output thread must never wait on the recorder, so senders get a
// `try_send` that does not even wait for the queue's own lock; everyone else
// uses `send`, which waits only for that short lock and never for room.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace audio {

enum class SendResult { sent, full, busy, closed };

template <class T>
struct ChannelState {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<T> items;
    std::size_t capacity = 0;
    std::size_t senders = 0;
    bool receiver_alive = true;
};

// Copying a sender adds a sender; the receiver sees the channel closed once
// the last one is gone.
template <class T>
class Sender {
public:
    explicit Sender(std::shared_ptr<ChannelState<T>> state) : state_(std::move(state))
    {
        const std::lock_guard guard(state_->lock);
        ++state_->senders;
    }
    Sender(const Sender& other) : Sender(other.state_) {}
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(Sender other) noexcept
    {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { release(); }

    SendResult send(T value)
    {
        std::unique_lock guard(state_->lock);
        return push(guard, std::move(value));
    }

    SendResult try_send(T value)
    {
        std::unique_lock guard(state_->lock, std::try_to_lock);
        if (!guard.owns_lock())
            return SendResult::busy;
        return push(guard, std::move(value));
    }

private:
    SendResult push(std::unique_lock<std::mutex>& guard, T&& value)
    {
        if (!state_->receiver_alive)
            return SendResult::closed;
        if (state_->items.size() >= state_->capacity)
            return SendResult::full;
        state_->items.push_back(std::move(value));
        guard.unlock();
        state_->ready.notify_one();
        return SendResult::sent;
    }

    void release()
    {
        if (!state_)
            return;
        std::unique_lock guard(state_->lock);
        const bool last = --state_->senders == 0;
        guard.unlock();
        if (last)
            state_->ready.notify_all();
        state_.reset();
    }

    std::shared_ptr<ChannelState<T>> state_;
};

enum class RecvStatus { item, timeout, closed };

template <class T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<ChannelState<T>> state) : state_(std::move(state)) {}
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) = delete;
    ~Receiver()
    {
        if (!state_)
            return;
        const std::lock_guard guard(state_->lock);
        state_->receiver_alive = false;
        state_->items.clear();
    }

    // Waits for the next item; nothing once every sender is gone and the queue is empty.
    std::optional<T> recv()
    {
        std::unique_lock guard(state_->lock);
        state_->ready.wait(guard, [&] { return !state_->items.empty() || state_->senders == 0; });
        return pop(guard);
    }

    // Waits at most `limit` for the next item.
    RecvStatus recv_for(std::chrono::milliseconds limit, std::optional<T>& out)
    {
        std::unique_lock guard(state_->lock);
        const bool woke = state_->ready.wait_for(
            guard, limit, [&] { return !state_->items.empty() || state_->senders == 0; });
        if (!woke)
            return RecvStatus::timeout;
        out = pop(guard);
        return out ? RecvStatus::item : RecvStatus::closed;
    }

private:
    std::optional<T> pop(std::unique_lock<std::mutex>&)
    {
        if (state_->items.empty())
            return std::nullopt;
        std::optional<T> item(std::move(state_->items.front()));
        state_->items.pop_front();
        return item;
    }

    std::shared_ptr<ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity)
{
    auto state = std::make_shared<ChannelState<T>>();
    state->capacity = capacity;
    return {Sender<T>(state), Receiver<T>(state)};
}

} // namespace audio
