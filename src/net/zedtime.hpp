#pragma once
// Zed time on every machine at once. Only the host rolls and runs zed time:
// a client's dramatic moments travel to it as requests and join its own
// rolls, and every start, speed-up and end of the host's zed time goes to all
// clients, whose own zed-time rules then run the slow motion locally.
#include "core/app.hpp"
#include "base/net_session.hpp"

#include <string>
#include <string_view>

namespace net::zedtime {

inline constexpr float LONGEST_REQUEST = 30.0f; // seconds of zed time a client may ask for

// Registers the host's or the client's zed-time systems; nothing without networking.
void build(core::App& app, const NetMode& mode);

// A client's reason as the host's rolls know it: its own few reasons stay,
// any other becomes "remote".
std::string host_reason(std::string_view reason);

// The host's own chance of zed time for a moment of this (host) reason: a
// client's request never brings its own odds.
float host_chance(std::string_view reason);

// A client's chance brought into 0 to 1, a duration into 0 to 30 seconds.
float clamp_chance(float chance);
float clamp_duration(float duration);

} // namespace net::zedtime
