#pragma once
// Typed messages, double-buffered.
//
// A store keeps the messages of the current update and of the previous one. The buffers swap
// once per frame at the very start of First (App runs `update_message_stores` before any First
// system), so a message is readable in the frame it was written and in the next frame, whatever
// the order of its writer and readers. Messages written during Startup land in the buffer that
// frame 0's swap ages, so frame 0's systems still read them.
//
// Ids are sequential per type and `total()` counts every message ever written, so code that keeps
// a count (a reader's cursor, or an exclusive system's saved count) can ask for what came since.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace core {

using MessageId = std::uint64_t;

template <class T>
struct Stamped {
    MessageId id;
    T value;
};

// Messages of one store from a given id on, oldest first. Iterates `const T&`.
template <class T>
class MessageRange {
public:
    MessageRange(std::span<const Stamped<T>> older, std::span<const Stamped<T>> newer) : older_(older), newer_(newer) {}

    class iterator {
    public:
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(const MessageRange* range, std::size_t at) : range_(range), at_(at) {}
        const T& operator*() const { return range_->stamped(at_).value; }
        const T* operator->() const { return &range_->stamped(at_).value; }
        iterator& operator++() { ++at_; return *this; }
        iterator operator++(int) { iterator old = *this; ++at_; return old; }
        bool operator==(const iterator& other) const { return at_ == other.at_; }

    private:
        const MessageRange* range_ = nullptr;
        std::size_t at_ = 0;
    };

    iterator begin() const { return iterator{this, 0}; }
    iterator end() const { return iterator{this, size()}; }
    std::size_t size() const { return older_.size() + newer_.size(); }
    bool empty() const { return size() == 0; }
    const Stamped<T>& stamped(std::size_t i) const { return i < older_.size() ? older_[i] : newer_[i - older_.size()]; }
    // Messages with their ids, oldest first.
    std::vector<const Stamped<T>*> with_ids() const
    {
        std::vector<const Stamped<T>*> out;
        out.reserve(size());
        for (std::size_t i = 0; i < size(); ++i)
            out.push_back(&stamped(i));
        return out;
    }
    // The newest message, or null when the range is empty.
    const T* last() const { return empty() ? nullptr : &stamped(size() - 1).value; }

private:
    std::span<const Stamped<T>> older_;
    std::span<const Stamped<T>> newer_;
};

template <class T>
class Messages {
public:
    MessageId write(T value)
    {
        const MessageId id = total_++;
        newer_.push_back(Stamped<T>{id, std::move(value)});
        return id;
    }
    // Drops the older buffer and ages the current one.
    void update()
    {
        older_.clear();
        std::swap(older_, newer_);
    }
    // Every message ever written to this store.
    std::uint64_t total() const { return total_; }
    // Id of the oldest message still held (== total() when none is held).
    MessageId oldest_id() const
    {
        if (!older_.empty())
            return older_.front().id;
        if (!newer_.empty())
            return newer_.front().id;
        return total_;
    }
    std::size_t len() const { return older_.size() + newer_.size(); }
    // Held messages numbered `count` or higher.
    MessageRange<T> since(std::uint64_t count) const
    {
        return MessageRange<T>{tail(older_, count), tail(newer_, count)};
    }
    MessageRange<T> all() const { return since(0); }
    void clear()
    {
        older_.clear();
        newer_.clear();
    }

private:
    static std::span<const Stamped<T>> tail(const std::vector<Stamped<T>>& buffer, std::uint64_t count)
    {
        if (buffer.empty() || buffer.front().id >= count)
            return buffer;
        const std::uint64_t skip = count - buffer.front().id;
        if (skip >= buffer.size())
            return {};
        return std::span<const Stamped<T>>(buffer).subspan(static_cast<std::size_t>(skip));
    }

    std::vector<Stamped<T>> older_;
    std::vector<Stamped<T>> newer_;
    std::uint64_t total_ = 0;
};

} // namespace core
