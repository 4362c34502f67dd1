#pragma once
// Third-person bodies: the local pawn's state fed from the walker, the camera
// and the player's health; the body systems' frame chain; and the removal of
// a pawn's body.
#include "core/app.hpp"
#include "core/system.hpp"
#include "engine/camera.hpp"
#include "game/combat.hpp"
#include "player/pawn.hpp"
#include "player/walk.hpp"

#include <optional>

namespace player::body {

// The bodies' frame work in Update, one chain run after the walk and after the
// weapons publish the current weapon.
struct BodySystems {};

struct BodyPlugin {
    void build(core::App& app) const;
};

// Gives each main camera without one the local pawn's state.
void add_local_pawn_state(core::Commands commands,
                          core::Query<core::Entity, core::With<engine::camera::FlyCamera>,
                                      core::Without<pawn::PawnState>> cameras);
// This frame's walker, view, health and hurts into the local pawn's state;
// nothing (and the hurts dropped) unless exactly one camera has a state.
void feed_local_pawn(core::Query<pawn::PawnState&, const engine::camera::FlyCamera&,
                                 core::Maybe<const walk::Walker&>> pawns,
                     std::optional<core::Res<game::combat::PlayerHealth>> health,
                     core::MessageReader<game::combat::PlayerHurt> hurts);
// Queues the despawn of the body's root with its parts and of its held
// weapon's entities, and the removal of the pawn's PawnBody.
void despawn_body(const pawn::PawnBody& body, core::Commands& commands, core::Entity pawn);

} // namespace player::body
