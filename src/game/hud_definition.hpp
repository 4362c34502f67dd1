#pragma once
// The in-game HUD as the served game's HUD class describes it: every widget's
// texture, texture rectangle, scale, pivot, position, offset and tint, the
// digit sets, the fonts by screen size, the damage splashes, the perk icons,
// the weapons' icons and the weapon bar. Read once after start-up; drawing
// only looks things up.
#include "core/app.hpp"
#include "game/menus/gui.hpp"
#include "world/map.hpp"

#include <pkg_assets/properties.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace game::hud {

// An index into Hud::textures.
using TextureRef = std::optional<std::uint64_t>;
// An index into Hud::fonts.
using FontRef = std::optional<std::uint64_t>;
using Colour = pkg_assets::properties::Color;
inline constexpr Colour OPAQUE_WHITE{255, 255, 255, 255};

// X1, Y1, X2, Y2 in texels.
using TexelRect = std::array<float, 4>;

struct SpriteWidget {
    TextureRef texture;
    TexelRect coords{};
    float pos_x = 0.0f, pos_y = 0.0f;       // fractions of the screen
    float offset_x = 0.0f, offset_y = 0.0f; // texels of the 640 x 480 screen, times the scale
    float scale = 0.0f;
    Colour tint = OPAQUE_WHITE;
    std::uint8_t pivot = 0;
};

struct NumericWidget {
    float pos_x = 0.0f, pos_y = 0.0f;
    float offset_x = 0.0f, offset_y = 0.0f;
    std::int32_t min_digits = 0;
    float scale = 0.0f;
    Colour tint = OPAQUE_WHITE;
    std::uint8_t pivot = 0;
    bool pad_with_zeroes = false;
};

// The digits 0 to 9 and, at index 10, the minus sign.
struct DigitSet {
    TextureRef texture;
    std::array<TexelRect, 11> coords{};
};

// A splash texture's wobble: (U, V) pairs.
struct Oscillator {
    std::array<float, 2> rate{}, phase{}, amplitude{};
    std::array<std::uint8_t, 2> kind{}; // 1 stretches, anything else pans
};

struct DamageSplash {
    TextureRef texture;
    std::optional<Oscillator> wobble;
    float time = 0.0f; // seconds
};

struct PerkIcons {
    TextureRef icon, gold_icon;
};

// How the HUD shows a weapon's ammunition; Single names its icon widget.
enum class AmmoKind : std::uint8_t { Clips = 0, Single = 1, Flamethrower = 2, Shotgun = 3, ZedGun = 4 };
struct AmmoLayout {
    AmmoKind kind = AmmoKind::Clips;
    std::string icon; // for Single
    friend bool operator==(const AmmoLayout&, const AmmoLayout&) = default;
};
// `Single("LawRocketIcon")`, `Flamethrower`, ...
std::string layout_text(const AmmoLayout& layout);

struct WeaponHud {
    TextureRef hud_image, selected_hud_image;
    AmmoLayout layout;
    bool is_syringe = false, is_welder = false, is_medic_gun = false, is_husk_gun = false, torch = false;
};

struct HudFont {
    std::string name; // as the HUD class writes it
    menus::gui::GuiFont font;
};

inline constexpr std::size_t FONT_SIZES = 9;

// Resource.
struct Hud {
    DigitSet digits_small, digits_big;
    std::array<FontRef, FONT_SIZES> fonts_by_size{}, small_fonts_by_size{};
    TextureRef clock_circle, bio_circle;
    std::array<FontRef, 2> waiting_fonts{};
    std::array<DamageSplash, 4> damage_splashes{}; // by hurt kind 0 to 3
    TextureRef gore_splash;
    std::array<PerkIcons, 7> perk_icons{};
    TextureRef vet_star, vet_star_gold, white, inventory_background, selected_inventory_background;
    float inventory_x = 0.0f, inventory_y = 0.0f, inventory_box_width = 0.0f, inventory_box_height = 0.0f;
    float border_size = 0.0f, inventory_fade_time = 0.0f;
    std::vector<menus::gui::GuiTexture> textures;
    std::vector<HudFont> fonts;
    std::map<std::string, SpriteWidget, std::less<>> sprites;
    std::map<std::string, NumericWidget, std::less<>> numerics;
    std::map<std::string, WeaponHud, std::less<>> weapons; // by lower-cased class path
    float enemy_health_bar_length = 0.0f, enemy_health_bar_height = 0.0f;
    float vet_star_size = 0.0f, veterancy_mat_scale_factor = 0.0f;
    float health_bar_cutoff_dist = 0.0f; // served-game units
    bool loaded = false;
    std::uint8_t alpha = 0;
};

inline constexpr std::string_view HUD_CLASS = "BHMod.HUDBleakhaven";

// The widget names the HUD class is read for, in reading order.
extern const std::array<std::string_view, 34> SPRITE_WIDGETS;
extern const std::array<std::string_view, 12> NUMERIC_WIDGETS;
// The weapon classes (without "BHMod.") and the splashes' damage-type classes.
extern const std::array<std::string_view, 48> HUD_WEAPONS;
extern const std::array<std::string_view, 4> SPLASH_CLASSES;
// Perk icons and gold icons by perk index.
extern const std::array<std::array<std::string_view, 2>, 7> PERK_ICON_PATHS;
inline constexpr std::string_view CLOCK_CIRCLE = "BleakhavenHUD.HUD.Hud_Bio_Clock_Circle";
inline constexpr std::string_view BIO_CIRCLE = "BleakhavenHUD.HUD.Hud_Bio_Circle";
inline constexpr std::string_view GORE_SPLASH = "BleakhavenHUD.GoreSplashFB";

// Reads the HUD class of the install, adding its pictures to `images`; logs
// what it found. Without the class the result keeps `loaded` false.
Hud read_hud(const std::filesystem::path& install, core::Assets<render::gpu::Image>& images);

// Start-up system: fills Hud from the install of MapRequest.
void load_hud(core::ResMut<Hud> hud, std::optional<core::Res<world::map::MapRequest>> request,
              std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images);

} // namespace game::hud
