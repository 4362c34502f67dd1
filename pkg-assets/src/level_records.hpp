#pragma once
// Typed reads and record builders shared by the sources of the level actor
// pass. Private to pkg-assets.
#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/level_actors.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace pkg_assets::level::records {

// The value of the actor lookup when it has the wanted kind.
template <typename Kind>
std::optional<Kind> typed(const ActorContext& actor, std::string_view name)
{
    auto found = actor_value(actor, name);
    if (!found)
        return std::nullopt;
    if (auto* value = std::get_if<Kind>(&found->value))
        return std::move(*value);
    return std::nullopt;
}

float float_or(const ActorContext& actor, std::string_view name, float fallback);
std::int32_t int_or(const ActorContext& actor, std::string_view name, std::int32_t fallback);
std::uint8_t byte_or(const ActorContext& actor, std::string_view name, std::uint8_t fallback);
glm::vec3 vector_or(const ActorContext& actor, std::string_view name, glm::vec3 fallback);
Rotation rotator_of(const ActorContext& actor, std::string_view name);

// The actor's first own property of the name at array index 0.
const properties::PropertyValue* own(const ActorContext& actor, std::string_view name);
glm::vec3 own_vector(const ActorContext& actor, std::string_view name);
Rotation own_rotator(const ActorContext& actor, std::string_view name);

bool is_a(const ActorContext& actor, std::string_view class_name);
std::string object_name(const ActorContext& actor);
std::string class_name(const ActorContext& actor);

MoverInfo read_mover(const ActorContext& actor, const MeshActor& mesh);
GlassInfo read_glass(const ActorContext& actor);
SmashableInfo read_smashable(const ActorContext& actor);
UseTriggerActor read_use_trigger(const ActorContext& actor);
LightActor read_light(const ActorContext& actor, std::uint8_t light_type);
ProjectorActor read_projector(const ActorContext& actor);
FluidSurfaceActor read_fluid_surface(const ActorContext& actor);
PickupActor read_pickup(const ActorContext& actor);
PlayerStartActor read_player_start(const ActorContext& actor);
// Adds the named brush model to `brush_models`; a record only for blocking volumes.
std::optional<BlockingBrush> scan_brush(const ActorContext& actor, std::unordered_set<std::size_t>& brush_models);

} // namespace pkg_assets::level::records
