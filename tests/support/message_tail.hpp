#pragma once
// A test's own cursor over a message store: what was written since it last
// looked, read between frames.
#include <cstdint>
#include <vector>

#include "core/message.hpp"
#include "core/world.hpp"

namespace test_messages {

template <class T>
class MessageTail {
public:
    // The messages written since the last call (the store keeps two frames of them).
    std::vector<T> fresh(const core::World& world)
    {
        const auto& messages = world.resource<core::Messages<T>>();
        std::vector<T> out;
        for (const T& message : messages.since(seen_))
            out.push_back(message);
        seen_ = messages.total();
        return out;
    }

private:
    std::uint64_t seen_ = 0;
};

} // namespace test_messages
