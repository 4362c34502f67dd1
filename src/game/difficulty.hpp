#pragma once
// The five difficulties: their codes, words and the values each one sets, and
// the process-wide difficulty of the running match.
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <string_view>

#include "base/options.hpp"
#include "pkg_assets/numeric.hpp"

namespace game::difficulty {

inline constexpr std::uint8_t BEGINNER = 0;
inline constexpr std::uint8_t NORMAL = 1;
inline constexpr std::uint8_t HARD = 2;
inline constexpr std::uint8_t SUICIDAL = 3;
inline constexpr std::uint8_t HELL_ON_EARTH = 4;

struct DifficultyRow {
    std::string_view word;         // lower case, as typed on the command line
    std::string_view display_name; // as shown to players
    float game_difficulty = 0.0f;  // the served game's own difficulty number
    float zed_health_scale = 0.0f;
    float zed_damage_scale_solo = 0.0f;
    float zed_speed_scale = 0.0f;
    float wave_size_scale = 0.0f;
    float kill_score_scale = 0.0f;
    float starting_cash = 0.0f;
    float min_respawn_cash = 0.0f;
    std::uint8_t time_between_waves = 0; // seconds
    float squad_time_scale = 0.0f;
};

// One row per difficulty, indexed by its code. The beginner damage scale keeps
// the served game's own bits, one step above the nearest float to 0.225.
inline constexpr std::array<DifficultyRow, 5> DIFFICULTY_TABLE{{
    {"beginner", "Beginner", 1.0f, 0.5f, std::bit_cast<float>(0x3E666667u), 0.95f, 0.7f, 2.0f, 300.0f, 250.0f, 90, 1.0f},
    {"normal", "Normal", 2.0f, 1.0f, 0.75f, 1.0f, 1.0f, 1.0f, 250.0f, 200.0f, 60, 1.0f},
    {"hard", "Hard", 4.0f, 1.35f, 0.9375f, 1.15f, 1.3f, 0.85f, 250.0f, 200.0f, 60, 0.85f},
    {"suicidal", "Suicidal", 5.0f, 1.55f, 1.125f, 1.22f, 1.5f, 0.65f, 200.0f, 150.0f, 60, 0.85f},
    {"hoe", "Hell on Earth", 7.0f, 1.75f, 1.3125f, 1.3f, 1.7f, 0.65f, 100.0f, 100.0f, 60, 0.85f},
}};

namespace detail {
inline std::atomic<std::uint8_t> difficulty_level_byte{NORMAL};
}

// The running match's difficulty, set once by start-up before anything reads it.
inline void set_difficulty_level(std::uint8_t level) { detail::difficulty_level_byte.store(level); }

// The current row: 0 to 4, and normal for any stored value above 4.
inline std::uint8_t difficulty_level()
{
    const std::uint8_t level = detail::difficulty_level_byte.load();
    return level < DIFFICULTY_TABLE.size() ? level : NORMAL;
}

inline const DifficultyRow& current_difficulty() { return DIFFICULTY_TABLE[difficulty_level()]; }

// The money a kill earns: the zed's score value scaled by the difficulty, and
// by 1.75 more in a short game, truncated; never less than 1. Both the local
// kills and a host's kill credits pay through here.
inline std::uint32_t kill_reward(float score_value, std::uint8_t game_length)
{
    float value = score_value * current_difficulty().kill_score_scale;
    if (game_length == havenrun::LENGTH_SHORT)
        value *= 1.75f;
    const std::int32_t reward = pkg_assets::saturating_cast<std::int32_t>(value);
    return reward < 2 ? 1u : static_cast<std::uint32_t>(reward);
}

} // namespace game::difficulty
