#pragma once
// Zed time: the short slow motion of the whole game, and what a host sends
// every client to start, stretch and end it (the host alone decides).
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace game::zed_time {

// The state of zed time; lives as long as the application (a map change keeps it).
struct ZedTime {
    float remaining = 0.0f;  // seconds left, counted down in real time
    float started_at = 0.0f; // virtual elapsed seconds at the last start or restart
    float speed = 1.0f;      // what the virtual clock must run at: 1 normally, 0.2 from a start
    std::uint32_t roll_state = 0x6C078965; // xorshift32 state of the start roll
    std::uint32_t extensions_used = 0;     // perk extensions granted since zed time began
    bool active = false;
    bool speeding_up = false;   // the ramp back to full speed has begun
    bool message_shown = false; // the HUD line went out once; never cleared
};

// Something that may start zed time.
struct DramaticEvent {
    std::optional<std::uint64_t> killer; // the remote player who caused it; none: the local player or no one
    std::string reason;                  // "kill", "blast_2", "hotkey", ...
    float chance = 0.0f;                 // exactly 1 also passes the cooldown
    float duration = 0.0f;               // seconds to grant; 0: the default of 3
};

namespace command {
// Zed time starts with `left` seconds to run.
struct Start {
    float left = 0.0f;
    std::string reason;
    friend bool operator==(const Start&, const Start&) = default;
};
// Zed time runs on with the `left` seconds the host had left.
struct SpeedUp {
    float left = 0.0f;
    friend bool operator==(const SpeedUp&, const SpeedUp&) = default;
};
struct End {
    friend bool operator==(const End&, const End&) = default;
};
} // namespace command

using ZedTimeCommand = std::variant<command::Start, command::SpeedUp, command::End>;

} // namespace game::zed_time
