#pragma once
// Travel between matches: decides the next map (vote or rotation), puts up the
// loading screen, asks for the map change once it is on screen, waits for the
// load or its refusal, and resets the player on the new map.
#include "core/app.hpp"
#include "game/map_rotation.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace game::travel {

using map_rotation::RotationSave;

struct BeginTravel {
    std::string map;
    std::string reason;
    std::optional<std::uint32_t> host_travel; // a client following its host
};
// A travel has begun; `map` is the map actually used.
struct TravelStarted {
    std::string map;
    std::string reason;
    std::optional<std::uint32_t> host_travel;
};

namespace phase {
struct Idle {};
struct Voting {
    std::uint32_t since = 0;
};
struct Showing {
    std::string map;
};
struct Loading {
    std::string map;
    std::uint32_t asked = 0;
    std::uint32_t epoch = 0;
};
} // namespace phase
using TravelPhase = std::variant<phase::Idle, phase::Voting, phase::Showing, phase::Loading>;

// "Idle", "Voting { since: 812 }", "Showing { map: \"BH-Farm\" }", ...
std::string phase_text(const TravelPhase& phase);

struct CurrentTravel {
    std::string from;
    std::chrono::steady_clock::time_point started;
    std::string reason;
    std::string requested;                    // the map as asked, before the installed name is found
    std::optional<std::uint32_t> host_travel; // as asked
};

struct Travel {
    std::optional<CurrentTravel> current;
    std::optional<BeginTravel> queued;
    TravelPhase phase;
    std::uint32_t travels = 0;
    std::uint32_t failures = 0;
    std::uint32_t showing_since = 0; // frame the loading screen was asked for
    std::uint32_t repeats_ignored = 0; // requests for the travel under way, since it began
};

// Frames the travel waits for the loading screen before it loads without it
// (a minimised or headless window draws nothing).
inline constexpr std::uint32_t SCREEN_WAIT_FRAMES = 120;

// Travel's per-frame systems run in this set, after the map vote's.
struct TravelSystems {};

struct TravelPlugin {
    void build(core::App& app) const;
};

} // namespace game::travel
