#pragma once
// The perk texts of the served game's "BHMod.int" (names, what each level
// does, what the next level asks) and the two panels that show them.
#include "game/menus/gui.hpp"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace game::menus::perk_panel {

inline constexpr std::size_t PERK_COUNT = 7;
inline constexpr std::size_t PERK_LEVELS = 7;
inline constexpr std::size_t MAX_REQUIREMENTS = 8;

using LevelEffects = std::array<std::array<std::string, PERK_LEVELS>, PERK_COUNT>;

// By perk index 0 to 6.
struct PerkTexts {
    std::array<std::string, PERK_COUNT> names;
    LevelEffects level_effects; // perk x level 0..6, empty where the file has none
    std::array<std::vector<std::string>, PERK_COUNT> requirements; // at most eight each
};

// The value of the first pair of `section` whose key is `key` (ASCII case
// ignored), trimmed, without one leading and one trailing double quote where
// they are; none when the key is missing.
std::optional<std::string> int_value(std::string_view text, std::string_view section, std::string_view key);

// The 7 x 7 table of empty level-effect texts.
LevelEffects empty_perk_texts();

// "Requirements[0]", "Requirements[1]" ... of the perk's section, up to the
// first missing index and at most eight.
std::vector<std::string> read_requirements(std::string_view text, std::uint8_t perk);

// The texts of "System/BHMod.int" under the install folder; the built-in
// names and no other texts when the file or a key is missing.
PerkTexts load_perk_texts(const std::filesystem::path& install);

// The perk's effect text at min(level, 6), wrapped into the box.
void draw_level_effects(gui::GuiPainter& painter, const gui::Rect& box, const PerkTexts& texts, std::uint8_t perk,
                        int level);

// One framed row per requirement of the perk, from the box's top, without a
// progress bar: the game does not track the progress. A requirement whose
// goal figure ("%x") the texts do not give is left out.
void draw_requirements(gui::GuiPainter& painter, const gui::Rect& box, const PerkTexts& texts, std::uint8_t perk);

// The font of perk rows and requirement rows at this screen width.
std::string perk_text_font(float screen_width);

} // namespace game::menus::perk_panel
