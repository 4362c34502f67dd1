// The projectile classes' models and the bodies that show projectiles in flight.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/commands.hpp"
#include "core/query.hpp"
#include "core/system.hpp"
#include "core/transform.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"
#include "render/gpu/components.hpp"
#include "weapons/projectile.hpp"
#include "weapons/projectile/systems.hpp"
#include "world/map.hpp"
#include "zeds/fireball.hpp"

namespace weapons::projectile {
namespace {

namespace cd = pkg_assets::class_defaults;
namespace props = pkg_assets::properties;

// Units per radian on the scale where 65536 units make a full turn: 65536 / (2 * pi) is about
// 10430.378.
constexpr float TO_ROTATION_UNITS = 10430.378f;

// The mesh path set on the class's defaults. A missing property, one that is not a string and an
// empty string all give nullopt, which class_model takes as the sign to read an actor mesh
// instead. The text is copied out, so the result does not depend on the property lookup.
std::optional<std::string> static_mesh_ref(const zeds::gore::ClassIndex& classes,
                                           const zeds::gore::PackageObject& cls)
{
    const auto found = cd::default_property(classes, cls, "StaticMeshRef");
    const auto* text = found ? std::get_if<props::Str>(&found->value) : nullptr;
    if (!text || text->text.empty())
        return std::nullopt;
    return text->text;
}

// Picks the reader by what the class declares: a static mesh reference wins, and the actor mesh is
// read when there is none. An error from either reader goes back to read_models unchanged.
std::expected<zeds::gore::ActorModel, std::string> class_model(const zeds::gore::PackageSet& set,
                                                                const zeds::gore::ClassIndex& classes,
                                                                std::string_view path,
                                                                const render::skinned::PartStores& stores)
{
    const auto cls = pkg_assets::package_set::find_object_by_path(set, path, "Class");
    if (!cls)
        return std::unexpected(std::string("class not found"));
    if (const auto mesh = static_mesh_ref(classes, *cls))
        return zeds::fireball::class_static_mesh(set, classes, *cls, *mesh, std::string(path), stores);
    return zeds::gore::read_actor_mesh(set, classes, *cls, std::string(path), stores);
}

glm::quat rotation_of(std::int32_t pitch, std::int32_t yaw)
{
    return world::map::rotator_to_quat(pitch, yaw, 0);
}

// Pitch and yaw of a served-axes vector that has a length.
glm::quat along(glm::vec3 v)
{
    // The vector must not be zero, since the division below would give NaN; callers test for that
    // first. The clamp keeps a ratio that rounding pushed just past 1 inside the domain of asin.
    // For v = (1, 0, 1) the ratio is about 0.707, so pitch is about 8192 units and yaw is 0.
    const float length = glm::length(v);
    const std::int32_t pitch = rotation_units(std::asin(std::clamp(v.z / length, -1.0f, 1.0f)));
    const std::int32_t yaw = rotation_units(std::atan2(v.y, v.x));
    return rotation_of(pitch, yaw);
}

void place_body(core::Transform& transform, glm::vec3 position, glm::vec3 velocity, float scale)
{
    transform.translation = world::map::engine_point(position);
    // Below a speed of 1 the velocity gives no dependable heading, and at zero it would break
    // along, so the body keeps the rotation and scale it had. The position above is updated
    // regardless.
    if (glm::dot(velocity, velocity) > 1.0f) {
        transform.rotation = along(velocity);
        transform.scale = glm::vec3(scale);
    }
}

} // namespace

// Converts an angle without wrapping it: pi / 2 gives about 16384, and an angle beyond one turn
// gives a value beyond 65536.
std::int32_t rotation_units(float radians)
{
    return pkg_assets::saturating_cast<std::int32_t>(radians * TO_ROTATION_UNITS);
}

glm::vec3 unit_or_zero(glm::vec3 v)
{
    const float length = glm::length(v);
    // Written as a negated comparison so that a NaN length is rejected along with zero. An
    // infinite length would otherwise turn finite components into zeros and infinite ones into
    // NaN. For (3, 4, 0) the length is 5 and the result is (0.6, 0.8, 0).
    if (!(length > 0.0f) || !std::isfinite(length))
        return glm::vec3(0.0f);
    return v / length;
}

glm::quat direction_rotation(glm::vec3 direction)
{
    // A direction without a usable length falls back to +x, which keeps the zero vector away from
    // along.
    const glm::vec3 d = unit_or_zero(direction);
    return along(d == glm::vec3(0.0f) ? glm::vec3(1, 0, 0) : d);
}

// The key is compared with the whole class path, ignoring ASCII case, and the first match wins.
// The pointer refers into models.list, so it holds only while that list is left unchanged. Null
// means the class is not listed or its model failed to load.
const ProjectileModel* find_model(const ProjectileModels& models, std::string_view key)
{
    for (const ProjectileModel& model : models.list)
        if (pkg_assets::text::equals_ignoring_ascii_case(model.class_name, key))
            return &model;
    return nullptr;
}

ProjectileModels read_models(const zeds::gore::PackageSet& set, const zeds::gore::ClassIndex& classes,
                             const render::skinned::PartStores& stores)
{
    ProjectileModels models;
    for (const std::string_view path : MODEL_CLASSES) {
        auto model = class_model(set, classes, path, stores);
        if (!model) {
            havenrun::write_event("projectile_model_error", fmt::format("class={} error={}", havenrun::field_value(path),
                                                                        pkg_assets::text::quoted(model.error())));
            // One bad class costs only its own entry. Projectiles of that class still spawn, with
            // scale 1 and no model, because spawn_body accepts a missing model.
            continue;
        }
        havenrun::write_event("projectile_model_loaded", fmt::format("class={} draw_scale={}", havenrun::field_value(path),
                                                                     pkg_assets::text::plain(model->draw_scale)));
        models.list.push_back({std::string(path), std::move(*model)});
    }
    return models;
}

void spawn_body(core::Commands& commands, const ProjectileModels& models, core::Entity entity, std::string_view key,
                glm::vec3 position, glm::vec3 direction)
{
    const ProjectileModel* model = find_model(models, key);
    const float scale = model ? model->model.draw_scale : 1.0f;
    core::Transform transform;
    transform.translation = world::map::engine_point(position);
    transform.rotation = direction_rotation(direction);
    transform.scale = glm::vec3(scale);
    // BodyScale keeps the model's draw scale on the entity, so sync_bodies can restore it without
    // looking the model up again.
    commands.entity(entity).insert(transform, render::gpu::Visibility::Visible, BodyScale{scale});
    if (model)
        zeds::fireball::model_material_handles(model->model, commands, entity);
}

void load_models(core::Commands commands, core::Res<world::map::MapRequest> request,
                 std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes,
                 std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images,
                 std::optional<core::ResMut<core::Assets<render::gpu::StandardMaterial>>> materials)
{
    // With any of the three asset stores absent no ProjectileModels resource is inserted, and
    // spawn_projectiles works from an empty list instead.
    if (!meshes || !images || !materials)
        return;
    const render::skinned::PartStores stores{**meshes, **images, **materials};
    const zeds::gore::PackageSet set = pkg_assets::package_set::open(request->root);
    const zeds::gore::ClassIndex classes = cd::build_class_index(set);
    commands.insert_resource(read_models(set, classes, stores));
}

void sync_bodies(Bodies<PlayerProjectile> bullets, Bodies<PlayerExplosive> explosives, Bodies<PlayerDart> darts,
                 Bodies<PlayerThrown> thrown)
{
    for (auto [transform, scale, p] : bullets)
        place_body(transform, p.position, p.velocity, scale.scale);
    for (auto [transform, scale, p] : explosives)
        place_body(transform, p.position, p.velocity, scale.scale);
    for (auto [transform, scale, p] : darts)
        place_body(transform, p.position, p.velocity, scale.scale);
    for (auto [transform, scale, p] : thrown) {
        place_body(transform, p.position, p.velocity, scale.scale);
        // A resting grenade is levelled after place_body, because place_body may have just pitched
        // it along a leftover velocity, or left it at the angle it landed with.
        if (!p.resting)
            continue;
        const glm::vec2 flat(p.aim.x, p.aim.y);
        // An aim straight up or down has no horizontal part, so the grenade then faces +x. An aim
        // of (0, 1, 0.5) gives a yaw of about 16384 units, a quarter turn, with its upward part
        // ignored.
        const glm::vec2 heading = glm::length(flat) > 0.0f ? flat : glm::vec2(1.0f, 0.0f);
        transform.rotation = rotation_of(0, rotation_units(std::atan2(heading.y, heading.x)));
        transform.scale = glm::vec3(scale.scale);
    }
}

} // namespace weapons::projectile
