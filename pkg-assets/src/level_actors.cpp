// One pass over a map's level actors, turning each into the typed records the
// level loader builds from, and the choice of the level's BSP model.
#include "level_records.hpp"

#include "pkg_assets/level.hpp"
#include "pkg_assets/package_set.hpp"
#include "pkg_assets/properties.hpp"

namespace pkg_assets::level {
namespace {

using namespace records;

constexpr std::uint8_t draw_type_static_mesh = 8;

// Resolved through the package set because an actor's class may live in another package. The index
// must be in range, as it is used unchecked.
std::optional<package::PackageObject> resolve_class(const package::SharedPackage& package,
                                                    const class_defaults::ClassIndex& classes, std::size_t export_index)
{
    return package_set::resolve_object(*classes.set, package, package->exports[export_index].class_ref);
}

// The class is resolved once here and carried in the context, so the many property lookups for an
// actor need not repeat it.
ActorContext context_of(const package::SharedPackage& package, const class_defaults::ClassIndex& classes,
                        std::size_t export_index, const properties::PropertyList& list)
{
    return {package, classes, export_index, list, resolve_class(package, classes, export_index)};
}

// Reels of slot machines that start idle are hidden until the machine runs.
std::unordered_set<std::size_t> idle_reels(const package::SharedPackage& package, const class_defaults::ClassIndex& classes,
                                           const std::vector<std::size_t>& actors)
{
    std::unordered_set<std::size_t> reels;
    for (const std::size_t index : actors) {
        const auto cls = resolve_class(package, classes, index);
        if (!cls || !class_defaults::class_is_a(classes, *cls, "BH_Slot_Machine"))
            continue;
        const auto list = properties::export_properties(*package, index);
        if (!list)
            continue;
        const ActorContext actor{package, classes, index, *list, cls};
        // A machine that has no such property, either itself or by class default, reads as false
        // and so counts as idle.
        if (actor_bool(actor, "bStartActive"))
            continue;
        for (const properties::Property& property : list->properties) {
            // Only the first three elements of the machine's own Reels count. The list is walked
            // directly, so class defaults play no part.
            if (property.array_index > 2 || !properties::eq_ignore_case(package::name_text(*package, property.name), "Reels"))
                continue;
            const auto* object = std::get_if<properties::Object>(&property.value);
            // The set holds export indices of this map, to be compared with actors' own indices,
            // so imports are left out.
            if (object && object->ref.is_export() && object->ref.index < package->exports.size())
                reels.insert(object->ref.index);
        }
    }
    return reels;
}

// The package and class name are filled only when the mesh came from a class default; the
// reference must then be resolved in that package. A null package means the reference belongs to
// the actor's own package.
struct MeshSource {
    ObjectRef mesh;
    package::SharedPackage mesh_package;
    std::string mesh_class;
};

// The actor's own "StaticMesh", else its class default; none for a null or non-object value.
std::optional<MeshSource> static_mesh_of(const ActorContext& actor)
{
    // An own value settles the matter even when it is null, which lets an actor go without the
    // mesh its class would give it.
    if (const auto* value = own(actor, "StaticMesh")) {
        const auto* object = std::get_if<properties::Object>(value);
        if (!object || object->ref.is_null())
            return std::nullopt;
        return MeshSource{object->ref, nullptr, {}};
    }
    if (!actor.cls)
        return std::nullopt;
    auto found = class_defaults::default_in_chain(actor.classes, *actor.cls, "StaticMesh", 0);
    if (!found)
        return std::nullopt;
    const auto* object = std::get_if<properties::Object>(&found->value);
    if (!object || object->ref.is_null())
        return std::nullopt;
    return MeshSource{object->ref, found->found_in.package,
                      std::string(package::export_name(*found->found_in.package, found->found_in.index))};
}

// An own Skins property ends the search, even if it is not an array. The skins package is set only
// for a class default, whose references belong to the package where the default was found.
void read_skins(const ActorContext& actor, MeshActor& mesh)
{
    if (const auto* value = own(actor, "Skins")) {
        if (const auto* array = std::get_if<properties::Array>(value))
            mesh.skins = array_object_refs(array->bytes, array->count);
        return;
    }
    if (!actor.cls)
        return;
    const auto found = class_defaults::default_in_chain(actor.classes, *actor.cls, "Skins", 0);
    const auto* array = found ? std::get_if<properties::Array>(&found->value) : nullptr;
    if (!array)
        return;
    mesh.skins = array_object_refs(array->bytes, array->count);
    mesh.skins_package = found->found_in.package;
}

CollisionFlags collision_of(const ActorContext& actor)
{
    // Actors of this class count as colliding and blocking whatever their properties say. The
    // remaining flags are still read as stored.
    const bool smashable = is_a(actor, "BHDECO_Smashable");
    CollisionFlags c;
    c.collide_actors = smashable || actor_bool(actor, "bCollideActors");
    c.block_actors = smashable || actor_bool(actor, "bBlockActors");
    c.block_zero_extent = actor_bool(actor, "bBlockZeroExtentTraces");
    c.block_non_zero_extent = actor_bool(actor, "bBlockNonZeroExtentTraces");
    c.projectile_target = actor_bool(actor, "bProjTarget");
    c.world_geometry = actor_bool(actor, "bWorldGeometry");
    c.use_cylinder = actor_bool(actor, "bUseCylinderCollision");
    c.is_mover = is_a(actor, "Mover");
    return c;
}

// Both of the first two flags are required, and then either of the last two is enough. World
// geometry thus blocks even without the block-actors flag.
bool pawn_blocking(const CollisionFlags& c)
{
    return c.collide_actors && c.block_non_zero_extent && (c.world_geometry || c.block_actors);
}

// Undrawn actors stay for their collision only when they block something.
bool kept_for_collision(const CollisionFlags& c)
{
    // The second half also keeps actors that stop only zero-extent traces. A mover with just
    // collide_actors and block_zero_extent set is kept, although pawn_blocking is false for it.
    return pawn_blocking(c)
           || (c.collide_actors && c.block_zero_extent
               && (c.world_geometry || c.is_mover || c.projectile_target || c.block_actors));
}

MeshActor common_fields(const ActorContext& actor, MeshSource source)
{
    MeshActor m;
    m.static_mesh = source.mesh;
    m.mesh_package = std::move(source.mesh_package);
    m.mesh_class = std::move(source.mesh_class);
    m.class_name = class_name(actor);
    m.export_index = actor.export_index;
    m.location = own_vector(actor, "Location");
    m.rotation = rotator_of(actor, "Rotation");
    // The uniform and the per-axis scale are multiplied: 2 and (1, 1, 0.5) give (2, 2, 1). When
    // both are absent the result is 1 on each axis.
    m.scale = float_or(actor, "DrawScale", 1.0f) * vector_or(actor, "DrawScale3D", {1.0f, 1.0f, 1.0f});
    m.pre_pivot = vector_or(actor, "PrePivot", {});
    read_skins(actor, m);
    m.collision = collision_of(actor);
    m.pawn_blocking = pawn_blocking(m.collision);
    if (actor_bool(actor, "bUseCylinderCollision"))
        m.cylinder = Cylinder{float_or(actor, "CollisionRadius", 0.0f), float_or(actor, "CollisionHeight", 0.0f)};
    m.physics = byte_or(actor, "Physics", 0);
    m.rotation_rate = rotator_of(actor, "RotationRate");
    m.fixed_rotation_direction = actor_bool(actor, "bFixedRotationDir");
    m.rotate_to_desired = actor_bool(actor, "bRotateToDesired");
    m.tag = actor_name(actor, "Tag");
    m.attach_tag = actor_name(actor, "AttachTag");
    m.hard_attach = actor_bool(actor, "bHardAttach");
    m.unlit = actor_bool(actor, "bUnlit");
    m.shadow_cast = actor_bool(actor, "bShadowCast");
    // Assigned only when the property is found, so the record's own default survives otherwise.
    // actor_bool would turn a missing value into false.
    if (const auto accepts = typed<properties::Bool>(actor, "bAcceptsProjectors"))
        m.accepts_projectors = accepts->value;
    m.surface_type = byte_or(actor, "SurfaceType", 0);
    if (const auto* value = own(actor, "StaticMeshInstance")) {
        const auto* object = std::get_if<properties::Object>(value);
        // The instance is stored as a bare export index, so only an in-range export of the actor's
        // package can be kept.
        if (object && object->ref.is_export() && object->ref.index < actor.package->exports.size())
            m.instance = object->ref.index;
    }
    m.cull_distance = float_or(actor, "CullDistance", 0.0f);
    return m;
}

// The reason word of an actor that is not drawn, or none when it is drawn.
std::optional<std::string_view> undrawn_reason(const ActorContext& actor, bool mover_context,
                                               const std::unordered_set<std::size_t>& reels)
{
    // The tests run in order and the first match names the reason. Movers skip this one, so a
    // hidden mover may still be drawn.
    if (!mover_context && actor_bool(actor, "bHidden"))
        return "hidden";
    if (reels.contains(actor.export_index))
        return "hidden_at_start";
    if (is_a(actor, "BH_BreakerBoxNPC"))
        return "hidden_at_start";
    const auto draw_type = typed<properties::Byte>(actor, "DrawType");
    // A draw type found neither on the actor nor on its class gets its own reason, which keeps it
    // apart from a type other than static mesh.
    if (!draw_type)
        return "no_draw_type";
    if (draw_type->value == draw_type_static_mesh)
        return std::nullopt;
    return "other_draw_type";
}

// An actor without a static mesh leaves no trace here, not even in the skip counts. The others are
// either drawn, kept for collision alone or just counted.
void add_mesh_actor(const ActorContext& actor, const std::unordered_set<std::size_t>& reels, ExtractedActors& out)
{
    auto source = static_mesh_of(actor);
    if (!source)
        return;
    const bool glass = is_a(actor, "BHGlassMover");
    // Glass movers are treated as plain meshes: bHidden applies to them, and they get a glass
    // record in place of a mover record.
    const bool mover_context = is_a(actor, "Mover") && !glass;
    const auto reason = undrawn_reason(actor, mover_context, reels);

    MeshActor mesh = common_fields(actor, std::move(*source));
    if (glass)
        mesh.glass = read_glass(actor);
    if (is_a(actor, "BHDECO_Smashable"))
        mesh.smashable = read_smashable(actor);
    // Has to follow common_fields, since read_mover is also given the mesh filled in there.
    if (mover_context)
        mesh.mover = read_mover(actor, mesh);

    if (!reason) {
        out.mesh_actors.push_back(std::move(mesh));
        return;
    }
    // Counts are grouped by class and reason, as in Mover:other_draw_type. The skipped count
    // includes each undrawn actor, and undrawn_kept only those that stay for collision.
    const std::string key = mesh.class_name + ":" + std::string(*reason);
    ++out.skipped[key];
    if (!kept_for_collision(mesh.collision))
        return;
    ++out.undrawn_kept[key];
    out.undrawn_mesh_actors.push_back(std::move(mesh));
}

// The tests are not exclusive, so one actor can land in several lists, for example as a light and
// as a mesh.
void read_actor(const ActorContext& actor, const std::unordered_set<std::size_t>& reels,
                std::unordered_set<std::size_t>& brush_models, ExtractedActors& out)
{
    const std::string cls = class_name(actor);
    // Comes before the early return below so that each actor is scanned. It is also the only step
    // given brush_models, which choose_bsp_model relies on later.
    if (auto brush = scan_brush(actor, brush_models))
        out.blocking_brushes.push_back(std::move(*brush));
    if (cls == "BHUseTrigger")
        out.use_triggers.push_back(read_use_trigger(actor));
    if (is_a(actor, "Projector"))
        out.projectors.push_back(read_projector(actor));
    // A light type of 0, like a missing one, means the actor is not a light.
    if (const auto light_type = typed<properties::Byte>(actor, "LightType"); light_type && light_type->value != 0)
        out.lights.push_back(read_light(actor, light_type->value));
    if (is_a(actor, "FluidSurfaceInfo"))
        out.fluid_surfaces.push_back(read_fluid_surface(actor));
    if (cls == "PathNode")
        out.path_nodes.push_back(own_vector(actor, "Location"));
    if (is_a(actor, "Pickup") || is_a(actor, "BHRandomSpawn")) {
        out.pickups.push_back(read_pickup(actor));
        ++out.skipped[cls + ":pickup"];
        // Pickups stop here, so they are not added as meshes too. They still show up in the skip
        // counts under their class.
        return;
    }
    // Matches any class whose name contains this text, where the tests on cls above need the whole
    // name.
    if (cls.find("PlayerStart") != std::string::npos)
        out.player_starts.push_back(read_player_start(actor));
    add_mesh_actor(actor, reels, out);
}

// Prefers the model recorded with the level's actor list and falls back to the largest model that
// no brush uses. The number of unreferenced models is stored in either case.
std::optional<std::size_t> choose_bsp_model(const Package& package,
                                            const std::unordered_set<std::size_t>& brush_models,
                                            ExtractedActors& out)
{
    const std::vector<std::size_t> loose = unreferenced_models(package, brush_models);
    out.unreferenced_models = static_cast<std::uint32_t>(loose.size());
    const package::LevelRecord& record = package::level_actor_slice(package);
    if (record && record->bsp_model)
        return record->bsp_model;
    return largest_export(package, loose);
}

} // namespace

ExtractedActors read_level_actors(const package::SharedPackage& package, const class_defaults::ClassIndex& classes)
{
    ExtractedActors out;
    const std::vector<std::size_t> actors = package::level_actors(*package);
    // Collected in a pass of its own because a reel may stand ahead of its machine in the actor
    // list.
    const std::unordered_set<std::size_t> reels = idle_reels(package, classes, actors);
    std::unordered_set<std::size_t> brush_models;
    for (const std::size_t index : actors) {
        if (index >= package->exports.size())
            continue;
        if (!properties::is_plain_class_name(package::export_class_name(*package, index)))
            continue;
        const auto list = properties::export_properties(*package, index);
        if (!list) {
            // Unreadable properties cost only this actor: the failure is counted and the pass goes
            // on.
            ++out.property_failures;
            continue;
        }
        read_actor(context_of(package, classes, index, *list), reels, brush_models, out);
    }
    // Must wait until the loop has ended. With brush_models incomplete, the model of a brush not
    // yet scanned could be taken for the level's own.
    out.bsp_model = choose_bsp_model(*package, brush_models, out);
    return out;
}

} // namespace pkg_assets::level
