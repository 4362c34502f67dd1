#pragma once
// The in-game HUD of every frame: the message lines and the hit splash, the
// widget and digit primitives, the zed health bars, the wave clock, the weapon
// bar, and the frame that draws them all into a pool of 320 image nodes.
#include "core/app.hpp"
#include "game/combat.hpp"
#include "game/hud.hpp"
#include "game/hud_definition.hpp"
#include "game/menus/gui.hpp"
#include "game/perks.hpp"
#include "game/waves.hpp"

#include <glm/mat4x4.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace weapons::weapon::weapon_bar {
struct WeaponBar;
}
namespace world::physics {
class PhysicsWorld;
}

namespace game::hud {

using Rgb = std::array<std::uint8_t, 3>;

// RGBA8 with byte 0 red.
constexpr std::uint32_t pack_rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    return std::uint32_t{r} | std::uint32_t{g} << 8 | std::uint32_t{b} << 16 | std::uint32_t{a} << 24;
}
constexpr std::uint32_t pack_rgba(const Rgb& rgb, std::uint8_t a)
{
    return pack_rgba(rgb[0], rgb[1], rgb[2], a);
}

// ---- messages and the hit splash

// A line being shown.
struct HudMessage {
    std::string text;
    std::optional<std::string> source_text;
    MessageClass message_class = MessageClass::Waiting;
    std::uint8_t switch_number = 0;
    float expires_at = 0.0f; // game-clock seconds
    float seconds = 0.0f;    // its whole life
    float arrived_at = 0.0f; // game-clock seconds
};

// Resource: at most one line per class, in the order the classes first came.
struct LocalMessages {
    std::vector<HudMessage> lines;
};

// Resource: the current hit splash; kind 255 before the first hit.
struct HitDisplay {
    float seconds = 0.0f;
    float until = 0.0f;
    float vomit_until = 0.0f;
    std::uint8_t kind = 255;
};

// Adds or replaces the line of the message's class; a message without a style is dropped.
void receive_message(LocalMessages& messages, const LocalMessage& message, float now);
// Starts the splash of a hit.
void start_hit_splash(HitDisplay& hit, const Hud& hud, const combat::PlayerHurt& hurt, float now);

void receive_messages(core::Res<core::Time<core::Virtual>> time, core::MessageReader<LocalMessage> messages,
                      core::ResMut<LocalMessages> lines);
void display_hit(core::Res<core::Time<core::Virtual>> time, core::MessageReader<combat::PlayerHurt> hurts,
                 core::Res<Hud> hud, core::ResMut<HitDisplay> hit);

// ---- widgets and digits

// The corner shift of a w x h block for a served draw pivot.
std::pair<float, float> pivot_offset(std::uint8_t pivot, float w, float h);

void draw_sprite_widget(const Hud& hud, menus::gui::GuiPainter& painter, std::string_view name);
void draw_numeric_widget(const Hud& hud, menus::gui::GuiPainter& painter, std::string_view name, std::int32_t value,
                         std::optional<Rgb> tint);
void draw_digits(menus::gui::GuiPainter& painter, const NumericWidget& widget, std::int32_t value,
                 const DigitSet& digits, std::optional<Rgb> tint, std::string_view name);

// ---- zed bars, wave clock, message lines

// What the bars need of one zed (engine units, collision height in served units).
struct ZedBarInput {
    glm::vec3 position{0.0f};
    float health = 0.0f, health_max = 0.0f;
    float collision_height = 0.0f;
    bool cloaked = false;
    float cloak_hold = 0.0f;
    bool spotted = false;
};

// The view camera as the bars project with it.
struct BarCamera {
    glm::mat4 world{1.0f}; // its global transform
    glm::mat4 projection{1.0f};
};

struct ZedBars {
    std::optional<BarCamera> camera; // none unless exactly one view camera
    std::span<const ZedBarInput> zeds;
    const world::physics::PhysicsWorld* physics = nullptr;
};

// Served-game range of the commando's bars by level; 0 for anyone else.
float bar_range(const perks::Veterancy& veterancy);

void draw_enemy_health_bars(menus::gui::GuiPainter& painter, const Hud& hud, const perks::Veterancy& veterancy,
                            std::optional<glm::vec3> viewer, const ZedBars& bars,
                            std::optional<std::pair<std::size_t, std::size_t>>& last_counts);
