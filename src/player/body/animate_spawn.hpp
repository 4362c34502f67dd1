#pragma once
// Bodies kept in step with their pawns: a body is built for every pawn that
// has none as soon as its character's model is loaded, and torn down when the
// pawn's character changes to another model.
#include "core/hierarchy.hpp"
#include "core/system.hpp"
#include "player/body/load.hpp"
#include "player/pawn.hpp"

#include <optional>

namespace player::body::animate {

// Marks the root entity of a body; its children are the body's part meshes.
struct BodyRoot {};

// The model a pawn's body shows: the local model for the local pawn and for a
// pawn without a character; else its character's model, the local one when that
// failed to load, and none while it is not loaded yet.
std::optional<std::size_t> body_model_for(const load::BodyModels& bodies, bool local,
                                          const pawn::PawnCharacter* character);

// "local", else the pawn's name with blanks as "_", else the entity.
std::string body_who(bool local, const core::Name* name, core::Entity pawn);

void spawn_bodies(core::Commands commands, core::Res<load::BodyModels> bodies,
                  std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes,
                  core::Query<core::Entity, const pawn::PawnState&, core::Maybe<const pawn::PawnCharacter&>,
                              core::Maybe<const core::Name&>, core::Without<pawn::PawnBody>> pawns);

void follow_pawn_character(core::Commands commands, core::Res<load::BodyModels> bodies,
                           core::Query<core::Entity, const pawn::PawnState&, const pawn::PawnCharacter&,
                                       const pawn::PawnBody&, core::Changed<pawn::PawnCharacter>> pawns);

} // namespace player::body::animate
