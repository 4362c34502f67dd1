#pragma once
// Zed time: the short slow motion of the whole game, and what a host sends
// every client to start, stretch and end it (the host alone decides).
#include <glm/vec3.hpp>

#include <cstdint>
#include <unordered_map>
#include <vector>
#include <optional>
#include <string>
#include <variant>

#include "core/app.hpp"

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

// The boss's death starts the longest zed time; no other start grants more.
inline constexpr float BOSS_SECONDS = 6.0f;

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

enum class ZedTimeRole : std::uint8_t { Local, Host, Client };
std::string_view role_name(ZedTimeRole role);

// What the network layer knows of a remote player for the kill rolls.
struct RemoteKiller {
    std::uint8_t perk = 255;
    std::uint8_t level = 0;
    bool position_known = false;
    glm::vec3 position{0.0f}; // engine units
};

// Zed time's exchange with the network layer.
struct ZedTimeNet {
    std::vector<ZedTimeCommand> commands; // host: to send to every client
    std::vector<DramaticEvent> requests;  // client: to send to the host
    std::vector<ZedTimeCommand> incoming; // client: received from the host
    std::unordered_map<std::uint64_t, RemoteKiller> remote_players;
    ZedTimeRole role = ZedTimeRole::Local;
};

// Roll (the kills become events) runs before Run (events start zed time).
struct ZedTimeRoll {};
struct ZedTimeRun {};

// How many extensions a killer's perk and level allow in one zed time.
std::uint32_t extension_allowance(std::uint8_t perk, std::uint8_t level);

// What one frame of run_zed_time reads besides the state.
struct ZedTimeFrame {
    float now = 0.0f;         // virtual seconds
    float real = 0.0f;        // real seconds since start
    float real_delta = 0.0f;  // real seconds of this frame
    std::optional<std::string_view> trigger; // "hotkey" or "test"
    bool boss_died = false;
};

// What a frame of zed time asks others to do.
struct ZedTimeEffects {
    bool started = false;
    std::string reason;
    float enter_pitch = 1.0f;
    bool speed_up_sound = false;
    float exit_pitch = 1.0f;
    bool show_message = false;
};

// One frame of zed time on the state: evaluates the events, starts, counts
// down, ramps and ends. Pure but for the event log.
ZedTimeEffects step_zed_time(ZedTime& state, ZedTimeNet& net, std::vector<DramaticEvent> events,
                             const ZedTimeFrame& frame);

struct ZedTimePlugin {
    void build(core::App& app) const;
};

} // namespace game::zed_time
