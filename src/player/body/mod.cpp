/*
 * Wires the body and preview systems into the app and keeps the local pawn's state current. Within
 * the Update chain the state is attached and filled first, so the loading, spawning and animating
 * systems that follow can work from this frame's values. The same chain ends with the remote fire
 * effects, after the bodies have been animated.
 */
#include "player/body/mod.hpp"

#include "audio/mixer.hpp"
#include "player/body/animate.hpp"
#include "player/body/animate_spawn.hpp"
#include "player/body/fire_fx.hpp"
#include "player/body/load.hpp"
#include "player/body/preview.hpp"
#include "player/character.hpp"
#include "weapons/muzzle_light.hpp"
#include "weapons/weapon.hpp"

namespace player::body {

void BodyPlugin::build(core::App& app) const
{
    app.init_resource<CharacterChoice>()
        .add_message<ChangeCharacter>()
        .add_message<game::combat::PlayerHurt>()
        .add_message<audio::PlaySound>()
        .init_resource<load::BodyModels>()
        .init_resource<render::skinned::SkinWorkers>()
        .insert_non_send_resource(load::BodyPackages{});
    // An already present CharacterPreview is kept, so requests written into it before this plugin
    // is built survive.
    if (!app.world().contains_resource<preview::CharacterPreview>())
        app.insert_resource(preview::CharacterPreview{});
    app.insert_non_send_resource(preview::PreviewState{})
        .add_systems(core::Startup, preview::spawn_preview_cameras)
        .add_systems(core::PostStartup, load::load_body_models)
        .add_systems(core::PostUpdate, core::systems(preview::update_previews)
                                           .in_set(preview::PreviewSystems{})
                                           .before(core::TransformSystems::Propagate))
        .add_systems(core::Update,
                     core::chain(add_local_pawn_state, feed_local_pawn, load::reload_on_character_change,
                                 load::load_pawn_characters, animate::follow_pawn_character, load::load_attachments,
                                 animate::spawn_bodies, animate::animate_bodies,
                                 core::systems(fire_fx::remote_fire_effects)
                                     .in_set(weapons::muzzle_light::MuzzleLightTrigger{}))
                         .in_set(BodySystems{})
                         .after(walk::WalkSystems{})
                         .after(weapons::weapon::PublishPawnWeapon{}));
}

void add_local_pawn_state(core::Commands commands,
                          core::Query<core::Entity, core::With<engine::camera::FlyCamera>,
                                      core::Without<pawn::PawnState>> cameras)
{
    for (const core::Entity camera : cameras)
        commands.entity(camera).insert(pawn::PawnState{});
}

void feed_local_pawn(core::Query<pawn::PawnState&, const engine::camera::FlyCamera&,
                                 core::Maybe<const walk::Walker&>> pawns,
                     std::optional<core::Res<game::combat::PlayerHealth>> health,
                     core::MessageReader<game::combat::PlayerHurt> hurts)
{
    // With no matching camera, or more than one, there is no local pawn to feed. The hurts are
    // cleared so that they aren't counted later, once a pawn exists.
    auto local = pawns.single();
    if (!local) {
        hurts.clear();
        return;
    }
    auto [state, camera, walker] = *local;
    // Without a walker the pawn turns inactive, but its location, velocity and ground flag keep
    // their last values.
    state.active = walker != nullptr;
    if (walker) {
        state.location = walker->center;
        state.velocity = walker->velocity;
        state.on_ground = walker->on_ground;
    }
    state.yaw = camera.yaw;
    state.pitch = camera.pitch;
    // A missing health resource counts as alive.
    state.dead = health && (*health)->dead;
    for (const game::combat::PlayerHurt& hurt : hurts.read()) {
        // The negated test also drops a NaN damage. Hits of 10, 0 and 5 in one frame raise `hurts`
        // by 2, and `hurt_from` keeps the source of the last one.
        if (!(hurt.damage > 0.0f))
            continue;
        ++state.hurts;
        state.hurt_from = hurt.from;
    }
}

void despawn_body(const pawn::PawnBody& body, core::Commands& commands, core::Entity pawn)
{
    // The attachment parts are despawned one by one from their own list, separately from the root.
    commands.entity(body.root).despawn();
    for (const core::Entity part : body.attachment_parts)
        commands.entity(part).despawn();
    commands.entity(pawn).remove<pawn::PawnBody>();
}

} // namespace player::body
