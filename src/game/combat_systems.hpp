/*
 * Declares combat's systems as free functions whose parameters name the resources, queries and
 * messages they work on. Shots and swings arrive as messages, and both resolvers can write the
 * kill count that the HUD later reads; the healing systems and the god toggle share the player's
 * health in the same way. The HUD runs in three stages: spawn_hud creates the node, update_hud
 * writes its text, and draw_hud_text turns that text into a picture.
 */
#pragma once
// The combat systems the plugin chains, for the plugin and the tests.
#include <cstdint>
#include <optional>

#include "audio/mixer.hpp"
#include "core/app.hpp"
#include "core/hierarchy.hpp"
#include "core/time.hpp"
#include "game/combat.hpp"
#include "game/dosh.hpp"
#include "game/perks.hpp"
#include "game/waves.hpp"
#include "player/armour.hpp"
#include "render/text_line.hpp"
#include "render/gpu/components.hpp"
#include "weapons/bullet_fx.hpp"
#include "world/glass.hpp"
#include "world/physics.hpp"
#include "world/shootable.hpp"
#include "zeds/zed.hpp"
#include "zeds/zed/spawn.hpp"

namespace game::combat {

using ZedQuery = core::Query<zeds::zed::Zed&>;

// Physics, the kill count and veterancy are optional parameters, so a world may lack them; zeds
// are taken by mutable reference.
void resolve_shots(core::MessageReader<ShotFired> shots, ZedQuery zeds,
                   std::optional<core::Res<world::physics::PhysicsWorld>> physics,
                   std::optional<core::ResMut<KillCount>> kills, std::optional<core::Res<perks::Veterancy>> veterancy,
                   core::MessageWriter<weapons::bullet_fx::BulletFx> fx,
                   core::MessageWriter<world::glass::GlassDamage> glass, world::shootable::MapHits map_hits,
                   core::Query<const world::glass::GlassCollider&> panes, core::Query<const core::Name&> names);

// The hit sounds' generator state.
struct SwingSounds {
    // Held in a Local by resolve_swings, so the sequence carries on from one run to the next,
    // starting at 0.
    std::uint32_t state = 0;
};

void resolve_swings(core::MessageReader<MeleeSwing> swings, ZedQuery zeds,
                    std::optional<core::Res<world::physics::PhysicsWorld>> physics,
                    std::optional<core::ResMut<KillCount>> kills, std::optional<core::Res<perks::Veterancy>> veterancy,
                    core::MessageWriter<audio::PlaySound> sounds, core::MessageWriter<world::glass::GlassDamage> glass,
                    world::shootable::MapHits map_hits, core::Query<const world::glass::GlassCollider&> panes,
                    core::Local<SwingSounds> random);

void give_health(core::Res<core::Time<core::Virtual>> time, core::MessageReader<GiveHealth> heals,
                 core::ResMut<PlayerHealth> health, core::ResMut<Burning> burning);
// The Local float belongs to this system alone and keeps its value between runs.
void add_health(core::Res<core::Time<core::Virtual>> time, core::ResMut<PlayerHealth> health,
                core::Local<float> steps);
void toggle_god(std::optional<core::Res<render::gpu::Keyboard>> keyboard, core::ResMut<PlayerHealth> health);
// Works on the visibility of the HudText nodes, which spawn_hud creates hidden.
void toggle_debug_line(std::optional<core::Res<render::gpu::Keyboard>> keyboard,
                       core::Query<render::gpu::Visibility&, core::With<HudText>> nodes);

void spawn_hud(core::Commands commands);
void update_hud(core::Res<PlayerHealth> health, core::Res<AmmoDisplay> ammo, core::Res<KillCount> kills,
                std::optional<core::Res<zeds::zed::spawn::ZSpawn>> zspawn,
                std::optional<core::Res<waves::WaveHud>> wave, std::optional<core::Res<dosh::Dosh>> dosh,
                std::optional<core::Res<player::armour::Armour>> armour,
                core::Query<core::Mut<HudTextLine>, core::With<HudText>> nodes);

// The font and the line a text node last drew.
struct HudTextDrawer {
    // Empty until an open succeeds; draw_hud_text then reuses it for each new line.
    std::optional<render::text_line::LineFont> font;
    // Set before the first open, so a missing font costs one attempt and not one per frame.
    bool tried = false;
    // Means nothing while ever_drawn is false. It is also set when no font is there to draw with.
    std::string drawn;
    bool ever_drawn = false;
};
void draw_hud_text(core::Query<const HudTextLine&, core::Mut<render::gpu::UiNode>, core::Mut<render::gpu::UiImage>,
                               core::With<HudText>>
                       nodes,
                   std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images,
                   core::Local<HudTextDrawer> drawer);

} // namespace game::combat
