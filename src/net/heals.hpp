#pragma once
// Heals between players on different machines, always through the host: a
// client sends its heals to the host, which heals its own player locally or
// forwards the heal to the healed player's client as a player event. Both
// sides keep the list of teammates the healing code may pick from, from the
// relayed pawn records.
#include "core/app.hpp"
#include "core/query.hpp"
#include "base/net_session.hpp"
#include "net/rounds.hpp"

#include "weapons/weapon/limits.hpp"

#include <glm/vec3.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace net::heals {

inline constexpr float MOST_HEALED = 100.0f; // a client's heal never asks for more

// Registers the host's or the client's heal systems; nothing when networking is off.
void build(core::App& app, const NetMode& mode);

// The name of the player with this peer id, or "Player" when there is none.
std::string player_name(const core::Query<const NetPlayer&>& players, std::uint64_t peer);

// ---- the host's judgement of a client's heal

// A client's heal as the host sees it.
struct HealAsk {
    std::optional<glm::vec3> healer;                   // the healer's live pawn (engine units), as the host holds it
    std::optional<glm::vec3> target;                   // the healed player's
    std::optional<weapons::weapon::HealLimit> tool;    // the healer's tool of the heal's source
    std::uint8_t perk = 255;                           // the host's record of the healer's perk
    std::uint8_t perk_level = 0;
    std::string source;
    float amount = 0.0f;
    bool fired = true;    // a dart's: the host saw the healer fire a dart that no heal spent yet
    bool in_reach = true; // a dart's or a cloud's: the healer stood, in the tool's time, where it reaches the target
    bool in_sight = true; // a dart's: ... and in sight of the target
};

// How many heals of one source a link may still send.
struct HealBudget {
    double last = 0.0; // real seconds
    float uses = 0.0f;
    bool started = false;
};

inline constexpr std::uint8_t MEDIC_PERK = 0;
inline constexpr float SYRINGE_REACH = 100.0f;    // served units between the healer and the healed
inline constexpr float HEAL_DELAY = 0.6f;         // seconds: the link's delay and the pawn records' age
inline constexpr float HEAL_CLOSING_SPEED = 600.0f; // served units a second: two running players
inline constexpr float HEAL_REACH_SLACK = 60.0f;  // served units: the two bodies
inline constexpr float HEAL_RATE_SLACK = 1.5f;

// The host's count of a medic's grenades for a cloud's heal: the player's
// rounds of the weapon that throws them, the count its blasts on zeds spend
// from too.
struct CloudCount {
    rounds::RoundCount& grenades;
    const weapons::weapon::WeaponLimits& weapon;
};

// Why the host refuses a client's heal ("pawn", "source": a tool it lacks,
// or a cloud of anyone but a medic, whose grenade alone heals; "amount",
// "unfired": a dart the host did not see fired, "reach", "sight", "rate",
// "rounds": with `clouds`, a cloud's heal outside the time of every grenade
// the host counted, when no grenade is left to count), or none when it is
// fair; a fair heal spends one from the budget, and a cloud's outside every
// counted grenade's time counts one more. `now` is the real clock's seconds.
std::optional<std::string_view> judge_heal(const HealAsk& ask, HealBudget& budget, double now,
                                           CloudCount* clouds = nullptr);

// Where a client's pawn stood lately and the darts it fired, as the host's
// records showed them.
struct HealerTrack {
    std::deque<std::pair<double, glm::vec3>> places; // real seconds, engine units; oldest first
    std::optional<std::uint32_t> flash;              // the shots its record counted at the last look
    float darts = 0.0f;                              // seen fired and not spent by a heal
};

inline constexpr double PLACE_GAP = 0.1;    // real seconds between two places kept
inline constexpr double PLACES_KEPT = 16.0; // real seconds: longer than any dart flies or cloud heals

// Takes a look at the healer's record: its place (engine units) and its
// shots, which are darts when the weapon it holds fires them.
void track_healer(HealerTrack& track, glm::vec3 loc, std::uint32_t flash,
                  const std::optional<weapons::weapon::HealLimit>& dart, double now);

// What a healer's places say of a dart or a cloud reaching the target
// (engine units): any place within the tool's time from where its reach
// covers the target, and for a dart one in sight of it (by `sight`, eye to
// target, when there is one).
struct ToolReach {
    bool in_reach = false;
    bool in_sight = false;
};
ToolReach tool_reach(const HealerTrack& track, glm::vec3 target, const weapons::weapon::HealLimit& tool,
                     bool needs_sight, const std::function<bool(glm::vec3, glm::vec3)>& sight, double now);

// A client's heal amount brought into 0 to 100.
float clamp_heal(float amount);

} // namespace net::heals
