/*
 * Starts real host and client link ends on the loopback address and waits for what they report. A
 * test starts the host first, because the client settings need the port it was given. Each end is
 * then wrapped in a Gathered, and `wait_until` polls these and sleeps in turn until a condition
 * over the collected events holds.
 */
#pragma once
// Real link ends on 127.0.0.1 in one process, and waiting on them.
#include "net/link/link_host.hpp"
#include "base/net_protocol.hpp"
#include "net/protocol/registration.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace net::link::testing {

using namespace std::chrono_literals;

inline LinkSettings host_settings()
{
    LinkSettings s;
    s.side = Side::Host;
    // Port 0 lets the system pick a free port, so tests do not collide; read the real one from the
    // started host.
    s.address = {{127, 0, 0, 1}, 0};
    s.key = built_in_key();
    s.protocol = PROTOCOL_ID;
    s.registry = protocol::protocol_registry();
    return s;
}

inline LinkSettings client_settings(std::uint16_t port, std::uint64_t client_id)
{
    // Starting from the host's settings keeps key, protocol and registry equal on both ends.
    LinkSettings s = host_settings();
    s.side = Side::Client;
    s.address.port = port;
    s.client_id = client_id;
    s.connect_timeout = 5000ms;
    return s;
}

inline std::unique_ptr<LinkHost> start(LinkSettings settings)
{
    auto link = LinkHost::start(std::move(settings));
    EXPECT_TRUE(link.has_value()) << (link ? "" : link.error());
    return link ? std::move(*link) : nullptr;
}

// Every event a link end reports, gathered while waiting.
struct Gathered {
    LinkHost* link = nullptr;
    std::vector<LinkEvent> events;

    void poll()
    {
        for (LinkEvent& event : link->take_events())
            events.push_back(std::move(event));
    }
    std::size_t count(LinkEvent::Kind kind) const
    {
        std::size_t n = 0;
        for (const LinkEvent& event : events)
            n += event.kind == kind;
        return n;
    }
    // The pointer goes into `events` and may dangle after the next `poll`.
    const LinkEvent* first(LinkEvent::Kind kind) const
    {
        for (const LinkEvent& event : events)
            if (event.kind == kind)
                return &event;
        return nullptr;
    }
};

// Polls every end until `done` holds or the time is up; false on time-out.
inline bool wait_until(std::vector<Gathered*> ends, const std::function<bool()>& done,
                       std::chrono::milliseconds limit = 5000ms)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        for (Gathered* end : ends)
            end->poll();
        if (done())
            return true;
        std::this_thread::sleep_for(2ms);
    }
    // One last look for events that arrived during the final sleep.
    for (Gathered* end : ends)
        end->poll();
    return done();
}

} // namespace net::link::testing
