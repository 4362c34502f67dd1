#pragma once
// The local player's perk: the perk table and its words, the label logs print,
// the values a perk and level give, the Veterancy resource and the change
// requests with their once-per-wave rule.
#include <cstdint>
#include <string>
#include <string_view>

namespace core {
class App;
}

namespace game::perks {

// Perk index of "no perk".
inline constexpr std::uint8_t NO_PERK = 255;
// The highest perk index of the table.
inline constexpr std::uint8_t LAST_PERK = 6;

// 0 medic, 1 support, 2 sharpshooter, 3 commando, 4 berserker, 5 firebug,
// 6 demolitions, NO_PERK for anything else. Trims, folds ASCII case and drops
// a leading "bhmod." first, so "BHMod.BHVetSharpshooter" reads as 2.
std::uint8_t parse_perk(std::string_view text);

// The served perk class of a perk index ("BHVetFieldMedic" for 0); empty for
// an index above 6.
std::string_view perk_class(std::uint8_t perk);
// The name players read ("Field Medic" for 0); empty for an index above 6.
std::string_view perk_display_name(std::uint8_t perk);

// The local player's perk. Only perks 0 to 6 or NO_PERK and levels 0 to 6 are
// ever stored.
struct Veterancy {
    std::uint8_t perk = NO_PERK;
    std::uint8_t level = 0;
    std::uint8_t pending_perk = NO_PERK; // asked for last; applied at the next wave end when it differs
    std::uint8_t chosen_level = 0;       // the level a newly applied perk takes
    bool changed_this_wave = false;      // the one change between two wave ends is used up
};

// The Veterancy that start-up chose: the perk played and asked for, at that level.
Veterancy chosen_veterancy(std::uint8_t perk, std::uint8_t level);

// "none" without a perk, else the perk's class name and the level: "BHVetCommando:5".
std::string perk_label(std::uint8_t perk, std::uint8_t level);
std::string perk_label(const Veterancy& veterancy);

// What a perk and level give, as the "perk_values" event reports it.
struct PerkValues {
    float syringe_charge = 1.0f;
    float heal_potency = 1.0f;
    float move_speed = 1.0f;
    float melee_move = 0.0f;
    float carry_bonus = 0.0f;
    float weld_speed = 1.0f;
    float body_armor = 1.0f;
    std::uint32_t zed_time_extensions = 0;
    std::uint32_t flame_extra_range = 0;
    bool clot_grab = true;
    friend bool operator==(const PerkValues&, const PerkValues&) = default;
};

// The values of a perk (0 to 6) and level at a difficulty code (the medic's
// speed depends on it).
PerkValues perk_values(std::uint8_t perk, std::uint8_t level, std::uint8_t difficulty);

// Logs "perk_values" for the perk and level at the running difficulty; nothing
// without a perk.
void log_perk_values(std::uint8_t perk, std::uint8_t level);

// parse_perk of a scripted action's name; an unknown one logs "perk_change"
// refused=unknown_perk and gives NO_PERK.
std::uint8_t parse_scripted_perk(std::string_view name);

// A request of the menus to play another perk (0 to 6).
struct PerkRequest {
    std::uint8_t perk = NO_PERK;
};

enum class PerkChangeResult : std::uint8_t { Now = 0, AtWaveEnd = 1, Refused = 2 };
std::string_view result_name(PerkChangeResult result);

// Where one request leaves the perk: the result and the message for the player
// (empty for none). `wave_running`: a wave is in progress; `counts`: the change
// uses up the wave's one change (a wave game outside the lobby).
struct PerkChange {
    PerkChangeResult result = PerkChangeResult::Now;
    std::string message;
};
PerkChange request_perk(Veterancy& veterancy, std::uint8_t perk, bool wave_running, bool counts);

// Registers Veterancy (where start-up put none), the perk messages, the
// start-up record and the change systems.
struct PerksPlugin {
    void build(core::App& app) const;
};

} // namespace game::perks
