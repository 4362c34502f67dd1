#pragma once
// The five difficulties: their codes and words.
#include <array>
#include <cstdint>
#include <string_view>

namespace game::difficulty {

inline constexpr std::uint8_t BEGINNER = 0;
inline constexpr std::uint8_t NORMAL = 1;
inline constexpr std::uint8_t HARD = 2;
inline constexpr std::uint8_t SUICIDAL = 3;
inline constexpr std::uint8_t HELL_ON_EARTH = 4;

struct DifficultyRow {
    std::string_view word;         // lower case, as typed on the command line
    std::string_view display_name; // as shown to players
};

// One row per difficulty, indexed by its code.
inline constexpr std::array<DifficultyRow, 5> DIFFICULTY_TABLE{{
    {"beginner", "Beginner"},
    {"normal", "Normal"},
    {"hard", "Hard"},
    {"suicidal", "Suicidal"},
    {"hoe", "Hell on Earth"},
}};

} // namespace game::difficulty
