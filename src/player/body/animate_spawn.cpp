/*
 * Builds a renderable body for each pawn that has none and tears it down once the pawn's character
 * calls for another model. spawn_bodies asks body_model_for for an index into BodyModels, copies
 * that model's meshes, hangs them under a new root entity and records handles, root and index in a
 * PawnBody on the pawn. follow_pawn_character compares that stored index with the wanted one and
 * passes outdated bodies to despawn_body. A pawn without a PawnBody is picked up by spawn_bodies
 * again, so waiting for a model and replacing one take the same path.
 */
#include "player/body/animate_spawn.hpp"

#include "base/event_log.hpp"
#include "player/body/mod.hpp"
#include "pkg_assets/text_read.hpp"
#include "render/actor_light.hpp"
#include "render/skinned/write.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace player::body::animate {
namespace {

namespace text = pkg_assets::text;

// What every actor-lit spawner of a pawn gives as the light's radius.
constexpr float PAWN_LIGHT_RADIUS = 50.0f;

pawn::PawnBody new_body(const pawn::PawnState& state, std::vector<core::Handle<render::gpu::Mesh>> copies,
                        std::string who, core::Entity root, std::size_t model)
{
    pawn::PawnBody body;
    body.part_meshes = std::move(copies);
    body.who = std::move(who);
    body.root = root;
    body.model = model;
    // Shots, reloads and hurts from before the body existed play nothing.
    body.last_flashes = state.flashes;
    body.last_reloads = state.reloads;
    body.last_hurts = state.hurts;
    // Starting from the present yaw, the first difference taken against it covers just what the
    // pawn has turned since.
    body.last_yaw = state.yaw;
    return body;
}

} // namespace

std::optional<std::size_t> body_model_for(const load::BodyModels& bodies, bool local,
                                          const pawn::PawnCharacter* character)
{
    if (local || !character)
        return bodies.local;
    // Keys are lower case because ensure_body_model stores them that way.
    const auto found = bodies.model_index.find(text::ascii_lower(character->name));
    if (found == bodies.model_index.end())
        return std::nullopt;
    // An entry that exists but holds no index marks a failed load, which shows the local model.
    // That index can itself be out of range when no local body was loaded, so the caller has to
    // check it.
    return found->second.value_or(bodies.local);
}

std::string body_who(bool local, const core::Name* name, core::Entity pawn)
{
    if (local)
        return "local";
    if (!name)
        return fmt::format("{}", pawn);
    std::string who = name->value;
    // Event lines separate their fields with blanks and write who= unquoted, so "Red Fox" has to
    // become "Red_Fox".
    std::ranges::replace(who, ' ', '_');
    return who;
}

void spawn_bodies(core::Commands commands, core::Res<load::BodyModels> bodies,
                  std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes,
                  core::Query<core::Entity, const pawn::PawnState&, core::Maybe<const pawn::PawnCharacter&>,
                              core::Maybe<const core::Name&>, core::Without<pawn::PawnBody>> pawns)
{
    if (!meshes)
        return;
    for (const auto& [entity, state, character, name] : pawns) {
        const auto model_index = body_model_for(*bodies, state.local, character);
        // The pawn stays without a PawnBody here, so the query finds it again on the next run and
        // it is retried until its model is there.
        if (!model_index || *model_index >= bodies->models.size())
            continue;
        const load::BodyModel& model = bodies->models[*model_index];
        // Each pawn needs copies of its own because skin_body writes posed points into them;
        // shared meshes would show one pose on all pawns of a model.
        std::vector<core::Handle<render::gpu::Mesh>> copies =
            render::skinned::copy_part_meshes(model.model, **meshes);

        render::actor_light::ActorLight light;
        light.name = state.local ? std::string("body_local") : fmt::format("body_{}", entity);
        light.radius = PAWN_LIGHT_RADIUS;
        const core::Entity root =
            commands
                .spawn(core::Transform::from_translation(state.location), render::gpu::Visibility::Hidden,
                       BodyRoot{}, std::move(light))
                .id();
        for (std::size_t i = 0; i < copies.size(); ++i) {
            // Invalid handles are skipped but stay in the vector, which keeps copies[i] lined up
            // with model.parts[i].
            if (!copies[i].valid())
                continue;
            render::actor_light::LitPart lit;
            lit.owner = root;
            commands
                .spawn(render::gpu::Mesh3d{copies[i]},
                       render::gpu::MeshMaterial3d<render::gpu::StandardMaterial>{model.model.parts[i].material},
                       core::Transform{}, lit)
                .set_parent(root);
        }
        // The handles are moved into the body here, so this has to come after the loop that reads
        // them.
        commands.entity(entity).insert(
            new_body(state, std::move(copies), body_who(state.local, name, entity), root, *model_index));
        havenrun::write_event("body_spawned",
                              fmt::format("character={} local={} parts={} pawn={}", havenrun::field_value(model.name),
                                          state.local, model.model.parts.size(), entity));
    }
}

void follow_pawn_character(core::Commands commands, core::Res<load::BodyModels> bodies,
                           core::Query<core::Entity, const pawn::PawnState&, const pawn::PawnCharacter&,
                                       const pawn::PawnBody&, core::Changed<pawn::PawnCharacter>> pawns)
{
    for (const auto& [entity, state, character, body] : pawns) {
        const auto wanted = body_model_for(*bodies, state.local, &character);
        // Two names can lead to the same index, such as a failed character that shows the local
        // model, and then the body stays. While the new model is not loaded yet there is no index,
        // and the old body goes at once.
        if (wanted && *wanted == body.model)
            continue;
        havenrun::write_event("body_character_change", fmt::format("wanted={} local={}",
                                                                   havenrun::field_value(character.name),
                                                                   state.local));
        despawn_body(body, commands, entity);
    }
}

} // namespace player::body::animate