void draw_wave_clock(menus::gui::GuiPainter& painter, const Hud& hud, const waves::WaveGame& wave);
// The quads one drawn message line added to the frame's list, [first, end),
// and when the line came.
struct MessageQuads {
    std::size_t first = 0;
    std::size_t end = 0;
    float arrived_at = 0.0f;
};

// Prunes the expired lines, then draws the rest; gives the quads of each line drawn.
std::vector<MessageQuads> draw_message_lines(menus::gui::GuiPainter& painter, const Hud& hud, LocalMessages& messages,
                                             float now);

// ---- weapon bar

void draw_weapon_bar(menus::gui::GuiPainter& painter, const Hud& hud,
                     const weapons::weapon::weapon_bar::WeaponBar& bar, float now, std::string& last_layout);

// ---- the frame

// The flashlight as the HUD shows it.
struct TorchView {
    std::int32_t percent = 100;
    bool lit = false;
};

// One frame's view of the game.
struct HudInputs {
    float now = 0.0f;
    float health = 100.0f;
    bool dead = false;
    float armour = 0.0f;
    const combat::AmmoDisplay* ammo = nullptr;
    float money = 0.0f;
    std::optional<std::pair<float, float>> weight; // carried, most
    perks::Veterancy veterancy;
    const waves::WaveGame* wave = nullptr;
    bool wave_mode = false;
    std::optional<glm::vec3> shop; // the selected shop (served-game units)
    bool buy_menu_open = false;
    bool menus_closed = true;
    std::optional<glm::vec3> viewer; // engine units
    std::optional<TorchView> torch;
    const weapons::weapon::weapon_bar::WeaponBar* bar = nullptr;
    HitDisplay hit;
    ZedBars zed_bars;
    bool link_interrupted = false; // a client that has not heard the host for a while
};

// The line a client shows while its link to the host is interrupted.
inline constexpr std::string_view CONNECTION_INTERRUPTED = "Connection interrupted";

// What the frame keeps from one frame to the next.
struct HudMemory {
    bool slots_spawned = false;
    std::string last_bar_layout;
    std::optional<std::pair<std::size_t, std::size_t>> last_bar_counts;
    // Since when (game clock) the classic buy menu has covered the HUD; none while it does not.
    std::optional<float> covered_since;
};

// Steps 6 to 20 of a frame: every quad of the HUD, in drawing order; gives
// the quads of the message lines drawn.
std::vector<MessageQuads> paint_hud(menus::gui::GuiPainter& painter, const Hud& hud, const HudInputs& in,
                                    LocalMessages& messages, HudMemory& memory);
// The fields of "hud_dump".
std::string dump_fields(const menus::gui::GuiPainter& painter, std::string_view weapon);

// The font slot of the weapon name and of the trader distance at this width.
std::size_t weapon_name_font(float width);
std::size_t trader_font(float width);
// The message lines' base font slot.
std::int32_t message_base_font(float width);

inline constexpr std::size_t HUD_SLOTS = 320;
inline constexpr std::int32_t HUD_Z_INDEX = 10;
// Message lines lifted over the classic buy menu lie above the menus' whole
// pool (and still below the loading screen).
inline constexpr std::int32_t HUD_OVER_MENUS_Z_INDEX =
    menus::gui::MENU_POOL.z_base + static_cast<std::int32_t>(menus::gui::MENU_POOL.capacity);

// The classic buy menu paints the whole window opaque, so the HUD below it
// shows nothing; what the game tells the player while it is open (a refused
// perk change, the wave notices) would be lost. Since when it has covered the
// HUD: kept while it stays, `now` when it has just come, none without it.
std::optional<float> cover_start(std::optional<float> since, bool covered, float now);

// The z-order of HUD slot `index`: above the menus when it shows a message
// line that came while the classic buy menu covers the HUD (since `since`),
// else the HUD's own order. A line from before the menu opened (the trader's
// "Press 'E' to TRADE") stays below it: it was meant for the world.
std::int32_t slot_z_index(std::size_t index, std::span<const MessageQuads> lines, std::optional<float> since);

struct HudSlot {
    std::uint64_t index = 0;
};

struct HudPlugin {
    void build(core::App& app) const;
};

} // namespace game::hud
