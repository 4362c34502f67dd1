/*
 * Turns the local player's condition into PlaySound messages, one batch for each run of
 * player_sounds. That system gathers the frame's events, a walker, the health and the surface kind
 * below, and hands them to body_sounds, which fills one vector: first pain, death cry and breath,
 * then jump, landing and footstep when there is a walker. Cooldowns, the pending cry and the
 * previous ground contact live in BodyState, so successive calls need the same state and a rising
 * clock. Speeds are compared in served-game units, after division by ENGINE_UNITS_PER_GU.
 */
#include "audio/player_sound.hpp"

#include "engine/camera.hpp"
#include "base/event_log.hpp"

#include <pkg_assets/numeric.hpp>
#include <pkg_assets/text_format.hpp>

#include <fmt/format.h>

#include <cmath>
#include <numbers>

namespace audio::player_sound {
namespace {

// The row number is the surface kind, so the order matters, and the clamp to 19 in surface()
// depends on the size of 20. The last three columns are endings for sound names: kind 1 steps with
// "Player_StepDirt" but lands with "Player_LandConc".
constexpr std::array<Surface, 20> SURFACES = {{
    {"Default", "Dirt", "Default", "Default"},       {"Rock", "Asphalt", "Conc", "Dirt"},
    {"Dirt", "Dirt", "Dirt", "Dirt"},                {"Metal", "Metal", "Metal", "Metal"},
    {"Wood", "Wood", "Wood", "Wood"},                {"Plant", "Grass", "Grass", "Grass"},
    {"Flesh", "Dirt", "Default", "Dirt"},            {"Ice", "SnowRough", "Dirt", "Default"},
    {"Snow", "SnowHard", "Dirt", "Default"},         {"Water", "WaterShallow", "Water", "Water"},
    {"Glass", "Dirt", "Dirt", "BrGlass"},            {"Gravel", "Dirt", "Dirt", "Default"},
    {"Concrete", "Asphalt", "Conc", "Conc"},         {"HollowWood", "Wood", "Wood", "Wood"},
    {"Mud", "Mud", "Dirt", "Default"},               {"MetalArmor", "Metal", "Metal", "Metal"},
    {"Paper", "Asphalt", "Conc", "Default"},         {"Cloth", "Dirt", "Default", "Default"},
    {"Rubber", "Dirt", "Default", "Default"},        {"Poop", "Dirt", "Default", "Default"},
}};

// The length must match the modulus 5 used for the draw in events_and_breath.
constexpr std::array<std::string_view, 5> DEATH_SOUNDS = {
    "Inf_Player.playerdeath.Generic", "Inf_Player.playerdeath.Headshot", "Inf_Player.playerdeath.UpperBodyShot",
    "Inf_Player.playerdeath.LowerBodyShot", "Inf_Player.playerdeath.LimbShot"};

PlaySound body(std::string sound, float volume, float radius, bool if_slot_free, SoundSlot slot)
{
    return PlaySound{.sound = std::move(sound),
                     .pos = SoundPos::global(),
                     .owner = 0,
                     .volume = volume,
                     .radius = radius,
                     .pitch = 1.0f,
                     .if_slot_free = if_slot_free,
                     .slot = slot};
}

void events_and_breath(BodyState& state, std::span<const PlayerSoundEvent> events, float now, float delta,
                       float health, std::vector<PlaySound>& out)
{
    for (const PlayerSoundEvent event : events) {
        if (event == PlayerSoundEvent::Death) {
            state.death_pending = true;
            // The cry is delayed by 0.2 s. A further Death before it is due moves the time later
            // and still gives a single cry.
            state.death_at = now + 0.2f;
            continue;
        }
        // Two gaps must both have passed: over 0.1 s since the last Hurt, heard or not, and 0.35 s
        // since the last pain sound. Hurts at 0, 0.2 and 0.4 s sound at 0 and 0.4. The lowest()
        // starting values let the first Hurt through.
        if (now - state.last_hurt_event > 0.1f && now - state.last_hurt_sound >= 0.35f) {
            out.push_back(body("Inf_Player.playerhurt.Wounding", 0.6f, 200.0f, false, SoundSlot::Pain));
            state.last_hurt_sound = now;
        }
        // Updated for silent hurts too, so damage arriving every 0.05 s is heard once and then
        // stays quiet until a gap opens.
        state.last_hurt_event = now;
    }
    if (state.death_pending && now >= state.death_at) {
        state.death_pending = false;
        // The low bits of a linear congruential generator repeat quickly, so the index is drawn
        // from bit 16 upwards.
        state.lcg = state.lcg * 1103515245u + 12345u;
        out.push_back(body(std::string(DEATH_SOUNDS[(state.lcg >> 16) % 5]), 0.75f, 500.0f, true, SoundSlot::Pain));
    }
    state.breath_timer += delta;
    if (state.breath_timer >= 1.5f) {
        // Subtracting rather than zeroing keeps the remainder, so the rhythm doesn't drift with
        // frame length. A very long frame gives one check and leaves the rest to later frames.
        state.breath_timer -= 1.5f;
        const std::int32_t h = pkg_assets::saturating_cast<std::int32_t>(std::floor(health));
        // Integer division makes the volume rise in steps as health falls: 24 gives 26 / 5 = 5 and
        // volume 1.5, 1 gives 49 / 5 = 9 and volume 2.7. Health 0.5 floors to 0 and is silent.
        if (h >= 1 && h <= 24)
            out.push_back(body("BHPlayerSound.Malebreath", static_cast<float>((50 - h) / 5) * 0.3f, 300.0f, false,
                               SoundSlot::Talk));
    }
}

void walking(BodyState& state, const player::walk::Walker& walker, const Surface& ground, std::vector<PlaySound>& out)
{
    const float vy = walker.velocity.y / mixer::ENGINE_UNITS_PER_GU;
    // Needs ground contact in the previous call and a fast rise now, so walking off a ledge makes
    // no jump sound.
    if (state.was_grounded && vy > 162.5f && !walker.on_ground)
        out.push_back(body("Inf_Player.footsteps.Jump" + std::string(ground.jump), 0.5f, 80.0f, false, SoundSlot::Pain));
    if (walker.on_ground) {
        if (!state.was_grounded && state.air_speed < -100.0f) {
            // air_speed is the last vertical speed stored while off the ground, not the speed in
            // the landing frame. A fall at -650 gives 0.6, and the cap of 1 is reached near -1083.
            const float volume = std::min(-0.3f * state.air_speed / 325.0f, 1.0f);
            havenrun::write_event("player_landed", fmt::format("fall_speed_gu={} volume={:.2f} surface={}",
                                                               pkg_assets::text::plain(-state.air_speed), volume,
                                                               ground.log_name));
            out.push_back(body("BH_PlayerGlobalSnd.Player_Land" + std::string(ground.landing), volume, 300.0f, false,
                               SoundSlot::Interact));
        }
    } else {
        state.air_speed = vy;
    }
    // Must come after the jump and landing tests, which compare the previous contact with the
    // present one.
    state.was_grounded = walker.on_ground;

    // The index moves on by one for about every 0.35 (pi / 9) of bob_time, and that change
    // triggers a footstep.
    const auto index = pkg_assets::saturating_cast<std::int32_t>(walker.bob_time * 9.0f / std::numbers::pi_v<float> +
                                                                 std::numbers::pi_v<float> / 2.0f);
    const float horizontal = glm::length(glm::vec2(walker.velocity.x, walker.velocity.z)) / mixer::ENGINE_UNITS_PER_GU;
    if (index != state.step_index && walker.on_ground && horizontal >= 10.0f)
        out.push_back(body("BH_PlayerGlobalSnd.Player_Step" + std::string(ground.footstep), 0.45f, 125.0f, false,
                           SoundSlot::Interact));
    // Stored even when no step sounded, so steps passed in the air or below the speed limit are
    // not made up later.
    state.step_index = index;
}

} // namespace

const Surface& surface(std::uint32_t kind)
{
    return SURFACES[std::min<std::uint32_t>(kind, 19)];
}

std::vector<PlaySound> body_sounds(BodyState& state, std::span<const PlayerSoundEvent> events, float now, float delta,
                                   float health, const std::optional<player::walk::Walker>& walker,
                                   std::uint32_t surface_kind)
{
    std::vector<PlaySound> out;
    events_and_breath(state, events, now, delta, health, out);
    // Without a walker the ground contact, air speed and step index keep their old values until
    // one returns.
    if (walker)
        walking(state, *walker, surface(surface_kind), out);
    return out;
}

std::uint32_t surface_kind_under(const world::physics::PhysicsWorld* physics,
                                 const world::collision::SurfaceQuery& colliders, glm::vec3 feet)
{
    if (!physics)
        return 0;
    constexpr glm::vec3 down(0.0f, -1.0f, 0.0f);
    constexpr float reach = 0.32f; // 16 served-game units
    const world::physics::QueryFilter filter{world::collision::FLOOR_CHECK_LAYERS, {}};
    const auto hit = physics->cast_ray(feet, down, reach, filter, world::physics::RayMode::Solid);
    if (!hit)
        return 0;
    const auto pair = world::collision::surface_under(*physics, colliders, hit->entity, feet, down, reach);
    if (!pair)
        return 0;
    // The second value wins unless it is 0: {3, 7} gives 7 and {3, 0} gives 3.
    return (*pair)[1] != 0 ? (*pair)[1] : (*pair)[0];
}

void player_sounds(core::Res<core::Time<core::Virtual>> time, core::MessageReader<PlayerSoundEvent> events,
                   std::optional<core::Res<game::combat::PlayerHealth>> health,
                   core::Query<const player::walk::Walker&, core::With<engine::camera::FlyCamera>> walkers,
                   std::optional<core::Res<world::physics::PhysicsWorld>> physics,
                   world::collision::SurfaceQuery colliders, core::MessageWriter<PlaySound> sounds,
                   core::Local<BodyState> state)
{
    std::vector<PlayerSoundEvent> frame_events;
    for (const PlayerSoundEvent event : events.read())
        frame_events.push_back(event);
    std::optional<player::walk::Walker> walker;
    if (const auto* found = walkers.single())
        walker = *found;
    // The ray down starts at the walker's centre lowered by 1 engine unit.
    const std::uint32_t kind =
        walker ? surface_kind_under(physics ? &**physics : nullptr, colliders,
                                    walker->center - glm::vec3(0.0f, 1.0f, 0.0f))
               : 0;
    // A missing health resource counts as 100, which is above the breathing range.
    for (PlaySound& sound : body_sounds(*state, frame_events, time->elapsed_seconds(), time->delta_seconds(),
                                        health ? (*health)->health : 100.0f, walker, kind))
        sounds.write(std::move(sound));
}

} // namespace audio::player_sound

namespace audio {

void PlayerSoundPlugin::build(core::App& app) const
{
    app.add_message<PlayerSoundEvent>().add_message<PlaySound>();
    app.add_systems(core::Update, player_sound::player_sounds);
}

} // namespace audio
